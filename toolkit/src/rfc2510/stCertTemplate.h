#pragma once
// CertTemplate: the fields a requester proposes for its certificate, all
// optional; the engines set the public key alone (a request) or the serial
// number alone (a revocation). serialNumber holds the INTEGER's content
// octets; the Names, the validity, the key and the extensions are kept as
// DER.

#include "ASN1/asnBitString.h"
#include "ASN1/asnInteger.h"

class stCertTemplate : public CToolkitBase {
public:
    stCertTemplate();
    explicit stCertTemplate(qltoolkit::OctetArray& der);
    ~stCertTemplate() override;

    int setVersion(int version);
    int getVersion() const { return version_.getIntValue(); }
    void setSerialNumber(qltoolkit::OctetArray& octets);
    qltoolkit::OctetArray& getSerialNumber() { return serialNumber_; }
    void setSigningAlg(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getSigningAlg() { return signingAlg_; }
    void setIssuer(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getIssuer() { return issuer_; }
    void setValidity(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getValidity() { return validity_; }
    void setSubject(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getSubject() { return subject_; }
    void setPublicKey(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getPublicKey() { return publicKey_; }
    // 0, or 1008 for empty octets (the flag is set even then).
    int setIssuerUID(qltoolkit::OctetArray& bits, int unusedBits);
    qltoolkit::OctetArray& getIssuerUID() { return issuerUID_.getValue(); }
    int setSubjectUID(qltoolkit::OctetArray& bits, int unusedBits);
    qltoolkit::OctetArray& getSubjectUID() { return subjectUID_.getValue(); }
    void setExtensions(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getExtensions() { return extensions_; }

    // Empty when a stored Name, validity, key, algorithm or extensions is
    // not a SEQUENCE.
    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3113/5003 for an element that is
    // neither context-tagged nor a SEQUENCE, or a field's decoder's code.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::asnInteger version_;
    qltoolkit::OctetArray serialNumber_;
    qltoolkit::OctetArray signingAlg_;
    qltoolkit::OctetArray issuer_;
    qltoolkit::OctetArray validity_;
    qltoolkit::OctetArray subject_;
    qltoolkit::OctetArray publicKey_;
    qltoolkit::asnBitString issuerUID_;
    qltoolkit::asnBitString subjectUID_;
    qltoolkit::OctetArray extensions_;

public:
    unsigned char versionPresent = 0;
    unsigned char serialNumberPresent = 0;
    unsigned char signingAlgPresent = 0;
    unsigned char issuerPresent = 0;
    unsigned char validityPresent = 0;
    unsigned char subjectPresent = 0;
    unsigned char publicKeyPresent = 0;
    unsigned char issuerUIDPresent = 0;
    unsigned char subjectUIDPresent = 0;
    unsigned char extensionsPresent = 0;

private:
    qltoolkit::OctetArray encoded_;
};
