// CtEnvelopedData: the toolkit's CMS (PKCS#7) enveloped-data engine with
// RSA key transport. Making: content encrypted under a key and IV the
// caller supplies, that key RSA-encrypted to up to five recipient
// certificates, the EnvelopedData written bare or in a ContentInfo.
// Opening: the message parsed, its recipient identifiers handed out so the
// caller can find its own, the content key unwrapped with the recipient's
// RSA private key and the content decrypted; or, for callers holding the
// content key elsewhere, the single recipient's encrypted key and the
// content decrypted with a given key. One object serves one message.
#pragma once

#include "ASN1/OctetArray.h"

#include <string>
#include <vector>

class CtEnvelopedData : public CToolkitBase {
public:
    // Recipients one envelope is made for.
    static constexpr int kMaxRecipients = 5;

    CtEnvelopedData();
    ~CtEnvelopedData() override;
    // Not copied: the ciphertext to open is a view, into the caller's
    // message or into this engine's own copy, which a copy would share.
    CtEnvelopedData(const CtEnvelopedData&) = delete;
    CtEnvelopedData& operator=(const CtEnvelopedData&) = delete;

    // 1 writes the bare EnvelopedData, 0 a ContentInfo; others are refused
    // by makeEnvelopedData (3431).
    void setWrapContentInfo(int form) { wrapContentInfo_ = form; }
    // 2 labels the encrypted content signedData, anything else data.
    void setContentType(int type) { contentType_ = type; }

    // ---- making ----
    // Adds one recipient (3302 past five); the certificate is stored and
    // counted even when it fails to decode, whose code is then returned.
    int setRecipientInfo(qltoolkit::OctetArray* certificate, const char* keyEncryptionOid);
    int makeEnvelopedData(int version, int algorithmId, const unsigned char* key, int keyLength,
                          const unsigned char* iv, int ivLength, const unsigned char* data,
                          int dataLength, qltoolkit::OctetArray* out);

    // ---- opening with the recipient's private key ----
    int setEnvelopedData(qltoolkit::OctetArray& message);
    // The same over bytes the caller keeps alive, unchanged, until it has
    // opened the message: the ciphertext is read where it lies, not copied.
    int setEnvelopedData(const unsigned char* message, int length);
    // The identifier of each recipient in message order: the
    // IssuerAndSerialNumber TLV or the [0] subjectKeyIdentifier TLV of a
    // key-transport recipient, empty for recipients of other kinds. The
    // second output is the index of the last recipient, the third 1 for
    // envelope versions 0 and 1, 2 for version 2.
    int getRecipientIdentifier(std::vector<qltoolkit::OctetArray>* identifiers, int* lastIndex,
                               int* kind);
    // Decrypts the content for the recipient at `index` with its PKCS#1
    // RSAPrivateKey DER.
    int OpenEnvelopedData(qltoolkit::OctetArray& privateKey, int index,
                          qltoolkit::OctetArray* content);

    // ---- opening with a content key held elsewhere ----
    int ParsingEnvelopedData(qltoolkit::OctetArray& message, qltoolkit::OctetArray* encryptedKey,
                             qltoolkit::OctetArray* encryptedContentInfo);
    int ParsingEnvelopedData2(qltoolkit::OctetArray& message, qltoolkit::OctetArray* encryptedKey,
                              qltoolkit::OctetArray* iv, std::string* contentEncryptionOid);
    int DecryptEncryptedContentByDCNKey(qltoolkit::OctetArray& encryptedContentInfo,
                                        qltoolkit::OctetArray& contentKey,
                                        qltoolkit::OctetArray* content);

private:
    int parseSingleRecipient(qltoolkit::OctetArray& message, const char* fn,
                             qltoolkit::OctetArray* encryptedKey,
                             qltoolkit::OctetArray* encryptedContentInfo);

    // sending side
    std::vector<std::string> keyEncryptionOids_;
    std::vector<qltoolkit::OctetArray> certificates_;
    int wrapContentInfo_ = 0;
    int contentType_ = 1;
    // receiving side
    int recipientCount_ = 0;  // index of the last recipient after parsing
    std::vector<qltoolkit::OctetArray> identifiers_;
    int identifierKind_ = 0;
    std::vector<qltoolkit::OctetArray> recipientInfos_;
    std::string contentEncryptionOid_;
    qltoolkit::OctetArray iv_;
    qltoolkit::OctetArray encryptedContent_;
    // The ciphertext OpenEnvelopedData decrypts: in the caller's message
    // or in encryptedContent_.
    qltoolkit::OctetView content_;
    int version_ = 0;
};
