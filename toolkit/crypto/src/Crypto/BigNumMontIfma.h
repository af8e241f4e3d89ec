// Two independent modular exponentiations with moduli of at most 1024 bits
// (the CRT halves of an RSA-2048 private operation) run side by side on
// AVX-512 IFMA, in radix 2^52. Each product's reduction waits on a chain of
// scalar steps (one multiple of N per digit); interleaving the two halves
// fills that wait.
//
// The exponent is processed in fixed 5-bit windows with masked table
// reads for both halves, so neither the products nor the memory touched
// depend on the exponent bits. The number of windows covers the longer
// modulus, so exponents below their moduli do not show their length.
//
// A single exponentiation with a public exponent and a 2048-bit modulus (RSA
// verification and encryption) runs the same products on 40 digits.
#ifndef QUELLON_CRYPTO_BIGNUMMONTIFMA_H
#define QUELLON_CRYPTO_BIGNUMMONTIFMA_H

#include <cstdint>

// Whether the processor (and the operating system's register saving)
// offers AVX-512F, AVX-512VL and IFMA.
bool QLCI_IfmaAvailable();

// For k = 0, 1: out[k] = x[k]^e[k] mod N[k], numbers as 16 little-endian
// 64-bit limbs. N[k] odd and > 1, x[k] < N[k], rr[k] = 2^2080 mod N[k];
// e[k] has (ebits[k] + 63) / 64 limbs, 1 <= ebits[k] <= 2048. Call only
// when QLCI_IfmaAvailable().
void QLCI_MontExpIfmaPair(uint64_t* const out[2], const uint64_t* const x[2], const uint64_t* const e[2],
                          const int ebits[2], const uint64_t* const N[2], const uint64_t* const rr[2]);

// out = x^e mod N, numbers as 32 little-endian 64-bit limbs: one chain,
// plain square-and-multiply, for public exponents only (the products taken
// follow the exponent bits). N odd, x < N, rr = 2^4160 mod N;
// e has (ebits + 63) / 64 limbs, ebits >= 1 and its top bit set. Call only
// when QLCI_IfmaAvailable().
void QLCI_MontExpIfmaPublic(uint64_t* out, const uint64_t* x, const uint64_t* e, int ebits, const uint64_t* N,
                            const uint64_t* rr);

// QLCI_IfmaAvailable(), unless a test has switched the IFMA paths off.
bool QLCI_IfmaEnabled();

#ifdef QUELLON_TEST_HOOKS
// Test hook: the number of modular products the calling thread's last
// QLCI_MontExpIfmaPair made.
int QLCI_MontIfmaTest_LastProducts();
#endif

#endif
