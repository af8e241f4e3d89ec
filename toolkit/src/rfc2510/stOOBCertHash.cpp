/*
 * Encodes and decodes OOBCertHash: the optional hashAlg [0] and certId [1], each EXPLICIT around a
 * SEQUENCE, then the mandatory hashVal BIT STRING. Decoding walks the elements in order. It takes
 * context tags 0 and 1 as options and the first other element as hashVal, and it stops there, so
 * later elements are never read.
 */
#include "rfc2510/stOOBCertHash.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stOOBCertHash::doASNDecoding";
}

stOOBCertHash::stOOBCertHash() = default;

stOOBCertHash::stOOBCertHash(OctetArray& der)
{
    doASNDecoding(der);
}

stOOBCertHash::~stOOBCertHash() = default;

void stOOBCertHash::setHashAlg(OctetArray& der)
{
    hashAlg_ = der;
    hashAlgPresent = 1;
}

void stOOBCertHash::setCertId(OctetArray& der)
{
    certId_ = der;
    certIdPresent = 1;
}

int stOOBCertHash::setHashVal(OctetArray& bits, int unusedBits)
{
    return hashVal_.setValue(bits, unusedBits);
}

OctetArray& stOOBCertHash::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    if (!cmpsupport::addExplicitFields(seq, {{hashAlgPresent, &hashAlg_, 0x30, 0}, {certIdPresent, &certId_, 0x30, 1}})) {
        encoded_.clearOctetValue();
        return encoded_;
    }
    seq.addValue(hashVal_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stOOBCertHash::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 1, &elements);
    if (rc != 0)
        return rc;
    for (auto& e : elements) {
        unsigned char tag = e.getOctetValue()[0];
        int n = cmpsupport::contextNumber(tag);
        // A tagged option must pass both checkShaped and the unwrap to a SEQUENCE; the first
        // failing code is returned. A repeated tag overwrites the earlier value.
        if (cmpsupport::isContextTag(tag) && n <= 1) {
            OctetArray value;
            if ((rc = cmpsupport::checkShaped(*this, kDecode, e)) != 0 ||
                (rc = cmpsupport::unwrap(*this, kDecode, e, 0x30, value)) != 0)
                return rc;
            if (n == 0)
                setHashAlg(value);
            else
                setCertId(value);
            continue;
        }
        // Any other element, including a context tag above [1], must be the BIT STRING. Success
        // returns at once.
        if ((rc = qlstruct::decodeUntagged(hashVal_, e)) != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, hashVal_, "Invalid hashVal");
            return rc;
        }
        return 0;
    }
    // Only optional elements: the hash itself is missing.
    QL_TRACE(*this, kDecode, 3107, "Invalid Sequence Count");
    return 3107;
}
