// The structures of CMS signed data (RFC 5652 section 5, with the PKCS#7
// v1.5 field names): SignedData, SignerInfo, the two SET OF holders, the
// encapsulated content and three named subtypes. Complex members are kept
// as raw DER and decoded by the engines when they need them; optional
// [0]/[1] IMPLICIT SET OF members are held in their universal SET form (tag
// 0x31, the form over which CMS computes an attribute signature) and
// re-tagged only when encoding. SET OF elements keep the order in which they
// were added.
#pragma once

#include "ASN1/OctetArray.h"
#include "ASN1/asnInteger.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnOctetString.h"
#include "commonasn/AlgorithmIdentifier.h"

#include <vector>

class Version : public qltoolkit::asnInteger {
public:
    Version() = default;
    ~Version() override = default;
};

class EncryptedDigest : public qltoolkit::asnOctetString {
public:
    EncryptedDigest() = default;
    ~EncryptedDigest() override = default;
};

class DigestEncryptionAlgorithmIdentifier : public AlgorithmIdentifier {
public:
    DigestEncryptionAlgorithmIdentifier() = default;
    ~DigestEncryptionAlgorithmIdentifier() override = default;
};

class SignedData : public CToolkitBase {
public:
    SignedData();
    explicit SignedData(qltoolkit::OctetArray& der);
    ~SignedData() override;

    int doASNDecoding(qltoolkit::OctetArray& der);
    // As doASNDecoding, but the encapsulated content element (which carries
    // the document) is kept as a view into `der` instead of a copy: `der`
    // must outlive this object.
    int doASNDecodingInPlace(qltoolkit::OctetView der);
    qltoolkit::OctetArray& doASNEncoding();

