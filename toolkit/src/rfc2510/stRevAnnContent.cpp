/*
 * Holds a revocation announcement. Status and CertId are kept as DER, the two times as
 * GeneralizedTime objects, and the optional CRL details are flagged by crlDetailsPresent. Encoding
 * writes the four mandatory fields in order and adds the details only when flagged. Decoding needs
 * at least four elements, hands the third and fourth to the time decoders, and takes a fifth as
 * the details.
 */
#include "rfc2510/stRevAnnContent.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stRevAnnContent::doASNDecoding";
}

stRevAnnContent::stRevAnnContent() = default;

stRevAnnContent::stRevAnnContent(OctetArray& der)
{
    doASNDecoding(der);
}

stRevAnnContent::~stRevAnnContent() = default;

void stRevAnnContent::setStatus(OctetArray& der)
{
    status_ = der;
}

void stRevAnnContent::setCertId(OctetArray& der)
{
    certId_ = der;
}

int stRevAnnContent::setWillBeRevokedAt(OctetArray& text)
{
    return willBeRevokedAt_.setValue(text);
}

int stRevAnnContent::setBadSinceData(OctetArray& text)
{
    return badSinceDate_.setValue(text);
}

void stRevAnnContent::setCrlDetails(OctetArray& der)
{
    crlDetails_ = der;
    // The flag is raised even for an empty value, so encoding then adds it. Clearing it is left to
    // the caller through the public byte.
    crlDetailsPresent = 1;
}

OctetArray& stRevAnnContent::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(status_);
    seq.addValue(certId_);
    seq.addValue(willBeRevokedAt_.doASNEncoding());
    seq.addValue(badSinceDate_.doASNEncoding());
    if (crlDetailsPresent)
        seq.addValue(crlDetails_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stRevAnnContent::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 4, &elements);
    if (rc != 0)
        return rc;
    status_ = elements[0];
    certId_ = elements[1];
    // A time that fails to decode aborts with the time decoder's code, but status and CertId have
    // already been replaced.
    if ((rc = qlstruct::decodeUntagged(willBeRevokedAt_, elements[2])) != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, willBeRevokedAt_, "Invalid willBeRevokedAt");
        return rc;
    }
    if ((rc = qlstruct::decodeUntagged(badSinceDate_, elements[3])) != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, badSinceDate_, "Invalid badSinceDate");
        return rc;
    }
    // Only a fifth element is read, and any beyond it are ignored. With exactly four elements the
    // flag keeps whatever value it had before.
    if (elements.size() == 5)
        setCrlDetails(elements[4]);
    return 0;
}
