/*
 * Constructs the protection BIT STRING, decoding given DER at once.
 */
#include "rfc2510/stPKIProtection.h"

stPKIProtection::stPKIProtection() = default;

stPKIProtection::stPKIProtection(qltoolkit::OctetArray& der)
{
    doASNDecoding(der);
}

stPKIProtection::~stPKIProtection() = default;
