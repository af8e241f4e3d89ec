/*
 * Checks a responder's OCSPResponse against a CA certificate the caller supplies, and reports the
 * status of the first certificate it answers. doASNDecoding keeps only the raw responseStatus and
 * responseBytes. checkResponse then decodes the basic response down to its first SingleResponse
 * and confirms that the CertID's issuer key hash belongs to the trusted CA. It also finds the
 * signer among the CA and the carried certificates, checks any delegation and the signature, and
 * compares thisUpdate and nextUpdate with the clock. Only when all of this passes does it set
 * checked_, which getStatusResult requires before it turns certStatus into a code.
 * setCACertificate, doASNDecoding and checkResponse all clear checked_ first, so a verdict never
 * outlives the inputs it was checked against.
 */
#include "ocsp/ctOCSPResponse.h"

#include "ocsp/OCSPLists.h"
#include "ocsp/ocspSupport.h"
#include "ocsp/stBasicOCSPResponse.h"
#include "ocsp/stCertInfo.h"
#include "ocsp/stCertStatus.h"
#include "ocsp/stOCSPResponse.h"
#include "ocsp/stOCSPResponseStatus.h"
#include "ocsp/stResponderID.h"
#include "ocsp/stResponseBytes.h"
#include "ocsp/stResponseData.h"
#include "ocsp/stSingleResponse.h"
#include "ASN1/asnOctetString.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/CtCertificate.h"
#include "rfc3280/ExtKeyUsageSyntax.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/SubjectPublicKeyInfo.h"
#include "rfc3280/TBSCertificate.h"
#include "rfc3280/derWalk.h"

#include <cstring>
#include <ctime>

namespace qltoolkit {

namespace {
// The function name given to every trace on the checking path, so errors from checkResponse,
// findSigner and getStatusResult all report under getResponseBytes.
const char kCheck[] = "ctOCSPResponse::getResponseBytes";
// The OID of the OCSP nonce extension, looked for among the responseExtensions.
const char kNonceOid[] = "1.3.6.1.5.5.7.48.1.2";
// The key purpose that a delegated responder's extended key usage must list.
const char kOcspSigning[] = "1.3.6.1.5.5.7.3.9";

// The parts of a certificate the responder check reads.
struct CertParts {
    Certificate cert;
    TBSCertificate tbs;
    SubjectPublicKeyInfo spki;
    // Decodes the three layers in order and stops at the first failure; tbs and spki hold
    // meaningful values only when this returns true.
    bool read(OctetArray& der)
    {
        return cert.doASNDecoding(der) == 0 && tbs.doASNDecoding(cert.getTbsCertificate()) == 0 &&
               spki.doASNDecoding(tbs.getSubjectPublicKeyInfo()) == 0;
    }
};

bool hasOcspSigning(TBSCertificate& tbs)
{
    if (!tbs.getExtensionsPresent())
        return false;
    Extensions exts;
    if (exts.doASNDecoding(tbs.getExtensions()) != 0)
        return false;
    for (int i = 0; i < exts.getCounter(); ++i) {
        Extension ext;
        // Extensions that fail to decode are skipped, but the first one with the matching ID
        // decides: if its value does not decode or lacks the purpose, the answer is false without
        // looking at later extensions.
        if (ext.doASNDecoding(exts.getExtension(i)) != 0 || strcmp(ext.getExtnID(), "2.5.29.37") != 0)
            continue;
        ExtKeyUsageSyntax eku;
        if (eku.doASNDecoding(ext.getExtnValue()) != 0)
            return false;
        for (int k = 0; k < eku.getCounter(); ++k)
            if (strcmp(eku.getKeyPurposeId(k), kOcspSigning) == 0)
                return true;
        return false;
    }
    return false;
}

// The hash of a CertID's algorithm, by its OID text.
int hashIdOf(const char* oid)
{
    // Maps a CertID's hash algorithm OID to the hash id that qlocsp::digest takes; the first row
    // is the OID and id that ctTBSRequest writes into its own CertIDs. A null or unlisted OID
    // gives 0, which checkResponse refuses.
    static const struct {
        const char* oid;
        int id;
    } rows[] = {{"1.3.14.3.2.26", 220},
                {"2.16.840.1.101.3.4.2.1", 221},
                {"2.16.840.1.101.3.4.2.2", 222},
                {"2.16.840.1.101.3.4.2.3", 223}};
    for (const auto& r : rows)
        if (oid && strcmp(oid, r.oid) == 0)
            return r.id;
    return 0;
}

struct ReasonRow {
    int reason;
    int code;
    const char* text;
};
// Maps a revocation reason value to the code that getStatusResult traces and returns; for example,
// reason 8 gives 6121. Reason 7 has no row, so it falls through to 6124, like any other unlisted
// value.
const ReasonRow kReasons[] = {
    {0, 6114, "Unknown Reason"},
    {1, 6115, "User's private Key get damaged"},
    {2, 6116, "CA's private Key get damaged"},
    {3, 6117, "Change Subject's information"},
    {4, 6118, "Revoked without Key get damaged"},
    {5, 6119, "Not use to designated purpose"},
    {6, 6120, "Hold to Certificate"},
    {8, 6121, "Remove From CRL"},
    {9, 6122, "Error PRIVILEGEWITHDRAWN"},
    {10, 6123, "Error AACOMPROMISE"},
};
} // namespace

ctOCSPResponse::ctOCSPResponse() = default;
ctOCSPResponse::~ctOCSPResponse() = default;

void ctOCSPResponse::setCACertificate(OctetArray& der)
{
    // A status checked against another CA no longer counts.
    checked_ = false;
    // The stored CA is the first signer candidate in findSigner and the anchor for the CertID and
    // delegation checks in checkResponse.
    qlstruct::assignRaw(caCertificate_, der);
}

int ctOCSPResponse::doASNDecoding(OctetArray& der)
{
    // The status of the response held before is not this one's.
    checked_ = false;
    revocationTimePresent_ = false;
    // Clearing both fields first means a failed decode leaves nothing from an earlier response
    // behind; the nested structures are decoded later by getResponseStatus and checkResponse.
    responseStatus_.clearOctetValue();
    responseBytes_.clearOctetValue();
    stOCSPResponse response;
    int rc = response.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, "ctOCSPResponse::doASNDecoding", 6063, response, "Invalid OCSPResponse");
        return 6063;
    }
    qlstruct::assignRaw(responseStatus_, response.getResponseStatus());
    qlstruct::assignRaw(responseBytes_, response.getResponseBytes());
    return 0;
}

