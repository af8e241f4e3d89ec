/*
 * Converts between DER and a hash algorithm plus virtual ID. Decoding walks a two-element
 * SEQUENCE: it reads the algorithm, then unwraps the [0] element down to an untagged OCTET STRING.
 * Encoding rewraps the stored octets under EXPLICIT [0] into encoded_.
 */
#include "pkcs8/VID.h"

#include "ASN1/asnSequence.h"
#include "ASN1/asnTypeValue.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "VID::doASNDecoding";
}

VID::VID() = default;

VID::VID(OctetArray& der)
{
    // The decode code is dropped; call doASNDecoding to learn whether the read failed.
    doASNDecoding(der);
}

VID::~VID() = default;

int VID::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSequence seq;
    if (seq.doASNDecoding(der) != 0) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    if (seq.contentLength() == 0 || seq.getCount() != 2) {
        QL_TRACE(*this, kDecode, 3114, "Wrong asnSequence count");
        return 3114;
    }
    if (hashAlg_.doASNDecoding(seq.getValue(0)) != 0) {
        QL_TRACE_FROM(*this, kDecode, 3107, hashAlg_, "invalid hashAlg");
        return 3107;
    }
    OctetArray element(seq.getValue(1));
    qltoolkit::asnTypeValue wrapper;
    // The second element must read as a constructed context tag 0 (0xA0). For the test's a0 22 04
    // 20 followed by 32 bytes, the wrapper holds 34 bytes and the OCTET STRING inside it holds 32.
    if (wrapper.doASNDecoding(element) != 0 || wrapper.getTaggedType() != qltoolkit::ASN_CONTEXT_READ ||
        wrapper.getASNType() != 0xA0) {
        QL_TRACE_FROM(*this, kDecode, 3107, wrapper, "invalid virtualID");
        return 3107;
    }
    OctetArray inner(wrapper.getObjectValue());
    qltoolkit::asnTypeValue exact;
    // The inner bytes must read both as a generic TLV and as an untagged OCTET STRING, so an
    // INTEGER inside [0] fails here.
    if (exact.doASNDecoding(inner) != 0 || virtualID_.doASNDecoding(inner) != 0 ||
        virtualID_.getTaggedType() != qltoolkit::ASN_UNTAGGED) {
        QL_TRACE_FROM(*this, kDecode, 3107, virtualID_, "invalid virtualID");
        return 3107;
    }
    return 0;
}

OctetArray& VID::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(hashAlg_.doASNEncoding());
    qltoolkit::asnOctetString id(virtualID_);
    id.setTaggedType(qltoolkit::ASN_EXPLICIT, 0);
    seq.addValue(id.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int VID::setHashAlg(const char* oid, OctetArray* parameters)
{
    int rc = hashAlg_.setAlgorithm(oid);
    // The parameters are set even when setAlgorithm failed, and the returned code is only that of
    // setAlgorithm.
    if (parameters)
        hashAlg_.setParameters(*parameters);
    return rc;
}
