/*
 * Holds one revocation request entry: the certificate template DER and three optional parts, each
 * with a public present flag that its setter raises. Encoding writes the template, then the
 * flagged parts in a fixed order. Decoding takes the first element as the template and assigns
 * each later one by its leading tag byte.
 */
#include "rfc2510/stRevDetails.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stRevDetails::doASNDecoding";
}

stRevDetails::stRevDetails() = default;

stRevDetails::stRevDetails(OctetArray& der)
{
    doASNDecoding(der);
}

stRevDetails::~stRevDetails() = default;

void stRevDetails::setCertDetails(OctetArray& der)
{
    certDetails_ = der;
}

void stRevDetails::setRevocationReason(OctetArray& der)
{
    revocationReason_ = der;
    revocationReasonPresent = 1;
}

void stRevDetails::setBadSinceData(OctetArray& der)
{
    badSinceDate_ = der;
    badSinceDatePresent = 1;
}

void stRevDetails::setCrlEntryDetails(OctetArray& der)
{
    crlEntryDetails_ = der;
    crlEntryDetailsPresent = 1;
}

OctetArray& stRevDetails::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(certDetails_);
    if (revocationReasonPresent)
        seq.addValue(revocationReason_);
    if (badSinceDatePresent)
        seq.addValue(badSinceDate_);
    if (crlEntryDetailsPresent)
        seq.addValue(crlEntryDetails_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stRevDetails::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 1, &elements);
    if (rc != 0)
        return rc;
    certDetails_ = elements[0];
    for (size_t i = 1; i < elements.size(); ++i) {
        // Only the first byte is looked at: 0x03 sets the reason, 0x18 the date and 0x30 the
        // extensions. Other tags are skipped silently, and a repeated tag overwrites the earlier
        // value.
        switch (elements[i].getOctetValue()[0]) {
        case 0x03: setRevocationReason(elements[i]); break;
        case 0x18: setBadSinceData(elements[i]); break;
        case 0x30: setCrlEntryDetails(elements[i]); break;
        default: break;
        }
    }
    return 0;
}
