/*
 * Holds one CertOrEncCert choice as its choice number and the SEQUENCE DER inside the tag;
 * decoding fills both, and encoding wraps that DER back under the tag.
 */
#include "rfc2510/stCertOrEncCert.h"

#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stCertOrEncCert::doASNDecoding";
}

stCertOrEncCert::stCertOrEncCert() = default;

stCertOrEncCert::~stCertOrEncCert() = default;

void stCertOrEncCert::setCertOrEncCert(OctetArray& der, int type)
{
    value_ = der;
    type_ = type;
}

OctetArray& stCertOrEncCert::doASNEncoding()
{
    if (type_ != 0 && type_ != 1)
        return encoded_;
    if (!cmpsupport::holdsElement(value_, 0x30)) {
        encoded_.clearOctetValue();
        return encoded_;
    }
    // Type 0 yields tag 0xA0 and type 1 yields 0xA1, with the stored SEQUENCE as the content.
    qlstruct::writeTLV(encoded_, static_cast<unsigned char>(0xA0 + type_), value_.getOctetValue(),
                       value_.getOctetLength());
    return encoded_;
}

int stCertOrEncCert::doASNDecoding(OctetArray& der)
{
    int n;
    int rc = cmpsupport::readChoice(*this, kDecode, der, 1, &n);
    // A zero code with a negative number is a tag outside the choice, so nothing is stored.
    if (rc != 0 || n < 0)
        return rc;
    rc = cmpsupport::checkShaped(*this, kDecode, der);
    if (rc != 0)
        return rc;
    OctetArray value;
    rc = cmpsupport::unwrap(*this, kDecode, der, 0x30, value);
    if (rc != 0)
        return rc;
    value_ = value;
    type_ = n;
    return 0;
}
