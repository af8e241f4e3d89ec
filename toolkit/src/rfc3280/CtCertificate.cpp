/*
 * Checks one link of a certificate path. VerifyCertificate and VerifyCertificate_GPKI take subject
 * and issuer DER with their roles and first test the role pairing. They then call readLink, which
 * decodes both and copies the subject's fields into members and the issuer's serial, issuer name
 * and key into a per-call Subject. Next they check the validity time, the signature under the
 * issuer's key, the version and each subject extension in list order, returning the first failing
 * code. Extension values stay in members for callers; maxPathLength_, the owned policy tree and
 * the required usages are set beforehand and carry between calls.
 */
#include "rfc3280/CtCertificate.h"

#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnOctetString.h"
#include "ASN1/asnSequence.h"
#include "ASN1/asnUTCTime.h"
#include "QLCrypto/QLCrypto.h"
#include "pkcs7/RSAPublicKey.h"
#include "rfc3280/AuthorityKeyIdentifier.h"
#include "rfc3280/BasicConstraints.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/CtCertificateList.h"
#include "rfc3280/DecodedCert.h"
#include "rfc3280/ExtKeyUsageSyntax.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/GeneralName.h"
#include "rfc3280/GeneralNames.h"
#include "rfc3280/GeneralSubtrees.h"
#include "rfc3280/KeyUsage.h"
#include "rfc3280/NameConstraints.h"
#include "rfc3280/SubjectPublicKeyInfo.h"
#include "rfc3280/Validity.h"
#include "util/CComUTIL.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using qltoolkit::OctetArray;

namespace {

const char kVerify[] = "CtCertificate::VerifyCertificate";
const char kVerifyGpki[] = "CtCertificate::VerifyCertificate_GPKI";
const char kSignature[] = "CtCertificate::VerifySignatureVal";
const char kAki[] = "CtCertificate::VerifyExAuthorityKeyIdentifier";
const char kBasic[] = "CtCertificate::VerifyExBasicConstraints";
const char kNameConstraints[] = "CtCertificate::VerifyExNameConstraints";
const char kNcAttribute[] = "CtCertificate::VerifyExNCAttributeValue";

// Equal means equal length and content; two empty arrays compare equal without their data being
// touched.
bool sameBytes(const OctetArray& a, const OctetArray& b)
{
    return a.getOctetLength() == b.getOctetLength() &&
           (a.getOctetLength() == 0 ||
            memcmp(a.getOctetValue(), b.getOctetValue(), static_cast<size_t>(a.getOctetLength())) == 0);
}

// a begins with the whole of b (b not longer than a).
bool beginsWith(const OctetArray& a, const OctetArray& b)
{
    // For example, a 20-byte digest begins with its own first 8 bytes; an empty b matches any a.
    return b.getOctetLength() <= a.getOctetLength() &&
           (b.getOctetLength() == 0 ||
            memcmp(a.getOctetValue(), b.getOctetValue(), static_cast<size_t>(b.getOctetLength())) == 0);
}

// The pairing of roles in one link: an end entity under an intermediate
// CA, an intermediate CA under another CA or a root, a root under itself.
bool rolesPair(int subject, int issuer)
{
    // Roles outside these four pass with any issuer: a TSA under anything returns true, while an
    // end entity under a root returns false.
    switch (subject) {
    case CERTTYPE_END_ENTITY:
    case CERTTYPE_END_ENTITY_SIGN_ENC:
        return issuer == CERTTYPE_CA;
    case CERTTYPE_CA:
        return issuer == CERTTYPE_CA || issuer == CERTTYPE_ROOT_CA;
    case CERTTYPE_ROOT_CA:
        return issuer == CERTTYPE_ROOT_CA;
    default:
        return true;
    }
}

// MD5, SHA-1 and HAS-160 run only outside the approved mode.
void leaveApprovedModeFor(int hash)
{
    // The state is read first so no switch happens when the core is already in state 2; other hash
    // ids leave the mode as it is.
    if ((hash == 210 || hash == 220 || hash == 230) && QLC_CheckState() != 2)
        QLC_ChangeState(2);
}

int sha1(const OctetArray& data, OctetArray& out)
{
    // n goes in as the buffer size, and its value after the call sets out's length.
    unsigned char digest[20];
    int n = sizeof digest;
    int rc = QLC_Digest(220, data.getOctetValue(), data.getOctetLength(), digest, &n);
    if (rc != 0)
        return rc;
    out.setOctetValue(digest, n);
    return 0;
}

// kRefused marks OIDs that are listed yet treated like unknown ones: VerifySignatureVal returns
// 3408 for both.
enum SigKind { kRefused, kRsa, kEcdsa, kKcdsa };

struct SignatureRow {
    const char* oid;
    SigKind kind;
    // The digest id passed to QLC_Digest and leaveApprovedModeFor; for RSA rows it also picks the
    // DigestInfo OID from kHashOids.
    int hash;
    int signatureId;   // QLC_Verify id for ECDSA and KCDSA
};

// Signature algorithms of certificates and CRLs, by the whole OID text.
// MD5 falls to chosen-prefix collisions, so its signatures never verify.
const SignatureRow kSignatures[] = {
    {"1.2.840.113549.1.1.5", kRsa, 220, 0},
    {"1.2.840.113549.1.1.11", kRsa, 221, 0},
    {"1.2.840.113549.1.1.12", kRsa, 222, 0},
    {"1.2.840.113549.1.1.13", kRsa, 223, 0},
    {"1.2.840.113549.1.1.14", kRsa, 231, 0},
    {"1.2.840.113549.1.1.4", kRefused, 210, 0},
    {"1.2.840.113549.2.5", kRefused, 210, 0},
    {"1.2.840.10045.4.1", kEcdsa, 220, 732},
    {"1.2.840.10045.4.3.1", kEcdsa, 231, 733},
    {"1.2.840.10045.4.3.2", kEcdsa, 221, 734},
    {"1.2.840.10045.4.3.3", kEcdsa, 222, 735},
    {"1.2.840.10045.4.3.4", kEcdsa, 223, 736},
    {"1.2.410.200004.1.8", kKcdsa, 230, 707},
    {"1.2.410.200004.1.9", kKcdsa, 220, 702},
    {"1.2.410.200004.1.27", kKcdsa, 221, 704},
};

// DER of the hash algorithm OIDs (tag, length and arcs).
struct HashOidRow {
    int hash;
    // Holds tag, length and arcs together; length counts the used bytes, and the rest of der is
    // zero by aggregate initialisation.
    unsigned char der[11];
    int length;
};
// Every kRsa row's hash appears here exactly once, so digestInfo emits exactly one DigestInfo for
// each RSA algorithm.
const HashOidRow kHashOids[] = {
    {220, {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A}, 7},
    {221, {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}, 11},
    {222, {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02}, 11},
    {223, {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03}, 11},
    {231, {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04}, 11},
};

// DigestInfo DER of a digest: SEQUENCE { SEQUENCE { hash OID [, NULL] },
// OCTET STRING digest }; all lengths fit one byte.
std::vector<unsigned char> digestInfo(int hash, const unsigned char* digest, int n, bool withNull)
{
    std::vector<unsigned char> out;
    for (const HashOidRow& r : kHashOids) {
        if (r.hash != hash)
            continue;
        // Worked example with hash 220's 7-byte entry and a 20-byte digest: algLen is 9 with NULL,
        // the outer length is 2+9+2+20 = 33, and the whole output is 35 bytes.
        int algLen = r.length + (withNull ? 2 : 0);
        out.push_back(0x30);
        // Single-byte lengths hold only while the content stays under 128 bytes; the largest case
        // here, a 64-byte digest with an 11-byte OID and NULL, gives 2+13+2+64 = 81.
        out.push_back(static_cast<unsigned char>(2 + algLen + 2 + n));
        out.push_back(0x30);
        out.push_back(static_cast<unsigned char>(algLen));
        out.insert(out.end(), r.der, r.der + r.length);
        if (withNull) {
            out.push_back(0x05);
            out.push_back(0x00);
        }
        out.push_back(0x04);
        out.push_back(static_cast<unsigned char>(n));
        out.insert(out.end(), digest, digest + n);
    }
    return out;
}

// Returns 0 when the parameters do not decode as an OID or name a curve outside the three listed;
// VerifySignatureVal then refuses the signature with 3408.
int curveOf(SubjectPublicKeyInfo& spki)
{
    qltoolkit::asnObjectIdentifier named;
    if (named.doASNDecoding(spki.getAlgorithmParameters()) != 0)
        return 0;
    const char* oid = named.getOIDValue();
    if (oid == nullptr)
        return 0;
    if (strcmp(oid, "1.3.132.0.33") == 0)
        return 38;   // P-224
    if (strcmp(oid, "1.2.840.10045.3.1.7") == 0)
        return 39;   // P-256
    if (strcmp(oid, "1.3.132.0.34") == 0)
        return 47;   // P-384
    return 0;
}

// The subject's extension values by OID, in order, with a note of the first
// failure to decode.
struct ExtensionList {
    // Kept as a vector rather than a map, so order and duplicate OIDs survive the read.
    std::vector<std::pair<std::string, OctetArray>> items;
};

// A listFailure of 0 passes the Extensions reader's own code through, and any nonzero listFailure
// replaces it. An entry that fails stops the read with itemFailure, leaving out with only the
// entries before it.
int readExtensions(OctetArray& der, ExtensionList& out, CToolkitBase& trace, const char* fn,
                   int listFailure, int itemFailure)
{
    Extensions exts;
    int rc = exts.doASNDecoding(der);
    if (rc != 0) {
        int code = listFailure != 0 ? listFailure : rc;
        trace.setDebugMsg(__FILE__, __LINE__, fn, code, exts.getDebugMsg());
        return code;
    }
    for (int i = 0; i < exts.getCounter(); ++i) {
        Extension ext;
        if (ext.doASNDecoding(exts.getExtension(i)) != 0) {
            trace.setDebugMsg(__FILE__, __LINE__, fn, itemFailure, ext.getDebugMsg());
            return itemFailure;
        }
        const char* id = ext.getExtnID();
        // A null extnID is stored as empty text, which matches none of the OIDs the callers look
        // for.
        out.items.emplace_back(id ? id : "", ext.getExtnValue());
    }
    return 0;
}

const OctetArray* findValue(const ExtensionList& list, const char* oid)
{
    // Scans every entry without stopping, so with a repeated OID the last occurrence wins; null
    // when the OID is absent.
    const OctetArray* found = nullptr;
    for (const auto& item : list.items)
        if (item.first == oid)
            found = &item.second;
    return found;
}

// An intermediate CA must say it is one: without basicConstraints an end
// entity's certificate would pass as a CA and could issue certificates.
int requireCaConstraints(CToolkitBase& trace, int subjectType, const ExtensionList& subjectExts,
                         const char* fn)
{
    // Only a CA subject is checked here, and only for the extension's presence; its contents are
    // checked by checkBasicConstraints inside the extension loop.
    if (subjectType != CERTTYPE_CA || findValue(subjectExts, "2.5.29.19") != nullptr)
        return 0;
    QL_TRACE(trace, fn, 3062, "Invalid BasicConstraints cA Value");
    return 3062;
}

}  // namespace

