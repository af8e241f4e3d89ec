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
    const struct {
        unsigned char present;
        OctetArray* der;
    } fields[] = {{newSigCertPresent, &newSigCert_}, {caCertsPresent, &caCerts_}, {keyPairHistPresent, &keyPairHist_}};
    for (int i = 0; i < 3; ++i) {
        if (!fields[i].present)
            continue;
        if (!cmpsupport::holdsElement(*fields[i].der, 0x30)) {
            encoded_.clearOctetValue();
            return encoded_;
        }
        cmpsupport::addExplicit(seq, i, *fields[i].der);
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
    for (size_t i = 1; i < elements.size() && i < 4; ++i) {
        rc = cmpsupport::checkShaped(*this, kDecode, elements[i]);
        if (rc != 0)
            return rc;
        unsigned char tag = elements[i].getOctetValue()[0];
        int n = cmpsupport::contextNumber(tag);
        if (!cmpsupport::isContextTag(tag) || n > 2)
            continue;
        OctetArray value;
        if ((rc = cmpsupport::unwrap(*this, kDecode, elements[i], 0x30, value)) != 0)
            return rc;
        if (n == 0)
            setNewSigCert(value);
        else if (n == 1)
            setCaCerts(value);
        else
            setKeyPairHist(value);
    }
    return 0;
}