int ctOCSPResponse::getResponseStatus()
{
    stOCSPResponseStatus status;
    int rc = status.doASNDecoding(responseStatus_);
    if (rc != 0) {
        QL_TRACE_FROM(*this, "ctOCSPResponse::getResponseStatus", 6045, status, "Invalid OCSPResponseStatus");
        return 6045;
    }
    // Returns the decoded enumeration value itself, so 0 means successful; 6045 lies well outside
    // the status range, so callers can tell the two apart.
    return status.getOCSPResponseStatus();
}

// byName compares a candidate's subject DER with the ResponderID's name. byKey compares the hash
// (id 220) of the candidate's subjectPublicKey bits with the KeyHash. Because the trusted CA is
// tried first, it wins when it and a carried certificate both match, and candidates that do not
// decode are skipped rather than ending the search.
int ctOCSPResponse::findSigner(OctetArray& responderIDDer, OctetArray& certs, OctetArray* signer)
{
    stResponderID responderID;
    // A choice of 0 means neither alternative was read.
    if (responderID.doASNDecoding(responderIDDer) != 0 || responderID.getByResponderID() == 0) {
        QL_TRACE_FROM(*this, kCheck, 6079, responderID, "Invalid ResponderID");
        return 6079;
    }
    OctetArray keyHash;
    if (responderID.getByResponderID() == BYRESPONDERID_byKey) {
        asnOctetString hash;
        if (qlstruct::decodeUntagged(hash, responderID.getChoicedData()) != 0) {
            QL_TRACE_FROM(*this, kCheck, 6080, hash, "Invalid KeyHash");
            return 6080;
        }
        qlstruct::assignRaw(keyHash, hash.getValue());
    }
    // The candidates: the trusted CA first, then the carried certificates.
    Certs list;
    // An absent certs field is treated as an empty list, which leaves the CA as the only
    // candidate.
    if (certs.getOctetLength() > 0 && list.doASNDecoding(certs) != 0) {
        QL_TRACE_FROM(*this, kCheck, 6048, list, "Invalid certs");
        return 6048;
    }
    std::vector<OctetArray*> candidates{&caCertificate_};
    for (int i = 0; i < list.count(); ++i)
        candidates.push_back(&list.at(i));
    for (OctetArray* candidate : candidates) {
        CertParts parts;
        if (!parts.read(*candidate))
            continue;
        bool match;
        if (responderID.getByResponderID() == BYRESPONDERID_byName) {
            match = qlocsp::same(parts.tbs.getSubject(), responderID.getChoicedData());
        } else {
            OctetArray digest;
            OctetArray& bits = parts.spki.getSubjectPublicKey();
            match = qlocsp::digest(220, bits.getOctetValue(), bits.getOctetLength(), &digest) == 0 &&
                    qlocsp::same(digest, keyHash);
        }
        if (match) {
            qlstruct::assignRaw(*signer, *candidate);
            return 0;
        }
    }
    // The failure code depends on the choice: byKey gives 6082, byName gives
    // kOCSPResponderRefused.
    if (responderID.getByResponderID() == BYRESPONDERID_byKey) {
        QL_TRACE(*this, kCheck, 6082, "Not Match Key Hash Data");
        return 6082;
    }
    QL_TRACE(*this, kCheck, kOCSPResponderRefused, "No certificate of the responder's name");
    return kOCSPResponderRefused;
}

