/*
 * Builds and opens PKCS#7 signed-and-enveloped messages with one RSA signer and one RSA recipient.
 * Making goes through seal: the content key is RSA-encrypted to the recipient certificate's key, a
 * signature (computed here or supplied ready-made) and the content are each encrypted under that
 * key with one random IV, and the recipient, signer, certificate and EncryptedContentInfo are
 * assembled into a ContentInfo. Opening goes through open: the message is decoded, the content key
 * is unwrapped with the recipient's private key or taken as given, and content and signature are
 * decrypted. The signature is then checked against a DigestInfo recomputed over the plaintext,
 * using the signer certificate the message carries. A Form record gives each public entry point
 * its trace name, codes and messages, so seal and open hold the shared steps once.
 */
#include "pkcs7/CtSignedAndEnvelopedData.h"

#include "ASN1/asnOctetString.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/ContentInfo.h"
#include "commonasn/DigestInfo.h"
#include "interface/QLTAsymmetric.h"
#include "pkcs12/EncryptedData.h"
#include "pkcs7/EnvelopeSupport.h"
#include "pkcs7/EnvelopedData.h"
#include "pkcs7/RSAPrivateKey.h"
#include "pkcs7/RSAPublicKey.h"
#include "pkcs7/SignedAndEnvelopedData.h"
#include "pkcs7/SignedData.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/ExtendedCertificatesAndCertificates.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/IssuerAndSerialNumber.h"
#include "rfc3280/KeyUsage.h"
#include "rfc3280/SubjectPublicKeyInfo.h"
#include "rfc3280/TBSCertificate.h"
#include "util/CComUTIL.h"

#include <cstring>
#include <string>
#include <vector>

using qltoolkit::CComUTIL;
using qltoolkit::OctetArray;

namespace {

// Trace names: each entry point reports failures under its own name, which Form::fn carries into
// seal and open.
const char kMake[] = "CtSignedAndEnvelopedData::makeSignedAndEnvelopedData";
const char kMakeByMD[] = "CtSignedAndEnvelopedData::makeSignedAndEnvelopedDataByEncryptedMD";
const char kOpen[] = "CtSignedAndEnvelopedData::VerifyAndDecryptData";
const char kOpenByKey[] = "CtSignedAndEnvelopedData::VerifyAndDecryptDataByCEKey";
const char kParsing[] = "CtSignedAndEnvelopedData::ParsingSignedAndEnvelopedData";
const char kDigestInfo[] = "CtSignedAndEnvelopedData::makeMessageDigestInfo";
// Fixed OIDs written into or compared against messages; kSha1WithRsa is the signature OID the
// pre-signed form writes whatever digest it names.
const char kIdData[] = "1.2.840.113549.1.7.1";
const char kSha1WithRsa[] = "1.2.840.113549.1.1.5";
const char kIdSignedAndEnvelopedData[] = "1.2.840.113549.1.7.4";
const char kKeyUsage[] = "2.5.29.15";

// The signature OID written for an RSA signer by the digest's hash id;
// null for a digest without one (MD5, HAS-160).
const char* rsaSignatureOid(int hashId)
{
    // Only four hash ids map; any other, even one VX_GetHASHAlgorithm accepts, yields null, which
    // makeSignedAndEnvelopedData turns into 3411.
    switch (hashId) {
    case 220: return "1.2.840.113549.1.1.5";
    case 221: return "1.2.840.113549.1.1.11";
    case 222: return "1.2.840.113549.1.1.12";
    case 223: return "1.2.840.113549.1.1.13";
    default: return nullptr;
    }
}

// The key types this file accepts as RSA; a VX_GetASYMMAlgorithm result outside 511..514 is
// refused wherever an RSA key is required.
bool isRsaKeyType(int keyType) { return keyType >= 511 && keyType <= 514; }

// Block length of a core cipher: the IV length of its CBC mode.
int blockBytes(int cipher) { return cipher == 410 || cipher == 420 || cipher == 430 ? 8 : 16; }

// Lengths are compared first, so memcmp never reads past the shorter buffer; two empty arrays
// compare equal without either buffer being read.
bool equalBytes(const OctetArray& a, const OctetArray& b)
{
    return a.getOctetLength() == b.getOctetLength() &&
           (a.getOctetLength() == 0 ||
            memcmp(a.getOctetValue(), b.getOctetValue(), size_t(a.getOctetLength())) == 0);
}

// A core call whose output size varies, into an OctetArray (the scratch
// copy wiped when the output is secret).
template <class Call>
int coreCall(Call call, OctetArray* out, bool secret)
{
    // On failure the code is returned before out is touched, so out keeps its previous value.
    unsigned char* b = nullptr;
    int n = 0;
    int rc = qlt::coreOutput(call, &b, &n, secret);
    if (rc != 0)
        return rc;
    // The bytes are copied into out first, because wipeFree releases b right after.
    out->setOctetValue(b, n);
    qlt::wipeFree(b, size_t(n) + 2);
    return 0;
}

// Key type and scheme pass through unchanged: signing uses it with the signer's private key and
// 31, key transport with the recipient's public key and 32.
int rsaEncrypt(int keyType, int scheme, OctetArray& key, const OctetArray& data, OctetArray* out)
{
    return coreCall(
        [&](unsigned char* b, int* n) {
            return QLC_AsymmEncrypt(keyType, scheme, key.getOctetValue(), key.getOctetLength(),
                                    data.getOctetValue(), data.getOctetLength(), b, n, 0);
        },
        out, false);
}

// The output is marked secret so its scratch copy is wiped; open uses this with the signer's
// public key to recover the signed block.
int rsaDecrypt(int keyType, int scheme, OctetArray& key, const OctetArray& data, OctetArray* out)
{
    return coreCall(
        [&](unsigned char* b, int* n) {
            return QLC_AsymmDecrypt(keyType, scheme, key.getOctetValue(), key.getOctetLength(),
                                    data.getOctetValue(), data.getOctetLength(), b, n);
        },
        out, true);
}

// A plain hash of data by toolkit hash id, reached only through digestInfo.
int digest(int hashId, const OctetArray& data, OctetArray* out)
{
    return coreCall(
        [&](unsigned char* b, int* n) {
            return QLC_Digest(hashId, data.getOctetValue(), data.getOctetLength(), b, n);
        },
        out, false);
}

// The DER DigestInfo a PKCS#1 v1.5 signature over `content` carries.
int digestInfo(const char* digestOid, int hashId, const OctetArray& content, OctetArray* out)
{
    // Signing and verification both build the block here, so they agree byte for byte; the OID
    // written is the caller's string, not one derived from hashId.
    OctetArray md;
    int rc = digest(hashId, content, &md);
    if (rc != 0)
        return rc;
    DigestInfo info;
    info.setDigestAlgorithm(digestOid);
    info.setDigest(md);
    out->setOctetValue(info.doASNEncoding());
    return 0;
}

// A certificate and its TBSCertificate; the failing decoder's code,
// recorded on `self`.
int readCertificate(CToolkitBase& self, const char* fn, OctetArray& der, Certificate& cert,
                    TBSCertificate& tbs)
{
    // cert is left decoded for the caller; tbs is decoded from its TBSCertificate field only after
    // the outer decode succeeds.
    int rc = cert.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, cert, "failed to decode Certificate");
        return rc;
    }
    rc = tbs.doASNDecoding(cert.getTbsCertificate());
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, tbs, "failed to decode TBSCertificate");
        return rc;
    }
    return 0;
}

