#include "Crypto/RSA.h"

#include <cstdlib>
#include <cstring>

#include "Crypto/BigNum.h"
#include "Crypto/BigNumExp.h"
#include "Crypto/BigNumExpPair.h"
#include "Crypto/BigNumPrime.h"
#include "Crypto/BigNumUtil.h"
#include "Crypto/BigNumWipe.h"
#include "Crypto/MD5.h"
#include "Crypto/RandGen.h"
#include "Crypto/SHA1.h"
#include "Crypto/SHA256.h"
#include "Crypto/SHA512.h"
#include "QLCrypto/QLCryptoErrors.h"

namespace {

// Fixed values of test mode: non-zero padding bytes, the OAEP seed and the
// PSS salt (64 bytes, so every supported hash has a fixed salt).
const unsigned char kTestSeed[64] = {
    0x51, 0x75, 0x65, 0x6c, 0x6c, 0x6f, 0x6e, 0x20, 0x52, 0x53, 0x41, 0x20, 0x74, 0x65, 0x73, 0x74,
    0x20, 0x73, 0x65, 0x65, 0x64, 0x20, 0x61, 0x6e, 0x64, 0x20, 0x73, 0x61, 0x6c, 0x74, 0x2e, 0x2e,
    0x8d, 0x3a, 0x17, 0xe2, 0x40, 0x99, 0x5c, 0x01, 0xb4, 0x7f, 0x26, 0xc9, 0x13, 0x6e, 0xa8, 0x52,
    0x0f, 0xd1, 0x34, 0x7b, 0xe6, 0x2c, 0x95, 0x48, 0xba, 0x61, 0x0d, 0xf3, 0x87, 0x1e, 0x5a, 0xcc};

unsigned char testPaddingByte(int i) { return (unsigned char)(0x01 + (i * 37) % 255); }

// Test mode exists for known-answer tests only: a product build ignores
// the flag, so fixed "random" values can never reach real keys.
bool testMode(int test) {
#ifdef QUELLON_TEST_HOOKS
  return test == 1;
#else
  (void)test;
  return false;
#endif
}

int hashLength(int hashId) {
  switch (hashId) {
    case 210: return 16;
    case 220: return 20;
    case 221: return 32;
    case 222: return 48;
    case 223: return 64;
    case 231: return 28;
    default: return 0;
  }
}

// Hash of a ‖ b with the hash named by id; false for an unknown id.
bool hashTwo(int hashId, const unsigned char* a, int aLen, const unsigned char* b, int bLen,
             unsigned char* out) {
  switch (hashId) {
    case 210: {
      QLCI_MD5_CTX c;
      QLCI_MD5_Init(&c);
      QLCI_MD5_Update(&c, a, (uint32_t)aLen);
      QLCI_MD5_Update(&c, b, (uint32_t)bLen);
      QLCI_MD5_Final(&c, out);
      bn_wipe(&c, sizeof(c));
      return true;
    }
    case 220: {
      QLCI_SHA1_CTX c;
      QLCI_SHA1_Init(&c);
      QLCI_SHA1_Update(&c, a, (uint32_t)aLen);
      QLCI_SHA1_Update(&c, b, (uint32_t)bLen);
      QLCI_SHA1_Final(&c, out);
      bn_wipe(&c, sizeof(c));
      return true;
    }
    case 221:
    case 231: {
      QLCI_SHA256_CTX c;
      if (hashId == 221) QLCI_SHA256_Init(&c); else QLCI_SHA224_Init(&c);
      QLCI_SHA256_Update(&c, a, (uint32_t)aLen);
      QLCI_SHA256_Update(&c, b, (uint32_t)bLen);
      if (hashId == 221) QLCI_SHA256_Final(&c, out); else QLCI_SHA224_Final(&c, out);
      bn_wipe(&c, sizeof(c));
      return true;
    }
    case 222:
    case 223: {
      QLCI_SHA512_CTX c;
      if (hashId == 223) QLCI_SHA512_Init(&c); else QLCI_SHA384_Init(&c);
      QLCI_SHA512_Update(&c, a, (uint32_t)aLen);
      QLCI_SHA512_Update(&c, b, (uint32_t)bLen);
      if (hashId == 223) QLCI_SHA512_Final(&c, out); else QLCI_SHA384_Final(&c, out);
      bn_wipe(&c, sizeof(c));
      return true;
    }
    default:
      return false;
  }
}

// SHA-256 of the empty label.
const unsigned char kEmptyLabelHash[32] = {
    0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4, 0xc8, 0x99, 0x6f, 0xb9, 0x24,
    0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b, 0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55};

// Constant-time helpers for the decoders: all-ones masks for true.
inline unsigned ctIsZero(unsigned x) { return 0u - (unsigned)(((x | (0u - x)) >> 31) ^ 1u); }
inline unsigned ctEq(unsigned a, unsigned b) { return ctIsZero(a ^ b); }
inline unsigned ctGe(unsigned a, unsigned b) {  // a >= b, both below 2^31
  return 0u - (unsigned)(((a - b) >> 31) ^ 1u);
}
inline unsigned ctSelect(unsigned mask, unsigned a, unsigned b) { return (mask & a) | (~mask & b); }

// k-byte big-endian output of a number, written in place (no allocation
// that could fail after the caller was told the block exists). False for a
// number longer than k bytes: CRT values that do not belong to the modulus
// give such results, and they must neither overrun nor be cut to k bytes.
bool toBlock(unsigned char* out, int k, const ENUM* a) {
  const int len = (C_NUM_GetFilledBitNum(a) + 7) / 8;
  if (len > k) return false;
  memset(out, 0, (size_t)(k - len));
  C_ENUMToU8(out + (k - len), a);
  return true;
}

// Bytes of the blinding value drawn for the base blinding.
const int kBlindingBytes = 128;

int randomBytes(unsigned char* out, int len) { return len <= 0 ? 0 : C_RAND_Bytes(out, len, 0); }

// Private operation as the padding routines use it: plain exponentiation
// without qInv, else the CRT. Returns the re-encryption check (0 good).
int privateOp(ENUM* out, const ENUM* m, const RSA_KEY* key) {
  if (isZeroNum(&key->qInv)) return QLCI_C_ExpMod(out, m, &key->d, &key->n) == 0 ? 0 : 1;
  return C_exponentMode_RSA(out, m, key);
}

// Signing: a failed CRT check must never release the faulty value (it
// would reveal a factor of n), so the block is exponentiated again in full.
int signBlock(unsigned char* out, const unsigned char* em, int k, const RSA_KEY* key) {
  WipedNums<2> w;
  if (!w.v) return -1;
  C_U8ToENUM(&w.v[0], em, k);
  // A CRT result congruent to the signature but not below n passes the
  // check; it is no signature either.
  if (privateOp(&w.v[1], &w.v[0], key) != 0 || C_NUM_UComp(&w.v[1], &key->n) >= 0) {
    if (QLCI_C_ExpMod(&w.v[1], &w.v[0], &key->d, &key->n) != 0) return -1;
  }
  return toBlock(out, k, &w.v[1]) ? k : -1;
}

// m = in^e mod n as k bytes into em; false when in is not below n.
bool publicBlock(unsigned char* em, const unsigned char* in, int k, const RSA_KEY* key) {
  WipedNums<2> w;
  if (!w.v) return false;
  C_U8ToENUM(&w.v[0], in, k);
  if (C_NUM_UComp(&w.v[0], &key->n) >= 0) return false;
  if (QLCI_C_ExpModPublic(&w.v[1], &w.v[0], &key->e, &key->n) != 0) return false;
  return toBlock(em, k, &w.v[1]);
}

// Private operation of decryption into em; false when in is not below n.
bool privateBlock(unsigned char* em, const unsigned char* in, int k, const RSA_KEY* key) {
  WipedNums<2> w;
  if (!w.v) return false;
  C_U8ToENUM(&w.v[0], in, k);
  if (C_NUM_UComp(&w.v[0], &key->n) >= 0) return false;
  privateOp(&w.v[1], &w.v[0], key);
  return toBlock(em, k, &w.v[1]);
}

}  // namespace

