#include "commonasn/StructureSupport.h"

#include "ASN1/asnSequence.h"
#include "ASN1/asnSet.h"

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
    if (length < 0 || length > INT_MAX - 8)
        return;
    unsigned char header[8];
    header[0] = tag;
    int n = qltoolkit::asnObject::lengthASNLengthValue(length, header + 1);
    std::vector<unsigned char> bytes(static_cast<size_t>(1 + n + length));
    memcpy(bytes.data(), header, static_cast<size_t>(1 + n));
    if (length > 0)
        memcpy(bytes.data() + 1 + n, content, static_cast<size_t>(length));
    out.setOctetValue(bytes.data(), static_cast<int>(bytes.size()));
}

void DerList::append(const OctetArray& der)
{
    items_.emplace_back(der);
}

OctetArray& DerList::at(int i)
{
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
    if (n <= 0) {
        QL_TRACE_FROM(self, fn, 5001, c, "Fail to Comfare Length");
        return 5001;
    }
    items.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        items.emplace_back(c.getValue(i));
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
    s.setValue(content);
    return readElements(self, fn, s, items_);
}

void DerList::encode(OctetArray& out, unsigned char tag) const
{
    size_t total = 0;
    for (const auto& e : items_)
        total += static_cast<size_t>(e.getOctetLength());
    if (total > static_cast<size_t>(INT_MAX - 8))
        return;
    std::vector<unsigned char> content;
    content.reserve(total);
    for (const auto& e : items_)
        if (e.getOctetLength() > 0)
            content.insert(content.end(), e.getOctetValue(), e.getOctetValue() + e.getOctetLength());
    writeTLV(out, tag, content.data(), static_cast<int>(content.size()));
}

} // namespace qlstruct