// The DER IssuerAndSerialNumber that names a certificate; used as both the recipient and the
// signer identifier, and matched field by field by findSigner when opening.
OctetArray issuerAndSerial(TBSCertificate& tbs)
{
    IssuerAndSerialNumber ias;
    ias.setIssuer(tbs.getIssuer());
    ias.setSerialNumber(tbs.getSerialNumber());
    return OctetArray(ias.doASNEncoding());
}

// The recipient's RSAPublicKey, from a certificate whose key may encipher
// keys (first key-usage byte 0x20 or 0x30).
int recipientKey(CToolkitBase& self, const char* fn, OctetArray& certificate, TBSCertificate& tbs,
                 OctetArray* key)
{
    // The decoded Certificate stays local: only tbs and key leave this function.
    Certificate cert;
    int rc = readCertificate(self, fn, certificate, cert, tbs);
    if (rc != 0)
        return rc;
    SubjectPublicKeyInfo spki;
    if ((rc = spki.doASNDecoding(tbs.getSubjectPublicKeyInfo())) != 0) {
        QL_TRACE_FROM(self, fn, rc, spki, "failed to decode SubjectPublicKeyInfo");
        return rc;
    }
    Extensions exts;
    if ((rc = exts.doASNDecoding(tbs.getExtensions())) != 0) {
        QL_TRACE_FROM(self, fn, rc, exts, "failed to decode Extensions");
        return rc;
    }
    // When several key-usage extensions appear, the last one found is the one decoded below.
    OctetArray usage;
    for (int i = 0; i < exts.getCounter(); ++i) {
        Extension ext;
        if ((rc = ext.doASNDecoding(exts.getExtension(i))) != 0) {
            QL_TRACE_FROM(self, fn, rc, ext, "failed to decode Extension");
            return rc;
        }
        const char* id = ext.getExtnID();
        if (id != nullptr && strcmp(id, kKeyUsage) == 0)
            usage.setOctetValue(ext.getExtnValue());
    }
    KeyUsage ku;
    if ((rc = ku.doASNDecoding(usage)) != 0) {
        QL_TRACE_FROM(self, fn, rc, ku, "failed to decode KeyUsage");
        return rc;
    }
    if (ku.getKeyUsageValue() != 3) {
        QL_TRACE(self, fn, 3066, " Wrong Key Type");
        return 3066;
    }
    // The subject public key bits are returned as they stand; seal decodes them as an RSAPublicKey
    // for key transport.
    key->setOctetValue(spki.getSubjectPublicKey());
    return 0;
}

