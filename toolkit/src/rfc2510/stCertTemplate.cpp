/*
 * Holds a CertTemplate whose fields are all optional, each with a presence flag that its setter or
 * a successful decode raises. Encoding walks the fields in tag order [0] to [9], wrapping most in
 * an explicit context tag, writing serialNumber under implicit [1] and the key under implicit [6].
 * It returns an empty buffer if a field that must be a SEQUENCE is not one. Decoding reverses this
 * by context number.
 */
#include "rfc2510/stCertTemplate.h"

#include "ASN1/asnSequence.h"
#include "commonasn/StructureSupport.h"
#include "rfc2510/CmpSupport.h"

#include <vector>

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stCertTemplate::doASNDecoding";
}

stCertTemplate::stCertTemplate() = default;

stCertTemplate::stCertTemplate(OctetArray& der)
{
    doASNDecoding(der);
}

stCertTemplate::~stCertTemplate() = default;

int stCertTemplate::setVersion(int version)
{
    // The flag is raised before the value is set, so it stays up even when setIntValue fails.
    versionPresent = 1;
    return version_.setIntValue(version);
}

void stCertTemplate::setSerialNumber(OctetArray& octets)
{
    serialNumber_ = octets;
    serialNumberPresent = 1;
}

void stCertTemplate::setSigningAlg(OctetArray& der)
{
    signingAlg_ = der;
    signingAlgPresent = 1;
}

void stCertTemplate::setIssuer(OctetArray& der)
{
    issuer_ = der;
    issuerPresent = 1;
}

void stCertTemplate::setValidity(OctetArray& der)
{
    validity_ = der;
    validityPresent = 1;
}

void stCertTemplate::setSubject(OctetArray& der)
{
    subject_ = der;
    subjectPresent = 1;
}

void stCertTemplate::setPublicKey(OctetArray& der)
{
    publicKey_ = der;
    publicKeyPresent = 1;
}

int stCertTemplate::setIssuerUID(OctetArray& bits, int unusedBits)
{
    issuerUIDPresent = 1;
    return issuerUID_.setValue(bits, unusedBits);
}

int stCertTemplate::setSubjectUID(OctetArray& bits, int unusedBits)
{
    subjectUIDPresent = 1;
    return subjectUID_.setValue(bits, unusedBits);
}

void stCertTemplate::setExtensions(OctetArray& der)
{
    extensions_ = der;
    extensionsPresent = 1;
}

OctetArray& stCertTemplate::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    auto fail = [this]() -> OctetArray& {
        encoded_.clearOctetValue();
        return encoded_;
    };
    if (versionPresent)
        cmpsupport::addExplicit(seq, 0, version_.doASNEncoding());
    if (serialNumberPresent) {
        OctetArray tagged;
        // Implicit [1] puts the stored content octets straight after tag 0x81: content 01 00
        // encodes as 81 02 01 00.
        qlstruct::writeTLV(tagged, 0x81, serialNumber_.getOctetValue(), serialNumber_.getOctetLength());
        seq.addValue(tagged);
    }
    if (!cmpsupport::addExplicitFields(seq, {{signingAlgPresent, &signingAlg_, 0x30, 2},
                                              {issuerPresent, &issuer_, 0x30, 3},
                                              {validityPresent, &validity_, 0x30, 4},
                                              {subjectPresent, &subject_, 0x30, 5}}))
        return fail();
    if (publicKeyPresent) {
        if (!cmpsupport::holdsElement(publicKey_, 0x30))
            return fail();
        OctetArray tagged;
        // The key is implicit [6]: retag gives its DER the outer tag 0xA6 in place of its SEQUENCE
        // tag.
        cmpsupport::retag(tagged, publicKey_, 0xA6);
        seq.addValue(tagged);
    }
    if (issuerUIDPresent)
        cmpsupport::addExplicit(seq, 7, issuerUID_.doASNEncoding());
    if (subjectUIDPresent)
        cmpsupport::addExplicit(seq, 8, subjectUID_.doASNEncoding());
    if (!cmpsupport::addExplicitFields(seq, {{extensionsPresent, &extensions_, 0x30, 9}}))
        return fail();
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

int stCertTemplate::doASNDecoding(OctetArray& der)
{
    std::vector<OctetArray> elements;
    int rc = qlstruct::readSequenceElements(*this, kDecode, der, 0, &elements);
    if (rc != 0)
        return rc;
    for (auto& e : elements) {
        rc = cmpsupport::checkShaped(*this, kDecode, e);
        if (rc != 0)
            return rc;
        unsigned char tag = e.getOctetValue()[0];
        int n = cmpsupport::contextNumber(tag);
        // Universal elements and context numbers above 9 are skipped without error.
        if (!cmpsupport::isContextTag(tag) || n > 9)
            continue;
        OctetArray value;
        if (n == 1) {
            // IMPLICIT INTEGER: the content octets are the serial number.
            cmpsupport::Tlv t;
            cmpsupport::firstTlv(e, &t);
            value.setOctetValue(t.content, t.contentLength);
            setSerialNumber(value);
            continue;
        }
        // Indexed by context number, this holds the universal tag that unwrap expects inside each
        // explicit field. Entries 1 and 6 are never read, because those numbers take their own
        // paths.
        static const unsigned char universal[10] = {0x02, 0x02, 0x30, 0x30, 0x30, 0x30, 0x30, 0x03, 0x03, 0x30};
        // This undoes the encoder's retag: the key's tag goes back to 0x30, so it is stored as a
        // plain SEQUENCE.
        if (n == 6)
            cmpsupport::retag(value, e, 0x30);
        else if ((rc = cmpsupport::unwrap(*this, kDecode, e, universal[n], value)) != 0)
            return rc;
        switch (n) {
        case 0:
            rc = qlstruct::decodeUntagged(version_, value);
            if (rc != 0) {
                QL_TRACE_FROM(*this, kDecode, rc, version_, "Invalid version");
                return rc;
            }
            // The version flag rises only once the INTEGER has decoded, unlike in setVersion.
            versionPresent = 1;
            break;
        case 2: setSigningAlg(value); break;
        case 3: setIssuer(value); break;
        case 4: setValidity(value); break;
        case 5: setSubject(value); break;
        case 6: setPublicKey(value); break;
        case 7:
        case 8:
            // One case serves both UIDs and chooses the bit string by number; its flag is set only
            // after it decodes.
            rc = (n == 7 ? issuerUID_ : subjectUID_).doASNDecoding(value);
            if (rc != 0) {
                QL_TRACE_FROM(*this, kDecode, rc, n == 7 ? issuerUID_ : subjectUID_, "Invalid UID");
                return rc;
            }
            (n == 7 ? issuerUIDPresent : subjectUIDPresent) = 1;
            break;
        // Only number 9, the extensions, reaches here, since 0 to 8 have cases or branches above.
        default: setExtensions(value); break;
        }
    }
    return 0;
}
