/*
 * checkOCSP wraps one OCSP exchange: it keeps the target, requestor and CA certificates and the
 * key, builds and sends requests through request_, and checks answers through response_.
 * checkAnswer is the one path for every check. It decodes the answer against ca_, maps a
 * non-successful status or a revoked verdict to its own codes, and can compare the answer's CertID
 * and nonce with the request's. The nonce, responder certificate, signature, revocation time and
 * reason it finds are kept for the getters. Building a response runs the other way:
 * setOCSPResponse_CertStatus and setOCSPResponse_CertID fill DER fields, then makeTBSResponseData
 * joins them and makeOCSPResponse_NoSign wraps that data with a given signature.
 */
#include "ocsp/checkOCSP.h"

#include "ASN1/asnBitString.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnSequence.h"
#include "commonasn/AlgorithmIdentifier.h"
#include "ocsp/OCSPLists.h"
#include "ocsp/ocspSupport.h"
#include "ocsp/stBasicOCSPResponse.h"
#include "ocsp/stCertStatus.h"
#include "ocsp/stOCSPResponse.h"
#include "ocsp/stOCSPResponseStatus.h"
#include "ocsp/stResponderID.h"
#include "ocsp/stResponseBytes.h"
#include "ocsp/stResponseData.h"
#include "ocsp/stRevokedInfo.h"
#include "ocsp/stSingleResponse.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/SubjectPublicKeyInfo.h"
#include "rfc3280/TBSCertificate.h"

#include <cstring>

namespace qltoolkit {

namespace {
// Function names used in trace messages.
const char kVerify[] = "checkOCSP::verifyOCSPResponse";
const char kCompare[] = "checkOCSP::verifyOCSPResponse_CertID";
const char kBasicOid[] = "1.3.6.1.5.5.7.48.1.1";
// Returned for every CertID that fails to parse or differs from the request's.
constexpr int kCertIDMismatch = 16777274;

struct StatusRow {
    int status;
    int code;
    const char* text;
};
// Maps each non-successful response status, 1 to 7, to the code and text that checkAnswer returns;
// status 7 shares 6102 with a failed decode.
const StatusRow kStatusRows[] = {
    {1, 6103, "Illegal confirmation request"}, {2, 6104, "Internal error in issuer"},
    {3, 6105, "Try again later"},              {4, 6106, "OCSP Server is not used"},
    {5, 6107, "Must sign the request"},        {6, 6108, "Request unauthorized"},
    {7, 6102, "OCSP Error"},
};

struct VerdictRow {
    int checker;
    const char* text;
};
// Verdicts from getStatusResult that mean revoked. Each is kept as revocationReason_ and returned
// as 4101; several codes share one text.
const VerdictRow kVerdictRows[] = {
    {6114, "Revoked. Unknown Reason"},
    {6115, "User's private Key get damaged"},
    {6116, "CA's private Key get damaged"},
    {6117, "Change Subject's information"},
    {6118, "Revoked without Key get damaged"},
    {6119, "Not use to designated purpose"},
    {6120, "Hold to Certificate"},
    {6121, "Remove From CRL"},
    {6122, "Revoked without Key get damaged"},
    {6123, "Revoked without Key get damaged"},
    {6124, "Revoked without Key get damaged"},
};

// An empty source gives code and leaves out as it was. With data, a null out still returns 0, so
// callers can test presence alone.
int copyOut(const OctetArray& from, OctetArray* out, int code)
{
    if (from.getOctetLength() <= 0)
        return code;
    if (out)
        qlstruct::assignRaw(*out, from);
    return 0;
}
} // namespace

checkOCSP::checkOCSP() = default;
checkOCSP::~checkOCSP() = default;

// All four are copied. ca_ is also the CA that checkAnswer gives response_, so this must precede
// any check.
int checkOCSP::setOCSPCertificate(OctetArray& target, OctetArray& requestor, OctetArray& ca, OctetArray& key)
{
    qlstruct::assignRaw(target_, target);
    qlstruct::assignRaw(requestor_, requestor);
    qlstruct::assignRaw(ca_, ca);
    qlstruct::assignRaw(key_, key);
    return 0;
}

// Kept until getOCSPStatus; makeOCSPRequest uses only the password and mode.
int checkOCSP::setOCSPRequest(char* host, int port, char* password, int mode, char* path)
{
    host_ = host;
    port_ = port;
    password_ = password;
    mode_ = mode;
    path_ = path;
    return 0;
}

int checkOCSP::setOCSPRequest(char* password, int mode)
{
    password_ = password;
    mode_ = mode;
    return 0;
}

// The stored certificates are handed to request_ before each build, so setOCSPCertificate must be
// called first.
int checkOCSP::makeOCSPRequest(OctetArray* out)
{
    request_.setOCSPRequest(target_, requestor_, ca_, key_, password_);
    int rc = request_.makeOCSPReq(mode_, out);
    if (rc != 0)
        QL_TRACE_FROM(*this, "checkOCSP::makeOCSPRequest", rc, request_, "Fail to make OCSP request");
    return rc;
}

// Sends the request and then takes its CertID and nonce from request_. The answer is checked
// against them, and the nonce is kept for getRequestNonce.
int checkOCSP::getOCSPStatus()
{
    const char fn[] = "checkOCSP::getOCSPStatus";
    request_.setOCSPRequest(target_, requestor_, ca_, key_, password_);
    OctetArray reply;
    int rc = request_.makeOCSPRequest(host_, port_, mode_, path_, &reply);
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, request_, "Fail to exchange the OCSP request");
        return rc;
    }
    OctetArray certID, nonce;
    if (request_.getCertID(&certID) != 0) {
        QL_TRACE_FROM(*this, fn, 6109, request_, "No CertID");
        return 6109;
    }
    if (request_.getNonce(&nonce) != 0) {
        QL_TRACE_FROM(*this, fn, 6110, request_, "No Nonce");
        return 6110;
    }
    qlstruct::assignRaw(requestNonce_, nonce);
    return checkAnswer(reply, &certID, &nonce, nullptr, nullptr);
}

