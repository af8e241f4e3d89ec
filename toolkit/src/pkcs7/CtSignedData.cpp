/*
 * Builds and checks PKCS#7/CMS SignedData. The setters store the signer's OIDs, private key,
 * certificates and attributes on the engine. makeSignedData then hashes the content, optionally
 * builds signed attributes, and signs either with RSA over a DigestInfo or with ECDSA through the
 * crypto core. writeSignedData encodes the small members with an OID placeholder, and
 * assembleSignedData splices the content in with a single copy. Verification runs openSignedData,
 * then openForVerification or readContentAndSigners, then storeCertificates and searchSigner, and
 * finally QLC_Verify or AsymmDecryptDigestAndCompare; these steps share certificates_, the digest
 * OIDs, contentTypeOID_, tbsView_/tbsMessage_ and the signer indexes. Co-signing decodes an
 * existing SignedData, appends one certificate and one SignerInfo, and re-encodes the whole inside
 * a ContentInfo.
 */
#include "pkcs7/CtSignedData.h"

#include "ASN1/asnObject.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnOctetString.h"
#include "ASN1/asnSequence.h"
#include "ASN1/asnSet.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/ContentInfo.h"
#include "commonasn/DigestInfo.h"
#include "commonasn/StructureSupport.h"
#include "interface/QLTAsymmetric.h"
#include "pkcs7/RSAPrivateKey.h"
#include "pkcs7/RSAPublicKey.h"
#include "pkcs7/SignedData.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/ExtendedCertificatesAndCertificates.h"
#include "rfc3280/ExtKeyUsageSyntax.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/IssuerAndSerialNumber.h"
#include "rfc3280/KeyUsage.h"
#include "rfc3280/TBSCertificate.h"
#include "util/CComUTIL.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

using qltoolkit::CComUTIL;
using qltoolkit::OctetArray;
using qltoolkit::OctetView;

namespace {

// Labels handed to the trace macros as the failing function's name; several methods share one
// label, so every signing path traces under kMake and most verification helpers under kVerify.
const char kMake[] = "CtSignedData::makeSignedData";
const char kVerify[] = "CtSignedData::verifySignedData";
const char kVerify2[] = "CtSignedData::verifySignedData2";
const char kVerifyHash[] = "CtSignedData::verifySignedData2WithHash";
const char kGetCert[] = "CtSignedData::getSignedDataCert";
const char kAdd[] = "CtSignedData::AddSignDataInParallel";
const char kMakeSigner[] = "CtSignedData::makeSignerInfo";
const char kMakeDigestAlgs[] = "CtSignedData::makeDigestAlgorithmIdentifier";
const char kConvert[] = "CtSignedData::ConvertToP7SignedData";
const char kAddP1[] = "CtSignedData::AddP1toP7SignDataInParallel";

// Dotted OIDs kept as text: compared with same() against what the decoders return and turned into
// DER by oidDer; kIdData is the eContentType used when setContentsInfoOID was never called.
const char kIdData[] = "1.2.840.113549.1.7.1";
const char kIdSignedData[] = "1.2.840.113549.1.7.2";
const char kAttrContentType[] = "1.2.840.113549.1.9.3";
const char kAttrMessageDigest[] = "1.2.840.113549.1.9.4";
const char kAttrSigningTime[] = "1.2.840.113549.1.9.5";
const char kRsa[] = "1.2.840.113549.1.1.1";
const char kEc[] = "1.2.840.10045.2.1";
const char kKcdsa[] = "1.2.410.200004.1.21";
const char kSha1[] = "1.3.14.3.2.26";
const char kSha256[] = "2.16.840.1.101.3.4.2.1";
const char kSha384[] = "2.16.840.1.101.3.4.2.2";
const char kSha512[] = "2.16.840.1.101.3.4.2.3";
const char kSubjectKeyId[] = "2.5.29.14";
const char kKeyUsage[] = "2.5.29.15";
const char kExtKeyUsage[] = "2.5.29.37";
const char kTimeStamping[] = "1.3.6.1.5.5.7.3.8";
const char kIdTSTInfo[] = "1.2.840.113549.1.9.16.1.4";
const char kAttrSigningCertificate[] = "1.2.840.113549.1.9.16.2.12";

// The most signers, and entries of the engine's attribute, certificate and
// CRL lists, that the toolkit takes in one operation.
constexpr int kMaxSigners = 10;
// Caps both the digest algorithm list and the certificate list when a co-signer is added; the
// check is >= before appending, so a merged SignedData holds at most 10 of each.
constexpr int kMaxListed = 10;
// Caps authenticated attributes, unauthenticated attributes and CRLs alike: each setter refuses
// once five entries are stored, so the sixth call returns 3330.
constexpr int kMaxAttributes = 5;
// setCertificates refuses a fourth certificate; only the first one is checked as the signer's, but
// all stored ones are written into the SignedData.
constexpr int kMaxSignCertificates = 3;

// False when either pointer is null, so a null OID never matches anything, not even another null.
bool same(const char* a, const char* b) { return a && b && strcmp(a, b) == 0; }

bool equalBytes(const OctetArray& a, const OctetArray& b)
{
    // Lengths are compared first, and memcmp is skipped for two empty arrays, so no null value
    // pointer reaches it.
    return a.getOctetLength() == b.getOctetLength() &&
           (a.getOctetLength() == 0 ||
            memcmp(a.getOctetValue(), b.getOctetValue(), size_t(a.getOctetLength())) == 0);
}

// Returns the complete OID TLV (tag, length, arcs), not just the arcs; it serves as attribute
// types, as the content-type value and as the placeholder that writeSignedData puts where the
// content belongs.
OctetArray oidDer(const char* oid)
{
    qltoolkit::asnObjectIdentifier o;
    o.setOIDValue(oid);
    return OctetArray(o.doASNEncoding());
}

// The algorithms a signature made elsewhere is named under: a digest the
// toolkit knows, and a dotted OID of two or more arcs (the OID writer takes
// any text, so a missing or mistyped name would come out as a wrong OID).
bool knownDigest(const char* oid)
{
    // Only the return code of the lookup matters here; the hash id it writes is thrown away.
    int hashId = 0;
    return oid != nullptr && CComUTIL::VX_GetHASHAlgorithm(oid, &hashId) == 0;
}

// Trace: "1.2.840" gives three arcs and true; "1" stops at the terminator with one arc and gives
// false; "1..2" and "1.2." meet an empty arc (p == start) and give false; "1.2a" meets a character
// that is neither digit nor dot and gives false.
bool dottedOid(const char* oid)
{
    if (oid == nullptr)
        return false;
    int arcs = 0;
    // Each pass consumes one arc of digits and then a dot or the terminator; the loop ends only
    // through one of the returns.
    for (const char* p = oid;; ++p) {
        const char* start = p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (p == start)
            return false;
        ++arcs;
        if (*p == 0)
            return arcs >= 2;
        if (*p != '.')
            return false;
    }
}

// Attribute ::= SEQUENCE { type, SET { value } }
OctetArray attribute(const char* type, const OctetArray& value)
{
    // value must already be a full DER TLV; it becomes the single element of the attribute's SET
    // OF values.
    OctetArray set;
    qlstruct::writeTLV(set, 0x31, value.getOctetValue(), value.getOctetLength());
    qltoolkit::asnSequence seq;
    seq.addValue(oidDer(type));
    seq.addValue(set);
    return OctetArray(seq.doASNEncoding());
}

// Wraps raw bytes as a DER OCTET STRING; used for the messageDigest value and the ESS certificate
// hash.
OctetArray octetString(const OctetArray& bytes)
{
    OctetArray out;
    qlstruct::writeTLV(out, 0x04, bytes.getOctetValue(), bytes.getOctetLength());
    return out;
}

// Curve codes of the crypto core for the named curves the toolkit signs
// and verifies on; 0 for any other (or no) curve.
int curveCode(const char* oid)
{
    // Only these three curve OIDs map to a nonzero code; signatureIds passes the code to
    // QLC_Sign/QLC_Verify as the scheme argument, and 0 makes it report 3326.
    if (same(oid, "1.3.132.0.33")) return 38;
    if (same(oid, "1.2.840.10045.3.1.7")) return 39;
    if (same(oid, "1.3.132.0.34")) return 47;
    return 0;
}

// Signature id and scheme/curve code of the core for a key algorithm and a
// digest. 3411 for a digest the key does not sign with, 3408 for another
// key, 3326 for an EC key on an unknown curve (or without curve).
int signatureIds(const char* keyAlg, const char* digest, const char* curve, bool signing,
                 int* sigId, int* code)
{
    // The RSA scheme code differs by direction: 31 for signing and 32 for verifying, the same pair
    // signRsaDigest and AsymmDecryptDigestAndCompare pass to QLC_AsymmEncrypt and
    // QLC_AsymmDecrypt.
    if (same(keyAlg, kRsa)) {
        *code = signing ? 31 : 32;
        if (same(digest, kSha1)) *sigId = 602;
        else if (same(digest, kSha256)) *sigId = 604;
        else if (same(digest, kSha384)) *sigId = 605;
        else if (same(digest, kSha512)) *sigId = 606;
        else return 3411;
        return 0;
    }
    // EC takes only SHA-1 and SHA-256, so an EC key with SHA-384 gets 3411; the digest is checked
    // before the curve, so a bad digest reports 3411 even on an unknown curve.
    if (same(keyAlg, kEc)) {
        if (same(digest, kSha1)) *sigId = 732;
        else if (same(digest, kSha256)) *sigId = 734;
        else return 3411;
        *code = curveCode(curve);
        return *code == 0 ? 3326 : 0;
    }
    // KCDSA accepts any digest OID, which is not looked at, and uses code 32 whether signing or
    // verifying.
    if (same(keyAlg, kKcdsa)) {
        *sigId = 704;
        *code = 32;
        return 0;
    }
    // Any other key algorithm, including a null or empty OID, ends here.
    return 3408;
}

// CMS carries an ECDSA value as SEQUENCE { INTEGER r, INTEGER s }; the core
// signs into r||s. A value that already is such a SEQUENCE is kept.
bool isDerSignature(const OctetArray& sig)
{
    // Eight bytes is the smallest possible form: a 2-byte SEQUENCE header plus two INTEGERs of at
    // least 3 bytes each (2 + 3 + 3).
    if (sig.getOctetLength() < 8 || sig.getOctetValue()[0] != 0x30)
        return false;
    qltoolkit::asnSequence seq;
    OctetArray copy(sig);
    // The decoded SEQUENCE must span the whole value; trailing bytes after it make the value count
    // as raw r||s.
    if (seq.doASNDecoding(copy) != 0 || seq.getObjectLength() != sig.getOctetLength())
        return false;
    // Exactly two elements, each an INTEGER (tag 0x02) of at least three bytes; anything else is
    // treated as raw.
    if (seq.contentLength() <= 0 || seq.getCount() != 2)
        return false;
    for (int i = 0; i < 2; ++i) {
        OctetArray e(seq.getValue(i));
        if (e.getOctetLength() < 3 || e.getOctetValue()[0] != 0x02)
            return false;
    }
    return true;
}

void toDerSignature(OctetArray& sig)
{
    // Left as it is when it is already DER, or when its length is odd or below 2, since r||s must
    // split into two equal halves; a 64-byte raw value becomes two 32-byte INTEGERs.
    if (isDerSignature(sig) || sig.getOctetLength() < 2 || sig.getOctetLength() % 2 != 0)
        return;
    OctetArray der;
    qlt::wrapEcdsaSignature(sig.getOctetValue(), sig.getOctetLength(), der);
    sig.setOctetValue(der);
}

// Drives the core's size-query convention: the first call, with a null buffer, reports the length;
// the second fills a buffer of that length plus two spare bytes.
template <class Call>
int twoCalls(Call call, OctetArray* out)
{
    int len = 0;
    // A failing size query is returned unchanged, so the caller sees the core's own error code.
    int rc = call(nullptr, &len);
    if (rc != 0)
        return rc;
    if (len < 0)
        return 1008;
    // Zero-filled and two bytes longer than reported, so a second call that writes slightly past
    // its reported length still stays inside the buffer.
    std::vector<unsigned char> buf(size_t(len) + 2, 0);
    rc = call(buf.data(), &len);
    if (rc != 0)
        return rc;
    // The second call may report a smaller length than the first; a negative length, or one beyond
    // the allocation less its spare bytes, gives 1008.
    if (len < 0 || size_t(len) > buf.size() - 2)
        return 1008;
    out->setOctetValue(buf.data(), len);
    // The working buffer is wiped after the copy, so signatures, decrypted blocks and digests it
    // held do not linger in freed memory.
    qlt::wipe(buf.data(), buf.size());
    return 0;
}

// Hashes the bytes where they lie (documents run to many megabytes).
int coreDigest(int hashId, OctetView data, OctetArray* out)
{
    // The core reads the caller's bytes directly through the view; nothing is copied before
    // hashing.
    return twoCalls(
        [&](unsigned char* b, int* n) {
            return QLC_Digest(hashId, data.data, data.length, b, n);
        },
        out);
}

int coreDigest(int hashId, const OctetArray& data, OctetArray* out)
{
    return coreDigest(hashId, OctetView(data), out);
}

// The subjectKeyIdentifier octets of a decoded certificate; false when the
// certificate carries none.
bool certificateKeyId(TBSCertificate& tbs, OctetArray* keyId)
{
    // A certificate without extensions, or whose extension list fails to decode, simply has no key
    // identifier.
    if (!tbs.getExtensionsPresent())
        return false;
    Extensions exts;
    if (exts.doASNDecoding(tbs.getExtensions()) != 0)
        return false;
    for (int i = 0; i < exts.getCounter(); ++i) {
        Extension ext;
        // Extensions that fail to decode are skipped rather than failing the search.
        if (ext.doASNDecoding(exts.getExtension(i)) != 0 || !same(ext.getExtnID(), kSubjectKeyId))
            continue;
        qltoolkit::asnOctetString os;
        OctetArray value(ext.getExtnValue());
        // The extension value is an OCTET STRING wrapping the key identifier; one more decode
        // yields the bare identifier bytes that are compared with the SignerInfo's.
        if (os.doASNDecoding(value) != 0)
            return false;
        keyId->setOctetValue(os.getValue());
        return true;
    }
    return false;
}

bool namesEqual(OctetArray& a, OctetArray& b, int* rc)
{
    *rc = 0;
    // Identical DER bytes match without parsing; only differing encodings go through the text
    // comparison.
    if (equalBytes(a, b))
        return true;
    char* ta = nullptr;
    char* tb = nullptr;
    // b is parsed only after a parses; the text forms must be equal strings. rc reports the first
    // parse failure, so a caller can tell "different" from "could not parse".
    int ra = CCertUtil::ParseRelativeDistinguishedName(a, &ta);
    int rb = ra == 0 ? CCertUtil::ParseRelativeDistinguishedName(b, &tb) : 0;
    bool eq = ra == 0 && rb == 0 && ta && tb && strcmp(ta, tb) == 0;
    *rc = ra != 0 ? ra : rb;
    // The parser's strings are released with free; free accepts the null left behind when a parse
    // was skipped.
    free(ta);
    free(tb);
    return eq;
}

// The crypto core reads an EC private key as SEQUENCE { INTEGER 1,
// OCTET STRING d }; key files carry the full ECPrivateKey with the curve
// and public key behind d, which are dropped here.
OctetArray coreEcKey(OctetArray& key)
{
    qltoolkit::asnSequence seq;
    OctetArray copy(key);
    // A key that fails to decode, or that has at most two elements, is passed on unchanged, taken
    // to be in the core's form already.
    if (seq.doASNDecoding(copy) != 0 || seq.contentLength() <= 0 || seq.getCount() <= 2)
        return OctetArray(key);
    OctetArray version(seq.getValue(0));
    OctetArray d(seq.getValue(1));
    qltoolkit::asnSequence minimal;
    minimal.addValue(version);
    minimal.addValue(d);
    OctetArray out(minimal.doASNEncoding());
    // The temporary copy of the private scalar is wiped once the minimal encoding holds its own
    // copy.
    qlt::wipe(d.getOctetValue(), size_t(d.getOctetLength()));
    return out;
}

// RSASSA-PKCS1-v1_5 over a digest already made: the DigestInfo of
// digestOid, signed with a PKCS#1 RSAPrivateKey whose key type follows from
// keyOid and its modulus. Failures are recorded on `self` under fn.
int signRsaDigest(CToolkitBase& self, const char* fn, const char* digestOid, const char* keyOid,
                  OctetArray& privateKey, const OctetArray& digest, OctetArray* signature)
{
    // The DigestInfo DER, not the bare digest, is what the private key encrypts (scheme 31), which
    // is the PKCS#1 v1.5 signature.
    DigestInfo di;
    di.setDigestAlgorithm(digestOid);
    OctetArray value(digest);
    di.setDigest(value);
    OctetArray diDer(di.doASNEncoding());
    RSAPrivateKey key;
    // The key is decoded only to read its modulus; the core receives the whole DER key as the
    // caller gave it.
    int rc = key.doASNDecoding(privateKey);
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, key, "failed to decode RSAPrivateKey");
        return rc;
    }
    int keyType = 0;
    // The key type comes from the key OID and the modulus length in bytes; a null keyOid or an
    // unknown combination is reported as 3409.
    if (keyOid == nullptr ||
        CComUTIL::VX_GetASYMMAlgorithm(keyOid, key.getModulus()->getOctetLength(), &keyType) != 0) {
        QL_TRACE(self, fn, 3409, "Wrong Msg signature Algorithm");
        return 3409;
    }
    rc = twoCalls(
        [&](unsigned char* b, int* n) {
            return QLC_AsymmEncrypt(keyType, 31, privateKey.getOctetValue(), privateKey.getOctetLength(),
                                    diDer.getOctetValue(), diDer.getOctetLength(), b, n, 0);
        },
        signature);
    if (rc != 0) {
        QL_TRACE(self, fn, rc, "Fail To Generate Signature");
        return rc;
    }
    return 0;
}

