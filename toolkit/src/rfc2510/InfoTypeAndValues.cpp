/*
 * Creates the list empty, or from DER through stGenMsgContent's constructor.
 */
#include "rfc2510/InfoTypeAndValues.h"

InfoTypeAndValues::InfoTypeAndValues() = default;

InfoTypeAndValues::InfoTypeAndValues(qltoolkit::OctetArray& der)
    : stGenMsgContent(der)
{
}

InfoTypeAndValues::~InfoTypeAndValues() = default;