int checkOCSP::verifyOCSPResponse(OctetArray& requestCertID, OctetArray& requestNonce, OctetArray& response)
{
    return checkAnswer(response, &requestCertID, &requestNonce, nullptr, nullptr);
}

// Checks nothing against a request; only fills certID and nonce from the answer.
int checkOCSP::verifyOCSPResponse_Message(OctetArray& response, OctetArray* certID, OctetArray* nonce)
{
    return checkAnswer(response, nullptr, nullptr, certID, nonce);
}

// The same checks serve every entry point. The request pointers enable the CertID and nonce
// comparison only when both are given, and the out pointers are filled only after that passes.
int checkOCSP::checkAnswer(OctetArray& response, OctetArray* requestCertID, OctetArray* requestNonce,
                           OctetArray* certIDOut, OctetArray* nonceOut)
{
    // The reason and time reported are those of this answer alone.
    revocationReason_ = 0;
    revocationTime_.clearOctetValue();
    // The CA is set before decoding so that response_ can check the answer against it.
    response_.setCACertificate(ca_);
    if (response_.doASNDecoding(response) != 0) {
        QL_TRACE_FROM(*this, kVerify, 6102, response_, "OCSP Error");
        return 6102;
    }
    int status = response_.getResponseStatus();
    // A non-successful status ends the check before any validation; a status outside the table
    // gives 6102.
    if (status != 0) {
        for (const auto& row : kStatusRows) {
            if (row.status == status) {
                QL_TRACE(*this, kVerify, row.code, row.text);
                return row.code;
            }
        }
        QL_TRACE_FROM(*this, kVerify, 6102, response_, "OCSP Error");
        return 6102;
    }
    int rc = response_.checkResponse();
    if (rc != 0) {
        QL_TRACE_FROM(*this, kVerify, 6126, response_, "The OCSP response does not pass");
        return 6126;
    }
    OctetArray certID, nonce;
    if (response_.getCertID(&certID) != 0) {
        QL_TRACE_FROM(*this, kVerify, 6109, response_, "No CertID");
        return 6109;
    }
    // An answer without a nonce fails with 6110 even when no request nonce is given.
    if (response_.getNonce(&nonce) != 0) {
        QL_TRACE_FROM(*this, kVerify, 6110, response_, "No Nonce");
        return 6110;
    }
    // Kept before the comparison, so the getters show them even when the CertID or nonce differs.
    qlstruct::assignRaw(responseNonce_, nonce);
    response_.getCertificate(&responderCertificate_);
    response_.getSignature(&responseSignature_);
    if (requestCertID && requestNonce) {
        rc = verifyOCSPResponse_CertID(*requestCertID, *requestNonce, certID, nonce);
        if (rc != 0)
            return rc;
    }
    if (certIDOut)
        qlstruct::assignRaw(*certIDOut, certID);
    if (nonceOut)
        qlstruct::assignRaw(*nonceOut, nonce);

    rc = response_.getStatusResult();
    if (rc == 0)
        return 0;
    // The revocation time is taken for every verdict other than good.
    response_.getRevocateTime(&revocationTime_);
    // 6071 and 6072 also return 4101, with 6113 or 6125 as the reason. For example, a verdict of
    // 6115 is kept as reason 6115 and returns 4101, while an unlisted verdict gives 6126.
    if (rc == 6071 || rc == 6072) {
        revocationReason_ = rc == 6071 ? 6113 : 6125;
        QL_TRACE(*this, kVerify, 4101, rc == 6071 ? "Error to Certificate Byte status" : "Unknown Crtificate");
        return 4101;
    }
    for (const auto& row : kVerdictRows) {
        if (row.checker == rc) {
            revocationReason_ = rc;
            QL_TRACE(*this, kVerify, 4101, row.text);
            return 4101;
        }
    }
    QL_TRACE_FROM(*this, kVerify, 6126, response_, "The OCSP response does not pass");
    return 6126;
}

