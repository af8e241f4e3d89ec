#pragma once
// Pieces every structure class shares: passing a member's failure trace up
// with one line of its own, copying raw element DER (an empty source empties
// the target), and the list storage of SEQUENCE OF and SET OF classes.

#include "ASN1/OctetArray.h"
#include "ASN1/asnObject.h"
#include "ASN1/asnObjectIdentifier.h"

#include <vector>

namespace qltoolkit {
class asnSequence;
}

namespace qlstruct {

using qltoolkit::OctetArray;

// Records `fn` and `code` on `self` over the trace `member` holds; when the
// member recorded nothing, `fallback` starts the trace.
void traceFrom(CToolkitBase& self, const char* file, int line, const char* fn, int code,
               CToolkitBase& member, const char* fallback);

#define QL_TRACE_FROM(self, fn, code, member, msg) \
    qlstruct::traceFrom((self), __FILE__, __LINE__, (fn), (code), (member), (msg))

// dst becomes a copy of src; an empty src empties dst.
void assignRaw(OctetArray& dst, const OctetArray& src);

// Writes tag, DER length and content into out.
void writeTLV(OctetArray& out, unsigned char tag, const unsigned char* content, int length);

// Adds to seq the stored universal element `universal` rewritten under the
// context tag `tag` (an IMPLICIT [n] member); nothing when it does not
// decode.
void addRetagged(qltoolkit::asnSequence& seq, const OctetArray& universal, unsigned char tag);

// Decodes a member that must carry its universal tag: the value classes
// also take an element under any context tag, which a structure only
// allows where its type says so. 0, the member's code, or 3113.
template <class T>
int decodeUntagged(T& member, OctetArray& der)
{
    int rc = member.doASNDecoding(der);
    if (rc == 0 && member.getTaggedType() != qltoolkit::ASN_UNTAGGED) {
        member.setDebugMsg(__FILE__, __LINE__, "decodeUntagged", 3113, "invalid input data");
        rc = 3113;
    }
    return rc;
}

// Reads SEQUENCE { type OID, element } into the type and the raw element
// (Attribute, AttributeTypeAndValue). 0 or 3107 recorded on `self`; a
// SEQUENCE of one element is refused, as the container would hand its OID
// out again as the second element.
int decodeTypeAndRaw(CToolkitBase& self, const char* fn, OctetArray& der,
                     qltoolkit::asnObjectIdentifier& type, OctetArray& raw);

// The first TLV of n bytes at p: its tag, header length and total length.
// False when the bytes do not begin with a complete TLV of a one-byte tag
// and a definite length of one to four bytes.
bool firstTLV(const unsigned char* p, int n, unsigned char* tag, int* headerLength, int* totalLength);

// Splits a definite-length content into its elements: whole TLVs back to
// back up to its last byte, none with tag zero. Two zero bytes only end an
// indefinite-length content; inside a definite length they are neither an
// element nor the end, and taking them as the end would drop every element
// behind them. False when the content does not split so; else true with
// the elements (each its TLV, in order) in `out` when given.
bool splitElements(const unsigned char* p, int n, std::vector<OctetArray>* out);

// 0 when the content of `container` (already read) splits as splitElements
// requires, else 5001 recorded on `self`. Structure readers call it on
// their SEQUENCE so that elements behind two zero bytes do not vanish.
int checkElements(CToolkitBase& self, const char* fn, qltoolkit::asnObject& container);

// Reads a SEQUENCE (universal tag only) and splits its content into its
// elements, each its TLV in order. Readers that take their members by
// position rely on the count: asnSequence::getValue hands out the last
// element for an index beyond, so a short structure would take one member
// for another. 0; the reader's code; 5001 for a content that does not split
// into whole elements; 3107 for fewer than `mandatory` elements. Failures
// are recorded on `self`.
int readSequenceElements(CToolkitBase& self, const char* fn, OctetArray& der, int mandatory,
                         std::vector<OctetArray>* out);

// Elements of a SEQUENCE OF or SET OF, each kept as its raw DER, in order.
// The list grows with its input: certificates, CRLs and CMS sets from
// outside carry as many elements as they like, and dropping any would hide
// them from whoever checks the structure. An index outside the list gives
// an empty buffer.
class DerList {
public:
    void append(const OctetArray& der);
    int count() const { return static_cast<int>(items_.size()); }
    OctetArray& at(int i);
    void clear() { items_.clear(); }
    // Reads the elements of `der` (a SEQUENCE when `set` is false, else a
    // SET; context-tagged forms are accepted as the containers accept them).
    // 0, or the container's code with the failure recorded on `self`; 5001
    // for a content that does not split into whole elements (two zero bytes
    // between or after them). The list is empty after a failure.
    int decode(CToolkitBase& self, const char* fn, OctetArray& der, bool set);
    // Same for a container content already split off.
    int decodeContent(CToolkitBase& self, const char* fn, const OctetArray& content);
    // SEQUENCE OF (0x30) or SET OF (0x31) the elements in list order.
    void encode(OctetArray& out, unsigned char tag) const;

private:
    std::vector<OctetArray> items_;
    OctetArray empty_;
};

} // namespace qlstruct
