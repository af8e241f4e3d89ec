// The certificate-management readers under one harness, the way the
// engines read an authority's reply: the message, its header and body, the
// content class of the body type and every class nested in it, then each
// class on the raw input as well. All of them read bytes from outside.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rfc2510/AttributeTypeAndValues.h"
#include "rfc2510/CertIds.h"
#include "rfc2510/CertResponses.h"
#include "rfc2510/CertificateLists.h"
#include "rfc2510/Certificates.h"
#include "rfc2510/CertifiedKeyPairs.h"
#include "rfc2510/InfoTypeAndValues.h"
#include "rfc2510/PKIStatusInfos.h"
#include "rfc2510/stCAKeyUpdAnnContent.h"
#include "rfc2510/stCRLAnnContent.h"
#include "rfc2510/stCertId.h"
#include "rfc2510/stCertOrEncCert.h"
#include "rfc2510/stCertRepMessage.h"
#include "rfc2510/stCertReqMessages.h"
#include "rfc2510/stCertReqMsg.h"
#include "rfc2510/stCertRequest.h"
#include "rfc2510/stCertResponse.h"
#include "rfc2510/stCertTemplate.h"
#include "rfc2510/stCertifiedKeyPair.h"
#include "rfc2510/stChallenge.h"
#include "rfc2510/stDHBMParameter.h"
#include "rfc2510/stEncryptedValue.h"
#include "rfc2510/stErrorMsgContent.h"
#include "rfc2510/stGenMsgContent.h"
#include "rfc2510/stGenRepContent.h"
#include "rfc2510/stInfoTypeAndValue.h"
#include "rfc2510/stKeyRecRepContent.h"
#include "rfc2510/stOOBCertHash.h"
#include "rfc2510/stPBMParameter.h"
#include "rfc2510/stPKIBody.h"
#include "rfc2510/stPKIFailureInfo.h"
#include "rfc2510/stPKIFreeText.h"
#include "rfc2510/stPKIHeader.h"
#include "rfc2510/stPKIMessage.h"
#include "rfc2510/stPKIStatus.h"
#include "rfc2510/stPKIStatusInfo.h"
#include "rfc2510/stPKMACValue.h"
#include "rfc2510/stPOPODecKeyChallContent.h"
#include "rfc2510/stPOPODecKeyRespContent.h"
#include "rfc2510/stPOPOPrivKey.h"
#include "rfc2510/stPOPOSigningKey.h"
#include "rfc2510/stPOPOSigningKeyInput.h"
#include "rfc2510/stProofOfPossession.h"
#include "rfc2510/stProtectedPart.h"
#include "rfc2510/stRevAnnContent.h"
#include "rfc2510/stRevDetails.h"
#include "rfc2510/stRevRepContent.h"
#include "rfc2510/stRevReqContent.h"

