/*
 * Builds an EDIPartyName's DER from two DirectoryString TLVs set by the caller. Encoding passes
 * each held string through a local helper that accepts only UTF8String or PrintableString,
 * re-encodes it through DirectoryString and adds it under its context tag to a new SEQUENCE.
 * Decoding only checks for a SEQUENCE.
 */
#include "rfc3280/EDIPartyName.h"

#include "rfc3280/DirectoryString.h"
#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {

// A UTF8String or PrintableString TLV, re-encoded through DirectoryString
// (so local text is written as UTF-8), wrapped in the context tag; nothing
// for another string form.
void addString(qltoolkit::asnSequence& seq, OctetArray& tlv, unsigned char tag)
{
    // Another form, such as 0x16, is left out silently and the encode goes on.
    unsigned char t = qlext::tagOf(tlv);
    if (t != 0x0C && t != 0x13)
        return;
    DirectoryString s;
    if (s.doASNDecoding(tlv) != 0)
        return;
    // der is the whole string TLV, for example 13 02 xx xx.
    OctetArray& der = s.doASNEncoding();
    if (der.getOctetLength() <= 0)
        return;
    OctetArray wrapped;
    // Explicit tagging: 13 02 xx xx becomes A1 04 13 02 xx xx.
    qlstruct::writeTLV(wrapped, tag, der.getOctetValue(), der.getOctetLength());
    seq.addValue(wrapped);
}

} // namespace

EDIPartyName::EDIPartyName() = default;

EDIPartyName::EDIPartyName(OctetArray& der)
{
    doASNDecoding(der);
}

EDIPartyName::~EDIPartyName() = default;

int EDIPartyName::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSequence seq;
    int rc = seq.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, "EDIPartyName::doASNDecoding", 1, seq, "invalid input data");
        // The reader's own code is replaced by 1.
        return 1;
    }
    // Only this flag is reset, so a later encode drops nameAssigner_ but still writes the held
    // partyName_.
    nameAssignerPresent_ = false;
    return 0;
}

OctetArray& EDIPartyName::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    if (nameAssignerPresent_)
        addString(seq, nameAssigner_, 0xA0);
    addString(seq, partyName_, 0xA1);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void EDIPartyName::setNameAssigner(OctetArray& der)
{
    qlstruct::assignRaw(nameAssigner_, der);
    nameAssignerPresent_ = true;
}

void EDIPartyName::setPartyName(OctetArray& der)
{
    qlstruct::assignRaw(partyName_, der);
}
