/*
 * Decodes and encodes the PKCS#12 SEQUENCE structures declared in the header, each through an
 * asnSequence. A decoder first runs readSequence, checks the element count, and copies elements
 * into members either as raw bytes or through qlstruct::decodeUntagged. An encoder rebuilds a
 * SEQUENCE from the members, stores it in encoded_ and returns that member. The helpers
 * unwrapExplicit and wrapExplicit handle the [0] EXPLICIT wrapper that SafeBag and CertBag share,
 * so a value read by one is written back unchanged by the other. Each failure traces under the
 * method's name and returns 3107.
 */
#include "pkcs12/Pkcs12Structures.h"

#include "ASN1/asnSequence.h"
#include "ASN1/asnTypeValue.h"

using qltoolkit::OctetArray;

namespace {

// The elements of a SEQUENCE; 0 or 3107 with the trace under fn.
int readSequence(CToolkitBase& self, const char* fn, OctetArray& der, qltoolkit::asnSequence& seq, int* n)
{
    // A value that fails to decode is refused, and so is one whose tagged type is anything but
    // ASN_UNTAGGED.
    if (seq.doASNDecoding(der) != 0 || seq.getTaggedType() != qltoolkit::ASN_UNTAGGED) {
        QL_TRACE_FROM(self, fn, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    *n = seq.contentLength() > 0 ? seq.getCount() : 0;
    if (*n <= 0) {
        QL_TRACE_FROM(self, fn, 3107, seq, "Invalid Sequence Count");
        return 3107;
    }
    return 0;
}

// The explicit [0] wrapper's one inner TLV, whole.
int unwrapExplicit(OctetArray& element, OctetArray& inner, CToolkitBase& self, const char* fn)
{
    qltoolkit::asnTypeValue wrapper;
    OctetArray copy(element);
    // The first byte must be 0xA0 (context tag [0], constructed), and at least a tag and a length
    // byte must be present before the full decode is tried.
    if (copy.getOctetLength() < 2 || copy.getOctetValue()[0] != 0xA0 || wrapper.doASNDecoding(copy) != 0) {
        QL_TRACE_FROM(self, fn, 3107, wrapper, "Invalid [0] element");
        return 3107;
    }
    OctetArray content(wrapper.contentData(), wrapper.contentLength());
    qltoolkit::asnTypeValue one;
    // The content only has to start with a decodable TLV. inner then receives the content bytes as
    // they stand, tag and length included, not a re-encoding.
    if (one.doASNDecoding(content) != 0) {
        QL_TRACE_FROM(self, fn, 3107, one, "Invalid [0] content");
        return 3107;
    }
    qlstruct::assignRaw(inner, content);
    return 0;
}

void wrapExplicit(OctetArray& out, const OctetArray& inner)
{
    // This is the inverse of unwrapExplicit: the inner TLV becomes the content of a fresh [0] TLV,
    // so a bag value that is read and written again keeps its bytes.
    qlstruct::writeTLV(out, 0xA0, inner.getOctetValue(), inner.getOctetLength());
}

} // namespace

int PKCS12Attribute::doASNDecoding(OctetArray& der)
{
    const char fn[] = "PKCS12Attribute::doASNDecoding";
    qltoolkit::asnSequence seq;
    int n = 0;
    if (readSequence(*this, fn, der, seq, &n) != 0)
        return 3107;
    if (n != 2 || qlstruct::decodeUntagged(attrId_, seq.getValue(0)) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, attrId_, "Invalid Attribute");
        return 3107;
    }
    OctetArray& values = seq.getValue(1);
    // The values must be a raw SET (tag 0x31) of at least two bytes. Its elements are not decoded
    // here, so any attribute type passes.
    if (values.getOctetLength() < 2 || values.getOctetValue()[0] != 0x31) {
        QL_TRACE(*this, fn, 3107, "Invalid Attribute Values");
        return 3107;
    }
    qlstruct::assignRaw(attrValues_, values);
    return 0;
}

OctetArray& PKCS12Attribute::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(attrId_.doASNEncoding());
    // With no values set, the SEQUENCE carries the OID alone.
    if (attrValues_.getOctetLength() > 0)
        seq.addValue(attrValues_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int Pkcs12List::decodeList(const char* fn, OctetArray& der)
{
    // The list is cleared before decoding, so a failed decode leaves an empty list rather than the
    // previous elements.
    list_.clear();
    qltoolkit::asnSequence seq;
    int n = 0;
    if (readSequence(*this, fn, der, seq, &n) != 0)
        return 3107;
    for (int i = 0; i < n; ++i)
        list_.append(seq.getValue(i));
    return 0;
}

OctetArray& Pkcs12List::encodeList()
{
    // Each stored element is written back byte for byte, in order, under the SEQUENCE tag 0x30.
    list_.encode(encoded_, 0x30);
    return encoded_;
}

int SafeBag::doASNDecoding(OctetArray& der)
{
    const char fn[] = "SafeBag::doASNDecoding";
    // The optional attributes are reset first, so a two-element bag decoded after a three-element
    // one does not keep the old attributes.
    attributesPresent_ = false;
    bagAttributes_.clearOctetValue();
    qltoolkit::asnSequence seq;
    int n = 0;
    if (readSequence(*this, fn, der, seq, &n) != 0)
        return 3107;
    if (n < 2 || n > 3 || qlstruct::decodeUntagged(bagId_, seq.getValue(0)) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, bagId_, "Invalid SafeBag");
        return 3107;
    }
    OctetArray inner;
    if (unwrapExplicit(seq.getValue(1), inner, *this, fn) != 0)
        return 3107;
    qlstruct::assignRaw(bagValue_, inner);
    // A third element must be a SET (0x31). The flag records that it was present so the encoder
    // writes it back.
    if (n == 3) {
        OctetArray& attrs = seq.getValue(2);
        if (attrs.getOctetLength() < 2 || attrs.getOctetValue()[0] != 0x31) {
            QL_TRACE(*this, fn, 3107, "Invalid SafeBag Attributes");
            return 3107;
        }
        qlstruct::assignRaw(bagAttributes_, attrs);
        attributesPresent_ = true;
    }
    return 0;
}

OctetArray& SafeBag::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(bagId_.doASNEncoding());
    OctetArray wrapped;
    wrapExplicit(wrapped, bagValue_);
    seq.addValue(wrapped);
    // Attributes are written only when the flag is set and bytes are present.
    if (attributesPresent_ && bagAttributes_.getOctetLength() > 0)
        seq.addValue(bagAttributes_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int PFX::doASNDecoding(OctetArray& der)
{
    const char fn[] = "PFX::doASNDecoding";
    // Only the MacData is reset here; version_ and authSafe_ are overwritten only when decoding
    // gets that far.
    macDataPresent_ = false;
    macData_.clearOctetValue();
    qltoolkit::asnSequence seq;
    int n = 0;
    if (readSequence(*this, fn, der, seq, &n) != 0)
        return 3107;
    if (n < 2 || n > 3 || qlstruct::decodeUntagged(version_, seq.getValue(0)) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, version_, "Invalid PFX");
        return 3107;
    }
    // The authSafe is kept raw and unchecked; callers decode it further, for instance as a
    // ContentInfo.
    qlstruct::assignRaw(authSafe_, seq.getValue(1));
    if (n == 3) {
        // The MacData is kept raw here, for MacData::doASNDecoding to read.
        qlstruct::assignRaw(macData_, seq.getValue(2));
        macDataPresent_ = true;
    }
    return 0;
}

OctetArray& PFX::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(version_.doASNEncoding());
    seq.addValue(authSafe_);
    if (macDataPresent_)
        seq.addValue(macData_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int MacData::doASNDecoding(OctetArray& der)
{
    const char fn[] = "MacData::doASNDecoding";
    qltoolkit::asnSequence seq;
    int n = 0;
    if (readSequence(*this, fn, der, seq, &n) != 0)
        return 3107;
    if (n != 2 && n != 3) {
        QL_TRACE(*this, fn, 3107, "MacData decoding failure");
        return 3107;
    }
    // The DigestInfo is kept as its raw TLV and is not checked.
    qlstruct::assignRaw(mac_, seq.getValue(0));
    if (qlstruct::decodeUntagged(macSalt_, seq.getValue(1)) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, macSalt_, "MacData decoding failure");
        return 3107;
    }
    // Without the optional iterations element, the count defaults to 1.
    if (n == 2) {
        iterations_.setIntValue(1);
        return 0;
    }
    if (qlstruct::decodeUntagged(iterations_, seq.getValue(2)) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, iterations_, "MacData decoding failure");
        return 3107;
    }
    return 0;
}

