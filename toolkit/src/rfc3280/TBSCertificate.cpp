/*
 * Decodes the signed part of a certificate by position. The first element is read as an INTEGER:
 * if it carries a context tag it is the [0] version and the serial number follows; otherwise it is
 * the serial number and the version is set to 0. Signature is decoded; issuer, validity, subject
 * and key info are copied raw; up to three trailing context elements fill the unique IDs and
 * extensions, each with a presence flag. Encoding always writes the version and rebuilds the rest
 * in the same order, adding optional parts only when flagged.
 */
#include "rfc3280/TBSCertificate.h"

#include "ASN1/asnSequence.h"
#include "ASN1/asnTypeValue.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "TBSCertificate::doASNDecoding";
}

TBSCertificate::TBSCertificate() = default;

TBSCertificate::TBSCertificate(OctetArray& der)
{
    doASNDecoding(der);
}

TBSCertificate::~TBSCertificate() = default;

int TBSCertificate::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSequence seq;
    // Any failure of the SEQUENCE reader is reported as 3107, not as the reader's own code.
    if (seq.doASNDecoding(der) != 0) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence");
        return 3107;
    }
    int n = seq.contentLength() > 0 ? seq.getCount() : 0;
    // A count that stopped at two zero bytes would hide the elements behind them.
    if (n > 0 && qlstruct::checkElements(*this, kDecode, seq) != 0)
        return 5001;
    // Six is the required count without a version: serial, signature, issuer, validity, subject
    // and key info.
    if (n < 6) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence Count");
        return 3107;
    }

    // The first element is read as an INTEGER whatever it is. Its tagged type then tells a [0]
    // version apart from a bare serial number.
    qltoolkit::asnInteger first;
    int rc = first.doASNDecoding(seq.getValue(0));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, first, "invalid version or serialNumber");
        return rc;
    }
    int at = 1;
    if (first.getTaggedType() == qltoolkit::ASN_CONTEXT_READ) {
        // [0] EXPLICIT version: the serial number and five more elements
        // must follow, or the container would hand out its last element in
        // place of the missing ones.
        if (n < 7) {
            QL_TRACE(*this, kDecode, 3107, "Invalid Sequence Count");
            return 3107;
        }
        // The [0] wrapper's content is the INTEGER itself. A version that is still tagged after
        // unwrapping is refused with 3113.
        OctetArray inner(first.getObjectValue());
        rc = version_.doASNDecoding(inner);
        if (rc == 0 && version_.getTaggedType() != qltoolkit::ASN_UNTAGGED)
            rc = 3113;
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, version_, "invalid version");
            return rc;
        }
        rc = qlstruct::decodeUntagged(serialNumber_, seq.getValue(1));
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, serialNumber_, "invalid serialNumber");
            return rc;
        }
        at = 2;
    } else {
        // No [0] element means version 0. It is set explicitly so a reused object does not keep an
        // earlier version.
        version_.setIntValue(0);
        rc = qlstruct::decodeUntagged(serialNumber_, seq.getValue(0));
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, serialNumber_, "invalid serialNumber");
            return rc;
        }
    }
    // Example: with a version, at is 2, so signature, issuer, validity, subject and key info come
    // from indexes 2 to 6 and optional elements start at 7. Without a version they come from 1 to
    // 5, and optional elements start at 6.
    rc = signature_.doASNDecoding(seq.getValue(at));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, signature_, "invalid signature");
        return rc;
    }
    qlstruct::assignRaw(issuer_, seq.getValue(at + 1));
    qlstruct::assignRaw(validity_, seq.getValue(at + 2));
    qlstruct::assignRaw(subject_, seq.getValue(at + 3));
    qlstruct::assignRaw(subjectPublicKeyInfo_, seq.getValue(at + 4));

    // The optional [1] and [2] unique identifiers and [3] extensions.
    for (int i = at + 5; i < n && i < at + 8; ++i) {
        // At most three elements after the required ones are examined. Elements past at + 7 are
        // never read.
        OctetArray element(seq.getValue(i));
        qltoolkit::asnTypeValue any;
        rc = any.doASNDecoding(element);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, any, "invalid element");
            return rc;
        }
        // Elements that are not context-tagged are skipped rather than refused, as is any context
        // number other than 1, 2 or 3.
        if (any.getTaggedType() != qltoolkit::ASN_CONTEXT_READ)
            continue;
        int number = any.getTaggedNumber();
        if (number == 1 || number == 2) {
            qltoolkit::asnBitString& id = number == 1 ? issuerUniqueID_ : subjectUniqueID_;
            // The whole element, tag included, is decoded into the BIT STRING. Its tagging is then
            // reset to IMPLICIT so that its encoding begins with the implicit tag octet, which the
            // corpus test checks as 0x81 or 0x82.
            rc = id.doASNDecoding(element);
            if (rc != 0) {
                QL_TRACE_FROM(*this, kDecode, rc, id, "invalid unique identifier");
                return rc;
            }
            id.resetTaggedType(qltoolkit::ASN_IMPLICIT);
            (number == 1 ? issuerUniqueIDPresent_ : subjectUniqueIDPresent_) = true;
        } else if (number == 3) {
            // [3] is read as a SEQUENCE wrapper, and only its content, the Extensions SEQUENCE, is
            // kept.
            qltoolkit::asnSequence wrapper;
            rc = wrapper.doASNDecoding(element);
            if (rc != 0) {
                QL_TRACE_FROM(*this, kDecode, rc, wrapper, "invalid extensions");
                return rc;
            }
            qlstruct::assignRaw(extensions_, wrapper.getObjectValue());
            extensionsPresent_ = true;
        }
    }
    return 0;
}