// Writes the tag and then the DER length octets produced by lengthASNLengthValue; headerSize
// computes the same count, so the sizes worked out in advance match the bytes written.
unsigned char* putHeader(unsigned char* w, unsigned char tag, size_t length)
{
    unsigned char h[8];
    int n = qltoolkit::asnObject::lengthASNLengthValue(int(length), h);
    *w++ = tag;
    memcpy(w, h, size_t(n));
    return w + n;
}

unsigned char* put(unsigned char* w, const unsigned char* bytes, size_t n)
{
    if (n > 0)
        memcpy(w, bytes, n);
    return w + n;
}

// 1 tag byte plus the length octets: a length of 127 needs a 2-byte header, 128 a 3-byte one, 300
// a 4-byte one (82 01 2C).
size_t headerSize(size_t length)
{
    unsigned char h[8];
    return 1 + size_t(qltoolkit::asnObject::lengthASNLengthValue(int(length), h));
}

// Writes the SignedData whose encoding `shell` holds a bare content-type
// OID in place of the encapsulated content, with the real
// EncapsulatedContentInfo { type, [0] { OCTET STRING content } } put in its
// place, optionally inside ContentInfo { signedData, [0] { ... } }. The
// output is allocated once at its final size and the content copied once,
// straight from the caller's bytes. 0, or 3416 without memory.
int assembleSignedData(OctetArray& shell, const char* contentType, const OctetView* content,
                       bool wrap, OctetArray* out)
{
    // Elements 0 and 1 of the shell are version and digestAlgorithms, so the loop stops with
    // placeholderAt at the start of the third element, the placeholder OID.
    OctetArray typeDer = oidDer(contentType);
    qltoolkit::asnSequence seq;
    OctetArray copy(shell);
    seq.doASNDecoding(copy);
    const unsigned char* body = seq.contentData();
    size_t bodyLen = size_t(seq.contentLength());
    // The placeholder is element 2; find where it starts and ends.
    qltoolkit::asnObject splitter;
    size_t off = 0;
    size_t placeholderAt = 0;
    for (int i = 0; i < 3; ++i) {
        qltoolkit::asnTLV t;
        splitter.divideASN(body + off, int(bodyLen - off), &t);
        if (i == 2)
            placeholderAt = off;
        off += size_t(t.totalLength);
    }
    // Example for attached id-data of 1000 bytes: placeholder 11 bytes, octets 4+1000 = 1004,
    // explicitTag 4+1004 = 1008, eciBody 1019, eci 4+1019 = 1023, so the SignedData body grows by
    // 1023 - 11 = 1012 bytes.
    size_t placeholderLen = size_t(typeDer.getOctetLength());
    size_t contentLen = content ? size_t(content->length) : 0;
    // Detached content (null view) zeroes both wrappers, leaving an EncapsulatedContentInfo that
    // holds only its type.
    size_t octets = content ? headerSize(contentLen) + contentLen : 0;
    size_t explicitTag = content ? headerSize(octets) + octets : 0;
    size_t eciBody = placeholderLen + explicitTag;
    size_t eci = headerSize(eciBody) + eciBody;
    size_t sdBody = bodyLen - placeholderLen + eci;
    size_t sd = headerSize(sdBody) + sdBody;
    OctetArray signedDataOid = oidDer(kIdSignedData);
    size_t ciBody = size_t(signedDataOid.getOctetLength()) + headerSize(sd) + sd;
    size_t total = wrap ? headerSize(ciBody) + ciBody : sd;
    // allocateForWrite takes an int, so a total that would not fit, kept two bytes below INT_MAX,
    // is refused before any allocation.
    if (total > size_t(INT_MAX) - 2)
        return 3416;
    unsigned char* w = out->allocateForWrite(int(total));
    if (w == nullptr)
        return 3416;
    unsigned char* const start = w;
    // The ContentInfo form writes its SEQUENCE, the signedData OID and the [0] wrapper ahead of
    // the SignedData itself.
    if (wrap) {
        w = putHeader(w, 0x30, ciBody);
        w = put(w, signedDataOid.getOctetValue(), size_t(signedDataOid.getOctetLength()));
        w = putHeader(w, 0xA0, sd);
    }
    w = putHeader(w, 0x30, sdBody);
    // Everything before the placeholder, version and digestAlgorithms, is copied unchanged from
    // the shell.
    w = put(w, body, placeholderAt);
    w = putHeader(w, 0x30, eciBody);
    w = put(w, typeDer.getOctetValue(), size_t(typeDer.getOctetLength()));
    if (content) {
        w = putHeader(w, 0xA0, octets);
        w = putHeader(w, 0x04, contentLen);
        w = put(w, content->data, contentLen);
    }
    // Everything after the placeholder (certificates, CRLs, signerInfos) follows unchanged.
    w = put(w, body + placeholderAt + placeholderLen, bodyLen - placeholderAt - placeholderLen);
    // The write position must land exactly on the precomputed total; any mismatch between the
    // sizing and the writing is reported as 3416.
    return size_t(w - start) == total ? 0 : 3416;
}

} // namespace


CtSignedData::CtSignedData() = default;
CtSignedData::~CtSignedData() = default;

// ---- settings ----

int CtSignedData::setParameters(const char* digestOID, const char* digestEncryptionOID,
                                OctetArray& privateKey)
{
    // The key bytes are stored on the engine and used by later makeSignedData calls until the next
    // setParameters.
    setParameters_NoPrivateKey(digestOID, digestEncryptionOID);
    privateKey_.setOctetValue(privateKey);
    return 0;
}

int CtSignedData::setParameters_NoPrivateKey(const char* digestOID, const char* digestEncryptionOID)
{
    // Null OIDs are stored as empty strings, so the later c_str() calls never hand out a null
    // pointer.
    digestAlgorithmOID_ = digestOID ? digestOID : "";
    digestEncryptionAlgorithmOID_ = digestEncryptionOID ? digestEncryptionOID : "";
    return 0;
}

int CtSignedData::setContentsInfoOID(const char* oid)
{
    // The flag separates "never set" from "set to empty"; only the former falls back to id-data in
    // makeSignedData.
    contentTypeOID_ = oid ? oid : "";
    contentTypeSet_ = true;
    return 0;
}

int CtSignedData::setSignerInfos_AuthenticatedAttributes(OctetArray& attribute)
{
    // The size is checked before appending, so five entries fit and the sixth call fails without
    // changing the list.
    if (int(authAttributes_.size()) >= kMaxAttributes) {
        QL_TRACE(*this, "CtSignedData::setSignerInfos_AuthenticatedAttributes", 3330,
                 "AuthAttributes overflow.");
        return 3330;
    }
    authAttributes_.emplace_back(attribute);
    return 0;
}

int CtSignedData::setSignerInfos_UnAuthenticatedAttributes(OctetArray& attribute)
{
    // Same cap and return code as the signed attributes, five entries.
    if (int(unauthAttributes_.size()) >= kMaxAttributes) {
        QL_TRACE(*this, "CtSignedData::setSignerInfos_UnAuthenticatedAttributes", 3330,
                 "AuthAttributes overflow.");
        return 3330;
    }
    unauthAttributes_.emplace_back(attribute);
    return 0;
}

int CtSignedData::setCertificates(OctetArray& certificate)
{
    // Three certificates at most; makeSignedData checks only certificates_[0] against the signer
    // rules.
    if (int(certificates_.size()) >= kMaxSignCertificates) {
        QL_TRACE(*this, "CtSignedData::setCertificates", 3318, "Certificates overflow.");
        return 3318;
    }
    certificates_.emplace_back(certificate);
    return 0;
}

