#pragma once
// Readers shared by the extension-value classes: a SEQUENCE with its element
// count (a content that does not split into elements is an error, not an
// empty list), one TLV that fills its input, and a look at the first TLV of
// a content without copying it.

#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnSequence.h"
#include "ASN1/asnTypeValue.h"
#include "commonasn/StructureSupport.h"

#include <vector>

namespace qlext {

using qltoolkit::OctetArray;

inline bool isContextTag(unsigned char tag)
{
    return tag >= 0x80 && tag <= 0xBF;
}

// A SEQUENCE split into its elements. Every element must be a whole TLV
// inside the content, whatever its tag (notice texts come as VisibleString,
// which the container's own count refuses).
class Sequence {
public:
    // Reads `der` as a SEQUENCE (context tags accepted, as the container
    // reader does) that fills it exactly. 0, the reader's code (1008 for a
    // TLV that does not fill the input), or 5001 for a content that does
    // not split into whole elements; failures recorded on `self`.
    int open(CToolkitBase& self, const char* fn, OctetArray& der);
    int count() const { return static_cast<int>(elements_.size()); }
    // Element i as its TLV; empty outside 0 .. count()-1.
    OctetArray& getValue(int i);
    // The SEQUENCE's content.
    OctetArray& content() { return seq_.getObjectValue(); }

private:
    qltoolkit::asnSequence seq_;
    std::vector<OctetArray> elements_;
    OctetArray empty_;
};

// Reads `der` as a SEQUENCE OF into `list` (replacing its entries) with the
// strict split of Sequence, which refuses two zero bytes inside the
// content: the container's own count stops there and would drop the
// entries behind them. 0, or the code of Sequence::open with `list` untouched.
int decodeList(CToolkitBase& self, const char* fn, OctetArray& der, qlstruct::DerList& list);

// Reads `der` as one TLV of any tag that fills it exactly. 0 or the
// reader's code recorded on `self`.
int readAny(CToolkitBase& self, const char* fn, OctetArray& der, qltoolkit::asnTypeValue& any);

// Reads an OBJECT IDENTIFIER element. 0, the reader's code, or 3107 for an
// element under a context tag (which the reader accepts, but which no
// identifier of these types carries and which would not be written back).
int readOid(CToolkitBase& self, const char* fn, OctetArray& element, qltoolkit::asnObjectIdentifier& oid);

// The first TLV of n bytes at p (shared with the structure readers).
using qlstruct::firstTLV;

// 0 when `der` is one TLV that fills it exactly (or is empty, which the
// readers refuse themselves); else 1008 recorded on `self`. The value
// readers would take a length running past the input as zero bytes.
int checkWhole(CToolkitBase& self, const char* fn, const OctetArray& der);

// The tag byte of a TLV held in `der` (0 when empty).
inline unsigned char tagOf(const OctetArray& der)
{
    return der.getOctetLength() > 0 ? der.getOctetValue()[0] : 0;
}

// `out` becomes `content` under the universal tag (tag, DER length, content).
inline void retag(OctetArray& out, unsigned char tag, const OctetArray& content)
{
    qlstruct::writeTLV(out, tag, content.getOctetValue(), content.getOctetLength());
}

} // namespace qlext
