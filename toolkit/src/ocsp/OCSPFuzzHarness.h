// The OCSP readers under one harness: the response checker (with the
// answer's first carried certificate as the trusted CA, so the responder
// search and the signature check run too), every structure decoder with
// its re-encoding, the request dissector, the HTTP reply reader of the
// exchange, and the CertID and nonce comparison. All of them read bytes a
// responder or a requester sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ocsp/OCSPLists.h"
#include "ocsp/checkOCSP.h"
#include "ocsp/ctOCSPDivideReq.h"
#include "ocsp/ctOCSPRequest.h"
#include "ocsp/ctOCSPResponse.h"
#include "ocsp/stAcceptableResponses.h"
#include "ocsp/stBasicOCSPResponse.h"
#include "ocsp/stCertInfo.h"
#include "ocsp/stCertStatus.h"
#include "ocsp/stCrlID.h"
#include "ocsp/stOCSPRequest.h"
#include "ocsp/stOCSPResponse.h"
#include "ocsp/stResponderID.h"
#include "ocsp/stResponseBytes.h"
#include "ocsp/stRequest.h"
#include "ocsp/stResponseData.h"
#include "ocsp/stRevokedInfo.h"
#include "ocsp/stServiceLocator.h"
#include "ocsp/stSignature.h"
#include "ocsp/stSingleResponse.h"
#include "ocsp/stTBSRequest.h"
#include "util/HTTPResponse.h"

namespace ocspfuzz {

template <class T>
inline void roundTrip(qltoolkit::OctetArray& input) {
  T value;
  if (value.doASNDecoding(input) == 0) value.doASNEncoding();
}

inline void run(const uint8_t* data, size_t size) {
  using qltoolkit::OctetArray;
  if (size > (1u << 20)) return;
  OctetArray input(data, static_cast<int>(size));
  {
    // The checker with the answer's own first certificate as the anchor.
    OctetArray ca;
    qltoolkit::stOCSPResponse response;
    if (response.doASNDecoding(input) == 0) {
      qltoolkit::stResponseBytes bytes;
      qltoolkit::stBasicOCSPResponse basic;
      qltoolkit::Certs certs;
      if (bytes.doASNDecoding(response.getResponseBytes()) == 0 &&
          basic.doASNDecoding(bytes.getResponse()) == 0 && certs.doASNDecoding(basic.getCerts()) == 0)
        ca = certs.getCerts(0);
    }
    qltoolkit::checkOCSP facade;
    OctetArray none, certID, nonce;
    facade.setOCSPCertificate(none, none, ca, none);
    facade.verifyOCSPResponse_Message(input, &certID, &nonce);
    OctetArray time;
    facade.getRevocationTime(&time);
    qltoolkit::ctOCSPInspection probe;
    probe.getOCSPInspection(input);
  }
  roundTrip<qltoolkit::stOCSPResponse>(input);
  roundTrip<qltoolkit::stResponseBytes>(input);
  roundTrip<qltoolkit::stBasicOCSPResponse>(input);
  roundTrip<qltoolkit::stResponseData>(input);
  roundTrip<qltoolkit::stResponderID>(input);
  roundTrip<qltoolkit::stSingleResponse>(input);
  roundTrip<qltoolkit::stCertStatus>(input);
  roundTrip<qltoolkit::stRevokedInfo>(input);
  roundTrip<qltoolkit::stCrlID>(input);
  roundTrip<qltoolkit::Certs>(input);
  roundTrip<qltoolkit::Responses>(input);
  roundTrip<qltoolkit::RequestList>(input);
  roundTrip<qltoolkit::stOCSPRequest>(input);
  roundTrip<qltoolkit::stTBSRequest>(input);
  roundTrip<qltoolkit::stRequest>(input);
  roundTrip<qltoolkit::stCertInfo>(input);
  roundTrip<qltoolkit::stSignature>(input);
  roundTrip<qltoolkit::stAcceptableResponses>(input);
  roundTrip<qltoolkit::stServiceLocator>(input);
  {
    qltoolkit::ctOCSPDivideReq dissect;
    dissect.verifyOCSPRequest(input);
    OctetArray out;
    dissect.getSubjectDn(&out);
    dissect.getVersion();
    qltoolkit::ctOCSPDivideReq gateway;
    gateway.verifyOCSPRequest_NoSign(input, input, &out);
    dissect.getName(input, &out);
  }
  {
    qltoolkit::CMemorySource src(data, size);
    unsigned char* body = nullptr;
    size_t length = 0;
    if (qltoolkit::CHTTPResponse::Read(src, qltoolkit::ctOCSPRequest::kMaxReply, &body, &length) == 0)
      free(body);
  }
  {
    // The two halves as request and answer CertIDs, the input as nonces.
    OctetArray a(data, static_cast<int>(size / 2)), b(data + size / 2, static_cast<int>(size - size / 2));
    qltoolkit::checkOCSP facade;
    facade.verifyOCSPResponse_CertID(a, input, b, input);
  }
}

}  // namespace ocspfuzz
