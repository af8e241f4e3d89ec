// CMS DigestedData (RFC 5652 section 7): the structure and the engine that
// wraps data with a digest over it and checks such a message. The
// encapsulated ContentInfo is kept as raw DER.
#pragma once

#include "ASN1/OctetArray.h"
#include "ASN1/asnInteger.h"
#include "commonasn/AlgorithmIdentifier.h"
#include "commonasn/NamedSubtypes.h"

class DigestedData : public CToolkitBase {
public:
    DigestedData();
    explicit DigestedData(qltoolkit::OctetArray& der);
    ~DigestedData() override;

    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setVersion(int v) { version_.setIntValue(v); }
    int getVersion() const { return version_.getIntValue(); }
    int setDigestAlgorithm(const char* oid) { return digestAlgorithm_.setAlgorithm(oid); }
    char* getDigestAlgorithm() { return digestAlgorithm_.getAlgorithm(); }
    void setContentInfo(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getContentInfo() { return contentInfo_; }
    void setDigest(qltoolkit::OctetArray& bytes) { digest_.setValue(bytes); }
    qltoolkit::OctetArray& getDigest() { return digest_.getValue(); }

private:
    qltoolkit::asnInteger version_;
    DigestAlgorithmIdentifier digestAlgorithm_;
    qltoolkit::OctetArray contentInfo_;
    Digest digest_;
    qltoolkit::OctetArray encoded_;
};

class CtDigestedData : public CToolkitBase {
public:
    CtDigestedData();
    ~CtDigestedData() override;

    // out = ContentInfo { digestedData, DigestedData over id-data content }.
    int makeDigestedData(const char* digestOid, qltoolkit::OctetArray& content,
                         qltoolkit::OctetArray* out);
    // 0 when the stored digest matches the digest of the content.
    int verifyDigestedData(qltoolkit::OctetArray& message);
};
