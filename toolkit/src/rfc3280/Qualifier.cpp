/*
 * Holds one policy qualifier value as its full TLV together with a choice number. Decoding accepts
 * an IA5String (0x16) as cPSuri and a SEQUENCE (0x30) as userNotice. setChoiceValue stores any TLV
 * under whatever id it is given.
 */
#include "rfc3280/Qualifier.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

Qualifier::Qualifier() = default;

Qualifier::Qualifier(OctetArray& der)
{
    doASNDecoding(der);
}

Qualifier::~Qualifier() = default;

int Qualifier::doASNDecoding(OctetArray& der)
{
    const char fn[] = "Qualifier::doASNDecoding";
    qltoolkit::asnTypeValue any;
    int rc = qlext::readAny(*this, fn, der, any);
    if (rc != 0)
        return rc;
    int tag = any.getType_t();
    if (tag != 0x16 && tag != 0x30) {
        QL_TRACE(*this, fn, 5002, "Invalid Qualifier Value");
        return 5002;
    }
    qlstruct::assignRaw(value_, der);
    choice_ = tag == 0x16 ? cPSuri : userNotice;
    return 0;
}

void Qualifier::setChoiceValue(OctetArray& value, qualifier_IDENTIFIER id)
{
    qlstruct::assignRaw(value_, value);
    choice_ = id;
}