int CtSignedData::setIssuerAndSerialNumber(OctetArray& issuerAndSerialNumber)
{
    // Taken as the DER of an IssuerAndSerialNumber; for a version-1 signer with a certificate,
    // checkSignerCertificate later replaces it with the certificate's own issuer and serial.
    signerIdentifier_.setOctetValue(issuerAndSerialNumber);
    signerIdentifierSet_ = true;
    return 0;
}

int CtSignedData::setCrls(OctetArray& crl)
{
    // CRLs share the attribute cap, five entries.
    if (int(crls_.size()) >= kMaxAttributes) {
        QL_TRACE(*this, "CtSignedData::setCrls", 3330, "CRLs overflow.");
        return 3330;
    }
    crls_.emplace_back(crl);
    return 0;
}

// ---- signer certificate ----

// Decodes the signer's certificate, derives the issuer-and-serial sid
// (version 1) or the key identifier (version 3, and `signerInfo` given),
// and requires a keyUsage of digitalSignature+nonRepudiation or
// digitalSignature+keyEncipherment.
int CtSignedData::checkSignerCertificate(OctetArray& certificate, int version, void* signerInfo,
                                         const char* fn)
{
    // signerInfo may be null; the checks then run, but nothing is written into a SignerInfo.
    SignerInfo* si = static_cast<SignerInfo*>(signerInfo);
    Certificate cert;
    int rc = cert.doASNDecoding(certificate);
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, cert, "failed to decode certificate");
        return rc;
    }
    TBSCertificate tbs;
    rc = tbs.doASNDecoding(cert.getTbsCertificate());
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, tbs, "failed to decode TBSCertificate");
        return rc;
    }
    // Version 1 rewrites signerIdentifier_ from the certificate, so after this call the engine
    // member holds the last checked certificate's issuer and serial.
    if (version == 1) {
        IssuerAndSerialNumber ias;
        ias.setIssuer(tbs.getIssuer());
        ias.setSerialNumber(tbs.getSerialNumber());
        signerIdentifier_.setOctetValue(ias.doASNEncoding());
        if (si)
            si->setIssuerAndSerialNumber(signerIdentifier_);
    }
    // The extension list is decoded unconditionally; a certificate must get through this and
    // contain keyUsage, or the call fails.
    Extensions exts;
    rc = exts.doASNDecoding(tbs.getExtensions());
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, exts, "failed to decode Extensions");
        return rc;
    }
    bool keyUsageSeen = false;
    bool keyIdSeen = false;
    for (int i = 0; i < exts.getCounter(); ++i) {
        Extension ext;
        rc = ext.doASNDecoding(exts.getExtension(i));
        if (rc != 0) {
            QL_TRACE_FROM(*this, fn, rc, ext, "failed to decode Extension");
            return rc;
        }
        if (same(ext.getExtnID(), kKeyUsage)) {
            KeyUsage ku;
            OctetArray value(ext.getExtnValue());
            rc = ku.doASNDecoding(value);
            if (rc != 0) {
                QL_TRACE_FROM(*this, fn, rc, ku, "failed to decode KeyUsage");
                return rc;
            }
            int v = ku.getKeyUsageValue();
            // Only the two combinations named by these constants pass; any other bit pattern, such
            // as keyEncipherment alone, gives 3424.
            if (v != KeyUsage_signature && v != KeyUsage_signatureAndEncipherment) {
                QL_TRACE(*this, fn, 3424, "Certficate's KeyUsage isn't for Sign/non-Repudiation.");
                return 3424;
            }
            keyUsageSeen = true;
        } else if (version == 3 && same(ext.getExtnID(), kSubjectKeyId)) {
            OctetArray value(ext.getExtnValue());
            if (si)
                si->setSubjectKeyIdentifier(value);
            keyIdSeen = true;
        }
    }
    // A certificate with no keyUsage extension at all fails the same way as one with the wrong
    // usage, 3424.
    if (!keyUsageSeen) {
        QL_TRACE(*this, fn, 3424, "Cert KeyUsage Extensions Not Exist.");
        return 3424;
    }
    if (version == 3 && !keyIdSeen) {
        QL_TRACE(*this, fn, 3318, "INVALID_SignCert_SubjectKeyIdentifier_Not_Founded");
        return 3318;
    }
    return 0;
}

// ---- signing ----

int CtSignedData::makeSignedData(OctetArray& content, OctetArray* out, bool attached, int version)
{
    // Wraps the array in a view; the content is not copied before hashing or writing.
    return makeSignedData(OctetView(content), out, attached, version);
}

int CtSignedData::makeSignedData(OctetView content, OctetArray* out, bool attached, int version)
{
    // SignerInfo and SignedData share this version: 1 identifies the signer by issuer and serial,
    // 3 by key identifier.
    if (version != 1 && version != 3) {
        QL_TRACE(*this, kMake, 3337, "signedData version is not supported. Must be 1 or 3.");
        return 3337;
    }
    SignerInfo si;
    si.setVersion(version);
    // The signer must be identifiable, by a stored certificate or by a set IssuerAndSerialNumber.
    if (certificates_.empty() && !signerIdentifierSet_) {
        QL_TRACE(*this, kMake, 3318, "Certificate is not Exist. Must be setIssuerAndSerialNumber()");
        return 3318;
    }
    // Set first, so a version-1 certificate check afterwards can replace it.
    if (signerIdentifierSet_)
        si.setIssuerAndSerialNumber(signerIdentifier_);
    if (!certificates_.empty()) {
        int rc = checkSignerCertificate(certificates_[0], version, &si, kMake);
        if (rc != 0)
            return rc;
    }
    // The OIDs come from setParameters or setParameters_NoPrivateKey; if neither was called they
    // are empty and the digest lookup below fails.
    si.setDigestAlgorithm(digestAlgorithmOID_.c_str());
    si.setDigestEncryptionAlgorithm(digestEncryptionAlgorithmOID_.c_str());
    // The setters already enforce the cap; this guards the count again at signing time.
    if (int(authAttributes_.size()) > kMaxAttributes) {
        QL_TRACE(*this, kMake, 3330, "AuthAttributes overflow.");
        return 3330;
    }
    int hashId = 0;
    // The digest OID is validated before any hashing or attribute building, so an unknown digest
    // costs nothing.
    if (CComUTIL::VX_GetHASHAlgorithm(digestAlgorithmOID_.c_str(), &hashId) != 0) {
        QL_TRACE(*this, kMake, 3411, "Wrong Msg Digest Algorithm");
        return 3411;
    }
    const char* contentType = contentTypeSet_ ? contentTypeOID_.c_str() : kIdData;
    // EC is chosen only when the encryption OID equals kEc as text; any other value takes the RSA
    // path.
    const bool ec = digestEncryptionAlgorithmOID_ == kEc;
    // The content is hashed where it lies, once: an EC signer without
    // signed attributes hashes it inside QLC_Sign instead.
    OctetArray digest;
    int rc = 0;
    // RSA always needs the digest for its DigestInfo, and signed attributes need it for
    // messageDigest; only an EC signer without attributes skips it.
    if (!ec || !authAttributes_.empty()) {
        rc = coreDigest(hashId, content, &digest);
        if (rc != 0) {
            setDebugMsg(__FILE__, __LINE__, kMake, rc, " Fail to Generate MD");
            return rc;
        }
    }
    // What is signed: the content, or the DER of the signed attributes.
    OctetArray attributeSet;
    OctetView toSign = content;
    // What RSA signs: the content digest, replaced below by the digest of the attribute SET when
    // there are signed attributes.
    OctetArray valueDigest(digest);
    if (!authAttributes_.empty()) {
        qlstruct::DerList attrs;
        // contentType comes first, then the caller's attributes in the order they were stored,
        // then messageDigest; the encoded SET is both placed in the SignerInfo and signed, so
        // signer and verifier hash the same bytes.
        attrs.append(attribute(kAttrContentType, oidDer(contentType)));
        for (auto& a : authAttributes_)
            attrs.append(a);
        attrs.append(attribute(kAttrMessageDigest, octetString(digest)));
        OctetArray set;
        attrs.encode(set, 0x31);
        si.setAuthenticatedAttributes(set);
        attributeSet.setOctetValue(set);
        toSign = OctetView(attributeSet);
        // With attributes, the signature covers the SET's DER; this digest replaces the content
        // digest as what RSA signs.
        rc = coreDigest(hashId, set, &valueDigest);
        if (rc != 0) {
            setDebugMsg(__FILE__, __LINE__, kMake, rc, " Fail to Generate MD");
            return rc;
        }
    }
    // Unsigned attributes are added to the SignerInfo after the signed part is fixed and take no
    // part in the signature.
    if (!unauthAttributes_.empty()) {
        qlstruct::DerList attrs;
        for (auto& a : unauthAttributes_)
            attrs.append(a);
        OctetArray set;
        attrs.encode(set, 0x31);
        si.setUnauthenticatedAttributes(set);
    }
    OctetArray signature;
    if (ec) {
        // ECDSA with the curve of the signer's certificate, written as DER.
        std::string curve;
        // The curve comes only from the first stored certificate; with none, or one that fails to
        // decode, the curve stays empty and signatureIds reports 3326.
        if (!certificates_.empty()) {
            Certificate cert;
            if (cert.doASNDecoding(certificates_[0]) == 0) {
                cert.getSubjectKeyAlgorithmOID();
                curve = cert.getSubjectKeyAlgorithmEccCurveOID();
            }
        }
        int sigId = 0, code = 0;
        rc = signatureIds(kEc, digestAlgorithmOID_.c_str(), curve.c_str(), true, &sigId, &code);
        if (rc == 3326) {
            QL_TRACE(*this, kMake, 3326, "not support Ecc curve");
            return rc;
        }
        // Any other failure (a digest EC cannot sign with) is reported as 3409, not the 3411
        // signatureIds returned.
        if (rc != 0) {
            QL_TRACE(*this, kMake, 3409, "Wrong Msg signature Algorithm");
            return 3409;
        }
        // The private key is reduced to the core's minimal form before signing.
        OctetArray ecKey(coreEcKey(privateKey_));
        rc = twoCalls(
            [&](unsigned char* b, int* n) {
                // The core gets the data to sign, not a digest: the raw content or the attribute
                // SET, hashed inside QLC_Sign according to sigId.
                return QLC_Sign(sigId, code, ecKey.getOctetValue(), ecKey.getOctetLength(),
                                nullptr, 0, toSign.data, toSign.length, b, n, 0);
            },
            &signature);
        if (rc != 0) {
            QL_TRACE(*this, kMake, rc, "Fail To Generate Signature");
            return rc;
        }
        // The core's raw r||s is rewritten as the DER SEQUENCE CMS carries.
        toDerSignature(signature);
    } else {
        rc = signRsaDigest(*this, kMake, digestAlgorithmOID_.c_str(), digestEncryptionAlgorithmOID_.c_str(),
                           privateKey_, valueDigest, &signature);
        if (rc != 0)
            return rc;
    }
    si.setEncryptedDigest(signature);
    // A zero wrapContentInfo_ gives the ContentInfo form, any other value the bare SignedData;
    // detached output passes a null content view.
    return writeSignedData(si, version, digestAlgorithmOID_.c_str(), certificates_, contentType,
                           attached ? &content : nullptr, wrapContentInfo_ == 0, kMake, out);
}

int CtSignedData::writeSignedData(SignerInfo& signer, int version, const char* digestOID,
                                  const std::vector<OctetArray>& certificates, const char* contentType,
                                  const OctetView* content, bool wrap, const char* fn, OctetArray* out)
{
    // The output always holds one SignerInfo and one digest algorithm, the signer's.
    SignerInfos infos;
    infos.setSignerInfos(signer.doASNEncoding());
    DigestAlgorithmIdentifiers algs;
    DigestAlgorithmIdentifier alg;
    alg.setAlgorithm(digestOID);
    algs.setDigestAlgorithmIdentifiers(alg.doASNEncoding());

    // The small members go through the structure classes; the content is
    // copied once, straight into the output, since documents run to many
    // megabytes.
    SignedData sd;
    sd.setVersion(version);
    sd.setDigestAlgorithms(algs.doASNEncoding());
    // The certificates element is written only when there is at least one certificate.
    if (!certificates.empty()) {
        ExtendedCertificatesAndCertificates certs;
        for (auto& c : certificates) {
            OctetArray one(c);
            certs.setExtendedCertificatesAndCertificates(one);
        }
        sd.setCertificates(certs.doASNEncoding());
    }
    sd.setSignerInfos(infos.doASNEncoding());
    // SignedData encodes version, digestAlgorithms and then the content element, so this OID is
    // the third element assembleSignedData looks for and replaces.
    OctetArray placeholder = oidDer(contentType);
    sd.setContentInfo(placeholder);
    int rc = assembleSignedData(sd.doASNEncoding(), contentType, content, wrap, out);
    if (rc != 0)
        QL_TRACE(*this, fn, rc, "failed to allocate memory");
    return rc;
}

