#pragma once
// GeneralName: the CHOICE that names subjects, issuers and locations in the
// extensions. The chosen alternative is held in its universal form (the
// directoryName as the bare Name); the identifier is the context tag number
// plus one. Encoding turns the held value into the tagged form in place.

#include "ASN1/OctetArray.h"

enum generalName_IDENTIFIER {
    generalName_none = 0,
    otherName = 1,
    rfc822Name = 2,
    dNSName = 3,
    x400Address = 4,
    directoryName = 5,
    ediPartyName = 6,
    uniformResourceIdentifier = 7,
    iPAddress = 8,
    registeredID = 9
};

class GeneralName : public CToolkitBase {
public:
    GeneralName();
    explicit GeneralName(qltoolkit::OctetArray& der);
    ~GeneralName() override;

    // 0, the reader's code, or 5002 "Invalid GeneralName Value" for a tag
    // that is no choice; the held value and identifier change only on success.
    int doASNDecoding(qltoolkit::OctetArray& der);
    // The tagged TLV, which replaces the held value (identifiers 1 to 9);
    // any other identifier returns the held value unchanged.
    qltoolkit::OctetArray& doASNEncoding();

    void setChoiceValue(qltoolkit::OctetArray& value, generalName_IDENTIFIER id);
    qltoolkit::OctetArray& getChoiceValue() { return value_; }
    int getIdentifierName() const { return choice_; }

private:
    qltoolkit::OctetArray value_;
    int choice_ = 0;
};
