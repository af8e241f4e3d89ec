#pragma once
// Version: the INTEGER of a request's or response's version field.

#include "ASN1/asnInteger.h"

namespace qltoolkit {

class stVersion : public CToolkitBase {
public:
    stVersion();
    explicit stVersion(OctetArray& der);
    ~stVersion() override;
    int setVersion(int v) { return version_.setIntValue(v); }
    int getVersion() const { return version_.getIntValue(); }
    int doASNDecoding(OctetArray& der) { return decodeVersion(der); }
    OctetArray& doASNEncoding() { return version_.doASNEncoding(); }

private:
    int decodeVersion(OctetArray& der);
    asnInteger version_;
};

} // namespace qltoolkit
