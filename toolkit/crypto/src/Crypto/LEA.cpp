/*
 * Implements LEA: QLCI_LEA_set_key expands a 16-, 24- or 32-byte key into six round-key words per
 * round, and the one-block routines run those rounds on four little-endian words. For ECB, CTR and
 * the decryption of CBC and CFB, whole groups at the front of the data go to the vector code that
 * pathInEffect picks. The rest goes through the generic block modes with the one-block routines,
 * which continue from the iv or counter the vector code left. The context hooks copy the key into
 * scratch, expand it into the key record, run a mode over ctx->iv and wipe the record on the final
 * call.
 */
#include "Crypto/LEA.h"

#include <string.h>

#include "Crypto/BlockModes.h"
#include "Crypto/HashBytes.h"
#include "Crypto/LEAVector.h"
#include "QLCrypto/SymmetricContext.h"
#include "common/QLCIMemory.h"

namespace {

using qlhash::load_le32;
using qlhash::rotl32;
using qlhash::rotr32;
using qlhash::store_le32;

// The key-schedule constants delta[0..7] of the standard.
constexpr uint32_t kDelta[8] = {0xc3efe9db, 0x44626b02, 0x79e27c8a, 0x78df30ec,
                                0x715ea49e, 0xc785da0a, 0xe04ef22a, 0xe5c40957};

// Each round sets X0' = rol9((X0^k0)+(X1^k1)), X1' = ror5((X1^k2)+(X2^k3)), X2' =
// ror3((X2^k4)+(X3^k5)) and X3' = X0.
inline void encryptWords(const QLCI_LEA_KEY* key, uint32_t& x0, uint32_t& x1, uint32_t& x2,
                         uint32_t& x3) {
  const uint32_t* rk = key->rk;
  const int rounds = key->rounds;
  // Four rounds per step, renaming the words instead of moving them.
  int r = 0;
  // Rounds are 24, 28 or 32 from set_key, all multiples of four, so this loop covers every round.
  // After four renamings the names line up with the words again, so nothing is reordered at the
  // end.
  for (; r + 4 <= rounds; r += 4, rk += 24) {
    // The updates run from the last word back, so each one reads words not yet overwritten; x0 is
    // left alone and becomes the new fourth word.
    x3 = rotr32((x2 ^ rk[4]) + (x3 ^ rk[5]), 3);
    x2 = rotr32((x1 ^ rk[2]) + (x2 ^ rk[3]), 5);
    x1 = rotl32((x0 ^ rk[0]) + (x1 ^ rk[1]), 9);
    // state (x1, x2, x3, x0)
    x0 = rotr32((x3 ^ rk[10]) + (x0 ^ rk[11]), 3);
    x3 = rotr32((x2 ^ rk[8]) + (x3 ^ rk[9]), 5);
    x2 = rotl32((x1 ^ rk[6]) + (x2 ^ rk[7]), 9);
    // state (x2, x3, x0, x1)
    x1 = rotr32((x0 ^ rk[16]) + (x1 ^ rk[17]), 3);
    x0 = rotr32((x3 ^ rk[14]) + (x0 ^ rk[15]), 5);
    x3 = rotl32((x2 ^ rk[12]) + (x3 ^ rk[13]), 9);
    // state (x3, x0, x1, x2)
    x2 = rotr32((x1 ^ rk[22]) + (x2 ^ rk[23]), 3);
    x1 = rotr32((x0 ^ rk[20]) + (x1 ^ rk[21]), 5);
    x0 = rotl32((x3 ^ rk[18]) + (x0 ^ rk[19]), 9);
  }
}

}  // namespace

