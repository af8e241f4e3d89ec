/*
 * Reads and writes the PolicyConstraints extension value. Decoding walks the SEQUENCE, accepts
 * only the context tags [0] and [1], and gives each element's content a universal INTEGER tag so
 * that SkipCerts can decode it. It then stores the value and sets the matching present flag.
 * Encoding writes only the fields whose flag is set. The setters also set the flag, and the
 * getters return 0 when it is off.
 */
#include "rfc3280/PolicyConstraints.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "PolicyConstraints::doASNDecoding";
}

PolicyConstraints::PolicyConstraints() = default;

PolicyConstraints::PolicyConstraints(OctetArray& der)
{
    doASNDecoding(der);
}

PolicyConstraints::~PolicyConstraints() = default;

int PolicyConstraints::doASNDecoding(OctetArray& der)
{
    qlext::Sequence seq;
    int rc = seq.open(*this, kDecode, der);
    if (rc != 0)
        return rc;
    int count = seq.count();
    // Flags are reset before the loop so that a second decode does not report fields from an
    // earlier input; the old values stay, but the getters ignore them.
    requireExplicitPolicyPresent = false;
    inhibitPolicyMappingPresent = false;
    for (int i = 0; i < count; ++i) {
        OctetArray element(seq.getValue(i));
        qltoolkit::asnTypeValue any;
        rc = qlext::readAny(*this, kDecode, element, any);
        if (rc != 0)
            return rc;
        int number = any.getTaggedNumber();
        // A universal or other class tag, or a tag number above 1, fails with 5002. Neither order
        // nor duplicates are checked: a repeated [0] overwrites the earlier value.
        if (!qlext::isContextTag(static_cast<unsigned char>(any.getType_t())) || number > 1) {
            QL_TRACE(*this, kDecode, 5002, "NotSupprot CheckTaggedNumber");
            return 5002;
        }
        OctetArray universal;
        // Implicit tag to universal INTEGER: element 80 01 03 has content 03, which becomes 02 01
        // 03 for SkipCerts.
        qlext::retag(universal, 0x02, any.getObjectValue());
        SkipCerts skip;
        rc = skip.doASNDecoding(universal);
        if (rc != 0) {
            QL_TRACE_FROM(*this, kDecode, rc, skip, "invalid SkipCerts");
            return rc;
        }
        if (number == 0) {
            requireExplicitPolicy_.setValue(skip.getValue());
            requireExplicitPolicyPresent = true;
        } else {
            inhibitPolicyMapping_.setValue(skip.getValue());
            inhibitPolicyMappingPresent = true;
        }
    }
    return 0;
}

OctetArray& PolicyConstraints::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    OctetArray element;
    if (requireExplicitPolicyPresent) {
        OctetArray& v = requireExplicitPolicy_.getValue();
        // 0x80 and 0x81 are the primitive context tags [0] and [1]; the INTEGER content octets go
        // under them unchanged.
        qlstruct::writeTLV(element, 0x80, v.getOctetValue(), v.getOctetLength());
        seq.addValue(element);
    }
    if (inhibitPolicyMappingPresent) {
        OctetArray& v = inhibitPolicyMapping_.getValue();
        qlstruct::writeTLV(element, 0x81, v.getOctetValue(), v.getOctetLength());
        seq.addValue(element);
    }
    // With neither flag set, the result is an empty SEQUENCE.
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void PolicyConstraints::setRequireExplicitPolicy(int skip)
{
    requireExplicitPolicy_.setIntValue(skip);
    requireExplicitPolicyPresent = true;
}

void PolicyConstraints::setInhibitPolicyMapping(int skip)
{
    inhibitPolicyMapping_.setIntValue(skip);
    inhibitPolicyMappingPresent = true;
}

int PolicyConstraints::getRequireExplicitPolicy() const
{
    return requireExplicitPolicyPresent ? requireExplicitPolicy_.getIntValue() : 0;
}

int PolicyConstraints::getInhibitPolicyMapping() const
{
    return inhibitPolicyMappingPresent ? inhibitPolicyMapping_.getIntValue() : 0;
}
