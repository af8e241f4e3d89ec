#pragma once
// POPOSigningKey: the signature with which a requester proves it holds the
// private key of the requested certificate, over the POPOSigningKeyInput
// (kept as DER, written under IMPLICIT [0]) when one is given.

#include "ASN1/asnBitString.h"
#include "commonasn/AlgorithmIdentifier.h"

class stPOPOSigningKey : public CToolkitBase {
public:
    stPOPOSigningKey();
    explicit stPOPOSigningKey(qltoolkit::OctetArray& der);
    ~stPOPOSigningKey() override;

    void setPoposkInput(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getPoposkInput() { return poposkInput_; }
    // Dotted OID text, written with NULL parameters except for the ECDSA
    // identifiers; the stored algorithm DER.
    qltoolkit::OctetArray& setAlgorithmIdentifier(const char* oid);
    // The OID set with setAlgorithmIdentifier (decoding does not change it).
    char* getAlgorithmIdentifier() { return algorithmIdentifier_.getAlgorithm(); }
    qltoolkit::OctetArray& getAlgorithm() { return algorithm_; }
    // 0, or 1008 for empty octets.
    int setSignature(qltoolkit::OctetArray& bits, int unusedBits);
    qltoolkit::OctetArray& getSignature() { return signature_.getValue(); }

    // Empty when a stored poposkInput is not a SEQUENCE.
    qltoolkit::OctetArray& doASNEncoding();
    // 0, the SEQUENCE reader's code, 5001, 3107 for fewer than two elements,
    // 5000 for three elements whose first has no context tag, or the
    // signature BIT STRING's code. Records no trace.
    int doASNDecoding(qltoolkit::OctetArray& der);

private:
    qltoolkit::OctetArray poposkInput_;
    AlgorithmIdentifier algorithmIdentifier_;
    qltoolkit::asnBitString signature_;

public:
    unsigned char poposkInputPresent = 0;

private:
    qltoolkit::OctetArray algorithm_;
    qltoolkit::OctetArray encoded_;
};
