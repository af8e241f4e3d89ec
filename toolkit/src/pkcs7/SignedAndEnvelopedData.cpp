/*
 * Decodes and encodes the PKCS#7 SignedAndEnvelopedData SEQUENCE. Decoding splits it into
 * elements, decodes only the version and keeps the rest as raw DER; optional [0] and [1] elements
 * are stored under the universal SET tag, and flags record which ones were seen. Encoding writes
 * the members back in fixed order, re-tags the stored SETs and leaves the result in encoded_,
 * which the returned reference points at.
 */
#include "pkcs7/SignedAndEnvelopedData.h"

#include "ASN1/asnSequence.h"
#include "ASN1/asnTypeValue.h"
#include "commonasn/StructureSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {

const char kDecode[] = "SignedAndEnvelopedData::doASNDecoding";

// The content of a [n] IMPLICIT SET OF element under the universal SET tag.
int universalSet(CToolkitBase& self, OctetArray& element, OctetArray& out)
{
    qltoolkit::asnTypeValue tv;
    int rc = tv.doASNDecoding(element);
    if (rc != 0) {
        QL_TRACE_FROM(self, kDecode, rc, tv, "invalid input data");
        return rc;
    }
    // Keeps the content octets and writes them under tag 0x31; encoding undoes this with
    // addRetagged, so decoding then encoding gives back the context tag.
    qlstruct::writeTLV(out, 0x31, tv.contentData(), tv.contentLength());
    return 0;
}

void setRaw(OctetArray& member, OctetArray& der)
{
    // Empty input leaves the member's earlier value in place instead of clearing it.
    if (der.getOctetLength() > 0)
        member.setOctetValue(der);
}

} // namespace

SignedAndEnvelopedData::SignedAndEnvelopedData() = default;
SignedAndEnvelopedData::SignedAndEnvelopedData(OctetArray& der) { doASNDecoding(der); }
SignedAndEnvelopedData::~SignedAndEnvelopedData() = default;

int SignedAndEnvelopedData::doASNDecoding(OctetArray& der)
{
    // Cleared first so a reused object reports only the optional SETs found in this input, even
    // when decoding fails partway.
    certificatesPresent_ = false;
    crlsPresent_ = false;
    qltoolkit::asnSequence seq;
    int rc = qlstruct::decodeUntagged(seq, der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, seq, "invalid input data");
        return rc;
    }
    std::vector<OctetArray> el;
    if (!qlstruct::splitElements(seq.contentData(), seq.contentLength(), &el)) {
        QL_TRACE(*this, kDecode, 5001, "Fail to Comfare Length");
        return 5001;
    }
    int n = int(el.size());
    // Four leading members plus the final signerInfos make five; each optional [0] or [1] adds
    // one, so seven at most.
    if (n < 5 || n > 7) {
        QL_TRACE(*this, kDecode, 3114, "Wrong ASNSequebce Conut");
        return 3114;
    }
    rc = qlstruct::decodeUntagged(version_, el[0]);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, version_, "invalid version");
        return rc;
    }
    recipientInfos_.setOctetValue(el[1]);
    digestAlgorithms_.setOctetValue(el[2]);
    encryptedContentInfo_.setOctetValue(el[3]);
    // Between the content and the signers: [0] certificates and [1] crls,
    // each at most once, in either order.
    int next = 4;
    // Walks the elements between encryptedContentInfo and the last one: with seven elements these
    // are indices 4 and 5, and with five the loop does not run.
    for (; next < n - 1; ++next) {
        OctetArray& e = el[size_t(next)];
        unsigned char tag = e.getOctetValue()[0];
        int number = tag & 0x1F;
        bool seen = number == 0 ? certificatesPresent_ : crlsPresent_;
        // After masking with 0xE0 the tag must be 0xA0 (context-specific, constructed). A tag
        // number above 1, or a second [0] or [1], fails with 3113.
        if ((tag & 0xE0) != 0xA0 || number > 1 || seen) {
            QL_TRACE(*this, kDecode, 3113, "unknown optional field");
            return 3113;
        }
        OctetArray universal;
        if ((rc = universalSet(*this, e, universal)) != 0)
            return rc;
        if (number == 0) {
            certificates_.setOctetValue(universal);
            certificatesPresent_ = true;
        } else {
            crls_.setOctetValue(universal);
            crlsPresent_ = true;
        }
    }
    // The last element is taken as signerInfos whatever its tag.
    signerInfos_.setOctetValue(el[size_t(n - 1)]);
    return 0;
}

OctetArray& SignedAndEnvelopedData::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(version_.doASNEncoding());
    seq.addValue(recipientInfos_);
    seq.addValue(digestAlgorithms_);
    seq.addValue(encryptedContentInfo_);
    // Certificates always go before crls, so an input with crls first re-encodes in a different
    // order.
    if (certificatesPresent_)
        qlstruct::addRetagged(seq, certificates_, 0xA0);
    if (crlsPresent_)
        qlstruct::addRetagged(seq, crls_, 0xA1);
    seq.addValue(signerInfos_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void SignedAndEnvelopedData::setRecipientInfos(OctetArray& der) { setRaw(recipientInfos_, der); }
void SignedAndEnvelopedData::setDigestAlgorithms(OctetArray& der) { setRaw(digestAlgorithms_, der); }
void SignedAndEnvelopedData::setEncryptedContentInfo(OctetArray& der) { setRaw(encryptedContentInfo_, der); }
void SignedAndEnvelopedData::setSignerInfos(OctetArray& der) { setRaw(signerInfos_, der); }

void SignedAndEnvelopedData::setCertificates(OctetArray& der)
{
    setRaw(certificates_, der);
    // The flag is set even when der is empty and setRaw keeps the previous value, so encoding then
    // writes whatever certificates_ already held.
    certificatesPresent_ = true;
}

void SignedAndEnvelopedData::setCrls(OctetArray& der)
{
    setRaw(crls_, der);
    crlsPresent_ = true;
}
