#pragma once
// RSAPublicKey (PKCS#1): modulus and public exponent. The signing and
// enveloping code reads a certificate's key with it to learn the key size
// from the modulus length.

#include "ASN1/asnInteger.h"

class RSAPublicKey : public CToolkitBase {
public:
    RSAPublicKey();
    explicit RSAPublicKey(qltoolkit::OctetArray& der);
    ~RSAPublicKey() override;

    // 0, the SEQUENCE or INTEGER reader's code, or 3114 "Err get Count"
    // unless the SEQUENCE holds exactly two elements.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray* doASNEncoding();

    // Octets stored as the INTEGER's content unchanged; 1008 when empty.
    int setModulus(qltoolkit::OctetArray& bytes) { return modulus_.setValue(bytes); }
    int setPublicExponent(qltoolkit::OctetArray& bytes) { return publicExponent_.setValue(bytes); }
    // Minimal big-endian octets, a zero octet in front of a set top bit.
    int setModulus(int value) { return modulus_.setIntValue(value); }
    int setPublicExponent(int value) { return publicExponent_.setIntValue(value); }
    // The content octets as DER holds them (a leading zero octet kept).
    qltoolkit::OctetArray* getModulus() { return &modulus_.getValue(); }
    qltoolkit::OctetArray* getPublicExponent() { return &publicExponent_.getValue(); }

private:
    qltoolkit::asnInteger modulus_;
    qltoolkit::asnInteger publicExponent_;
    qltoolkit::OctetArray encoded_;
};
