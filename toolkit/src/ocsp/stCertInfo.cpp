/*
 * Decodes and encodes a CertID. Decoding keeps the hash algorithm and the serial both as raw TLVs,
 * which encoding writes back byte for byte, and as parsed objects that give the algorithm text and
 * the serial's content bytes. The two hashes are OCTET STRINGs that are rebuilt on encoding.
 */
#include "ocsp/stCertInfo.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

namespace qltoolkit {

namespace {
const char kDecode[] = "stCertInfo::doASNDecoding";
}

stCertInfo::stCertInfo() = default;
stCertInfo::stCertInfo(OctetArray& der) { doASNDecoding(der); }
stCertInfo::~stCertInfo() = default;

int stCertInfo::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> e;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 4, &e);
    if (rc != 0)
        return rc;
    // readSequenceElements demanded at least four elements; this check refuses a fifth.
    if (e.size() != 4) {
        QL_TRACE(*this, kDecode, 3107, "CertID is not four elements");
        return 3107;
    }
    // Stored before the parse, so the raw bytes are held even when the algorithm then fails to
    // decode.
    hashAlgorithm_ = e[0];
    rc = algorithm_.doASNDecoding(e[0]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, algorithm_, "Invalid hashAlgorithm");
        return rc;
    }
    rc = qlstruct::decodeUntagged(issuerNameHash_, e[1]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, issuerNameHash_, "Invalid issuerNameHash");
        return rc;
    }
    rc = qlstruct::decodeUntagged(issuerKeyHash_, e[2]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, issuerKeyHash_, "Invalid issuerKeyHash");
        return rc;
    }
    serialNumber_ = e[3];
    rc = qlstruct::decodeUntagged(serial_, e[3]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, serial_, "Invalid serialNumber");
        return rc;
    }
    return 0;
}

OctetArray& stCertInfo::doASNEncoding()
{
    asnSequence seq;
    seq.addValue(hashAlgorithm_);
    seq.addValue(issuerNameHash_.doASNEncoding());
    seq.addValue(issuerKeyHash_.doASNEncoding());
    // The raw INTEGER TLV from decoding or setSerialNumber is written, not serial_, so the serial
    // is emitted again exactly as held.
    seq.addValue(serialNumber_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

} // namespace qltoolkit
