// Elliptic-curve arithmetic of the crypto core: field elements, points, the
// ten curves (ids 1 secp160r1, 2 P-192, 3 P-224, 4 P-256, 5 B-163, 6 B-233,
// 8 K-163, 9 K-233, 11 c2pnb163v1, 12 P-384) and scalar multiplication.
// ECDSA, EC-KCDSA and ECDH (ecdsa.h, eckcdsa.h, ecdh.h) compute only
// through the records and slots declared here.
//
// Representation:
//  - A field element is a fixed array of six 64-bit limbs on the caller's
//    stack, least significant first. Prime-field elements are kept in
//    Montgomery form (x * 2^(64 L) mod p, L the field's limb count); binary
//    field elements are polynomials of degree below m, bit i the coefficient
//    of x^i. Limbs above the field's count carry no meaning. Use
//    ecc_fe_from_bytes / ecc_fe_to_bytes at the edges.
//  - A point holds X, Y, Z and an infinity flag; the flag alone decides
//    whether it is the point at infinity. Affine points have Z = 1; Jacobian
//    points stand for (X / Z^2, Y / Z^3) over both field kinds.
//  - Each curve is built once per process (std::call_once) with its
//    fixed-base table and never changes afterwards, so any number of
//    threads may share it.
//
// Secret scalars (signing nonces, private keys) go through slots 10 and 11,
// which run a fixed number of digits, read every table entry under a mask,
// never branch on a digit or on the accumulator being at infinity, and
// invert in constant time (division steps up to four limbs, Fermat's
// little theorem on P-384); the mixed and the full addition branch
// only when their two operands are the same point (they then double), which
// a product with a random secret meets with negligible probability. The *_public
// variants are for public scalars (verification, the order check of a key)
// and skip zero digits.
#ifndef QUELLON_CRYPTO_ECC_H
#define QUELLON_CRYPTO_ECC_H

#include <cstdint>

#include "Crypto/ENUM.h"

#define ECC_LIMBS 6
// Largest coordinate (P-384) and scalar in bytes.
#define ECC_MAX_FIELD_BYTES 48
#define ECC_MAX_ORDER_BYTES 48

// Returned by the multiplication slots for a scalar they do not cover
// (negative, or longer than the order's bit length).
#define ECC_ERR_SCALAR (-11)

struct ECC_FE {
  uint64_t v[ECC_LIMBS];
};

struct ECC_POINT {
  ECC_FE x, y, z;
  int32_t infinity;  // 1: the point at infinity; coordinates carry no meaning
};

// Arithmetic modulo an odd number of at most 384 bits in Montgomery form
// (prime fields and the group orders).
struct ECC_MODN;
typedef void (*ecc_mod_op)(uint64_t* r, const uint64_t* a, const uint64_t* b, const ECC_MODN* M);
struct ECC_MODN {
  int32_t limbs;            // 3, 4 or 6
  int32_t bits;             // bit length of m
  uint64_t m[ECC_LIMBS];
  uint64_t m0inv;           // -m^-1 mod 2^64
  uint64_t rr[ECC_LIMBS];   // 2^(128 L) mod m
  uint64_t one[ECC_LIMBS];  // 2^(64 L) mod m: 1 in Montgomery form
  ecc_mod_op mul, add, sub;
  void (*sqr)(uint64_t* r, const uint64_t* a, const ECC_MODN* M);
};

struct ECC_CURVE;