// ------------------------------------------------------------ free functions

int checkCertType(_CertType subject, _CertType issuer)
{
    // Uses the same pairing table as the verifiers' first step, but reports 3002 where they report
    // 3001.
    return rolesPair(subject, issuer) ? 0 : 3002;
}

int VerifyTimeVal(OctetArray& validity, char* now)
{
    Validity v;
    // A Validity or time that does not read gives 3107, kept apart from 3044 for a bad or
    // out-of-range now.
    if (v.doASNDecoding(validity) != 0)
        return 3107;
    // UTCTime and GeneralizedTime bounds alike, compared as instants so that
    // 1950..2049 read right and the host's time zone plays no part.
    qltoolkit::asnUTCTime from, to;
    long long start = 0, end = 0;
    if (from.doASNDecoding(v.getNotBefore()) != 0 || to.doASNDecoding(v.getNotAfter()) != 0 ||
        from.getTimeSeconds(&start) != 0 || to.getTimeSeconds(&end) != 0)
        return 3107;
    unsigned long long at = 0;
    // now is text turned into seconds by StrTime2Timet; a null or unparsable string counts as out
    // of range.
    if (now == nullptr || qltoolkit::CComUTIL::StrTime2Timet(now, &at) != 0)
        return 3044;
    long long instant = static_cast<long long>(at);
    // Start is inclusive and end exclusive, unlike Certificate::verifyOCSPServerAt: with start
    // 1000 and end 2000, instant 1999 passes and 2000 gives 3044.
    if (start > instant || end <= instant)
        return 3044;
    return 0;
}

int VerifyExSubjectKeyIdentifier(OctetArray& ski, OctetArray& publicKey)
{
    qltoolkit::asnOctetString id;
    // The extension value must decode as an OCTET STRING, whose contents are the identifier bytes.
    if (id.doASNDecoding(ski) != 0)
        return 3107;
    leaveApprovedModeFor(220);
    OctetArray digest;
    // A digest failure gives 3429, kept apart from 3065 for a mismatch.
    if (sha1(publicKey, digest) != 0)
        return 3429;
    // The identifier is the key's SHA-1 or a leading part of it.
    if (!beginsWith(digest, id.getValue()))
        return 3065;
    return 0;
}

