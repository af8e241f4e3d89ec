/*
 * Shared helpers of the structure classes: trace forwarding, raw DER copying, building a TLV from
 * a tag and content, and a strict splitter of definite-length contents. firstTLV reads one header
 * and splitElements walks it across a content. checkElements, readSequenceElements and DerList's
 * readers build on that walk. DerList keeps SEQUENCE OF and SET OF elements as raw DER and writes
 * them back through writeTLV.
 */
#include "commonasn/StructureSupport.h"

#include "ASN1/asnSequence.h"
#include "ASN1/asnSet.h"
#include "ASN1/asnTypeValue.h"

#include <climits>
#include <cstring>
#include <utility>

using qltoolkit::OctetArray;

namespace qlstruct {

void traceFrom(CToolkitBase& self, const char* file, int line, const char* fn, int code,
               CToolkitBase& member, const char* fallback)
{
    TraceText t = member.getDebugMsg();
    if (t)
        self.setDebugMsg(file, line, fn, code, std::move(t));
    else
        self.setDebugMsg(file, line, fn, code, fallback);
}

void assignRaw(OctetArray& dst, const OctetArray& src)
{
    if (src.getOctetLength() > 0)
        dst.setOctetValue(src.getOctetValue(), src.getOctetLength());
    else
        dst.clearOctetValue();
}

void writeTLV(OctetArray& out, unsigned char tag, const unsigned char* content, int length)
{
    // Bounds length so 1 + n + length cannot overflow int; a negative or too large length leaves
    // out unchanged.
    if (length < 0 || length > INT_MAX - 8)
        return;
    unsigned char header[8];
    header[0] = tag;
    int n = qltoolkit::asnObject::lengthASNLengthValue(length, header + 1);
    // With a length of 200 the DER length bytes are 81 C8, so n is 2 and the buffer holds 1 + 2 +
    // 200 = 203 bytes.
    std::vector<unsigned char> bytes(static_cast<size_t>(1 + n + length));
    memcpy(bytes.data(), header, static_cast<size_t>(1 + n));
    if (length > 0)
        memcpy(bytes.data() + 1 + n, content, static_cast<size_t>(length));
    out.setOctetValue(bytes.data(), static_cast<int>(bytes.size()));
}

void addRetagged(qltoolkit::asnSequence& seq, const OctetArray& universal, unsigned char tag)
{
    qltoolkit::asnTypeValue tv;
    OctetArray copy(universal);
    // An element that does not decode adds nothing, leaving seq one member short.
    if (tv.doASNDecoding(copy) != 0)
        return;
    OctetArray tagged;
    writeTLV(tagged, tag, tv.contentData(), tv.contentLength());
    seq.addValue(tagged);
}

bool firstTLV(const unsigned char* p, int n, unsigned char* tag, int* headerLength, int* totalLength)
{
    // The high-tag-number form (low five bits all set) is refused, so every tag read here is one
    // byte.
    if (!p || n < 2 || (p[0] & 0x1F) == 0x1F)
        return false;
    long long length;
    int header;
    if (p[1] < 0x80) {
        length = p[1];
        header = 2;
    } else {
        int k = p[1] & 0x7F;
        // k of zero is the indefinite-length form; more than four length bytes, or fewer present
        // than k announces, are refused.
        if (k == 0 || k > 4 || n < 2 + k)
            return false;
        length = 0;
        // Example: 30 82 01 00 gives k = 2, length 256, header 4 and total 260, accepted only when
        // n is at least 260.
        for (int i = 0; i < k; ++i)
            length = (length << 8) | p[2 + i];
        header = 2 + k;
    }
    // length is a long long, so a four-byte length cannot overflow before it is compared with the
    // bytes left.
    if (length > n - header)
        return false;
    *tag = p[0];
    *headerLength = header;
    *totalLength = header + static_cast<int>(length);
    return true;
}

bool splitElements(const unsigned char* p, int n, std::vector<OctetArray>* out)
{
    std::vector<OctetArray> elements;
    int off = 0;
    while (off < n) {
        unsigned char tag = 0;
        int header = 0, total = 0;
        // Tag zero is refused, so a 00 00 pair inside a definite-length content fails the whole
        // split.
        if (!firstTLV(p + off, n - off, &tag, &header, &total) || tag == 0)
            return false;
        if (out)
            elements.emplace_back(p + off, total);
        off += total;
    }
    // out is replaced only on success, and a failure leaves it as passed; an empty content splits
    // into zero elements.
    if (out)
        out->swap(elements);
    return true;
}

int checkElements(CToolkitBase& self, const char* fn, qltoolkit::asnObject& container)
{
    if (!splitElements(container.contentData(), container.contentLength(), nullptr)) {
        QL_TRACE(self, fn, 5001, "Fail to Comfare Length");
        return 5001;
    }
    return 0;
}

int readSequenceElements(CToolkitBase& self, const char* fn, OctetArray& der, int mandatory,
                         std::vector<OctetArray>* out)
{
    // Cleared first, so every early failure returns an empty list.
    out->clear();
    qltoolkit::asnSequence seq;
    int rc = decodeUntagged(seq, der);
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, seq, "Invalid Sequence");
        return rc;
    }
    if (!splitElements(seq.contentData(), seq.contentLength(), out)) {
        out->clear();
        QL_TRACE(self, fn, 5001, "Fail to Comfare Length");
        return 5001;
    }
    // Too few elements returns 3107 with the split elements still in out.
    if (static_cast<int>(out->size()) < mandatory) {
        QL_TRACE(self, fn, 3107, "Invalid Sequence Count");
        return 3107;
    }
    return 0;
}

