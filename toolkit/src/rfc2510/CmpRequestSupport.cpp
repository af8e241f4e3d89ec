/*
 * Builds the parts of a CMP certificate or revocation request and unpacks what the CA returns.
 * Each crypto-core call follows one pattern: a first call with a null output learns the size, a
 * buffer is allocated (at least one byte), the call repeats, and the result is cut to the size
 * written. Only then is it assigned to the caller's array. popInput, certRequest and
 * proofOfPossession encode request parts that requestBody nests into a PKIBody.
 * privateKeyOperation, digest and signedInput produce the signatures. decryptKmCertificate and
 * signedBy take issued certificates apart.
 */
#include "rfc2510/CmpRequestSupport.h"

#include "ASN1/asnBitString.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/DigestInfo.h"
#include "rfc2510/stCertReqMessages.h"
#include "rfc2510/stCertReqMsg.h"
#include "rfc2510/stCertRequest.h"
#include "rfc2510/stPKIBody.h"
#include "rfc2510/stCertTemplate.h"
#include "rfc2510/stPOPOSigningKey.h"
#include "rfc2510/stPOPOSigningKeyInput.h"
#include "rfc2510/stProofOfPossession.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/CtCertificate.h"
#include "rfc3280/TBSCertificate.h"

namespace cmprequest {

namespace {

// Upper bound on the pairs generatePair tries while looking for a full-length RSA modulus.
const int MAX_KEY_PAIRS = 20;
// The CA encrypts the key-management certificate under DES-OFB with this
// fixed IV.
const unsigned char KM_IV[] = "86420864";
// Algorithm, mode and padding ids given to QLC_Decrypt for the key-management certificate.
const int DES = 420, OFB = 15, PKCS5 = 23;
// Returned in place of a core code when a result buffer cannot be allocated.
const int NO_MEMORY = 0x15000012;

// Bytes of the group order of the EC key types the core signs with (both
// orders are whole bytes); 0 for any other key type.
int orderBytes(int keyType)
{
    return keyType == 543 ? 28 : keyType == 544 ? 32 : 0;
}

// Each output in this file is written through assign, which clears the field before setting it.
void assign(OctetArray& field, const OctetArray& value)
{
    field.clearOctetValue();
    field.setOctetValue(value);
}

// Whether an RSAPublicKey DER has a modulus of exactly 1024 or 2048 bits.
bool fullLength(const OctetArray& pub, int bits)
{
    const unsigned char* p = pub.getOctetValue();
    int n = pub.getOctetLength();
    // For 1024 bits the DER starts 30 81 xx 02 81 81 00. Offset 5 holds the modulus length 0x81
    // (129 bytes), offset 6 the zero pad, and offset 7 the first modulus byte, whose top bit must
    // be set so the 128 bytes hold exactly 1024 bits.
    if (bits == 1024)
        return n > 7 && p[5] == 0x81 && p[6] == 0x00 && (p[7] & 0x80);
    // For 2048 bits the DER starts 30 82 xx xx 02 82 01 01 00. Offset 7 is the low byte of length
    // 0x0101 (257 bytes), offset 8 the zero pad, and offset 9 the top modulus byte.
    if (bits == 2048)
        return n > 9 && p[7] == 0x01 && p[8] == 0x00 && (p[9] & 0x80);
    // Any other fullBits value, EC key types included, accepts the first pair.
    return true;
}

} // namespace

int generatePair(CToolkitBase& self, const char* fn, int keyType, int fullBits, OctetArray& pub,
                 OctetArray& priv)
{
    for (int attempt = 0; attempt < MAX_KEY_PAIRS; ++attempt) {
        int pubLen = 0, privLen = 0, parLen = 0;
        // The first call passes null buffers only to learn the three sizes; any core failure stops
        // the attempts and gives 3115.
        if (QLC_GenerateKeyPair(keyType, nullptr, &pubLen, nullptr, &privLen, nullptr, &parLen) != 0)
            break;
        OctetArray p, k, par;
        if (p.allocateForWrite(pubLen) == nullptr || k.allocateForWrite(privLen) == nullptr ||
            (parLen > 0 && par.allocateForWrite(parLen) == nullptr))
            break;
        if (QLC_GenerateKeyPair(keyType, p.getOctetValue(), &pubLen, k.getOctetValue(), &privLen,
                                parLen > 0 ? par.getOctetValue() : nullptr, &parLen) != 0)
            break;
        p.truncate(pubLen);
        k.truncate(privLen);
        // A modulus short of fullBits is dropped and a new pair is generated, up to MAX_KEY_PAIRS
        // tries in all.
        if (!fullLength(p, fullBits))
            continue;
        assign(pub, p);
        assign(priv, k);
        return 0;
    }
    QL_TRACE(self, fn, 3115, "Fail to Generate Key Fair");
    return 3115;
}

OctetArray popInput(OctetArray& sender, OctetArray& spki)
{
    stPOPOSigningKeyInput input;
    input.setChoiceValue(sender, 0);
    input.setPublicKey(spki);
    return OctetArray(input.doASNEncoding());
}

OctetArray certRequest(int id, OctetArray& spki, OctetArray* controls)
{
    stCertTemplate tmpl;
    tmpl.setPublicKey(spki);
    stCertRequest req;
    req.setCertReqId(id);
    // The template carries only the public key.
    req.setCertTemplate(tmpl.doASNEncoding());
    if (controls != nullptr)
        req.setControls(*controls);
    return OctetArray(req.doASNEncoding());
}

OctetArray proofOfPossession(OctetArray& input, const char* signatureOid, OctetArray& signature)
{
    stPOPOSigningKey key;
    key.setPoposkInput(input);
    key.setAlgorithmIdentifier(signatureOid);
    // A refused signature or an empty POPOSigningKey encoding both give an empty result, so
    // callers detect failure by zero length.
    if (key.setSignature(signature, 0) != 0)
        return OctetArray();
    OctetArray keyDer(key.doASNEncoding());
    if (keyDer.getOctetLength() == 0)
        return OctetArray();
    stProofOfPossession pop;
    pop.setProofOfPossessionValue(keyDer, 1);
    return OctetArray(pop.doASNEncoding());
}

int requestBody(CToolkitBase& self, const char* fn, int bodyType, OctetArray& signReq,
                OctetArray& signPop, OctetArray& regInfo, OctetArray& kmReq, OctetArray& kmPop,
                OctetArray& body)
{
    auto fail = [&](int code, const char* message) {
        QL_TRACE(self, fn, code, message);
        return code;
    };
    stCertReqMsg signMsg;
    signMsg.setCertReq(signReq);
    signMsg.setPop(signPop);
    // regInfo is attached only when it is non-empty.
    if (regInfo.getOctetLength() > 0)
        signMsg.setRegInfo(regInfo);
    OctetArray signMsgDer(signMsg.doASNEncoding());
    if (signMsgDer.getOctetLength() == 0)
        return fail(3108, "Fail to Encoded SignCertReqMsg");
    stCertReqMessages messages;
    messages.setCertReqMessages(signMsgDer);
    // Only a non-empty kmReq adds a key-management message, and it is added after the signing
    // message.
    if (kmReq.getOctetLength() > 0) {
        stCertReqMsg kmMsg;
        kmMsg.setCertReq(kmReq);
        kmMsg.setPop(kmPop);
        OctetArray kmMsgDer(kmMsg.doASNEncoding());
        if (kmMsgDer.getOctetLength() == 0)
            return fail(3108, "Fail to Encoded KMCertReqMsg");
        messages.setCertReqMessages(kmMsgDer);
    }
    OctetArray messagesDer(messages.doASNEncoding());
    if (messagesDer.getOctetLength() == 0)
        return fail(3108, "Fail to Encoded otCertReqMessages");
    stPKIBody pkiBody;
    pkiBody.setBodyValue(messagesDer, bodyType);
    OctetArray& der = pkiBody.doASNEncoding();
    // An empty encoding is treated as failure throughout: 3108 for the messages, 3620 for the
    // body.
    if (der.getOctetLength() == 0)
        return fail(3620, "Fail To Encoded PKIBODY");
    assign(body, der);
    return 0;
}

int privateKeyOperation(int keyType, const OctetArray& key, const OctetArray& in, OctetArray& out)
{
    // The EC primitive signs its whole input as one integer; ECDSA signs
    // only as many leading digest bytes as the order has (SHA-256 under
    // P-224 is cut to 28, SHA-384 or SHA-512 under P-256 to 32; a shorter
    // digest stays whole), or no verifier accepts the signature.
    const int order = orderBytes(keyType);
    // Worked example: keyType 543 with a 32-byte digest signs 28 bytes, and a 20-byte digest stays
    // 20. RSA key types have order 0, so they always use the whole input.
    const int inLength = order > 0 && in.getOctetLength() > order ? order : in.getOctetLength();
    int size = 0;
    int rc = QLC_AsymmEncrypt(keyType, 31, key.getOctetValue(), key.getOctetLength(),
                              in.getOctetValue(), inLength, nullptr, &size, 0);
    OctetArray result;
    // A reported size of 0 still allocates one byte, so the second call always gets a writable
    // buffer.
    if (rc == 0 && result.allocateForWrite(size > 0 ? size : 1) == nullptr)
        rc = NO_MEMORY;
    if (rc == 0)
        rc = QLC_AsymmEncrypt(keyType, 31, key.getOctetValue(), key.getOctetLength(),
                              in.getOctetValue(), inLength, result.getOctetValue(), &size, 0);
    if (rc != 0)
        return rc;
    // The EC primitive writes DER { r, s }, shorter than its size bound.
    result.truncate(size);
    assign(out, result);
    return 0;
}

int digest(int hash, const OctetArray& data, OctetArray& out)
{
    int size = 0;
    // Same two-call pattern: sizing with a null output, then the real digest.
    int rc = QLC_Digest(hash, data.getOctetValue(), data.getOctetLength(), nullptr, &size);
    OctetArray result;
    if (rc == 0 && result.allocateForWrite(size > 0 ? size : 1) == nullptr)
        rc = NO_MEMORY;
    if (rc == 0)
        rc = QLC_Digest(hash, data.getOctetValue(), data.getOctetLength(), result.getOctetValue(),
                        &size);
    if (rc != 0)
        return rc;
    result.truncate(size);
    assign(out, result);
    return 0;
}

int signedInput(int hash, const char* hashOid, bool bare, OctetArray& data, OctetArray& out)
{
    OctetArray value;
    int rc = digest(hash, data, value);
    if (rc != 0)
        return rc;
    // The bare digest is what an EC key signs; otherwise the digest is wrapped in a DigestInfo
    // naming hashOid.
    if (bare) {
        assign(out, value);
        return 0;
    }
    DigestInfo info;
    info.setDigestAlgorithm(hashOid);
    info.setDigest(value);
    assign(out, info.doASNEncoding());
    return 0;
}

int decryptKmCertificate(stEncryptedValue& enc, int keyType, OctetArray& kmPrivate,
                         OctetArray& symmetricKey, OctetArray& certificate, const char** failure)
{
    int rc = 0;
    // Without encSymmKey, the caller's symmetricKey is used as given. With it, the unwrapped key
    // replaces symmetricKey before decryption.
    if (enc.encSymmKeyPresent) {
        *failure = "Fail To AxymmDecrypt";
        qltoolkit::asnBitString bits;
        // The wrapped key arrives as a BIT STRING; a decode failure returns the decoder's code
        // unchanged.
        if ((rc = bits.doASNDecoding(enc.getEncSymmKey())) != 0)
            return rc;
        OctetArray& wrapped = bits.getValue();
        OctetArray key;
        int size = 0;
        rc = QLC_AsymmDecrypt(keyType, 31, kmPrivate.getOctetValue(), kmPrivate.getOctetLength(),
                              wrapped.getOctetValue(), wrapped.getOctetLength(), nullptr, &size);
        if (rc == 0 && key.allocateForWrite(size > 0 ? size : 1) == nullptr)
            rc = NO_MEMORY;
        if (rc == 0)
            rc = QLC_AsymmDecrypt(keyType, 31, kmPrivate.getOctetValue(),
                                  kmPrivate.getOctetLength(), wrapped.getOctetValue(),
                                  wrapped.getOctetLength(), key.getOctetValue(), &size);
        if (rc != 0)
            return rc;
        key.truncate(size);
        assign(symmetricKey, key);
    }
    *failure = "Fail To Decrypt";
    // DES lies outside the approved set the core starts in.
    if (QLC_CheckState() != 2)
        QLC_ChangeState(2);
    OctetArray& encValue = enc.getEncValue();
    OctetArray plain;
    int size = 0;
    // KM_IV is a 9-byte array including its terminating NUL, and only the first 8 bytes are used
    // as the DES IV.
    rc = QLC_Decrypt(DES, OFB, PKCS5, symmetricKey.getOctetValue(), symmetricKey.getOctetLength(),
                     KM_IV, 8, encValue.getOctetValue(), encValue.getOctetLength(), nullptr, &size);
    if (rc == 0 && plain.allocateForWrite(size > 0 ? size : 1) == nullptr)
        rc = NO_MEMORY;
    if (rc == 0)
        rc = QLC_Decrypt(DES, OFB, PKCS5, symmetricKey.getOctetValue(),
                         symmetricKey.getOctetLength(), KM_IV, 8, encValue.getOctetValue(),
                         encValue.getOctetLength(), plain.getOctetValue(), &size);
    if (rc != 0)
        return rc;
    // Cut to the plaintext length the second call reports.
    plain.truncate(size);
    assign(certificate, plain);
    return 0;
}

bool signedBy(OctetArray& certDer, OctetArray& issuerSpki, OctetArray& spki, OctetArray& key)
{
    Certificate cert;
    TBSCertificate tbs;
    // The TBSCertificate is decoded only to reach its SubjectPublicKeyInfo. A certificate that
    // fails either decode gives false without a code.
    if (cert.doASNDecoding(certDer) != 0 || tbs.doASNDecoding(cert.getTbsCertificate()) != 0)
        return false;
    CtCertificate checker;
    // The signature is checked over the TBS bytes as the certificate encodes them, with the
    // issuer's key. spki and key are written only after it verifies.
    if (checker.VerifySignatureVal(cert.getTbsCertificate(), cert.getSignatureAlgorithm(),
                                   issuerSpki, cert.getSignatureValue()) != 0)
        return false;
    assign(spki, tbs.getSubjectPublicKeyInfo());
    assign(key, cert.getSubjectKey());
    return true;
}

} // namespace cmprequest
