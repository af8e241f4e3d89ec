// The time-stamp readers under one harness: responses with their tokens,
// TSTInfo and its summary, requests, PKIStatusInfo with the client's status
// check, and the client's token check. All of them read a server's answer
// or a token a caller was handed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rfc2510/stPKIStatusInfo.h"
#include "rfc3161/ctTSPRequest.h"
#include "rfc3161/stTSTInfo.h"
#include "rfc3161/stTimeStampReq.h"
#include "rfc3161/stTimeStampResp.h"

namespace timestampfuzz {

inline void run(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return;
  qltoolkit::OctetArray input(data, static_cast<int>(size));
  {
    qltoolkit::stTimeStampResp resp;
    if (resp.doASNDecoding(input) == 0) {
      resp.doASNEncoding();
      qltoolkit::stTSTInfo info;
      if (resp.getTSTInfo().getOctetLength() > 0 && info.doASNDecoding(resp.getTSTInfo()) == 0) {
        qltoolkit::OctetArray a, h, g, n, s, p;
        int serial = 0;
        info.getTSPTokenInfo(&a, &serial, &h, &g, &n, &s, &p);
      }
      qltoolkit::ctTSPRequest client;
      client.checkStatus(resp.getStatus());
    }
    qltoolkit::stTimeStampResp token;
    token.setTimeStampToken(input);
    token.parseTimeStampToken();
  }
  {
    qltoolkit::stTSTInfo info;
    if (info.doASNDecoding(input) == 0) {
      info.doASNEncoding();
      qltoolkit::OctetArray a, h, g, n, s, p;
      int serial = 0;
      info.getTSPTokenInfo(&a, &serial, &h, &g, &n, &s, &p);
    }
  }
  {
    qltoolkit::stTimeStampReq req;
    if (req.doASNDecoding(input) == 0) req.doASNEncoding();
  }
  {
    stPKIStatusInfo status;
    if (status.doASNDecoding(input) == 0) status.doASNEncoding();
    qltoolkit::ctTSPRequest client;
    client.checkStatus(input);
  }
  {
    qltoolkit::ctTSPRequest client;
    unsigned char h[32] = {0};
    qltoolkit::OctetArray hash(h, 32);
    if (client.VerifyTimeStampTokenWithHash(hash, input) != 3817) {
      qltoolkit::OctetArray cert;
      client.getSignedDataCert(client.getSignerCertIndex(), &cert);
    }
  }
}

}  // namespace timestampfuzz
