#pragma once
// Pieces the OCSP structure classes and engines share: taking an element
// out of its EXPLICIT context tag and putting it back, the list storage of
// the SEQUENCE OF holders, whole-value comparison and one-shot digests.

#include "ASN1/OctetArray.h"
#include "commonasn/StructureSupport.h"

#include <vector>

namespace qlocsp {

using qltoolkit::OctetArray;

// The element inside an EXPLICIT context tag (any number): 0 with the inner
// TLV in *inner and the tag number in *number when given; 7001 when the
// element carries no context tag; 3107 when its content is not exactly one
// whole TLV, or the inner TLV's tag is not `universal` (0 accepts any).
int unwrap(const OctetArray& tagged, OctetArray* inner, int* number = nullptr,
           unsigned char universal = 0);

// out := `inner` under the constructed context tag `tag` (0xA0 | n) when
// `inner` is one whole TLV of the universal tag `universal`; false, with out
// untouched, otherwise: the encoders then give nothing.
bool wrap(OctetArray& out, unsigned char tag, const OctetArray& inner, unsigned char universal);

// The tag byte of a held TLV (0 when empty).
inline unsigned char tagOf(const OctetArray& der)
{
    return der.getOctetLength() > 0 ? der.getOctetValue()[0] : 0;
}

inline bool isContext(unsigned char tag)
{
    return tag >= 0x80 && tag <= 0xBF;
}

// Equal length and bytes: a shorter value never matches by its prefix.
bool same(const OctetArray& a, const OctetArray& b);

// The nonce inside a nonce extension's extnValue contents: 8 bytes as
// this client sends them, or the content of one OCTET STRING as responders
// following RFC 8954 (and openssl's requests) write it. Anything else is
// taken as it stands.
void nonceValue(const OctetArray& extnValue, OctetArray* out);

// QLC_Digest into out; 0 or the crypto core's code.
int digest(int hashId, const unsigned char* data, int length, OctetArray* out);

// Current UTC as YYYYMMDDhhmmss (no zone letter).
void utcNowText(char out[15]);

// A SEQUENCE OF holder: the raw elements in order, growing with the input.
// getIndex() follows the direction the holder was used in: after building
// it is the number of elements appended, after decoding the index of the
// last element (callers walk 0 .. getIndex() inclusive). Encoding writes
// every element held.
class DerHolder : public CToolkitBase {
public:
    ~DerHolder() override;
    void append(const OctetArray& der);
    int getIndex() const { return decoded_ ? list_.count() - 1 : list_.count(); }
    int count() const { return list_.count(); }
    // Empty outside 0 .. count()-1.
    OctetArray& at(int i) { return list_.at(i); }
    // 0; the reader's code; 5001 when a non-empty content holds no whole
    // element.
    int decode(const char* fn, OctetArray& der);
    OctetArray& encode();

private:
    qlstruct::DerList list_;
    OctetArray encoded_;
    bool decoded_ = false;
};

} // namespace qlocsp