namespace cmpfuzz {

using qltoolkit::OctetArray;

// Decodes with the class, encodes what it got, and returns the code.
template <class T>
int pass(T& o, OctetArray& der)
{
    // The encoding is built and discarded even when decoding failed, so the encoder also runs on
    // whatever partial state a failed decode left behind.
    int rc = o.doASNDecoding(der);
    o.doASNEncoding();
    return rc;
}

// Follows a status info down to its status, its optional status string and its optional failure
// bits; each inner read happens only if the status info decoded with 0 and the matching presence
// flag is set.
inline void statusInfo(OctetArray& der)
{
    stPKIStatusInfo info;
    if (pass(info, der) != 0)
        return;
    qltoolkit::stPKIStatus status;
    pass(status, info.getStatus());
    status.getIntValue();
    if (info.statusStringPresent) {
        stPKIFreeText text;
        // The status string is read twice, once through octetDoASNDecoding followed by a read of
        // entry 0 and once through the ordinary decoder, so both entry points see the same bytes.
        if (text.octetDoASNDecoding(info.getStatusString()) == 0)
            text.getPKIFreeText(0);
        stPKIFreeText local;
        pass(local, info.getStatusString());
    }
    if (info.failInfoPresent) {
        stPKIFailureInfo failure;
        if (failure.doASNDecoding(info.getFailInfo()) == 0)
            failure.getFailureInfo();
    }
}

inline void certOrEncCert(OctetArray& der)
{
    stCertOrEncCert choice;
    // Only choice type 1 leads on to an encrypted value; any other type, or a failed decode, stops
    // here.
    if (pass(choice, der) != 0 || choice.getCertOrEncCertType() != 1)
        return;
    stEncryptedValue value;
    if (pass(value, choice.getCertOrEncCertValue()) == 0) {
        value.getEncSymmKey();
        value.getEncValue();
    }
}

// Walks a certificate reply: the CA certificates if present, then for each response its status
// and, if present, its certified key pair with the cert-or-encrypted-cert and the optional private
// key.
inline void certRep(OctetArray& der)
{
    stCertRepMessage rep;
    if (pass(rep, der) != 0)
        return;
    if (rep.caPubsPresent) {
        Certificates caPubs;
        if (pass(caPubs, rep.getCaPubs()) == 0)
            for (int i = 0; i <= caPubs.getIndex(); ++i)
                caPubs.getCertificates(i);
    }
    CertResponses responses;
    if (pass(responses, rep.getResponse()) != 0)
        return;
    // The bound is inclusive here too; a response that fails to decode is skipped and the loop
    // goes on.
    for (int i = 0; i <= responses.getIndex(); ++i) {
        stCertResponse resp;
        if (pass(resp, responses.getCertResponses(i)) != 0)
            continue;
        statusInfo(resp.getStatus());
        if (!resp.certifiedKeyPairPresent)
            continue;
        stCertifiedKeyPair pair;
        if (pass(pair, resp.getCertifiedKeyPair()) != 0)
            continue;
        certOrEncCert(pair.getCertOrEncCert());
        if (pair.privateKeyPresent) {
            stEncryptedValue key;
            pass(key, pair.getPrivateKey());
        }
    }
}

// Decodes the body, then reads its value with the content class that the switch picks for the body
// type; types not listed are decoded only as a body.
inline void body(OctetArray& der)
{
    stPKIBody b;
    if (pass(b, der) != 0)
        return;
    OctetArray& v = b.getBodyValue();
    switch (b.getBodyType()) {
    // These five types are read as request messages: for each message, the request and its
    // template, and for proof type 1 the signing key and, if present, its input.
    case 0: case 2: case 7: case 9: case 13: {
        stCertReqMessages reqs;
        if (pass(reqs, v) != 0)
            break;
        // This bound is exclusive, unlike the inclusive bounds used in certRep.
        for (int i = 0; i < reqs.getIndex(); ++i) {
            stCertReqMsg msg;
            if (pass(msg, reqs.getCertReqMessages(i)) != 0)
                continue;
            stCertRequest req;
            if (pass(req, msg.getCertReq()) == 0) {
                stCertTemplate tmpl;
                pass(tmpl, req.getCertTemplate());
            }
            stProofOfPossession pop;
            if (pass(pop, msg.getPop()) == 0 && pop.getProofOfPossessionType() == 1) {
                stPOPOSigningKey key;
                if (pass(key, pop.getProofOfPossessionValue()) == 0 && key.poposkInputPresent) {
                    stPOPOSigningKeyInput input;
                    pass(input, key.getPoposkInput());
                }
            }
        }
        break;
    }
    // These four body types share the reply walk.
    case 1: case 3: case 8: case 14: certRep(v); break;
    case 10: { stKeyRecRepContent c; pass(c, v); break; }
    case 11: {
        stRevReqContent rr;
        if (pass(rr, v) == 0)
            for (int i = 0; i < rr.getIndex(); ++i) {
                stRevDetails d;
                pass(d, rr.getRevReqContent(i));
            }
        break;
    }
    case 12: {
        stRevRepContent rp;
        if (pass(rp, v) != 0)
            break;
        PKIStatusInfos statuses;
        // Status entries are read only when the status list decodes, and each goes through
        // statusInfo.
        if (pass(statuses, rp.getStatus()) == 0)
            for (int i = 0; i < statuses.getIndex(); ++i)
                statusInfo(statuses.getPKIStatusInfos(i));
        break;
    }
    case 21: case 22: {
        stGenRepContent rep;
        if (pass(rep, v) == 0)
            for (int i = 0; i <= rep.getIndex(); ++i) {
                stInfoTypeAndValue item;
                pass(item, rep.getGenRepContent(i));
            }
        break;
    }
    case 23: {
        stErrorMsgContent err;
        if (pass(err, v) != 0)
            break;
        // An error body passes its status info through the same walk as a reply's status, then
        // reads its optional details.
        statusInfo(err.getPKIStatusInfo());
        if (err.errorDetailsPresent) {
            stPKIFreeText details;
            pass(details, err.getErrorDetails());
        }
        break;
    }
    default: break;
    }
}

// Every class once on the input itself.
inline void everyClass(OctetArray& in)
{
// CMP_PASS makes a scoped object of the class and passes it the raw input, so each class starts
// from fresh state.
#define CMP_PASS(T) { T o; pass(o, in); }
    CMP_PASS(stPKIHeader) CMP_PASS(stGenMsgContent) CMP_PASS(InfoTypeAndValues) CMP_PASS(stCertReqMessages)
    CMP_PASS(AttributeTypeAndValues) CMP_PASS(stCertReqMsg) CMP_PASS(stCertTemplate) CMP_PASS(stPOPOSigningKey)
    CMP_PASS(stEncryptedValue) CMP_PASS(stCertOrEncCert) CMP_PASS(stKeyRecRepContent) CMP_PASS(CertifiedKeyPairs)
    CMP_PASS(stRevRepContent) CMP_PASS(PKIStatusInfos) CMP_PASS(CertIds) CMP_PASS(CertificateLists)
    CMP_PASS(stRevReqContent) CMP_PASS(stPBMParameter) CMP_PASS(stDHBMParameter) CMP_PASS(stPKMACValue)
    CMP_PASS(stChallenge) CMP_PASS(stPOPODecKeyChallContent) CMP_PASS(stPOPODecKeyRespContent)
    CMP_PASS(stCRLAnnContent) CMP_PASS(stPKIMessage) CMP_PASS(stPKIBody) CMP_PASS(stProtectedPart)
    CMP_PASS(stPKIFreeText) CMP_PASS(stErrorMsgContent) CMP_PASS(stInfoTypeAndValue) CMP_PASS(stGenRepContent)
    CMP_PASS(Certificates) CMP_PASS(stCertRequest) CMP_PASS(stProofOfPossession) CMP_PASS(stPOPOSigningKeyInput)
    CMP_PASS(stPOPOPrivKey) CMP_PASS(stCertRepMessage) CMP_PASS(CertResponses) CMP_PASS(stCertResponse)
    CMP_PASS(stCertifiedKeyPair) CMP_PASS(stRevDetails) CMP_PASS(stCertId) CMP_PASS(stRevAnnContent)
    CMP_PASS(stCAKeyUpdAnnContent) CMP_PASS(stOOBCertHash) CMP_PASS(stPKIStatusInfo)
#undef CMP_PASS
    stPKIFreeText text;
    // Free text also goes through its octet decoder, and the failure bits are read only after a
    // successful decode.
    text.octetDoASNDecoding(in);
    stPKIFailureInfo failure;
    if (failure.doASNDecoding(in) == 0)
        failure.getFailureInfo();
    stChallenge withOwf;
    // The owf is set from the input before decoding, so the challenge decodes with a preset owf.
    withOwf.setOwf(in);
    pass(withOwf, in);
}

inline void run(const uint8_t* data, size_t size)
{
    // Empty input and anything over 1 MiB (1 << 20 = 1048576 bytes) are skipped; this bound also
    // keeps the size in range for the int cast.
    if (size == 0 || size > (1u << 20))
        return;
    OctetArray input(data, static_cast<int>(size));
    stPKIMessage msg;
    // The message path runs only if the whole message decodes, and it follows the header with its
    // optional free text and general info before the body.
    if (pass(msg, input) == 0) {
        stPKIHeader header;
        if (pass(header, msg.getHeader()) == 0) {
            if (header.freeTextPresent) {
                stPKIFreeText text;
                text.octetDoASNDecoding(header.getFreeText());
            }
            if (header.generalInfoPresent) {
                InfoTypeAndValues info;
                pass(info, header.getGeneralInfo());
            }
        }
        body(msg.getBody());
        if (msg.extraCertsPresent) {
            Certificates extra;
            pass(extra, msg.getExtraCerts());
        }
    }
    // Each entry point then reads the raw input directly, whether or not it parsed as a message,
    // so inputs that are not whole messages still reach these readers.
    body(input);
    certRep(input);
    statusInfo(input);
    certOrEncCert(input);
    everyClass(input);
}

} // namespace cmpfuzz
