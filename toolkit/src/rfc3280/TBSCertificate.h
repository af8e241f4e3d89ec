#pragma once
// TBSCertificate: the signed part of a certificate. The Names, the Validity
// and the SubjectPublicKeyInfo are kept as raw DER and decoded on demand;
// extensions are kept as the Extensions SEQUENCE found inside [3].

#include "ASN1/asnBitString.h"
#include "commonasn/AlgorithmIdentifier.h"
#include "commonasn/NamedSubtypes.h"

class TBSCertificate : public CToolkitBase {
public:
    TBSCertificate();
    explicit TBSCertificate(qltoolkit::OctetArray& der);
    ~TBSCertificate() override;

    // 0, 3107 for a SEQUENCE without the six required elements (seven when
    // the version is written), or the code of the member that failed.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // The version is always written, as [0] EXPLICIT, also for version 0.
    qltoolkit::OctetArray& doASNEncoding();

    int getVersion() const { return version_.getIntValue(); }
    qltoolkit::OctetArray& getSerialNumber() { return serialNumber_.getValue(); }
    int getSerialNumberInt() const { return serialNumber_.getIntValue(); }
    char* getSignature() { return signature_.getAlgorithm(); }
    qltoolkit::OctetArray& getIssuer() { return issuer_; }
    qltoolkit::OctetArray& getValidity() { return validity_; }
    qltoolkit::OctetArray& getSubject() { return subject_; }
    qltoolkit::OctetArray& getSubjectPublicKeyInfo() { return subjectPublicKeyInfo_; }
    // The encoding of the BIT STRING ([1] or [2] once read or encoded).
    qltoolkit::OctetArray& getIssuerUniqueID() { return issuerUniqueID_.doASNEncoding(); }
    qltoolkit::OctetArray& getSubjectUniqueID() { return subjectUniqueID_.doASNEncoding(); }
    bool getIssuerUniqueIDPresent() const { return issuerUniqueIDPresent_; }
    bool getSubjectUniqueIDPresent() const { return subjectUniqueIDPresent_; }
    // The Extensions SEQUENCE; empty when the certificate has none.
    qltoolkit::OctetArray& getExtensions() { return extensions_; }
    bool getExtensionsPresent() const { return extensionsPresent_; }

    int setVersion(int version) { return version_.setIntValue(version); }
    int setSerialNumber(qltoolkit::OctetArray& bytes) { return serialNumber_.setValue(bytes); }
    int setSignature(const char* oid) { return signature_.setAlgorithm(oid); }
    void setIssuer(qltoolkit::OctetArray& der);
    void setValidity(qltoolkit::OctetArray& der);
    void setSubject(qltoolkit::OctetArray& der);
    void setSubjectPublicKeyInfo(qltoolkit::OctetArray& der);
    int setIssuerUniqueID(qltoolkit::OctetArray& bytes);
    int setSubjectUniqueID(qltoolkit::OctetArray& bytes);
    void setExtensions(qltoolkit::OctetArray& der);

private:
    qltoolkit::asnInteger version_;
    CertificateSerialNumber serialNumber_;
    AlgorithmIdentifier signature_;
    qltoolkit::OctetArray issuer_;
    qltoolkit::OctetArray validity_;
    qltoolkit::OctetArray subject_;
    qltoolkit::OctetArray subjectPublicKeyInfo_;
    qltoolkit::asnBitString issuerUniqueID_;
    bool issuerUniqueIDPresent_ = false;
    qltoolkit::asnBitString subjectUniqueID_;
    bool subjectUniqueIDPresent_ = false;
    qltoolkit::OctetArray extensions_;
    bool extensionsPresent_ = false;
    qltoolkit::OctetArray encoded_;
};
