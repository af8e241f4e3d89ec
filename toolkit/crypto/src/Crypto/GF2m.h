// Arithmetic in the binary fields GF(2^m) of the binary curves (B-163,
// K-163, c2pnb163v1, B-233, K-233). An element is an ENUM read as a
// polynomial over GF(2): bit i of the magnitude is the coefficient of x^i;
// sign is ignored on input and written as 0.
//
// Conventions:
//  - The result comes first and may be the same record as any operand.
//  - Every zero form (len 0, or zero words under len) and untrimmed operands
//    are accepted; results are trimmed (len 0 for zero), except that
//    gf2m_reduction writes the one-word zero for the polynomial 1.
//  - A field polynomial is given either as an element (bits of its terms set)
//    or as an exponent list: m, the middle exponents in decreasing order,
//    then 0 for the term 1 (163, 7, 6, 3, 0 is x^163 + x^7 + x^6 + x^3 + 1).
//  - Products and squares of operands up to 10 words (m <= 320) are taken
//    with fixed-size work on the stack, without allocation, and neither
//    branch nor index memory on operand bits; the work depends only on the
//    operands' given lengths (len, zero top words included), so a zero or
//    short value given at the field's length costs what any other does.
//  - Routines return 0, ENUM_ERR_CAPACITY when a result would not fit the
//    record (r is then left as it was), or GF2M_ERR_ARG for a malformed
//    exponent list.
#ifndef QUELLON_CRYPTO_GF2M_H
#define QUELLON_CRYPTO_GF2M_H

#include <cstdint>

#include "Crypto/BigNum.h"

#define GF2M_ERR_ARG (-11)

// r = a + b (word-wise XOR). Also the field subtraction.
int gf2m_add(ENUM* r, const ENUM* a, const ENUM* b);
// r = a^2 as a polynomial (not reduced).
int gf2m_sqr(ENUM* r, const ENUM* a);
// r = a * b as a polynomial (not reduced); a and b may be the same record.
int gf2m_mult_fast(ENUM* r, const ENUM* a, const ENUM* b);
// The 64-bit carry-less product of two words as its high and low words.
void bn_GF2m_mul_1x1(uint32_t* hi, uint32_t* lo, uint32_t a, uint32_t b);

// r = a mod f, f as an exponent list (at most 16 entries with the final 0).
// A list starting with 0 (the polynomial 1) gives the one-word zero.
int gf2m_reduction(ENUM* r, const ENUM* a, const int32_t* list);
// r = a mod x^163 + x^7 + x^6 + x^3 + 1 (B-163, K-163).
int gf2m_reduction_163(ENUM* r, const ENUM* a);
// r = a mod x^233 + x^74 + 1 (B-233, K-233).
int gf2m_reduction_233(ENUM* r, const ENUM* a);
// r = a mod x^283 + x^12 + x^7 + x^5 + 1.
int gf2m_reduction_283(ENUM* r, const ENUM* a);

// r = a^-1 mod f, f an irreducible field polynomial given as an element.
// An a of degree m or more is reduced first. Zero (which has no inverse)
// gives zero. For f of degree up to 571 with at most 16 terms the inverse is
// a^(2^m - 2), a fixed sequence of squarings and products that does not
// depend on a; other f take the binary extended Euclid, which gives zero
// when a and f have a common factor.
void gf2m_inv_mod_element(ENUM* r, const ENUM* a, const ENUM* f);

// GF(2^233) (B-233, K-233) on four 64-bit limbs, bit i of the 256 the
// coefficient of x^i, reduced mod x^233 + x^74 + 1: results are below
// x^233, operands may be any four limbs, r may be an operand. A fixed
// instruction sequence on either word-product path; the inverse is
// a^(2^233 - 2) (zero for zero).
void gf2m233_mul(uint64_t r[4], const uint64_t a[4], const uint64_t b[4]);
void gf2m233_sqr(uint64_t r[4], const uint64_t a[4]);
void gf2m233_inv(uint64_t r[4], const uint64_t a[4]);

// Which word-product path the products and squares use: the processor's
// carry-less multiply (PCLMULQDQ) when present, else portable integer code.
// Both give identical results. Tests force either path.
enum QLCI_GF2M_Impl { QLCI_GF2M_IMPL_AUTO = 0, QLCI_GF2M_IMPL_PORTABLE = 1, QLCI_GF2M_IMPL_CLMUL = 2 };
// Sets the path for the calling thread; CLMUL falls back to portable when
// the processor lacks the instruction. Returns the path now in effect.
QLCI_GF2M_Impl QLCI_GF2M_ForceImpl(QLCI_GF2M_Impl impl);
// True when the processor offers the carry-less multiply.
bool QLCI_GF2M_HaveCLMUL();

#ifdef QUELLON_TEST_HOOKS
// Test hook: a per-thread count of the word products, squarings and
// folded words the routines have done, so tests can check that two
// operands of one field cost the same work.
uint64_t QLCI_GF2MTest_Work();
#endif

#endif
