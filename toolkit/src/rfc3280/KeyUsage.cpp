#include "rfc3280/KeyUsage.h"

#include "rfc3280/ExtensionSupport.h"

using qltoolkit::OctetArray;

KeyUsage::KeyUsage() = default;

KeyUsage::KeyUsage(OctetArray& der)
{
    doASNDecoding(der);
}

KeyUsage::~KeyUsage() = default;

int KeyUsage::doASNDecoding(OctetArray& der)
{
    // A length running past the input must not read as zero bits.
    int rc = qlext::checkWhole(*this, "KeyUsage::doASNDecoding", der);
    if (rc != 0)
        return rc;
    qltoolkit::asnBitString read;
    rc = read.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, "KeyUsage::doASNDecoding", rc, read, "invalid input data");
        return rc;
    }
    if (qlext::tagOf(der) != 0x03) {
        // The reader takes context tags too; a key usage value is a plain
        // BIT STRING, and 83 02 05 A0 must not classify as a usable key.
        QL_TRACE(*this, "KeyUsage::doASNDecoding", 3107, "invalid KeyUsage");
        return 3107;
    }
    // A BIT STRING without value bytes empties the value: the classifiers
    // then find no byte instead of the one of an earlier decode.
    qlstruct::assignRaw(value_, read.getValue());
    return 0;
}

OctetArray& KeyUsage::doASNEncoding()
{
    return bits_.doASNEncoding();
}

int KeyUsage::getKeyUsageValue()
{
    if (value_.getOctetLength() < 1)
        return KeyUsage_other;
    switch (value_.getOctetValue()[0]) {
    case 0xC0:
        return KeyUsage_signature;
    case 0x06:
    case 0x86:
        return KeyUsage_CA;
    case 0x20:
    case 0x30:
        return KeyUsage_encipherment;
    case 0xA0:
        return KeyUsage_signatureAndEncipherment;
    default:
        return KeyUsage_other;
    }
}

int KeyUsage::getKeyUsageValueint()
{
    if (value_.getOctetLength() < 1)
        return KeyUsage_other;
    unsigned char b = value_.getOctetValue()[0];
    if (b == 0x86 || b == 0x30)
        return KeyUsage_other;
    return getKeyUsageValue();
}

int KeyUsage::getKeyUsageIntValue()
{
    return value_.getOctetLength() < 1 ? 0 : value_.getOctetValue()[0];
}

void KeyUsage::setKeyUsageValue(_KeyUsageValue value)
{
    unsigned char byte;
    int unused;
    switch (value) {
    case KeyUsage_signature:
        byte = 0xC0;
        unused = 6;
        break;
    case KeyUsage_CA:
        byte = 0x06;
        unused = 1;
        break;
    case KeyUsage_encipherment:
        byte = 0x20;
        unused = 5;
        break;
    default:
        return;
    }
    bits_.setValue(&byte, 1, unused);
}

int KeyUsage::CompareKeyUsageValue()
{
    unsigned char required = requiredUsage[0];
    if (required == 0)
        return 0;
    if (value_.getOctetLength() < 1)
        return -1;
    return (required & value_.getOctetValue()[0]) == required ? 0 : -1;
}
