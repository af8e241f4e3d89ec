#include "rfc3280/ExtensionSupport.h"

namespace qlext {

int openSequence(CToolkitBase& self, const char* fn, OctetArray& der, qltoolkit::asnSequence& seq,
                 int* count)
{
    *count = 0;
    int rc = seq.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, seq, "invalid input data");
        return rc;
    }
    if (seq.contentLength() == 0)
        return 0;
    int n = seq.getCount();
    if (n <= 0) {
        QL_TRACE_FROM(self, fn, 5001, seq, "Fail to Comfare Length");
        return 5001;
    }
    *count = n;
    return 0;
}

int readAny(CToolkitBase& self, const char* fn, OctetArray& der, qltoolkit::asnTypeValue& any)
{
    int rc = any.doASNDecoding(der);
    if (rc != 0)
        QL_TRACE_FROM(self, fn, rc, any, "invalid input data");
    return rc;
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
