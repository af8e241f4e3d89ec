/*
 * Holds the challenges of a POPODecKeyChallContent in list_, which does the appending, encoding
 * and decoding; this class passes the calls through with its own trace name.
 */
#include "rfc2510/stPOPODecKeyChallContent.h"

using qltoolkit::OctetArray;

namespace {
const char kDecode[] = "stPOPODecKeyChallContent::doASNDecoding";
}

stPOPODecKeyChallContent::stPOPODecKeyChallContent() = default;

stPOPODecKeyChallContent::stPOPODecKeyChallContent(OctetArray& der)
{
    doASNDecoding(der);
}

stPOPODecKeyChallContent::~stPOPODecKeyChallContent() = default;

OctetArray& stPOPODecKeyChallContent::setPOPODecKeyChallContent(OctetArray& der)
{
    return list_.append(der);
}

OctetArray& stPOPODecKeyChallContent::doASNEncoding()
{
    // The encoding is written into encoded_, which is returned by reference.
    list_.encode(encoded_);
    return encoded_;
}

int stPOPODecKeyChallContent::doASNDecoding(OctetArray& der)
{
    return list_.decode(*this, kDecode, der);
}
