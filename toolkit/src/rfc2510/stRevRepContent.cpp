/*
 * Holds a revocation answer: the status list plus two optional parts, each flagged by a public
 * present byte. Encoding writes the status, then each flagged part under explicit [0] or [1],
 * where the part's index in the fields table is its tag number. Decoding takes the status first,
 * then reads every later element as a tagged SEQUENCE whose number selects the part.
 */
#include "rfc2510/stRevRepContent.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stRevRepContent::doASNDecoding";
}

stRevRepContent::stRevRepContent() = default;

stRevRepContent::stRevRepContent(OctetArray& der)
{
    doASNDecoding(der);
}

stRevRepContent::~stRevRepContent() = default;

void stRevRepContent::setStatus(OctetArray& der)
{
    status_ = der;
}

void stRevRepContent::setRevCerts(OctetArray& der)
{
    revCerts_ = der;
    revCertsPresent = 1;
}

void stRevRepContent::setCrls(OctetArray& der)
{
    crls_ = der;
    crlsPresent = 1;
}

OctetArray& stRevRepContent::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    seq.addValue(status_);
    const struct {
        unsigned char present;
        OctetArray* der;
    } fields[] = {{revCertsPresent, &revCerts_}, {crlsPresent, &crls_}};
    for (int i = 0; i < 2; ++i) {
        if (!fields[i].present)
            continue;
        if (cmpsupport::holdsElement(*fields[i].der, 0x30)) {
            cmpsupport::addExplicit(seq, i, *fields[i].der);
        } else {
            static const unsigned char emptySequence[] = {0x30, 0x00};
            cmpsupport::addExplicit(seq, i, OctetArray(emptySequence, 2));
        }
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stRevRepContent::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 1, &elements);
    if (rc != 0)
        return rc;
    status_ = elements[0];
    for (size_t i = 1; i < elements.size(); ++i) {
        // Both tag numbers expect a universal SEQUENCE inside. The value readTagged hands back is
        // stored, and encoding wraps it under the same number again.
        static const unsigned char universals[] = {0x30, 0x30};
        int n;
        OctetArray value;
        // A failing element aborts with its code, but parts set from earlier elements stay in
        // place.
        if ((rc = cmpsupport::readTagged(*this, kDecode, elements[i], 1, universals, &n, value)) != 0)
            return rc;
        if (n == 0)
            setRevCerts(value);
        else if (n == 1)
            setCrls(value);
    }
    return 0;
}
