// Routines the curve files share with one another (not for the schemes).
#ifndef QUELLON_CRYPTO_ECCINTERNAL_H
#define QUELLON_CRYPTO_ECCINTERNAL_H

#include "Crypto/ecc.h"

#ifdef QUELLON_TEST_HOOKS
void ecc_trace(int kind);
#define ECC_TRACE(k) ecc_trace(k)
#else
#define ECC_TRACE(k) ((void)0)
#endif

int ecc_modn_init(ECC_MODN* M, const uint64_t* m, int limbs);
// r = a^e in Montgomery form for a public exponent of ebits bits.
void ecc_mod_pow_mont(uint64_t* r, const uint64_t* a, const uint64_t* e, int ebits, const ECC_MODN* M);
// r = a^-1 c mod M for M of at most four limbs, a and c below M (0 for
// a = 0), in constant time (eccInv.cpp). With c = 1 the plain inverse; with
// c = M->rr the inverse of a Montgomery-form a in Montgomery form.
void ecc_mod_inv_scaled(uint64_t* r, const uint64_t* a, const uint64_t* c, const ECC_MODN* M);

int ecc_fe_is_one(const ECC_FE* a, const ECC_CURVE* C);
void ecc_dbl(ECC_POINT* R, const ECC_POINT* P, const ECC_CURVE* C);
// R = P + Q, P Jacobian, Q affine; infinity on either side by mask.
void ecc_madd(ECC_POINT* R, const ECC_POINT* P, const ECC_POINT* Q, const ECC_CURVE* C);
// R = P + Q, both Jacobian, prime curves, public operands (variable time).
void ecc_add_public(ECC_POINT* R, const ECC_POINT* P, const ECC_POINT* Q, const ECC_CURVE* C);
// The same for secret operands (prime curves): infinity and P = -Q by mask.
void ecc_add_secret(ECC_POINT* R, const ECC_POINT* P, const ECC_POINT* Q, const ECC_CURVE* C);
// R = -P where mask is all-ones, P where it is zero.
void ecc_neg_masked(ECC_POINT* R, const ECC_POINT* P, uint64_t mask, const ECC_CURVE* C);
void ecc_to_affine(ECC_POINT* R, const ECC_POINT* P, const ECC_CURVE* C);

int ecc_slot_mul(ECC_POINT* R, const ENUM* k, const ECC_POINT* P, const ECC_CURVE* C);
int ecc_slot_fixed_mul(ECC_POINT* R, const ENUM* k, const ECC_CURVE* C);
// Builds C's comb tables from C->G; 0 or -10 when memory runs out.
int ecc_comb_build(ECC_CURVE* C);
// Builds the signed-window table of C (P-256); 0 or -10.
int ecc_window_build(ECC_CURVE* C);

extern const ECC_METHOD ecc_prime_jacobian_method;
extern const ECC_METHOD ecc_gf2m_jacobian_method;

#endif
