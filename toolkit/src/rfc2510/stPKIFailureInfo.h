#pragma once
// PKIFailureInfo: the named BIT STRING of a status. setFailureInfo writes
// one of the bits 0 (badAlg) to 9 (badPOP); getFailureInfo reports the one
// bit a decoded value carries (only one is ever reported).

#include "ASN1/asnBitString.h"

class stPKIFailureInfo {
public:
    stPKIFailureInfo();
    explicit stPKIFailureInfo(qltoolkit::OctetArray& der);
    virtual ~stPKIFailureInfo();

    // The BIT STRING setter's code; a bit outside 0 to 9 changes nothing
    // and gives 0.
    int setFailureInfo(int bit);
    // 1 to 9 for the single bit of a one- or two-byte value, 0 for any other
    // pattern (badAlg included), -1 for another byte count.
    int getFailureInfo() const;

    qltoolkit::OctetArray& doASNEncoding() { return bits_.doASNEncoding(); }
    // 0, or -1 when the input is not a BIT STRING.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::asnBitString bits_;
    qltoolkit::OctetArray decoded_;
    int decodedLength_ = 0;
    int decodedUnusedBits_ = 0;
};
