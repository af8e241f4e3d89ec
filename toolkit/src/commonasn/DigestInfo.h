#pragma once
// DigestInfo: the digest algorithm and the digest, the block a PKCS#1 v1.5
// signature carries.

#include "commonasn/AlgorithmIdentifier.h"
#include "commonasn/NamedSubtypes.h"

class DigestInfo : public CToolkitBase {
public:
    DigestInfo();
    explicit DigestInfo(qltoolkit::OctetArray& der);
    ~DigestInfo() override;

    // 0, or 3107 unless the input is a SEQUENCE of an AlgorithmIdentifier
    // and an OCTET STRING.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    int setDigestAlgorithm(const char* oid);
    char* getDigestAlgorithm();
    void setDigest(qltoolkit::OctetArray& bytes);
    qltoolkit::OctetArray& getDigest();

private:
    DigestAlgorithmIdentifier digestAlgorithm_;
    Digest digest_;
    qltoolkit::OctetArray encoded_;
};
