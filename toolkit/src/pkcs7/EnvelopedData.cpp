/*
 * Reads and writes EnvelopedData, key-transport recipient entries and the recipient identifier
 * CHOICE. EnvelopedData keeps the version decoded and the recipient infos and encrypted content
 * info as raw DER. It stores the optional [0] originatorInfo and [1] unprotectedAttrs in universal
 * SEQUENCE and SET form, and presence flags decide whether encoding writes them back under their
 * tags. KeyTransportEntry handles the four-element recipient entry. RecipientIdentifier records
 * which CHOICE arm it holds and what form its bytes are in, and re-tags a subject key identifier
 * only when it is encoded.
 */
#include "pkcs7/EnvelopedData.h"

#include "ASN1/asnSequence.h"
#include "ASN1/asnTypeValue.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {

const char kEnvelopedData[] = "EnvelopedData::doASNDecoding";
const char kRid[] = "RecipientIdentifier::doASNDecoding";

bool contextTagged(const OctetArray& der)
{
    // Context-specific class means the top two bits of the first byte are 10, so 0xA0 and 0x81
    // qualify and 0x30 does not; empty input gives false.
    return der.getOctetLength() > 0 && (der.getOctetValue()[0] & 0xC0) == 0x80;
}

// Reads only the low five bits of the first byte; callers use it after contextTagged has confirmed
// the input is nonempty.
int tagNumber(const OctetArray& der) { return der.getOctetValue()[0] & 0x1F; }

// The content of one constructed element rewritten under `tag` (the
// universal form of an IMPLICIT [n] SEQUENCE or SET, or the reverse).
int rewrap(CToolkitBase& self, OctetArray& der, unsigned char tag, OctetArray& out)
{
    qltoolkit::asnTypeValue tv;
    int rc = tv.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(self, kEnvelopedData, rc, tv, "invalid input data");
        return rc;
    }
    // The content of an IMPLICIT SEQUENCE or SET must be constructed, so a primitive element
    // returns 3113; A1 passes and 81 does not.
    if ((der.getOctetValue()[0] & 0x20) == 0) {
        QL_TRACE(self, kEnvelopedData, 3113, "invalid input data");
        return 3113;
    }
    // Keeps the content bytes and replaces only the tag; A0 len content becomes 30 len content.
    qlstruct::writeTLV(out, tag, tv.contentData(), tv.contentLength());
    return 0;
}

} // namespace

// ---- EnvelopedData ----

EnvelopedData::EnvelopedData() = default;
EnvelopedData::EnvelopedData(OctetArray& der) { doASNDecoding(der); }
EnvelopedData::~EnvelopedData() = default;

int EnvelopedData::doASNDecoding(OctetArray& der)
{
    // Reset first, so a reused object does not carry optional parts over from an earlier decode.
    originatorInfoPresent_ = false;
    unprotectedAttrsPresent_ = false;
    qlstruct::DerList el;
    int rc = el.decode(*this, kEnvelopedData, der, false);
    if (rc != 0)
        return rc;
    int n = el.count();
    // Fewer than three elements cannot hold the version and both mandatory parts.
    if (n < 3) {
        QL_TRACE(*this, kEnvelopedData, 3107, "Invalid Sequence Count");
        return 3107;
    }
    rc = qlstruct::decodeUntagged(version_, el.at(0));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kEnvelopedData, rc, version_, "invalid version");
        return rc;
    }
    // p indexes recipientInfos, the first element after the optional originatorInfo.
    int p = 1;
    if (contextTagged(el.at(1))) {
        if (tagNumber(el.at(1)) != 0) {
            QL_TRACE(*this, kEnvelopedData, 3313, "Invalid Tag Number");
            return 3313;
        }
        rc = rewrap(*this, el.at(1), 0x30, originatorInfo_);
        if (rc != 0)
            return rc;
        originatorInfoPresent_ = true;
        p = 2;
    }
    // Every element is accounted for: a missing one is not taken twice and
    // an extra one is not dropped on the way through.
    if (n < p + 2 || n > p + 3) {
        QL_TRACE(*this, kEnvelopedData, 3107, "Invalid Sequence Count");
        return 3107;
    }
    // Reached only when n is p+2 or p+3. With originatorInfo p is 2, so only 4 or 5 elements get
    // here; without it p is 1, so 3 or 4. Both mandatory parts are stored raw and unchecked.
    qlstruct::assignRaw(recipientInfos_, el.at(p));
    qlstruct::assignRaw(encryptedContentInfo_, el.at(p + 1));
    if (n == p + 3) {
        OctetArray& last = el.at(p + 2);
        if (!contextTagged(last)) {
            // An untagged SET here carries nothing this structure knows.
            if (last.getOctetValue()[0] != 0x31) {
                QL_TRACE(*this, kEnvelopedData, 3113, "invalid input data");
                return 3113;
            }
            // unprotectedAttrsPresent_ stays false, so doASNEncoding leaves this SET out.
            return 0;
        }
        // Only [1] is accepted here; a [2] element returns 3313.
        if (tagNumber(last) != 1) {
            QL_TRACE(*this, kEnvelopedData, 3313, "Invalid Tag Number");
            return 3313;
        }
        rc = rewrap(*this, last, 0x31, unprotectedAttrs_);
        if (rc != 0)
            return rc;
        unprotectedAttrsPresent_ = true;
    }
    return 0;
}

