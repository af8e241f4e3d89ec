#pragma once
// SubjectPublicKeyInfo: the key algorithm (with its parameters: an EC
// key's curve, KCDSA domain parameters) and the public key bits.

#include "ASN1/asnBitString.h"
#include "commonasn/AlgorithmIdentifier.h"

class SubjectPublicKeyInfo : public CToolkitBase {
public:
    SubjectPublicKeyInfo();
    explicit SubjectPublicKeyInfo(qltoolkit::OctetArray& der);
    ~SubjectPublicKeyInfo() override;

    // 0, the SEQUENCE reader's code, 3114 "Err get Count" unless it holds
    // two elements, or the algorithm's or BIT STRING's code.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    char* getAlgorithm() { return algorithm_.getAlgorithm(); }
    qltoolkit::OctetArray& getAlgorithmParameters() { return algorithm_.getParameters(); }
    // The BIT STRING's bytes without the unused-bits octet.
    qltoolkit::OctetArray& getSubjectPublicKey() { return subjectPublicKey_.getValue(); }
    int setAlgorithm(const char* oid) { return algorithm_.setAlgorithm(oid); }
    int setSubjectPublicKey(qltoolkit::OctetArray& bytes) { return subjectPublicKey_.setValue(bytes, 0); }

private:
    AlgorithmIdentifier algorithm_;
    qltoolkit::asnBitString subjectPublicKey_;
    qltoolkit::OctetArray encoded_;
};
