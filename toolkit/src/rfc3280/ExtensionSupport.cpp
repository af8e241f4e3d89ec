/*
 * Sequence::open checks that one TLV fills the input, decodes it as a SEQUENCE and splits the
 * content into whole TLVs, failing with 5001 when it does not split. decodeList copies those
 * elements into a DerList, and readAny and readOid wrap single reads. Each failure is traced on
 * the caller's CToolkitBase under fn.
 */
#include "rfc3280/ExtensionSupport.h"

namespace qlext {

int Sequence::open(CToolkitBase& self, const char* fn, OctetArray& der)
{
    // Cleared first so that a failed open leaves count() at 0.
    elements_.clear();
    int rc = checkWhole(self, fn, der);
    if (rc != 0)
        return rc;
    rc = seq_.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(self, fn, rc, seq_, "invalid input data");
        return rc;
    }
    if (!qlstruct::splitElements(seq_.contentData(), seq_.contentLength(), &elements_)) {
        elements_.clear();
        QL_TRACE(self, fn, 5001, "Fail to Comfare Length");
        return 5001;
    }
    return 0;
}

OctetArray& Sequence::getValue(int i)
{
    if (i < 0 || i >= count()) {
        // Cleared on each call because callers get a mutable reference and may have written into
        // it.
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
    // Cleared only after open succeeds, so a refused input leaves the list as it was.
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
    // Checked after decoding because the decoder accepts context tags; 0x06 is the universal
    // OBJECT IDENTIFIER tag.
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

} // namespace qlext