// An invalid length or a null pointer returns without touching key.
void QLCI_LEA_set_key(QLCI_LEA_KEY* key, const uint8_t* userKey, int keyLength) {
  if (key == nullptr || userKey == nullptr) return;
  if (keyLength != 16 && keyLength != 24 && keyLength != 32) return;
  uint32_t t[8];
  // t holds up to eight key words: 4, 6 or 8 for 16, 24 or 32 bytes.
  const int words = keyLength / 4;
  for (int i = 0; i < words; ++i) t[i] = load_le32(userKey + 4 * i);
  // 16 bytes gives 24 rounds, 24 bytes gives 28 and 32 bytes gives 32. For example 24/2+16 = 28
  // rounds fill 168 of the 192 rk words.
  const int rounds = keyLength / 2 + 16;
  uint32_t* rk = key->rk;
  if (keyLength == 16) {
    for (int i = 0; i < rounds; ++i, rk += 6) {
      // Four constants cycle for a 128-bit key, six for 192 and eight for 256. Each is rotated
      // further by the round and word index.
      const uint32_t d = kDelta[i & 3];
      t[0] = rotl32(t[0] + rotl32(d, i), 1);
      t[1] = rotl32(t[1] + rotl32(d, i + 1), 3);
      t[2] = rotl32(t[2] + rotl32(d, i + 2), 6);
      t[3] = rotl32(t[3] + rotl32(d, i + 3), 11);
      // A 128-bit key has only four schedule words, so T1 fills three of the six slots in the
      // order T0, T1, T2, T1, T3, T1.
      rk[0] = t[0]; rk[1] = t[1]; rk[2] = t[2]; rk[3] = t[1]; rk[4] = t[3]; rk[5] = t[1];
    }
  } else if (keyLength == 24) {
    for (int i = 0; i < rounds; ++i, rk += 6) {
      const uint32_t d = kDelta[i % 6];
      t[0] = rotl32(t[0] + rotl32(d, i), 1);
      t[1] = rotl32(t[1] + rotl32(d, i + 1), 3);
      t[2] = rotl32(t[2] + rotl32(d, i + 2), 6);
      t[3] = rotl32(t[3] + rotl32(d, i + 3), 11);
      t[4] = rotl32(t[4] + rotl32(d, i + 4), 13);
      t[5] = rotl32(t[5] + rotl32(d, i + 5), 17);
      for (int j = 0; j < 6; ++j) rk[j] = t[j];
    }
  } else {
    static const unsigned kRot[6] = {1, 3, 6, 11, 13, 17};
    for (int i = 0; i < rounds; ++i, rk += 6) {
      const uint32_t d = kDelta[i & 7];
      for (int j = 0; j < 6; ++j) {
        // The six words of round i are taken in turn from the eight-word ring. Round 1, for
        // example, uses t[6], t[7], t[0], t[1], t[2], t[3].
        uint32_t& w = t[(6 * i + j) & 7];
        w = rotl32(w + rotl32(d, i + j), kRot[j]);
        rk[j] = w;
      }
    }
  }
  key->rounds = rounds;
  // Wipes the expanded key words from the stack.
  QLCI_SecureZeroMemory(t, 0, sizeof t, 0, 0);
}

void QLCI_LEA_encrypt(uint8_t out[16], const uint8_t in[16], const QLCI_LEA_KEY* key) {
  uint32_t x0 = load_le32(in), x1 = load_le32(in + 4), x2 = load_le32(in + 8), x3 = load_le32(in + 12);
  encryptWords(key, x0, x1, x2, x3);
  store_le32(out, x0);
  store_le32(out + 4, x1);
  store_le32(out + 8, x2);
  store_le32(out + 12, x3);
}

// Rounds are undone from the last. ror9 undoes rol9, and rol5 and rol3 undo ror5 and ror3, after
// subtracting the keyed word before.
void QLCI_LEA_decrypt(uint8_t out[16], const uint8_t in[16], const QLCI_LEA_KEY* key) {
  uint32_t x0 = load_le32(in), x1 = load_le32(in + 4), x2 = load_le32(in + 8), x3 = load_le32(in + 12);
  for (int r = key->rounds - 1; r >= 0; --r) {
    const uint32_t* rk = key->rk + 6 * r;
    // Undo X' = (rol9(..), ror5(..), ror3(..), X0).
    uint32_t p0 = x3;
    // p1 needs p0, p2 needs p1 and p3 needs p2, so the words are recovered in order.
    uint32_t p1 = (rotr32(x0, 9) - (p0 ^ rk[0])) ^ rk[1];
    uint32_t p2 = (rotl32(x1, 5) - (p1 ^ rk[2])) ^ rk[3];
    uint32_t p3 = (rotl32(x2, 3) - (p2 ^ rk[4])) ^ rk[5];
    x0 = p0;
    x1 = p1;
    x2 = p2;
    x3 = p3;
  }
  store_le32(out, x0);
  store_le32(out + 4, x1);
  store_le32(out + 8, x2);
  store_le32(out + 12, x3);
}

