/*
 * Reads a TimeStampResp. The status is kept as raw DER; when a token is present, it is unwrapped
 * from ContentInfo through SignedData and EncapsulatedContentInfo until the TSTInfo DER sits in
 * tstInfo_. Encoding writes the status followed by the token if one is held.
 */
#include "rfc3161/stTimeStampResp.h"

#include "ASN1/asnSequence.h"
#include "commonasn/ContentInfo.h"
#include "commonasn/StructureSupport.h"
#include "pkcs7/SignedData.h"

#include <cstring>
#include <vector>

namespace qltoolkit {

namespace {
const char kDecode[] = "stTimeStampResp::doASNDecoding";
const char kParse[] = "stTimeStampResp::parseTimeStampToken";
const char kIdSignedData[] = "1.2.840.113549.1.7.2";
const char kIdTSTInfo[] = "1.2.840.113549.1.9.16.1.4";

// A null value on either side counts as unequal, so a missing content type never matches.
bool same(const char* a, const char* b)
{
    return a && b && strcmp(a, b) == 0;
}
} // namespace

stTimeStampResp::stTimeStampResp() = default;

stTimeStampResp::stTimeStampResp(OctetArray& der)
{
    doASNDecoding(der);
}

stTimeStampResp::~stTimeStampResp() = default;

void stTimeStampResp::setStatus(OctetArray& der)
{
    status_ = der;
}

void stTimeStampResp::setTimeStampToken(OctetArray& der)
{
    timeStampToken_ = der;
    tokenPresent_ = true;
}

OctetArray& stTimeStampResp::doASNEncoding()
{
    asnSequence seq;
    seq.addValue(status_);
    // A token flagged present but empty is left out, which keeps the encoding a valid one-element
    // SEQUENCE.
    if (tokenPresent_ && timeStampToken_.getOctetLength() > 0)
        seq.addValue(timeStampToken_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stTimeStampResp::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 1, &elements);
    if (rc != 0)
        return rc;
    status_ = elements[0];
    // A token is read only when there are exactly two elements. A response with one element, or
    // with more than two, returns 0 holding only the status.
    if (elements.size() != 2)
        return 0;
    setTimeStampToken(elements[1]);
    rc = parseTimeStampToken();
    if (rc != 0) {
        // Every parse failure is reported as kTimeStampTokenInvalid, with the detail left in the
        // debug message.
        QL_TRACE(*this, kDecode, kTimeStampTokenInvalid, getDebugMsg());
        return kTimeStampTokenInvalid;
    }
    return 0;
}

int stTimeStampResp::parseTimeStampToken()
{
    // Cleared first, so a failed parse leaves no TSTInfo from an earlier token.
    tstInfo_.clearOctetValue();
    if (!tokenPresent_ || timeStampToken_.getOctetLength() <= 0) {
        QL_TRACE(*this, kParse, kTimeStampTokenInvalid, "No timeStampToken data");
        return kTimeStampTokenInvalid;
    }
    ContentInfo ci;
    int rc = ci.doASNDecoding(timeStampToken_);
    if (rc != 0) {
        QL_TRACE_FROM(*this, kParse, rc, ci, "Invalid ContentInfo");
        return rc;
    }
    // Any signed content of the right shape would read as a TSTInfo: the
    // types must say that this is a signed time-stamp token.
    if (!same(ci.getContentType(), kIdSignedData) || ci.getContent().getOctetLength() <= 0) {
        QL_TRACE(*this, kParse, kTimeStampTokenInvalid, "timeStampToken is not SignedData");
        return kTimeStampTokenInvalid;
    }
    SignedData sd;
    rc = sd.doASNDecoding(ci.getContent());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kParse, rc, sd, "Invalid SignedData");
        return rc;
    }
    EncapsulatedContentInfo eci;
    rc = eci.doASNDecoding(sd.getContentInfo());
    if (rc != 0) {
        QL_TRACE_FROM(*this, kParse, rc, eci, "Invalid EncapsulatedContentInfo");
        return rc;
    }
    // The eContent must be present, non-empty and typed as TSTInfo; a detached or differently
    // typed content is rejected.
    if (!same(eci.geteContentType(), kIdTSTInfo) || !eci.geteContentPresent() ||
        eci.geteContent().getOctetLength() <= 0) {
        QL_TRACE(*this, kParse, kTimeStampTokenInvalid, "No TSTInfo in timeStampToken");
        return kTimeStampTokenInvalid;
    }
    qlstruct::assignRaw(tstInfo_, eci.geteContent());
    return 0;
}

} // namespace qltoolkit
