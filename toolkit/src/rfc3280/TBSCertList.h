#pragma once
// TBSCertList: the signed part of a CRL. The issuer, the times, the list of
// revoked entries and the extensions are kept as raw DER; the revocation
// check walks the raw list of entries.

#include "ASN1/asnInteger.h"
#include "commonasn/AlgorithmIdentifier.h"

class TBSCertList : public CToolkitBase {
public:
    TBSCertList();
    explicit TBSCertList(qltoolkit::OctetArray& der);
    ~TBSCertList() override;

    // 0, 3107 when a required element is missing, or the code of the
    // member that failed. nextUpdate is taken only when the element after
    // thisUpdate is a time; otherwise it stays empty.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // The version and the [0] extensions are written when they are set
    // (a decoded v1 CRL comes back without them).
    qltoolkit::OctetArray& doASNEncoding();

    int getVersion() const { return version_.getIntValue(); }
    char* getSignature() { return signature_.getAlgorithm(); }
    qltoolkit::OctetArray& getIssuer() { return issuer_; }
    qltoolkit::OctetArray& getThisUpdate() { return thisUpdate_; }
    // Empty when the CRL carries no nextUpdate.
    qltoolkit::OctetArray& getNextUpdate() { return nextUpdate_; }
    // The raw SEQUENCE OF entries; empty when the CRL lists none.
    qltoolkit::OctetArray& getSEQUENCEOFRevokedCertificates() { return revokedCertificates_; }
    // The Extensions SEQUENCE found inside [0]; empty when absent.
    qltoolkit::OctetArray& getCrlExtensions() { return crlExtensions_; }

    int setVersion(int version) { return version_.setIntValue(version); }
    int setSignature(const char* oid) { return signature_.setAlgorithm(oid); }
    void setIssuer(qltoolkit::OctetArray& der);
    void setThisUpdate(qltoolkit::OctetArray& der);
    void setNextUpdate(qltoolkit::OctetArray& der);
    void setSEQUENCEOFRevokedCertificates(qltoolkit::OctetArray& der);
    void setCrlExtensions(qltoolkit::OctetArray& der);

private:
    qltoolkit::asnInteger version_;
    AlgorithmIdentifier signature_;
    qltoolkit::OctetArray issuer_;
    qltoolkit::OctetArray thisUpdate_;
    qltoolkit::OctetArray nextUpdate_;
    qltoolkit::OctetArray revokedCertificates_;
    bool revokedCertificatesPresent_ = false;
    qltoolkit::OctetArray crlExtensions_;
    qltoolkit::OctetArray encoded_;
};
