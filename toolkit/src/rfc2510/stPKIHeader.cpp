/*
 * Builds and reads the PKIHeader SEQUENCE. Encoding writes pvno, sender and recipient in order,
 * then each optional field whose public present flag is set, under its explicit context tag [0] to
 * [8]. Decoding reads the three mandatory elements, then sorts each further element by its tag
 * number and sets the matching flag. The four OCTET STRING fields share octets_ with
 * octetsAreDer_, which records whether a slot holds plain octets from a setter or a received OCTET
 * STRING's DER, so encoding can write both forms the same way.
 */
#include "rfc2510/stPKIHeader.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stPKIHeader::doASNDecoding";
}

stPKIHeader::stPKIHeader() = default;

stPKIHeader::stPKIHeader(OctetArray& der)
{
    // The decoding code is not kept; a caller that needs it builds a default header and calls
    // doASNDecoding.
    doASNDecoding(der);
}

stPKIHeader::~stPKIHeader() = default;

int stPKIHeader::setPvno(int pvno)
{
    int rc = pvno_.setIntValue(pvno);
    if (rc != 0)
        QL_TRACE_FROM(*this, "stPKIHeader::setPvno", rc, pvno_, "Invalid pvno");
    return rc;
}

void stPKIHeader::setSender(OctetArray& der)
{
    sender_ = der;
}

void stPKIHeader::setRecipient(OctetArray& der)
{
    recipient_ = der;
}

void stPKIHeader::setMessageTime(OctetArray& text)
{
    messageTime_.setValue(text);
    messageTimePresent = 1;
}

void stPKIHeader::setProtectionAlg(OctetArray& der)
{
    protectionAlg_ = der;
    protectionAlgPresent = 1;
}

void stPKIHeader::setOctets(int field, OctetArray& octets)
{
    octets_[field].setValue(octets);
    // A setter stores plain octets, so a slot that was decoded earlier is written from these
    // octets from then on.
    octetsAreDer_[field] = false;
}

void stPKIHeader::setSenderKID(OctetArray& octets)
{
    setOctets(0, octets);
    senderKIDPresent = 1;
}

void stPKIHeader::setRecipKID(OctetArray& octets)
{
    setOctets(1, octets);
    recipKIDPresent = 1;
}

void stPKIHeader::setTransactionID(OctetArray& octets)
{
    setOctets(2, octets);
    transactionIDPresent = 1;
}

void stPKIHeader::setSenderNonce(OctetArray& octets)
{
    setOctets(3, octets);
    senderNoncePresent = 1;
}

void stPKIHeader::setRecipNonce(OctetArray& der)
{
    recipNonce_ = der;
    recipNoncePresent = 1;
}

void stPKIHeader::setFreeText(OctetArray& der)
{
    freeText_ = der;
    freeTextPresent = 1;
}

void stPKIHeader::setGeneralInfo(OctetArray& der)
{
    generalInfo_ = der;
    generalInfoPresent = 1;
}

OctetArray& stPKIHeader::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(pvno_.doASNEncoding());
    seq.addValue(sender_);
    seq.addValue(recipient_);
    if (messageTimePresent)
        cmpsupport::addExplicit(seq, 0, messageTime_.doASNEncoding());
    // protectionAlg must be a SEQUENCE (0x30) to be written under [1]; when it is not, the whole
    // header encodes to an empty buffer.
    if (!cmpsupport::addExplicitFields(seq, {{protectionAlgPresent, &protectionAlg_, 0x30, 1}})) {
        encoded_.clearOctetValue();
        return encoded_;
    }
    const unsigned char* flags[4] = {&senderKIDPresent, &recipKIDPresent, &transactionIDPresent,
                                     &senderNoncePresent};
    // Slot i goes under tag 2 + i: senderKID [2], recipKID [3], transactionID [4], senderNonce
    // [5].
    for (int i = 0; i < 4; ++i) {
        if (!*flags[i])
            continue;
        // A decoded field holds the OCTET STRING it came in; it is written
        // from the octets inside, never wrapped a second time.
        qltoolkit::asnOctetString out;
        // Decoded DER is read back as an OCTET STRING to reach the octets inside; if it does not
        // read, the stored bytes are written as they are.
        if (octetsAreDer_[i]) {
            OctetArray der(octets_[i].getValue());
            if (out.doASNDecoding(der) != 0)
                out.setValue(octets_[i].getValue());
        } else {
            out.setValue(octets_[i].getValue());
        }
        cmpsupport::addExplicit(seq, 2 + i, out.doASNEncoding());
    }
    // Fields [6] to [8] follow in tag order; recipNonce must already be an OCTET STRING (0x04),
    // and freeText and generalInfo SEQUENCEs.
    if (!cmpsupport::addExplicitFields(seq, {{recipNoncePresent, &recipNonce_, 0x04, 6},
                                              {freeTextPresent, &freeText_, 0x30, 7},
                                              {generalInfoPresent, &generalInfo_, 0x30, 8}})) {
        encoded_.clearOctetValue();
        return encoded_;
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stPKIHeader::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 3, &elements);
    if (rc != 0)
        return rc;
    rc = qlstruct::decodeUntagged(pvno_, elements[0]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, pvno_, "Invalid pvno");
        return rc;
    }
    sender_ = elements[1];
    recipient_ = elements[2];
    // The flag pointers are in slot order, so tag [n] sets *octetFlag[n - 2].
    unsigned char* octetFlag[4] = {&senderKIDPresent, &recipKIDPresent, &transactionIDPresent,
                                   &senderNoncePresent};
    for (size_t i = 3; i < elements.size(); ++i) {
        // universals[n] is the universal tag the content of [n] must carry: GeneralizedTime for
        // [0], SEQUENCE for [1], [7] and [8], OCTET STRING for [2] to [6].
        static const unsigned char universals[9] = {0x18, 0x30, 0x04, 0x04, 0x04, 0x04, 0x04, 0x30, 0x30};
        int n;
        OctetArray value;
        if ((rc = cmpsupport::readTagged(*this, kDecode, elements[i], 8, universals, &n, value)) != 0)
            return rc;
        // With a negative n the element is passed over and the next one is read.
        if (n < 0)
            continue;
        if (n == 0) {
            rc = messageTime_.doASNDecoding(value);
            if (rc != 0) {
                QL_TRACE_FROM(*this, kDecode, rc, messageTime_, "Invalid messageTime");
                return rc;
            }
            messageTimePresent = 1;
            continue;
        }
        switch (n) {
        case 1: protectionAlg_ = value; protectionAlgPresent = 1; break;
        case 2: case 3: case 4: case 5:
            // For example an element tagged [3] gives n = 3, so slot 1 (recipKID) takes the OCTET
            // STRING DER and octetsAreDer_[1] is set.
            octets_[n - 2].setValue(value);
            octetsAreDer_[n - 2] = true;
            *octetFlag[n - 2] = 1;
            break;
        case 6: recipNonce_ = value; recipNoncePresent = 1; break;
        case 7: freeText_ = value; freeTextPresent = 1; break;
        // Any other n reaching this point is taken as generalInfo [8].
        default: generalInfo_ = value; generalInfoPresent = 1; break;
        }
    }
    return 0;
}