int CtSignedData::makeSignedDataWithSign(OctetArray& content, OctetArray& signature, OctetArray* out,
                                         bool attached)
{
    // Wraps the array in a view, as makeSignedData does.
    return makeSignedDataWithSign(OctetView(content), signature, out, attached);
}

int CtSignedData::makeSignedDataWithSign(OctetView content, OctetArray& signature, OctetArray* out,
                                         bool attached)
{
    // The signature was made elsewhere; the SignerInfo is always version 1, identified by issuer
    // and serial.
    SignerInfo si;
    si.setVersion(1);
    if (certificates_.empty() && !signerIdentifierSet_) {
        QL_TRACE(*this, kMake, 3318, "Certificate is not Exist. Must be setIssuerAndSerialNumber()");
        return 3318;
    }
    if (signerIdentifierSet_)
        si.setIssuerAndSerialNumber(signerIdentifier_);
    // The encryption OID starts out as the setParameters value; with a certificate it becomes the
    // OID cert.getSignatureAlgorithm() reports, and the certificate's key algorithm decides
    // whether the signature is rewritten as DER.
    std::string encryptionOid = digestEncryptionAlgorithmOID_;
    std::string keyAlg = digestEncryptionAlgorithmOID_;
    if (!certificates_.empty()) {
        int rc = checkSignerCertificate(certificates_[0], 1, &si, kMake);
        if (rc != 0)
            return rc;
        Certificate cert;
        // Its return code is not checked; checkSignerCertificate has just decoded the same bytes
        // successfully.
        cert.doASNDecoding(certificates_[0]);
        encryptionOid = cert.getSignatureAlgorithm();
        keyAlg = cert.getSubjectKeyAlgorithmOID();
    }
    si.setDigestAlgorithm(digestAlgorithmOID_.c_str());
    si.setDigestEncryptionAlgorithm(encryptionOid.c_str());
    // Only the first stored entry is used, as the whole authenticatedAttributes value; the
    // signature is taken as given, without checking that it covers them.
    if (!authAttributes_.empty())
        si.setAuthenticatedAttributes(authAttributes_[0]);
    OctetArray value(signature);
    if (keyAlg == kEc)
        toDerSignature(value);
    si.setEncryptedDigest(value);
    // Always the ContentInfo form, whatever setWrapContentInfo said.
    return writeSignedData(si, 1, digestAlgorithmOID_.c_str(), certificates_, kIdData,
                           attached ? &content : nullptr, true, kMake, out);
}

int CtSignedData::ConvertToP7SignedData(OctetArray& content, OctetArray& signature,
                                        OctetArray& signerCertificate, const char* digestOID,
                                        const char* digestEncryptionOID, OctetArray* out, bool attached)
{
    // The signer is identified from this certificate's issuer and serial number, and it is the
    // only certificate written into the output.
    Certificate cert;
    int rc = cert.doASNDecoding(signerCertificate);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kConvert, rc, cert, "failed to decode certificate");
        return rc;
    }
    TBSCertificate tbs;
    rc = tbs.doASNDecoding(cert.getTbsCertificate());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kConvert, rc, tbs, "failed to decode TBSCertificate");
        return rc;
    }
    // The signature itself is not checked, but the algorithms it is named
    // under must be real OIDs: a SignedData that names none is no answer.
    if (!knownDigest(digestOID)) {
        QL_TRACE(*this, kConvert, 3411, "Invalid DigestAlgorithms_OID");
        return 3411;
    }
    if (!dottedOid(digestEncryptionOID)) {
        QL_TRACE(*this, kConvert, 3408, "Invalid DigestEncryptionAlgorithm_OID");
        return 3408;
    }
    // The sid is built here rather than through checkSignerCertificate, so no keyUsage rule is
    // applied to this certificate.
    IssuerAndSerialNumber ias;
    ias.setIssuer(tbs.getIssuer());
    ias.setSerialNumber(tbs.getSerialNumber());
    OctetArray sid(ias.doASNEncoding());
    SignerInfo si;
    si.setVersion(1);
    si.setIssuerAndSerialNumber(sid);
    si.setDigestAlgorithm(digestOID);
    si.setDigestEncryptionAlgorithm(digestEncryptionOID);
    si.setEncryptedDigest(signature);
    OctetView view(content);
    // Always id-data and always the ContentInfo form; content is embedded only when attached is
    // true.
    return writeSignedData(si, 1, digestOID, {signerCertificate}, kIdData, attached ? &view : nullptr, true,
                           kConvert, out);
}

int CtSignedData::makeSignedData_TSP(OctetArray& tstInfo, OctetArray& tsaCertificate, const char* digestOID,
                                     const char* digestEncryptionOID, OctetArray& privateKey, OctetArray* out)
{
    // A timestamp token's SignerInfo is version 3, naming the TSA by its subjectKeyIdentifier.
    SignerInfo si;
    si.setVersion(3);
    Certificate cert;
    int rc = cert.doASNDecoding(tsaCertificate);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kMake, rc, cert, "failed to decode certificate");
        return rc;
    }
    TBSCertificate tbs;
    rc = tbs.doASNDecoding(cert.getTbsCertificate());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kMake, rc, tbs, "failed to decode TBSCertificate");
        return rc;
    }
    Extensions exts;
    rc = exts.doASNDecoding(tbs.getExtensions());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kMake, rc, exts, "failed to decode Extensions");
        return rc;
    }
    // keyUsage, subjectKeyIdentifier and an extKeyUsage of timeStamping must all be present; a
    // missing one fails with 3318 after the loop.
    bool keyUsageSeen = false, keyIdSeen = false, timeStampingSeen = false;
    for (int i = 0; i < exts.getCounter(); ++i) {
        Extension ext;
        rc = ext.doASNDecoding(exts.getExtension(i));
        if (rc != 0) {
            QL_TRACE_FROM(*this, kMake, rc, ext, "failed to decode Extension");
            return rc;
        }
        OctetArray value(ext.getExtnValue());
        if (same(ext.getExtnID(), kKeyUsage)) {
            KeyUsage ku;
            rc = ku.doASNDecoding(value);
            if (rc != 0) {
                QL_TRACE_FROM(*this, kMake, rc, ku, "failed to decode KeyUsage");
                return rc;
            }
            int v = ku.getKeyUsageValue();
            if (v != KeyUsage_signature && v != KeyUsage_signatureAndEncipherment) {
                QL_TRACE(*this, kMake, 3424, "Certficate's KeyUsage isn't for Sign/non-Repudiation.");
                return 3424;
            }
            keyUsageSeen = true;
        } else if (same(ext.getExtnID(), kSubjectKeyId)) {
            si.setSubjectKeyIdentifier(value);
            keyIdSeen = true;
        } else if (same(ext.getExtnID(), kExtKeyUsage)) {
            ExtKeyUsageSyntax eku;
            rc = eku.doASNDecoding(value);
            if (rc != 0) {
                QL_TRACE_FROM(*this, kMake, rc, eku, "failed to decode ExtKeyUsageSyntax");
                return rc;
            }
            // Only the first KeyPurposeId is compared; a certificate listing timeStamping in a
            // later position is refused.
            if (!same(eku.getKeyPurposeId(0), kTimeStamping)) {
                QL_TRACE(*this, kMake, 3425, "SignCert_ExtKeyUsage_TimeStamping");
                return 3425;
            }
            timeStampingSeen = true;
        }
    }
    if (!keyUsageSeen) {
        QL_TRACE(*this, kMake, 3318, "INVALID_SignCert_KeyUsageField");
        return 3318;
    }
    if (!keyIdSeen) {
        QL_TRACE(*this, kMake, 3318, "INVALID_SignCert_SubjectKeyIdentifier_Not_Founded");
        return 3318;
    }
    if (!timeStampingSeen) {
        QL_TRACE(*this, kMake, 3318, "INVALID_SignCert_ExtKeyUsage_TimeStamping");
        return 3318;
    }
    si.setDigestAlgorithm(digestOID);
    si.setDigestEncryptionAlgorithm(digestEncryptionOID);
    int hashId = 0;
    // Checked after SignerInfo already holds the OIDs, but the SignerInfo is discarded on failure.
    if (digestOID == nullptr || CComUTIL::VX_GetHASHAlgorithm(digestOID, &hashId) != 0) {
        QL_TRACE(*this, kMake, 3411, "Invalid DigestAlgorithms_OID");
        return 3411;
    }
    // The messageDigest is made with the signer's digest algorithm, the one
    // the SignerInfo names and every verifier uses; the ESS certificate hash
    // is SHA-1 by its definition. Neither digest nor the RSA signature
    // needs the crypto module's non-approved mode, and the module's state
    // is not ours to change: it decides what every other call may do.
    OctetArray contentDigest, certHash;
    // The TSTInfo is hashed with the signer's digest; the certificate hash uses core hash id 220
    // over the whole TSA certificate DER, whatever digestOID says.
    rc = coreDigest(hashId, tstInfo, &contentDigest);
    if (rc == 0)
        rc = coreDigest(220, tsaCertificate, &certHash);
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, kMake, rc, " Fail to Generate MD");
        return rc;
    }
    // SigningCertificate ::= SEQUENCE { certs SEQUENCE OF ESSCertID {certHash} }
    OctetArray hashOctets = octetString(certHash), essCertId, certList, signingCertificate;
    // Nesting from the inside out: ESSCertID holds only certHash, the certs list holds that single
    // ESSCertID, and SigningCertificate holds the list.
    qlstruct::writeTLV(essCertId, 0x30, hashOctets.getOctetValue(), hashOctets.getOctetLength());
    qlstruct::writeTLV(certList, 0x30, essCertId.getOctetValue(), essCertId.getOctetLength());
    qlstruct::writeTLV(signingCertificate, 0x30, certList.getOctetValue(), certList.getOctetLength());
    qlstruct::DerList attrs;
    // The contentType attribute names id-TSTInfo, not id-data; a verifier compares it with the
    // eContentType written below.
    attrs.append(attribute(kAttrContentType, oidDer(kIdTSTInfo)));
    attrs.append(attribute(kAttrMessageDigest, octetString(contentDigest)));
    attrs.append(attribute(kAttrSigningCertificate, signingCertificate));
    OctetArray set;
    attrs.encode(set, 0x31);
    si.setAuthenticatedAttributes(set);
    OctetArray setDigest;
    // The RSA signature covers the attribute SET's digest, not the TSTInfo's.
    rc = coreDigest(hashId, set, &setDigest);
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, kMake, rc, " Fail to Generate MD");
        return rc;
    }
    OctetArray signature;
    rc = signRsaDigest(*this, kMake, digestOID, digestEncryptionOID, privateKey, setDigest, &signature);
    if (rc != 0)
        return rc;
    si.setEncryptedDigest(signature);
    OctetView token(tstInfo);
    // The token is always attached, content type id-TSTInfo, inside a ContentInfo, with the TSA
    // certificate as its only certificate.
    return writeSignedData(si, 3, digestOID, {tsaCertificate}, kIdTSTInfo, &token, true, kMake, out);
}

namespace {

// digest must already be the content digest; these three attributes, in this order, form the whole
// SET.
OctetArray authAttributeSet(OctetArray& digest, const OctetArray& utcTime)
{
    qlstruct::DerList attrs;
    attrs.append(attribute(kAttrContentType, oidDer(kIdData)));
    attrs.append(attribute(kAttrSigningTime, utcTime));
    attrs.append(attribute(kAttrMessageDigest, octetString(digest)));
    OctetArray set;
    attrs.encode(set, 0x31);
    return set;
}

} // namespace

int CtSignedData::makeAuthenticatedAttributes(OctetArray& digest, OctetArray* out)
{
    // The current time in UTC through gmtime_r; the two-digit year is (tm_year + 1900) % 100.
    time_t now = time(nullptr);
    struct tm t {};
    gmtime_r(&now, &t);
    char text[32];
    snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", (t.tm_year + 1900) % 100, t.tm_mon + 1,
             t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    OctetArray utc;
    // Exactly the 13 characters YYMMDDHHMMSSZ go into the UTCTime, without the terminating null.
    qlstruct::writeTLV(utc, 0x17, reinterpret_cast<const unsigned char*>(text), 13);
    out->setOctetValue(authAttributeSet(digest, utc));
    return 0;
}

