/*
 * Decodes and encodes the AuthorityKeyIdentifier extension value. Decoding walks the SEQUENCE
 * elements and turns each implicitly tagged one back into its universal form with retag, so the
 * ordinary KeyIdentifier and CertificateSerialNumber readers can check it; it records a presence
 * flag per field. Encoding reverses this, stripping the issuer's SEQUENCE header and writing
 * context tags. The setters set the same flags that the getters and the encoder read.
 */
#include "rfc3280/AuthorityKeyIdentifier.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "AuthorityKeyIdentifier::doASNDecoding";
}

AuthorityKeyIdentifier::AuthorityKeyIdentifier() = default;

AuthorityKeyIdentifier::AuthorityKeyIdentifier(OctetArray& der)
{
    // The result code is dropped; a caller that must know whether the DER was valid calls
    // doASNDecoding itself.
    doASNDecoding(der);
}

AuthorityKeyIdentifier::~AuthorityKeyIdentifier() = default;

int AuthorityKeyIdentifier::doASNDecoding(OctetArray& der)
{
    qlext::Sequence seq;
    int rc = seq.open(*this, kDecode, der);
    if (rc != 0)
        return rc;
    int count = seq.count();
    // Flags are cleared before the loop so fields of an earlier decode do not show as present; the
    // stored values themselves are not cleared.
    keyIdentifierPresent_ = false;
    authorityCertIssuerPresent_ = false;
    authorityCertSerialNumberPresent_ = false;
    for (int i = 0; i < count; ++i) {
        OctetArray element(seq.getValue(i));
        qltoolkit::asnTypeValue any;
        rc = qlext::readAny(*this, kDecode, element, any);
        if (rc != 0)
            return rc;
        if (!qlext::isContextTag(static_cast<unsigned char>(any.getType_t())))
            continue;
        OctetArray universal;
        // Each case swaps the context tag for a universal one: 80 02 AB CD becomes 04 02 AB CD, an
        // OCTET STRING the KeyIdentifier reader accepts. [1] becomes a 0x30 SEQUENCE kept as
        // GeneralNames DER without further checks, and [2] becomes an INTEGER for the serial
        // reader.
        switch (any.getTaggedNumber()) {
        case 0: {
            qlext::retag(universal, 0x04, any.getObjectValue());
            KeyIdentifier id;
            rc = id.doASNDecoding(universal);
            if (rc != 0) {
                QL_TRACE_FROM(*this, kDecode, rc, id, "invalid keyIdentifier");
                return rc;
            }
            keyIdentifier_.setValue(id.getValue());
            keyIdentifierPresent_ = true;
            break;
        }
        case 1:
            // The issuer is stored retagged as a 30 SEQUENCE, the same form setAuthorityCertIssuer
            // takes and getAuthorityCertIssuer returns.
            qlext::retag(authorityCertIssuer_, 0x30, any.getObjectValue());
            authorityCertIssuerPresent_ = true;
            break;
        case 2: {
            qlext::retag(universal, 0x02, any.getObjectValue());
            CertificateSerialNumber serial;
            rc = serial.doASNDecoding(universal);
            if (rc != 0) {
                QL_TRACE_FROM(*this, kDecode, rc, serial, "invalid authorityCertSerialNumber");
                return rc;
            }
            authorityCertSerialNumber_.setValue(serial.getValue());
            authorityCertSerialNumberPresent_ = true;
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

OctetArray& AuthorityKeyIdentifier::doASNEncoding()
{
    qltoolkit::asnSequence seq;
    OctetArray element;
    if (keyIdentifierPresent_) {
        OctetArray& id = keyIdentifier_.getValue();
        // keyIdentifier is written primitive under 80, with the raw identifier octets as its
        // content.
        qlstruct::writeTLV(element, 0x80, id.getOctetValue(), id.getOctetLength());
        seq.addValue(element);
    }
    if (authorityCertIssuerPresent_) {
        unsigned char tag = 0;
        int header = 0, total = 0;
        // The issuer's content is moved under the constructed tag A1: 30 03 xx yy zz is written as
        // A1 03 xx yy zz. A stored value that does not read as a TLV is left out of the encoding
        // while its flag stays set.
        if (qlext::firstTLV(authorityCertIssuer_.getOctetValue(), authorityCertIssuer_.getOctetLength(),
                            &tag, &header, &total)) {
            qlstruct::writeTLV(element, 0xA1, authorityCertIssuer_.getOctetValue() + header,
                               total - header);
            seq.addValue(element);
        }
    }
    if (authorityCertSerialNumberPresent_) {
        OctetArray& serial = authorityCertSerialNumber_.getValue();
        // The serial's INTEGER content octets go under 82 as they are, with no sign or length
        // normalising here.
        qlstruct::writeTLV(element, 0x82, serial.getOctetValue(), serial.getOctetLength());
        seq.addValue(element);
    }
    qlstruct::assignRaw(encoded_, seq.doASNEncoding());
    return encoded_;
}

void AuthorityKeyIdentifier::setKeyIdentifier(OctetArray& bytes)
{
    keyIdentifier_.setValue(bytes);
    keyIdentifierPresent_ = true;
}

void AuthorityKeyIdentifier::setAuthorityCertIssuer(OctetArray& der)
{
    qlstruct::assignRaw(authorityCertIssuer_, der);
    authorityCertIssuerPresent_ = true;
}

void AuthorityKeyIdentifier::setAuthorityCertSerialNumber(OctetArray& content)
{
    authorityCertSerialNumber_.setValue(content);
    authorityCertSerialNumberPresent_ = true;
}

OctetArray& AuthorityKeyIdentifier::getKeyIdentifier()
{
    if (!keyIdentifierPresent_) {
        // All three getters share empty_ and clear it on every absent read, so a reference kept
        // from an earlier absent call is also empty.
        empty_.clearOctetValue();
        return empty_;
    }
    return keyIdentifier_.getValue();
}

OctetArray& AuthorityKeyIdentifier::getAuthorityCertIssuer()
{
    if (!authorityCertIssuerPresent_) {
        empty_.clearOctetValue();
        return empty_;
    }
    return authorityCertIssuer_;
}

OctetArray& AuthorityKeyIdentifier::getAuthorityCertSerialNumber()
{
    if (!authorityCertSerialNumberPresent_) {
        empty_.clearOctetValue();
        return empty_;
    }
    return authorityCertSerialNumber_.getValue();
}
