#pragma once
// checkOCSP: the one object through which the toolkit's OCSP interface
// works, one per call. Client side: builds a request, runs a whole status
// query against a responder, checks an answer against the CertID and nonce
// of the request it answers, and reports the reason and time of a revoked
// certificate. Every answer is judged against the CA certificate given to
// setOCSPCertificate (see ctOCSPResponse), and its CertID and nonce are
// compared with the request's before its status counts. Responder side:
// builds a ResponseData and an OCSPResponse around a signature its caller
// made.
//
// The host, path and password pointers are borrowed for the object's life.

#include "ASN1/OctetArray.h"
#include "ocsp/ctOCSPRequest.h"
#include "ocsp/ctOCSPResponse.h"

namespace qltoolkit {

class checkOCSP : public CToolkitBase {
public:
    checkOCSP();
    ~checkOCSP() override;

    // Client side.
    int setOCSPCertificate(OctetArray& target, OctetArray& requestor, OctetArray& ca, OctetArray& key);
    int setOCSPRequest(char* host, int port, char* password, int mode, char* path);
    int setOCSPRequest(char* password, int mode);
    int makeOCSPRequest(OctetArray* out);
    // 0 for a good certificate; 4101 revoked, unknown or other (the detail
    // in getRevocationReason()); 6084 .. 6099 building and exchange; 6102 ..
    // 6108 the response status; 6109, 6110 no CertID or nonce; 16777274 a
    // CertID of another certificate; 6112 another nonce; 6126 any other
    // failure of the response check.
    int getOCSPStatus();
    int verifyOCSPResponse(OctetArray& requestCertID, OctetArray& requestNonce, OctetArray& response);
    // The status and content checks alone, with the response's CertID and
    // nonce handed out; the caller compares them with its request.
    int verifyOCSPResponse_Message(OctetArray& response, OctetArray* certID, OctetArray* nonce);
    int verifyOCSPResponse_CertID(OctetArray& requestCertID, OctetArray& requestNonce,
                                  OctetArray& responseCertID, OctetArray& responseNonce);
    int getRevocationTime(OctetArray* out);
    int getRevocationReason() const { return revocationReason_; }
    int getResponseCertificate(OctetArray* out);
    int getResponseSignature(OctetArray* out);
    int getResponseNonce(OctetArray* out);
    int getRequestNonce(OctetArray* out);

    // Responder side.
    int setOCSPResponse_responseType(int type);
    int setOCSPResponse_CertStatus(int responderIdType, int status, int reason, char* revocationTime,
                                   OctetArray& responderCertificate);
    int setOCSPResponse_CertID(OctetArray& certID, OctetArray& extensions);
    int addOCSPResponse_Certificate(OctetArray& certificate);
    int makeTBSResponseData(OctetArray* out);
    int makeOCSPResponse_NoSign(char* signatureAlgorithm, OctetArray& certs, OctetArray& signature,
                                OctetArray& tbsResponseData, OctetArray* out);

private:
    // The whole check of an answer; with a request's CertID and nonce they
    // are compared before the status counts.
    int checkAnswer(OctetArray& response, OctetArray* requestCertID, OctetArray* requestNonce,
                    OctetArray* certID, OctetArray* nonce);

    ctOCSPRequest request_;
    ctOCSPResponse response_;
    OctetArray target_, requestor_, ca_, key_;
    char* host_ = nullptr;
    int port_ = 0;
    char* password_ = nullptr;
    char* path_ = nullptr;
    int mode_ = 1;
    int responseType_ = 0;
    OctetArray responderID_;
    OctetArray certID_;
    OctetArray certs_;
    OctetArray certStatus_;
    OctetArray responseExtensions_;
    OctetArray revocationTime_;
    OctetArray responderCertificate_, responseSignature_, responseNonce_, requestNonce_;
    int revocationReason_ = 0;
};

} // namespace qltoolkit