int CtSignedData::makeAuthenticatedAttributesWithSigningTime(OctetArray& digest,
                                                            OctetArray& signingTime, OctetArray* out)
{
    // The caller supplies the time without its 'Z'; its bytes are used as they are and the zone
    // letter is appended.
    std::vector<unsigned char> text(signingTime.getOctetValue(),
                                    signingTime.getOctetValue() + signingTime.getOctetLength());
    text.push_back('Z');
    OctetArray utc;
    qlstruct::writeTLV(utc, 0x17, text.data(), int(text.size()));
    out->setOctetValue(authAttributeSet(digest, utc));
    return 0;
}

// ---- verification ----

// ContentInfo (or bare SignedData) to a decoded SignedData.
int CtSignedData::openSignedData(OctetView input, const char* fn, void* signedData, bool* inPlace)
{
    // inPlace, when given, tells the caller whether sd still refers to the input buffer, which
    // must then stay alive while sd's views are read.
    SignedData* sd = static_cast<SignedData*>(signedData);
    if (inPlace)
        *inPlace = false;
    // The usual form, ContentInfo { signedData, [0] { SignedData } }, is
    // split in place and its content element left in the input, so that a
    // large message is not copied; anything else goes through the
    // ContentInfo decoder.
    {
        qltoolkit::asnObject splitter;
        const unsigned char* p = input.data;
        int n = input.length;
        qltoolkit::asnTLV outer, type, wrapper, inner;
        OctetArray oid = oidDer(kIdSignedData);
        // The fast path needs an outer SEQUENCE that covers the input exactly; anything shorter or
        // longer falls through to the copying decoder.
        if (p && n > 0 && splitter.divideASN(p, n, &outer) == 0 && outer.tag == 0x30 &&
            outer.totalLength == n) {
            const unsigned char* q = p + outer.headerLength;
            int left = outer.contentLength;
            // The input is the caller's buffer, with nothing behind it: no
            // header is read from an empty remainder and no element is
            // compared beyond what is left.
            if (left > 0 && splitter.divideASN(q, left, &type) == 0 && type.totalLength < left &&
                type.totalLength == oid.getOctetLength() &&
                memcmp(q, oid.getOctetValue(), size_t(type.totalLength)) == 0 &&
                splitter.divideASN(q + type.totalLength, left - type.totalLength, &wrapper) == 0 &&
                wrapper.tag == 0xA0 && type.totalLength + wrapper.totalLength == left) {
                // r points at the SignedData inside the [0] wrapper, which must be a SEQUENCE
                // filling the wrapper exactly.
                const unsigned char* r = q + type.totalLength + wrapper.headerLength;
                if (wrapper.contentLength > 0 &&
                    splitter.divideASN(r, wrapper.contentLength, &inner) == 0 && inner.tag == 0x30 &&
                    inner.totalLength == wrapper.contentLength) {
                    // Decoded in place: sd's views, including the content element, point into the
                    // caller's input.
                    int rc = sd->doASNDecodingInPlace(OctetView(r, inner.totalLength));
                    if (rc != 0) {
                        QL_TRACE_FROM(*this, fn, rc, *sd, "failed to decode SignedData");
                        return rc;
                    }
                    if (inPlace)
                        *inPlace = true;
                    return 0;
                }
            }
        }
    }
    ContentInfo ci;
    // The fallback decodes a copy, so nothing sd keeps refers to the caller's input; inPlace stays
    // false.
    OctetArray copy(input.data, input.length);
    int rc = ci.doASNDecoding(copy);
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, ci, "failed to decode ContentInfo");
        return rc;
    }
    rc = sd->doASNDecoding(ci.getContent());
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, *sd, "failed to decode SignedData");
        return rc;
    }
    return 0;
}

// The signed attributes must hold exactly one messageDigest equal to the
// digest of the content and one contentType equal to the eContentType;
// otherwise another content would pass under the same signature.
int CtSignedData::checkSignedAttributes(OctetArray& attributes, OctetArray& digest, const char* fn)
{
    // The value must be a non-empty SET; attributes of other types, and ones that fail to decode,
    // are skipped.
    qltoolkit::asnSet set;
    OctetArray copy(attributes);
    if (set.doASNDecoding(copy) != 0 || set.contentLength() <= 0) {
        QL_TRACE(*this, fn, 3417, "Verify Failed");
        return 3417;
    }
    int n = set.getCount();
    int digests = 0, types = 0;
    bool digestOk = false, typeOk = false;
    // Example: attributes {contentType id-data, signingTime, messageDigest D} with digest D and
    // eContentType id-data give one of each, both matching, and return 0.
    for (int i = 0; i < n; ++i) {
        OctetArray attr(set.getValue(i));
        qltoolkit::asnSequence seq;
        if (seq.doASNDecoding(attr) != 0 || seq.contentLength() <= 0 || seq.getCount() != 2)
            continue;
        qltoolkit::asnObjectIdentifier type;
        OctetArray typeDer(seq.getValue(0));
        if (type.doASNDecoding(typeDer) != 0)
            continue;
        std::string t = type.getOIDValue() ? type.getOIDValue() : "";
        if (t != kAttrMessageDigest && t != kAttrContentType)
            continue;
        qltoolkit::asnSet values;
        OctetArray valuesDer(seq.getValue(1));
        // The attribute's value SET must hold exactly one value; with none or several, the
        // attribute still counts but cannot match.
        bool one = values.doASNDecoding(valuesDer) == 0 && values.contentLength() > 0 &&
                   values.getCount() == 1;
        OctetArray value(one ? values.getValue(0) : OctetArray());
        if (t == kAttrMessageDigest) {
            // Counted even when it fails to match, so a second messageDigest attribute fails the
            // check although both may match.
            ++digests;
            qltoolkit::asnOctetString os;
            digestOk = one && qlstruct::decodeUntagged(os, value) == 0 &&
                       equalBytes(os.getValue(), digest);
        } else {
            ++types;
            qltoolkit::asnObjectIdentifier oid;
            typeOk = one && qlstruct::decodeUntagged(oid, value) == 0 && oid.getOIDValue() &&
                     contentTypeOID_ == oid.getOIDValue();
        }
    }
    // All four must hold together: exactly one of each attribute, each equal to what it stands
    // for.
    if (digests != 1 || types != 1 || !digestOk || !typeOk) {
        QL_TRACE(*this, fn, 3417, "Verify Failed");
        return 3417;
    }
    return 0;
}

// Stores every certificate of the set, in order, for the signer search and
// for the caller to read back.
int CtSignedData::storeCertificates(OctetArray& certificateSet)
{
    ExtendedCertificatesAndCertificates certs;
    int rc = certs.doASNDecoding(certificateSet);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kVerify, rc, certs, "failed to decode certificates");
        return rc;
    }
    // The stored list is replaced wholesale, so certificates from earlier calls or from
    // setCertificates are gone.
    certificates_.clear();
    for (int i = 0; i < certs.getIndex(); ++i)
        certificates_.emplace_back(certs.getExtendedCertificatesAndCertificate(i));
    return 0;
}

// The stored certificate that names the signer: by issuer and serial
// number, by the subjectKeyIdentifier extension (keyId), or the first one
// when neither is given. Every certificate before the match must decode.
int CtSignedData::searchSigner(OctetArray* issuer, OctetArray* serialNumber, const OctetArray* keyId, int* index)
{
    // Three modes: a key identifier matches on subjectKeyIdentifier; issuer and serial match both;
    // neither takes the first certificate that decodes.
    const bool byName = issuer != nullptr && serialNumber != nullptr;
    bool anyKeyId = false;
    for (size_t i = 0; i < certificates_.size(); ++i) {
        Certificate cert;
        int rc = cert.doASNDecoding(certificates_[i]);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kVerify, rc, cert, "failed to decode certificate");
            return rc;
        }
        TBSCertificate tbs;
        rc = tbs.doASNDecoding(cert.getTbsCertificate());
        if (rc != 0) {
            QL_TRACE_FROM(*this, kVerify, rc, tbs, "failed to decode TBSCertificate");
            return rc;
        }
        // In key-identifier mode, certificates without the extension are passed over, and only an
        // exact byte match wins.
        if (keyId != nullptr) {
            OctetArray certKeyId;
            if (certificateKeyId(tbs, &certKeyId)) {
                anyKeyId = true;
                if (equalBytes(certKeyId, *keyId)) {
                    *index = int(i);
                    return 0;
                }
            }
            continue;
        }
        if (!byName) {
            *index = int(i);
            return 0;
        }
        // The serial is compared byte for byte first; names are compared only for a matching
        // serial.
        if (!equalBytes(tbs.getSerialNumber(), *serialNumber))
            continue;
        int nameRc = 0;
        if (namesEqual(tbs.getIssuer(), *issuer, &nameRc)) {
            *index = int(i);
            return 0;
        }
        // A name that cannot be parsed ends the search at once with the parse error, instead of
        // trying later certificates.
        if (nameRc != 0) {
            QL_TRACE(*this, kVerify, nameRc, "failed to parse RelativeDistinguishedName");
            return nameRc;
        }
    }
    // A key identifier can only be matched against certificates that carry
    // one; with none carrying it, the first certificate is taken.
    if (keyId != nullptr && !anyKeyId && !certificates_.empty()) {
        *index = 0;
        return 0;
    }
    // Reached when no certificate matched, or when there are no certificates at all.
    QL_TRACE(*this, kVerify, 3310, "Signer's Certificate is Not Exist.");
    return 3310;
}

// Finds the certificate named by the signer: issuer and serial number, or
// the subjectKeyIdentifier extension for a [0] sid. Stores every embedded
// certificate.
int CtSignedData::findSignerCertificate(OctetArray& issuerAndSerial, OctetArray& keyId,
                                        OctetArray& certificateSet, int* index)
{
    int rc = storeCertificates(certificateSet);
    if (rc != 0)
        return rc;
    // An empty sid means a [0] subjectKeyIdentifier signer; the search then goes by key
    // identifier.
    if (issuerAndSerial.getOctetLength() == 0)
        return searchSigner(nullptr, nullptr, &keyId, index);
    IssuerAndSerialNumber ias;
    rc = ias.doASNDecoding(issuerAndSerial);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kVerify, rc, ias, "failed to decode IssuerAndSerialNumber");
        return rc;
    }
    OctetArray issuer(ias.getIssuer()), serial(ias.getSerialNumber());
    return searchSigner(&issuer, &serial, nullptr, index);
}

int CtSignedData::verifyContentWithSignerInfo(OctetArray& content, OctetArray& certificateSet,
                                              OctetArray& signerInfo)
{
    // Wraps the array in a view; the content is not copied.
    return verifyContentWithSignerInfo(OctetView(content), certificateSet, signerInfo);
}

int CtSignedData::verifyContentWithSignerInfo(OctetView content, OctetArray& certificateSet,
                                              OctetArray& signerInfo)
{
    SignerInfo si;
    int rc = si.doASNDecoding(signerInfo);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kVerify, rc, si, "failed to decode SignerInfo");
        return rc;
    }
    int v = si.getVersion();
    // SignerInfo versions 0, 1 and 3 are accepted; others give 3330.
    if (v != 0 && v != 1 && v != 3) {
        QL_TRACE(*this, kVerify, 3330, "SignerInfo_Not_Supported_Version");
        return 3330;
    }
    int index = -1;
    rc = findSignerCertificate(si.getIssuerAndSerialNumber(), si.getSubjectKeyIdentifier(),
                               certificateSet, &index);
    if (rc != 0)
        return rc;
    Certificate cert;
    // Not checked again: searchSigner has already decoded this certificate successfully.
    cert.doASNDecoding(certificates_[size_t(index)]);
    std::string keyAlg = cert.getSubjectKeyAlgorithmOID();
    std::string curve = cert.getSubjectKeyAlgorithmEccCurveOID();
    OctetArray params(cert.getSubjectKeyAlgorithmParams());
    OctetArray publicKey(cert.getSubjectKey());

    // The engine's digest OIDs are overwritten by this signer's, so after a loop over signers they
    // hold the last signer's.
    digestAlgorithmOID_ = si.getDigestAlgorithm() ? si.getDigestAlgorithm() : "";
    digestEncryptionAlgorithmOID_ =
        si.getDigestEncryptionAlgorithm() ? si.getDigestEncryptionAlgorithm() : "";
    int sigId = 0, code = 0;
    // The key algorithm comes from the signer's certificate, not from the SignerInfo's encryption
    // OID; false selects the verifying scheme codes.
    rc = signatureIds(keyAlg.c_str(), digestAlgorithmOID_.c_str(), curve.c_str(), false, &sigId,
                      &code);
    if (rc == 3326) {
        QL_TRACE(*this, kVerify2, 3326, "not support Ecc curve");
        return rc;
    }
    if (rc != 0)
        return rc;
    OctetView message = content;
    // With signed attributes, the content digest must match the messageDigest attribute, and the
    // signature is checked over the attribute SET as carried.
    if (si.getAuthenticatedAttributesPresent()) {
        if (si.getAuthenticatedAttributes().getOctetLength() == 0) {
            QL_TRACE(*this, kVerify2, 3330, "AuthAttributes Valus is NULL");
            return 3330;
        }
        OctetArray digest;
        rc = makeDigest(digestAlgorithmOID_.c_str(), content, &digest);
        if (rc != 0)
            return rc;
        rc = checkSignedAttributes(si.getAuthenticatedAttributes(), digest, kVerify2);
        if (rc != 0)
            return rc;
        message = OctetView(si.getAuthenticatedAttributes());
    }
    OctetArray& sig = si.getEncryptedDigest();
    // KCDSA domain parameters from the certificate go to the core only for KCDSA keys; other keys
    // get a null pointer and zero length.
    const bool kcdsa = keyAlg == kKcdsa;
    rc = QLC_Verify(sigId, code, publicKey.getOctetValue(), publicKey.getOctetLength(),
                    kcdsa ? params.getOctetValue() : nullptr, kcdsa ? params.getOctetLength() : 0,
                    message.data, message.length, sig.getOctetValue(),
                    sig.getOctetLength(), 0);
    if (rc != 0) {
        QL_TRACE(*this, kVerify2, rc, "failed to verify sign data");
        return rc;
    }
    // Only the first signer's certificate index is kept; callers reset it to -1 before their loop.
    if (signerCertIndex_ < 0)
        signerCertIndex_ = index;
    return 0;
}