// Both CertIDs must split into exactly four elements, and a one-element SEQUENCE fails here.
// Algorithms are compared by OID text and the other three elements byte for byte. Nonces are
// compared only after nonceValue reads each one.
int checkOCSP::verifyOCSPResponse_CertID(OctetArray& requestCertID, OctetArray& requestNonce,
                                         OctetArray& responseCertID, OctetArray& responseNonce)
{
    std::vector<OctetArray> req, resp;
    if (qlstruct::readSequenceElements(*this, kCompare, requestCertID, 4, &req) != 0 || req.size() != 4) {
        QL_TRACE(*this, kCompare, kCertIDMismatch, "error ASNDecoding RequestCertID");
        return kCertIDMismatch;
    }
    AlgorithmIdentifier reqAlgorithm, respAlgorithm;
    if (reqAlgorithm.doASNDecoding(req[0]) != 0) {
        QL_TRACE(*this, kCompare, kCertIDMismatch, "error ASNDecoding RequestCertAlgorithm");
        return kCertIDMismatch;
    }
    if (qlstruct::readSequenceElements(*this, kCompare, responseCertID, 4, &resp) != 0 || resp.size() != 4) {
        QL_TRACE(*this, kCompare, kCertIDMismatch, "error ASNDecoding ResponseCertID");
        return kCertIDMismatch;
    }
    if (respAlgorithm.doASNDecoding(resp[0]) != 0) {
        QL_TRACE(*this, kCompare, kCertIDMismatch, "error ASNDecoding AlgorithmIdentifierResponseCertID");
        return kCertIDMismatch;
    }
    // The algorithms by their OIDs: a SHA-1 identifier with NULL parameters
    // names the same hash as one without.
    if (strcmp(reqAlgorithm.getAlgorithm(), respAlgorithm.getAlgorithm()) != 0) {
        QL_TRACE(*this, kCompare, kCertIDMismatch, "Not Match CertAlgorithm Value");
        return kCertIDMismatch;
    }
    static const char* const texts[] = {"Not Match CertDN Value", "Not Match CertKey Value",
                                        "Not Match CertSirialNumber Value"};
    // i runs from 1 to 3 over the name hash, key hash and serial, and texts[i - 1] names the one
    // that differs.
    for (int i = 1; i < 4; ++i) {
        if (!qlocsp::same(req[size_t(i)], resp[size_t(i)])) {
            QL_TRACE(*this, kCompare, kCertIDMismatch, texts[i - 1]);
            return kCertIDMismatch;
        }
    }
    // Both read the same way, so a request that wrapped its nonce (as
    // openssl's do) meets the answer's unwrapped one.
    OctetArray asked, answered;
    qlocsp::nonceValue(requestNonce, &asked);
    qlocsp::nonceValue(responseNonce, &answered);
    if (!qlocsp::same(asked, answered)) {
        QL_TRACE(*this, kCompare, 6112, "Not Match Nonce Value");
        return 6112;
    }
    return 0;
}

int checkOCSP::getRevocationTime(OctetArray* out)
{
    return copyOut(revocationTime_, out, 6069);
}

