/*
 * Encodes and decodes ErrorMsgContent: a SEQUENCE of the PKIStatusInfo DER, an INTEGER error code
 * and optional error details. Decoding takes the first element as the status whatever its tag. It
 * then reads further INTEGER and non-empty SEQUENCE elements in any order and stops quietly at
 * anything else.
 */
#include "rfc2510/stErrorMsgContent.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stErrorMsgContent::doASNDecoding";
}

stErrorMsgContent::stErrorMsgContent() = default;

stErrorMsgContent::stErrorMsgContent(OctetArray& der)
{
    doASNDecoding(der);
}

stErrorMsgContent::~stErrorMsgContent() = default;

void stErrorMsgContent::setPKIStatusInfo(OctetArray& der)
{
    pkiStatusInfo_ = der;
}

int stErrorMsgContent::setErrorCode(int code)
{
    errorCodePresent = 1;
    return errorCode_.setIntValue(code);
}

void stErrorMsgContent::setErrorDetails(OctetArray& der)
{
    errorDetails_ = der;
    errorDetailsPresent = 1;
}

OctetArray& stErrorMsgContent::doASNEncoding()
{
    // An unset or empty INTEGER is replaced by 0, so the second element is always written; this
    // also raises errorCodePresent.
    if (!errorCodePresent || errorCode_.contentLength() == 0)
        setErrorCode(0);
    qltoolkit::asnSequence seq;
    seq.addValue(pkiStatusInfo_);
    seq.addValue(errorCode_.doASNEncoding());
    if (errorDetailsPresent)
        seq.addValue(errorDetails_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stErrorMsgContent::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 1, &elements);
    if (rc != 0)
        return rc;
    pkiStatusInfo_ = elements[0];
    // A later INTEGER or SEQUENCE overwrites an earlier one. An element that fails to decode as an
    // INTEGER ends the loop, and 0 is still returned.
    for (size_t i = 1; i < elements.size(); ++i) {
        unsigned char tag = elements[i].getOctetValue()[0];
        cmpsupport::Tlv t;
        if (tag == 0x02 && qlstruct::decodeUntagged(errorCode_, elements[i]) == 0) {
            errorCodePresent = 1;
        } else if (tag == 0x30 && cmpsupport::firstTlv(elements[i], &t) && t.contentLength > 0) {
            // An empty SEQUENCE does not read as one and ends the reading.
            setErrorDetails(elements[i]);
        } else {
            break;
        }
    }
    return 0;
}
