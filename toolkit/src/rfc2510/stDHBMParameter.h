#pragma once
// DHBMParameter: the one-way function and MAC algorithm of a
// Diffie-Hellman-based MAC, both kept as AlgorithmIdentifier DER.

#include "ASN1/OctetArray.h"

class stDHBMParameter : public CToolkitBase {
public:
    stDHBMParameter();
    explicit stDHBMParameter(qltoolkit::OctetArray& der);
    ~stDHBMParameter() override;

    void setOwf(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getOwf() { return owf_; }
    void setMac(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getMac() { return mac_; }

    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, or 3107 for fewer than two
    // elements.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray owf_;
    qltoolkit::OctetArray mac_;
    qltoolkit::OctetArray encoded_;
};
