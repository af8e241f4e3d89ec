#pragma once
// OtherName: SEQUENCE { type-id OID, [0] EXPLICIT value }, the general name
// that carries, among others, the identity data of Korean accredited
// certificates. The value is held as a SEQUENCE without the [0] wrapper.

#include "ASN1/asnObjectIdentifier.h"

class OtherName : public CToolkitBase {
public:
    OtherName();
    explicit OtherName(qltoolkit::OctetArray& der);
    ~OtherName() override;

    // 0, the failing reader's code, or 3107 for a type-id under a context tag
    // or a SEQUENCE of other than two elements; fields read before a failure
    // keep their values.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // SEQUENCE { type-id, [0] EXPLICIT value }; the value must be a SEQUENCE.
    qltoolkit::OctetArray& doASNEncoding();

    int setType_id(const char* oid) { return typeId_.setOIDValue(oid); }
    // Null when unset.
    char* getType_id() { return typeId_.getOIDValue(); }
    void setValue(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getValue() { return value_; }

private:
    qltoolkit::asnObjectIdentifier typeId_;
    qltoolkit::OctetArray value_;
    qltoolkit::OctetArray encoded_;
};