namespace {

// Enc and Dec adapt the one-block routines to the (in, out) call order of the generic block modes.
struct Enc {
  const QLCI_LEA_KEY* k;
  void operator()(const uint8_t* in, uint8_t* out) const { QLCI_LEA_encrypt(out, in, k); }
};
struct Dec {
  const QLCI_LEA_KEY* k;
  void operator()(const uint8_t* in, uint8_t* out) const { QLCI_LEA_decrypt(out, in, k); }
};

}  // namespace

namespace {

// The path in effect for the calling thread: the widest the processor
// offers unless a test forced a narrower one.
thread_local QLCI_LEA_Impl tForced = QLCI_LEA_IMPL_AUTO;

// AUTO and forced AVX2 give AVX2 when the processor has it, else SSSE3, else portable. Forced
// SSSE3 skips AVX2. Forced PORTABLE always gives portable.
QLCI_LEA_Impl pathInEffect() {
  if (tForced == QLCI_LEA_IMPL_PORTABLE) return QLCI_LEA_IMPL_PORTABLE;
  if (tForced != QLCI_LEA_IMPL_SSSE3 && qlci::leaVectorHaveAvx2()) return QLCI_LEA_IMPL_AVX2;
  if (qlci::leaVectorHaveSsse3()) return QLCI_LEA_IMPL_SSSE3;
  return QLCI_LEA_IMPL_PORTABLE;
}

// The vector groups in the order to try: eight blocks, then four, so that
// at most three blocks are left for the one-block code.
struct VectorPaths {
  // Filled in the order tried. AVX2 gives {eight, four}, SSSE3 gives {four}, and portable leaves
  // both null.
  const qlci::LeaVectorOps* ops[2] = {nullptr, nullptr};
  VectorPaths() {
    const QLCI_LEA_Impl p = pathInEffect();
    int n = 0;
    if (p == QLCI_LEA_IMPL_AVX2) ops[n++] = qlci::leaVectorOps8();
    if (p != QLCI_LEA_IMPL_PORTABLE) ops[n++] = qlci::leaVectorOps4();
  }
};

// Runs the vector groups over the front of the data, moving in, out and
// length past what they handled.
template <class F>
void vectorFront(F run, const uint8_t*& in, uint8_t*& out, size_t& length) {
  // Paths are rebuilt on each call, so a change made by QLCI_LEA_ForceImpl takes effect on the
  // calling thread's next call.
  const VectorPaths paths;
  for (const qlci::LeaVectorOps* ops : paths.ops) {
    // A null slot ends the list.
    if (ops == nullptr) break;
    // run returns only whole groups and returns 0 below one group. With AVX2 and 200 bytes, the
    // eight-block code does 128, the four-block code does 64, and 8 bytes remain for the one-block
    // code.
    const size_t done = run(*ops);
    in += done;
    out += done;
    length -= done;
  }
}

}  // namespace

// Changes only the calling thread's choice.
QLCI_LEA_Impl QLCI_LEA_ForceImpl(QLCI_LEA_Impl impl) {
  tForced = impl;
  return pathInEffect();
}