// The steps both verifications open with: the parts a signed SignedData
// must hold, its SignerInfos decoded and their count capped, the version,
// and the EncapsulatedContentInfo decoded in place (its content stays where
// sd has it). Sets signerCount_ and contentTypeOID_ on the way.
int CtSignedData::openForVerification(SignedData& sd, const char* fn, SignerInfos* infos,
                                      EncapsulatedContentInfo* eci)
{
    // The checks run in this order, and each missing part has its own return code, so the caller
    // learns the first part that is absent.
    if (sd.getContentInfoView().length == 0) {
        QL_TRACE(*this, fn, 3336, "Content Valus is NULL");
        return 3336;
    }
    if (!sd.getCertificatesPresent()) {
        QL_TRACE(*this, fn, 3310, "Certificates is Not Exist.");
        return 3310;
    }
    if (sd.getCertificates().getOctetLength() == 0) {
        QL_TRACE(*this, fn, 3318, "Certificates Valus is NULL");
        return 3318;
    }
    if (sd.getSignerInfos().getOctetLength() == 0) {
        QL_TRACE(*this, fn, 3338, "SignerInfo Valus is NULL");
        return 3338;
    }
    OctetArray infosDer(sd.getSignerInfos());
    // An empty SET (31 00) has no signer to decode.
    bool noSigner = infosDer.getOctetLength() == 2 && infosDer.getOctetValue()[0] == 0x31;
    if (!noSigner) {
        int rc = infos->doASNDecoding(infosDer);
        if (rc != 0) {
            QL_TRACE_FROM(*this, fn, rc, *infos, "failed to decode SignerInfos");
            return rc;
        }
    }
    // Eleven or more signers are refused before any is decoded.
    if (infos->getCount() > kMaxSigners) {
        QL_TRACE(*this, fn, 3330, "Too_Many_SignerInfo");
        return 3330;
    }
    signerCount_ = infos->getCount();
    int v = sd.getVersion();
    if (v != 0 && v != 1 && v != 3) {
        QL_TRACE(*this, fn, 3337, "invalid signedData version.");
        return 3337;
    }
    // The EncapsulatedContentInfo is decoded in place from sd's view, which may itself point into
    // the caller's input.
    int rc = eci->doASNDecodingInPlace(sd.getContentInfoView());
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, *eci, "failed to decode ContentInfo");
        return rc;
    }
    // Recorded so that checkSignedAttributes can compare the contentType attribute against it.
    contentTypeOID_ = eci->geteContentType();
    return 0;
}

int CtSignedData::verifySignedData2(OctetArray& signedData, OctetArray* content)
{
    // A null content becomes an empty view, which allows only an embedded content.
    return verifySignedData2(OctetView(signedData), content ? OctetView(*content) : OctetView());
}

OctetArray* CtSignedData::getTBSMessage()
{
    // Copies only when the view does not already point at tbsMessage_; afterwards the view points
    // at the owned copy, so a second call copies nothing.
    if (tbsView_.data != tbsMessage_.getOctetValue() || tbsView_.length != tbsMessage_.getOctetLength()) {
        // An empty view clears the stored message instead of copying.
        if (tbsView_.length > 0)
            tbsMessage_.setOctetValue(tbsView_.data, tbsView_.length);
        else
            tbsMessage_.clearOctetValue();
        tbsView_ = OctetView(tbsMessage_);
    }
    return &tbsMessage_;
}

int CtSignedData::verifySignedData2(OctetView signedData, OctetView content)
{
    const char* fn = kVerify2;
    // Nothing of an earlier verification stays visible: its view may point
    // into a buffer that is gone, or into tbsMessage_, released below.
    tbsView_ = OctetView();
    tbsMessage_.clearOctetValue();
    // Checked after the reset, so even a refused call leaves no earlier content visible.
    if (signedData.length <= 0) {
        QL_TRACE(*this, fn, 1008, "SignedData is NULL");
        return 1008;
    }
    SignedData sd;
    bool inPlace = false;
    int rc = openSignedData(signedData, fn, &sd, &inPlace);
    if (rc != 0)
        return rc;
    SignerInfos infos;
    EncapsulatedContentInfo eci;
    rc = openForVerification(sd, fn, &infos, &eci);
    if (rc != 0)
        return rc;
    // A SignedData with no signer fails; it vouches for nothing.
    if (signerCount_ == 0) {
        QL_TRACE(*this, fn, 3319, "SignedData Structure Decoding Failed");
        return 3319;
    }
    tbsMessage_.clearOctetValue();
    // With in-place decoding, tbsView_ points into the caller's signedData buffer and is valid
    // only while that buffer lives.
    if (eci.geteContentPresent()) {
        tbsView_ = eci.geteContentView();
        // Decoded through a copy of the input: the content goes with the
        // engine, since that copy does not outlive this call.
        if (!inPlace)
            getTBSMessage();
    } else if (content.length > 0) {
        // Detached content stays in the caller's buffer; tbsView_ points at it and nothing is
        // copied.
        tbsView_ = content;
    } else if (signerCount_ == 1) {
        QL_TRACE(*this, kVerify, 3336, "Content Valus is NULL");
        return 3336;
    } else {
        QL_TRACE(*this, fn, 3319, "Sign In Parallel can't Verify");
        return 3319;
    }
    OctetView data = tbsView_;
    signerCertIndex_ = -1;
    // Every signer must verify; the first failure ends the loop with its code.
    for (int i = 0; i < signerCount_; ++i) {
        OctetArray one(infos.getSignerInfo(i));
        if (one.getOctetLength() == 0) {
            QL_TRACE(*this, fn, 3330, "SignerInfo Valus is NULL");
            return 3330;
        }
        rc = verifyContentWithSignerInfo(data, sd.getCertificates(), one);
        if (rc != 0) {
            QL_TRACE(*this, fn, rc, "Fail to verify SignerInfo");
            return rc;
        }
    }
    return 0;
}

int CtSignedData::verifySignedData2WithHash(OctetArray& signedData, OctetArray& hash)
{
    // Only detached SignedData with RSA signers: the hash stands in for the content digest.
    const char* fn = kVerifyHash;
    if (signedData.getOctetLength() <= 0) {
        QL_TRACE(*this, fn, 1008, "SignedData is NULL");
        return 1008;
    }
    SignedData sd;
    int rc = openSignedData(OctetView(signedData), fn, &sd);
    if (rc != 0)
        return rc;
    SignerInfos infos;
    EncapsulatedContentInfo eci;
    rc = openForVerification(sd, fn, &infos, &eci);
    if (rc != 0)
        return rc;
    // Embedded content is refused, since the given hash could not be tied to it.
    if (eci.geteContentPresent()) {
        QL_TRACE(*this, fn, 3319, "SignedData Content is Not supported.");
        return 3319;
    }
    if (signerCount_ == 0) {
        QL_TRACE(*this, fn, 3319, "SignedData Structure Decoding Failed");
        return 3319;
    }
    signerCertIndex_ = -1;
    for (int i = 0; i < signerCount_; ++i) {
        SignerInfo si;
        OctetArray one(infos.getSignerInfo(i));
        rc = si.doASNDecoding(one);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kVerify, rc, si, "failed to decode SignerInfo");
            return rc;
        }
        int index = -1;
        rc = findSignerCertificate(si.getIssuerAndSerialNumber(), si.getSubjectKeyIdentifier(),
                                   sd.getCertificates(), &index);
        if (rc != 0)
            return rc;
        digestAlgorithmOID_ = si.getDigestAlgorithm() ? si.getDigestAlgorithm() : "";
        digestEncryptionAlgorithmOID_ =
            si.getDigestEncryptionAlgorithm() ? si.getDigestEncryptionAlgorithm() : "";
        Certificate cert;
        cert.doASNDecoding(certificates_[size_t(index)]);
        std::string keyAlg = cert.getSubjectKeyAlgorithmOID();
        // Refused when either the SignerInfo or the certificate names EC; this path can only open
        // RSA signatures.
        if (digestEncryptionAlgorithmOID_ == kEc || keyAlg == kEc) {
            QL_TRACE(*this, kVerify, 3409, "ECC Certificates is Not supported.");
            return 3409;
        }
        // Without signed attributes, the given hash is the digest expected inside the signature's
        // DigestInfo.
        OctetArray digest(hash);
        if (si.getAuthenticatedAttributesPresent()) {
            // The hash stands for the content: it must be the messageDigest
            // attribute, and the signature covers the attributes.
            rc = checkSignedAttributes(si.getAuthenticatedAttributes(), hash, fn);
            if (rc == 0)
                rc = makeDigest(digestAlgorithmOID_.c_str(), si.getAuthenticatedAttributes(), &digest);
            if (rc != 0) {
                QL_TRACE(*this, kVerify2, rc, "Fail to verify SignerInfo");
                return rc;
            }
        }
        OctetArray publicKey(cert.getSubjectKey());
        // AsymmDecryptDigestAndCompare reads digestAlgorithmOID_, which must already hold this
        // signer's digest OID, as set above.
        rc = AsymmDecryptDigestAndCompare(publicKey, si.getEncryptedDigest(), digest);
        if (rc != 0) {
            QL_TRACE(*this, kVerify2, rc, "Fail to verify SignerInfo");
            return rc;
        }
        if (signerCertIndex_ < 0)
            signerCertIndex_ = index;
    }
    return 0;
}

namespace {

// A dotted OID into a caller's 50-character field; false when it does not
// fit (nothing is cut).
bool putOid(char* field, const char* oid)
{
    // The field holds 49 characters plus the terminator; a 49-character OID fits, a 50-character
    // one is refused and the field is left untouched.
    constexpr size_t kField = 50;
    size_t n = oid ? strlen(oid) : 0;
    if (n >= kField)
        return false;
    if (n > 0)
        memcpy(field, oid, n);
    field[n] = 0;
    return true;
}

} // namespace

