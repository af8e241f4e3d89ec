/*
 * Decodes a request's or response's version INTEGER, given without an outer tag, into the held
 * asnInteger through the shared untagged decoder.
 */
#include "ocsp/stVersion.h"

#include "commonasn/StructureSupport.h"

namespace qltoolkit {

stVersion::stVersion() = default;
stVersion::stVersion(OctetArray& der) { doASNDecoding(der); }
stVersion::~stVersion() = default;

int stVersion::decodeVersion(OctetArray& der)
{
    return qlstruct::decodeUntagged(version_, der);
}

} // namespace qltoolkit