// Optional parts are written only when their flags are set, re-tagged from universal form back to
// [0] and [1]; the returned encoded_ is overwritten by the next call.
OctetArray& EnvelopedData::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(version_.doASNEncoding());
    if (originatorInfoPresent_)
        qlstruct::addRetagged(seq, originatorInfo_, 0xA0);
    seq.addValue(recipientInfos_);
    seq.addValue(encryptedContentInfo_);
    if (unprotectedAttrsPresent_)
        qlstruct::addRetagged(seq, unprotectedAttrs_, 0xA1);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void EnvelopedData::setRecipientInfos(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        recipientInfos_.setOctetValue(der);
}

void EnvelopedData::setEncryptedContentInfo(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        encryptedContentInfo_.setOctetValue(der);
}

void EnvelopedData::setOriginatorInfo(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        originatorInfo_.setOctetValue(der);
    // The flag is set even for an empty input, so encoding then writes whatever originatorInfo_
    // already held.
    originatorInfoPresent_ = true;
}

void EnvelopedData::setUnprotectedAttrs(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        unprotectedAttrs_.setOctetValue(der);
    unprotectedAttrsPresent_ = true;
}

// ---- RecipientInfo / KeyTransRecipientInfo ----

KeyTransportEntry::~KeyTransportEntry() = default;

// Uses label_ as the trace name; requires exactly four elements and keeps the identifier as raw
// DER.
int KeyTransportEntry::doASNDecoding(OctetArray& der)
{
    qlstruct::DerList el;
    int rc = el.decode(*this, label_, der, false);
    if (rc != 0)
        return rc;
    if (el.count() != 4) {
        QL_TRACE(*this, label_, 3107, "Invalid Sequence Count");
        return 3107;
    }
    rc = qlstruct::decodeUntagged(version_, el.at(0));
    if (rc != 0) {
        QL_TRACE_FROM(*this, label_, rc, version_, "invalid version");
        return rc;
    }
    qlstruct::assignRaw(identifier_, el.at(1));
    rc = algorithm_.doASNDecoding(el.at(2));
    if (rc != 0) {
        QL_TRACE_FROM(*this, label_, rc, algorithm_, "invalid keyEncryptionAlgorithm");
        return rc;
    }
    rc = qlstruct::decodeUntagged(encryptedKey_, el.at(3));
    if (rc != 0) {
        QL_TRACE_FROM(*this, label_, rc, encryptedKey_, "invalid encryptedKey");
        return rc;
    }
    return 0;
}

OctetArray& KeyTransportEntry::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(version_.doASNEncoding());
    seq.addValue(identifier_);
    seq.addValue(algorithm_.doASNEncoding());
    seq.addValue(encryptedKey_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void RecipientInfo::setIssuerAndSerialNumber(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        identifier_.setOctetValue(der);
}

void KeyTransRecipientInfo::setRid(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        identifier_.setOctetValue(der);
}

// ---- RecipientIdentifier ----

RecipientIdentifier::RecipientIdentifier() = default;
RecipientIdentifier::RecipientIdentifier(OctetArray& der) { doASNDecoding(der); }
RecipientIdentifier::~RecipientIdentifier() = default;

// Accepts only 0x30, keeping the whole TLV as issuerAndSerialNumber, or 0x80, keeping just the
// content as subjectKeyIdentifier. Any other tag returns -1 without a trace and leaves the fields
// unchanged.
int RecipientIdentifier::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnTypeValue tv;
    int rc = tv.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kRid, rc, tv, "invalid input data");
        return rc;
    }
    unsigned char tag = der.getOctetValue()[0];
    if (tag == 0x30) {
        value_.setOctetValue(der);
        kind_ = recipientIdentifier_issuerAndSerialNumber;
        form_ = Form::OctetStringTlv;
        return 0;
    }
    if (tag == 0x80) {
        // The identifier's octets, whatever the length form of the header.
        qlstruct::assignRaw(value_, OctetArray(tv.contentData(), tv.contentLength()));
        kind_ = recipientIdentifier_subjectKeyIdentifier;
        form_ = Form::Octets;
        return 0;
    }
    return -1;
}

OctetArray& RecipientIdentifier::doASNEncoding()
{
    // Only a subject key identifier not yet Tagged gets rewritten; everything else is returned as
    // stored.
    if (kind_ != recipientIdentifier_subjectKeyIdentifier || form_ == Form::Tagged)
        return value_;
    OctetArray tagged;
    if (form_ == Form::Octets) {
        qlstruct::writeTLV(tagged, 0x80, value_.getOctetValue(), value_.getOctetLength());
    } else {
        // From OctetStringTlv form, the stored OCTET STRING is decoded and its content re-tagged,
        // so 04 02 AB CD becomes 80 02 AB CD; if it fails to decode, value_ is returned unchanged.
        qltoolkit::asnOctetString os;
        OctetArray copy(value_);
        if (os.doASNDecoding(copy) != 0)
            return value_;
        qlstruct::writeTLV(tagged, 0x80, os.contentData(), os.contentLength());
    }
    // Stores the tagged form and marks it Tagged, so repeat calls return it without rewriting
    // again.
    value_.setOctetValue(tagged);
    form_ = Form::Tagged;
    return value_;
}

void RecipientIdentifier::setChoiceValue(OctetArray& value, recipientIdentifier_IDENTIFIER kind)
{
    // An empty value keeps the old bytes, but kind_ and form_ still change.
    if (value.getOctetLength() > 0)
        value_.setOctetValue(value);
    kind_ = kind;
    // OctetStringTlv means value_ is expected to be a complete TLV, which doASNEncoding decodes as
    // an OCTET STRING for a subject key identifier.
    form_ = Form::OctetStringTlv;
}