// The curve's slots. Field operations take and give field elements in the
// curve's representation; every result may be an operand.
struct ECC_METHOD {
  int (*copy)(ECC_POINT* R, const ECC_POINT* P);                                          // 2
  int (*set_inf)(ECC_POINT* P);                                                            // 4
  int (*is_inf)(const ECC_POINT* P);                                                       // 5
  int (*to_affine)(ECC_POINT* R, const ECC_POINT* P, const ECC_CURVE* C);                  // 6
  int (*add)(ECC_POINT* R, const ECC_POINT* P, const ECC_POINT* Q, const ECC_CURVE* C);    // 7, Q affine
  int (*neg)(ECC_POINT* R, const ECC_POINT* P, const ECC_CURVE* C);                        // 8, P affine
  int (*dbl)(ECC_POINT* R, const ECC_POINT* P, const ECC_CURVE* C);                        // 9
  int (*mul)(ECC_POINT* R, const ENUM* k, const ECC_POINT* P, const ECC_CURVE* C);         // 10
  int (*fixed_mul)(ECC_POINT* R, const ENUM* k, const ECC_CURVE* C);                       // 11, on G
  void (*f_add)(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE* C);          // 12
  void (*f_sub)(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE* C);          // 13
  void (*f_mul)(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE* C);          // 14
  void (*f_sqr)(ECC_FE* r, const ECC_FE* a, const ECC_CURVE* C);                           // 15
  void (*f_div)(ECC_FE* r, const ECC_FE* a, const ECC_FE* b, const ECC_CURVE* C);          // 16
  void (*f_inv)(ECC_FE* r, const ECC_FE* a, const ECC_CURVE* C);                           // 17, 0 -> 0
};

struct ECC_CURVE {
  int32_t id;          // 1-12 (curve character - 35)
  int32_t fieldBits;   // p's bit length, or m
  int32_t window;      // 5 on K-163 and K-233, 3 elsewhere (the multiplication slots use width 3 throughout)
  int32_t orderBits;   // digests are cut to this many bits (160 for secp160r1, 232 for K-233)
  int32_t binary;      // 1 for GF(2^m)
  int32_t fieldLimbs;  // limbs a field element uses
  int32_t fieldBytes;  // (fieldBits + 7) / 8
  int32_t orderBytes;  // (bits of n + 7) / 8
  ECC_POINT G;         // affine
  ECC_MODN n;          // the order of G
  uint32_t h;          // cofactor
  ECC_MODN p;          // prime curves: the field modulus
  int32_t poly[6];     // binary curves: m, middle exponents, 0
  ECC_FE a, b, c;      // coefficients; c = b^(2^(m-2)) on binary curves
  ECC_FE one;          // 1 in the field's representation
  const ECC_METHOD* methods;
  // Fixed-base comb: the scalar's 32-bit words are the rows, each cut into
  // combBlocks blocks of 32 / combBlocks columns; rows 4t .. 4t+3 of block b
  // form table (b, t) of 16 affine points, entry i the sum of
  // 2^(32 (4t + j) + b 32 / combBlocks) G over the set bits j of i (entry 0
  // the point at infinity). A product takes 32 / combBlocks doublings.
  int32_t combRows;
  int32_t combTables;  // tables per block
  int32_t combBlocks;
  const ECC_POINT* comb;  // combBlocks * combTables * 16 points, table (b, t) at (b * combTables + t) * 16
  // P-256 only: signed 6-bit windows without doublings for secret k G,
  // window i holding j 2^(6i) G for j = 1 .. 32 as affine X, Y limbs (four
  // each); null on the other curves, which use the comb.
  int32_t winCount;
  const uint64_t* win;  // winCount * 32 * 8 limbs
  // Odd multiples G, 3G, ..., 127G (affine) for verification, which adds
  // u1 G and u2 Q along one chain of doublings.
  const ECC_POINT* gOdd;
};

// The curve with this id, built on first use; null for any other id.
const ECC_CURVE* ecc_curve(int id);
// A fresh curve record with its tables (what ecc_curve builds once), for
// timing the set-up; release with ecc_curve_free. Null for an unknown id.
ECC_CURVE* ecc_curve_new(int id);
void ecc_curve_free(ECC_CURVE* C);
// Curve id of a curve character (36-47), ECDSA key type (541-564) or
// EC-KCDSA key type (571-581); 0 when none names a curve.
int ecc_curve_id_for_character(int character);
int ecc_curve_id_for_key_type(int keyType);

