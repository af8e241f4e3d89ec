/*
 * Keeps a ServiceLocator's issuer and optional locator as raw DER, without checking their contents
 * when decoding. It writes them back as a SEQUENCE in the same order.
 */
#include "ocsp/stServiceLocator.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

namespace qltoolkit {

stServiceLocator::stServiceLocator() = default;
stServiceLocator::stServiceLocator(OctetArray& der) { doASNDecoding(der); }
stServiceLocator::~stServiceLocator() = default;

void stServiceLocator::setLocator(OctetArray& der)
{
    locator_ = der;
    locatorPresent_ = true;
}

int stServiceLocator::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> e;
    int rc = qlstruct::readSequenceElements(*this, "stServiceLocator::doASNDecoding", der, 1, &e);
    if (rc != 0)
        return rc;
    issuer_ = e[0];
    // Elements after the second are ignored. The locator is taken untagged, as it stands.
    if (e.size() >= 2)
        setLocator(e[1]);
    return 0;
}

OctetArray& stServiceLocator::doASNEncoding()
{
    asnSequence seq;
    seq.addValue(issuer_);
    // locatorPresent_, not emptiness, decides whether the locator is written.
    if (locatorPresent_)
        seq.addValue(locator_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

} // namespace qltoolkit