void QLCI_LEA_ecb_encrypt(const uint8_t* in, uint8_t* out, size_t length, const QLCI_LEA_KEY* key) {
  vectorFront([&](const qlci::LeaVectorOps& v) { return v.ecb(key, in, out, length, true); }, in, out,
              length);
  qlci::ecbMode(Enc{key}, in, out, length);
}
void QLCI_LEA_ecb_decrypt(const uint8_t* in, uint8_t* out, size_t length, const QLCI_LEA_KEY* key) {
  vectorFront([&](const qlci::LeaVectorOps& v) { return v.ecb(key, in, out, length, false); }, in, out,
              length);
  qlci::ecbMode(Dec{key}, in, out, length);
}
// Each CBC encryption block needs the previous ciphertext, so there is no vector path.
void QLCI_LEA_cbc_encrypt(const uint8_t* in, uint8_t* out, size_t length, const QLCI_LEA_KEY* key,
                          uint8_t* iv) {
  qlci::cbcEncryptMode(Enc{key}, in, out, length, iv);
}
void QLCI_LEA_cbc_decrypt(const uint8_t* in, uint8_t* out, size_t length, const QLCI_LEA_KEY* key,
                          uint8_t* iv) {
  // The vector code leaves iv at the last ciphertext block it consumed, so cbcDecryptMode chains
  // on from there.
  vectorFront([&](const qlci::LeaVectorOps& v) { return v.cbcDecrypt(key, in, out, length, iv); }, in,
              out, length);
  qlci::cbcDecryptMode(Dec{key}, in, out, length, iv);
}
// The stream modes of LEA restart their keystream position on every call,
// so the whole blocks at the front never depend on an earlier call's tail.
void QLCI_LEA_cfb128_encrypt(const uint8_t* in, uint8_t* out, size_t length,
                             const QLCI_LEA_KEY* key, uint8_t* iv) {
  int pos = 0;
  qlci::cfbMode(Enc{key}, in, out, length, iv, &pos, true);
}
void QLCI_LEA_cfb128_decrypt(const uint8_t* in, uint8_t* out, size_t length,
                             const QLCI_LEA_KEY* key, uint8_t* iv) {
  vectorFront([&](const qlci::LeaVectorOps& v) { return v.cfbDecrypt(key, in, out, length, iv); }, in,
              out, length);
  int pos = 0;
  // Both CFB directions use the forward cipher for the keystream.
  qlci::cfbMode(Enc{key}, in, out, length, iv, &pos, false);
}
// OFB's keystream feeds on itself block after block, so it runs only one block at a time.
void QLCI_LEA_ofb_encrypt(const uint8_t* in, uint8_t* out, size_t length, const QLCI_LEA_KEY* key,
                          uint8_t* iv) {
  int pos = 0;
  qlci::ofbMode(Enc{key}, in, out, length, iv, &pos);
}
void QLCI_LEA_ctr_encrypt(const uint8_t* in, uint8_t* out, size_t length, const QLCI_LEA_KEY* key,
                          uint8_t* counter) {
  // The vector code advances counter by the blocks it used before ctrMode takes the remainder.
  vectorFront([&](const qlci::LeaVectorOps& v) { return v.ctr(key, in, out, length, counter); }, in,
              out, length);
  qlci::ctrMode(Enc{key}, in, out, length, counter);
}

// Zeroes keyLength + 1 bytes of scratch and copies the raw key in. ctx is not read here.
int QLCI_GenerateKeyLEA(CRYPTO_CTX* ctx, uint8_t* scratch, const uint8_t* key, int keyLength) {
  QLCI_SecureZeroMemory(scratch, 0, static_cast<unsigned>(keyLength) + 1, 0, 0);
  memcpy(scratch, key, static_cast<size_t>(keyLength));
  return 0;
}

// Expects scratch already filled by QLCI_GenerateKeyLEA. ctx->keyLen chooses 24, 28 or 32 rounds,
// and keyRecord must hold a QLCI_LEA_KEY.
int QLCI_GetKeyLEA(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* scratch) {
  QLCI_LEA_set_key(reinterpret_cast<QLCI_LEA_KEY*>(keyRecord), scratch, ctx->keyLen);
  // The raw key is wiped as soon as it is expanded, so scratch no longer holds it.
  QLCI_SecureZeroMemory(scratch, 0, static_cast<unsigned>(ctx->keyLen), 0, 0);
  return 0;
}

