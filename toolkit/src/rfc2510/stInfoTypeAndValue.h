#pragma once
// InfoTypeAndValue: one item of a general message or response: its type
// OID and an optional value of that type, kept as DER.

#include "ASN1/asnObjectIdentifier.h"

class stInfoTypeAndValue : public CToolkitBase {
public:
    stInfoTypeAndValue();
    explicit stInfoTypeAndValue(qltoolkit::OctetArray& der);
    ~stInfoTypeAndValue() override;

    // Dotted OID text; the OID setter's code.
    int setInfoType(const char* oid);
    // Dotted text; null when none is held.
    char* getInfoType() { return infoType_.getOIDValue(); }
    void setInfoValue(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getInfoValue() { return infoValue_; }

    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3107 for an empty SEQUENCE, or
    // the OID's code. Only a SEQUENCE of exactly two elements has a value.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::asnObjectIdentifier infoType_;
    qltoolkit::OctetArray infoValue_;

public:
    unsigned char infoValuePresent = 0;

private:
    qltoolkit::OctetArray encoded_;
};
