/*
 * Keeps PKIFreeText as a list of UTF8String texts, written as a SEQUENCE in stored order. Two
 * decoders share decode. doASNDecoding stops at the first element that fails as a UTF8String.
 * octetDoASNDecoding keeps going and puts an empty text in place of any element that is not tagged
 * UTF8String or does not decode. Both replace the stored texts only when the whole run completes,
 * and last_ then holds the final index.
 */
#include "rfc2510/stPKIFreeText.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stPKIFreeText::doASNDecoding";
const char kOctetDecode[] = "stPKIFreeText::octetDoASNDecoding";
}

stPKIFreeText::stPKIFreeText() = default;

stPKIFreeText::stPKIFreeText(OctetArray& der)
{
    doASNDecoding(der);
}

stPKIFreeText::~stPKIFreeText() = default;

void stPKIFreeText::setPKIFreeText(OctetArray& text)
{
    texts_.emplace_back();
    texts_.back().setValue(text);
    // last_ moves with the list; decode sets it to the count minus one.
    ++last_;
}

OctetArray& stPKIFreeText::getPKIFreeText(int index)
{
    // An out-of-range index returns the shared empty_ array, cleared again on each such call.
    if (index < 0 || index >= static_cast<int>(texts_.size())) {
        empty_.clearOctetValue();
        return empty_;
    }
    return texts_[static_cast<size_t>(index)].getValue();
}

OctetArray& stPKIFreeText::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    for (auto& t : texts_) {
        // The encoder converts in place; a copy keeps the stored text local.
        qltoolkit::asnUTF8String out;
        out.setValue(t.getValue());
        seq.addValue(out.doASNEncoding());
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stPKIFreeText::doASNDecoding(OctetArray& der)
{
    return decode(der, false);
}

int stPKIFreeText::octetDoASNDecoding(OctetArray& der)
{
    return decode(der, true);
}

int stPKIFreeText::decode(OctetArray& der, bool keepUtf8)
{
    std::vector<OctetArray> elements;
    // A minimum of 0 lets an empty SEQUENCE decode to no texts, with last_ set to -1.
    int rc = qlstruct::readSequenceElements(*this, keepUtf8 ? kOctetDecode : kDecode, der, 0, &elements);
    if (rc != 0)
        return rc;
    std::vector<qltoolkit::asnUTF8String> texts(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        if (keepUtf8) {
            // In this mode a bad element still keeps its slot, so indexes match positions in the
            // SEQUENCE.
            if (elements[i].getOctetValue()[0] != 0x0C || texts[i].octetDoASNDecoding(elements[i]) != 0)
                texts[i] = qltoolkit::asnUTF8String();
            continue;
        }
        rc = qlstruct::decodeUntagged(texts[i], elements[i]);
        if (rc != 0)
            return rc;
    }
    // The swap happens only after every element is handled, so a failed plain decode leaves the
    // earlier texts in place.
    texts_.swap(texts);
    last_ = static_cast<int>(texts_.size()) - 1;
    return 0;
}
