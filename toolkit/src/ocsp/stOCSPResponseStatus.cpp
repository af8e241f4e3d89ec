/*
 * Holds an OCSP response status both as an ENUMERATED value used for DER and as an int cached in
 * status_. The setter and decoding are the only writers of status_. The getter maps anything
 * outside 0 to 6 to 7.
 */
#include "ocsp/stOCSPResponseStatus.h"

#include "commonasn/StructureSupport.h"

namespace qltoolkit {

stOCSPResponseStatus::stOCSPResponseStatus() = default;
stOCSPResponseStatus::stOCSPResponseStatus(OctetArray& der) { doASNDecoding(der); }
stOCSPResponseStatus::~stOCSPResponseStatus() = default;

void stOCSPResponseStatus::setOCSPResponseStatus(_OCSPRESPONSESTATUS status)
{
    if (status < 0 || status > 6)
        return;
    status_ = status;
    value_.setIntValue(status);
}

int stOCSPResponseStatus::getOCSPResponseStatus() const
{
    return status_ >= 0 && status_ <= 6 ? status_ : 7;
}

int stOCSPResponseStatus::doASNDecoding(OctetArray& der)
{
    int rc = qlstruct::decodeUntagged(value_, der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, "stOCSPResponseStatus::doASNDecoding", rc, value_, "Invalid OCSPResponseStatus");
        return rc;
    }
    // A long or negative value is no status: it must not read as successful
    // through its last byte.
    int n = value_.contentLength();
    const unsigned char* p = value_.contentData();
    // Example: content 0x03 gives 3. Content 0x01 0x00 (length 2) or 0x80 (negative) gives 7,
    // although reading the last byte alone would give 0.
    status_ = (n == 1 && p[0] < 0x80) ? p[0] : 7;
    return 0;
}

OctetArray& stOCSPResponseStatus::doASNEncoding()
{
    return value_.doASNEncoding();
}

} // namespace qltoolkit
