#pragma once
// The nonce of a time-stamp request: random bytes written as an INTEGER.
// The bytes are written as a positive number in its shortest form (leading
// zero bytes dropped, one zero byte put before a first byte of 0x80 or
// more): a time-stamp server reads the INTEGER as a number, refuses a
// non-minimal one and answers with the number's own encoding, which the
// client compares with what it sent.

#include "ASN1/OctetArray.h"

namespace qltoolkit {

class ctNonce : public CToolkitBase {
public:
    ctNonce();
    ~ctNonce() override;

    void setNonce(OctetArray& bytes);
    // The bytes set, or the INTEGER's content after decoding.
    OctetArray& getNonce() { return nonce_; }
    // The INTEGER TLV; empty when no nonce is set.
    OctetArray& doASNEncoding();
    int doASNDecoding(OctetArray& der);

private:
    OctetArray nonce_;
    OctetArray encoded_;
};

} // namespace qltoolkit