int QLCI_RSA_ModulusBytes(const RSA_KEY* key) { return (C_NUM_GetFilledBitNum(&key->n) + 7) / 8; }

// ---------------------------------------------------------------- key generation

namespace {

// Key generation over a prime search: the plain primes with d modulo
// lcm(p - 1, q - 1), or the safe primes with d modulo (p - 1)(q - 1).
int generateKey(RSA_KEY* key, int bits, uint32_t e, int (*prime)(ENUM*, int), bool dModLcm) {
  if (!key || (bits != 1024 && bits != 2048 && bits != 3072 && bits != 4096) || e < 3 || !(e & 1))
    return ENUM_ERR_ARG;
  QLCI_RSA_KeyDestroy(key);
  key->e.sign = 0;
  key->e.len = 1;
  key->e.data[0] = e;
  const int half = bits / 2;
  // p, q, p-1, q-1, gcd, lambda, product, quotient
  WipedNums<8> w;
  if (!w.v) return QLC_ERR_ALLOC;
  ENUM *p = &w.v[0], *q = &w.v[1], *p1 = &w.v[2], *q1 = &w.v[3], *g = &w.v[4], *lam = &w.v[5],
       *t = &w.v[6], *u = &w.v[7];
  auto coprimeToE = [&](const ENUM* v, ENUM* minus1) {
    C_SubU32(minus1, v, 1);
    if (C_GCD(g, minus1, &key->e) != 0) return false;
    return g->len == 1 && g->data[0] == 1;
  };
  for (;;) {
    int rc;
    do {
      rc = prime(p, half);
      if (rc) return rc;
    } while (C_NUM_GetFilledBitNum(p) != half || !coprimeToE(p, p1));
    do {
      rc = prime(q, bits - half);
      if (rc) return rc;
    } while (C_NUM_GetFilledBitNum(q) != bits - half || !coprimeToE(q, q1) || C_NUM_UComp(p, q) == 0);
    if (C_NUM_UComp(q, p) > 0) {
      C_NUM_Copy(t, p);
      C_NUM_Copy(p, q);
      C_NUM_Copy(q, t);
      C_NUM_Copy(t, p1);
      C_NUM_Copy(p1, q1);
      C_NUM_Copy(q1, t);
    }
    if (C_Mul(&key->n, p, q) != 0) return ENUM_ERR_CAPACITY;
    // Both primes have their top two bits set, so n has exactly `bits`
    // bits; the check guards the key size callers rely on.
    if (C_NUM_GetFilledBitNum(&key->n) != bits) continue;
    // d modulo lcm(p - 1, q - 1), or modulo (p - 1)(q - 1).
    if (C_Mul(t, p1, q1) != 0) return ENUM_ERR_CAPACITY;
    if (!dModLcm) {
      C_NUM_Copy(lam, t);
    } else if (C_GCD(g, p1, q1) != 0 || C_Div(lam, u, t, g) != 1) {
      return ENUM_ERR_CAPACITY;
    }
    if (C_Inv(&key->d, &key->e, lam) != 0 || isZeroNum(&key->d)) continue;
    C_Mod(&key->dP, &key->d, p1);
    C_Mod(&key->dQ, &key->d, q1);
    if (C_Inv(&key->qInv, q, p) != 0 || isZeroNum(&key->qInv)) continue;
    C_NUM_Copy(&key->p, p);
    C_NUM_Copy(&key->q, q);
    return 0;
  }
}

}  // namespace