OctetArray& MacData::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(mac_);
    seq.addValue(macSalt_.doASNEncoding());
    // The count is always written, so a two-element input re-encodes with INTEGER 1 appended: the
    // 17-byte MacData 300f... gains 02 01 01 and its length byte becomes 0x12.
    seq.addValue(iterations_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int CertBag::doASNDecoding(OctetArray& der)
{
    const char fn[] = "CertBag::doASNDecoding";
    qltoolkit::asnSequence seq;
    int n = 0;
    if (readSequence(*this, fn, der, seq, &n) != 0)
        return 3107;
    // Exactly two elements are accepted: the certId OID and the [0] wrapper.
    if (n != 2 || qlstruct::decodeUntagged(certId_, seq.getValue(0)) != 0) {
        QL_TRACE_FROM(*this, fn, 3107, certId_, "Invalid CertBag");
        return 3107;
    }
    OctetArray inner;
    if (unwrapExplicit(seq.getValue(1), inner, *this, fn) != 0)
        return 3107;
    // certValue_ holds the wrapped TLV whole, such as the OCTET STRING around the certificate.
    qlstruct::assignRaw(certValue_, inner);
    return 0;
}

OctetArray& CertBag::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(certId_.doASNEncoding());
    OctetArray wrapped;
    wrapExplicit(wrapped, certValue_);
    seq.addValue(wrapped);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}
