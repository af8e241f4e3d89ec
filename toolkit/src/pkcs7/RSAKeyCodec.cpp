/*
 * Reads and writes a SEQUENCE of INTEGERs for the PKCS#1 key classes, through a caller's table of
 * member pointers in field order. Decoding checks the element count before touching any member,
 * then reads the members in order and stops at the first failure, so earlier members keep their
 * new values. Encoding appends each member's INTEGER to a fresh SEQUENCE.
 */
#include "pkcs7/RSAKeyCodec.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace qlpkcs1 {

int decodeIntegers(CToolkitBase& self, const char* fn, OctetArray& der, qltoolkit::asnInteger* const* members,
                   int count, const char* countMessage)
{
    qltoolkit::asnSequence seq;
    int rc = seq.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, seq, "invalid input data");
        return rc;
    }
    // An empty SEQUENCE counts as zero elements, so 30 00 fails with 3114.
    int n = seq.contentLength() > 0 ? seq.getCount() : 0;
    if (n != count) {
        QL_TRACE(self, fn, 3114, countMessage);
        return 3114;
    }
    for (int i = 0; i < count; ++i) {
        qltoolkit::asnInteger& m = *members[i];
        rc = m.doASNDecoding(seq.getValue(i));
        // A member that decodes but carries a tag has its tag reset to untagged and is refused
        // with 3113.
        if (rc == 0 && m.getTaggedType() != qltoolkit::ASN_UNTAGGED) {
            m.setTaggedType(qltoolkit::ASN_UNTAGGED, -1);
            rc = 3113;
        }
        if (rc != 0) {
            QL_TRACE_FROM(self, fn, rc, m, "invalid input data");
            return rc;
        }
    }
    return 0;
}

void encodeIntegers(qltoolkit::asnInteger* const* members, int count, OctetArray& out)
{
    qltoolkit::asnSequence seq;
    for (int i = 0; i < count; ++i)
        seq.addValue(members[i]->doASNEncoding());
    qlstruct::assignRaw(out, seq.doASNEncoding());
}

} // namespace qlpkcs1
