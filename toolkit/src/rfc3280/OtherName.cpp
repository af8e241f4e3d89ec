/*
 * Reads and writes an OtherName general name, a SEQUENCE of a type-id OID and a [0]-tagged value.
 * Decoding opens the outer SEQUENCE, reads the OID, then removes the [0] wrapper and keeps the
 * inner value as a SEQUENCE in value_. Encoding puts a [0] wrapper back around value_ and caches
 * the result in encoded_, which is what the returned reference points at. Failures are traced on
 * the object itself.
 */
#include "rfc3280/OtherName.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "OtherName::doASNDecoding";
}

OtherName::OtherName() = default;

OtherName::OtherName(OctetArray& der)
{
    doASNDecoding(der);
}

OtherName::~OtherName() = default;

int OtherName::doASNDecoding(OctetArray& der)
{
    qlext::Sequence seq;
    int rc = seq.open(*this, kDecode, der);
    if (rc != 0)
        return rc;
    int count = seq.count();
    if (count != 2) {
        QL_TRACE(*this, kDecode, 3107, "invalid OtherName");
        return 3107;
    }
    // The count check above guarantees that indexes 0 and 1 both exist.
    OctetArray first(seq.getValue(0));
    rc = qlext::readOid(*this, kDecode, first, typeId_);
    if (rc != 0)
        return rc;
    OctetArray second(seq.getValue(1));
    qltoolkit::asnSequence wrapper;
    rc = wrapper.doASNDecoding(second);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, wrapper, "invalid value");
        return rc;
    }
    // The wrapper holds one TLV: a SEQUENCE is kept as it is, any other
    // value becomes the content of a SEQUENCE.
    qltoolkit::asnTypeValue inner;
    OctetArray content(wrapper.getObjectValue());
    rc = qlext::readAny(*this, kDecode, content, inner);
    if (rc != 0)
        return rc;
    // 0x30 is the universal SEQUENCE tag; any other inner tag is wrapped, so a later encoding
    // yields [0] { SEQUENCE { original TLV } } rather than the input bytes.
    if (inner.getType_t() == 0x30)
        qlstruct::assignRaw(value_, content);
    else
        qlext::retag(value_, 0x30, content);
    return 0;
}

OctetArray& OtherName::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(typeId_.doASNEncoding());
    OctetArray wrapped;
    // 0xA0 is the constructed context tag [0]; value_ becomes its content octets unchanged.
    qlstruct::writeTLV(wrapped, 0xA0, value_.getOctetValue(), value_.getOctetLength());
    seq.addValue(wrapped);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void OtherName::setValue(OctetArray& der)
{
    // An empty array keeps the value already held.
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(value_, der);
}
