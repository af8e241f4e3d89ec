#pragma once
// AlgorithmIdentifier: an algorithm OID and its parameters, which are kept
// as the raw element whatever their type (NULL, a curve OID, KCDSA domain
// parameters). Signature, digest, key and cipher algorithms all travel in it.

#include "ASN1/OctetArray.h"
#include "ASN1/asnNull.h"
#include "ASN1/asnObjectIdentifier.h"

class AlgorithmIdentifier : public CToolkitBase {
public:
    AlgorithmIdentifier();
    explicit AlgorithmIdentifier(qltoolkit::OctetArray& der);
    ~AlgorithmIdentifier() override;

    // 0, or 3107 when the SEQUENCE or its OID does not read.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // The parameters are left out for ecdsa-with-SHA1 and -SHA256; any other
    // algorithm gets its stored parameters, or NULL.
    qltoolkit::OctetArray& doASNEncoding();

    int setAlgorithm(const char* oid);
    char* getAlgorithm();
    void setParameters(qltoolkit::OctetArray& der);
    // The stored parameters, or 05 00 when none were read or set.
    qltoolkit::OctetArray& getParameters();
    bool getParametersPresent() const { return parametersPresent_; }
    // The DER of the algorithm OID alone.
    qltoolkit::OctetArray& getOctetAlgorithm();

private:
    qltoolkit::asnObjectIdentifier algorithm_;
    qltoolkit::asnNull null_;
    qltoolkit::OctetArray parameters_;
    qltoolkit::OctetArray encoded_;
    bool parametersPresent_ = false;
};

// The digest algorithm of a DigestInfo or a CMS signer.
class DigestAlgorithmIdentifier : public AlgorithmIdentifier {
public:
    DigestAlgorithmIdentifier();
    ~DigestAlgorithmIdentifier() override;
};
