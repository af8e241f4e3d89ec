/*
 * Out-of-line constructors, destructors and decoders for the three SEQUENCE OF holders. Each
 * decoder passes its DER, with a label naming the method, to the shared DerHolder decode and
 * returns that code unchanged.
 */
#include "ocsp/OCSPLists.h"

namespace qltoolkit {

RequestList::RequestList() = default;
// The decoder's return code is dropped here, so a caller that must know whether decoding worked
// should use the default constructor and call doASNDecoding itself.
RequestList::RequestList(OctetArray& der) { doASNDecoding(der); }
RequestList::~RequestList() = default;
int RequestList::doASNDecoding(OctetArray& der) { return decode("RequestList::doASNDecoding", der); }

Certs::Certs() = default;
Certs::Certs(OctetArray& der) { doASNDecoding(der); }
Certs::~Certs() = default;
int Certs::doASNDecoding(OctetArray& der) { return decode("Certs::doASNDecoding", der); }

Responses::Responses() = default;
Responses::Responses(OctetArray& der) { doASNDecoding(der); }
Responses::~Responses() = default;
int Responses::doASNDecoding(OctetArray& der) { return decode("Responses::doASNDecoding", der); }

} // namespace qltoolkit