int VerifyExKeyUsage(_CertType type, OctetArray& keyUsage)
{
    KeyUsage ku;
    if (ku.doASNDecoding(keyUsage) != 0)
        return 3107;
    // Each role accepts only the KeyUsage values named for it; for example, a CA or root whose
    // value is KeyUsage_signature returns 3066.
    int cls = ku.getKeyUsageValue();
    bool ok = false;
    switch (type) {
    case CERTTYPE_END_ENTITY:
        ok = cls == KeyUsage_signature || cls == KeyUsage_encipherment ||
             cls == KeyUsage_signatureAndEncipherment;
        break;
    case CERTTYPE_CA:
    case CERTTYPE_ROOT_CA:
        ok = cls == KeyUsage_CA;
        break;
    case CERTTYPE_TSA:
        ok = cls == KeyUsage_signature;
        break;
    case CERTTYPE_END_ENTITY_SIGN_ENC:
        ok = cls == KeyUsage_signatureAndEncipherment;
        break;
    case CERTTYPE_END_ENTITY_ENC:
        ok = cls == KeyUsage_encipherment;
        break;
    default:   // an OCSP responder carries no keyUsage
        ok = false;
    }
    return ok ? 0 : 3066;
}

int VerifyExKeyUsage_GPKI(_CertType type, OctetArray& keyUsage)
{
    KeyUsage ku;
    if (ku.doASNDecoding(keyUsage) != 0)
        return 3107;
    // End entity and CA roles are tested on getKeyUsageIntValue against fixed numbers, and
    // encryption-only end entities on getKeyUsageValue; every other role, TSA included, returns
    // 3066.
    switch (type) {
    case CERTTYPE_END_ENTITY:
        return ku.getKeyUsageIntValue() == 128 ? 0 : 3066;
    case CERTTYPE_CA:
    case CERTTYPE_ROOT_CA:
        return ku.getKeyUsageIntValue() == 6 ? 0 : 3066;
    case CERTTYPE_END_ENTITY_ENC:
        return ku.getKeyUsageValue() == KeyUsage_encipherment ? 0 : 3066;
    default:
        return 3066;
    }
}

// ------------------------------------------------------------------ object

struct CtCertificate::Subject {
    // The decoded certificates: shared within a DecodedCert scope, else
    // (or when either does not decode whole) decoded here.
    std::unique_ptr<DecodedCert> ownSubject, ownIssuer;
    // Non-owning; these point into whichever DecodedCert objects readLink settled on, so they must
    // not outlive this Subject.
    Certificate* subjectCert = nullptr;
    Certificate* issuerCert = nullptr;
    TBSCertificate* subjectTbs = nullptr;
    TBSCertificate* issuerTbs = nullptr;
    // The issuer's values that the AKI and signature checks compare against; readLink fills them
    // only when the issuer's TBSCertificate reads.
    OctetArray issuerSerial, issuerIssuer, issuerSpki, issuerKey;
};

CtCertificate::CtCertificate()
{
    // The object owns this tree from construction and frees it in the destructor.
    validPolicyTree_ = newPolicyTree();
}

CtCertificate::~CtCertificate()
{
    freePolicyTree(validPolicyTree_);
}

// Takes ownership of tree and frees the one held; passing the held tree again returns early so it
// is not freed while still in use.
void CtCertificate::setCertVaildTree(_VX_ValidPolicyTree* tree)
{
    if (tree == validPolicyTree_)
        return;
    freePolicyTree(validPolicyTree_);
    validPolicyTree_ = tree;
}

int CtCertificate::setMaxPathLength(int length)
{
    // A budget that checkBasicConstraints decrements once per call and lowers to a CA's
    // pathLenConstraint.
    maxPathLength_ = length;
    return 0;
}

void CtCertificate::setRequiredKeyUsage(const unsigned char* bits, int length)
{
    // Cleared first; a null pointer or non-positive length leaves every byte zero, and since
    // VerifyCertificate tests only byte 0, the extra keyUsage comparison is then off.
    memset(requiredKeyUsage_, 0, sizeof requiredKeyUsage_);
    if (bits != nullptr && length > 0)
        memcpy(requiredKeyUsage_, bits,
               static_cast<size_t>(length < static_cast<int>(sizeof requiredKeyUsage_)
                                       ? length
                                       : static_cast<int>(sizeof requiredKeyUsage_)));
}

void CtCertificate::setRequiredExtKeyUsage(const char* purposes)
{
    // A list of purpose OIDs separated by '|'; null or empty turns off the required-purpose test
    // in checkExtKeyUsage.
    requiredExtKeyUsage_ = purposes != nullptr ? purposes : "";
}

// Decodes both certificates and takes the subject's fields into the
// members and the issuer's serial, issuer name and key into s.
int CtCertificate::readLink(OctetArray& subjectCert, OctetArray& issuerCert, Subject& s,
                            const char* fn)
{
    DecodedCert* subject = nullptr;
    DecodedCert* issuer = nullptr;
    // whole is true only if both certificates come from DecodedCert::read; the && skips the issuer
    // when the subject already failed.
    bool whole = DecodedCert::read(subjectCert.getOctetValue(), subjectCert.getOctetLength(), s.ownSubject,
                                   &subject) == 0 &&
                 DecodedCert::read(issuerCert.getOctetValue(), issuerCert.getOctetLength(), s.ownIssuer,
                                   &issuer) == 0;
    if (!whole) {
        // Decoded step by step for the failing decoder's trace.
        s.ownSubject.reset(new DecodedCert());
        s.ownIssuer.reset(new DecodedCert());
        subject = s.ownSubject.get();
        issuer = s.ownIssuer.get();
    }
    // From here on subject and issuer point at shared or fresh objects alike, so later code need
    // not know which path was taken.
    s.subjectCert = &subject->cert;
    s.issuerCert = &issuer->cert;
    s.subjectTbs = &subject->tbs;
    s.issuerTbs = &issuer->tbs;
    // Without whole, the fresh objects are filled in the order subject certificate, issuer
    // certificate, subject TBS; the first failure returns 3107 with that decoder's message.
    if (!whole && s.subjectCert->doASNDecoding(subjectCert) != 0) {
        setDebugMsg(__FILE__, __LINE__, fn, 3107, s.subjectCert->getDebugMsg());
        return 3107;
    }
    if (!whole && s.issuerCert->doASNDecoding(issuerCert) != 0) {
        setDebugMsg(__FILE__, __LINE__, fn, 3107, s.issuerCert->getDebugMsg());
        return 3107;
    }
    // The subject's TBS bytes, algorithm and signature are copied into members so they outlive s
    // and feed VerifySignatureVal.
    tbsCertificate_ = s.subjectCert->getTbsCertificate();
    const char* alg = s.subjectCert->getSignatureAlgorithm();
    signatureAlgorithm_ = alg ? alg : "";
    signatureValue_ = s.subjectCert->getSignatureValue();
    if (!whole && s.subjectTbs->doASNDecoding(tbsCertificate_) != 0) {
        setDebugMsg(__FILE__, __LINE__, fn, 3107, s.subjectTbs->getDebugMsg());
        return 3107;
    }
    serialNumber_ = s.subjectTbs->getSerialNumber();
    const char* tbsAlg = s.subjectTbs->getSignature();
    tbsSignatureAlgorithm_ = tbsAlg ? tbsAlg : "";
    issuer_ = s.subjectTbs->getIssuer();
    subject_ = s.subjectTbs->getSubject();
    version_ = s.subjectTbs->getVersion();
    SubjectPublicKeyInfo spki;
    // Cleared first so a subject key that does not read leaves both empty rather than an earlier
    // link's values.
    publicKeyAlgorithm_.clear();
    subjectPublicKey_.clearOctetValue();
    if (spki.doASNDecoding(s.subjectTbs->getSubjectPublicKeyInfo()) == 0) {
        const char* keyAlg = spki.getAlgorithm();
        publicKeyAlgorithm_ = keyAlg ? keyAlg : "";
        subjectPublicKey_ = spki.getSubjectPublicKey();
    }
    // An issuer TBSCertificate that does not decode leaves empty values,
    // which the signature check then refuses.
    if (whole || s.issuerTbs->doASNDecoding(s.issuerCert->getTbsCertificate()) == 0) {
        s.issuerSerial = s.issuerTbs->getSerialNumber();
        s.issuerIssuer = s.issuerTbs->getIssuer();
        s.issuerSpki = s.issuerTbs->getSubjectPublicKeyInfo();
        SubjectPublicKeyInfo ispki;
        if (ispki.doASNDecoding(s.issuerSpki) == 0)
            s.issuerKey = ispki.getSubjectPublicKey();
    }
    return 0;
}