int QLCI_GenerateKeyExp_RSA(RSA_KEY* key, int bits, uint32_t e) {
  return generateKey(key, bits, e, C_GeneratePrimeRSA, true);
}

int generateStrongKeyExp_RSA(RSA_KEY* key, int bits, uint32_t e) {
  return generateKey(key, bits, e, C_GeneratePrimeStrongRSA, false);
}

// ---------------------------------------------------------------- raw operations

int C_exponentMode_RSA(ENUM* out, const ENUM* m, const RSA_KEY* key) {
  WipedNums<4> w;
  if (!w.v) return 1;
  ENUM *m1 = &w.v[0], *m2 = &w.v[1], *h = &w.v[2], *t = &w.v[3];
  if (QLCI_C_ExpModAPair(m2, m, &key->dQ, &key->q, m1, m, &key->dP, &key->p) != 0) return 1;
  // h = (m1 - m2) * qInv mod p, kept non-negative whatever the primes' order.
  if (C_SubMod(h, m1, m2, &key->p) != 0 || C_MulMod(h, h, &key->qInv, &key->p) != 0) return 1;
  if (C_Mul(t, h, &key->q) != 0 || C_Add(out, t, m2) != 0) return 1;
  // Re-encryption check: a fault in either half would otherwise leak a
  // factor of n through the signature.
  if (QLCI_C_ExpModPublic(t, out, &key->e, &key->n) != 0) return 1;
  if (C_Mod(h, m, &key->n) != 1) return 1;
  return C_NUM_UComp(t, h) == 0 ? 0 : 1;
}

