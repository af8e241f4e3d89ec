#pragma once
// Types of the OCSP module that travel inside other structures and need
// no class of their own: UnknownInfo is the NULL of stCertStatus, KeyHash
// the OCTET STRING of stResponderID; ArchiveCutoff and the response-data
// engine have no behaviour.

#include "ASN1/OctetArray.h"

namespace qltoolkit {

class stUnknownInfo : public CToolkitBase {};
class stArchiveCutoff : public CToolkitBase {};
class stKeyHash : public CToolkitBase {};
class ctResponseData : public CToolkitBase {};

} // namespace qltoolkit