int CtCertificate::VerifyCertificate(OctetArray& subjectCert, _CertType subjectType,
                                     OctetArray& issuerCert, _CertType issuerType, char* now)
{
    // Role pairing is tested before any decoding, so an end entity under a root returns 3001 at
    // once.
    if (!rolesPair(subjectType, issuerType)) {
        QL_TRACE(*this, kVerify, 3001, "Invalid CertType set.");
        return 3001;
    }
    // Set before the checks, because the four-argument AKI overload and the root AKI check read
    // the subject's role from certType_.
    certType_ = subjectType;
    Subject s;
    int rc = readLink(subjectCert, issuerCert, s, kVerify);
    if (rc != 0)
        return rc;
    // Time is checked against the subject only, and before the signature.
    if ((rc = VerifyTimeVal(s.subjectTbs->getValidity(), now)) != 0) {
        QL_TRACE(*this, kVerify, rc, "Invalid CurrentTime of Certificate.");
        return rc;
    }
    // A root's self-signature over the same bytes verified before verifies
    // again; the algorithm's mode switch still happens as it would.
    bool knownRoot = subjectType == CERTTYPE_ROOT_CA && issuerType == CERTTYPE_ROOT_CA &&
                     verifiedRoot_.getOctetLength() > 0 && sameBytes(subjectCert, issuerCert) &&
                     sameBytes(subjectCert, verifiedRoot_);
    // knownRow stays null unless knownRoot holds and the algorithm is a listed, non-refused OID;
    // only then is VerifySignatureVal skipped.
    const SignatureRow* knownRow = nullptr;
    for (const SignatureRow& r : kSignatures)
        if (knownRoot && r.kind != kRefused && signatureAlgorithm_ == r.oid)
            knownRow = &r;
    if (knownRow != nullptr) {
        leaveApprovedModeFor(knownRow->hash);
    } else if (VerifySignatureVal(tbsCertificate_, signatureAlgorithm_.c_str(), s.issuerSpki,
                                  signatureValue_) != 0) {
        // The 3417 trace carries the message VerifySignatureVal left, whatever code it returned.
        setDebugMsg(__FILE__, __LINE__, kVerify, 3417, getDebugMsg());
        return 3417;
    }
    if (version_ != 2) {
        QL_TRACE(*this, kVerify, 3064, "Invalid Certificate Version. Must be V3(0x02)");
        return 3064;
    }
    // Both certificates must have an extensions field here, unlike the GPKI path, where the
    // issuer's may be absent.
    if (!s.subjectTbs->getExtensionsPresent() || !s.issuerTbs->getExtensionsPresent()) {
        QL_TRACE(*this, kVerify, 3055, "Failed to bring the value of Extensions");
        return 3055;
    }
    ExtensionList issuerExts, subjectExts;
    // A bad issuer list or entry reports 3054. A bad subject list passes through the Extensions
    // reader's own code, while a bad subject entry gives 3054.
    if ((rc = readExtensions(s.issuerTbs->getExtensions(), issuerExts, *this, kVerify, 3054, 3054)) != 0)
        return rc;
    if ((rc = readExtensions(s.subjectTbs->getExtensions(), subjectExts, *this, kVerify, 0, 3054)) != 0)
        return rc;
    // Looked up once; an absent issuer AKI or keyUsage skips the comparisons that need it.
    const OctetArray* issuerAki = findValue(issuerExts, "2.5.29.35");
    const OctetArray* issuerKu = findValue(issuerExts, "2.5.29.15");

    // Name constraints look at this subject's own alternative names, which
    // may come after them in the list.
    const OctetArray* san = findValue(subjectExts, "2.5.29.17");
    // Cleared on each call so a subject without alternative names is not checked against the
    // previous link's.
    subjectAltName_.value.clearOctetValue();
    if (san != nullptr)
        subjectAltName_.value = *san;

    // Extensions are handled in their listed order, so when several would fail, the first one
    // listed decides the code; OIDs not named below are ignored.
    for (auto& item : subjectExts.items) {
        const std::string& id = item.first;
        OctetArray& value = item.second;
        if (id == "2.5.29.35") {
            // A self-signed root link skips its own AKI without even storing it.
            if (subjectType == CERTTYPE_ROOT_CA && issuerType == CERTTYPE_ROOT_CA)
                continue;
            authorityKeyIdentifier_.value = value;
            // The value is stored, but nothing is compared when the issuer has no AKI or the value
            // is empty.
            if (issuerAki == nullptr || value.getOctetLength() == 0)
                continue;
            // Copied because the callee takes a non-const reference while findValue gives a const
            // one.
            OctetArray issuerAkiCopy = *issuerAki;
            OctetArray unused;
            // Under a root issuer, the subject's AKI is matched against the root's key, issuer
            // name and serial. Under any other issuer it is also matched against the issuer's AKI,
            // and the subject's role decides whether names are compared.
            rc = issuerType == CERTTYPE_ROOT_CA
                     ? VerifyExAuthorityKeyIdentifierForROOTCA(value, unused, s.issuerIssuer,
                                                               s.issuerKey, s.issuerSerial)
                     : VerifyExAuthorityKeyIdentifier(value, issuerAkiCopy, s.issuerKey,
                                                      s.issuerSerial, subjectType);
            if (rc != 0) {
                QL_TRACE(*this, kVerify, rc, "AKI Comparison Validation Fail");
                return rc;
            }
        } else if (id == "2.5.29.14") {
            subjectKeyIdentifier_.value = value;
            // An empty identifier is stored but not checked here.
            if (value.getOctetLength() == 0)
                continue;
            if ((rc = VerifyExSubjectKeyIdentifier(value, subjectPublicKey_)) != 0) {
                QL_TRACE(*this, kVerify, rc, "Not match SubjectKeyIdentifier");
                return rc;
            }
        } else if (id == "2.5.29.15") {
            keyUsage_.value = value;
            // The subject is checked first, then the issuer's own keyUsage against issuerType;
            // either failure uses the same trace text.
            rc = VerifyExKeyUsage(subjectType, value);
            if (rc == 0 && issuerKu != nullptr) {
                OctetArray copy = *issuerKu;
                rc = VerifyExKeyUsage(issuerType, copy);
            }
            if (rc != 0) {
                QL_TRACE(*this, kVerify, rc, "Invalid Cert1's KeyUsage Value");
                return rc;
            }
            // Runs only when byte 0 of the required usage is set; the value is decoded again
            // because VerifyExKeyUsage keeps no decoded copy.
            if (requiredKeyUsage_[0] != 0) {
                KeyUsage ku;
                if (ku.doASNDecoding(value) != 0) {
                    QL_TRACE(*this, kVerify, 3107, "Invalid Cert1's KeyUsage Value");
                    return 3107;
                }
                ku.requiredUsage[0] = requiredKeyUsage_[0];
                ku.requiredUsage[1] = requiredKeyUsage_[1];
                if (ku.CompareKeyUsageValue() != 0) {
                    QL_TRACE(*this, kVerify, 3072, "Fail To Vaild KeyUsage");
                    return 3072;
                }
            }
        } else if (id == "2.5.29.32") {
            certificatePolicies_.value = value;
            // policyLinkStep's own code is replaced by 3074, but the message it left is kept.
            if (policyLinkStep(value) != 0) {
                setDebugMsg(__FILE__, __LINE__, kVerify, 3074, getDebugMsg());
                return 3074;
            }
        } else if (id == "2.5.29.19") {
            basicConstraints_.value = value;
            // For roles other than CA and root, basicConstraints is stored and skipped.
            if (subjectType != CERTTYPE_CA && subjectType != CERTTYPE_ROOT_CA)
                continue;
            static const char kMpki[] = "MPKI";
            // Any subject whose Name DER contains these four bytes anywhere counts as MPKI, which
            // relaxes the root pathLenConstraint rule in checkBasicConstraints.
            bool mpki = memmem(subject_.getOctetValue(), static_cast<size_t>(subject_.getOctetLength()),
                               kMpki, 4) != nullptr;
            if ((rc = checkBasicConstraints(subjectType, value, mpki, kBasic)) != 0)
                return rc;
        } else if (id == "2.5.29.30") {
            nameConstraints_ = value;
            OctetArray unused;
            // Checks the alternative names taken before the loop, whether that extension comes
            // before or after this one.
            if ((rc = VerifyExNameConstraints(unused, value, subjectAltName_.value)) != 0)
                return rc;
        } else if (id == "2.5.29.37") {
            extKeyUsage_.value = value;
            if ((rc = checkExtKeyUsage(value)) != 0)
                return rc;
        }
    }
    // After the loop, a CA subject must have carried basicConstraints at all; its contents were
    // already checked in the loop.
    return requireCaConstraints(*this, subjectType, subjectExts, kBasic);
}

