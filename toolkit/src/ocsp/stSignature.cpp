/*
 * Decodes and encodes the Signature of an OCSPRequest. The algorithm is kept as raw DER for
 * re-encoding and also parsed into algorithm_ for its OID. The optional [0] certificate list is
 * checked with Certs, stored untagged in certs_, and its first certificate is copied to cert_.
 * setCerts builds a one-certificate list and leaves cert_ as it was.
 */
#include "ocsp/stSignature.h"

#include "ASN1/asnSequence.h"
#include "ocsp/OCSPLists.h"

namespace qltoolkit {

namespace {
const char kDecode[] = "stSignature::doASNDecoding";
}

stSignature::stSignature() = default;
stSignature::stSignature(OctetArray& der) { doASNDecoding(der); }
stSignature::~stSignature() = default;

void stSignature::setCerts(OctetArray& certificate)
{
    Certs certs;
    certs.setCerts(certificate);
    qlstruct::assignRaw(certs_, certs.doASNEncoding());
    certsPresent_ = true;
}

int stSignature::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> e;
    // Two is the minimum because the algorithm and the signature are mandatory.
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 2, &e);
    if (rc != 0)
        return rc;
    signatureAlgorithm_ = e[0];
    rc = algorithm_.doASNDecoding(e[0]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, algorithm_, "Invalid signatureAlgorithm");
        return rc;
    }
    rc = qlstruct::decodeUntagged(signature_, e[1]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, signature_, "Invalid signature");
        return rc;
    }
    // Four or more elements return 0 with no certificates read.
    if (e.size() != 3)
        return 0;
    OctetArray inner;
    rc = qlocsp::unwrap(e[2], &inner, nullptr, 0x30);
    Certs certs;
    // Certs decoding runs only when the unwrap succeeded, so one trace covers either failure.
    if (rc == 0)
        rc = certs.doASNDecoding(inner);
    if (rc != 0) {
        QL_TRACE(*this, kDecode, rc, "Invalid certs");
        return rc;
    }
    qlstruct::assignRaw(certs_, inner);
    // Entry 0 is the first certificate in the list, the one the header names as the requestor's.
    qlstruct::assignRaw(cert_, certs.getCerts(0));
    certsPresent_ = true;
    return 0;
}

OctetArray& stSignature::doASNEncoding()
{
    encoded_.clearOctetValue();
    asnSequence seq;
    seq.addValue(signatureAlgorithm_);
    // The signature is written from the bit-string object, not from stored DER.
    seq.addValue(signature_.doASNEncoding());
    if (certsPresent_) {
        OctetArray tagged;
        if (!qlocsp::wrap(tagged, 0xA0, certs_, 0x30))
            return encoded_;
        seq.addValue(tagged);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

} // namespace qltoolkit
