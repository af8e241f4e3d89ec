#pragma once
// CertID: the hash algorithm (raw), the issuer's name and key hashes and
// the serial number (raw INTEGER TLV) that name one certificate in a
// request and in the answer to it.

#include "ASN1/asnInteger.h"
#include "ASN1/asnOctetString.h"
#include "commonasn/AlgorithmIdentifier.h"

namespace qltoolkit {

class stCertInfo : public CToolkitBase {
public:
    stCertInfo();
    explicit stCertInfo(OctetArray& der);
    ~stCertInfo() override;
    void setHashAlgorithm(OctetArray& der) { hashAlgorithm_ = der; }
    void setIssuerNameHash(OctetArray& bytes) { issuerNameHash_.setValue(bytes); }
    void setIssuerKeyHash(OctetArray& bytes) { issuerKeyHash_.setValue(bytes); }
    void setSerialNumber(OctetArray& der) { serialNumber_ = der; }
    OctetArray& getHashAlgorithm() { return hashAlgorithm_; }
    OctetArray& getIssuerNameHash() { return issuerNameHash_.getValue(); }
    OctetArray& getIssuerKeyHash() { return issuerKeyHash_.getValue(); }
    OctetArray& getSerialNumber() { return serialNumber_; }
    // After decoding: the serial's content bytes and the algorithm's text.
    OctetArray& getCertSerialNumber() { return serial_.getValue(); }
    char* getOIDHashAlgorithm() { return algorithm_.getAlgorithm(); }
    // 0, the readers' codes, or 3107 unless the SEQUENCE holds the four
    // elements.
    int doASNDecoding(OctetArray& der);
    OctetArray& doASNEncoding();

private:
    OctetArray hashAlgorithm_;
    asnOctetString issuerNameHash_;
    asnOctetString issuerKeyHash_;
    OctetArray serialNumber_;
    AlgorithmIdentifier algorithm_;
    asnInteger serial_;
    OctetArray encoded_;
};

} // namespace qltoolkit