int CtCertificate::checkExtKeyUsage(OctetArray& value)
{
    ExtKeyUsageSyntax eku;
    // The extension must decode even when no purposes are required.
    if (eku.doASNDecoding(value) != 0) {
        setDebugMsg(__FILE__, __LINE__, kVerify, 3107, eku.getDebugMsg());
        return 3107;
    }
    if (requiredExtKeyUsage_.empty())
        return 0;
    std::vector<std::string> purposes;
    for (int i = 0; i < eku.getCounter(); ++i) {
        const char* p = eku.getKeyPurposeId(i);
        purposes.emplace_back(p ? p : "");
    }
    // Each required purpose must be one of the certificate's, whole:
    // ...3.1 is not ...3.10.
    size_t from = 0;
    while (from <= requiredExtKeyUsage_.size()) {
        size_t bar = requiredExtKeyUsage_.find('|', from);
        std::string token = requiredExtKeyUsage_.substr(
            from, bar == std::string::npos ? std::string::npos : bar - from);
        // from moves past the bar, or past the end when none is left, which ends the loop. For
        // example, "a||b" yields a, an empty token (skipped) and b, and "a|" ends with an empty
        // token.
        from = bar == std::string::npos ? requiredExtKeyUsage_.size() + 1 : bar + 1;
        if (token.empty())
            continue;
        bool found = false;
        for (const std::string& p : purposes)
            found = found || p == token;
        if (!found) {
            QL_TRACE(*this, kVerify, 3073, "Not found required ExtKeyUsage");
            return 3073;
        }
    }
    return 0;
}

