#pragma once
// ExtendedCertificatesAndCertificates: the certificate set of a SignedData,
// each certificate kept as its DER in the order of the set. A SignedData
// may carry any number of certificates; all of them are kept.

#include "commonasn/StructureSupport.h"

class ExtendedCertificatesAndCertificates : public CToolkitBase {
public:
    ExtendedCertificatesAndCertificates();
    explicit ExtendedCertificatesAndCertificates(qltoolkit::OctetArray& der);
    ~ExtendedCertificatesAndCertificates() override;

    // Reads a SET, also in the [0] IMPLICIT form SignedData uses, and one
    // more context-tagged wrapper inside it. 0 or the SET reader's code.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // SET OF the certificates in insertion order, untagged.
    qltoolkit::OctetArray& doASNEncoding();

    void setExtendedCertificatesAndCertificates(qltoolkit::OctetArray& der);   // appends
    int getIndex() const { return list_.count(); }
    // Empty for an index outside 0 .. getIndex()-1.
    qltoolkit::OctetArray& getExtendedCertificatesAndCertificate(int i) { return list_.at(i); }

private:
    qlstruct::DerList list_;
    qltoolkit::OctetArray encoded_;
};
