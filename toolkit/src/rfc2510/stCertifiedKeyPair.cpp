/*
 * Holds a CertifiedKeyPair as DER pieces. Encoding writes the certificate element as stored, since
 * it already carries its own [0] or [1] tag. It then writes the private key under [0] and the
 * publication info under [1] when flagged. A flagged field that is not a SEQUENCE empties the
 * result.
 */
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
    if (!cmpsupport::addExplicitFields(seq, {{privateKeyPresent, &privateKey_, 0x30, 0},
                                              {publicationInfoPresent, &publicationInfo_, 0x30, 1}})) {
        encoded_.clearOctetValue();
        return encoded_;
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
    // At most two elements after the first are read, and the rest are ignored. Each field is
    // picked by the tag number readTagged reports, not by position, so a repeated number keeps the
    // later value.
    for (size_t i = 1; i < elements.size() && i < 3; ++i) {
        static const unsigned char universals[] = {0x30, 0x30};
        int n;
        OctetArray value;
        if ((rc = cmpsupport::readTagged(*this, kDecode, elements[i], 1, universals, &n, value)) != 0)
            return rc;
        if (n == 0)
            setPrivateKey(value);
        else if (n == 1)
            setPublicationInfo(value);
    }
    return 0;
}