int CtCertificate::VerifyCertificate_GPKI(OctetArray& subjectCert, _CertType subjectType,
                                          OctetArray& issuerCert, _CertType issuerType, char* now)
{
    if (!rolesPair(subjectType, issuerType)) {
        QL_TRACE(*this, kVerifyGpki, 3001, "Invalid CertType set.");
        return 3001;
    }
    certType_ = subjectType;
    Subject s;
    int rc = readLink(subjectCert, issuerCert, s, kVerifyGpki);
    if (rc != 0)
        return rc;
    // Unlike VerifyCertificate, the version is checked before the time, and the signature is
    // checked last, after every extension.
    if (version_ != 2) {
        QL_TRACE(*this, kVerifyGpki, 3064, "Invalid Certificate Version. Must be V3(0x02)");
        return 3064;
    }
    if ((rc = VerifyTimeVal(s.subjectTbs->getValidity(), now)) != 0) {
        QL_TRACE(*this, kVerifyGpki, rc, "Invalid CurrentTime of Certificate.");
        return rc;
    }
    // Only the subject must carry extensions; an issuer without them leaves issuerAki and issuerKu
    // null.
    if (!s.subjectTbs->getExtensionsPresent()) {
        QL_TRACE(*this, kVerifyGpki, 3054, "Failed to bring the value of Extensions");
        return 3054;
    }
    ExtensionList issuerExts, subjectExts;
    if (s.issuerTbs->getExtensionsPresent() &&
        (rc = readExtensions(s.issuerTbs->getExtensions(), issuerExts, *this, kVerify, 3054, 3054)) != 0)
        return rc;
    // Here a bad subject list reports 3054, where VerifyCertificate passes the reader's own code.
    if ((rc = readExtensions(s.subjectTbs->getExtensions(), subjectExts, *this, kVerify, 3054, 3054)) != 0)
        return rc;
    const OctetArray* issuerAki = findValue(issuerExts, "2.5.29.35");
    const OctetArray* issuerKu = findValue(issuerExts, "2.5.29.15");

    for (auto& item : subjectExts.items) {
        const std::string& id = item.first;
        OctetArray& value = item.second;
        if (id == "2.5.29.35") {
            // Any subject under a root skips the AKI check, not only a self-signed root as in
            // VerifyCertificate.
            if (issuerType == CERTTYPE_ROOT_CA)
                continue;
            authorityKeyIdentifier_.value = value;
            AuthorityKeyIdentifier aki;
            if (aki.doASNDecoding(value) != 0) {
                QL_TRACE(*this, kVerify, 3054, "AKI Comparison Validation Fail");
                return 3054;
            }
            leaveApprovedModeFor(220);
            OctetArray digest;
            if ((rc = sha1(s.issuerKey, digest)) != 0) {
                QL_TRACE(*this, kVerify, rc, "Fail To Generate MD");
                return rc;
            }
            // Here the key identifier must equal the issuer key's whole SHA-1, not merely begin
            // with it.
            if (!sameBytes(aki.getKeyIdentifier(), digest)) {
                QL_TRACE(*this, kVerify, 3429, "Fail To Compare MD");
                return 3429;
            }
            // A TSA stops after the key identifier match; other roles also compare
            // authorityCertIssuer.
            if (certType_ == CERTTYPE_TSA)
                continue;
            AuthorityKeyIdentifier upper;
            // The issuer's AKI is decoded only when present, and its reader's code is returned if
            // that fails.
            if (issuerAki != nullptr) {
                OctetArray copy = *issuerAki;
                if ((rc = upper.doASNDecoding(copy)) != 0) {
                    setDebugMsg(__FILE__, __LINE__, kVerify, rc, upper.getDebugMsg());
                    return rc;
                }
            }
            // Whole encodings; a subject naming no authority issuer has
            // nothing to compare.
            OctetArray& mine = aki.getAuthorityCertIssuer();
            if (mine.getOctetLength() > 0 && !sameBytes(mine, upper.getAuthorityCertIssuer())) {
                QL_TRACE(*this, kVerify, 3060, "Not match AuthorityCertIssuer");
                return 3060;
            }
        } else if (id == "2.5.29.14") {
            subjectKeyIdentifier_.value = value;
            // Unlike VerifyCertificate, an empty identifier is not skipped but goes to
            // VerifyExSubjectKeyIdentifier.
            if ((rc = VerifyExSubjectKeyIdentifier(value, subjectPublicKey_)) != 0) {
                QL_TRACE(*this, kVerify, rc, "Not match SubjectKeyIdentifier");
                return rc;
            }
        } else if (id == "2.5.29.15") {
            keyUsage_.value = value;
            // The subject is judged by the GPKI rules, the issuer by VerifyExKeyUsage.
            rc = VerifyExKeyUsage_GPKI(subjectType, value);
            if (rc == 0 && issuerKu != nullptr) {
                OctetArray copy = *issuerKu;
                rc = VerifyExKeyUsage(issuerType, copy);
            }
            if (rc != 0) {
                QL_TRACE(*this, kVerify, rc, "Invalid Cert1's KeyUsage Value");
                return rc;
            }
        } else if (id == "2.5.29.19") {
            basicConstraints_.value = value;
            if (subjectType != CERTTYPE_CA && subjectType != CERTTYPE_ROOT_CA)
                continue;
            // No MPKI relaxation on this path.
            if ((rc = checkBasicConstraints(subjectType, value, false, kVerify)) != 0)
                return rc;
        }
    }
    if ((rc = requireCaConstraints(*this, subjectType, subjectExts, kVerify)) != 0)
        return rc;
    // The signature is verified last, and the verifier's own code is returned rather than 3417.
    if ((rc = VerifySignatureVal(tbsCertificate_, signatureAlgorithm_.c_str(), s.issuerSpki,
                                 signatureValue_)) != 0) {
        setDebugMsg(__FILE__, __LINE__, kVerifyGpki, rc, getDebugMsg());
        return rc;
    }
    return 0;
}

// ---------------------------------------------------------------- signature

int CtCertificate::VerifySignatureVal(OctetArray& tbs, const char* oid, OctetArray& issuerSpki,
                                      OctetArray& signature)
{
    // Picks the row whose whole OID text equals oid; a null oid matches none.
    const SignatureRow* row = nullptr;
    for (const SignatureRow& r : kSignatures)
        if (oid != nullptr && strcmp(oid, r.oid) == 0)
            row = &r;
    // Unknown and refused OIDs both return 3408 before any key is read.
    if (row == nullptr || row->kind == kRefused) {
        QL_TRACE(*this, kSignature, 3408, "Invalid DigestEncryptionAlgorithm_OID");
        return 3408;
    }
    SubjectPublicKeyInfo spki;
    if (spki.doASNDecoding(issuerSpki) != 0) {
        setDebugMsg(__FILE__, __LINE__, kSignature, 3107, spki.getDebugMsg());
        return 3107;
    }
    OctetArray& key = spki.getSubjectPublicKey();
    // The mode switch comes before the ECDSA, KCDSA and RSA paths alike, for the hashes that need
    // it.
    leaveApprovedModeFor(row->hash);

    if (row->kind == kEcdsa || row->kind == kKcdsa) {
        int rc;
        if (row->kind == kEcdsa) {
            int curve = curveOf(spki);
            if (curve == 0) {
                QL_TRACE(*this, kSignature, 3408, "Invalid DigestEncryptionAlgorithm_OID");
                return 3408;
            }
            // The core reads an ECDSA public key as the whole SPKI.
            rc = QLC_Verify(row->signatureId, curve, issuerSpki.getOctetValue(),
                            issuerSpki.getOctetLength(), nullptr, 0, tbs.getOctetValue(),
                            tbs.getOctetLength(), signature.getOctetValue(),
                            signature.getOctetLength(), 0);
        } else {
            // The KCDSA key goes as the BIT STRING bytes, with the SPKI's algorithm parameters
            // passed separately.
            OctetArray& params = spki.getAlgorithmParameters();
            rc = QLC_Verify(row->signatureId, 32, key.getOctetValue(), key.getOctetLength(),
                            params.getOctetValue(), params.getOctetLength(), tbs.getOctetValue(),
                            tbs.getOctetLength(), signature.getOctetValue(),
                            signature.getOctetLength(), 0);
        }
        // A verifier failure returns the core's own code.
        if (rc != 0) {
            QL_TRACE(*this, kSignature, rc, "Fail to Verify Signature Value");
            return rc;
        }
        return 0;
    }

    // RSA PKCS#1 v1.5.
    unsigned char digest[64];
    int digestLen = 0;
    // The first call passes no buffer, and only the digestLen it leaves is used; a length outside
    // 1..64 becomes 3429 before the second call writes digest.
    int rc = QLC_Digest(row->hash, tbs.getOctetValue(), tbs.getOctetLength(), nullptr, &digestLen);
    if (rc == 0 && (digestLen <= 0 || digestLen > static_cast<int>(sizeof digest)))
        rc = 3429;
    if (rc == 0)
        rc = QLC_Digest(row->hash, tbs.getOctetValue(), tbs.getOctetLength(), digest, &digestLen);
    if (rc != 0) {
        QL_TRACE(*this, kSignature, rc, "Fail to Generate MD");
        return rc;
    }
    RSAPublicKey rsa;
    if ((rc = rsa.doASNDecoding(key)) != 0) {
        setDebugMsg(__FILE__, __LINE__, kSignature, rc, rsa.getDebugMsg());
        return rc;
    }
    int keyType = 0;
    // The RSA key type is chosen from the modulus length; a length the lookup rejects gives 3408.
    if (qltoolkit::CComUTIL::VX_GetASYMMAlgorithm("1.2.840.113549.1.1.1",
                                                  rsa.getModulus()->getOctetLength(), &keyType) != 0) {
        QL_TRACE(*this, kSignature, 3408, "Invalid DigestEncryptionAlgorithm_OID");
        return 3408;
    }
    int blockLen = 0;
    // Uses the same two-call pattern: the first sizes block, which holds at least one byte so
    // data() is valid, and the second recovers the signed block with the issuer's public key.
    rc = QLC_AsymmDecrypt(keyType, 32, key.getOctetValue(), key.getOctetLength(),
                          signature.getOctetValue(), signature.getOctetLength(), nullptr, &blockLen);
    std::vector<unsigned char> block(blockLen > 0 ? static_cast<size_t>(blockLen) : 1);
    if (rc == 0)
        rc = QLC_AsymmDecrypt(keyType, 32, key.getOctetValue(), key.getOctetLength(),
                              signature.getOctetValue(), signature.getOctetLength(), block.data(),
                              &blockLen);
    if (rc != 0) {
        QL_TRACE(*this, kSignature, rc, "Fail to Decrypt Asymm");
        return rc;
    }
    // An empty recovered block gives 3300.
    if (blockLen <= 0) {
        QL_TRACE(*this, kSignature, 3300, "Invalid Sign Data");
        return 3300;
    }
    OctetArray recovered(block.data(), blockLen);
    qltoolkit::asnSequence info;
    // The block must first decode as a SEQUENCE; otherwise that reader's code is returned.
    if ((rc = info.doASNDecoding(recovered)) != 0) {
        setDebugMsg(__FILE__, __LINE__, kSignature, rc, info.getDebugMsg());
        return rc;
    }
    // The whole recovered block must be the DigestInfo of our digest: with
    // room for bytes after it, or for any algorithm, a signature for a small
    // public exponent can be forged by a cube root.
    std::vector<unsigned char> withNull = digestInfo(row->hash, digest, digestLen, true);
    // Both DigestInfo forms, with and without the NULL parameters, are accepted. For example, a
    // 20-byte digest gives 35 bytes with NULL and 33 without, and blockLen must equal one of them
    // exactly.
    std::vector<unsigned char> bare = digestInfo(row->hash, digest, digestLen, false);
    auto same = [&](const std::vector<unsigned char>& v) {
        return !v.empty() && static_cast<int>(v.size()) == blockLen &&
               memcmp(v.data(), block.data(), v.size()) == 0;
    };
    if (!same(withNull) && !same(bare)) {
        QL_TRACE(*this, kSignature, 3301, "Fail to Compare Signed Data");
        return 3301;
    }
    return 0;
}