int checkOCSP::getResponseCertificate(OctetArray* out)
{
    return copyOut(responderCertificate_, out, 6049);
}

int checkOCSP::getResponseSignature(OctetArray* out)
{
    return copyOut(responseSignature_, out, 6065);
}

int checkOCSP::getResponseNonce(OctetArray* out)
{
    // The nonce getters share 6065 with getResponseSignature for "nothing stored".
    return copyOut(responseNonce_, out, 6065);
}

int checkOCSP::getRequestNonce(OctetArray* out)
{
    return copyOut(requestNonce_, out, 6065);
}

// Stored without checks; makeOCSPResponse_NoSign refuses values outside 0 to 6.
int checkOCSP::setOCSPResponse_responseType(int type)
{
    responseType_ = type;
    return 0;
}

// The responder ID is by name when responderIdType is 1. For 2 or 3 it is a key hash made by
// qlocsp::digest with 220 or 221 over the subject public key's bytes, and any other type gives
// 6009. Status 1 needs a revocation time and a reason; 0 and 2 carry no data. The results are
// stored as DER for makeTBSResponseData.
int checkOCSP::setOCSPResponse_CertStatus(int responderIdType, int status, int reason, char* revocationTime,
                                          OctetArray& responderCertificate)
{
    if (responderCertificate.getOctetLength() <= 0) {
        QL_TRACE(*this, "setOCSPResponse_CertStatus", 6005, "Fail to get a Certificate");
        return 6005;
    }
    Certs certs;
    certs.setCerts(responderCertificate);
    // certs_ is replaced by a list holding only this certificate, before the certificate is
    // parsed; addOCSPResponse_Certificate appends to it later.
    qlstruct::assignRaw(certs_, certs.doASNEncoding());
    Certificate cert;
    if (cert.doASNDecoding(responderCertificate) != 0) {
        QL_TRACE_FROM(*this, "setOCSPResponse_CertStatus", 6006, cert, "Invalid Certificate");
        return 6006;
    }
    TBSCertificate tbs;
    if (tbs.doASNDecoding(cert.getTbsCertificate()) != 0) {
        QL_TRACE_FROM(*this, "setOCSPResponse_CertStatus", 6007, tbs, "Invalid TBSCertificate");
        return 6007;
    }
    stResponderID responderID;
    if (responderIdType == 1) {
        responderID.setChoiceValue(tbs.getSubject(), BYRESPONDERID_byName);
    } else if (responderIdType == 2 || responderIdType == 3) {
        SubjectPublicKeyInfo spki;
        OctetArray hash;
        int rc = spki.doASNDecoding(tbs.getSubjectPublicKeyInfo());
        if (rc == 0) {
            OctetArray& bits = spki.getSubjectPublicKey();
            rc = qlocsp::digest(responderIdType == 2 ? 220 : 221, bits.getOctetValue(), bits.getOctetLength(),
                                &hash);
        }
        if (rc != 0) {
            QL_TRACE(*this, "checkOCSP::setOCSPResponse_CertStatus", 6008, "Fail To Generate MessageDigest");
            return 6008;
        }
        responderID.setChoiceValue(hash, BYRESPONDERID_byKey);
    } else {
        QL_TRACE(*this, "setOCSPResponse_CertStatus", 6009, "Wrong to ResponderID");
        return 6009;
    }
    qlstruct::assignRaw(responderID_, responderID.doASNEncoding());

    stCertStatus certStatus;
    if (status == 1) {
        stRevokedInfo info;
        // A bad revocation time gives 6009, the same code as a wrong responder type or status.
        if (info.setRevocationTime(revocationTime) != 0) {
            QL_TRACE(*this, "setOCSPResponse_CertStatus", 6009, "Invalid revocation time");
            return 6009;
        }
        info.setRevocationReason(reason);
        OctetArray infoDer(info.doASNEncoding());
        certStatus.setChoiceValue(infoDer, 1);
    } else if (status == 0 || status == 2) {
        OctetArray none;
        certStatus.setChoiceValue(none, status);
    } else {
        // No CertStatus choice has another number.
        QL_TRACE(*this, "setOCSPResponse_CertStatus", 6009, "Wrong to CertStatus");
        return 6009;
    }
    qlstruct::assignRaw(certStatus_, certStatus.doASNEncoding());
    return 0;
}

