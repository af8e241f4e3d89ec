// Shared pieces of the public-key functions of the cryptography family:
// the two-call pattern of the crypto core for outputs of varying size, the
// one-way switch to non-approved mode, the sign-type groups, and the DER
// forms in which signature values travel.
#pragma once

#include <cstdlib>

#include "ASN1/OctetArray.h"
#include "interface/QLTContext.h"

namespace qlt {

// Sign types of the key-object and certificate functions.
bool isRsaSignType(int signType);    // 1111..1115, 1121..1125
bool isEcdsaSignType(int signType);  // 732..734
// Sign types whose signing runs in non-approved mode: every one except
// KCDSA-SHA-256 (704), ECDSA-SHA-256 (734) and RSA-PSS-SHA-256 (1123).
bool signSwitchesMode(int signType);
// Puts the crypto module into non-approved mode unless it is there; the
// core's answer is not looked at (the core itself refuses what the mode
// forbids).
void switchToNonApproved();

// A core call made twice: call(NULL, &len) for the size, then
// call(buffer, &len) into a new output of that size plus two zero bytes.
// On success *out and *outLen hold the result (every byte past *outLen is
// zero); on failure *out is NULL, *outLen 0 and the core's code (1004 when
// memory runs out) is returned. A secret output is wiped when released.
template <class Call>
int coreOutput(Call call, unsigned char** out, int* outLen, bool secret) {
  *out = nullptr;
  *outLen = 0;
  int len = 0;
  int rc = call(nullptr, &len);
  if (rc != 0) return rc;
  if (len < 0) return kInvalidInput;
  size_t room = size_t(len);
  unsigned char* b = newOutput(room);
  if (b == nullptr) return kNoMemory;
  rc = call(b, &len);
  if (rc != 0 || len < 0 || size_t(len) > room) {
    if (secret) wipeFree(b, room + 2);
    else free(b);
    return rc != 0 ? rc : kInvalidInput;
  }
  wipe(b + len, room + 2 - size_t(len));
  *out = b;
  *outLen = len;
  return 0;
}

// The content of a DER INTEGER holding the unsigned big-endian value v:
// leading zero bytes dropped, one zero byte in front of a set top bit, a
// single zero byte for the value 0.
void minimalInteger(const unsigned char* v, int n, qltoolkit::OctetArray& content);
// The DER SEQUENCE { INTEGER r, INTEGER s } of a raw ECDSA value r || s
// (two halves of equal length), with both INTEGERs minimal as every DER
// reader demands.
void wrapEcdsaSignature(const unsigned char* raw, int n, qltoolkit::OctetArray& der);
// The DER OCTET STRING holding the bytes.
void wrapOctetString(const unsigned char* raw, int n, qltoolkit::OctetArray& der);

}  // namespace qlt
