#pragma once
// EncryptedContentInfo and EncryptedData: the encrypted content shared by
// the PFX certificate containers and the CMS encrypted-content messages.
// Each class turns one DER structure into members and back; it knows no
// keys or algorithms.

#include "ASN1/OctetArray.h"
#include "ASN1/asnOctetString.h"
#include "commonasn/AlgorithmIdentifier.h"
#include "commonasn/NamedSubtypes.h"

class ContentEncryptionAlgorithmIdentifier : public AlgorithmIdentifier {
public:
    ContentEncryptionAlgorithmIdentifier() = default;
    ~ContentEncryptionAlgorithmIdentifier() override = default;
};

class EncryptedContent : public qltoolkit::asnOctetString {
public:
    EncryptedContent() = default;
    ~EncryptedContent() override = default;
};

class EncryptedContentInfo : public CToolkitBase {
public:
    EncryptedContentInfo();
    explicit EncryptedContentInfo(qltoolkit::OctetArray& der);
    ~EncryptedContentInfo() override;

    // 0 or 3107. A SEQUENCE of other than three elements reads without
    // encrypted content.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    int setContentType(const char* oid);
    char* getContentType();
    int setContentEncryptionAlgorithm(const char* oid);
    int setContentEncryptionAlgorithm(const char* oid, qltoolkit::OctetArray& parameters);
    char* getContentEncryptionAlgorithm();
    // The AlgorithmIdentifier TLV with its parameters (or NULL).
    qltoolkit::OctetArray& getOtContentEncryptionAlgorithm();
    void setEncryptedContent(qltoolkit::OctetArray& bytes);
    qltoolkit::OctetArray& getEncryptedContent();
    bool getEncryptedContentPresent() const { return encryptedContentPresent_; }

private:
    ContentType contentType_;
    ContentEncryptionAlgorithmIdentifier algorithm_;
    EncryptedContent encryptedContent_;
    bool encryptedContentPresent_ = false;
    qltoolkit::OctetArray encoded_;
};

class EncryptedData : public CToolkitBase {
public:
    EncryptedData();
    explicit EncryptedData(qltoolkit::OctetArray& der);
    ~EncryptedData() override;

    // 0 or 3107; exactly two elements (no unprotected attributes).
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setVersion(int v) { version_.setIntValue(v); }
    int getVersion() const { return version_.getIntValue(); }
    void setEncryptedContentInfo(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getEncryptedContentInfo() { return encryptedContentInfo_; }

private:
    qltoolkit::asnInteger version_;
    qltoolkit::OctetArray encryptedContentInfo_;
    qltoolkit::OctetArray encoded_;
};