// Coordinates at the edges: fieldBytes big-endian bytes. from_bytes
// returns 1 when the value is a field element (below p; degree below m),
// else 0 (r then untouched).
int ecc_fe_from_bytes(ECC_FE* r, const unsigned char* in, int len, const ECC_CURVE* C);
void ecc_fe_to_bytes(unsigned char* out, const ECC_FE* a, const ECC_CURVE* C);
// An affine point from X || Y (2 * fieldBytes bytes); 1 when both are field
// elements, else 0. Membership of the curve is ecc_point_on_curve's test.
int ecc_point_from_bytes(ECC_POINT* P, const unsigned char* xy, int len, const ECC_CURVE* C);
// X || Y of an affine point (2 * fieldBytes bytes); 0, or -1 for infinity.
int ecc_point_to_bytes(unsigned char* xy, const ECC_POINT* P, const ECC_CURVE* C);
// 1 when the affine P satisfies the curve equation and is not infinity.
int ecc_point_on_curve(const ECC_POINT* P, const ECC_CURVE* C);

// Point primitives (slots 2, 4, 5, 6, 7, 8, 9).
int ecc_point_copy(ECC_POINT* R, const ECC_POINT* P);
int ecc_set_infinity(ECC_POINT* P);
int ecc_is_infinity(const ECC_POINT* P);

// Scalar multiplication on limbs (k of C->n.limbs + 1 limbs, below
// 2^(bits of n)). Constant-time forms for secret k; results affine.
void ecc_mul_secret(ECC_POINT* R, const uint64_t* k, const ECC_POINT* P, const ECC_CURVE* C);
void ecc_fixed_mul_secret(ECC_POINT* R, const uint64_t* k, const ECC_CURVE* C);
// Variable-time forms for public scalars; results Jacobian.
void ecc_mul_public(ECC_POINT* R, const uint64_t* k, const ECC_POINT* P, const ECC_CURVE* C);
void ecc_fixed_mul_public(ECC_POINT* R, const uint64_t* k, const ECC_CURVE* C);
// R = u1 G + u2 Q (Q affine) for public u1, u2; result Jacobian.
void ecc_mul2_public(ECC_POINT* R, const uint64_t* u1, const uint64_t* u2, const ECC_POINT* Q, const ECC_CURVE* C);

// Scalar helpers over C->n (values as limbs, normal form, below n).
// r = big-endian bytes mod n, for any length (constant time in the value).
void ecc_scalar_from_bytes(uint64_t* r, const unsigned char* in, int len, const ECC_MODN* M);
// r = a^-1 mod M in constant time (0 for 0); r may be a.
void ecc_mod_inv(uint64_t* r, const uint64_t* a, const ECC_MODN* M);
// r = a * b mod M and r = a + b mod M on normal-form values.
void ecc_mod_mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const ECC_MODN* M);
void ecc_mod_add(uint64_t* r, const uint64_t* a, const uint64_t* b, const ECC_MODN* M);
void ecc_mod_sub(uint64_t* r, const uint64_t* a, const uint64_t* b, const ECC_MODN* M);
// All-ones when a (M->limbs limbs) is zero, else 0.
uint64_t ecc_limbs_is_zero(const uint64_t* a, int limbs);
// 1 when a < M->m.
int ecc_limbs_below(const uint64_t* a, const ECC_MODN* M);
// ENUM <-> limbs: 0, or -1 when a is negative or does not fit `limbs`.
int ecc_enum_to_limbs(uint64_t* r, int limbs, const ENUM* a);
void ecc_limbs_to_enum(ENUM* r, const uint64_t* a, int limbs);
void ecc_limbs_to_bytes(unsigned char* out, int len, const uint64_t* a);

#ifdef QUELLON_TEST_HOOKS
// Test hook: while on (per thread), every field operation and the taken
// exceptional branches of the point formulas fold their kind into a digest,
// so tests can compare the operation sequences of two scalars.
void QLCI_ECTest_TraceOps(int on);
uint64_t QLCI_ECTest_OpDigest();
// Test hook: while on (per thread), P-256's field products take the rows
// without MULX/ADX even where the processor has them.
void QLCI_ECTest_PortableP256(int on);
#endif

#endif
