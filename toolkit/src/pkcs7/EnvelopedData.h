// The structures of CMS enveloped data (RFC 5652 section 6, with the PKCS#7
// v1.5 RecipientInfo): EnvelopedData, the key-transport recipient entries,
// the recipient identifier CHOICE and the SET OF recipients. Complex
// members are kept as raw DER; the optional [0] originatorInfo and [1]
// unprotectedAttrs are held in their universal SEQUENCE/SET form and
// re-tagged only when encoding. EncryptedContentInfo lives with the other
// encrypted-content classes (pkcs12/EncryptedData.h).
#pragma once

#include "ASN1/OctetArray.h"
#include "ASN1/asnInteger.h"
#include "ASN1/asnOctetString.h"
#include "commonasn/AlgorithmIdentifier.h"
#include "pkcs12/EncryptedData.h"
#include "pkcs7/SignedData.h"

class KeyEncryptionAlgorithmIdentifier : public AlgorithmIdentifier {
public:
    KeyEncryptionAlgorithmIdentifier() = default;
    ~KeyEncryptionAlgorithmIdentifier() override = default;
};

class EncryptedKey : public qltoolkit::asnOctetString {
public:
    EncryptedKey() = default;
    ~EncryptedKey() override = default;
};

// Named for completeness of the model; EnvelopedData keeps the element raw.
class OriginatorInfo {
public:
    OriginatorInfo() = default;
    virtual ~OriginatorInfo() = default;

private:
    qltoolkit::OctetArray certificates_;
    qltoolkit::OctetArray crls_;
    qltoolkit::OctetArray other_;
};

class EnvelopedData : public CToolkitBase {
public:
    EnvelopedData();
    explicit EnvelopedData(qltoolkit::OctetArray& der);
    ~EnvelopedData() override;

