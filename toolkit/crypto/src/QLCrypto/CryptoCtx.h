// CRYPTO_CTX: the state of one cipher, hash, MAC, random, asymmetric or key
// agreement operation of the crypto core. A selector binds a zero-filled
// record to one algorithm by storing its ids and lengths and filling the
// operation slots; the streaming layers then drive the slots. One record
// belongs to one thread for one operation.
#pragma once

#include <stdint.h>

#include "QLCrypto/QLCrypto.h"

// Bytes of the key record every context may carry: room for any cipher's key
// schedule, an RSA_KEY, a KCDSA_KEY or an EC key record.
#define QLCI_KEY_RECORD_SIZE 41002
// Bytes of the scratch area in which a cipher key is prepared before it is
// installed in the key record; the streaming layer wipes the first
// QLCI_SCRATCH_WIPE_SIZE of them.
#define QLCI_SCRATCH_SIZE 4170
#define QLCI_SCRATCH_WIPE_SIZE 4168
// Bytes at the start of a key record that hold the key material of every
// symmetric layout (AES 128 words + pending length + rounds, LEA 192 words +
// rounds, SEED/DES/RC2 128 bytes, 3DES 384 bytes, RC5 140 bytes, ARIA raw
// key). A symmetric context's record and scratch area are cleared and wiped
// over this span only, so a cipher's key preparation and key schedule must
// stay within it.
#define QLCI_SYM_KEY_SPAN 1024
// Sizes of the hash and MAC working areas: the hash area holds any hash
// context (sized for SHA-512), the MAC area any MAC context (sized for
// HMAC-SHA-512: a SHA-512 context and a 128-byte outer pad, or DES CBC-MAC).
#define QLCI_HASH_STATE_SIZE 512
#define QLCI_MAC_STATE_SIZE 1024
// Partial-block buffer of a symmetric context: block length + 2 bytes.
#define QLCI_PARTIAL_SIZE (16 + 2)

// Cipher slots (every slot returns 0; none reports an error).
typedef int (*QLCI_GenerateKeyFn)(CRYPTO_CTX* ctx, uint8_t* scratch, const uint8_t* key,
                                  int keyLength);
typedef int (*QLCI_GetKeyFn)(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* scratch);
// Symmetric encrypt/decrypt over whole blocks; also the asymmetric
// encrypt/decrypt slot (key record, output, output length, input, length).
typedef int (*QLCI_CipherFn)(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLength,
                             const uint8_t* in, int inLength);
// Random slot: fills buf with len bytes; mode is the test flag.
typedef int (*QLCI_RandomFn)(uint8_t* buf, int len, int mode);
// Digest slots.
typedef int (*QLCI_DigestInitFn)(CRYPTO_CTX* ctx);
typedef int (*QLCI_DigestUpdateFn)(CRYPTO_CTX* ctx, const uint8_t* data, int length);
typedef int (*QLCI_DigestFinalFn)(CRYPTO_CTX* ctx, uint8_t* out, int* outLength);
// MAC slots.
typedef int (*QLCI_MacInitFn)(CRYPTO_CTX* ctx, const uint8_t* key, int keyLength);
typedef int (*QLCI_MacUpdateFn)(CRYPTO_CTX* ctx, const uint8_t* data, int length);
typedef int (*QLCI_MacFinalFn)(CRYPTO_CTX* ctx, uint8_t* out, int* outLength);
// Asymmetric slots.
typedef int (*QLCI_GenerateKeyPairFn)(CRYPTO_CTX* ctx, uint8_t* pub, int* pubLength, uint8_t* priv,
                                      int* privLength, const uint8_t* exponent, int exponentCount);
typedef int (*QLCI_LoadKeyFn)(CRYPTO_CTX* ctx, uint8_t* keyRecord, const uint8_t* der);
typedef int (*QLCI_LoadParamsFn)(CRYPTO_CTX* ctx, uint8_t* keyRecord);
typedef int (*QLCI_SignFn)(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLength,
                           const uint8_t* digest, int digestLength);
typedef int (*QLCI_VerifyFn)(CRYPTO_CTX* ctx, uint8_t* keyRecord, const uint8_t* digest,
                             int digestLength, const uint8_t* sig, int sigLength);
typedef int (*QLCI_KeyAgreementFn)(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out,
                                   int* outLength);
typedef int (*QLCI_PubKeyCheckFn)(CRYPTO_CTX* ctx, uint8_t* keyRecord);
typedef int (*QLCI_DecompressFn)(CRYPTO_CTX* ctx, int form, const uint8_t* x, int xLength,
                                 uint8_t* out, int* outLength);