// The embedded certificate the signer names by issuer and serial number.
int findSigner(CToolkitBase& self, const char* fn, OctetArray& certificateSet, OctetArray& issuerAndSerialDer,
               OctetArray* found)
{
    // Certificates that fail to decode are skipped rather than failing the search; the first one
    // whose issuer and serial both match byte for byte is returned, so a later duplicate is never
    // reached.
    IssuerAndSerialNumber wanted;
    int rc = wanted.doASNDecoding(issuerAndSerialDer);
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, wanted, "failed to decode IssuerAndSerialNumber");
        return rc;
    }
    ExtendedCertificatesAndCertificates certs;
    if ((rc = certs.doASNDecoding(certificateSet)) != 0) {
        QL_TRACE_FROM(self, fn, rc, certs, "failed to decode certificates");
        return rc;
    }
    for (int i = 0; i < certs.getIndex(); ++i) {
        Certificate cert;
        TBSCertificate tbs;
        OctetArray& der = certs.getExtendedCertificatesAndCertificate(i);
        if (cert.doASNDecoding(der) != 0 || tbs.doASNDecoding(cert.getTbsCertificate()) != 0)
            continue;
        if (equalBytes(tbs.getIssuer(), wanted.getIssuer()) &&
            equalBytes(tbs.getSerialNumber(), wanted.getSerialNumber())) {
            found->setOctetValue(der);
            return 0;
        }
    }
    // Reached when no decodable certificate matches, an empty set included.
    QL_TRACE(self, fn, 3318, "Fail To Compare Cert SerialNUmber");
    return 3318;
}

// The single RecipientInfo of a decoded message.
int soleRecipient(CToolkitBase& self, const char* fn, SignedAndEnvelopedData& sae, RecipientInfo* recipient)
{
    // Exactly one RecipientInfo is accepted: zero or several give 3329.
    RecipientInfos recipients;
    int rc = recipients.doASNDecoding(sae.getRecipientInfos());
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, recipients, "failed to decode RecipientInfos");
        return rc;
    }
    if (recipients.getCounter() != 1) {
        QL_TRACE(self, fn, 3329, "Invalid RecipientInfo Value");
        return 3329;
    }
    if ((rc = recipient->doASNDecoding(recipients.getRecipientInfo(0))) != 0) {
        QL_TRACE_FROM(self, fn, rc, *recipient, "failed to decode RecipientInfo");
        return rc;
    }
    return 0;
}

int decodeMessage(CToolkitBase& self, const char* fn, OctetArray& message, SignedAndEnvelopedData& sae)
{
    // Two layers, the ContentInfo wrapper and then its content as SignedAndEnvelopedData; the
    // first failing layer's code is returned and traced.
    ContentInfo ci;
    int rc = ci.doASNDecoding(message);
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, ci, "failed to decode ContentInfo");
        return rc;
    }
    if ((rc = sae.doASNDecoding(ci.getContent())) != 0) {
        QL_TRACE_FROM(self, fn, rc, sae, "failed to decode SignedAndEnvelopedData");
        return rc;
    }
    return 0;
}

} // namespace

// The differences between the forms of making and opening: everything
// else is said once, in seal and open.
struct CtSignedAndEnvelopedData::Form {
    // Each public entry point passes one constant Form. Making forms fill only the making fields
    // and opening forms only the opening ones, since seal and open each read their own half.
    const char* fn;
    // Making.
    int recipientVersion;
    const char* signatureOid;  // null: by the digest, as rsaSignatureOid
    const char* contentType;   // of the EncryptedContentInfo
    int cipherCode;            // an unknown content-encryption OID
    const char* cipherMsg;
    const char* encryptDigestMsg;
    const char* encryptContentMsg;
    // Opening.
    int openCipherCode;
    const char* openCipherMsg;
    const char* decryptContentMsg;
    const char* digestMsg;
};

