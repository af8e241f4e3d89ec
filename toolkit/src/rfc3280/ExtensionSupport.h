#pragma once
// Readers shared by the extension-value classes: a SEQUENCE with its element
// count (a content that does not split into elements is an error, not an
// empty list), one TLV that fills its input, and a look at the first TLV of
// a content without copying it.

#include "ASN1/asnSequence.h"
#include "ASN1/asnTypeValue.h"
#include "commonasn/StructureSupport.h"

namespace qlext {

using qltoolkit::OctetArray;

inline bool isContextTag(unsigned char tag)
{
    return tag >= 0x80 && tag <= 0xBF;
}

// Reads `der` as a SEQUENCE (context tags accepted, as the container reader
// does) and counts its elements. 0, the reader's code, or 5001 for a content
// that does not split into whole elements; failures recorded on `self`.
int openSequence(CToolkitBase& self, const char* fn, OctetArray& der, qltoolkit::asnSequence& seq,
                 int* count);

// Reads `der` as one TLV of any tag that fills it exactly. 0 or the
// reader's code recorded on `self`.
int readAny(CToolkitBase& self, const char* fn, OctetArray& der, qltoolkit::asnTypeValue& any);

// The first TLV of n bytes at p: its tag, header length and total length.
// False when the bytes do not begin with a complete TLV of a one-byte tag.
bool firstTLV(const unsigned char* p, int n, unsigned char* tag, int* headerLength, int* totalLength);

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
