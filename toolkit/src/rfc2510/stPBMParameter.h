#pragma once
// PBMParameter: the settings of a password-based MAC (salt, one-way
// function, iteration count, MAC algorithm). The engines use fixed settings
// of their own; the structure only encodes and decodes.

#include "ASN1/asnInteger.h"
#include "ASN1/asnOctetString.h"

class stPBMParameter : public CToolkitBase {
public:
    stPBMParameter();
    explicit stPBMParameter(qltoolkit::OctetArray& der);
    ~stPBMParameter() override;

    void setSalt(qltoolkit::OctetArray& octets);
    qltoolkit::OctetArray& getSalt() { return salt_.getValue(); }
    void setOwf(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getOwf() { return owf_; }
    int setIterationCount(int count);
    int getIterationCount() const { return iterationCount_.getIntValue(); }
    void setMac(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getMac() { return mac_; }

    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3107 for fewer than four
    // elements, or the salt's or the count's decoder code.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::asnOctetString salt_;
    qltoolkit::OctetArray owf_;
    qltoolkit::asnInteger iterationCount_;
    qltoolkit::OctetArray mac_;
    qltoolkit::OctetArray encoded_;
};
