// Montgomery exponentiation for moduli of exactly 16 or 32 64-bit limbs
// (1024 and 2048 bits: the CRT halves of RSA-2048 and RSA-4096, and the
// RSA-2048 modulus itself). The sizes are fixed at compile time so every
// row of products is unrolled; BigNumExp's general engine handles the rest.
//
// Exponents longer than 32 bits run a fixed 5-bit window whose table entry
// is read by a full masked scan, so neither the products performed nor the
// memory touched depend on the exponent's bits. Exponents of at most 32 bits
// are public (RSA's e) and take square-and-multiply.
#ifndef QUELLON_CRYPTO_BIGNUMMONTFIXED_H
#define QUELLON_CRYPTO_BIGNUMMONTFIXED_H

#include <cstdint>

// out = x^e mod N, all little-endian 64-bit limbs of length n (16 or 32).
// N odd, x < N, rr = 2^(128 n) mod N; e has (ebits + 63) / 64 limbs and
// ebits >= 1 is its bit length. adx selects the MULX/ADCX/ADOX rows (the
// caller checks the processor). Returns false, touching nothing, for any
// other n.
bool QLCI_MontExpFixed(uint64_t* out, const uint64_t* x, const uint64_t* e, int ebits, const uint64_t* N,
                       const uint64_t* rr, int n, bool adx);

// For k = 0, 1: out[k] = x[k]^e[k] mod N[k] with the same n for both (the
// CRT halves of an RSA private operation), worked in lock step so that one
// half's products fill the other's waits. Conditions as above for each
// half, and ebits[k] <= 64 n. Returns false, touching nothing, otherwise.
// The number of windows covers the longer modulus as well, so exponents
// below their moduli do not show their length.
bool QLCI_MontExpFixedPair(uint64_t* const out[2], const uint64_t* const x[2], const uint64_t* const e[2],
                           const int ebits[2], const uint64_t* const N[2], const uint64_t* const rr[2], int n,
                           bool adx);

// Whether the exponentiation may use the MULX/ADCX/ADOX rows: the
// processor has them and no test has forced the portable rows.
bool QLCI_MontFixedUseAdx();

#ifdef QUELLON_TEST_HOOKS
// Test hook: the number of 5-bit windows the calling thread's last
// QLCI_MontExpFixedPair ran.
int QLCI_MontFixedTest_LastPairWindows();
#endif

#endif
