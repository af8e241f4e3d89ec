/*
 * Reads and writes one certificate extension as three SEQUENCE members held in ASN.1 objects.
 * Decoding goes by element count: two are extnID and extnValue, and three put the critical BOOLEAN
 * between them. Encoding writes the members in that order and adds the BOOLEAN only while
 * criticalPresent_ is set.
 */
#include "rfc3280/Extension.h"

#include "ASN1/asnSequence.h"
#include "ASN1/asnStringCommon.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "Extension::doASNDecoding";
}

Extension::Extension() = default;

Extension::Extension(OctetArray& der)
{
    doASNDecoding(der);
}

Extension::~Extension() = default;

int Extension::doASNDecoding(OctetArray& der)
{
    // Cleared before reading, so a failed or two-element read reports not critical.
    criticalPresent_ = false;
    qltoolkit::asnSequence seq;
    int rc = seq.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, seq, "invalid input data");
        return rc;
    }
    // extnID and extnValue are required: a SEQUENCE of one element would
    // hand its OID out again as the value.
    int n = seq.contentLength() > 0 ? seq.getCount() : 0;
    if (n < 2) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence Count");
        return 3107;
    }
    rc = qlstruct::decodeUntagged(extnID_, seq.getValue(0));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, extnID_, "invalid extnID");
        return rc;
    }
    int valueAt = 1;
    // For example, 06 .. 01 01 FF 04 .. puts the flag at index 1 and the value at index 2.
    if (n == 3) {
        rc = qlstruct::decodeUntagged(critical_, seq.getValue(1));
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, critical_, "invalid critical");
            return rc;
        }
        criticalPresent_ = true;
        valueAt = 2;
    }
    rc = qlstruct::decodeUntagged(extnValue_, seq.getValue(valueAt));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, extnValue_, "invalid extnValue");
        return rc;
    }
    return 0;
}

OctetArray& Extension::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(extnID_.doASNEncoding());
    if (criticalPresent_)
        seq.addValue(critical_.doASNEncoding());
    seq.addValue(extnValue_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

char* Extension::getExtnID()
{
    char* text = extnID_.getOIDValue();
    // Never null: a missing OID text becomes the shared empty text.
    return text ? text : qltoolkit::asnstring::emptyText();
}

bool Extension::getCritical() const
{
    // An absent flag reads as false, the same as an explicit FALSE.
    return criticalPresent_ && critical_.getBooleanValue();
}

void Extension::setCritical(bool critical)
{
    critical_.setBooleanValue(critical);
    criticalPresent_ = true;
}
