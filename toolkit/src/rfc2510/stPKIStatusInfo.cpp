/*
 * Reads and writes PKIStatusInfo with its members kept as raw DER. Decoding splits the SEQUENCE,
 * keeps the first element as the status and sorts the rest by tag. Encoding joins whichever
 * members are non-empty and flagged, and writes the texts before the failure bits whatever order
 * they came in.
 */
#include "rfc2510/stPKIStatusInfo.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stPKIStatusInfo::doASNDecoding";
}

stPKIStatusInfo::stPKIStatusInfo() = default;

stPKIStatusInfo::stPKIStatusInfo(OctetArray& der)
{
    doASNDecoding(der);
}

stPKIStatusInfo::~stPKIStatusInfo() = default;

int stPKIStatusInfo::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 1, &elements);
    if (rc != 0)
        return rc;
    status_ = elements[0];
    // The texts and the failure bits are told apart by their tags, in
    // either order; an element of any other kind ends the reading.
    for (size_t i = 1; i < elements.size(); ++i) {
        // A later element of the same kind replaces an earlier one, so only the last texts or bits
        // are kept.
        unsigned char tag = elements[i].getOctetValue()[0];
        if (tag == 0x03) {
            failInfo_ = elements[i];
            failInfoPresent = 1;
        } else if (tag == 0x30) {
            statusString_ = elements[i];
            statusStringPresent = 1;
        } else {
            break;
        }
    }
    return 0;
}

OctetArray& stPKIStatusInfo::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    // An empty status is left out, so a default object encodes to a SEQUENCE without a status.
    if (status_.getOctetLength() > 0)
        seq.addValue(status_);
    if (statusStringPresent && statusString_.getOctetLength() > 0)
        seq.addValue(statusString_);
    if (failInfoPresent && failInfo_.getOctetLength() > 0)
        seq.addValue(failInfo_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void stPKIStatusInfo::setStatus(OctetArray& der)
{
    status_ = der;
}

void stPKIStatusInfo::setStatusString(OctetArray& der)
{
    statusString_ = der;
    statusStringPresent = 1;
}

void stPKIStatusInfo::setFailInfo(OctetArray& der)
{
    failInfo_ = der;
    failInfoPresent = 1;
}
