#include "rfc2510/stCertifiedKeyPair.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stCertifiedKeyPair::doASNDecoding";
}

stCertifiedKeyPair::stCertifiedKeyPair() = default;

stCertifiedKeyPair::stCertifiedKeyPair(OctetArray& der)
{
    doASNDecoding(der);
}

stCertifiedKeyPair::~stCertifiedKeyPair() = default;

void stCertifiedKeyPair::setCertOrEncCert(OctetArray& der)
{
    certOrEncCert_ = der;
}

void stCertifiedKeyPair::setPrivateKey(OctetArray& der)
{
    privateKey_ = der;
    privateKeyPresent = 1;
}

void stCertifiedKeyPair::setPublicationInfo(OctetArray& der)
{
    publicationInfo_ = der;
    publicationInfoPresent = 1;
}

OctetArray& stCertifiedKeyPair::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(certOrEncCert_);
    const struct {
        unsigned char present;
        OctetArray* der;
    } fields[] = {{privateKeyPresent, &privateKey_}, {publicationInfoPresent, &publicationInfo_}};
    for (int i = 0; i < 2; ++i) {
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

int stCertifiedKeyPair::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 1, &elements);
    if (rc != 0)
        return rc;
    certOrEncCert_ = elements[0];
    for (size_t i = 1; i < elements.size() && i < 3; ++i) {
        if ((rc = cmpsupport::checkShaped(*this, kDecode, elements[i])) != 0)
            return rc;
        unsigned char tag = elements[i].getOctetValue()[0];
        int n = cmpsupport::contextNumber(tag);
        if (!cmpsupport::isContextTag(tag) || n > 1)
            continue;
        OctetArray value;
        if ((rc = cmpsupport::unwrap(*this, kDecode, elements[i], 0x30, value)) != 0)
            return rc;
        if (n == 0)
            setPrivateKey(value);
        else
            setPublicationInfo(value);
    }
    return 0;
}