// Every output is reset first, so a failure never leaves part of an earlier result. Decoding then
// proceeds from the outside in. The CA check comes before the signer search because that search
// and the delegation check both need a decodable CA, and the signature must verify before the
// times and status are used.
int ctOCSPResponse::checkResponse()
{
    checked_ = false;
    revocationTimePresent_ = false;
    revocationTime_.clearOctetValue();
    revocationReason_ = -1;
    certStatus_ = -1;
    statusReason_ = -1;
    nonce_.clearOctetValue();
    certID_.clearOctetValue();
    signature_.clearOctetValue();
    certificate_.clearOctetValue();

    stResponseBytes bytes;
    if (bytes.doASNDecoding(responseBytes_) != 0) {
        QL_TRACE_FROM(*this, kCheck, 6046, bytes, "Invalid ResponseBytes");
        return 6046;
    }
    stBasicOCSPResponse basic;
    if (basic.doASNDecoding(bytes.getResponse()) != 0) {
        QL_TRACE_FROM(*this, kCheck, 6047, basic, "Invalid BasicOCSPResponse");
        return 6047;
    }
    stResponseData data;
    if (data.doASNDecoding(basic.getTbsResponseData()) != 0) {
        QL_TRACE_FROM(*this, kCheck, 6066, data, "Invalid ResponseData");
        return 6066;
    }
    if (data.responseExtensionsPresent()) {
        Extensions exts;
        if (exts.doASNDecoding(data.getResponseExtensions()) != 0) {
            QL_TRACE_FROM(*this, kCheck, 6059, exts, "Invalid responseExtensions");
            return 6059;
        }
        for (int i = 0; i < exts.getCounter(); ++i) {
            Extension ext;
            if (ext.doASNDecoding(exts.getExtension(i)) != 0) {
                QL_TRACE_FROM(*this, kCheck, 6060, ext, "Invalid Extension");
                return 6060;
            }
            if (strcmp(ext.getExtnID(), kNonceOid) != 0)
                continue;
            // Only the first nonce extension is kept; later ones are not read.
            qlocsp::nonceValue(ext.getExtnValue(), &nonce_);
            break;
        }
    }
    Responses responses;
    // Only the first SingleResponse is used, and any further entries are ignored; an empty list
    // gives 6061.
    if (responses.doASNDecoding(data.getResponses()) != 0 || responses.count() < 1) {
        QL_TRACE_FROM(*this, kCheck, 6061, responses, "Invalid responses");
        return 6061;
    }
    stSingleResponse single;
    if (single.doASNDecoding(responses.getResponses(0)) != 0) {
        QL_TRACE_FROM(*this, kCheck, 6062, single, "Invalid SingleResponse");
        return 6062;
    }
    // certID_ is stored before any trust check, so getCertID returns it even when checkResponse
    // fails later on.
    qlstruct::assignRaw(certID_, single.getCertID());
    stCertStatus status;
    if (status.doASNDecoding(single.getCertStatus()) != 0) {
        QL_TRACE_FROM(*this, kCheck, 6069, status, "Invalid CertStatus");
        return 6069;
    }

    // The CA named by the CertID must be the one the caller trusts.
    CertParts ca;
    stCertInfo certID;
    // Without a decodable CA certificate nothing can anchor the responder, so the response is
    // refused.
    if (caCertificate_.getOctetLength() <= 0 || !ca.read(caCertificate_)) {
        QL_TRACE(*this, kCheck, kOCSPResponderRefused, "No CA certificate to check the responder against");
        return kOCSPResponderRefused;
    }
    if (certID.doASNDecoding(certID_) != 0) {
        QL_TRACE_FROM(*this, kCheck, 6062, certID, "Invalid CertID");
        return 6062;
    }
    OctetArray caKeyHash;
    OctetArray& caBits = ca.spki.getSubjectPublicKey();
    // For example, a CertID hashed with the first OID in hashIdOf gives id 220; the CA's
    // subjectPublicKey bits are hashed with it and must equal issuerKeyHash byte for byte.
    int hashId = hashIdOf(certID.getOIDHashAlgorithm());
    if (hashId == 0 || qlocsp::digest(hashId, caBits.getOctetValue(), caBits.getOctetLength(), &caKeyHash) != 0 ||
        !qlocsp::same(caKeyHash, certID.getIssuerKeyHash())) {
        QL_TRACE(*this, kCheck, kOCSPResponderRefused, "The CertID names another CA's key");
        return kOCSPResponderRefused;
    }

    OctetArray signer;
    int rc = findSigner(data.getResponderID(), basic.getCerts(), &signer);
    if (rc != 0)
        return rc;
    CertParts responder;
    if (!responder.read(signer)) {
        QL_TRACE_FROM(*this, kCheck, 6049, responder.cert, "Invalid responder certificate");
        return 6049;
    }
    // A signer that is byte-identical to the trusted CA skips the delegation checks; its own key
    // verifies the signature below.
    if (!qlocsp::same(signer, caCertificate_)) {
        // A delegated responder: issued by the trusted CA, valid now, and
        // authorised for OCSP signing.
        CtCertificate verifier;
        OctetArray& caSpki = ca.tbs.getSubjectPublicKeyInfo();
        // The responder's issuer name must equal the CA's subject, and its TBSCertificate must
        // verify under the CA's SubjectPublicKeyInfo.
        if (!qlocsp::same(responder.tbs.getIssuer(), ca.tbs.getSubject()) ||
            verifier.VerifySignatureVal(responder.cert.getTbsCertificate(), responder.cert.getSignatureAlgorithm(),
                                        caSpki, responder.cert.getSignatureValue()) != 0) {
            QL_TRACE_FROM(*this, kCheck, kOCSPResponderRefused, verifier, "Responder not issued by the CA");
            return kOCSPResponderRefused;
        }
        if (responder.cert.verifyOCSPServer() != 0) {
            QL_TRACE(*this, kCheck, kOCSPResponderRefused, "Responder certificate out of its validity");
            return kOCSPResponderRefused;
        }
        if (!hasOcspSigning(responder.tbs)) {
            QL_TRACE(*this, kCheck, kOCSPResponderRefused, "Responder certificate without OCSPSigning");
            return kOCSPResponderRefused;
        }
    }
    AlgorithmIdentifier algorithm;
    if (algorithm.doASNDecoding(basic.getSignatureAlgorithm()) != 0) {
        QL_TRACE_FROM(*this, kCheck, 6073, algorithm, "Invalid signatureAlgorithm");
        return 6073;
    }
    CtCertificate verifier;
    // The signature is checked over the tbsResponseData bytes exactly as received, with the key of
    // the signer chosen above.
    rc = verifier.VerifySignatureVal(basic.getTbsResponseData(), algorithm.getAlgorithm(),
                                     responder.tbs.getSubjectPublicKeyInfo(), basic.getSignature());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kCheck, kOCSPResponderRefused, verifier, "Response signature does not verify");
        return kOCSPResponderRefused;
    }
    // These are kept before the time check, so getSignature and getCertificate return them even
    // when the answer turns out to be stale.
    qlstruct::assignRaw(signature_, basic.getSignature());
    qlstruct::assignRaw(certificate_, signer);

    // With t = 1000000, a thisUpdate of 1000300 passes and 1000301 is stale; a nextUpdate of
    // 999700 passes and 999699 is stale. An absent nextUpdate is not checked at all.
    long long thisUpdate = 0, nextUpdate = 0, t = static_cast<long long>(time(nullptr));
    if (single.getThisUpdateSeconds(&thisUpdate) != 0 || thisUpdate > t + kSkewSeconds ||
        (single.nextUpdatePresent() &&
         (single.getNextUpdateSeconds(&nextUpdate) != 0 || nextUpdate < t - kSkewSeconds))) {
        QL_TRACE(*this, kCheck, kOCSPResponseStale, "The answer is not current");
        return kOCSPResponseStale;
    }

    // The reason and revocation time are read only when a reason is present; a revoked status
    // without one leaves statusReason_ at -1, which getStatusResult turns into 6124.
    certStatus_ = status.getCertStatus();
    if (certStatus_ == 1) {
        revocationTime_.clearOctetValue();
        revocationTimePresent_ = false;
        if (status.reasonPresent()) {
            statusReason_ = status.getReasonValue();
            status.getRevocationTime(&revocationTime_);
            revocationTimePresent_ = revocationTime_.getOctetLength() > 0;
        }
    }
    // Set last, so every early return above leaves it false and getStatusResult answers 6071.
    checked_ = true;
    return 0;
}