namespace {

// The making forms differ in recipient version, signature OID choice, EncryptedContentInfo content
// type and messages; the opening forms differ in their unknown-cipher code and messages.
const CtSignedAndEnvelopedData::Form kWithKey = {
    kMake, 0, nullptr, kIdData, 3410, "Wrong Msg Encypt Algorithm", "Fail To Encrypt Symm", "Fail To Encrypt Symm",
    0, nullptr, nullptr, nullptr};
const CtSignedAndEnvelopedData::Form kWithSignature = {
    kMakeByMD, 1, kSha1WithRsa, kIdSignedAndEnvelopedData, 3410, "Not Support Encrypt Algorithm",
    "fail to Encrypt EncryptedMessageDigest", "fail to Encrypt Content", 0, nullptr, nullptr, nullptr};
const CtSignedAndEnvelopedData::Form kOpenWithKey = {
    kOpen, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 3410, "Not Supported Symm Algorithm",
    " Fail To Decrypt EncryptedContent Data", " Fail to generate MD"};
const CtSignedAndEnvelopedData::Form kOpenWithContentKey = {
    kOpenByKey, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 3411, "Not Supported HASH Algorithm",
    "Fail To Generate EncryptedContent", "Fail To Generate MD"};

} // namespace

CtSignedAndEnvelopedData::CtSignedAndEnvelopedData() = default;
CtSignedAndEnvelopedData::~CtSignedAndEnvelopedData() = default;

// Signs and seals in one call: the signer's PKCS#1 RSAPrivateKey DER signs here, and the signer's
// certificate is embedded so the reader can verify.
int CtSignedAndEnvelopedData::makeSignedAndEnvelopedData(
    int version, OctetArray& content, OctetArray& contentKey, const char* contentEncryptionOid,
    const char* digestOid, const char* asymmetricOid, OctetArray& signerPrivateKey,
    OctetArray& signerCertificate, OctetArray& recipientCertificate, OctetArray* out)
{
    // The signature: PKCS#1 v1.5 over the DigestInfo of the content. Only
    // digests with an RSA signature OID are taken.
    auto sign = [&](OctetArray* signature) -> int {
        // These checks run inside the callback, which seal calls only after the recipient key has
        // been wrapped, so recipient errors are reported first.
        int hashId = 0;
        if (digestOid == nullptr || CComUTIL::VX_GetHASHAlgorithm(digestOid, &hashId) != 0 ||
            rsaSignatureOid(hashId) == nullptr) {
            QL_TRACE(*this, kMake, 3411, "Wrong Msg Digest Algorithm");
            return 3411;
        }
        OctetArray info;
        int rc = digestInfo(digestOid, hashId, content, &info);
        if (rc != 0) {
            QL_TRACE(*this, kMake, rc, "Fail To Generate MD");
            return rc;
        }
        RSAPrivateKey signerRsa;
        if ((rc = signerRsa.doASNDecoding(signerPrivateKey)) != 0) {
            QL_TRACE_FROM(*this, kMake, rc, signerRsa, "failed to decode RSAPrivateKey");
            return rc;
        }
        // The key type comes from the OID together with the modulus length in bytes; a pair that
        // maps outside 511..514 gives 3409.
        int signerKeyType = 0;
        if (CComUTIL::VX_GetASYMMAlgorithm(asymmetricOid, signerRsa.getModulus()->getOctetLength(),
                                           &signerKeyType) != 0 ||
            !isRsaKeyType(signerKeyType)) {
            QL_TRACE(*this, kMake, 3409, "Wrong Msg Signature Algorithm");
            return 3409;
        }
        // The private key DER goes straight to the core encrypt call; the result is the raw
        // signature that seal later encrypts under the content key.
        if ((rc = rsaEncrypt(signerKeyType, 31, signerPrivateKey, info, signature)) != 0) {
            QL_TRACE(*this, kMake, rc, "Fail To Generate Signature");
            return rc;
        }
        return 0;
    };
    return seal(kWithKey, version, content, contentKey, contentEncryptionOid, digestOid, asymmetricOid, sign,
                signerCertificate, recipientCertificate, out);
}

// For a signer whose key is used elsewhere: encryptedMessageDigest is copied as the finished
// signature, and the signature OID written is kSha1WithRsa whatever digestOid names.
int CtSignedAndEnvelopedData::makeSignedAndEnvelopedDataByEncryptedMD(
    int version, OctetArray& content, OctetArray& contentKey, const char* contentEncryptionOid,
    const char* digestOid, const char* asymmetricOid, OctetArray& encryptedMessageDigest,
    OctetArray& signerCertificate, OctetArray& recipientCertificate, OctetArray* out)
{
    auto given = [&](OctetArray* signature) -> int {
        // The digest is named in the message for the reader to recompute:
        // one the toolkit does not know would make a message nobody opens.
        int hashId = 0;
        if (digestOid == nullptr || CComUTIL::VX_GetHASHAlgorithm(digestOid, &hashId) != 0) {
            QL_TRACE(*this, kMakeByMD, 3411, "Wrong Msg Digest Algorithm");
            return 3411;
        }
        signature->setOctetValue(encryptedMessageDigest);
        return 0;
    };
    return seal(kWithSignature, version, content, contentKey, contentEncryptionOid, digestOid, asymmetricOid,
                given, signerCertificate, recipientCertificate, out);
}

