/*
 * Reads and writes one AccessDescription. Decoding opens the outer SEQUENCE and demands exactly
 * two elements. It reads the first as the method OID and keeps the second, whatever its tag, as
 * raw DER. Encoding writes the OID and then the stored location, and every decode failure is
 * reported as 3107 with a trace.
 */
#include "rfc3280/AccessDescription.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "AccessDescription::doASNDecoding";
}

AccessDescription::AccessDescription() = default;

AccessDescription::AccessDescription(OctetArray& der)
{
    // The result code is dropped; a caller that needs to know whether the DER was valid calls
    // doASNDecoding itself.
    doASNDecoding(der);
}

AccessDescription::~AccessDescription() = default;

int AccessDescription::doASNDecoding(OctetArray& der)
{
    qlext::Sequence seq;
    if (seq.open(*this, kDecode, der) != 0) {
        QL_TRACE(*this, kDecode, 3107, "invalid AccessDescription");
        return 3107;
    }
    int count = seq.count();
    if (count != 2) {
        // A method without its location must not pass as a description.
        QL_TRACE(*this, kDecode, 3107, "invalid AccessDescription");
        return 3107;
    }
    OctetArray first(seq.getValue(0));
    if (qlext::readOid(*this, kDecode, first, accessMethod_) != 0) {
        QL_TRACE(*this, kDecode, 3107, "invalid accessMethod");
        return 3107;
    }
    // The location's tag is not checked here; any TLV is kept as it came.
    qlstruct::assignRaw(accessLocation_, seq.getValue(1));
    return 0;
}

OctetArray& AccessDescription::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(accessMethod_.doASNEncoding());
    // An empty location is left out, so the written SEQUENCE then holds the method alone.
    if (accessLocation_.getOctetLength() > 0)
        seq.addValue(accessLocation_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void AccessDescription::setAccessLocation(OctetArray& der)
{
    qlstruct::assignRaw(accessLocation_, der);
}