int ctOCSPResponse::getStatusResult()
{
    if (!checked_) {
        QL_TRACE(*this, kCheck, 6071, "Error to cheked Certificate status");
        return 6071;
    }
    switch (certStatus_) {
    case 0:
        return 0;
    case 1:
        // revocationReason_ was reset to -1 by checkResponse and changes only when a reason was
        // read; for example, reason 1 sets it to 1 and returns 6115.
        if (statusReason_ >= 0)
            revocationReason_ = statusReason_;
        for (const auto& r : kReasons) {
            if (statusReason_ == r.reason) {
                QL_TRACE(*this, kCheck, r.code, r.text);
                return r.code;
            }
        }
        QL_TRACE(*this, kCheck, 6124, "Exist to CRL Value");
        return 6124;
    case 2:
        QL_TRACE(*this, kCheck, 6072, "Unknown to Certificate status");
        return 6072;
    default:
        QL_TRACE(*this, kCheck, 6071, "Error to cheked Certificate status");
        return 6071;
    }
}

int ctOCSPResponse::getResponseBytes()
{
    // Any check failure is returned unchanged, without reaching the status verdict.
    int rc = checkResponse();
    return rc != 0 ? rc : getStatusResult();
}

int ctOCSPResponse::getCertID(OctetArray* out)
{
    if (certID_.getOctetLength() <= 0) {
        QL_TRACE(*this, "ctOCSPResponse::getCertID", 6064, "Cannot Get to CertID");
        return 6064;
    }
    if (out)
        qlstruct::assignRaw(*out, certID_);
    return 0;
}

