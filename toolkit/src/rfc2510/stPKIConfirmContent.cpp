/*
 * Adds constructors to the NULL type; the DER constructor decodes through the inherited decoder
 * and drops its code.
 */
#include "rfc2510/stPKIConfirmContent.h"

stPKIConfirmContent::stPKIConfirmContent() = default;

stPKIConfirmContent::stPKIConfirmContent(qltoolkit::OctetArray& der)
{
    doASNDecoding(der);
}

stPKIConfirmContent::~stPKIConfirmContent() = default;