    // 0, 3313 for an optional element under the wrong context tag, 3107
    // for a SEQUENCE too short or too long, or the element decoder's code.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setVersion(int v) { version_.setIntValue(v); }
    int getVersion() const { return version_.getIntValue(); }
    void setRecipientInfos(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getRecipientInfos() { return recipientInfos_; }
    void setEncryptedContentInfo(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getEncryptedContentInfo() { return encryptedContentInfo_; }
    void setOriginatorInfo(qltoolkit::OctetArray& der);    // universal SEQUENCE form
    qltoolkit::OctetArray& getOriginatorInfo() { return originatorInfo_; }
    bool getOriginatorInfoPresent() const { return originatorInfoPresent_; }
    void setUnprotectedAttrs(qltoolkit::OctetArray& der);  // universal SET form
    qltoolkit::OctetArray& getUnprotectedAttrs() { return unprotectedAttrs_; }
    bool getUnprotectedAttrsPresent() const { return unprotectedAttrsPresent_; }

private:
    Version version_;
    qltoolkit::OctetArray recipientInfos_;
    qltoolkit::OctetArray originatorInfo_;
    qltoolkit::OctetArray encryptedContentInfo_;
    qltoolkit::OctetArray unprotectedAttrs_;
    qltoolkit::OctetArray encoded_;
    bool originatorInfoPresent_ = false;
    bool unprotectedAttrsPresent_ = false;
};

// SEQUENCE { version, identifier, keyEncryptionAlgorithm, encryptedKey }:
// the layout RecipientInfo and KeyTransRecipientInfo share; they differ
// only in what the second element names.
class KeyTransportEntry : public CToolkitBase {
public:
    ~KeyTransportEntry() override;

    // 0, 3107 for a SEQUENCE of other than four elements, or the failing
    // member's code.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setVersion(int v) { version_.setIntValue(v); }
    int getVersion() const { return version_.getIntValue(); }
    // No parameters are set, so the encoding carries NULL.
    int setKeyEncryptionAlgorithm(const char* oid) { return algorithm_.setAlgorithm(oid); }
    char* getKeyEncryptionAlgorithm() { return algorithm_.getAlgorithm(); }
    // The whole AlgorithmIdentifier as read (RSAES-OAEP carries parameters).
    KeyEncryptionAlgorithmIdentifier& getKeyEncryptionAlgorithmIdentifier() { return algorithm_; }
    void setEncryptedKey(qltoolkit::OctetArray& bytes) { encryptedKey_.setValue(bytes); }
    qltoolkit::OctetArray& getEncryptedKey() { return encryptedKey_.getValue(); }

protected:
    explicit KeyTransportEntry(const char* decodeLabel) : label_(decodeLabel) {}
    qltoolkit::OctetArray identifier_;

private:
    const char* label_;
    Version version_;
    KeyEncryptionAlgorithmIdentifier algorithm_;
    EncryptedKey encryptedKey_;
    qltoolkit::OctetArray encoded_;
};

// PKCS#7 RecipientInfo: the recipient named by issuer and serial number.
class RecipientInfo : public KeyTransportEntry {
public:
    RecipientInfo() : KeyTransportEntry("RecipientInfo::doASNDecoding") {}
    explicit RecipientInfo(qltoolkit::OctetArray& der) : RecipientInfo() { doASNDecoding(der); }
    ~RecipientInfo() override = default;
    void setIssuerAndSerialNumber(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getIssuerAndSerialNumber() { return identifier_; }
};

// CMS KeyTransRecipientInfo: the recipient named by a RecipientIdentifier
// (the raw TLV, whatever its tag).
class KeyTransRecipientInfo : public KeyTransportEntry {
public:
    KeyTransRecipientInfo() : KeyTransportEntry("KeyTransRecipientInfo::doASNDecoding") {}
    explicit KeyTransRecipientInfo(qltoolkit::OctetArray& der) : KeyTransRecipientInfo()
    {
        doASNDecoding(der);
    }
    ~KeyTransRecipientInfo() override = default;
    void setRid(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getRid() { return identifier_; }
};

enum recipientIdentifier_IDENTIFIER {
    recipientIdentifier_none = 0,
    recipientIdentifier_issuerAndSerialNumber = 1,
    recipientIdentifier_subjectKeyIdentifier = 2,
};

// RecipientIdentifier ::= CHOICE { issuerAndSerialNumber,
// subjectKeyIdentifier [0] IMPLICIT OCTET STRING }.
// The value is an IssuerAndSerialNumber TLV (kind 1). For kind 2 it is the
// OCTET STRING TLV given to setChoiceValue, the bare identifier octets
// after decoding, and the [0] TLV after encoding.
class RecipientIdentifier : public CToolkitBase {
public:
    RecipientIdentifier();
    explicit RecipientIdentifier(qltoolkit::OctetArray& der);
    ~RecipientIdentifier() override;

    // 0; -1 (nothing changed) for a TLV that is neither a SEQUENCE nor a
    // primitive [0]; the decoder's code for a malformed TLV.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setChoiceValue(qltoolkit::OctetArray& value, recipientIdentifier_IDENTIFIER kind);
    qltoolkit::OctetArray& getChoiceValue() { return value_; }
    int getIdentifierName() const { return kind_; }

private:
    enum class Form { OctetStringTlv, Octets, Tagged };
    qltoolkit::OctetArray value_;
    int kind_ = recipientIdentifier_none;
    Form form_ = Form::OctetStringTlv;
};

// SET OF RecipientInfo, held as raw elements in a list that grows with its
// input: a message names as many recipients as it likes. The making side
// keeps its own limit.
class RecipientInfos : public DerSetHolder {
public:
    RecipientInfos() : DerSetHolder("RecipientInfos::doASNDecoding") {}
    explicit RecipientInfos(qltoolkit::OctetArray& der) : RecipientInfos() { doASNDecoding(der); }
    ~RecipientInfos() override = default;
    // Appends one element.
    void setRecipientInfos(qltoolkit::OctetArray& der) { append(der); }
    int getCounter() const { return getCount(); }
    // An empty buffer for an index outside 0 to getCounter()-1.
    qltoolkit::OctetArray& getRecipientInfo(int i) { return at(i); }
};
