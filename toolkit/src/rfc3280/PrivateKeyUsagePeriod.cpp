/*
 * Writes the optional notBefore and notAfter GeneralizedTimes of a private-key usage period. Each
 * setter decodes its time and marks it present only when that decode succeeds; the encoder and
 * getters go by those flags. Decoding only checks the outer SEQUENCE.
 */
#include "rfc3280/PrivateKeyUsagePeriod.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

PrivateKeyUsagePeriod::PrivateKeyUsagePeriod() = default;

PrivateKeyUsagePeriod::PrivateKeyUsagePeriod(OctetArray& der)
{
    doASNDecoding(der);
}

PrivateKeyUsagePeriod::~PrivateKeyUsagePeriod() = default;

int PrivateKeyUsagePeriod::doASNDecoding(OctetArray& der)
{
    qlext::Sequence seq;
    int rc = seq.open(*this, "PrivateKeyUsagePeriod::doASNDecoding", der);
    if (rc != 0)
        return rc;
    // Neither time is read from the input, so after a decode both getters return empty and the
    // encoder writes a SEQUENCE with no fields.
    notBeforePresent_ = false;
    notAfterPresent_ = false;
    return 0;
}

OctetArray& PrivateKeyUsagePeriod::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    OctetArray wrapped;
    if (notBeforePresent_) {
        OctetArray& t = notBefore_.doASNEncoding();
        // The time's whole TLV becomes the content of a constructed context tag (0xA0 for [0],
        // 0xA1 for [1]), so the EXPLICIT wrapper still carries the GeneralizedTime tag inside.
        qlstruct::writeTLV(wrapped, 0xA0, t.getOctetValue(), t.getOctetLength());
        seq.addValue(wrapped);
    }
    if (notAfterPresent_) {
        OctetArray& t = notAfter_.doASNEncoding();
        qlstruct::writeTLV(wrapped, 0xA1, t.getOctetValue(), t.getOctetLength());
        seq.addValue(wrapped);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int PrivateKeyUsagePeriod::setNotBefore(OctetArray& der)
{
    int rc = notBefore_.doASNDecoding(der);
    if (rc == 0)
        notBeforePresent_ = true;
    return rc;
}

int PrivateKeyUsagePeriod::setNotAfter(OctetArray& der)
{
    int rc = notAfter_.doASNDecoding(der);
    if (rc == 0)
        notAfterPresent_ = true;
    return rc;
}

OctetArray& PrivateKeyUsagePeriod::getNotBefore()
{
    // empty_ is cleared on each call, so a caller who wrote into an earlier result cannot make an
    // absent time read as non-empty.
    if (!notBeforePresent_) {
        empty_.clearOctetValue();
        return empty_;
    }
    return notBefore_.doASNEncoding();
}

OctetArray& PrivateKeyUsagePeriod::getNotAfter()
{
    if (!notAfterPresent_) {
        empty_.clearOctetValue();
        return empty_;
    }
    return notAfter_.doASNEncoding();
}
