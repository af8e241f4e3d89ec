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

const char kMake[] = "CtSignedAndEnvelopedData::makeSignedAndEnvelopedData";
const char kOpen[] = "CtSignedAndEnvelopedData::VerifyAndDecryptData";
const char kIdSignedAndEnvelopedData[] = "1.2.840.113549.1.7.4";
const char kKeyUsage[] = "2.5.29.15";

// The signature OID written for an RSA signer by the digest's hash id;
// null for a digest without one (MD5, HAS-160).
const char* rsaSignatureOid(int hashId)
{
    switch (hashId) {
    case 220: return "1.2.840.113549.1.1.5";
    case 221: return "1.2.840.113549.1.1.11";
    case 222: return "1.2.840.113549.1.1.12";
    case 223: return "1.2.840.113549.1.1.13";
    default: return nullptr;
    }
}

bool isRsaKeyType(int keyType) { return keyType >= 511 && keyType <= 514; }

// Block length of a core cipher: the IV length of its CBC mode.
int blockBytes(int cipher) { return cipher == 410 || cipher == 420 || cipher == 430 ? 8 : 16; }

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
    unsigned char* b = nullptr;
    int n = 0;
    int rc = qlt::coreOutput(call, &b, &n, secret);
    if (rc != 0)
        return rc;
    out->setOctetValue(b, n);
    qlt::wipeFree(b, size_t(n) + 2);
    return 0;
}

int rsaEncrypt(int keyType, int scheme, OctetArray& key, const OctetArray& data, OctetArray* out)
{
    return coreCall(
        [&](unsigned char* b, int* n) {
            return QLC_AsymmEncrypt(keyType, scheme, key.getOctetValue(), key.getOctetLength(),
                                    data.getOctetValue(), data.getOctetLength(), b, n, 0);
        },
        out, false);
}

int rsaDecrypt(int keyType, int scheme, OctetArray& key, const OctetArray& data, OctetArray* out)
{
    return coreCall(
        [&](unsigned char* b, int* n) {
            return QLC_AsymmDecrypt(keyType, scheme, key.getOctetValue(), key.getOctetLength(),
                                    data.getOctetValue(), data.getOctetLength(), b, n);
        },
        out, true);
}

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

OctetArray issuerAndSerial(TBSCertificate& tbs)
{
    IssuerAndSerialNumber ias;
    ias.setIssuer(tbs.getIssuer());
    ias.setSerialNumber(tbs.getSerialNumber());
    return OctetArray(ias.doASNEncoding());
}

// The recipient's RSAPublicKey, from a certificate whose key may encipher
// keys (first key-usage byte 0x20 or 0x30).
int recipientKey(CToolkitBase& self, OctetArray& certificate, TBSCertificate& tbs, OctetArray* key)
{
    Certificate cert;
    int rc = readCertificate(self, kMake, certificate, cert, tbs);
    if (rc != 0)
        return rc;
    SubjectPublicKeyInfo spki;
    if ((rc = spki.doASNDecoding(tbs.getSubjectPublicKeyInfo())) != 0) {
        QL_TRACE_FROM(self, kMake, rc, spki, "failed to decode SubjectPublicKeyInfo");
        return rc;
    }
    Extensions exts;
    if ((rc = exts.doASNDecoding(tbs.getExtensions())) != 0) {
        QL_TRACE_FROM(self, kMake, rc, exts, "failed to decode Extensions");
        return rc;
    }
    OctetArray usage;
    for (int i = 0; i < exts.getCounter(); ++i) {
        Extension ext;
        if ((rc = ext.doASNDecoding(exts.getExtension(i))) != 0) {
            QL_TRACE_FROM(self, kMake, rc, ext, "failed to decode Extension");
            return rc;
        }
        const char* id = ext.getExtnID();
        if (id != nullptr && strcmp(id, kKeyUsage) == 0)
            usage.setOctetValue(ext.getExtnValue());
    }
    KeyUsage ku;
    if ((rc = ku.doASNDecoding(usage)) != 0) {
        QL_TRACE_FROM(self, kMake, rc, ku, "failed to decode KeyUsage");
        return rc;
    }
    if (ku.getKeyUsageValue() != 3) {
        QL_TRACE(self, kMake, 3066, " Wrong Key Type");
        return 3066;
    }
    key->setOctetValue(spki.getSubjectPublicKey());
    return 0;
}

