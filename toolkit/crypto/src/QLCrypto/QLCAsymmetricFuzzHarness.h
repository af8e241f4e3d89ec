// Arbitrary key and signature bytes into the QLC_ functions that take them
// from outside (certificates, peers, files): QLC_Verify,
// QLC_VerifyECCPubKey, QLC_KeyAgreement and QLC_AsymmDecrypt. Shared by
// the libFuzzer target and the replay test of its corpus.
//
// Input: byte 0 picks the function, byte 1 a variant (id, character,
// scheme), bytes 2-3 the length of the first part (the key); the rest is
// the second part (signature, peer key or ciphertext).
#pragma once

#include <cstddef>
#include <cstdint>

#include "QLCrypto/QLCrypto.h"

namespace qlcfuzz {

inline void run(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 16)) return;
  const int fn = data[0] % 4;
  const int variant = data[1];
  size_t first = (size_t(data[2]) << 8) | data[3];
  const uint8_t* rest = data + 4;
  const size_t restLen = size - 4;
  if (first > restLen) first = restLen;
  const uint8_t* a = rest;
  const int aLen = int(first);
  const uint8_t* b = rest + first;
  const int bLen = int(restLen - first);
  static const int kCurves[] = {36, 37, 38, 39, 40, 41, 43, 44, 46, 47};
  const int ch = kCurves[(variant / 5) % 10];
  static const uint8_t kMsg[] = "fuzzed message";
  uint8_t out[600];
  int outLen = int(sizeof out);

  QLC_ChangeState(2);
  switch (fn) {
    case 0: {
      // Signatures: RSA v1.5 and PSS, ECDSA on every curve, KCDSA with the
      // key's first half as domain parameters.
      if (variant < 64) {
        QLC_Verify(604, (variant & 1) ? 34 : 32, a, aLen, nullptr, 0, kMsg, sizeof kMsg, b, bLen, 0);
      } else if (variant < 192) {
        QLC_Verify(732 + variant % 5, ch, a, aLen, nullptr, 0, kMsg, sizeof kMsg, b, bLen, 0);
      } else {
        QLC_Verify(704, 32, a + aLen / 2, aLen - aLen / 2, a, aLen / 2, kMsg, sizeof kMsg, b, bLen, 0);
      }
      break;
    }
    case 1:
      QLC_VerifyECCPubKey(734, ch, a, aLen, 0);
      break;
    case 2: {
      static const int kAgree[] = {38, 39, 41, 44};
      outLen = 32;
      QLC_KeyAgreement(901, kAgree[variant % 4], a, aLen, b, bLen, out, &outLen);
      break;
    }
    default: {
      const int scheme = 31 + variant % 3;
      QLC_AsymmDecrypt(510, scheme, a, aLen, b, bLen, out, &outLen);
      break;
    }
  }
}

}  // namespace qlcfuzz