int ctOCSPResponse::getNonce(OctetArray* out)
{
    if (nonce_.getOctetLength() <= 0) {
        QL_TRACE(*this, "ctOCSPResponse::getCertID", 6065, "Cannot Get to Nonce");
        return 6065;
    }
    if (out)
        qlstruct::assignRaw(*out, nonce_);
    return 0;
}

namespace {
// Shared by the three getters below: an empty source gives 6065 whatever the field, and a
// non-empty one is copied into out when out is given.
int copyOut(const OctetArray& from, OctetArray* out)
{
    if (from.getOctetLength() <= 0)
        return 6065;
    if (out)
        qlstruct::assignRaw(*out, from);
    return 0;
}
} // namespace

int ctOCSPResponse::getRevocateTime(OctetArray* out)
{
    // The presence flag, not the array, decides whether a time is returned.
    return copyOut(revocationTimePresent_ ? revocationTime_ : OctetArray(), out);
}

int ctOCSPResponse::getSignature(OctetArray* out)
{
    return copyOut(signature_, out);
}

int ctOCSPResponse::getCertificate(OctetArray* out)
{
    return copyOut(certificate_, out);
}

int ctOCSPInspection::getOCSPInspection(OctetArray& response)
{
    // A fresh checker has no CA and runs no signature checks; only the outer response status is
    // inspected.
    ctOCSPResponse checker;
    int rc = checker.doASNDecoding(response);
    if (rc != 0)
        return rc;
    return checker.getResponseStatus() == 0 ? 0 : -1;
}

} // namespace qltoolkit
