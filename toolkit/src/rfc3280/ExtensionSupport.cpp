#include "rfc3280/ExtensionSupport.h"

namespace qlext {

int Sequence::open(CToolkitBase& self, const char* fn, OctetArray& der)
{
    elements_.clear();
    int rc = checkWhole(self, fn, der);
    if (rc != 0)
        return rc;
    rc = seq_.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, seq_, "invalid input data");
        return rc;
    }
    const unsigned char* p = seq_.contentData();
    int n = seq_.contentLength();
    int off = 0;
    while (off < n) {
        unsigned char tag = 0;
        int header = 0, total = 0;
        if (!firstTLV(p + off, n - off, &tag, &header, &total) || tag == 0) {
            elements_.clear();
            QL_TRACE(self, fn, 5001, "Fail to Comfare Length");
            return 5001;
        }
        elements_.emplace_back(p + off, total);
        off += total;
    }
    return 0;
}

OctetArray& Sequence::getValue(int i)
{
    if (i < 0 || i >= count()) {
        empty_.clearOctetValue();
        return empty_;
    }
    return elements_[static_cast<size_t>(i)];
}

int decodeList(CToolkitBase& self, const char* fn, OctetArray& der, qlstruct::DerList& list)
{
    Sequence seq;
    int rc = seq.open(self, fn, der);
    if (rc != 0)
        return rc;
    list.clear();
    for (int i = 0; i < seq.count(); ++i)
        list.append(seq.getValue(i));
    return 0;
}

int readAny(CToolkitBase& self, const char* fn, OctetArray& der, qltoolkit::asnTypeValue& any)
{
    int rc = any.doASNDecoding(der);
    if (rc != 0)
        QL_TRACE_FROM(self, fn, rc, any, "invalid input data");
    return rc;
}

int readOid(CToolkitBase& self, const char* fn, OctetArray& element, qltoolkit::asnObjectIdentifier& oid)
{
    int rc = oid.doASNDecoding(element);
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, oid, "invalid OBJECT IDENTIFIER");
        return rc;
    }
    if (tagOf(element) != 0x06) {
        QL_TRACE(self, fn, 3107, "invalid OBJECT IDENTIFIER");
        return 3107;
    }
    return 0;
}

int checkWhole(CToolkitBase& self, const char* fn, const OctetArray& der)
{
    unsigned char tag = 0;
    int header = 0, total = 0;
    if (der.getOctetLength() > 0 &&
        (!firstTLV(der.getOctetValue(), der.getOctetLength(), &tag, &header, &total) ||
         total != der.getOctetLength())) {
        QL_TRACE(self, fn, 1008, "invalid input data");
        return 1008;
    }
    return 0;
}

bool firstTLV(const unsigned char* p, int n, unsigned char* tag, int* headerLength, int* totalLength)
{
    if (!p || n < 2 || (p[0] & 0x1F) == 0x1F)
        return false;
    long long length;
    int header;
    if (p[1] < 0x80) {
        length = p[1];
        header = 2;
    } else {
        int k = p[1] & 0x7F;
        if (k == 0 || k > 4 || n < 2 + k)
            return false;
        length = 0;
        for (int i = 0; i < k; ++i)
            length = (length << 8) | p[2 + i];
        header = 2 + k;
    }
    if (length > n - header)
        return false;
    *tag = p[0];
    *headerLength = header;
    *totalLength = header + static_cast<int>(length);
    return true;
}

} // namespace qlext
