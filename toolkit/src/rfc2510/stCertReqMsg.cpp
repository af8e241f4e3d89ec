/*
 * Holds a CertReqMsg as DER pieces; encoding writes certReq, then pop and regInfo only when their
 * flags are set, always in that order.
 */
#include "rfc2510/stCertReqMsg.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stCertReqMsg::doASNDecoding";
}

stCertReqMsg::stCertReqMsg() = default;

stCertReqMsg::stCertReqMsg(OctetArray& der)
{
    doASNDecoding(der);
}

stCertReqMsg::~stCertReqMsg() = default;

void stCertReqMsg::setCertReq(OctetArray& der)
{
    certReq_ = der;
}

void stCertReqMsg::setPop(OctetArray& der)
{
    pop_ = der;
    popPresent = 1;
}

void stCertReqMsg::setRegInfo(OctetArray& der)
{
    regInfo_ = der;
    regInfoPresent = 1;
}

OctetArray& stCertReqMsg::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    // certReq is added unconditionally because it has no presence flag.
    seq.addValue(certReq_);
    if (popPresent)
        seq.addValue(pop_);
    if (regInfoPresent)
        seq.addValue(regInfo_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stCertReqMsg::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 1, &elements);
    if (rc != 0)
        return rc;
    certReq_ = elements[0];
    // Each element after the first is placed by its tag, not its position. A second one of the
    // same kind replaces the first, and flags raised by an earlier decode are never cleared here.
    for (size_t i = 1; i < elements.size(); ++i) {
        rc = cmpsupport::checkShaped(*this, kDecode, elements[i]);
        if (rc != 0)
            return rc;
        // The proof is the alternative under its context tag, the
        // registration information a universal SEQUENCE.
        if (cmpsupport::isContextTag(elements[i].getOctetValue()[0]))
            setPop(elements[i]);
        else
            setRegInfo(elements[i]);
    }
    return 0;
}