int CtSignedData::findSignerPublicKey(OctetArray& issuer, OctetArray& serialNumber, OctetArray& certificateSet,
                                      OctetArray* publicKey, OctetArray* kcdsaParameters, char* keyAlgorithm,
                                      char* curve)
{
    // Stays -1 unless the whole call succeeds, so a failed call never leaves an earlier signer's
    // index behind.
    foundSignerIndex_ = -1;
    int rc = storeCertificates(certificateSet);
    if (rc != 0)
        return rc;
    // If either the issuer or the serial is empty, the first certificate is taken as the signer's.
    const bool anyCertificate = issuer.getOctetLength() == 0 || serialNumber.getOctetLength() == 0;
    int found = -1;
    rc = anyCertificate ? searchSigner(nullptr, nullptr, nullptr, &found)
                        : searchSigner(&issuer, &serialNumber, nullptr, &found);
    if (rc != 0)
        return rc;
    Certificate cert;
    // Not checked: searchSigner has already decoded this certificate and its TBSCertificate
    // successfully.
    cert.doASNDecoding(certificates_[size_t(found)]);
    TBSCertificate tbs;
    tbs.doASNDecoding(cert.getTbsCertificate());
    std::string keyAlg = cert.getSubjectKeyAlgorithmOID() ? cert.getSubjectKeyAlgorithmOID() : "";
    std::string curveOid = cert.getSubjectKeyAlgorithmEccCurveOID() ? cert.getSubjectKeyAlgorithmEccCurveOID() : "";
    // A certificate without subject key bytes gives 3107 before any output is written.
    if (cert.getSubjectKey().getOctetLength() == 0) {
        QL_TRACE(*this, kVerify, 3107, "failed to decode SubjectPublicKeyInfo");
        return 3107;
    }
    if (publicKey)
        publicKey->setOctetValue(cert.getSubjectKey());
    // Algorithm details are written only when keyAlgorithm is given; an EC curve is written only
    // when the certificate names one and curve is given.
    if (keyAlgorithm) {
        if (!putOid(keyAlgorithm, keyAlg.c_str())) {
            QL_TRACE(*this, kVerify, 3408, "Invalid DigestEncryptionAlgorithm_OID");
            return 3408;
        }
        if (keyAlg == kEc) {
            if (curve && !curveOid.empty() && !putOid(curve, curveOid.c_str())) {
                QL_TRACE(*this, kVerify, 3326, "not support Ecc curve");
                return 3326;
            }
            if (publicKey)
                publicKey->setOctetValue(tbs.getSubjectPublicKeyInfo());
        } else if (keyAlg == kKcdsa && kcdsaParameters) {
            kcdsaParameters->setOctetValue(cert.getSubjectKeyAlgorithmParams());
        }
    }
    foundSignerIndex_ = found;
    return 0;
}

int CtSignedData::readContentAndSigners(SignedData& sd, const char* fn, EncapsulatedContentInfo* eci,
                                        SignerInfos* infos)
{
    // The decoding part of openForVerification, without its checks that the parts are present and
    // without the version check.
    int rc = eci->doASNDecodingInPlace(sd.getContentInfoView());
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, *eci, "failed to decode ContentInfo");
        return rc;
    }
    contentTypeOID_ = eci->geteContentType();
    OctetArray infosDer(sd.getSignerInfos());
    // An empty SET (31 00) has no signer to decode.
    if (!(infosDer.getOctetLength() == 2 && infosDer.getOctetValue()[0] == 0x31)) {
        rc = infos->doASNDecoding(infosDer);
        if (rc != 0) {
            QL_TRACE_FROM(*this, fn, rc, *infos, "failed to decode SignerInfos");
            return rc;
        }
    }
    // Eleven or more signers are refused.
    if (infos->getCount() > kMaxSigners) {
        QL_TRACE(*this, fn, 3330, "Too_Many_SignerInfo");
        return 3330;
    }
    return 0;
}

int CtSignedData::verifySignedData(OctetArray& signedData, OctetArray* content)
{
    const char* fn = kVerify;
    // Earlier results are reset first, so a failed call leaves no content and no signer index
    // visible.
    tbsView_ = OctetView();
    tbsMessage_.clearOctetValue();
    signerCertIndex_ = -1;
    if (signedData.getOctetLength() <= 0) {
        QL_TRACE(*this, fn, 1008, "SignedData is NULL");
        return 1008;
    }
    SignedData sd;
    int rc = openSignedData(OctetView(signedData), fn, &sd);
    if (rc != 0)
        return rc;
    const int version = sd.getVersion();
    // Version 2 has its own code, 3430; other unknown versions give 3410.
    if (version == 2) {
        QL_TRACE(*this, fn, 3430, "Not Supported Version");
        return 3430;
    }
    if (version != 0 && version != 1 && version != 3) {
        QL_TRACE(*this, fn, 3410, "SignedData_Not_Supported_Version");
        return 3410;
    }
    EncapsulatedContentInfo eci;
    SignerInfos infos;
    if ((rc = readContentAndSigners(sd, fn, &eci, &infos)) != 0)
        return rc;
    signerCount_ = infos.getCount();
    // A SignedData without a signer vouches for nothing.
    if (signerCount_ == 0) {
        QL_TRACE(*this, fn, 3319, "SignedData Structure Decoding Failed");
        return 3319;
    }
    if (eci.geteContentPresent()) {
        tbsView_ = eci.geteContentView();
    } else if (version != 3 && content != nullptr && content->getOctetLength() > 0) {
        tbsView_ = OctetView(*content);
    } else if (version == 3 || signerCount_ == 1) {
        QL_TRACE(*this, fn, 3336, "Content Valus is NULL");
        return 3336;
    } else {
        QL_TRACE(*this, fn, 3319, "Sign In Parallel can't Verify");
        return 3319;
    }
    // The content goes with the engine: the decoded SignedData does not
    // outlive this call.
    getTBSMessage();
    // Certificates are checked after the content is found, so content errors are reported first.
    if (!sd.getCertificatesPresent()) {
        QL_TRACE(*this, fn, 3310, "Certificates is Not Exist.");
        return 3310;
    }
    // One signer: its RSA signature must open to the digest of the content,
    // or of its signed attributes, which must then name this content.
    auto checkSigner = [&](SignerInfo& si, OctetArray& publicKey) -> int {
        // The digest is made again for each signer, since signers may name different digest
        // algorithms.
        digestAlgorithmOID_ = si.getDigestAlgorithm() ? si.getDigestAlgorithm() : "";
        digestEncryptionAlgorithmOID_ =
            si.getDigestEncryptionAlgorithm() ? si.getDigestEncryptionAlgorithm() : "";
        if (digestEncryptionAlgorithmOID_ == kEc) {
            QL_TRACE(*this, fn, 3409, "ECC Certificates is Not supported.");
            return 3409;
        }
        OctetArray digest;
        // Hashes the engine's copy of the content, made by getTBSMessage above.
        int r = makeDigest(digestAlgorithmOID_.c_str(), tbsMessage_, &digest);
        if (r != 0)
            return r;
        if (si.getAuthenticatedAttributesPresent()) {
            r = checkSignedAttributes(si.getAuthenticatedAttributes(), digest, fn);
            if (r == 0)
                r = makeDigest(digestAlgorithmOID_.c_str(), si.getAuthenticatedAttributes(), &digest);
            if (r != 0)
                return r;
        }
        return AsymmDecryptDigestAndCompare(publicKey, si.getEncryptedDigest(), digest);
    };
    // Version 3: every SignerInfo must be version 3 and the SignedData must carry exactly one
    // certificate, whose key checks every signer; key identifiers are not compared.
    if (version == 3) {
        // Every signer is checked against the one certificate carried.
        ExtendedCertificatesAndCertificates certs;
        for (int i = 0; i < signerCount_; ++i) {
            SignerInfo si;
            OctetArray one(infos.getSignerInfo(i));
            rc = si.doASNDecoding(one);
            if (rc != 0) {
                QL_TRACE_FROM(*this, fn, rc, si, "failed to decode SignerInfo");
                return rc;
            }
            if (si.getVersion() == 1) {
                QL_TRACE(*this, fn, 3330, "SignerInfo's version 1 (in SigendData v3)is Not Ready.");
                return 3330;
            }
            if (si.getVersion() != 3) {
                QL_TRACE(*this, fn, 3330, "SignerInfo_Not_Supported_Version");
                return 3330;
            }
            // The certificate count is checked once, while handling the first signer.
            if (i == 0) {
                rc = certs.doASNDecoding(sd.getCertificates());
                if (rc != 0) {
                    QL_TRACE_FROM(*this, fn, rc, certs, "failed to decode certificates");
                    return rc;
                }
                if (certs.getIndex() != 1) {
                    QL_TRACE(*this, fn, 3330, "SigneData_Not_Ready");
                    return 3330;
                }
                certificates_.clear();
                certificates_.emplace_back(certs.getExtendedCertificatesAndCertificate(0));
            }
            OctetArray none, publicKey;
            // Empty issuer and serial make findSignerPublicKey take the first, here the only,
            // certificate; it stores the certificates again, replacing certificates_.
            rc = findSignerPublicKey(none, none, sd.getCertificates(), &publicKey, nullptr, nullptr, nullptr);
            if (rc == 0)
                rc = checkSigner(si, publicKey);
            if (rc != 0)
                return rc;
        }
        // Every signer used certificate 0.
        signerCertIndex_ = 0;
        return 0;
    }
    for (int i = 0; i < signerCount_; ++i) {
        SignerInfo si;
        OctetArray one(infos.getSignerInfo(i));
        rc = si.doASNDecoding(one);
        if (rc != 0) {
            QL_TRACE_FROM(*this, fn, rc, si, "failed to decode SignerInfo");
            return rc;
        }
        OctetArray issuer, serial;
        // A signer without an IssuerAndSerialNumber leaves issuer and serial empty, so
        // findSignerPublicKey falls back to the first certificate.
        if (si.getIssuerAndSerialNumber().getOctetLength() > 0) {
            IssuerAndSerialNumber ias;
            rc = ias.doASNDecoding(si.getIssuerAndSerialNumber());
            if (rc != 0) {
                QL_TRACE_FROM(*this, fn, rc, ias, "failed to decode IssuerAndSerialNumber");
                return rc;
            }
            issuer.setOctetValue(ias.getIssuer());
            serial.setOctetValue(ias.getSerialNumber());
        }
        OctetArray publicKey;
        rc = findSignerPublicKey(issuer, serial, sd.getCertificates(), &publicKey, nullptr, nullptr, nullptr);
        if (rc == 0)
            rc = checkSigner(si, publicKey);
        if (rc != 0)
            return rc;
        // foundSignerIndex_ is set by findSignerPublicKey; the first signer's index is kept.
        if (signerCertIndex_ < 0)
            signerCertIndex_ = foundSignerIndex_;
    }
    return 0;
}

int CtSignedData::AsymmDecryptDigestAndCompare(OctetArray& publicKey, OctetArray& signature,
                                               OctetArray& digest)
{
    RSAPublicKey key;
    // The key is decoded only to read its modulus length; the core receives the DER key as given.
    int rc = key.doASNDecoding(publicKey);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kVerify, rc, key, "failed to decode RSAPublicKey");
        return rc;
    }
    int keyType = 0;
    // The signer's key is RSA whatever signature OID the SignerInfo names
    // (rsaEncryption or one of the shaNWithRSAEncryption OIDs).
    if (CComUTIL::VX_GetASYMMAlgorithm(kRsa, key.getModulus()->getOctetLength(), &keyType) != 0) {
        QL_TRACE(*this, kVerify, 3408, "Invalid DigestEncryptionAlgorithm_OID");
        return 3408;
    }
    OctetArray block;
    rc = twoCalls(
        [&](unsigned char* b, int* n) {
            // Scheme 32 opens the signature with the public key and returns the PKCS#1 v1.5
            // payload, the DigestInfo.
            return QLC_AsymmDecrypt(keyType, 32, publicKey.getOctetValue(), publicKey.getOctetLength(),
                                    signature.getOctetValue(), signature.getOctetLength(), b, n);
        },
        &block);
    if (rc != 0) {
        QL_TRACE(*this, kVerify, rc, "Fail to Decrypt encryptedDigest");
        return rc;
    }
    // The opened block must be exactly the DigestInfo of the signer's digest
    // algorithm and the digest (parameters NULL or absent), nothing more.
    DigestInfo di;
    // Both expected forms are built from digestAlgorithmOID_, so a block naming another digest
    // algorithm fails even when the digest bytes agree.
    di.setDigestAlgorithm(digestAlgorithmOID_.c_str());
    di.setDigest(digest);
    OctetArray withNull(di.doASNEncoding());
    qltoolkit::asnSequence alg;
    alg.addValue(oidDer(digestAlgorithmOID_.c_str()));
    qltoolkit::asnSequence bare;
    bare.addValue(alg.doASNEncoding());
    bare.addValue(octetString(digest));
    OctetArray withoutParams(bare.doASNEncoding());
    if (!equalBytes(block, withNull) && !equalBytes(block, withoutParams)) {
        QL_TRACE(*this, kVerify, 3417, "Verify Failed");
        return 3417;
    }
    return 0;
}

int CtSignedData::makeDigest(const char* digestOID, OctetArray& data, OctetArray* out)
{
    return makeDigest(digestOID, OctetView(data), out);
}

// The OID is validated first; an unknown digest gives 3411 without touching the core.
int CtSignedData::makeDigest(const char* digestOID, OctetView data, OctetArray* out)
{
    int hashId = 0;
    if (CComUTIL::VX_GetHASHAlgorithm(digestOID, &hashId) != 0) {
        QL_TRACE(*this, kVerify, 3411, "Invalid DigestAlgorithm OID");
        return 3411;
    }
    // For hash ids 210, 220 and 230 the core is switched to state 2 before hashing, unless it is
    // already there.
    if ((hashId == 210 || hashId == 220 || hashId == 230) && QLC_CheckState() != 2)
        QLC_ChangeState(2);
    int rc = coreDigest(hashId, data, out);
    if (rc != 0) {
        QL_TRACE(*this, kVerify, rc, "Fail To Generate MessageDigest");
        return rc;
    }
    return 0;
}

