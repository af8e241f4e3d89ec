/*
 * Implements the sign-type groups and the mode switch declared in the header, and builds the DER
 * forms of signature values. minimalInteger turns an unsigned big-endian value into INTEGER
 * content. wrapEcdsaSignature splits a raw r || s value in half, encodes each half through
 * minimalInteger and places both in a SEQUENCE. wrapOctetString wraps raw bytes unchanged.
 */
#include "interface/QLTAsymmetric.h"

#include "ASN1/asnInteger.h"
#include "ASN1/asnOctetString.h"
#include "ASN1/asnSequence.h"
#include "QLCrypto/QLCrypto.h"

using qltoolkit::OctetArray;

namespace qlt {

namespace {
constexpr int kNonApproved = 2;
}

bool isRsaSignType(int t) { return (t >= 1111 && t <= 1115) || (t >= 1121 && t <= 1125); }

bool isEcdsaSignType(int t) { return t >= 732 && t <= 734; }

bool signSwitchesMode(int t) {
  return t == 702 || t == 707 || t == 732 || (t >= 1111 && t <= 1115) || t == 1121 ||
         t == 1122 || t == 1124 || t == 1125;
}

void switchToNonApproved() {
  if (QLC_CheckState() != kNonApproved) (void)QLC_ChangeState(kNonApproved);
}

// Example: v = 00 00 80 01 skips two zero bytes, sees that 80 has its top bit set, and gives 00 80
// 01; v = 00 00 gives a single 00.
void minimalInteger(const unsigned char* v, int n, OctetArray& content) {
  int i = 0;
  while (i < n && v[i] == 0) ++i;
  OctetArray c;
  if (i == n || (v[i] & 0x80) != 0) {
    const unsigned char zero = 0;
    c.setOctetValue(&zero, 1);
  }
  if (i < n) {
    OctetArray rest(v + i, n - i);
    c + rest;
  }
  content.setOctetValue(c);
}

void wrapEcdsaSignature(const unsigned char* raw, int n, OctetArray& der) {
  // An odd n gives s the extra byte: n = 65 splits into 32 and 33.
  int half = n / 2;
  qltoolkit::asnSequence seq;
  const unsigned char* parts[2] = {raw, raw + half};
  const int lengths[2] = {half, n - half};
  for (int k = 0; k < 2; ++k) {
    OctetArray content;
    minimalInteger(parts[k], lengths[k], content);
    qltoolkit::asnInteger integer;
    integer.setValue(content);
    seq.addValue(integer.doASNEncoding());
  }
  der.setOctetValue(seq.doASNEncoding());
}

void wrapOctetString(const unsigned char* raw, int n, OctetArray& der) {
  qltoolkit::asnOctetString octets;
  octets.setValue(raw, n);
  der.setOctetValue(octets.doASNEncoding());
}

}  // namespace qlt
