/*
 * Decodes and encodes one CRL entry. The serial number goes through CertificateSerialNumber, while
 * the revocation date and the entry extensions are kept as raw TLVs. Decoding checks the element
 * count before reading any element, and the extensions flag tells the encoder whether to write
 * them.
 */
#include "rfc3280/RevokedCertificates.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "RevokedCertificates::doASNDecoding";
}

RevokedCertificates::RevokedCertificates() = default;

RevokedCertificates::RevokedCertificates(OctetArray& der)
{
    doASNDecoding(der);
}

RevokedCertificates::~RevokedCertificates() = default;

int RevokedCertificates::doASNDecoding(OctetArray& der)
{
    // Cleared first, so a failed decode or an entry without extensions does not keep the flag from
    // an earlier decode.
    crlEntryExtensionsPresent_ = false;
    qltoolkit::asnSequence seq;
    int rc = seq.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, seq, "invalid input data");
        return rc;
    }
    // The date is required: a one-element entry would hand its serial
    // number out again as the date.
    int n = seq.contentLength() > 0 ? seq.getCount() : 0;
    // A count that stopped at two zero bytes would hide the elements behind them.
    if (n > 0 && qlstruct::checkElements(*this, kDecode, seq) != 0)
        return 5001;
    if (n < 2) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence Count");
        return 3107;
    }
    rc = qlstruct::decodeUntagged(userCertificate_, seq.getValue(0));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, userCertificate_, "invalid userCertificate");
        return rc;
    }
    // The date is copied without checking, so whatever TLV stands second is kept as given.
    qlstruct::assignRaw(revocationDate_, seq.getValue(1));
    if (n == 3) {
        qlstruct::assignRaw(crlEntryExtensions_, seq.getValue(2));
        crlEntryExtensionsPresent_ = true;
    }
    return 0;
}

OctetArray& RevokedCertificates::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(userCertificate_.doASNEncoding());
    // An unset date is left out, so an entry built without setRevocationDate encodes as one
    // element and decodes back as 3107.
    if (revocationDate_.getOctetLength() > 0)
        seq.addValue(revocationDate_);
    if (crlEntryExtensionsPresent_ && crlEntryExtensions_.getOctetLength() > 0)
        seq.addValue(crlEntryExtensions_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void RevokedCertificates::setRevocationDate(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(revocationDate_, der);
}

void RevokedCertificates::setCrlEntryExtensions(OctetArray& der)
{
    if (der.getOctetLength() <= 0)
        return;
    qlstruct::assignRaw(crlEntryExtensions_, der);
    crlEntryExtensionsPresent_ = true;
}
