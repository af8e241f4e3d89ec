#pragma once
// Pieces the certificate-management structures share: reading and writing
// context-tagged fields, the check that an element has the shape a field
// needs, and the element storage of their SEQUENCE OF holders. A CA decides
// how many certificates, texts or info values it sends, so the holders grow
// with their input instead of stopping at a fixed number of slots.

#include "ASN1/OctetArray.h"
#include "ASN1/asnSequence.h"

#include <initializer_list>
#include <vector>

namespace cmpsupport {

using qltoolkit::OctetArray;

// One whole TLV at the front of der: its tag, content and total length.
struct Tlv {
    unsigned char tag = 0;
    const unsigned char* content = nullptr;
    int contentLength = 0;
    int totalLength = 0;
};
bool firstTlv(const OctetArray& der, Tlv* out);

inline bool isContextTag(unsigned char tag) { return (tag & 0xC0) == 0x80; }
inline int contextNumber(unsigned char tag) { return tag & 0x1F; }

// Whether der begins with a whole element carrying the universal tag; an
// encoder writes a stored field under a context tag only when it does.
bool holdsElement(const OctetArray& der, unsigned char universal);

// The check a field read as a "SEQUENCE-shaped" element passes: a context
// tag or a universal SEQUENCE (else 3113) with content (else 5003). The
// failure is recorded on self under fn.
int checkShaped(CToolkitBase& self, const char* fn, const OctetArray& element);

// The value of a context-tagged field under its universal tag, whether the
// peer wrote the tag EXPLICIT (the content begins with the universal
// element, which is taken and anything behind it ignored) or IMPLICIT (the
// content, given the universal tag). A content beginning with a further
// context-tagged element gives that element's content under the universal
// tag. 0, or 5001 recorded on self when the element does not read.
int unwrap(CToolkitBase& self, const char* fn, const OctetArray& tagged, unsigned char universal,
           OctetArray& out);

// An optional element after the mandatory ones: it must be "SEQUENCE-shaped"
// (checkShaped); a context tag [0] to [last] is unwrapped (unwrap) under
// universals[n] into value with *n its number; any other element gives
// *n = -1, to be skipped. 0 or the failure's code, recorded on self.
int readTagged(CToolkitBase& self, const char* fn, const OctetArray& element, int last,
               const unsigned char* universals, int* n, OctetArray& value);

// The alternative of a CHOICE element that must fill der exactly: 0 with
// *n its context tag number, or -1 for a universal tag or one beyond last
// (which sets nothing); else the element reader's code recorded on self.
int readChoice(CToolkitBase& self, const char* fn, OctetArray& der, int last, int* n);

// One optional stored field written under [tag] EXPLICIT.
struct TaggedField {
    unsigned char present;
    const OctetArray* der;
    unsigned char universal;
    int tag;
};
// Adds each present field in order; false (the caller's encoding fails)
// when one does not begin with an element of its universal tag.
bool addExplicitFields(qltoolkit::asnSequence& seq, std::initializer_list<TaggedField> fields);

// Adds element under the constructed context tag [n] (EXPLICIT).
void addExplicit(qltoolkit::asnSequence& seq, int n, const OctetArray& element);
// der becomes the content of element under tag (an IMPLICIT tag).
void retag(OctetArray& der, const OctetArray& element, unsigned char tag);

// Elements of one SEQUENCE OF, in order, as many as the input holds. An
// index outside the stored range gives an empty buffer.
class ElementList {
public:
    void append(const OctetArray& der) { items_.emplace_back(der); }
    int size() const { return static_cast<int>(items_.size()); }
    OctetArray& at(int i);
    // The SEQUENCE OF the stored elements (0x30 0x00 for none).
    void encode(OctetArray& out) const;
    // Reads a SEQUENCE and keeps its elements in place of the stored ones.
    // 0; the reader's code; 5001 for a content that does not split into
    // whole elements; 5003 for no element when refuseEmpty. Failures are
    // recorded on self and leave the stored elements as they were.
    int decode(CToolkitBase& self, const char* fn, OctetArray& der, bool refuseEmpty);

private:
    std::vector<OctetArray> items_;
    OctetArray empty_;
};

// The holders that count their elements: after appends and after decoding
// the count is the number of elements.
class CountedList {
public:
    OctetArray& append(const OctetArray& der)
    {
        list_.append(der);
        return list_.at(list_.size() - 1);
    }
    OctetArray& at(int i) { return list_.at(i); }
    int count() const { return list_.size(); }
    void encode(OctetArray& out) const { list_.encode(out); }
    // A SEQUENCE without elements is refused (5003).
    int decode(CToolkitBase& self, const char* fn, OctetArray& der)
    {
        return list_.decode(self, fn, der, true);
    }

private:
    ElementList list_;
};

// The holders that index their last element: after decoding the count is
// the number of elements minus one, so callers walk 0 to the count
// inclusive; each append adds one. Encoding writes every stored element.
class LastIndexList {
public:
    void append(const OctetArray& der)
    {
        list_.append(der);
        ++last_;
    }
    OctetArray& at(int i) { return list_.at(i); }
    int index() const { return last_; }
    void encode(OctetArray& out) const { list_.encode(out); }
    int decode(CToolkitBase& self, const char* fn, OctetArray& der)
    {
        int rc = list_.decode(self, fn, der, false);
        if (rc == 0)
            last_ = list_.size() - 1;
        return rc;
    }

private:
    ElementList list_;
    int last_ = 0;
};

} // namespace cmpsupport
