#pragma once
// SEQUENCEOFRevokedCertificates: the entries of a CRL, each kept as its raw
// DER in order. CRLs of tens of thousands of entries are common; the list
// grows with them.

#include "commonasn/StructureSupport.h"

class SEQUENCEOFRevokedCertificates : public CToolkitBase {
public:
    SEQUENCEOFRevokedCertificates();
    explicit SEQUENCEOFRevokedCertificates(qltoolkit::OctetArray& der);
    ~SEQUENCEOFRevokedCertificates() override;

    // 0, or the SEQUENCE reader's code.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setRevokedCertificates(qltoolkit::OctetArray& der);   // appends
    int getCounter() const { return list_.count(); }
    // Empty for an index outside 0 .. getCounter()-1.
    qltoolkit::OctetArray& getRevokedCertificates(int i) { return list_.at(i); }

private:
    qlstruct::DerList list_;
    qltoolkit::OctetArray encoded_;
};