void DerList::append(const OctetArray& der)
{
    items_.emplace_back(der);
}

OctetArray& DerList::at(int i)
{
    // empty_ is cleared on each out-of-range call, so anything written through an earlier one is
    // gone.
    if (i < 0 || i >= count()) {
        empty_.clearOctetValue();
        return empty_;
    }
    return items_[static_cast<size_t>(i)];
}

namespace {

template <class Container>
int readElements(CToolkitBase& self, const char* fn, Container& c, std::vector<OctetArray>& items)
{
    items.clear();
    if (c.contentLength() == 0)
        return 0;
    int n = c.getCount();
    // A nonempty content in which the container counts no elements is refused as 5001.
    if (n <= 0) {
        QL_TRACE_FROM(self, fn, 5001, c, "Fail to Comfare Length");
        return 5001;
    }
    // The count stops at two zero bytes; the elements come from the strict
    // split, which refuses them, so that none behind them is lost.
    if (!splitElements(c.contentData(), c.contentLength(), &items)) {
        items.clear();
        QL_TRACE(self, fn, 5001, "Fail to Comfare Length");
        return 5001;
    }
    return 0;
}

} // namespace

int DerList::decode(CToolkitBase& self, const char* fn, OctetArray& der, bool set)
{
    if (set) {
        qltoolkit::asnSet s;
        int rc = s.doASNDecoding(der);
        if (rc != 0) {
            QL_TRACE_FROM(self, fn, rc, s, "invalid input data");
            return rc;
        }
        return readElements(self, fn, s, items_);
    }
    qltoolkit::asnSequence s;
    int rc = s.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, s, "invalid input data");
        return rc;
    }
    return readElements(self, fn, s, items_);
}

int DerList::decodeContent(CToolkitBase& self, const char* fn, const OctetArray& content)
{
    qltoolkit::asnSequence s;
    // The content becomes a SEQUENCE object's value so the same count and split apply as in
    // decode.
    s.setValue(content);
    return readElements(self, fn, s, items_);
}

void DerList::encode(OctetArray& out, unsigned char tag) const
{
    size_t total = 0;
    for (const auto& e : items_)
        total += static_cast<size_t>(e.getOctetLength());
    // A total beyond INT_MAX - 8 leaves out unchanged, matching writeTLV's own bound.
    if (total > static_cast<size_t>(INT_MAX - 8))
        return;
    std::vector<unsigned char> content;
    content.reserve(total);
    for (const auto& e : items_)
        if (e.getOctetLength() > 0)
            content.insert(content.end(), e.getOctetValue(), e.getOctetValue() + e.getOctetLength());
    // Example: elements of 3 and 5 bytes under tag 0x31 give 31 08 followed by their 8 bytes in
    // list order.
    writeTLV(out, tag, content.data(), static_cast<int>(content.size()));
}

} // namespace qlstruct
