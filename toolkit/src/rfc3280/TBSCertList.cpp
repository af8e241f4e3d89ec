/*
 * Decodes the signed part of a CRL by walking its SEQUENCE with a moving index. An optional
 * leading INTEGER is taken as the version. Signature, issuer and thisUpdate are required.
 * nextUpdate, the entry list and the [0] extensions are each taken only when their tag matches.
 * Issuer, times and entries stay raw DER. Encoding rebuilds the SEQUENCE in the same order from
 * whichever members are set.
 */
#include "rfc3280/TBSCertList.h"

#include "ASN1/asnSequence.h"
#include "ASN1/asnTypeValue.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "TBSCertList::doASNDecoding";

// True only for a non-empty element whose first octet is the UTCTime (0x17) or GeneralizedTime
// (0x18) tag. It tells an optional nextUpdate apart from the entry list that may follow
// thisUpdate.
bool isTimeTag(const OctetArray& der)
{
    return der.getOctetLength() > 0 && (der.getOctetValue()[0] == 0x17 || der.getOctetValue()[0] == 0x18);
}
} // namespace

TBSCertList::TBSCertList() = default;

TBSCertList::TBSCertList(OctetArray& der)
{
    doASNDecoding(der);
}

TBSCertList::~TBSCertList() = default;

int TBSCertList::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSequence seq;
    int rc = seq.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, seq, "invalid input data");
        return rc;
    }
    // Reset before any element is read, so a decode that finds no entries does not keep the flag
    // from an earlier decode of this object.
    revokedCertificatesPresent_ = false;
    // An empty SEQUENCE counts as zero elements, whatever getCount reports.
    int n = seq.contentLength() > 0 ? seq.getCount() : 0;
    // A count that stopped at two zero bytes would hide the elements behind them.
    if (n > 0 && qlstruct::checkElements(*this, kDecode, seq) != 0)
        return 5001;
    // Fewer than three elements cannot hold signature, issuer and thisUpdate even without a
    // version. The exact bound is checked again once the version is known.
    if (n < 3) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence Count");
        return 3107;
    }
    int at = 0;
    OctetArray first(seq.getValue(0));
    // A leading INTEGER tag (0x02) marks the optional version. Without it, at stays 0 and the
    // first element is read as the signature.
    if (first.getOctetValue()[0] == 0x02) {
        rc = version_.doASNDecoding(first);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, version_, "invalid version");
            return rc;
        }
        at = 1;
    }
    // signature, issuer and thisUpdate are required.
    if (n < at + 3) {
        QL_TRACE(*this, kDecode, 3107, "Invalid Sequence Count");
        return 3107;
    }
    // Example: a v2 CRL with version, signature, issuer and thisUpdate has n = 4 and at = 1, so
    // the reads below use indexes 1, 2 and 3.
    rc = signature_.doASNDecoding(seq.getValue(at));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, signature_, "invalid signature");
        return rc;
    }
    // Issuer and thisUpdate are copied raw without checking their contents; callers decode them
    // separately.
    qlstruct::assignRaw(issuer_, seq.getValue(at + 1));
    qlstruct::assignRaw(thisUpdate_, seq.getValue(at + 2));
    int next = at + 3;
    // nextUpdate is optional: only a time is taken as it, so that the list
    // of entries of a CRL without one stays the list of entries.
    nextUpdate_.clearOctetValue();
    if (next < n && isTimeTag(seq.getValue(next))) {
        qlstruct::assignRaw(nextUpdate_, seq.getValue(next));
        ++next;
    }
    // The element after the times is taken as the entry list only when it is a universal SEQUENCE
    // (0x30). Anything else leaves next unchanged, so the same element is then checked as
    // extensions.
    if (next < n) {
        OctetArray element(seq.getValue(next));
        qltoolkit::asnTypeValue any;
        rc = any.doASNDecoding(element);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, any, "invalid element");
            return rc;
        }
        if (any.getASNType() == 0x30) {
            qlstruct::assignRaw(revokedCertificates_, element);
            revokedCertificatesPresent_ = true;
            ++next;
        }
    }
    if (next < n) {
        OctetArray element(seq.getValue(next));
        qltoolkit::asnTypeValue any;
        rc = any.doASNDecoding(element);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, any, "invalid element");
            return rc;
        }
        // Only a context [0] constructed element (0xA0) is kept, and only its content, the
        // Extensions SEQUENCE, is stored. Any other element here is ignored without error, and
        // elements after it are never examined.
        if (any.getTaggedType() == qltoolkit::ASN_CONTEXT_READ && any.getTaggedNumber() == 0 &&
            any.getASNType() == 0xA0)
            qlstruct::assignRaw(crlExtensions_, any.getObjectValue());
    }
    return 0;
}

OctetArray& TBSCertList::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    if (version_.contentLength() > 0)
        seq.addValue(version_.doASNEncoding());
    seq.addValue(signature_.doASNEncoding());
    // Empty raw members are skipped, so an unset issuer or time drops out of the SEQUENCE rather
    // than being written empty. The order matches the decoder's.
    for (OctetArray* raw : {&issuer_, &thisUpdate_, &nextUpdate_})
        if (raw->getOctetLength() > 0)
            seq.addValue(*raw);
    // Decoding resets the flag but not the bytes, so the flag is what ties the stored entries to
    // the current CRL; both are needed to write them.
    if (revokedCertificatesPresent_ && revokedCertificates_.getOctetLength() > 0)
        seq.addValue(revokedCertificates_);
    if (crlExtensions_.getOctetLength() > 0) {
        OctetArray wrapped;
        // The stored Extensions SEQUENCE is wrapped again in the [0] tag 0xA0 that the decoder
        // stripped, so a decoded CRL's extensions encode back to the same bytes.
        qlstruct::writeTLV(wrapped, 0xA0, crlExtensions_.getOctetValue(), crlExtensions_.getOctetLength());
        seq.addValue(wrapped);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void TBSCertList::setIssuer(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(issuer_, der);
}

void TBSCertList::setThisUpdate(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(thisUpdate_, der);
}

void TBSCertList::setNextUpdate(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(nextUpdate_, der);
}

void TBSCertList::setSEQUENCEOFRevokedCertificates(OctetArray& der)
{
    // An empty input is ignored, leaving both the bytes and the presence flag as they were.
    if (der.getOctetLength() <= 0)
        return;
    qlstruct::assignRaw(revokedCertificates_, der);
    revokedCertificatesPresent_ = true;
}

void TBSCertList::setCrlExtensions(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(crlExtensions_, der);
}