int CtSignedAndEnvelopedData::seal(const Form& form, int version, OctetArray& content, OctetArray& contentKey,
                                   const char* contentEncryptionOid, const char* digestOid,
                                   const char* asymmetricOid,
                                   const std::function<int(OctetArray* signature)>& sign,
                                   OctetArray& signerCertificate, OctetArray& recipientCertificate,
                                   OctetArray* out)
{
    const char* fn = form.fn;
    // Only version 1 is produced, for both making forms, since both pass through here.
    if (version != 1) {
        QL_TRACE(*this, fn, 3430, "Wrong Signed Envelop Data version");
        return 3430;
    }
    // The recipient and its wrapped content key.
    TBSCertificate recipientTbs;
    OctetArray transportKey;
    // recipientTbs is filled for issuerAndSerial below; transportKey receives the RSAPublicKey
    // DER.
    int rc = recipientKey(*this, fn, recipientCertificate, recipientTbs, &transportKey);
    if (rc != 0)
        return rc;
    RSAPublicKey recipientRsa;
    if ((rc = recipientRsa.doASNDecoding(transportKey)) != 0) {
        QL_TRACE_FROM(*this, fn, rc, recipientRsa, "failed to decode RSAPublicKey");
        return rc;
    }
    int keyType = 0;
    // The OID must map, for this modulus length, to an RSA key type; it is also written as the
    // RecipientInfo's key-encryption algorithm, which open checks the same way.
    if (asymmetricOid == nullptr ||
        CComUTIL::VX_GetASYMMAlgorithm(asymmetricOid, recipientRsa.getModulus()->getOctetLength(),
                                       &keyType) != 0 ||
        !isRsaKeyType(keyType)) {
        QL_TRACE(*this, fn, 3408, "Wrong Encrypt Algorithm");
        return 3408;
    }
    OctetArray encryptedKey;
    // The key is wrapped before any signing or content encryption, so a bad recipient certificate
    // or OID fails before that work.
    if ((rc = rsaEncrypt(keyType, 32, transportKey, contentKey, &encryptedKey)) != 0) {
        QL_TRACE(*this, fn, rc, "Fail to Encrypt Asymm Data");
        return rc;
    }
    RecipientInfo recipient;
    recipient.setVersion(form.recipientVersion);
    OctetArray recipientId = issuerAndSerial(recipientTbs);
    recipient.setIssuerAndSerialNumber(recipientId);
    recipient.setKeyEncryptionAlgorithm(asymmetricOid);
    recipient.setEncryptedKey(encryptedKey);
    RecipientInfos recipients;
    // A set of one RecipientInfo, which is what soleRecipient requires on opening.
    recipients.setRecipientInfos(recipient.doASNEncoding());

    OctetArray signature;
    // sign is one of the two callbacks above; it traces its own failure, and its code is returned
    // unchanged.
    if ((rc = sign(&signature)) != 0)
        return rc;

    // Signature and content under the content key, with one IV drawn for
    // this message (CBC needs an unpredictable IV; the format holds one).
    int cipher = 0, mode = 0;
    // An unknown content cipher gives form.cipherCode, which is 3410 for both making forms.
    if (contentEncryptionOid == nullptr ||
        CComUTIL::VX_GetSYMMAlgorithm(contentEncryptionOid, &cipher, &mode) != 0) {
        QL_TRACE(*this, fn, form.cipherCode, form.cipherMsg);
        return form.cipherCode;
    }
    // The IV length follows the cipher's block: 8 bytes for ciphers 410, 420 and 430, and 16 for
    // any other, so every message carries one.
    std::vector<unsigned char> iv(size_t(blockBytes(cipher)), 0);
    if ((rc = QLC_GenRandom(103, int(iv.size()), iv.data())) != 0) {
        QL_TRACE(*this, fn, rc, "Fail To Generate IV");
        return rc;
    }
    OctetArray encryptedDigest, encryptedContent;
    // Signature and content are encrypted separately under the same key and IV; open reverses both
    // with the IV it reads from the message.
    rc = qlenvelope::symmetric(true, cipher, mode, contentKey.getOctetValue(), contentKey.getOctetLength(),
                               iv.data(), int(iv.size()), signature.getOctetValue(),
                               signature.getOctetLength(), &encryptedDigest);
    if (rc != 0) {
        QL_TRACE(*this, fn, rc, form.encryptDigestMsg);
        return rc;
    }
    rc = qlenvelope::symmetric(true, cipher, mode, contentKey.getOctetValue(), contentKey.getOctetLength(),
                               iv.data(), int(iv.size()), content.getOctetValue(), content.getOctetLength(),
                               &encryptedContent);
    if (rc != 0) {
        QL_TRACE(*this, fn, rc, form.encryptContentMsg);
        return rc;
    }

    // The signer.
    Certificate signerCert;
    TBSCertificate signerTbs;
    // The signer certificate is decoded only here, after encryption; if it fails, the call returns
    // with out unwritten.
    if ((rc = readCertificate(*this, fn, signerCertificate, signerCert, signerTbs)) != 0)
        return rc;
    SignerInfo signer;
    signer.setVersion(1);
    OctetArray signerId = issuerAndSerial(signerTbs);
    signer.setIssuerAndSerialNumber(signerId);
    signer.setDigestAlgorithm(digestOid);
    int hashId = 0;
    // For the key form, a null signatureOid is filled from the digest; makeSignedAndEnvelopedData
    // has already refused digests without one, so the OID written there is not null.
    const char* signatureOid = form.signatureOid;
    if (signatureOid == nullptr && digestOid != nullptr && CComUTIL::VX_GetHASHAlgorithm(digestOid, &hashId) == 0)
        signatureOid = rsaSignatureOid(hashId);
    signer.setDigestEncryptionAlgorithm(signatureOid);
    signer.setEncryptedDigest(encryptedDigest);
    SignerInfos signers;
    signers.setSignerInfos(signer.doASNEncoding());
    DigestAlgorithmIdentifier digestAlg;
    digestAlg.setAlgorithm(digestOid);
    DigestAlgorithmIdentifiers digestAlgs;
    digestAlgs.setDigestAlgorithmIdentifiers(digestAlg.doASNEncoding());
    ExtendedCertificatesAndCertificates certs;
    // The signer's certificate, as given, is the only certificate carried; open looks for the
    // signer among these.
    certs.setExtendedCertificatesAndCertificates(signerCertificate);

    OctetArray eci;
    {
        // The IV is written as an OCTET STRING in the algorithm parameters, the only place the
        // message holds it.
        qltoolkit::asnOctetString ivString;
        ivString.setValue(iv.data(), int(iv.size()));
        EncryptedContentInfo info;
        info.setContentType(form.contentType);
        info.setContentEncryptionAlgorithm(contentEncryptionOid, ivString.doASNEncoding());
        info.setEncryptedContent(encryptedContent);
        eci.setOctetValue(info.doASNEncoding());
    }
    SignedAndEnvelopedData sae;
    // Each component is set as separately encoded DER; out changes only at the end, so an earlier
    // failure leaves it untouched.
    sae.setVersion(1);
    sae.setRecipientInfos(recipients.doASNEncoding());
    sae.setDigestAlgorithms(digestAlgs.doASNEncoding());
    sae.setEncryptedContentInfo(eci);
    sae.setCertificates(certs.doASNEncoding());
    sae.setSignerInfos(signers.doASNEncoding());
    ContentInfo ci;
    ci.setContentType(kIdSignedAndEnvelopedData);
    ci.setContent(sae.doASNEncoding());
    out->setOctetValue(ci.doASNEncoding());
    return 0;
}

