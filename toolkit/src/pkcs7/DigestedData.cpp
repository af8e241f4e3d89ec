/*
 * Builds and checks digested messages. DigestedData holds a version, a digest algorithm, the
 * encapsulated ContentInfo as raw DER and a digest, and turns them into or out of a four-element
 * SEQUENCE. CtDigestedData::makeDigestedData wraps the content as an OCTET STRING in an inner
 * ContentInfo, digests the raw content bytes, and nests the resulting DigestedData in an outer
 * ContentInfo. verifyDigestedData peels the same layers in reverse, recomputes the digest over the
 * recovered octets and compares it with the stored one. Both paths go through digestOf, which asks
 * the crypto core first for the size and then for the bytes.
 */
#include "pkcs7/DigestedData.h"

#include "ASN1/asnOctetString.h"
#include "ASN1/asnSequence.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/ContentInfo.h"
#include "commonasn/StructureSupport.h"
#include "util/CComUTIL.h"

#include <cstring>
#include <string>
#include <vector>

using qltoolkit::OctetArray;

namespace {
// Function names handed to the trace macros, so a recorded failure names the method it came from.
const char kDecode[] = "DigestedData::doASNDecoding";
const char kMake[] = "CtDigestedData::makeDigestedData";
const char kCheck[] = "CtDigestedData::verifyDigestedData";

// Returns 0 with `out` set to the digest, or the core's nonzero code with `out` untouched; the
// first QLC_Digest call passes a null buffer and only learns the length.
int digestOf(int hashId, OctetArray& data, OctetArray* out)
{
    int len = 0;
    int rc = QLC_Digest(hashId, data.getOctetValue(), data.getOctetLength(), nullptr, &len);
    if (rc != 0)
        return rc;
    // A negative reported length is clamped to 0, and the two extra bytes keep the buffer
    // nonempty, so even a zero length passes a real pointer to the second call.
    std::vector<unsigned char> buf(size_t(len > 0 ? len : 0) + 2, 0);
    rc = QLC_Digest(hashId, data.getOctetValue(), data.getOctetLength(), buf.data(), &len);
    if (rc != 0)
        return rc;
    // `len` now holds what the second call wrote, and that becomes the digest's length.
    out->setOctetValue(buf.data(), len);
    return 0;
}
} // namespace

DigestedData::DigestedData() = default;
DigestedData::DigestedData(OctetArray& der) { doASNDecoding(der); }
DigestedData::~DigestedData() = default;

// Every failure is recorded and returned as 3107, and fields decoded before the failing one stay
// set. Element 2 is stored as raw DER without checks; verifyDigestedData decodes it later as a
// ContentInfo.
int DigestedData::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnSequence seq;
    // An empty SEQUENCE, or any count other than four, fails before any field is touched; for
    // example, a three-element input returns 3107 at once.
    if (seq.doASNDecoding(der) != 0 || seq.contentLength() <= 0 || seq.getCount() != 4) {
        QL_TRACE_FROM(*this, kDecode, 3107, seq, "Invalid Sequence Count");
        return 3107;
    }
    if (qlstruct::decodeUntagged(version_, seq.getValue(0)) != 0) {
        QL_TRACE_FROM(*this, kDecode, 3107, version_, "invalid version");
        return 3107;
    }
    OctetArray alg(seq.getValue(1));
    if (digestAlgorithm_.doASNDecoding(alg) != 0) {
        QL_TRACE_FROM(*this, kDecode, 3107, digestAlgorithm_, "invalid digestAlgorithm");
        return 3107;
    }
    qlstruct::assignRaw(contentInfo_, seq.getValue(2));
    if (qlstruct::decodeUntagged(digest_, seq.getValue(3)) != 0) {
        QL_TRACE_FROM(*this, kDecode, 3107, digest_, "invalid digest");
        return 3107;
    }
    return 0;
}