OctetArray& TBSCertificate::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    // The [0] EXPLICIT tag goes on a copy, so version_ itself stays in the untagged form the
    // decoder expects.
    qltoolkit::asnInteger version(version_);
    version.setTaggedType(qltoolkit::ASN_EXPLICIT, 0);
    seq.addValue(version.doASNEncoding());
    seq.addValue(serialNumber_.doASNEncoding());
    seq.addValue(signature_.doASNEncoding());
    // Raw members are added only when non-empty, in the decoder's order; an unset one leaves a
    // shorter SEQUENCE.
    for (OctetArray* raw : {&issuer_, &validity_, &subject_, &subjectPublicKeyInfo_})
        if (raw->getOctetLength() > 0)
            seq.addValue(*raw);
    if (issuerUniqueIDPresent_) {
        // The tag is set on every encode, so an ID given through setIssuerUniqueID, which sets no
        // tag, is still written as [1].
        issuerUniqueID_.setTaggedType(qltoolkit::ASN_IMPLICIT, 1);
        seq.addValue(issuerUniqueID_.doASNEncoding());
    }
    if (subjectUniqueIDPresent_) {
        subjectUniqueID_.setTaggedType(qltoolkit::ASN_IMPLICIT, 2);
        seq.addValue(subjectUniqueID_.doASNEncoding());
    }
    // Extensions are wrapped again in [3] (0xA3), the tag the decoder stripped. Both the flag and
    // non-empty bytes are needed to write them.
    if (extensionsPresent_ && extensions_.getOctetLength() > 0) {
        OctetArray wrapped;
        qlstruct::writeTLV(wrapped, 0xA3, extensions_.getOctetValue(), extensions_.getOctetLength());
        seq.addValue(wrapped);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void TBSCertificate::setIssuer(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(issuer_, der);
}

void TBSCertificate::setValidity(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(validity_, der);
}

void TBSCertificate::setSubject(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(subject_, der);
}

void TBSCertificate::setSubjectPublicKeyInfo(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(subjectPublicKeyInfo_, der);
}

int TBSCertificate::setIssuerUniqueID(OctetArray& bytes)
{
    // The ID is marked present only when setValue returns 0, so a refused value is never encoded.
    int rc = issuerUniqueID_.setValue(bytes, 0);
    if (rc == 0)
        issuerUniqueIDPresent_ = true;
    return rc;
}

int TBSCertificate::setSubjectUniqueID(OctetArray& bytes)
{
    int rc = subjectUniqueID_.setValue(bytes, 0);
    if (rc == 0)
        subjectUniqueIDPresent_ = true;
    return rc;
}

void TBSCertificate::setExtensions(OctetArray& der)
{
    // Empty input leaves the extensions and their flag unchanged.
    if (der.getOctetLength() <= 0)
        return;
    qlstruct::assignRaw(extensions_, der);
    extensionsPresent_ = true;
}
