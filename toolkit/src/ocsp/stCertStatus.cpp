/*
 * Reads and writes the CertStatus CHOICE by its tag byte. good and unknown are empty primitive [0]
 * and [2], and revoked is a constructed [1] whose content is parsed as RevokedInfo for its time
 * and reason. Encoding rebuilds value_ in place from status_, so for a revoked status
 * setChoiceValue must supply the RevokedInfo first.
 */
#include "ocsp/stCertStatus.h"

#include "commonasn/StructureSupport.h"
#include "ocsp/stRevokedInfo.h"
#include "rfc3280/derWalk.h"

namespace qltoolkit {

stCertStatus::stCertStatus() = default;
stCertStatus::stCertStatus(OctetArray& der) { doASNDecoding(der); }
stCertStatus::~stCertStatus() = default;

void stCertStatus::setChoiceValue(OctetArray& value, int status)
{
    value_ = value;
    status_ = status;
}

int stCertStatus::getRevocationTime(OctetArray* out)
{
    // Always returns 0; a null out is skipped.
    if (out)
        qlstruct::assignRaw(*out, revocationTime_);
    return 0;
}

int stCertStatus::doASNDecoding(OctetArray& der)
{
    derwalk::Tlv t;
    if (!derwalk::readWhole(der, t))
        return 1008;
    switch (t.tag) {
    case 0x80:
    case 0x82:
        // IMPLICIT NULL, so any content is refused.
        if (t.length != 0)
            return 3107;
        status_ = t.tag == 0x80 ? 0 : 2;
        return 0;
    case 0xA1: {
        OctetArray seq;
        // The [1] content is put under a SEQUENCE tag so that RevokedInfo can decode it as its own
        // structure.
        qlstruct::writeTLV(seq, 0x30, t.content, static_cast<int>(t.length));
        stRevokedInfo info;
        int rc = info.doASNDecoding(seq);
        if (rc != 0)
            return rc;
        qlstruct::assignRaw(revocationTime_, info.getRevocationTime());
        // Without a reason, the previous reason and flag stay as they were.
        if (info.reasonPresent()) {
            reason_ = info.getRevocationReason();
            reasonPresent_ = true;
        }
        status_ = 1;
        return 0;
    }
    default:
        return 0;
    }
}

OctetArray& stCertStatus::doASNEncoding()
{
    static const unsigned char good[] = {0x80, 0x00};
    static const unsigned char unknown[] = {0x82, 0x00};
    if (status_ == 0) {
        value_.setOctetValue(good, 2);
    } else if (status_ == 2) {
        value_.setOctetValue(unknown, 2);
    } else if (status_ == 1) {
        derwalk::Tlv t;
        // Accepting 0xA1 as well as 0x30 makes a second encode give the same bytes, because the
        // first call already rewrote value_ under 0xA1: 30 05 ... becomes A1 05 ....
        if (derwalk::readWhole(value_, t) && (t.tag == 0x30 || t.tag == 0xA1)) {
            OctetArray out;
            qlstruct::writeTLV(out, 0xA1, t.content, static_cast<int>(t.length));
            value_ = out;
        } else {
            // A value that is no whole SEQUENCE or [1] yields empty output.
            value_.clearOctetValue();
        }
    }
    // For status -1 the held value is returned as it was set.
    return value_;
}

} // namespace qltoolkit