int blindingMode_RSA(ENUM* out, const ENUM* m, const RSA_KEY* key) {
  if (!out || !m || !key || m->sign || isZeroNum(&key->n) || isZeroNum(&key->e) || isZeroNum(&key->d))
    return ENUM_ERR_ARG;
  // r, r^e, r^-1, the blinded input, its power, m mod n
  WipedNums<6> w;
  if (!w.v) return QLC_ERR_ALLOC;
  ENUM *r = &w.v[0], *re = &w.v[1], *ri = &w.v[2], *mb = &w.v[3], *sb = &w.v[4], *mm = &w.v[5];
  unsigned char rb[kBlindingBytes];
  int rc = QLC_ERR_RAND_NOT_DELIVERED;
  // r must be invertible modulo n; a draw that is not (0, or sharing a
  // factor with n) is as good as impossible, but is drawn again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    rc = C_RAND_Bytes(rb, kBlindingBytes, 0);
    if (rc) break;
    C_U8ToENUM(mb, rb, kBlindingBytes);
    if (C_Mod(r, mb, &key->n) != 1) {
      rc = ENUM_ERR_CAPACITY;
      break;
    }
    rc = QLC_ERR_RAND_NOT_DELIVERED;
    if (!isZeroNum(r) && C_Inv(ri, r, &key->n) == 0 && !isZeroNum(ri)) {
      rc = 0;
      break;
    }
  }
  bn_wipe(rb, sizeof(rb));
  if (rc) return rc;
  if (C_Mod(mm, m, &key->n) != 1 || QLCI_C_ExpModPublic(re, r, &key->e, &key->n) != 0 ||
      C_MulMod(mb, mm, re, &key->n) != 0 || QLCI_C_ExpMod(sb, mb, &key->d, &key->n) != 0 ||
      C_MulMod(out, sb, ri, &key->n) != 0)
    return ENUM_ERR_CAPACITY;
  return 0;
}

// ---------------------------------------------------------------- PKCS#1 v1.5

int QLCI_EncryptPublicExp_RSA(const RSA_KEY* key, unsigned char* out, const unsigned char* in,
                              int inLen, int test) {
  if (!key || !out || inLen < 0 || (inLen > 0 && !in)) return -1;
  const int k = QLCI_RSA_ModulusBytes(key);
  if (k < 11 || inLen > k - 11) return -1;
  WipedBytes em((size_t)k);
  if (!em.p) return -1;
  const int psLen = k - inLen - 3;
  unsigned char* ps = em.p + 2;
  em.p[1] = 0x02;
  if (testMode(test) && psLen <= QLCI_RSA_TEST_PS_LEN) {
    for (int i = 0; i < psLen; ++i) ps[i] = testPaddingByte(i);
  } else {
    if (randomBytes(ps, psLen) != 0) return -1;
    // The padding string holds no zero byte: redraw each one.
    for (int i = 0; i < psLen; ++i) {
      while (ps[i] == 0)
        if (randomBytes(&ps[i], 1) != 0) return -1;
    }
  }
  em.p[2 + psLen] = 0;
  if (inLen) memcpy(em.p + 3 + psLen, in, (size_t)inLen);
  WipedNums<2> w;
  if (!w.v) return -1;
  C_U8ToENUM(&w.v[0], em.p, k);
  if (QLCI_C_ExpModPublic(&w.v[1], &w.v[0], &key->e, &key->n) != 0) return -1;
  return toBlock(out, k, &w.v[1]) ? k : -1;
}

