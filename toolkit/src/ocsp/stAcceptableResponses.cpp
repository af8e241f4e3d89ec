/*
 * Holds the acceptable response types as dotted OID text. setAcceptableResponses checks and
 * appends one type, doASNDecoding replaces the list from a SEQUENCE OF OBJECT IDENTIFIER, and
 * doASNEncoding rebuilds the DER from the texts.
 */
#include "ocsp/stAcceptableResponses.h"

#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"

namespace qltoolkit {

namespace {
const char kDecode[] = "stAcceptableResponses::doASNDecoding";
}

stAcceptableResponses::stAcceptableResponses() = default;
stAcceptableResponses::stAcceptableResponses(OctetArray& der) { doASNDecoding(der); }
stAcceptableResponses::~stAcceptableResponses() = default;

int stAcceptableResponses::setAcceptableResponses(const char* oid)
{
    asnObjectIdentifier o;
    int rc = o.setOIDValue(oid);
    // The text must encode to a non-empty OID, so a setter that reports success but yields nothing
    // still gives 1008; a duplicate is appended again.
    if (rc != 0 || o.getObjectLength() <= 0)
        return rc != 0 ? rc : 1008;
    oids_.emplace_back(oid);
    return 0;
}

const char* stAcceptableResponses::getAcceptableResponse(int i) const
{
    return i >= 0 && i < static_cast<int>(oids_.size()) ? oids_[size_t(i)].c_str() : "";
}

const char* stAcceptableResponses::getAcceptableResponses() const
{
    // While building, getIndex equals the size, one past the end, so this returns an empty string.
    return getAcceptableResponse(getIndex());
}

int stAcceptableResponses::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> e;
    // A minimum of zero elements lets an empty SEQUENCE decode to no types.
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 0, &e);
    if (rc != 0)
        return rc;
    std::vector<std::string> read;
    for (auto& element : e) {
        asnObjectIdentifier o;
        rc = qlstruct::decodeUntagged(o, element);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, o, "Invalid response type");
            return rc;
        }
        read.emplace_back(o.getOIDValue());
    }
    // Types are gathered apart so that a bad element leaves the held list unchanged.
    oids_ = std::move(read);
    decoded_ = true;
    return 0;
}

OctetArray& stAcceptableResponses::doASNEncoding()
{
    asnSequence seq;
    for (auto& text : oids_) {
        asnObjectIdentifier o;
        // Each text was checked on append or came from a decoded OID, so the setter's code is not
        // read.
        o.setOIDValue(text.c_str());
        seq.addValue(o.doASNEncoding());
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

} // namespace qltoolkit
