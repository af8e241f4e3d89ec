#pragma once
// EncryptedValue: a value (a key-management certificate, a private key)
// encrypted under a symmetric key that is itself encrypted to the
// requester's key. The algorithms and encSymmKey are kept as DER
// (encSymmKey as a universal BIT STRING, written under IMPLICIT [2]);
// intendedAlg, symmAlg, keyAlg and valueHint are written EXPLICIT, and a
// peer's IMPLICIT forms of them read as well.

#include "ASN1/asnBitString.h"
#include "ASN1/asnOctetString.h"

class stEncryptedValue : public CToolkitBase {
public:
    stEncryptedValue();
    explicit stEncryptedValue(qltoolkit::OctetArray& der);
    ~stEncryptedValue() override;

    void setIntendedAlg(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getIntendedAlg() { return intendedAlg_; }
    void setSymmAlg(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getSymmAlg() { return symmAlg_; }
    void setEncSymmKey(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getEncSymmKey() { return encSymmKey_; }
    void setKeyAlg(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getKeyAlg() { return keyAlg_; }
    // Set: the hint octets; decoded: the received OCTET STRING's DER.
    void setValueHint(qltoolkit::OctetArray& octets);
    qltoolkit::OctetArray& getValueHint() { return valueHint_.getValue(); }
    // 0, or 1008 for empty octets.
    int setEncValue(qltoolkit::OctetArray& bits, int unusedBits);
    qltoolkit::OctetArray& getEncValue() { return encValue_.getValue(); }

    // Empty when a stored algorithm is not a SEQUENCE or encSymmKey not a
    // BIT STRING.
    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3107 for an empty SEQUENCE, a
    // tagged field's code, or the encValue BIT STRING's code.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray intendedAlg_;
    qltoolkit::OctetArray symmAlg_;
    qltoolkit::OctetArray encSymmKey_;
    qltoolkit::OctetArray keyAlg_;
    qltoolkit::asnOctetString valueHint_;
    qltoolkit::asnBitString encValue_;

public:
    unsigned char intendedAlgPresent = 0;
    unsigned char symmAlgPresent = 0;
    unsigned char encSymmKeyPresent = 0;
    unsigned char keyAlgPresent = 0;
    unsigned char valueHintPresent = 0;

private:
    bool valueHintIsDer_ = false;
    qltoolkit::OctetArray encoded_;
};
