// CtSignedAndEnvelopedData: the PKCS#7 SignedAndEnvelopedData engine for
// one signer and one recipient. Making: the content-encryption key
// RSA-encrypted to the recipient's key-management certificate, the
// content digested and its DigestInfo signed with the signer's RSA key,
// signature and content encrypted under the content key with one fresh IV,
// the whole wrapped in a ContentInfo. Opening: the content key unwrapped
// with the recipient's key, the content decrypted and the signature checked
// against the signer certificate the message carries; nothing is handed
// out unless the signature holds. One object serves one call.
#pragma once

#include "ASN1/OctetArray.h"

#include <functional>

class CtSignedAndEnvelopedData : public CToolkitBase {
public:
    CtSignedAndEnvelopedData();
    ~CtSignedAndEnvelopedData() override;

    // version must be 1. The OIDs name the content cipher, the digest
    // (SHA-1 or SHA-2) and the asymmetric algorithm of both the recipient's
    // key and the signer's PKCS#1 RSAPrivateKey. out receives the
    // ContentInfo DER, on success only.
    int makeSignedAndEnvelopedData(int version, qltoolkit::OctetArray& content,
                                   qltoolkit::OctetArray& contentKey, const char* contentEncryptionOid,
                                   const char* digestOid, const char* asymmetricOid,
                                   qltoolkit::OctetArray& signerPrivateKey,
                                   qltoolkit::OctetArray& signerCertificate,
                                   qltoolkit::OctetArray& recipientCertificate,
                                   qltoolkit::OctetArray* out);
    // Opens a SignedAndEnvelopedData (in a ContentInfo or bare) with the
    // recipient's PKCS#1 RSAPrivateKey. The signer is the embedded
    // certificate named by the SignerInfo's issuer and serial number. Both
    // outputs are written only when the signature holds.
    int VerifyAndDecryptData(qltoolkit::OctetArray& message, qltoolkit::OctetArray& recipientPrivateKey,
                             qltoolkit::OctetArray* content, qltoolkit::OctetArray* signerCertificate);

    // The DER DigestInfo of the SHA-1 digest of data.
    int makeMessageDigestInfo(qltoolkit::OctetArray& data, qltoolkit::OctetArray* out);
    // makeSignedAndEnvelopedData for a signer who already holds the
    // signature (PKCS#1 v1.5 over the DigestInfo of the content): that
    // signature comes in place of the private key. The RecipientInfo is
    // version 1, the signature algorithm sha1WithRSAEncryption.
    int makeSignedAndEnvelopedDataByEncryptedMD(int version, qltoolkit::OctetArray& content,
                                                qltoolkit::OctetArray& contentKey,
                                                const char* contentEncryptionOid, const char* digestOid,
                                                const char* asymmetricOid,
                                                qltoolkit::OctetArray& encryptedMessageDigest,
                                                qltoolkit::OctetArray& signerCertificate,
                                                qltoolkit::OctetArray& recipientCertificate,
                                                qltoolkit::OctetArray* out);
    // The encrypted content-encryption key of the message's one recipient.
    int ParsingSignedAndEnvelopedData(qltoolkit::OctetArray& message, qltoolkit::OctetArray* encryptedKey);
    // VerifyAndDecryptData with the content-encryption key given instead of
    // the recipient's private key; the outputs as there.
    int VerifyAndDecryptDataByCEKey(qltoolkit::OctetArray& message, qltoolkit::OctetArray& contentKey,
                                    qltoolkit::OctetArray* content, qltoolkit::OctetArray* signerCertificate);

    // What sets the making and opening forms apart.
    struct Form;

private:
    int seal(const Form& form, int version, qltoolkit::OctetArray& content, qltoolkit::OctetArray& contentKey,
             const char* contentEncryptionOid, const char* digestOid, const char* asymmetricOid,
             const std::function<int(qltoolkit::OctetArray* signature)>& sign,
             qltoolkit::OctetArray& signerCertificate, qltoolkit::OctetArray& recipientCertificate,
             qltoolkit::OctetArray* out);
    // Exactly one of recipientPrivateKey and contentKey is given.
    int open(const Form& form, qltoolkit::OctetArray& message, qltoolkit::OctetArray* recipientPrivateKey,
             qltoolkit::OctetArray* contentKey, qltoolkit::OctetArray* content,
             qltoolkit::OctetArray* signerCertificate);
};
