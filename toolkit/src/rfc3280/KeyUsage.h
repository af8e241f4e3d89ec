#pragma once
// KeyUsage: the key-usage BIT STRING and the toolkit's classification of it
// (signing, CA, encipherment certificates). Two independent sides: decoding
// fills the value bytes that the classification and the required-usage
// comparison read; setKeyUsageValue fills the BIT STRING the encoder writes.

#include "ASN1/asnBitString.h"

enum _KeyUsageValue {
    KeyUsage_signature = 1,
    KeyUsage_CA = 2,
    KeyUsage_encipherment = 3,
    KeyUsage_signatureAndEncipherment = 4,
    KeyUsage_other = 5
};

class KeyUsage : public CToolkitBase {
public:
    KeyUsage();
    explicit KeyUsage(qltoolkit::OctetArray& der);
    ~KeyUsage() override;

    // 0 or the BIT STRING reader's code (value bytes left as they were).
    int doASNDecoding(qltoolkit::OctetArray& der);
    // The BIT STRING set by setKeyUsageValue (not the decoded one).
    qltoolkit::OctetArray& doASNEncoding();

    // Class 1 to 5 of the first value byte; 5 when there is no value byte.
    int getKeyUsageValue();
    // As getKeyUsageValue, except that 0x86 and 0x30 give 5.
    int getKeyUsageValueint();
    // The first value byte, 0 when there is none.
    int getKeyUsageIntValue();
    // 1, 2 and 3 set the BIT STRING; other classes leave it unchanged.
    void setKeyUsageValue(_KeyUsageValue value);
    // 0 when every bit of requiredUsage[0] is set in the first value byte,
    // else -1. Without a value byte only a zero requirement is met.
    int CompareKeyUsageValue();

    // Required key-usage bits, laid out like the first value byte; the
    // verifier copies its requirement here before CompareKeyUsageValue.
    unsigned char requiredUsage[8] = {0, 0, 0, 0, 0, 0, 0, 0};

private:
    qltoolkit::asnBitString bits_;
    qltoolkit::OctetArray value_;
};