struct CRYPTO_CTX {
  int32_t ctxClass;    // QLC_CLASS_*: 0 unbound (hash, MAC, random), 1 symmetric, 2 asymmetric, 3 agreement
  int32_t asymId;      // key type or signature id
  int32_t algId;       // cipher id 410-472
  int32_t hashId;      // hash id 210-231
  int32_t macId;       // MAC id 300-316
  int32_t schemeCh;    // scheme or curve character 31-47
  int32_t agreeCh;     // key-agreement curve character 36-46
  int32_t pubKeyLen;   // minimum (then actual) public-key DER length
  int32_t privKeyLen;  // minimum (then actual) private-key DER length
  int32_t blockLen;    // cipher block length; MAC length; asymmetric output size
  int32_t digestLen;   // digest length of the bound hash (HMAC: the MAC length)
  int32_t testFlag;    // 1 selects the fixed test values of the asymmetric operations
  int32_t padType;     // padding id 21-28
  int32_t isFinal;     // stage flag: set by the encryption final step, cleared by the slot that sees it
  uint8_t* dataBuf;    // symmetric: partial block (blockLen + 2 bytes); asymmetric: input copy
  int32_t dataLen;     // bytes in dataBuf
  uint8_t* keyCopy;    // asymmetric: copy of the DER key
  int32_t keyCopyLen;  // its length (symmetric: nominal key size 128, 192 or 256)
  uint8_t* paramCopy;  // copy of the KCDSA domain parameters
  int32_t paramLen;
  uint8_t keyArea[256];  // reserved key bytes, wiped at release
  int32_t keyLen;        // cipher key length (minimum); 0 for other classes
  uint8_t iv[256];       // chaining value of the bound mode
  int32_t ivLen;         // 0 in ECB, else the cipher's IV length
  int32_t feedbackPos;   // position inside the current CFB/OFB keystream block
  int32_t modBits;       // 1024-4096 RSA, 1024/2048 KCDSA, 512 EC types
  uint8_t* keyRecord;    // zero-filled key record, or null
  int32_t keyRecordLen;  // its size: QLCI_KEY_RECORD_SIZE for a symmetric
                         // context, the algorithm's key record otherwise
  int32_t keyLoaded;     // asymmetric: the operation's key is in the record
  int32_t prefixDone;    // KCDSA: the key prefix z has entered the digest
  // Verification: the message digest, finished by the first Final, so a
  // Final that failed can be repeated with another signature over the same
  // message (the hash state cannot be finished twice).
  uint8_t msgDigest[64];
  int32_t msgDigestLen;  // 0 until the digest is finished

  alignas(16) uint8_t hashState[QLCI_HASH_STATE_SIZE];
  alignas(16) uint8_t macState[QLCI_MAC_STATE_SIZE];

  // Slots, filled by the selectors.
  QLCI_RandomFn random;
  QLCI_GenerateKeyFn generateKey;
  QLCI_GenerateKeyPairFn generateKeyPair;
  QLCI_GetKeyFn getKey;
  QLCI_LoadKeyFn loadPublicKey;
  QLCI_LoadKeyFn loadPrivateKey;
  QLCI_LoadParamsFn loadParams;
  QLCI_CipherFn encrypt;
  QLCI_CipherFn decrypt;
  QLCI_SignFn sign;
  QLCI_VerifyFn verify;
  QLCI_DigestInitFn digestInit;
  QLCI_DigestUpdateFn digestUpdate;
  QLCI_DigestFinalFn digestFinal;
  QLCI_MacInitFn macInit;
  QLCI_MacUpdateFn macUpdate;
  QLCI_MacFinalFn macFinal;
  QLCI_KeyAgreementFn keyAgreement;
  QLCI_PubKeyCheckFn pubKeyCheck;
  QLCI_DecompressFn decompress;

  // Storage for dataBuf of a symmetric context, so that binding a cipher
  // needs no allocation for its partial block.
  uint8_t partialStore[QLCI_PARTIAL_SIZE];
};

// Allocates a zero-filled context into *out. 0, QLC_ERR_NULL_CTX for a null
// out, or QLC_ERR_ALLOC (after printing the allocation-failure line).
int initCryptoCtx(CRYPTO_CTX** out);

// Wipes every buffer and key area of *ctx, frees them and the context, and
// sets *ctx to null. A null ctx or *ctx does nothing. Returns 0.
int finalCryptoCtx(CRYPTO_CTX** ctx);