int QLCI_EncryptPrivateExp_RSA(const RSA_KEY* key, unsigned char* out, const unsigned char* in,
                               int inLen) {
  if (!key || !out || inLen < 0 || (inLen > 0 && !in)) return -1;
  const int k = QLCI_RSA_ModulusBytes(key);
  if (k < 11 || inLen > k - 11) return -1;
  WipedBytes em((size_t)k);
  if (!em.p) return -1;
  em.p[1] = 0x01;
  memset(em.p + 2, 0xFF, (size_t)(k - inLen - 3));
  if (inLen) memcpy(em.p + k - inLen, in, (size_t)inLen);
  return signBlock(out, em.p, k, key);
}

int QLCI_DecryptPublicExp_RSA(const RSA_KEY* key, unsigned char* out, const unsigned char* in,
                              int inLen) {
  if (!key || !out || !in) return -1;
  const int k = QLCI_RSA_ModulusBytes(key);
  if (inLen != k || k < 11) return -1;
  WipedBytes em((size_t)k);
  if (!em.p || !publicBlock(em.p, in, k, key)) return -1;
  if (em.p[0] != 0 || em.p[1] != 0x01) return -1;
  int i = 2;
  while (i < k && em.p[i] == 0xFF) ++i;
  // At least eight FF bytes, then the 00 separator.
  if (i >= k || em.p[i] != 0 || i - 2 < 8) return -1;
  const int len = k - i - 1;
  if (len) memcpy(out, em.p + i + 1, (size_t)len);
  return len;
}

int QLCI_DecryptPrivateExp_RSA(const RSA_KEY* key, unsigned char* out, const unsigned char* in,
                               int inLen) {
  if (!key || !out || !in) return -1;
  const int k = QLCI_RSA_ModulusBytes(key);
  if (inLen != k || k < 11) return -1;
  WipedBytes em((size_t)k);
  if (!em.p) return -1;
  unsigned good = privateBlock(em.p, in, k, key) ? ~0u : 0u;
  // Every check below runs on every block and joins one mask, so neither
  // the result nor the timing says which part of the padding was wrong.
  good &= ctIsZero(em.p[0]) & ctEq(em.p[1], 2);
  unsigned found = 0, zeroAt = 0;
  for (int i = 2; i < k; ++i) {
    unsigned isZero = ctIsZero(em.p[i]);
    zeroAt = ctSelect(isZero & ~found, (unsigned)i, zeroAt);
    found |= isZero;
  }
  good &= found & ctGe(zeroAt, 10);  // at least eight padding bytes
  const int len = k - (int)zeroAt - 1;
  if (!good) return -1;
  if (len) memcpy(out, em.p + zeroAt + 1, (size_t)len);
  return len;
}

// ---------------------------------------------------------------- MGF1, OAEP

int RSA_OAEP_MGF(unsigned char* out, int outLen, const unsigned char* seed, int seedLen, int hashId) {
  if (outLen <= 0) return 0;
  const int hLen = hashLength(hashId);
  if (!hLen) return 0;
  unsigned char block[64];
  unsigned char counter[4];
  int done = 0;
  for (uint32_t c = 0; done < outLen; ++c) {
    counter[0] = (unsigned char)(c >> 24);
    counter[1] = (unsigned char)(c >> 16);
    counter[2] = (unsigned char)(c >> 8);
    counter[3] = (unsigned char)c;
    hashTwo(hashId, seed, seedLen, counter, 4, block);
    int take = outLen - done < hLen ? outLen - done : hLen;
    memcpy(out + done, block, (size_t)take);
    done += take;
  }
  bn_wipe(block, sizeof(block));
  return 0;
}

