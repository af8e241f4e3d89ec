#pragma once
// RSAPrivateKey (PKCS#1): the nine INTEGERs of a two-prime key. Multi-prime
// keys (otherPrimeInfos) are refused. The INTEGER contents are wiped when
// the object releases them.

#include "ASN1/asnInteger.h"

class RSAPrivateKey : public CToolkitBase {
public:
    RSAPrivateKey();
    explicit RSAPrivateKey(qltoolkit::OctetArray& der);
    ~RSAPrivateKey() override;

    // 0, the SEQUENCE or INTEGER reader's code, or 3114 unless the SEQUENCE
    // holds exactly nine elements. Members read before a failure keep their
    // new values.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // A member never set is written as 02 00.
    qltoolkit::OctetArray* doASNEncoding();

    int setVersion(int version) { return version_.setIntValue(version); }
    int setModulus(qltoolkit::OctetArray& b) { return modulus_.setValue(b); }
    int setPublicExponent(qltoolkit::OctetArray& b) { return publicExponent_.setValue(b); }
    int setPrivateExponent(qltoolkit::OctetArray& b) { return privateExponent_.setValue(b); }
    int setPrime1(qltoolkit::OctetArray& b) { return prime1_.setValue(b); }
    int setPrime2(qltoolkit::OctetArray& b) { return prime2_.setValue(b); }
    int setExponent1(qltoolkit::OctetArray& b) { return exponent1_.setValue(b); }
    int setExponent2(qltoolkit::OctetArray& b) { return exponent2_.setValue(b); }
    int setCoefficient(qltoolkit::OctetArray& b) { return coefficient_.setValue(b); }

    // The content read as an unsigned big-endian number.
    int getVersion() const { return version_.getIntValue(); }
    qltoolkit::OctetArray* getModulus() { return &modulus_.getValue(); }
    qltoolkit::OctetArray* getPublicExponent() { return &publicExponent_.getValue(); }
    qltoolkit::OctetArray* getPrivateExponent() { return &privateExponent_.getValue(); }
    qltoolkit::OctetArray* getPrime1() { return &prime1_.getValue(); }
    qltoolkit::OctetArray* getPrime2() { return &prime2_.getValue(); }
    qltoolkit::OctetArray* getExponent1() { return &exponent1_.getValue(); }
    qltoolkit::OctetArray* getExponent2() { return &exponent2_.getValue(); }
    qltoolkit::OctetArray* getCoefficient() { return &coefficient_.getValue(); }

private:
    qltoolkit::asnInteger version_;
    qltoolkit::asnInteger modulus_;
    qltoolkit::asnInteger publicExponent_;
    qltoolkit::asnInteger privateExponent_;
    qltoolkit::asnInteger prime1_;
    qltoolkit::asnInteger prime2_;
    qltoolkit::asnInteger exponent1_;
    qltoolkit::asnInteger exponent2_;
    qltoolkit::asnInteger coefficient_;
    qltoolkit::OctetArray encoded_;
};
