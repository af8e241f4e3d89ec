#pragma once
// GeneralNames: SEQUENCE OF GeneralName, each entry kept as its tagged TLV
// in input or append order. The list grows with its input: a certificate
// may carry any number of alternative names, and the ones past a fixed
// count must neither overflow storage nor vanish from a name check.
// SubjectAltName, IssuerAltName and certificateIssuer are the extension
// values of this type.

#include "commonasn/StructureSupport.h"

class GeneralNames : public CToolkitBase {
public:
    GeneralNames();
    explicit GeneralNames(qltoolkit::OctetArray& der);
    ~GeneralNames() override;

    // 0, or the SEQUENCE reader's code.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    // Appends one tagged GeneralName TLV (GeneralName::doASNEncoding).
    void setGeneralName(qltoolkit::OctetArray& der);
    int getCounter() const { return list_.count(); }
    // Empty for an index outside 0 .. getCounter()-1.
    qltoolkit::OctetArray& getGeneralName(int i) { return list_.at(i); }

private:
    qlstruct::DerList list_;
    qltoolkit::OctetArray encoded_;
};

class SubjectAltName : public GeneralNames {
public:
    SubjectAltName() = default;
    ~SubjectAltName() override = default;
};

class IssuerAltName : public GeneralNames {
public:
    IssuerAltName() = default;
    ~IssuerAltName() override = default;
};

class certificateIssuer : public GeneralNames {
public:
    certificateIssuer() = default;
    ~certificateIssuer() override = default;
};
