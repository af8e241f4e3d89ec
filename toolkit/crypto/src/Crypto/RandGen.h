// The crypto core's random generators and their selector:
//  - FIPS 186-2 (change notice 1) general-purpose generator over the SHA-1
//    G function: C_RAND_Bytes;
//  - HMAC-DRBG, instantiated afresh for every request and run twice for a
//    continuous test: QLCI_RAND_Bytes_X9_62;
//  - an MD5-stirred pool: QLCI_Random_MD5.
// All three share one process-wide 32-byte seed state, refreshed before
// every FIPS 186-2 and HMAC-DRBG request from the clock and 32 bytes of the
// operating system's generator. Process-wide state is guarded by one mutex,
// so the 20 server threads may draw at once.
//
// Results: 0 when all requested bytes were delivered; otherwise a code of
// the random family (QLC_ERR_RAND_*) and the output holds no random bytes
// (callers must never use it as key material).
#ifndef QUELLON_CRYPTO_RANDGEN_H
#define QUELLON_CRYPTO_RANDGEN_H

#include <cstdint>

#include "Crypto/ENUM.h"

struct CRYPTO_CTX;

// A request could not be served: the continuous test failed, the block
// check of the FIPS 186-2 loop fired, or the generator met equal XKEY and
// XSEED. Nothing was delivered.
#define QLC_ERR_RAND_NOT_DELIVERED 0x11000003
// Scratch memory could not be allocated; nothing was delivered.
#define QLC_ERR_RAND_ALLOC 0x11000004
// A negative length.
#define QLC_ERR_RAND_LENGTH 0x11000005

// Largest single HMAC-DRBG request (5000 bits); longer requests are served
// in chunks of this size.
#define QLCI_X9_62_MAX_REQUEST 625

// Puts the generator for id into ctx's random slot (101, 102, 440, 460,
// 461, 470-472: FIPS 186-2; 103: HMAC-DRBG; others: MD5 pool). Returns 0.
int QLCI_GetRandomContext(CRYPTO_CTX* ctx, int id);

// Random-slot functions: (buf, len, mode); QLC_ERR_RAND_NULL_OUTPUT for a
// null buf, else the generator's result.
int QLCI_RAND_Bytes_Random_X9_31(uint8_t* buf, int len, int mode);
int QLCI_RAND_Bytes_Random_X9_62(uint8_t* buf, int len, int mode);
int MD5_Random(uint8_t* buf, int len, int mode);

// len bytes from the FIPS 186-2 generator. mode is accepted and ignored:
// a fixed generator key would hand every caller the same, known bytes.
int C_RAND_Bytes(unsigned char* out, int len, int mode);
// len bytes from the HMAC-DRBG generator, in chunks of at most 625 bytes.
int QLCI_RAND_Bytes_X9_62(unsigned char* out, int len, int mode);
// len bytes from the MD5 pool; the bytes buf holds are mixed in first.
int QLCI_Random_MD5(unsigned char* buf, int len);
// A random number of exactly `bits` bits (top bit, or top two bits when
// topTwo is 1; odd when odd is 1). Returns 0 or a generator/capacity code
// (out is then left as it was).
int C_NUM_Random(ENUM* out, int bits, int topTwo, int odd);

// Internals, exposed for the tests.
int QLCI_RAND_GenSeed_SHA256();
// The same refresh under the name the public-key half calls.
int QLCI_GenerateSeedKeyRandom();
int QLCI_X9RandomBytes(const uint8_t xkey[20], const uint8_t xseed[20], uint8_t* out, int len,
                       uint8_t newXkey[20]);
void QLCI_SHA1_function_G(const uint8_t in[64], uint8_t out[20]);
void QLCI_MD5_Seed(const uint8_t* buf, int len);

// Error-report and module-state hooks called after a failed continuous
// test (weak: the module-state code may provide its own).
int QLCI_Internal_ErrorMessage(uint32_t code);
int QLCI_Internal_CS(int state);

#ifdef QUELLON_TEST_HOOKS
// Test hooks: overwrite the 32-byte seed state; make the next n seed
// refreshes add nothing from the clock or the operating system, so a run
// starts from a chosen XKEY; force the next HMAC-DRBG continuous test to
// fail; read or install the MD5 pool; count the hook calls.
void QLCI_RandTest_SetSeedState(const uint8_t seed[32]);
void QLCI_RandTest_GetSeedState(uint8_t seed[32]);
void QLCI_RandTest_FreezeRefresh(int n);
void QLCI_RandTest_FailNextContinuous(int n);
// Makes the next n FIPS 186-2 chunks (C_RAND_Bytes) deliver nothing.
void QLCI_RandTest_FailNextFips(int n);
int QLCI_RandTest_PoolNum();
// Installs a seeded MD5 pool: its first num bytes, fill count and index.
void QLCI_RandTest_SetPool(const uint8_t* pool, int num, int index);
int QLCI_RandTest_HookCalls();
#endif

#endif