// Opens with the recipient's PKCS#1 RSAPrivateKey DER; content and signerCertificate may each be
// null when not wanted.
int CtSignedAndEnvelopedData::VerifyAndDecryptData(OctetArray& message, OctetArray& recipientPrivateKey,
                                                   OctetArray* content, OctetArray* signerCertificate)
{
    return open(kOpenWithKey, message, &recipientPrivateKey, nullptr, content, signerCertificate);
}

// Opens with the content key itself, which must have exactly the key length of the message's
// cipher.
int CtSignedAndEnvelopedData::VerifyAndDecryptDataByCEKey(OctetArray& message, OctetArray& contentKey,
                                                          OctetArray* content, OctetArray* signerCertificate)
{
    return open(kOpenWithContentKey, message, nullptr, &contentKey, content, signerCertificate);
}

// Hands out the single recipient's encrypted content key without decrypting anything; once
// decrypted, that key can be given to VerifyAndDecryptDataByCEKey.
int CtSignedAndEnvelopedData::ParsingSignedAndEnvelopedData(OctetArray& message, OctetArray* encryptedKey)
{
    SignedAndEnvelopedData sae;
    int rc = decodeMessage(*this, kParsing, message, sae);
    if (rc != 0)
        return rc;
    RecipientInfo recipient;
    if ((rc = soleRecipient(*this, kParsing, sae, &recipient)) != 0)
        return rc;
    encryptedKey->setOctetValue(recipient.getEncryptedKey());
    return 0;
}

