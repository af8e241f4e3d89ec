#pragma once
// AuthorityInfoAccessSyntax: SEQUENCE OF AccessDescription, where a
// certificate's issuer (or, as SubjectInfoAccessSyntax, its subject) offers
// services; each entry kept as its DER in input or append order.
// The list grows with its input, so an entry past any fixed count neither
// overflows storage nor goes unseen.

#include "commonasn/StructureSupport.h"

class AuthorityInfoAccessSyntax : public CToolkitBase {
public:
    AuthorityInfoAccessSyntax();
    explicit AuthorityInfoAccessSyntax(qltoolkit::OctetArray& der);
    ~AuthorityInfoAccessSyntax() override;

    // 0, or the SEQUENCE reader's code.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // SEQUENCE OF the entries in order (30 00 for none).
    qltoolkit::OctetArray& doASNEncoding();

    // Appends the DER of one AccessDescription.
    void setAccessDescription(qltoolkit::OctetArray& der);
    int getCounter() const { return list_.count(); }
    // Empty for an index outside 0 .. getCounter()-1.
    qltoolkit::OctetArray& getAccessDescription(int i) { return list_.at(i); }

private:
    qlstruct::DerList list_;
    qltoolkit::OctetArray encoded_;
};

class SubjectInfoAccessSyntax : public AuthorityInfoAccessSyntax {
public:
    SubjectInfoAccessSyntax() = default;
    ~SubjectInfoAccessSyntax() override = default;
};
