// Modular exponentiation (Montgomery path for odd moduli, sliding-window
// path for even ones) and Barrett multiplication. RSA, KCDSA and the curve
// code call these.
//
// Timing: on the Montgomery path (every odd modulus, so every RSA and KCDSA
// modulus and prime) an exponent longer than 32 bits is processed in fixed
// windows with masked table reads, so neither the sequence of products nor
// the memory touched depends on its bits; exponents of at most 32 bits
// (public RSA exponents) use plain square-and-multiply. The window path for
// even moduli is not constant time. Where the processor has ADX/BMI2 the
// Montgomery rows use them.
//
// Results: 0 on success, ENUM_ERR_CAPACITY when a value would not fit the
// record (moduli above 512 words), ENUM_ERR_ARG for a zero or negative
// modulus or a negative base or exponent. r is left as it was on failure.
#ifndef QUELLON_CRYPTO_BIGNUMEXP_H
#define QUELLON_CRYPTO_BIGNUMEXP_H

#include <cstdint>

#include "Crypto/BigNum.h"

#define ENUM_ERR_ARG (-13)

typedef struct EN_MONT_CTX {
  int32_t ri;   // bit length of N; R = 2^ri
  ENUM RR;      // R^2 mod N
  ENUM Ni;      // -N^-1 mod 2^32 as a one-word number
  ENUM N;       // the modulus
  uint32_t ninv;  // Ni's lowest word
} EN_MONT_CTX;

// r = x^e mod m (x, e >= 0, m > 0). x must be below m on the Montgomery path
// (a larger x is reduced first rather than giving a wrong answer).
int QLCI_C_ExpMod(ENUM* r, const ENUM* x, const ENUM* e, const ENUM* m);
// The same for a public modulus (an RSA public key's n): its R^2 mod m is
// kept per thread for the last few moduli, so checking signatures of the
// same issuers again skips the division. Same results and codes.
int QLCI_C_ExpModPublic(ENUM* r, const ENUM* x, const ENUM* e, const ENUM* m);
// The same after reducing x modulo m (the CRT halves of RSA).
int QLCI_C_ExpModA(ENUM* r, const ENUM* x, const ENUM* e, const ENUM* m);
int QLCI_EN_MONT_CTX_Set(EN_MONT_CTX* ctx, const ENUM* m);
// r = a * R^-1 mod N for 0 <= a < N * R; r may be a.
int QLCI_EN_MONT_Copy(ENUM* r, const ENUM* a, const EN_MONT_CTX* ctx);
int QLCI_C_MONT_Mul(ENUM* r, const ENUM* a, const ENUM* b, const EN_MONT_CTX* ctx);
// Montgomery exponentiation; fills ctx itself.
int QLCI_EN_MONT_Exp(ENUM* r, const ENUM* x, const ENUM* e, const ENUM* m, EN_MONT_CTX* ctx);
int QLCI_C_ExpMod_Window(ENUM* r, const ENUM* x, const ENUM* e, const ENUM* m);

// t = floor(2^(2k) / m), k = bit length of m; returns k (0 for a zero m).
int C_Reciprocal(ENUM* t, const ENUM* m);
// r = a * b mod m with the reciprocal; 1, or 0xFFFFFFFF when three
// corrective subtractions did not bring r below m.
uint32_t C_Reciprocal_Mod_Mul(ENUM* r, const ENUM* a, const ENUM* b, const ENUM* m, const ENUM* t, int k);
// The same with the caller's work records, for loops of products (the
// primality test); wipe them with C_Barrett_Work_Wipe when done.
typedef struct ENUM_BARRETT_WORK {
  ENUM prod, q, q2;
} ENUM_BARRETT_WORK;
uint32_t C_Reciprocal_Mod_Mul_Work(ENUM* r, const ENUM* a, const ENUM* b, const ENUM* m, const ENUM* t, int k,
                                   ENUM_BARRETT_WORK* w);
void C_Barrett_Work_Wipe(ENUM_BARRETT_WORK* w);

#ifdef QUELLON_TEST_HOOKS
// Test hook: 1 keeps the exponentiation on its portable loops even where
// the processor offers the ADX/BMI2 or AVX-512 IFMA instructions.
void QLCI_BigNumTest_PortableOnly(int on);
// 1 keeps CRT pairs off the IFMA kernel (BigNumExpPair.cpp).
void QLCI_BigNumTest_NoIfma(int on);
// Selects the kernels of the exponentiation for the whole process, for tests
// and the bench to run each in turn.
enum QLCI_BigNumPath {
  QLCI_BIGNUM_PATH_AUTO = 0,      // IFMA pairs, else MULX/ADX, else portable
  QLCI_BIGNUM_PATH_PORTABLE = 1,  // the double-width C rows only
  QLCI_BIGNUM_PATH_MULX = 2,      // MULX/ADX rows, CRT pairs interleaved on them
  QLCI_BIGNUM_PATH_IFMA = 3       // CRT pairs on AVX-512 IFMA
};
// Returns 1 when this processor runs the path asked for, else 0 (the
// selection is then the one asked for, falling back as AUTO does).
int QLCI_BigNumTest_ForcePath(QLCI_BigNumPath path);
#endif

#endif
