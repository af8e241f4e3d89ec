#include "rfc3280/NameConstraints.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {

const char kDecode[] = "NameConstraints::doASNDecoding";

// True when the content of [0]/[1] is GeneralSubtree SEQUENCEs themselves
// (implicit tagging): its first TLV is a SEQUENCE whose first element is a
// context-tagged GeneralName. In the explicit form the first TLV is the
// GeneralSubtrees SEQUENCE, whose first element is a SEQUENCE.
bool holdsSubtrees(const OctetArray& content)
{
    const unsigned char* p = content.getOctetValue();
    int n = content.getOctetLength();
    unsigned char tag = 0;
    int header = 0, total = 0;
    if (!qlext::firstTLV(p, n, &tag, &header, &total) || tag != 0x30)
        return false;
    unsigned char inner = 0;
    int innerHeader = 0, innerTotal = 0;
    return qlext::firstTLV(p + header, total - header, &inner, &innerHeader, &innerTotal) &&
           qlext::isContextTag(inner);
}

} // namespace

NameConstraints::NameConstraints() = default;

NameConstraints::NameConstraints(OctetArray& der)
{
    doASNDecoding(der);
}

NameConstraints::~NameConstraints() = default;

int NameConstraints::doASNDecoding(OctetArray& der)
{
    qlext::Sequence seq;
    int rc = seq.open(*this, kDecode, der);
    if (rc != 0)
        return rc;
    int count = seq.count();
    permittedSubtreesPresent = false;
    excludedSubtreesPresent = false;
    for (int i = 0; i < count; ++i) {
        OctetArray element(seq.getValue(i));
        qltoolkit::asnTypeValue any;
        rc = qlext::readAny(*this, kDecode, element, any);
        if (rc != 0)
            return rc;
        int number = any.getTaggedNumber();
        if (!qlext::isContextTag(static_cast<unsigned char>(any.getType_t())) || number > 1) {
            QL_TRACE(*this, kDecode, 5002, "NotSupprot CheckTaggedNumber");
            return 5002;
        }
        OctetArray& content = any.getObjectValue();
        OctetArray list;
        if (holdsSubtrees(content)) {
            qlext::retag(list, 0x30, content);
        } else {
            // The explicit form: one GeneralSubtrees TLV fills the tag.
            qltoolkit::asnTypeValue inner;
            OctetArray copy(content);
            rc = qlext::readAny(*this, kDecode, copy, inner);
            if (rc != 0)
                return rc;
            // An empty list is no constraint at all: a subtree list has at
            // least one entry, and taking 30 00 would let every name pass.
            if (inner.getType_t() != 0x30 || inner.getObjectValue().getOctetLength() == 0) {
                QL_TRACE(*this, kDecode, 3107, "invalid GeneralSubtrees");
                return 3107;
            }
            qlstruct::assignRaw(list, copy);
        }
        if (number == 0) {
            qlstruct::assignRaw(permittedSubtrees_, list);
            permittedSubtreesPresent = true;
        } else {
            qlstruct::assignRaw(excludedSubtrees_, list);
            excludedSubtreesPresent = true;
        }
    }
    return 0;
}

OctetArray& NameConstraints::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    OctetArray wrapped;
    if (permittedSubtreesPresent && permittedSubtrees_.getOctetLength() > 0) {
        qlstruct::writeTLV(wrapped, 0xA0, permittedSubtrees_.getOctetValue(),
                           permittedSubtrees_.getOctetLength());
        seq.addValue(wrapped);
    }
    if (excludedSubtreesPresent && excludedSubtrees_.getOctetLength() > 0) {
        qlstruct::writeTLV(wrapped, 0xA1, excludedSubtrees_.getOctetValue(),
                           excludedSubtrees_.getOctetLength());
        seq.addValue(wrapped);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void NameConstraints::setPermittedSubtrees(OctetArray& der)
{
    qlstruct::assignRaw(permittedSubtrees_, der);
    permittedSubtreesPresent = true;
}

void NameConstraints::setExcludedSubtrees(OctetArray& der)
{
    qlstruct::assignRaw(excludedSubtrees_, der);
    excludedSubtreesPresent = true;
}
