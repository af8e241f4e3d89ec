/*
 * Constructs the status INTEGER, decoding given DER at once.
 */
#include "rfc2510/stPKIStatus.h"

namespace qltoolkit {

stPKIStatus::stPKIStatus() = default;

stPKIStatus::stPKIStatus(OctetArray& der)
{
    doASNDecoding(der);
}

stPKIStatus::~stPKIStatus() = default;

} // namespace qltoolkit
