/*
 * Holds a CertResponse: certReqId and rspInfo as typed values, and status and the key pair as DER.
 * Encoding always writes the id and status, then the key pair and rspInfo when flagged. Decoding
 * places the optional elements by tag.
 */
#include "rfc2510/stCertResponse.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stCertResponse::doASNDecoding";
}

stCertResponse::stCertResponse() = default;

stCertResponse::stCertResponse(OctetArray& der)
{
    doASNDecoding(der);
}

stCertResponse::~stCertResponse() = default;

int stCertResponse::setCertReqId(int id)
{
    return certReqId_.setIntValue(id);
}

void stCertResponse::setStatus(OctetArray& der)
{
    status_ = der;
}

void stCertResponse::setCertifiedKeyPair(OctetArray& der)
{
    certifiedKeyPair_ = der;
    certifiedKeyPairPresent = 1;
}

void stCertResponse::setRspInfo(OctetArray& octets)
{
    // Takes content bytes, not DER; the OCTET STRING header is added when encoding.
    rspInfo_.setValue(octets);
    rspInfoPresent = 1;
}

OctetArray& stCertResponse::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(certReqId_.doASNEncoding());
    seq.addValue(status_);
    if (certifiedKeyPairPresent)
        seq.addValue(certifiedKeyPair_);
    if (rspInfoPresent)
        seq.addValue(rspInfo_.doASNEncoding());
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stCertResponse::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 2, &elements);
    if (rc != 0)
        return rc;
    // certReqId must read as an INTEGER; a bad one stops the decode before status is stored.
    if ((rc = qlstruct::decodeUntagged(certReqId_, elements[0])) != 0) {
        QL_TRACE_FROM(*this, kDecode, rc, certReqId_, "Invalid certReqId");
        return rc;
    }
    status_ = elements[1];
    for (size_t i = 2; i < elements.size(); ++i) {
        // Optional elements are chosen by their first byte: 0x30 is the key pair, 0x04 is the
        // rspInfo OCTET STRING, and any other tag is passed over without error.
        unsigned char tag = elements[i].getOctetValue()[0];
        if (tag == 0x30) {
            // An empty SEQUENCE is no key pair; it fails as the SEQUENCE reader does.
            if ((rc = cmpsupport::checkShaped(*this, kDecode, elements[i])) != 0)
                return rc;
            setCertifiedKeyPair(elements[i]);
        } else if (tag == 0x04) {
            // For example, an element 04 02 AB CD leaves rspInfo holding the two bytes AB CD.
            if ((rc = rspInfo_.doASNDecoding(elements[i])) != 0) {
                QL_TRACE_FROM(*this, kDecode, rc, rspInfo_, "Invalid rspInfo");
                return rc;
            }
            rspInfoPresent = 1;
        }
    }
    return 0;
}