    void setVersion(int v) { version_.setIntValue(v); }
    int getVersion() const { return version_.getIntValue(); }
    void setDigestAlgorithms(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getDigestAlgorithms() { return digestAlgorithms_; }
    void setContentInfo(qltoolkit::OctetArray& der);
    // A copy of the content element (made here after an in-place decoding).
    qltoolkit::OctetArray& getContentInfo();
    // The content element without a copy.
    qltoolkit::OctetView getContentInfoView() const;
    void setCertificates(qltoolkit::OctetArray& der);   // universal SET form
    qltoolkit::OctetArray& getCertificates() { return certificates_; }
    bool getCertificatesPresent() const { return certificatesPresent_; }
    void setCrls(qltoolkit::OctetArray& der);           // universal SET form
    qltoolkit::OctetArray& getCrls() { return crls_; }
    bool getCrlsPresent() const { return crlsPresent_; }
    void setSignerInfos(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getSignerInfos() { return signerInfos_; }

private:
    int decode(qltoolkit::OctetView der, bool inPlace);

    qltoolkit::asnInteger version_;
    qltoolkit::OctetArray digestAlgorithms_;
    qltoolkit::OctetArray contentInfo_;
    qltoolkit::OctetView contentView_;   // set by an in-place decoding
    qltoolkit::OctetArray certificates_;
    bool certificatesPresent_ = false;
    qltoolkit::OctetArray crls_;
    bool crlsPresent_ = false;
    qltoolkit::OctetArray signerInfos_;
    qltoolkit::OctetArray encoded_;
};

class SignerInfo : public CToolkitBase {
public:
    SignerInfo();
    explicit SignerInfo(qltoolkit::OctetArray& der);
    ~SignerInfo() override;

    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setVersion(int v) { version_.setIntValue(v); }
    int getVersion() const { return version_.getIntValue(); }
    void setIssuerAndSerialNumber(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getIssuerAndSerialNumber() { return issuerAndSerialNumber_; }
    int setDigestAlgorithm(const char* oid) { return digestAlgorithm_.setAlgorithm(oid); }
    char* getDigestAlgorithm() { return digestAlgorithm_.getAlgorithm(); }
    void setAuthenticatedAttributes(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getAuthenticatedAttributes() { return authenticatedAttributes_; }
    bool getAuthenticatedAttributesPresent() const { return authPresent_; }
    int setDigestEncryptionAlgorithm(const char* oid)
    {
        return digestEncryptionAlgorithm_.setAlgorithm(oid);
    }
    char* getDigestEncryptionAlgorithm() { return digestEncryptionAlgorithm_.getAlgorithm(); }
    void setEncryptedDigest(qltoolkit::OctetArray& bytes) { encryptedDigest_.setValue(bytes); }
    qltoolkit::OctetArray& getEncryptedDigest() { return encryptedDigest_.getValue(); }
    void setUnauthenticatedAttributes(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getUnauthenticatedAttributes() { return unauthenticatedAttributes_; }
    bool getUnauthenticatedAttributesPresent() const { return unauthPresent_; }
    // The DER OCTET STRING of a key identifier (a subjectKeyIdentifier
    // extension's value); chooses the [0] sid form when encoding.
    int setSubjectKeyIdentifier(qltoolkit::OctetArray& der);
    // After decoding: the identifier's octets; after the setter: the TLV given.
    qltoolkit::OctetArray& getSubjectKeyIdentifier() { return subjectKeyIdentifier_; }
    bool isKeyIdentifierSid() const { return sidIsKeyId_; }

private:
    qltoolkit::asnInteger version_;
    qltoolkit::OctetArray issuerAndSerialNumber_;
    DigestAlgorithmIdentifier digestAlgorithm_;
    qltoolkit::OctetArray authenticatedAttributes_;
    DigestEncryptionAlgorithmIdentifier digestEncryptionAlgorithm_;
    qltoolkit::asnOctetString encryptedDigest_;
    qltoolkit::OctetArray unauthenticatedAttributes_;
    bool authPresent_ = false;
    bool unauthPresent_ = false;
    qltoolkit::OctetArray encoded_;
    bool sidIsKeyId_ = false;
    qltoolkit::OctetArray subjectKeyIdentifier_;
};

// A SET OF held as raw elements in a list that grows with its input; the
// count is the number of elements held, after setters and after decoding
// alike. Callers that have a limit test getCount against it.
class DerSetHolder : public CToolkitBase {
public:
    ~DerSetHolder() override;
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();
    int getCount() const { return static_cast<int>(items_.size()); }

protected:
    explicit DerSetHolder(const char* decodeLabel) : label_(decodeLabel) {}
    void append(qltoolkit::OctetArray& der) { items_.emplace_back(der); }
    qltoolkit::OctetArray& at(int i);

private:
    const char* label_;
    std::vector<qltoolkit::OctetArray> items_;
    qltoolkit::OctetArray empty_;
    qltoolkit::OctetArray encoded_;
};

class SignerInfos : public DerSetHolder {
public:
    SignerInfos() : DerSetHolder("SignerInfos::doASNDecoding") {}
    explicit SignerInfos(qltoolkit::OctetArray& der) : SignerInfos() { doASNDecoding(der); }
    ~SignerInfos() override = default;
    void setSignerInfos(qltoolkit::OctetArray& der) { append(der); }
    qltoolkit::OctetArray& getSignerInfo(int i) { return at(i); }
};

class DigestAlgorithmIdentifiers : public DerSetHolder {
public:
    DigestAlgorithmIdentifiers() : DerSetHolder("DigestAlgorithmIdentifiers::doASNDecoding") {}
    explicit DigestAlgorithmIdentifiers(qltoolkit::OctetArray& der) : DigestAlgorithmIdentifiers()
    {
        doASNDecoding(der);
    }
    ~DigestAlgorithmIdentifiers() override = default;
    void setDigestAlgorithmIdentifiers(qltoolkit::OctetArray& der) { append(der); }
    qltoolkit::OctetArray& getDigestAlgorithmIdentifier(int i) { return at(i); }
};

class EncapsulatedContentInfo : public CToolkitBase {
public:
    EncapsulatedContentInfo();
    explicit EncapsulatedContentInfo(qltoolkit::OctetArray& der);
    ~EncapsulatedContentInfo() override;

    int doASNDecoding(qltoolkit::OctetArray& der);
    // As doASNDecoding, but the content octets are kept as a view into
    // `der` instead of a copy: `der` must outlive this object.
    int doASNDecodingInPlace(qltoolkit::OctetView der);
    qltoolkit::OctetArray& doASNEncoding();

    int seteContentType(const char* oid) { return eContentType_.setOIDValue(oid); }
    char* geteContentType();
    void seteContent(qltoolkit::OctetArray& bytes);
    qltoolkit::OctetArray& geteContent();
    // The content octets without a copy.
    qltoolkit::OctetView geteContentView();
    bool geteContentPresent() const { return eContentPresent_; }

private:
    int decode(qltoolkit::OctetView der, bool inPlace);

    qltoolkit::asnObjectIdentifier eContentType_;
    qltoolkit::asnOctetString eContent_;
    qltoolkit::OctetView eContentView_;   // set by an in-place decoding
    bool eContentPresent_ = false;
    qltoolkit::OctetArray encoded_;
};
