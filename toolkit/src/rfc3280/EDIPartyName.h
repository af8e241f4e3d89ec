#pragma once
// EDIPartyName: SEQUENCE { nameAssigner [0] DirectoryString OPTIONAL,
// partyName [1] DirectoryString }. The toolkit only writes it; reading
// checks the SEQUENCE and keeps no field.

#include "ASN1/OctetArray.h"

class EDIPartyName : public CToolkitBase {
public:
    EDIPartyName();
    explicit EDIPartyName(qltoolkit::OctetArray& der);
    ~EDIPartyName() override;

    // 0, or 1 for an input that is not a SEQUENCE.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // Writes the UTF8String and PrintableString fields under [0] and [1]
    // EXPLICIT; other string forms are left out.
    qltoolkit::OctetArray& doASNEncoding();

    void setNameAssigner(qltoolkit::OctetArray& der);
    void setPartyName(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getNameAssigner() { return nameAssigner_; }
    qltoolkit::OctetArray& getPartyName() { return partyName_; }

private:
    qltoolkit::OctetArray nameAssigner_;
    bool nameAssignerPresent_ = false;
    qltoolkit::OctetArray partyName_;
    qltoolkit::OctetArray encoded_;
};