// ------------------------------------------------------- key identifiers

int CtCertificate::VerifyExAuthorityKeyIdentifier(OctetArray& subjectAki, OctetArray& issuerAki,
                                                  OctetArray& issuerPublicKey,
                                                  OctetArray& issuerSerial)
{
    // The subject's role comes from certType_, as stored by the last VerifyCertificate call, and
    // decides whether names are compared.
    return VerifyExAuthorityKeyIdentifier(subjectAki, issuerAki, issuerPublicKey, issuerSerial,
                                          certType_);
}

int CtCertificate::VerifyExAuthorityKeyIdentifier(OctetArray& subjectAki, OctetArray& issuerAki,
                                                  OctetArray& issuerPublicKey,
                                                  OctetArray& issuerSerial, int subjectType)
{
    AuthorityKeyIdentifier mine;
    if (mine.doASNDecoding(subjectAki) != 0) {
        setDebugMsg(__FILE__, __LINE__, kAki, 3107, mine.getDebugMsg());
        return 3107;
    }
    leaveApprovedModeFor(220);
    OctetArray digest;
    if (sha1(issuerPublicKey, digest) != 0) {
        QL_TRACE(*this, kAki, 3429, "Fail to Generate MD");
        return 3429;
    }
    // Here the key identifier must begin with the issuer key's whole 20-byte SHA-1, so a shorter
    // identifier fails with 3057.
    if (!beginsWith(mine.getKeyIdentifier(), digest)) {
        QL_TRACE(*this, kAki, 3057, "Not match KeyIdentifier");
        return 3057;
    }
    AuthorityKeyIdentifier upper;
    if (upper.doASNDecoding(issuerAki) != 0) {
        setDebugMsg(__FILE__, __LINE__, kAki, 3107, upper.getDebugMsg());
        return 3107;
    }
    // For every role but TSA, both AKIs must name the authority as a directoryName first in their
    // GeneralNames, and the two Names must match by RDN; sources[0] is the issuer's.
    if (subjectType != CERTTYPE_TSA) {
        OctetArray names[2];
        OctetArray* sources[2] = {&upper.getAuthorityCertIssuer(), &mine.getAuthorityCertIssuer()};
        for (int i = 0; i < 2; ++i) {
            GeneralNames list;
            GeneralName first;
            if (list.doASNDecoding(*sources[i]) != 0 || list.getCounter() < 1 ||
                first.doASNDecoding(list.getGeneralName(0)) != 0) {
                QL_TRACE(*this, kAki, 3107, "Fail to decode AuthorityCertIssuer");
                return 3107;
            }
            // Other name forms are refused with 3057 rather than compared.
            if (first.getIdentifierName() != directoryName) {
                QL_TRACE(*this, kAki, 3057, "AuthorityCertIssuer is not a directoryName");
                return 3057;
            }
            names[i] = first.getChoiceValue();
        }
        CtCertificateList names2;
        if (names2.CompareByRDN(names[0], names[1]) != 0) {
            setDebugMsg(__FILE__, __LINE__, kAki, 3060, names2.getDebugMsg());
            return 3060;
        }
    }
    // Serial numbers compare as whole bytes.
    if (!sameBytes(mine.getAuthorityCertSerialNumber(), issuerSerial)) {
        QL_TRACE(*this, kAki, 3325, "Not match AuthorityCertSerialNumber");
        return 3325;
    }
    return 0;
}