namespace {

const QLCI_LEA_KEY* leaKey(const uint8_t* keyRecord) {
  return reinterpret_cast<const QLCI_LEA_KEY*>(keyRecord);
}

// Output length equals input length because no mode here pads. On the final call the key record is
// zeroed and isFinal cleared, so QLCI_GetKeyLEA must fill the record again before it is used.
int finishCall(CRYPTO_CTX* ctx, uint8_t* keyRecord, int* outLength, int inLength) {
  *outLength = inLength;
  if (ctx->isFinal == 1) {
    QLCI_SecureZeroMemory(keyRecord, 0, sizeof(QLCI_LEA_KEY), 0, 0);
    ctx->isFinal = 0;
  }
  return 0;
}

}  // namespace

// Adapts a mode taking an iv or counter to the context's call shape, passing ctx->iv so the
// chaining value persists across calls.
#define LEA_SLOT(NAME, CALL)                                                                  \
  int NAME(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLength,                 \
           const uint8_t* in, int inLength) {                                                 \
    CALL(in, out, static_cast<size_t>(inLength), leaKey(keyRecord), ctx->iv);                 \
    return finishCall(ctx, keyRecord, outLength, inLength);                                   \
  }
// ECB has no chaining value, so ctx->iv is not passed.
#define LEA_ECB_SLOT(NAME, CALL)                                                              \
  int NAME(CRYPTO_CTX* ctx, uint8_t* keyRecord, uint8_t* out, int* outLength,                 \
           const uint8_t* in, int inLength) {                                                 \
    CALL(in, out, static_cast<size_t>(inLength), leaKey(keyRecord));                          \
    return finishCall(ctx, keyRecord, outLength, inLength);                                   \
  }

// OFB and CTR XOR a keystream, so their decryption slots reuse the encryption functions.
LEA_ECB_SLOT(QLCI_EncryptLEA_ECB, QLCI_LEA_ecb_encrypt)
LEA_ECB_SLOT(QLCI_DecryptLEA_ECB, QLCI_LEA_ecb_decrypt)
LEA_SLOT(QLCI_EncryptLEA_CBC, QLCI_LEA_cbc_encrypt)
LEA_SLOT(QLCI_DecryptLEA_CBC, QLCI_LEA_cbc_decrypt)
LEA_SLOT(QLCI_EncryptLEA_OFB, QLCI_LEA_ofb_encrypt)
LEA_SLOT(QLCI_DecryptLEA_OFB, QLCI_LEA_ofb_encrypt)
LEA_SLOT(QLCI_EncryptLEA_CFB, QLCI_LEA_cfb128_encrypt)
LEA_SLOT(QLCI_DecryptLEA_CFB, QLCI_LEA_cfb128_decrypt)
LEA_SLOT(QLCI_EncryptLEA_CTR, QLCI_LEA_ctr_encrypt)
LEA_SLOT(QLCI_DecryptLEA_CTR, QLCI_LEA_ctr_encrypt)

#define LEA_BINDING(NAME, KEYLEN, BITS)                                                     \
  const QLCI_SymmetricBinding NAME = {                                                      \
      KEYLEN, 16, BITS, QLCI_GenerateKeyLEA, QLCI_GetKeyLEA,                                \
      {QLCI_EncryptLEA_ECB, QLCI_EncryptLEA_CBC, QLCI_EncryptLEA_OFB, QLCI_EncryptLEA_CFB,  \
       QLCI_EncryptLEA_CTR},                                                                \
      {QLCI_DecryptLEA_ECB, QLCI_DecryptLEA_CBC, QLCI_DecryptLEA_OFB, QLCI_DecryptLEA_CFB,  \
       QLCI_DecryptLEA_CTR},                                                                \
  };
LEA_BINDING(QLCI_LEA128_Binding, 16, 128)
LEA_BINDING(QLCI_LEA192_Binding, 24, 192)
LEA_BINDING(QLCI_LEA256_Binding, 32, 256)
