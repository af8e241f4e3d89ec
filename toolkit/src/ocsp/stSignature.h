#pragma once
// Signature of an OCSPRequest: the algorithm (raw), the signature bits and
// the optional certificates ([0], held untagged) of which the first is the
// requestor's.

#include "ASN1/asnBitString.h"
#include "commonasn/AlgorithmIdentifier.h"

namespace qltoolkit {

class stSignature : public CToolkitBase {
public:
    stSignature();
    explicit stSignature(OctetArray& der);
    ~stSignature() override;
    void setSignatureAlgorithm(OctetArray& der) { signatureAlgorithm_ = der; }
    int setSignature(OctetArray& bytes) { return signature_.setValue(bytes, 0); }
    // The list becomes SEQUENCE { certificate }.
    void setCerts(OctetArray& certificate);
    OctetArray& getSignatureAlgorithm() { return signatureAlgorithm_; }
    char* getOIDSignatureAlgorithm() { return algorithm_.getAlgorithm(); }
    OctetArray& getSignature() { return signature_.getValue(); }
    OctetArray& getCerts() { return certs_; }
    OctetArray& getCert() { return cert_; }
    bool certsPresent() const { return certsPresent_; }
    // 0; the readers' codes; 3107 for fewer than two elements or a certs
    // element that holds no certificate list; 7001 for a third element
    // without a context tag.
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding();

private:
    OctetArray signatureAlgorithm_;
    asnBitString signature_;
    OctetArray certs_;
    OctetArray cert_;
    AlgorithmIdentifier algorithm_;
    OctetArray encoded_;
    bool certsPresent_ = false;
};

} // namespace qltoolkit