int CtCertificate::VerifyExAuthorityKeyIdentifierForROOTCA(OctetArray& subjectAki, OctetArray&,
                                                           OctetArray& issuerIssuerName,
                                                           OctetArray& issuerPublicKey,
                                                           OctetArray& issuerSerial)
{
    // The second argument is not read; the subject's AKI is matched against the root's key, the
    // root's issuer name and its serial.
    AuthorityKeyIdentifier mine;
    if (mine.doASNDecoding(subjectAki) != 0) {
        setDebugMsg(__FILE__, __LINE__, kAki, 3107, mine.getDebugMsg());
        return 3107;
    }
    leaveApprovedModeFor(220);
    OctetArray digest;
    if (sha1(issuerPublicKey, digest) != 0) {
        QL_TRACE(*this, kAki, 3429, "Fail to Generate MD");
        return 3429;
    }
    if (!beginsWith(mine.getKeyIdentifier(), digest)) {
        QL_TRACE(*this, kAki, 3057, "Not match KeyIdentifier");
        return 3057;
    }
    // Uses certType_, the subject role set by VerifyCertificate, rather than a parameter.
    if (certType_ != CERTTYPE_TSA) {
        // The authority's name is read as a Name of any length, not found
        // at a fixed offset.
        GeneralNames list;
        GeneralName first;
        if (list.doASNDecoding(mine.getAuthorityCertIssuer()) != 0 || list.getCounter() < 1 ||
            first.doASNDecoding(list.getGeneralName(0)) != 0 ||
            first.getIdentifierName() != directoryName) {
            QL_TRACE(*this, kAki, 3060, "Not match AuthorityCertIssuer");
            return 3060;
        }
        CtCertificateList names;
        // Compares the subject's named authority with the issuer's own issuer field, which for a
        // self-signed root equals its subject.
        if (names.CompareByRDN(first.getChoiceValue(), issuerIssuerName) != 0) {
            setDebugMsg(__FILE__, __LINE__, kAki, 3060, names.getDebugMsg());
            return 3060;
        }
    }
    if (!sameBytes(mine.getAuthorityCertSerialNumber(), issuerSerial)) {
        QL_TRACE(*this, kAki, 3325, "Not match AuthorityCertSerialNumber");
        return 3325;
    }
    return 0;
}

// ------------------------------------------------------ basic constraints

int CtCertificate::VerifyExBasicConstraints(_CertType type, OctetArray& bc)
{
    // Public form without the MPKI relaxation.
    return checkBasicConstraints(type, bc, false, kBasic);
}

int CtCertificate::VerifyExBasicConstraints_MPKI(_CertType type, OctetArray& bc)
{
    // Public form with the MPKI relaxation.
    return checkBasicConstraints(type, bc, true, kBasic);
}

int CtCertificate::checkBasicConstraints(_CertType type, OctetArray& value, bool mpki,
                                         const char* fn)
{
    // Decrements on every call, before the role test, so a non-CA call still uses up one step and
    // then returns -1.
    --maxPathLength_;
    if (type != CERTTYPE_ROOT_CA && type != CERTTYPE_CA)
        return -1;
    BasicConstraints bc;
    int rc = bc.doASNDecoding(value);
    if (rc != 0) {
        // A CA whose constraints cannot be read is not taken for a CA.
        int code = type == CERTTYPE_ROOT_CA ? 3107 : rc;
        setDebugMsg(__FILE__, __LINE__, fn, code, bc.getDebugMsg());
        return code;
    }
    if (!bc.getCA()) {
        QL_TRACE(*this, fn, 3062, "Invalid BasicConstraints cA Value");
        return 3062;
    }
    // A root with a pathLenConstraint needs 0 unless mpki: pathLen 1 gives 3067 normally but
    // passes under MPKI. Either way the early return leaves maxPathLength_ untouched.
    if (type == CERTTYPE_ROOT_CA && bc.pathLenConstraintPresent) {
        if (!mpki && bc.getPathLenConstraint() != 0) {
            QL_TRACE(*this, fn, 3067, "Invalid BasicConstraints pathLenConstraints Value");
            return 3067;
        }
        return 0;
    }
    // An intermediate CA whose pathLenConstraint is anything other than 0 gives 3067.
    if (type == CERTTYPE_CA && bc.getPathLenConstraint() != 0) {
        QL_TRACE(*this, fn, 3067, "Invalid BasicConstraints pathLenConstraints Value");
        return 3067;
    }
    // Lowers the remaining budget to the constraint; for example, a budget of 3 after the
    // decrement and a constraint of 0 leave 0.
    if (bc.getPathLenConstraint() < maxPathLength_)
        maxPathLength_ = bc.getPathLenConstraint();
    return 0;
}

// ------------------------------------------------------ name constraints

int CtCertificate::VerifyExNameConstraints(OctetArray&, OctetArray& nameConstraints,
                                           OctetArray& subjectAltName)
{
    NameConstraints nc;
    // Every decoding failure in this method reports 3056.
    if (nc.doASNDecoding(nameConstraints) != 0) {
        setDebugMsg(__FILE__, __LINE__, kNameConstraints, 3056, nc.getDebugMsg());
        return 3056;
    }
    // Permitted subtrees, when present, must decode, or 3056 is returned.
    if (nc.permittedSubtreesPresent) {
        GeneralSubtrees permitted;
        if (permitted.doASNDecoding(nc.getPermittedSubtrees()) != 0) {
            setDebugMsg(__FILE__, __LINE__, kNameConstraints, 3056, permitted.getDebugMsg());
            return 3056;
        }
    }
    // A certificate without alternative names has none to check.
    if (subjectAltName.getOctetLength() == 0)
        return 0;
    GeneralNames names;
    if (names.doASNDecoding(subjectAltName) != 0) {
        QL_TRACE(*this, kNameConstraints, 3056, "failed to ASNDecoding");
        return 3056;
    }
    for (int i = 0; i < names.getCounter(); ++i) {
        GeneralName name;
        if (name.doASNDecoding(names.getGeneralName(i)) != 0) {
            QL_TRACE(*this, kNameConstraints, 3056, "failed to ASNDecoding");
            return 3056;
        }
        // Only directoryName entries are read; each must convert to DN text, or 3004 is returned
        // with both traces.
        if (name.getIdentifierName() != directoryName)
            continue;
        std::string text;
        int rc = CCertUtil::dnText(name.getChoiceValue(), text);
        if (rc != 0) {
            QL_TRACE(*this, kNcAttribute, rc, "Fail To GetDN");
            QL_TRACE(*this, kNameConstraints, 3004, "Not Using Permitted Name Constraints");
            return 3004;
        }
    }
    return 0;
}

int CtCertificate::VerifyExNCAttributeValue(int, OctetArray& name, _NameDIV list)
{
    std::string text;
    int rc = CCertUtil::dnText(name, text);
    if (rc != 0) {
        QL_TRACE(*this, kNcAttribute, rc, "Fail To GetDN");
        return rc;
    }
    // With no list, any readable name passes.
    if (list.count < 1 || list.names == nullptr)
        return 0;
    // Substring search of the DN text: the first listed string found anywhere in it returns -1,
    // and null entries are skipped.
    for (int i = 0; i < list.count; ++i)
        if (list.names[i] != nullptr && text.find(list.names[i]) != std::string::npos)
            return -1;
    return 0;
}

int CtCertificate::AdjustExNCAttributeValue(int, OctetArray&, _NameDIV)
{
    return 0;
}