// Writes the fields in decode order and returns a reference to encoded_, which the next call on
// this object overwrites.
OctetArray& DigestedData::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(version_.doASNEncoding());
    seq.addValue(digestAlgorithm_.doASNEncoding());
    seq.addValue(contentInfo_);
    seq.addValue(digest_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

// An empty input keeps the previous content info instead of clearing it.
void DigestedData::setContentInfo(OctetArray& der)
{
    if (der.getOctetLength() > 0)
        contentInfo_.setOctetValue(der);
}

CtDigestedData::CtDigestedData() = default;
CtDigestedData::~CtDigestedData() = default;

// The digest covers `content` itself, not its OCTET STRING wrapper; verifyDigestedData also
// digests the unwrapped octets, so both sides agree. Every error returns before `out` is written.
int CtDigestedData::makeDigestedData(const char* digestOid, OctetArray& content, OctetArray* out)
{
    qltoolkit::asnOctetString octets;
    octets.setValue(content);
    ContentInfo inner;
    // Same OID string as qlenvelope::kIdData.
    inner.setContentType("1.2.840.113549.1.7.1");
    inner.setContent(octets.doASNEncoding());
    int hashId = 0;
    // The OID must map to a hash id before any digest work is done; an unmapped OID returns 3411.
    if (qltoolkit::CComUTIL::VX_GetHASHAlgorithm(digestOid, &hashId) != 0) {
        QL_TRACE(*this, kMake, 3411, "Not Support DigestAlgorithms");
        return 3411;
    }
    OctetArray digest;
    int rc = digestOf(hashId, content, &digest);
    if (rc != 0) {
        QL_TRACE(*this, kMake, rc, "Faile to Generate MD");
        return rc;
    }
    DigestedData dd;
    dd.setVersion(0);
    dd.setDigestAlgorithm(digestOid);
    dd.setContentInfo(inner.doASNEncoding());
    dd.setDigest(digest);
    ContentInfo outer;
    outer.setContentType("1.2.840.113549.1.7.5");
    outer.setContent(dd.doASNEncoding());
    // `out` receives the outer ContentInfo's DER, with dd's encoding nested as its content.
    out->setOctetValue(outer.doASNEncoding());
    return 0;
}

// Decodes the outer ContentInfo, the DigestedData, the inner ContentInfo and its OCTET STRING in
// that order, returning the failing decoder's code. Returns 3411 for an unmapped OID, 3418 on a
// mismatch and 0 on a match. Neither content type is compared against an OID.
int CtDigestedData::verifyDigestedData(OctetArray& message)
{
    ContentInfo outer;
    int rc = outer.doASNDecoding(message);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kCheck, rc, outer, "failed to decode ContentInfo");
        return rc;
    }
    DigestedData dd;
    rc = dd.doASNDecoding(outer.getContent());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kCheck, rc, dd, "failed to decode DigestedData");
        return rc;
    }
    // A null algorithm becomes an empty string, so c_str() below always gets a valid pointer.
    std::string oid = dd.getDigestAlgorithm() ? dd.getDigestAlgorithm() : "";
    ContentInfo inner;
    rc = inner.doASNDecoding(dd.getContentInfo());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kCheck, rc, inner, "failed to decode ContentInfo");
        return rc;
    }
    qltoolkit::asnOctetString octets;
    rc = qlstruct::decodeUntagged(octets, inner.getContent());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kCheck, rc, octets, "failed to decode content");
        return rc;
    }
    int hashId = 0;
    if (qltoolkit::CComUTIL::VX_GetHASHAlgorithm(oid.c_str(), &hashId) != 0) {
        QL_TRACE(*this, kCheck, 3411, "Not Support DigestAlgorithms");
        return 3411;
    }
    OctetArray digest;
    rc = digestOf(hashId, octets.getValue(), &digest);
    if (rc != 0) {
        QL_TRACE(*this, kCheck, rc, "Fail to Generate MD");
        return rc;
    }
    // Lengths are compared first, so memcmp only runs on equal sizes; a 20-byte stored digest
    // against a 32-byte computed one returns 3418 without reading any bytes.
    OctetArray& stored = dd.getDigest();
    if (stored.getOctetLength() != digest.getOctetLength() ||
        memcmp(stored.getOctetValue(), digest.getOctetValue(), size_t(digest.getOctetLength())) != 0) {
        QL_TRACE(*this, kCheck, 3418, "Verify MD Error");
        return 3418;
    }
    return 0;
}