// The embedded certificate the signer names by issuer and serial number.
int findSigner(CToolkitBase& self, OctetArray& certificateSet, OctetArray& issuerAndSerialDer,
               OctetArray* found)
{
    IssuerAndSerialNumber wanted;
    int rc = wanted.doASNDecoding(issuerAndSerialDer);
    if (rc != 0) {
        QL_TRACE_FROM(self, kOpen, rc, wanted, "failed to decode IssuerAndSerialNumber");
        return rc;
    }
    ExtendedCertificatesAndCertificates certs;
    if ((rc = certs.doASNDecoding(certificateSet)) != 0) {
        QL_TRACE_FROM(self, kOpen, rc, certs, "failed to decode certificates");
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
    QL_TRACE(self, kOpen, 3318, "Fail To Compare Cert SerialNUmber");
    return 3318;
}

} // namespace

CtSignedAndEnvelopedData::CtSignedAndEnvelopedData() = default;
CtSignedAndEnvelopedData::~CtSignedAndEnvelopedData() = default;

int CtSignedAndEnvelopedData::makeSignedAndEnvelopedData(
    int version, OctetArray& content, OctetArray& contentKey, const char* contentEncryptionOid,
    const char* digestOid, const char* asymmetricOid, OctetArray& signerPrivateKey,
    OctetArray& signerCertificate, OctetArray& recipientCertificate, OctetArray* out)
{
    if (version != 1) {
        QL_TRACE(*this, kMake, 3430, "Wrong Signed Envelop Data version");
        return 3430;
    }
    // The recipient and its wrapped content key.
    TBSCertificate recipientTbs;
    OctetArray transportKey;
    int rc = recipientKey(*this, recipientCertificate, recipientTbs, &transportKey);
    if (rc != 0)
        return rc;
    RSAPublicKey recipientRsa;
    if ((rc = recipientRsa.doASNDecoding(transportKey)) != 0) {
        QL_TRACE_FROM(*this, kMake, rc, recipientRsa, "failed to decode RSAPublicKey");
        return rc;
    }
    int keyType = 0;
    if (asymmetricOid == nullptr ||
        CComUTIL::VX_GetASYMMAlgorithm(asymmetricOid, recipientRsa.getModulus()->getOctetLength(),
                                       &keyType) != 0 ||
        !isRsaKeyType(keyType)) {
        QL_TRACE(*this, kMake, 3408, "Wrong Encrypt Algorithm");
        return 3408;
    }
    OctetArray encryptedKey;
    if ((rc = rsaEncrypt(keyType, 32, transportKey, contentKey, &encryptedKey)) != 0) {
        QL_TRACE(*this, kMake, rc, "Fail to Encrypt Asymm Data");
        return rc;
    }
    RecipientInfo recipient;
    recipient.setVersion(0);
    OctetArray recipientId = issuerAndSerial(recipientTbs);
    recipient.setIssuerAndSerialNumber(recipientId);
    recipient.setKeyEncryptionAlgorithm(asymmetricOid);
    recipient.setEncryptedKey(encryptedKey);
    RecipientInfos recipients;
    recipients.setRecipientInfos(recipient.doASNEncoding());

    // The signature: PKCS#1 v1.5 over the DigestInfo of the content. Only
    // digests with an RSA signature OID are taken.
    int hashId = 0;
    if (digestOid == nullptr || CComUTIL::VX_GetHASHAlgorithm(digestOid, &hashId) != 0 ||
        rsaSignatureOid(hashId) == nullptr) {
        QL_TRACE(*this, kMake, 3411, "Wrong Msg Digest Algorithm");
        return 3411;
    }
    OctetArray info;
    if ((rc = digestInfo(digestOid, hashId, content, &info)) != 0) {
        QL_TRACE(*this, kMake, rc, "Fail To Generate MD");
        return rc;
    }
    RSAPrivateKey signerRsa;
    if ((rc = signerRsa.doASNDecoding(signerPrivateKey)) != 0) {
        QL_TRACE_FROM(*this, kMake, rc, signerRsa, "failed to decode RSAPrivateKey");
        return rc;
    }
    int signerKeyType = 0;
    if (CComUTIL::VX_GetASYMMAlgorithm(asymmetricOid, signerRsa.getModulus()->getOctetLength(),
                                       &signerKeyType) != 0 ||
        !isRsaKeyType(signerKeyType)) {
        QL_TRACE(*this, kMake, 3409, "Wrong Msg Signature Algorithm");
        return 3409;
    }
    OctetArray signature;
    if ((rc = rsaEncrypt(signerKeyType, 31, signerPrivateKey, info, &signature)) != 0) {
        QL_TRACE(*this, kMake, rc, "Fail To Generate Signature");
        return rc;
    }

    // Signature and content under the content key, with one IV drawn for
    // this message (CBC needs an unpredictable IV; the format holds one).
    int cipher = 0, mode = 0;
    if (contentEncryptionOid == nullptr ||
        CComUTIL::VX_GetSYMMAlgorithm(contentEncryptionOid, &cipher, &mode) != 0) {
        QL_TRACE(*this, kMake, 3410, "Wrong Msg Encypt Algorithm");
        return 3410;
    }
    std::vector<unsigned char> iv(size_t(blockBytes(cipher)), 0);
    if ((rc = QLC_GenRandom(103, int(iv.size()), iv.data())) != 0) {
        QL_TRACE(*this, kMake, rc, "Fail To Generate IV");
        return rc;
    }
    OctetArray encryptedDigest, encryptedContent;
    rc = qlenvelope::symmetric(true, cipher, mode, contentKey.getOctetValue(), contentKey.getOctetLength(),
                               iv.data(), int(iv.size()), signature.getOctetValue(),
                               signature.getOctetLength(), &encryptedDigest);
    if (rc == 0)
        rc = qlenvelope::symmetric(true, cipher, mode, contentKey.getOctetValue(),
                                   contentKey.getOctetLength(), iv.data(), int(iv.size()),
                                   content.getOctetValue(), content.getOctetLength(), &encryptedContent);
    if (rc != 0) {
        QL_TRACE(*this, kMake, rc, "Fail To Encrypt Symm");
        return rc;
    }

    // The signer.
    Certificate signerCert;
    TBSCertificate signerTbs;
    if ((rc = readCertificate(*this, kMake, signerCertificate, signerCert, signerTbs)) != 0)
        return rc;
    SignerInfo signer;
    signer.setVersion(1);
    OctetArray signerId = issuerAndSerial(signerTbs);
    signer.setIssuerAndSerialNumber(signerId);
    signer.setDigestAlgorithm(digestOid);
    signer.setDigestEncryptionAlgorithm(rsaSignatureOid(hashId));
    signer.setEncryptedDigest(encryptedDigest);
    SignerInfos signers;
    signers.setSignerInfos(signer.doASNEncoding());
    DigestAlgorithmIdentifier digestAlg;
    digestAlg.setAlgorithm(digestOid);
    DigestAlgorithmIdentifiers digestAlgs;
    digestAlgs.setDigestAlgorithmIdentifiers(digestAlg.doASNEncoding());
    ExtendedCertificatesAndCertificates certs;
    certs.setExtendedCertificatesAndCertificates(signerCertificate);

    OctetArray eci;
    qlenvelope::writeEncryptedContentInfo(1, contentEncryptionOid, iv.data(), int(iv.size()),
                                          encryptedContent, &eci);
    SignedAndEnvelopedData sae;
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

int CtSignedAndEnvelopedData::VerifyAndDecryptData(OctetArray& message, OctetArray& recipientPrivateKey,
                                                   OctetArray* content, OctetArray* signerCertificate)
{
    ContentInfo ci;
    int rc = ci.doASNDecoding(message);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kOpen, rc, ci, "failed to decode ContentInfo");
        return rc;
    }
    SignedAndEnvelopedData sae;
    if ((rc = sae.doASNDecoding(ci.getContent())) != 0) {
        QL_TRACE_FROM(*this, kOpen, rc, sae, "failed to decode SignedAndEnvelopedData");
        return rc;
    }

    // The one recipient and the content key.
    RecipientInfos recipients;
    if ((rc = recipients.doASNDecoding(sae.getRecipientInfos())) != 0) {
        QL_TRACE_FROM(*this, kOpen, rc, recipients, "failed to decode RecipientInfos");
        return rc;
    }
    if (recipients.getCounter() != 1) {
        QL_TRACE(*this, kOpen, 3329, "Invalid RecipientInfo Value");
        return 3329;
    }
    RecipientInfo recipient;
    if ((rc = recipient.doASNDecoding(recipients.getRecipientInfo(0))) != 0) {
        QL_TRACE_FROM(*this, kOpen, rc, recipient, "failed to decode RecipientInfo");
        return rc;
    }
    RSAPrivateKey rsa;
    if ((rc = rsa.doASNDecoding(recipientPrivateKey)) != 0) {
        QL_TRACE_FROM(*this, kOpen, rc, rsa, "failed to decode RSAPrivateKey");
        return rc;
    }
    int keyType = 0;
    const char* keyOid = recipient.getKeyEncryptionAlgorithm();
    if (keyOid == nullptr ||
        CComUTIL::VX_GetASYMMAlgorithm(keyOid, rsa.getModulus()->getOctetLength(), &keyType) != 0 ||
        !isRsaKeyType(keyType)) {
        QL_TRACE(*this, kOpen, 3410, "Wrong Msg Decypt Algorithm");
        return 3410;
    }
    std::string cipherOid;
    OctetArray iv, encryptedContent;
    if ((rc = qlenvelope::readEncryptedContentInfo(*this, kOpen, sae.getEncryptedContentInfo(), &cipherOid,
                                                   &iv, &encryptedContent)) != 0)
        return rc;
    int cipher = 0, mode = 0, keyBytes = 0, ivBytes = 0;
    if (CComUTIL::VX_GetSYMMAlgorithm(cipherOid.c_str(), &cipher, &mode, &keyBytes, &ivBytes) != 0 ||
        keyBytes <= 0) {
        QL_TRACE(*this, kOpen, 3410, "Not Supported Symm Algorithm");
        return 3410;
    }
    // A bad key block goes on with a random key and fails as a wrong key
    // does: one code and message for both (no padding oracle).
    OctetArray contentKey;
    if ((rc = qlenvelope::unwrapContentKey(keyType, 31, recipientPrivateKey, recipient.getEncryptedKey(),
                                           keyBytes, &contentKey)) != 0) {
        QL_TRACE(*this, kOpen, rc, " Fail To Decrypt EncryptedContent Data");
        return rc;
    }
    OctetArray plain;
    if ((rc = qlenvelope::symmetric(false, cipher, mode, contentKey.getOctetValue(), keyBytes,
                                    iv.getOctetValue(), iv.getOctetLength(), encryptedContent.getOctetValue(),
                                    encryptedContent.getOctetLength(), &plain)) != 0) {
        QL_TRACE(*this, kOpen, rc, " Fail To Decrypt EncryptedContent Data");
        return rc;
    }

    // The one signer and its certificate among those the message carries.
    SignerInfos signers;
    if ((rc = signers.doASNDecoding(sae.getSignerInfos())) != 0) {
        QL_TRACE_FROM(*this, kOpen, rc, signers, "failed to decode SignerInfos");
        return rc;
    }
    if (signers.getCount() != 1) {
        QL_TRACE(*this, kOpen, 3331, "Invalid SinerInfo Comun");
        return 3331;
    }
    SignerInfo signer;
    if ((rc = signer.doASNDecoding(signers.getSignerInfo(0))) != 0) {
        QL_TRACE_FROM(*this, kOpen, rc, signer, "failed to decode SignerInfo");
        return rc;
    }
    if (signer.isKeyIdentifierSid() || !sae.getCertificatesPresent()) {
        QL_TRACE(*this, kOpen, 3318, "Fail To Compare Cert SerialNUmber");
        return 3318;
    }
    OctetArray signerDer;
    if ((rc = findSigner(*this, sae.getCertificates(), signer.getIssuerAndSerialNumber(), &signerDer)) != 0)
        return rc;
    Certificate cert;
    TBSCertificate tbs;
    if ((rc = readCertificate(*this, kOpen, signerDer, cert, tbs)) != 0)
        return rc;
    SubjectPublicKeyInfo spki;
    if ((rc = spki.doASNDecoding(tbs.getSubjectPublicKeyInfo())) != 0) {
        QL_TRACE_FROM(*this, kOpen, rc, spki, "failed to decode SubjectPublicKeyInfo");
        return rc;
    }
    OctetArray publicKey(spki.getSubjectPublicKey());

    // The signature, decrypted with the content key, opened with the
    // signer's key; the block must be exactly the DigestInfo of the
    // signer's digest algorithm over the content.
    // One copy: each call of the getter rebuilds the member's buffer.
    OctetArray encryptedDigest(signer.getEncryptedDigest());
    OctetArray signature;
    if ((rc = qlenvelope::symmetric(false, cipher, mode, contentKey.getOctetValue(), keyBytes,
                                    iv.getOctetValue(), iv.getOctetLength(), encryptedDigest.getOctetValue(),
                                    encryptedDigest.getOctetLength(), &signature)) != 0) {
        QL_TRACE(*this, kOpen, rc, "Fail To Generate MD");
        return rc;
    }
    RSAPublicKey signerRsa;
    if ((rc = signerRsa.doASNDecoding(publicKey)) != 0) {
        QL_TRACE_FROM(*this, kOpen, rc, signerRsa, "failed to decode RSAPublicKey");
        return rc;
    }
    int signerKeyType = 0;
    const char* signatureOid = signer.getDigestEncryptionAlgorithm();
    if (signatureOid == nullptr ||
        CComUTIL::VX_GetASYMMAlgorithm(signatureOid, signerRsa.getModulus()->getOctetLength(),
                                       &signerKeyType) != 0 ||
        !isRsaKeyType(signerKeyType)) {
        QL_TRACE(*this, kOpen, 3408, "Not Supported Asymm Algorithm");
        return 3408;
    }
    OctetArray opened;
    if ((rc = rsaDecrypt(signerKeyType, 32, publicKey, signature, &opened)) != 0) {
        QL_TRACE(*this, kOpen, rc, "Fail to Decrypt EncryptedDigest");
        return rc;
    }
    int hashId = 0;
    const char* digestOid = signer.getDigestAlgorithm();
    if (digestOid == nullptr || CComUTIL::VX_GetHASHAlgorithm(digestOid, &hashId) != 0) {
        QL_TRACE(*this, kOpen, 3411, "Wrong Msg Digest Algorithm");
        return 3411;
    }
    OctetArray expected;
    if ((rc = digestInfo(digestOid, hashId, plain, &expected)) != 0) {
        QL_TRACE(*this, kOpen, rc, " Fail to generate MD");
        return rc;
    }
    if (!equalBytes(opened, expected)) {
        QL_TRACE(*this, kOpen, 3314, " Fail to Verify Signed and Envelopdata");
        return 3314;
    }
    if (content)
        content->setOctetValue(plain);
    if (signerCertificate)
        signerCertificate->setOctetValue(signerDer);
    return 0;
}