int QLCI_EncryptPublicExp_RSA_OAEP(const RSA_KEY* key, unsigned char* out, const unsigned char* in,
                                   int inLen, int test) {
  if (!key || !out || inLen < 0 || (inLen > 0 && !in)) return -1;
  const int k = QLCI_RSA_ModulusBytes(key);
  if (k < 66 || inLen > k - 66) return -1;
  const int dbLen = k - 33;
  WipedBytes em((size_t)k), mask((size_t)dbLen);
  if (!em.p || !mask.p) return -1;
  unsigned char* seed = em.p + 1;
  unsigned char* db = em.p + 33;
  memcpy(db, kEmptyLabelHash, 32);
  db[dbLen - inLen - 1] = 0x01;
  if (inLen) memcpy(db + dbLen - inLen, in, (size_t)inLen);
  if (testMode(test)) memcpy(seed, kTestSeed, 32);
  else if (randomBytes(seed, 32) != 0) return -1;
  RSA_OAEP_MGF(mask.p, dbLen, seed, 32, 221);
  for (int i = 0; i < dbLen; ++i) db[i] ^= mask.p[i];
  RSA_OAEP_MGF(mask.p, 32, db, dbLen, 221);
  for (int i = 0; i < 32; ++i) seed[i] ^= mask.p[i];
  WipedNums<2> w;
  if (!w.v) return -1;
  C_U8ToENUM(&w.v[0], em.p, k);
  if (QLCI_C_ExpModPublic(&w.v[1], &w.v[0], &key->e, &key->n) != 0) return -1;
  return toBlock(out, k, &w.v[1]) ? k : -1;
}

int QLCI_DecryptPrivateExp_RSA_OAEP(const RSA_KEY* key, unsigned char* out, const unsigned char* in,
                                    int inLen) {
  if (!key || !out || !in) return -1;
  const int k = QLCI_RSA_ModulusBytes(key);
  if (k < 66 || inLen != k) return -1;
  const int dbLen = k - 33;
  WipedBytes em((size_t)k), mask((size_t)dbLen);
  if (!em.p || !mask.p) return -1;
  unsigned good = privateBlock(em.p, in, k, key) ? ~0u : 0u;
  unsigned char* seed = em.p + 1;
  unsigned char* db = em.p + 33;
  RSA_OAEP_MGF(mask.p, 32, db, dbLen, 221);
  for (int i = 0; i < 32; ++i) seed[i] ^= mask.p[i];
  RSA_OAEP_MGF(mask.p, dbLen, seed, 32, 221);
  for (int i = 0; i < dbLen; ++i) db[i] ^= mask.p[i];
  // One mask over the first byte, the label hash and the separator, as for
  // v1.5: a failed decode looks the same whichever check failed.
  good &= ctIsZero(em.p[0]);
  unsigned diff = 0;
  for (int i = 0; i < 32; ++i) diff |= (unsigned)(db[i] ^ kEmptyLabelHash[i]);
  good &= ctIsZero(diff);
  unsigned found = 0, oneAt = 0, badByte = 0;
  for (int i = 32; i < dbLen; ++i) {
    unsigned isOne = ctEq(db[i], 1);
    unsigned isZero = ctIsZero(db[i]);
    unsigned first = ~found & ~isZero;
    oneAt = ctSelect(first & isOne, (unsigned)i, oneAt);
    badByte |= first & ~isOne;
    found |= ~isZero;
  }
  good &= found & ~badByte;
  const int len = dbLen - (int)oneAt - 1;
  if (!good) return -1;
  if (len) memcpy(out, db + oneAt + 1, (size_t)len);
  return len;
}

// ---------------------------------------------------------------- PSS

