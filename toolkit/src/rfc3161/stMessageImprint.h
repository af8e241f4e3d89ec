#pragma once
// MessageImprint of a time stamp: the hash algorithm (the AlgorithmIdentifier
// DER as the caller gives it) and the hash of the stamped data.

#include "ASN1/asnOctetString.h"

namespace qltoolkit {

class stMessageImprint : public CToolkitBase {
public:
    stMessageImprint();
    explicit stMessageImprint(OctetArray& der);
    ~stMessageImprint() override;

    void setHashAlgorithm(OctetArray& der);
    OctetArray& getHashAlgorithm() { return hashAlgorithm_; }
    void setHashedMessage(OctetArray& hash);
    // The hash octets.
    OctetArray& getHashedMessage() { return hashedMessage_.getValue(); }

    // Empty when the algorithm or the hash is missing.
    OctetArray* doASNEncoding();
    // 0, the readers' codes, 5001 for a content that does not split into
    // whole elements, 3107 for fewer than two elements.
    int doASNDecoding(OctetArray& der);

private:
    OctetArray hashAlgorithm_;
    asnOctetString hashedMessage_;
    OctetArray encoded_;
};

} // namespace qltoolkit
