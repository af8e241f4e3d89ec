/*
 * Holds a CertRequest: certReqId as an asnInteger, and the template and controls as DER. Encoding
 * writes the id, then the template, then controls only when flagged.
 */
#include "rfc2510/stCertRequest.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stCertRequest::doASNDecoding";
}

stCertRequest::stCertRequest() = default;

stCertRequest::stCertRequest(OctetArray& der)
{
    doASNDecoding(der);
}

stCertRequest::~stCertRequest() = default;

int stCertRequest::setCertReqId(int id)
{
    return certReqId_.setIntValue(id);
}

void stCertRequest::setCertTemplate(OctetArray& der)
{
    certTemplate_ = der;
}

void stCertRequest::setControls(OctetArray& der)
{
    controls_ = der;
    controlsPresent = 1;
}

OctetArray& stCertRequest::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    // The id is encoded again from its integer each time, while the other fields go out as stored.
    seq.addValue(certReqId_.doASNEncoding());
    seq.addValue(certTemplate_);
    if (controlsPresent)
        seq.addValue(controls_);
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stCertRequest::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 2, &elements);
    if (rc != 0)
        return rc;
    // The id must decode as an INTEGER; its own code is traced and returned.
    if ((rc = qlstruct::decodeUntagged(certReqId_, elements[0])) != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, certReqId_, "Invalid certReqId");
        return rc;
    }
    certTemplate_ = elements[1];
    // Every element from the third on is taken as controls, so when there are several, the last
    // one stays.
    for (size_t i = 2; i < elements.size(); ++i) {
        if ((rc = cmpsupport::checkShaped(*this, kDecode, elements[i])) != 0)
            return rc;
        setControls(elements[i]);
    }
    return 0;
}