int QLCI_EncryptPrivateExp_RSA_PSS(const RSA_KEY* key, unsigned char* out, const unsigned char* mHash,
                                   int hLen, int test, int hashId) {
  const int h = hashLength(hashId);
  if (!key || !out || !mHash || !h || hLen != h) return -1;
  const int k = QLCI_RSA_ModulusBytes(key);
  // The encoded message has modBits - 1 bits, so its top bit mask and its
  // length follow the modulus bit length, not the byte length.
  const int emBits = C_NUM_GetFilledBitNum(&key->n) - 1;
  const int emLen = (emBits + 7) / 8;
  if (emLen < 2 * h + 2) return -1;
  const int dbLen = emLen - h - 1;
  WipedBytes em((size_t)k), mask((size_t)dbLen), mprime((size_t)(8 + 2 * h));
  if (!em.p || !mask.p || !mprime.p) return -1;
  unsigned char* salt = mprime.p + 8 + h;
  memcpy(mprime.p + 8, mHash, (size_t)h);
  if (testMode(test)) memcpy(salt, kTestSeed, (size_t)h);
  else if (randomBytes(salt, h) != 0) return -1;
  unsigned char* e = em.p + (k - emLen);
  unsigned char* db = e;
  unsigned char* H = e + dbLen;
  hashTwo(hashId, mprime.p, 8 + 2 * h, mprime.p, 0, H);
  db[dbLen - h - 1] = 0x01;
  memcpy(db + dbLen - h, salt, (size_t)h);
  RSA_OAEP_MGF(mask.p, dbLen, H, h, hashId);
  for (int i = 0; i < dbLen; ++i) db[i] ^= mask.p[i];
  db[0] &= (unsigned char)(0xFF >> (8 * emLen - emBits));
  e[emLen - 1] = 0xBC;
  return signBlock(out, em.p, k, key);
}

int QLCI_DecryptPublicExp_RSA_PSS(const RSA_KEY* key, const unsigned char* mHash,
                                  const unsigned char* sig, int sigLen, int hashId) {
  if (!key || !sig || !mHash) return QLC_ERR_SIG_INVALID;
  const int k = QLCI_RSA_ModulusBytes(key);
  if (sigLen != k) return QLC_ERR_SIG_LENGTH;
  const int h = hashLength(hashId);
  if (!h) return QLC_ERR_SIG_UNSUPPORTED;
  const int emBits = C_NUM_GetFilledBitNum(&key->n) - 1;
  const int emLen = (emBits + 7) / 8;
  if (emLen < 2 * h + 2) return QLC_ERR_SIG_INVALID;
  const int dbLen = emLen - h - 1;
  WipedBytes em((size_t)k), mask((size_t)dbLen), mprime((size_t)(8 + 2 * h));
  unsigned char hh[64];
  if (!em.p || !mask.p || !mprime.p) return QLC_ERR_ALLOC;
  if (!publicBlock(em.p, sig, k, key)) return QLC_ERR_SIG_INVALID;
  for (int i = 0; i < k - emLen; ++i)
    if (em.p[i]) return QLC_ERR_SIG_INVALID;
  unsigned char* e = em.p + (k - emLen);
  if (e[emLen - 1] != 0xBC) return QLC_ERR_SIG_INVALID;
  const unsigned char topMask = (unsigned char)(0xFF >> (8 * emLen - emBits));
  // Bits above emBits must be clear in a conforming signature.
  if (e[0] & ~topMask) return QLC_ERR_SIG_INVALID;
  unsigned char* db = e;
  const unsigned char* H = e + dbLen;
  RSA_OAEP_MGF(mask.p, dbLen, H, h, hashId);
  for (int i = 0; i < dbLen; ++i) db[i] ^= mask.p[i];
  db[0] &= topMask;
  const int sep = dbLen - h - 1;  // the salt is as long as the hash
  for (int i = 0; i < sep; ++i)
    if (db[i]) return QLC_ERR_SIG_INVALID;
  if (db[sep] != 0x01) return QLC_ERR_SIG_INVALID;
  memcpy(mprime.p + 8, mHash, (size_t)h);
  memcpy(mprime.p + 8 + h, db + sep + 1, (size_t)h);
  hashTwo(hashId, mprime.p, 8 + 2 * h, mprime.p, 0, hh);
  int rc = memcmp(hh, H, (size_t)h) == 0 ? 0 : QLC_ERR_SIG_INVALID;
  bn_wipe(hh, sizeof(hh));
  return rc;
}

// ---------------------------------------------------------------- wiping

int QLCI_RSA_KeyDestroy(RSA_KEY* key) {
  if (!key) return 0;
  ENUM* nums[] = {&key->d, &key->dP, &key->dQ, &key->e, &key->qInv, &key->n, &key->p, &key->q};
  for (ENUM* a : nums) {
    if (a->len > 0) C_NUM_Destroy(a);
    a->len = 0;
    a->sign = 0;
  }
  return 0;
}
