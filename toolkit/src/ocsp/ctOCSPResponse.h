#pragma once
// ctOCSPResponse: the checker of a responder's OCSPResponse. Every check of
// a basic response is made here, before the certificate's status counts:
// the signer is the CA certificate the caller trusts (whose key must be
// the one the CertID names) or a certificate that CA signed, valid now and
// with id-kp-OCSPSigning among its key purposes; the response's signature
// verifies with the signer's key; thisUpdate is not in the future and
// nextUpdate not in the past (five minutes of clock skew either way).
// It keeps the CertID and the nonce the response answers, so that the
// facade can compare them with its request before it reads the status.
//
// ctOCSPInspection: a one-call probe of a response's status.

#include "ASN1/OctetArray.h"

namespace qltoolkit {

// The responder is not the trusted CA or one it authorised, or the
// response's signature does not verify with the responder's key.
constexpr int kOCSPResponderRefused = 6058;
// thisUpdate lies ahead of the clock or nextUpdate behind it.
constexpr int kOCSPResponseStale = 6067;

class ctOCSPResponse : public CToolkitBase {
public:
    // Clock skew allowed to thisUpdate and nextUpdate.
    static constexpr long long kSkewSeconds = 300;

    ctOCSPResponse();
    ~ctOCSPResponse() override;

    // The CA certificate that issued the certificate asked about: the one
    // anchor of the responder check.
    void setCACertificate(OctetArray& der);
    // 6063 when the bytes are not an OCSPResponse.
    int doASNDecoding(OctetArray& der);
    // 0..6, or 7 for another value; 6045 when the status does not read.
    int getResponseStatus();
    // checkResponse(), then the certificate's status: 0 for good, 6114 to
    // 6124 for revoked, 6072 unknown, 6071 any other.
    int getResponseBytes();
    // Every check but the status verdict: 0 or a code (6046 .. 6082,
    // kOCSPResponderRefused, kOCSPResponseStale).
    int checkResponse();
    // The verdict on the status read by checkResponse().
    int getStatusResult();
    int getRevocationReason() const { return revocationReason_; }
    int getCertID(OctetArray* out);
    int getNonce(OctetArray* out);
    int getRevocateTime(OctetArray* out);
    // The responder certificate and response signature of the last checked
    // response.
    int getSignature(OctetArray* out);
    int getCertificate(OctetArray* out);

private:
    int findSigner(OctetArray& responderID, OctetArray& certs, OctetArray* signer);

    OctetArray responseStatus_;
    OctetArray responseBytes_;
    OctetArray revocationTime_;
    OctetArray certID_;
    OctetArray nonce_;
    OctetArray signature_;
    OctetArray certificate_;
    OctetArray caCertificate_;
    int revocationReason_ = -1;
    bool revocationTimePresent_ = false;
    int certStatus_ = -1;
    int statusReason_ = -1;
    bool checked_ = false;
};

class ctOCSPInspection {
public:
    virtual ~ctOCSPInspection() = default;
    // The decoder's code, -1 for any status but successful, else 0.
    int getOCSPInspection(OctetArray& response);
};

} // namespace qltoolkit
