/*
 * Reads and writes the CrlID extension value. Each element's context number picks the part and the
 * universal type it must have. The setters mark which parts are present, so encoding writes only
 * those, always in [0], [1], [2] order.
 */
#include "ocsp/stCrlID.h"

#include "ASN1/asnSequence.h"
#include "ocsp/ocspSupport.h"

namespace qltoolkit {

stCrlID::stCrlID() = default;
stCrlID::stCrlID(OctetArray& der) { doASNDecoding(der); }
stCrlID::~stCrlID() = default;

void stCrlID::setCrlUrl(OctetArray& der) { crlUrl_ = der; urlPresent_ = true; }
void stCrlID::setCrlNum(OctetArray& der) { crlNum_ = der; numPresent_ = true; }
void stCrlID::setCrlTime(OctetArray& der) { crlTime_ = der; timePresent_ = true; }

int stCrlID::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> e;
    int rc = qlstruct::readSequenceElements(*this, "stCrlID::doASNDecoding", der, 0, &e);
    if (rc != 0)
        return rc;
    // IA5String for the URL, INTEGER for the number and GeneralizedTime for the time, indexed by
    // tag number.
    static const unsigned char types[] = {0x16, 0x02, 0x18};
    for (auto& element : e) {
        unsigned char tag = qlocsp::tagOf(element);
        if (!qlocsp::isContext(tag))
            return -1;
        // Constructed tags above [2] give n over 2, so 0xA3 gives 3 and fails with 3107.
        int n = tag - 0xA0;
        if (n < 0 || n > 2)
            return 3107;
        OctetArray inner;
        rc = qlocsp::unwrap(element, &inner, nullptr, types[n]);
        if (rc != 0)
            return rc;
        // A repeated tag overwrites the earlier part; the order of the input is not checked.
        if (n == 0)
            setCrlUrl(inner);
        else if (n == 1)
            setCrlNum(inner);
        else
            setCrlTime(inner);
    }
    return 0;
}

OctetArray& stCrlID::doASNEncoding()
{
    // Cleared first so that a part which fails to wrap makes the whole result empty.
    encoded_.clearOctetValue();
    asnSequence seq;
    const OctetArray* parts[] = {&crlUrl_, &crlNum_, &crlTime_};
    const bool present[] = {urlPresent_, numPresent_, timePresent_};
    static const unsigned char types[] = {0x16, 0x02, 0x18};
    for (int i = 0; i < 3; ++i) {
        if (!present[i])
            continue;
        OctetArray tagged;
        if (!qlocsp::wrap(tagged, static_cast<unsigned char>(0xA0 + i), *parts[i], types[i]))
            return encoded_;
        seq.addValue(tagged);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

} // namespace qltoolkit
