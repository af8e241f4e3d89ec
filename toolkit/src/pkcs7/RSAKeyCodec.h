#pragma once
// The SEQUENCE-of-INTEGERs reading and writing both PKCS#1 key classes share.

#include "ASN1/asnInteger.h"

namespace qlpkcs1 {

// Reads der as a SEQUENCE of exactly `count` INTEGERs into members[0..].
// 0, the reader's code, or 3114 with `countMessage`; failures are recorded
// on `self` under `fn`.
int decodeIntegers(CToolkitBase& self, const char* fn, qltoolkit::OctetArray& der,
                   qltoolkit::asnInteger* const* members, int count, const char* countMessage);
// SEQUENCE of the members' INTEGER encodings into out.
void encodeIntegers(qltoolkit::asnInteger* const* members, int count, qltoolkit::OctetArray& out);

} // namespace qlpkcs1