// Only versions 0 and 1 with detached content; all embedded certificates are stored for
// getSignedDataCert, and the signers are decoded but not verified.
int CtSignedData::getSignedDataCertCount_NoContent(OctetArray& signedData)
{
    SignedData sd;
    int rc = openSignedData(OctetView(signedData), kVerify, &sd);
    if (rc != 0)
        return rc;
    if (sd.getVersion() != 0 && sd.getVersion() != 1) {
        QL_TRACE(*this, kVerify, 3430, "Not Supported Version");
        return 3430;
    }
    EncapsulatedContentInfo eci;
    SignerInfos infos;
    if ((rc = readContentAndSigners(sd, kVerify, &eci, &infos)) != 0)
        return rc;
    if (eci.geteContentPresent()) {
        QL_TRACE(*this, kVerify, 3330, "Not Support.. Too_Many_SignerInfo");
        return 3330;
    }
    ExtendedCertificatesAndCertificates certs;
    rc = certs.doASNDecoding(sd.getCertificates());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kVerify, rc, certs, "failed to decode certificates");
        return rc;
    }
    certificates_.clear();
    for (int i = 0; i < certs.getIndex(); ++i)
        certificates_.emplace_back(certs.getExtendedCertificatesAndCertificate(i));
    return 0;
}

int CtSignedData::getSignedDataCert(int index, OctetArray* out)
{
    // The index is checked against getSignedDataCertCount(); the certificate is copied into out.
    if (index < 0 || index >= getSignedDataCertCount()) {
        QL_TRACE(*this, kGetCert, 1008, "Invalid Certificate Index");
        return 1008;
    }
    out->setOctetValue(certificates_[size_t(index)]);
    return 0;
}

// ---- co-signing ----

int CtSignedData::makeDigestAlgorithmIdentifier(const char* digestOID, OctetArray& digestAlgorithms,
                                                OctetArray* out)
{
    // If the algorithm is already listed, the input list is returned unchanged; otherwise it is
    // appended, so {SHA-1} plus SHA-256 gives a list of two.
    DigestAlgorithmIdentifiers algs;
    int rc = algs.doASNDecoding(digestAlgorithms);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kMakeDigestAlgs, rc, algs, "failed to decode DigestAlgorithmIdentifiers");
        return rc;
    }
    for (int i = 0; i < algs.getCount(); ++i) {
        AlgorithmIdentifier alg;
        OctetArray one(algs.getDigestAlgorithmIdentifier(i));
        rc = alg.doASNDecoding(one);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kMakeDigestAlgs, rc, alg, "failed to decode AlgorithmIdentifier");
            return rc;
        }
        // An algorithm identifier that fails to decode aborts the merge, even if a later entry
        // would have matched.
        if (same(alg.getAlgorithm(), digestOID)) {
            out->setOctetValue(digestAlgorithms);
            return 0;
        }
    }
    // Ten listed algorithms already fill the list; adding an eleventh is refused with 3331.
    if (algs.getCount() >= kMaxListed) {
        QL_TRACE(*this, kMakeDigestAlgs, 3331, "Too_Many_DigestAlgorithm");
        return 3331;
    }
    DigestAlgorithmIdentifier added;
    added.setAlgorithm(digestOID);
    algs.setDigestAlgorithmIdentifiers(added.doASNEncoding());
    out->setOctetValue(algs.doASNEncoding());
    return 0;
}

// Produces a version-1 SignerInfo over the raw content, with no attributes; the sid and keyUsage
// come from checkSignerCertificate.
int CtSignedData::makeSignerInfo(const char* digestOID, const char* keyAlgorithmOID,
                                 OctetArray& content, OctetArray& signerCertificate,
                                 OctetArray& privateKey, OctetArray* out)
{
    SignerInfo si;
    si.setVersion(1);
    int rc = checkSignerCertificate(signerCertificate, 1, &si, kMakeSigner);
    if (rc != 0)
        return rc;
    Certificate cert;
    cert.doASNDecoding(signerCertificate);
    std::string certKeyAlg = cert.getSubjectKeyAlgorithmOID();
    std::string curve = cert.getSubjectKeyAlgorithmEccCurveOID();
    int sigId = 0, code = 0;
    // KCDSA keys are refused here with 3408, without a trace entry.
    if (same(keyAlgorithmOID, kKcdsa))
        return 3408;
    // The key algorithm is the caller's OID, while the curve comes from the certificate.
    rc = signatureIds(keyAlgorithmOID, digestOID, curve.c_str(), true, &sigId, &code);
    if (rc == 3326) {
        QL_TRACE(*this, kMakeSigner, 3326, "not support Ecc curve");
        return rc;
    }
    if (rc != 0)
        return rc;
    OctetArray signature;
    OctetArray key(same(keyAlgorithmOID, kEc) ? coreEcKey(privateKey) : OctetArray(privateKey));
    rc = twoCalls(
        [&](unsigned char* b, int* n) {
            // The content is hashed inside QLC_Sign; no digest is made here.
            return QLC_Sign(sigId, code, key.getOctetValue(), key.getOctetLength(),
                            nullptr, 0, content.getOctetValue(), content.getOctetLength(), b, n, 0);
        },
        &signature);
    if (rc != 0) {
        QL_TRACE(*this, kMakeSigner, rc, "failed to sign data");
        return rc;
    }
    if (same(keyAlgorithmOID, kEc))
        toDerSignature(signature);
    si.setDigestAlgorithm(digestOID);
    si.setDigestEncryptionAlgorithm(keyAlgorithmOID);
    si.setEncryptedDigest(signature);
    out->setOctetValue(si.doASNEncoding());
    return 0;
}

int CtSignedData::AddSignDataInParallel(OctetArray& signedData, OctetArray& signerCertificate,
                                        const char* digestOID, const char* keyAlgorithmOID,
                                        OctetArray& privateKey, OctetArray* out, OctetArray* content)
{
    // The two entry points differ only in the function label and the codes for a missing content
    // and for too many signers.
    static const CoSigning how = {kAdd, 3319, "Content Valus is NULL", 3331};
    return addParallelSigner(how, signedData, signerCertificate, digestOID, out, content,
                             [&](OctetArray& data, OctetArray* signerInfo) {
                                 return makeSignerInfo(digestOID, keyAlgorithmOID, data, signerCertificate,
                                                       privateKey, signerInfo);
                             });
}

int CtSignedData::AddP1toP7SignDataInParallel(OctetArray& signedData, OctetArray& signerCertificate,
                                              const char* digestOID, const char* keyAlgorithmOID,
                                              OctetArray& signature, OctetArray* out, OctetArray* content)
{
    static const CoSigning how = {kAddP1, 3318, "SignedData_ContentValus_is_NULL", 3330};
    // The signature was made elsewhere, so the content passed to the callback is not used.
    return addParallelSigner(how, signedData, signerCertificate, digestOID, out, content,
                             [&](OctetArray&, OctetArray* signerInfo) {
                                 if (!knownDigest(digestOID)) {
                                     QL_TRACE(*this, kAddP1, 3411, "Invalid DigestAlgorithms_OID");
                                     return 3411;
                                 }
                                 if (!dottedOid(keyAlgorithmOID)) {
                                     QL_TRACE(*this, kAddP1, 3408, "Invalid DigestEncryptionAlgorithm_OID");
                                     return 3408;
                                 }
                                 SignerInfo si;
                                 si.setVersion(1);
                                 int rc = checkSignerCertificate(signerCertificate, 1, &si, kAddP1);
                                 if (rc != 0)
                                     return rc;
                                 // An EC signature is rewritten as DER when it is still raw r||s.
                                 OctetArray value(signature);
                                 if (same(keyAlgorithmOID, kEc))
                                     toDerSignature(value);
                                 si.setDigestAlgorithm(digestOID);
                                 si.setDigestEncryptionAlgorithm(keyAlgorithmOID);
                                 si.setEncryptedDigest(value);
                                 signerInfo->setOctetValue(si.doASNEncoding());
                                 return 0;
                             });
}

// Steps, in order: decode and check the SignedData, find the content, merge the digest algorithms,
// check the certificate and signer caps, make the new SignerInfo, append, and re-encode.
int CtSignedData::addParallelSigner(const CoSigning& how, OctetArray& signedData, OctetArray& signerCertificate,
                                    const char* digestOID, OctetArray* out, OctetArray* content,
                                    const std::function<int(OctetArray&, OctetArray*)>& makeSigner)
{
    const char* fn = how.fn;
    if (signedData.getOctetLength() <= 0) {
        QL_TRACE(*this, fn, 1008, "SignedData is NULL");
        return 1008;
    }
    SignedData sd;
    int rc = openSignedData(OctetView(signedData), fn, &sd);
    if (rc != 0)
        return rc;
    // Each missing part has its own code, checked before anything is decoded further.
    if (sd.getDigestAlgorithms().getOctetLength() == 0) {
        QL_TRACE(*this, fn, 3327, "DigestAlgorithmIdentifier Valus is NULL");
        return 3327;
    }
    if (sd.getContentInfo().getOctetLength() == 0) {
        QL_TRACE(*this, fn, 3336, "ContentInfo Valus is NULL");
        return 3336;
    }
    if (!sd.getCertificatesPresent()) {
        QL_TRACE(*this, fn, 3310, "Certificates is Not Exist.");
        return 3310;
    }
    if (sd.getCertificates().getOctetLength() == 0) {
        QL_TRACE(*this, fn, 3318, "Certificates Valus is NULL");
        return 3318;
    }
    if (sd.getSignerInfos().getOctetLength() == 0) {
        QL_TRACE(*this, fn, 3338, "SignerInfo Valus is NULL");
        return 3338;
    }
    EncapsulatedContentInfo eci;
    rc = eci.doASNDecoding(sd.getContentInfo());
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, eci, "failed to decode ContentInfo");
        return rc;
    }
    OctetArray data;
    // Embedded content is used first; the caller's content only for a detached SignedData.
    if (eci.geteContentPresent()) {
        data.setOctetValue(eci.geteContent());
    } else if (content != nullptr && content->getOctetLength() > 0) {
        data.setOctetValue(*content);
    } else {
        QL_TRACE(*this, fn, how.noContentCode, how.noContentMsg);
        return how.noContentCode;
    }
    OctetArray digestAlgs;
    rc = makeDigestAlgorithmIdentifier(digestOID, sd.getDigestAlgorithms(), &digestAlgs);
    if (rc != 0)
        return rc;

    ExtendedCertificatesAndCertificates certs;
    rc = certs.doASNDecoding(sd.getCertificates());
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, certs, "failed to decode certificates");
        return rc;
    }
    // Ten certificates already present refuse a co-signer, keeping at most ten after the append.
    if (certs.getIndex() >= kMaxListed) {
        QL_TRACE(*this, fn, 3318, " Certificate Too Many");
        return 3318;
    }
    SignerInfos infos;
    rc = infos.doASNDecoding(sd.getSignerInfos());
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, infos, "failed to decode SignerInfos");
        return rc;
    }
    // Ten existing signers refuse another; the new one would be the eleventh.
    if (infos.getCount() >= kMaxSigners) {
        QL_TRACE(*this, fn, how.tooManySignersCode, "Too_Many_SignerInfo");
        return how.tooManySignersCode;
    }
    OctetArray newSigner;
    // The new signer is made before anything is appended, so a failure leaves out untouched.
    rc = makeSigner(data, &newSigner);
    if (rc != 0)
        return rc;
    // The signer's certificate goes after the existing ones, and the new SignerInfo after the
    // existing signers.
    certs.setExtendedCertificatesAndCertificates(signerCertificate);
    infos.setSignerInfos(newSigner);

    // The content element, the CRLs and the existing signers go over as
    // they came; the version stays 3 where the input had it (key-identifier
    // signers or another content type need it).
    SignedData merged;
    // A version of 3 or more is kept; anything lower becomes 1, so a version-0 input comes out as
    // version 1.
    merged.setVersion(sd.getVersion() >= 3 ? sd.getVersion() : 1);
    merged.setDigestAlgorithms(digestAlgs);
    merged.setContentInfo(sd.getContentInfo());
    merged.setCertificates(certs.doASNEncoding());
    if (sd.getCrlsPresent())
        merged.setCrls(sd.getCrls());
    merged.setSignerInfos(infos.doASNEncoding());
    // The result is always inside a ContentInfo, whatever form the input had.
    ContentInfo ci;
    ci.setContentType(kIdSignedData);
    ci.setContent(merged.doASNEncoding());
    out->setOctetValue(ci.doASNEncoding());
    return 0;
}
