/*
 * Reads and writes a CRL as the TBSCertList DER kept byte for byte, the signature
 * AlgorithmIdentifier and the signature BIT STRING. It splits and rebuilds the outer three-element
 * SEQUENCE the same way the certificate code does.
 */
#include "rfc3280/CertificateList.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "CertificateList::doASNDecoding";
}

CertificateList::CertificateList() = default;

CertificateList::CertificateList(OctetArray& der)
{
    doASNDecoding(der);
}

CertificateList::~CertificateList() = default;

int CertificateList::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSequence seq;
    // Unlike the certificate reader, a malformed outer SEQUENCE returns the SEQUENCE reader's own
    // code rather than 3107.
    int rc = seq.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, seq, "invalid input data");
        return rc;
    }
    int n = seq.contentLength() > 0 ? seq.getCount() : 0;
    // A count that stopped at two zero bytes would hide the elements behind them.
    if (n > 0 && qlstruct::checkElements(*this, kDecode, seq) != 0)
        return 5001;
    if (n != 3) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence Count");
        return 3107;
    }
    // Kept raw so the signed bytes stay exactly as received; a later failure still leaves this
    // member replaced.
    qlstruct::assignRaw(tbsCertList_, seq.getValue(0));
    rc = signatureAlgorithm_.doASNDecoding(seq.getValue(1));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, signatureAlgorithm_, "invalid signatureAlgorithm");
        return rc;
    }
    rc = qlstruct::decodeUntagged(signatureValue_, seq.getValue(2));
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, signatureValue_, "invalid signatureValue");
        return rc;
    }
    return 0;
}

OctetArray& CertificateList::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    // An empty TBSCertList is left out, giving a two-element SEQUENCE that doASNDecoding refuses
    // with 3107.
    if (tbsCertList_.getOctetLength() > 0)
        seq.addValue(tbsCertList_);
    seq.addValue(signatureAlgorithm_.doASNEncoding());
    seq.addValue(signatureValue_.doASNEncoding());
    // Copied into encoded_ so the returned reference stays valid after the local sequence is gone;
    // the next call overwrites it.
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void CertificateList::setTbsCertList(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        qlstruct::assignRaw(tbsCertList_, der);
}