// Both buffers must be non-empty and are stored as given, with no parsing.
int checkOCSP::setOCSPResponse_CertID(OctetArray& certID, OctetArray& extensions)
{
    if (certID.getOctetLength() <= 0) {
        QL_TRACE(*this, "checkOCSP::setOCSPResponse_CertID", 6002, "Invalid Input Data(CertID)");
        return 6002;
    }
    if (extensions.getOctetLength() <= 0) {
        QL_TRACE(*this, "checkOCSP::setOCSPResponse_CertID", 6010, "Invalid Input Data(NonceExtension)");
        return 6010;
    }
    qlstruct::assignRaw(certID_, certID);
    qlstruct::assignRaw(responseExtensions_, extensions);
    return 0;
}

// An empty certificate returns 6003 without a trace. Otherwise the stored list is decoded, each
// element is copied into a new list, and this one is appended last; an empty certs_ starts a new
// list.
int checkOCSP::addOCSPResponse_Certificate(OctetArray& certificate)
{
    if (certificate.getOctetLength() <= 0)
        return 6003;
    Certs certs;
    if (certs_.getOctetLength() > 0) {
        int rc = certs.doASNDecoding(certs_);
        if (rc != 0) {
            QL_TRACE_FROM(*this, "checkOCSP::addOCSPResponse_Certificate", rc, certs, "Invalid certs");
            return rc;
        }
    }
    Certs grown;
    for (int i = 0; i < certs.count(); ++i)
        grown.setCerts(certs.at(i));
    grown.setCerts(certificate);
    qlstruct::assignRaw(certs_, grown.doASNEncoding());
    return 0;
}

// Builds one SingleResponse from the stored certID_ and certStatus_. producedAt is copied from the
// thisUpdate that setThisUpdate wrote, so the two times are equal. Fields never set are passed on
// empty.
int checkOCSP::makeTBSResponseData(OctetArray* out)
{
    stSingleResponse single;
    single.setCertID(certID_);
    single.setCertStatus(certStatus_);
    single.setThisUpdate();
    Responses responses;
    OctetArray singleDer(single.doASNEncoding());
    responses.setResponses(singleDer);
    stResponseData data;
    data.setResponderID(responderID_);
    data.setProducedAt(single.getThisUpdate());
    OctetArray responsesDer(responses.doASNEncoding());
    data.setResponses(responsesDer);
    data.setResponseExtensions(responseExtensions_);
    if (out)
        qlstruct::assignRaw(*out, data.doASNEncoding());
    return 0;
}

// The response status is taken from responseType_. responseBytes are built only for type 0, from
// the given signature, certs and tbsResponseData. The algorithm is written as a SEQUENCE holding
// only the OID, without parameters.
int checkOCSP::makeOCSPResponse_NoSign(char* signatureAlgorithm, OctetArray& certs, OctetArray& signature,
                                       OctetArray& tbsResponseData, OctetArray* out)
{
    if (responseType_ < 0 || responseType_ > 6) {
        QL_TRACE(*this, "checkOCSP::makeOCSPResponse_NoSign", 1008, "Invalid response type");
        return 1008;
    }
    stOCSPResponseStatus status;
    status.setOCSPResponseStatus(static_cast<_OCSPRESPONSESTATUS>(responseType_));
    stOCSPResponse response;
    OctetArray statusDer(status.doASNEncoding());
    response.setResponseStatus(statusDer);
    if (responseType_ == 0) {
        asnObjectIdentifier oid;
        oid.setOIDValue(signatureAlgorithm);
        asnSequence algorithm;
        algorithm.addValue(oid.doASNEncoding());
        OctetArray algorithmDer(algorithm.doASNEncoding());
        stBasicOCSPResponse basic;
        basic.setTbsResponseData(tbsResponseData);
        basic.setSignatureAlgorithm(algorithmDer);
        basic.setSignature(signature, 0);
        // Empty certs leave the optional certs field out.
        if (certs.getOctetLength() > 0)
            basic.setCerts(certs);
        stResponseBytes bytes;
        bytes.setResponseType(kBasicOid);
        OctetArray basicDer(basic.doASNEncoding());
        bytes.setResponse(basicDer);
        OctetArray bytesDer(bytes.doASNEncoding());
        response.setResponseBytes(bytesDer);
    }
    if (out)
        qlstruct::assignRaw(*out, response.doASNEncoding());
    return 0;
}

} // namespace qltoolkit
