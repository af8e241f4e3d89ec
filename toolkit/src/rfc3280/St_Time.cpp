#include "rfc3280/St_Time.h"

#include "ASN1/asnGeneralizedTime.h"
#include "ASN1/asnTypeValue.h"
#include "ASN1/asnUTCTime.h"
#include "ASN1/asnUtil.h"
#include "commonasn/StructureSupport.h"

#include <cstdio>
#include <cstring>
#include <ctime>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "Time::doASNDecoding";
}

Time::Time() = default;

Time::Time(OctetArray& der)
{
    doASNDecoding(der);
}

Time::~Time() = default;

int Time::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnTypeValue any;
    int rc = any.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, any, "invalid input data");
        return rc;
    }
    if (any.getASNType() == 0x17) {
        qltoolkit::asnUTCTime t;
        rc = t.doASNDecoding(der);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, t, "invalid UTCTime");
            return rc;
        }
        qlstruct::assignRaw(value_, t.getValue());
        choice_ = utcTime;
        return 0;
    }
    if (any.getASNType() == 0x18) {
        qltoolkit::asnGeneralizedTime t;
        rc = t.doASNDecoding(der);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, t, "invalid GeneralizedTime");
            return rc;
        }
        qlstruct::assignRaw(value_, t.getValue());
        choice_ = generalTime;
        return 0;
    }
    QL_TRACE(*this, kDecode, 5002, "Invalid Time Type");
    return 5002;
}

OctetArray& Time::doASNEncoding()
{
    if (choice_ != utcTime && choice_ != generalTime)
        return value_;
    // The value is a KST text, as the decoder gives it: it is turned back
    // into the instant and written in UTC, so that decoding and encoding
    // agree.
    // A 12-digit text is read as 2000..2099: only the two year digits are
    // written back, and that range keeps the KST texts of 2049-12-31 from
    // 15:00Z on apart from those of 1950.
    const char* text = reinterpret_cast<const char*>(value_.getOctetValue());
    long long seconds = 0;
    bool read = text && (choice_ == utcTime ? qltoolkit::asnUtil::kstShortTextToSeconds(text, &seconds)
                                            : qltoolkit::asnUtil::kstTextToSeconds(text, strlen(text), 4, &seconds));
    if (!read)
        return value_;
    struct tm t;
    qltoolkit::asnUtil::utcFields(seconds, &t);
    char utc[32];
    if (choice_ == utcTime) {
        snprintf(utc, sizeof utc, "%02d%02d%02d%02d%02d%02d", (t.tm_year + 1900) % 100, t.tm_mon + 1,
                 t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        qltoolkit::asnUTCTime v;
        v.setValue(reinterpret_cast<const unsigned char*>(utc), static_cast<int>(strlen(utc)));
        qlstruct::assignRaw(value_, v.doASNEncoding());
    } else {
        snprintf(utc, sizeof utc, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                 t.tm_hour, t.tm_min, t.tm_sec);
        qltoolkit::asnGeneralizedTime v;
        v.setValue(reinterpret_cast<const unsigned char*>(utc), static_cast<int>(strlen(utc)));
        qlstruct::assignRaw(value_, v.doASNEncoding());
    }
    return value_;
}

void Time::setChoiceValue(OctetArray& value, _IDENTIFIER id)
{
    qlstruct::assignRaw(value_, value);
    choice_ = id;
}
