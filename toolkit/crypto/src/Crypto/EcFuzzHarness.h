#pragma once
// Drives EC verification, the public-key check, decompression and
// agreement over one input: public keys, signatures and peers' points come
// from certificates, signed documents and other parties. Shared by the
// libFuzzer target and the test that replays its corpus. A broken
// invariant aborts, so the fuzzer reports it.
//
// Input: byte 0 picks the curve, byte 1 the hash length; then Q (X || Y),
// r, s, the digest, a compressed x and a peer's X || Y, each cut from the
// rest in turn (short fields are left empty).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Crypto/BigNum.h"
#include "Crypto/ecc.h"
#include "Crypto/ecdh.h"
#include "Crypto/ecdsa.h"
#include "Crypto/eckcdsa.h"

namespace ecfuzz {

inline void require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "EC invariant broken: %s\n", what);
    abort();
  }
}

struct Cursor {
  const unsigned char* p;
  size_t left;
  const unsigned char* take(size_t n, size_t* got) {
    *got = n < left ? n : left;
    const unsigned char* at = p;
    p += *got;
    left -= *got;
    return at;
  }
};

inline void run(const unsigned char* data, size_t size) {
  static const int kIds[] = {1, 2, 3, 4, 5, 6, 8, 9, 11, 12};
  if (size < 2 || size > 4096) return;
  const ECC_CURVE* C = ecc_curve(kIds[data[0] % 10]);
  require(C != nullptr, "every curve builds");
  static const int kHashes[] = {220, 221, 222, 223, 230, 231};
  const int hashId = kHashes[data[1] % 6];
  Cursor in{data + 2, size - 2};
  const size_t fb = size_t(C->fieldBytes), ob = size_t(C->orderBytes);
  size_t nq, nr, ns, nd, nx, np;
  const unsigned char* q = in.take(2 * fb, &nq);
  const unsigned char* r = in.take(ob + 1, &nr);
  const unsigned char* s = in.take(ob + 1, &ns);
  const unsigned char* dg = in.take(64, &nd);
  const unsigned char* x = in.take(fb, &nx);
  const unsigned char* peer = in.take(2 * fb, &np);

  std::unique_ptr<ENUM> R(new ENUM()), S(new ENUM()), D(new ENUM());
  C_U8ToENUM(R.get(), r, int(nr));
  C_U8ToENUM(S.get(), s, int(ns));
  const unsigned char dBytes[] = {0x5e, 0xed, 0x01, 0x23, 0x45, 0x67, 0x89};
  C_U8ToENUM(D.get(), dBytes, sizeof dBytes);

  ECC_POINT Q;
  if (ecc_point_from_bytes(&Q, q, int(nq), C)) {
    const int valid = ecdsa_check_pubkey(&Q, C);
    require(valid == 0 || valid == 1, "check answers 0 or 1");
    if (valid) require(ecc_point_on_curve(&Q, C) == 1, "a valid key is on the curve");
    const int v = ecdsa_verify(R.get(), S.get(), dg, int(nd), &Q, C);
    require(v >= 0 && v <= 4, "verification reason");
    const int raw = ecdsa_decrypt(R.get(), S.get(), dg, int(nd), &Q, C);
    require(raw >= 0 && raw <= 4, "raw verification reason");
    const int hl = eckcdsa_hash_length(hashId);
    if (nr >= size_t(hl) && nd >= size_t(hl)) {
      const int k = eckcdsa_verify(r, S.get(), dg, hl, &Q, C, hashId);
      require(k == 0 || k == 1, "EC-KCDSA answer");
    }
    unsigned char out[40];
    const int a = ecdh_key_agreement(out, D.get(), &Q, C, int(sizeof out));
    require(a == 0 || a == ECDH_ERR_PEER || a == ECDH_ERR_INFINITY, "agreement answer");
    require(valid || a == ECDH_ERR_PEER, "an invalid peer never reaches the scalar");
  }
  ECC_POINT P;
  if (ecc_point_from_bytes(&P, peer, int(np), C)) {
    unsigned char z[ECC_MAX_FIELD_BYTES];
    const int a = ecdh_shared_x(z, D.get(), &P, C);
    require(a == 0 || a == ECDH_ERR_PEER || a == ECDH_ERR_INFINITY, "shared x answer");
  }
  unsigned char y[ECC_MAX_FIELD_BYTES];
  for (int form = 2; form <= 3; ++form) {
    if (ecdsa_decompress_bytes(form, x, int(nx), y, C) == 1) {
      // A decompressed key is a valid point with the asked-for parity.
      unsigned char xy[2 * ECC_MAX_FIELD_BYTES];
      memcpy(xy, x, fb);
      memcpy(xy + fb, y, fb);
      ECC_POINT T;
      require(ecc_point_from_bytes(&T, xy, int(2 * fb), C) == 1, "decompressed y is below p");
      require(ecc_point_on_curve(&T, C) == 1, "decompressed point is on the curve");
      require((y[fb - 1] & 1) == (form == 3 ? 1 : 0), "parity of y");
    }
  }
}

}  // namespace ecfuzz