// A DigestInfo over data with a fixed digest OID and hash id, built by the same routine open uses
// to check signatures; out is set only on success.
int CtSignedAndEnvelopedData::makeMessageDigestInfo(OctetArray& data, OctetArray* out)
{
    OctetArray info;
    int rc = digestInfo("1.3.14.3.2.26", 220, data, &info);
    if (rc != 0) {
        QL_TRACE(*this, kDigestInfo, rc, "Fail to generate MD");
        return rc;
    }
    out->setOctetValue(info);
    return 0;
}

int CtSignedAndEnvelopedData::open(const Form& form, OctetArray& message, OctetArray* recipientPrivateKey,
                                   OctetArray* givenContentKey, OctetArray* content,
                                   OctetArray* signerCertificate)
{
    // The private-key path is taken when recipientPrivateKey is non-null; otherwise
    // givenContentKey is dereferenced, so one of the two must be given.
    const char* fn = form.fn;
    SignedAndEnvelopedData sae;
    int rc = decodeMessage(*this, fn, message, sae);
    if (rc != 0)
        return rc;

    // The one recipient and the content key.
    RecipientInfo recipient;
    if ((rc = soleRecipient(*this, fn, sae, &recipient)) != 0)
        return rc;
    // keyType stays 0 on the content-key path, where nothing reads it.
    int keyType = 0;
    if (recipientPrivateKey != nullptr) {
        RSAPrivateKey rsa;
        if ((rc = rsa.doASNDecoding(*recipientPrivateKey)) != 0) {
            QL_TRACE_FROM(*this, fn, rc, rsa, "failed to decode RSAPrivateKey");
            return rc;
        }
        const char* keyOid = recipient.getKeyEncryptionAlgorithm();
        if (keyOid == nullptr ||
            CComUTIL::VX_GetASYMMAlgorithm(keyOid, rsa.getModulus()->getOctetLength(), &keyType) != 0 ||
            !isRsaKeyType(keyType)) {
            QL_TRACE(*this, fn, 3410, "Wrong Msg Decypt Algorithm");
            return 3410;
        }
    }
    std::string cipherOid;
    OctetArray iv, encryptedContent;
    if ((rc = qlenvelope::readEncryptedContentInfo(*this, fn, sae.getEncryptedContentInfo(), &cipherOid,
                                                   &iv, &encryptedContent)) != 0)
        return rc;
    // Key and IV lengths come from the message's cipher OID, not from the caller.
    int cipher = 0, mode = 0, keyBytes = 0, ivBytes = 0;
    if (CComUTIL::VX_GetSYMMAlgorithm(cipherOid.c_str(), &cipher, &mode, &keyBytes, &ivBytes) != 0 ||
        keyBytes <= 0) {
        QL_TRACE(*this, fn, form.openCipherCode, form.openCipherMsg);
        return form.openCipherCode;
    }
    // The IV comes from the message: a mode that takes one gets exactly
    // the length it reads (ECB reads none).
    if (ivBytes > 0 && iv.getOctetLength() != ivBytes) {
        QL_TRACE(*this, fn, 3410, "Invalid IV length");
        return 3410;
    }
    // On the given-key path, for example, a cipher OID mapping to keyBytes 16 and a 24-byte given
    // key return 3410 before any decryption.
    OctetArray contentKey;
    if (recipientPrivateKey != nullptr) {
        // A bad key block goes on with a random key and fails as a wrong key
        // does: one code and message for both (no padding oracle).
        if ((rc = qlenvelope::unwrapContentKey(keyType, 31, *recipientPrivateKey, recipient.getEncryptedKey(),
                                               keyBytes, &contentKey)) != 0) {
            QL_TRACE(*this, fn, rc, form.decryptContentMsg);
            return rc;
        }
    } else if (givenContentKey->getOctetLength() != keyBytes) {
        QL_TRACE(*this, fn, 3410, "Wrong Msg Encypt Algorithm");
        return 3410;
    } else {
        contentKey.setOctetValue(*givenContentKey);
    }
    OctetArray plain;
    // The content is decrypted before the signer is examined, but plain reaches the caller only
    // after the signature matches.
    if ((rc = qlenvelope::symmetric(false, cipher, mode, contentKey.getOctetValue(), keyBytes,
                                    iv.getOctetValue(), iv.getOctetLength(), encryptedContent.getOctetValue(),
                                    encryptedContent.getOctetLength(), &plain)) != 0) {
        QL_TRACE(*this, fn, rc, form.decryptContentMsg);
        return rc;
    }

    // The one signer and its certificate among those the message carries.
    SignerInfos signers;
    if ((rc = signers.doASNDecoding(sae.getSignerInfos())) != 0) {
        QL_TRACE_FROM(*this, fn, rc, signers, "failed to decode SignerInfos");
        return rc;
    }
    // A message with zero or several SignerInfos gives 3331.
    if (signers.getCount() != 1) {
        QL_TRACE(*this, fn, 3331, "Invalid SinerInfo Comun");
        return 3331;
    }
    SignerInfo signer;
    if ((rc = signer.doASNDecoding(signers.getSignerInfo(0))) != 0) {
        QL_TRACE_FROM(*this, fn, rc, signer, "failed to decode SignerInfo");
        return rc;
    }
    // A signer named by key identifier, or a message without certificates, cannot be matched by
    // issuer and serial; both give the same 3318 that findSigner returns for no match.
    if (signer.isKeyIdentifierSid() || !sae.getCertificatesPresent()) {
        QL_TRACE(*this, fn, 3318, "Fail To Compare Cert SerialNUmber");
        return 3318;
    }
    OctetArray signerDer;
    if ((rc = findSigner(*this, fn, sae.getCertificates(), signer.getIssuerAndSerialNumber(), &signerDer)) != 0)
        return rc;
    Certificate cert;
    TBSCertificate tbs;
    // findSigner returns only the DER, so the certificate is decoded again here for its public
    // key.
    if ((rc = readCertificate(*this, fn, signerDer, cert, tbs)) != 0)
        return rc;
    SubjectPublicKeyInfo spki;
    if ((rc = spki.doASNDecoding(tbs.getSubjectPublicKeyInfo())) != 0) {
        QL_TRACE_FROM(*this, fn, rc, spki, "failed to decode SubjectPublicKeyInfo");
        return rc;
    }
    OctetArray publicKey(spki.getSubjectPublicKey());

    // The signature, decrypted with the content key, opened with the
    // signer's key; the block must be exactly the DigestInfo of the
    // signer's digest algorithm over the content.
    // One copy: each call of the getter rebuilds the member's buffer.
    OctetArray encryptedDigest(signer.getEncryptedDigest());
    OctetArray signature;
    // The signature was encrypted under the same key and IV as the content, as seal does.
    if ((rc = qlenvelope::symmetric(false, cipher, mode, contentKey.getOctetValue(), keyBytes,
                                    iv.getOctetValue(), iv.getOctetLength(), encryptedDigest.getOctetValue(),
                                    encryptedDigest.getOctetLength(), &signature)) != 0) {
        QL_TRACE(*this, fn, rc, "Fail To Generate MD");
        return rc;
    }
    RSAPublicKey signerRsa;
    if ((rc = signerRsa.doASNDecoding(publicKey)) != 0) {
        QL_TRACE_FROM(*this, fn, rc, signerRsa, "failed to decode RSAPublicKey");
        return rc;
    }
    // The signer's key type comes from the SignerInfo's signature OID and the modulus length, the
    // same check as when signing.
    int signerKeyType = 0;
    const char* signatureOid = signer.getDigestEncryptionAlgorithm();
    if (signatureOid == nullptr ||
        CComUTIL::VX_GetASYMMAlgorithm(signatureOid, signerRsa.getModulus()->getOctetLength(),
                                       &signerKeyType) != 0 ||
        !isRsaKeyType(signerKeyType)) {
        QL_TRACE(*this, fn, 3408, "Not Supported Asymm Algorithm");
        return 3408;
    }
    OctetArray opened;
    // The signer's public key reverses the private-key encryption done when signing, giving back
    // the DigestInfo block.
    if ((rc = rsaDecrypt(signerKeyType, 32, publicKey, signature, &opened)) != 0) {
        QL_TRACE(*this, fn, rc, "Fail to Decrypt EncryptedDigest");
        return rc;
    }
    int hashId = 0;
    // The digest algorithm is read from the SignerInfo, and the expected block is rebuilt with
    // that same OID string over the decrypted content.
    const char* digestOid = signer.getDigestAlgorithm();
    if (digestOid == nullptr || CComUTIL::VX_GetHASHAlgorithm(digestOid, &hashId) != 0) {
        QL_TRACE(*this, fn, 3411, "Wrong Msg Digest Algorithm");
        return 3411;
    }
    OctetArray expected;
    if ((rc = digestInfo(digestOid, hashId, plain, &expected)) != 0) {
        QL_TRACE(*this, fn, rc, form.digestMsg);
        return rc;
    }
    // The whole block is compared byte for byte, so a different digest, OID, length or any stray
    // byte gives 3314.
    if (!equalBytes(opened, expected)) {
        QL_TRACE(*this, fn, 3314, " Fail to Verify Signed and Envelopdata");
        return 3314;
    }
    // Outputs are written only after verification succeeds; a failure at any step leaves both as
    // they were.
    if (content)
        content->setOctetValue(plain);
    if (signerCertificate)
        signerCertificate->setOctetValue(signerDer);
    return 0;
}
