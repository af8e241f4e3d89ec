/*
 * Decodes a requestList by reading only its first Request SEQUENCE, then that Request's CertID and
 * optional [0] singleRequestExtensions. Encoding writes one Request SEQUENCE from reqCert_ and the
 * untagged extensions. It adds the [0] wrapper only when extensionsPresent_ is set.
 */
#include "ocsp/stRequest.h"

#include "ASN1/asnSequence.h"
#include "ocsp/ocspSupport.h"

namespace qltoolkit {

namespace {
const char kDecode[] = "stRequest::doASNDecoding";
}

stRequest::stRequest() = default;
stRequest::stRequest(OctetArray& der) { doASNDecoding(der); }
stRequest::~stRequest() = default;

void stRequest::setSingleRequestExtensions(OctetArray& der)
{
    extensions_ = der;
    extensionsPresent_ = true;
}

int stRequest::doASNDecoding(OctetArray& requestList)
{
    std::vector<OctetArray> list;
    // Both reads need at least one element, so an empty list and an empty Request each give 3107
    // before anything is indexed.
    int rc = qlstruct::readSequenceElements(*this, kDecode, requestList, 1, &list);
    if (rc != 0)
        return rc;
    std::vector<OctetArray> e;
    rc = qlstruct::readSequenceElements(*this, kDecode, list[0], 1, &e);
    if (rc != 0)
        return rc;
    reqCert_ = e[0];
    // A Request with three or more elements keeps only reqCert_ and returns 0.
    if (e.size() != 2)
        return 0;
    OctetArray inner;
    rc = qlocsp::unwrap(e[1], &inner, nullptr, 0x30);
    if (rc != 0) {
        QL_TRACE(*this, kDecode, rc, rc == 7001 ? "Wrong to Tag Type" : "Invalid singleRequestExtensions");
        return rc;
    }
    setSingleRequestExtensions(inner);
    return 0;
}

OctetArray& stRequest::doASNEncoding()
{
    encoded_.clearOctetValue();
    asnSequence seq;
    seq.addValue(reqCert_);
    if (extensionsPresent_) {
        OctetArray tagged;
        // A failed wrap returns the cleared, empty encoded_ rather than a Request missing its
        // extensions.
        if (!qlocsp::wrap(tagged, 0xA0, extensions_, 0x30))
            return encoded_;
        seq.addValue(tagged);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

} // namespace qltoolkit
