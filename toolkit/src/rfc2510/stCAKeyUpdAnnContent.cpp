/*
 * Holds the three certificates of a CA key update announcement as DER, in the fixed order
 * oldWithNew, newWithOld, newWithNew. Setters copy each buffer in. doASNEncoding wraps the three
 * fields in a SEQUENCE kept in encoded_, and doASNDecoding splits a SEQUENCE back into those
 * fields. The DER constructor decodes at once and drops the result.
 */
#include "rfc2510/stCAKeyUpdAnnContent.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

#include <vector>

using qltoolkit::OctetArray;

stCAKeyUpdAnnContent::stCAKeyUpdAnnContent() = default;

stCAKeyUpdAnnContent::stCAKeyUpdAnnContent(OctetArray& der)
{
    doASNDecoding(der);
}

stCAKeyUpdAnnContent::~stCAKeyUpdAnnContent() = default;

void stCAKeyUpdAnnContent::setOldWithNew(OctetArray& der)
{
    oldWithNew_ = der;
}

void stCAKeyUpdAnnContent::setNewWithOld(OctetArray& der)
{
    newWithOld_ = der;
}

void stCAKeyUpdAnnContent::setNewWithNew(OctetArray& der)
{
    newWithNew_ = der;
}

OctetArray& stCAKeyUpdAnnContent::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(oldWithNew_);
    seq.addValue(newWithOld_);
    seq.addValue(newWithNew_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stCAKeyUpdAnnContent::doASNDecoding(OctetArray& der)
{
    // The failure is only returned.
    CToolkitBase scratch;
    std::vector<OctetArray> elements;
    // The reader must find three elements. The fields are overwritten only after it succeeds, so a
    // failed decode leaves the earlier values.
    int rc = qlstruct::readSequenceElements(scratch, "stCAKeyUpdAnnContent::doASNDecoding", der, 3, &elements);
    if (rc != 0)
        return rc;
    oldWithNew_ = elements[0];
    newWithOld_ = elements[1];
    newWithNew_ = elements[2];
    return 0;
}
