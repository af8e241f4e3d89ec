#pragma once
// Validity: notBefore and notAfter, each kept as its raw Time TLV (UTCTime
// or GeneralizedTime); whoever reads them decides on the type.

#include "ASN1/OctetArray.h"

class Validity : public CToolkitBase {
public:
    Validity();
    explicit Validity(qltoolkit::OctetArray& der);
    ~Validity() override;

    // 0, the SEQUENCE reader's code, or 3107 unless it holds two elements.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    qltoolkit::OctetArray& getNotBefore() { return notBefore_; }
    qltoolkit::OctetArray& getNotAfter() { return notAfter_; }
    void setNotBefore(qltoolkit::OctetArray& der);
    void setNotAfter(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray notBefore_;
    qltoolkit::OctetArray notAfter_;
    qltoolkit::OctetArray encoded_;
};
