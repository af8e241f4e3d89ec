/*
 * Encodes and decodes KeyRecRepContent: the status DER first, as stored, then each present option
 * under its EXPLICIT tag. Encoding fails whole, returning an emptied result, when
 * addExplicitFields rejects a stored option. Decoding copies the first element into status_
 * without checking it, then reads up to three more tagged elements.
 */
#include "rfc2510/stKeyRecRepContent.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stKeyRecRepContent::doDecoding";
}

stKeyRecRepContent::stKeyRecRepContent() = default;

stKeyRecRepContent::stKeyRecRepContent(OctetArray& der)
{
    doASNDecoding(der);
}

stKeyRecRepContent::~stKeyRecRepContent() = default;

void stKeyRecRepContent::setStatus(OctetArray& der)
{
    status_ = der;
}

void stKeyRecRepContent::setNewSigCert(OctetArray& der)
{
    newSigCert_ = der;
    newSigCertPresent = 1;
}

void stKeyRecRepContent::setCaCerts(OctetArray& der)
{
    caCerts_ = der;
    caCertsPresent = 1;
}

void stKeyRecRepContent::setKeyPairHist(OctetArray& der)
{
    keyPairHist_ = der;
    keyPairHistPresent = 1;
}

OctetArray& stKeyRecRepContent::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(status_);
    if (!cmpsupport::addExplicitFields(seq, {{newSigCertPresent, &newSigCert_, 0x30, 0},
                                              {caCertsPresent, &caCerts_, 0x30, 1},
                                              {keyPairHistPresent, &keyPairHist_, 0x30, 2}})) {
        encoded_.clearOctetValue();
        return encoded_;
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stKeyRecRepContent::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 1, &elements);
    if (rc != 0)
        return rc;
    status_ = elements[0];
    // The bound i < 4 limits reading to the status plus three options; a fifth or later element is
    // ignored.
    for (size_t i = 1; i < elements.size() && i < 4; ++i) {
        // Each tag expects a SEQUENCE inside; readTagged reports the tag number in n. A repeated
        // tag overwrites the earlier value.
        static const unsigned char universals[] = {0x30, 0x30, 0x30};
        int n;
        OctetArray value;
        if ((rc = cmpsupport::readTagged(*this, kDecode, elements[i], 2, universals, &n, value)) != 0)
            return rc;
        if (n == 0)
            setNewSigCert(value);
        else if (n == 1)
            setCaCerts(value);
        else if (n == 2)
            setKeyPairHist(value);
    }
    return 0;
}
