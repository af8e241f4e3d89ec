// QLC_GenerateKeyPair: new RSA, ECDSA and EC-KCDSA key pairs as DER, each
// proved by a pairwise test before it is handed out where the key type has
// one. A pair that fails its test is wiped and reported, never returned.
#include <stdlib.h>
#include <string.h>

#include "QLCrypto/AsymmetricContext.h"
#include "QLCrypto/AsymmetricStream.h"
#include "QLCrypto/KeyPairTest.h"
#include "QLCrypto/ModuleState.h"
#include "QLCrypto/QLCrypto.h"
#include "common/QLCIMemory.h"

namespace {

// Generates a key pair through QLCI_GenerateKeyPair after checking the caller's buffers against
// fixed sizes per type, then runs a pairwise test for the two RSA types and the five curve types
// the code knows. sizesOf answers capacities, ecPlan picks the signature and curve, and
// rsaPairwise or ecPairwise proves the pair in Wiped buffers. A per-thread test hook can turn the
// next passing tests into failures. On failure both outputs are zeroed over their generated
// lengths and both lengths are set to 0.
struct PairSizes {
  int keyType, pub, priv;
};
// Required capacities in bytes for each key type. A size query answers with these, and a smaller
// buffer is refused before anything is generated.
constexpr PairSizes kSizes[] = {
    {511, 200, 640},  {512, 400, 1200}, {513, 600, 1800}, {514, 800, 2400},
    {541, 65, 27},    {571, 65, 27},    {542, 76, 32},    {572, 76, 32},
    {543, 81, 35},    {573, 81, 35},    {544, 92, 40},    {574, 92, 40},
    {546, 120, 56},   {551, 70, 29},    {561, 70, 29},    {564, 70, 29},
    {575, 70, 29},    {578, 70, 29},    {581, 70, 29},    {552, 87, 37},
    {562, 87, 37},    {576, 87, 37},    {579, 87, 37},
};

// Linear search; an id missing from the table gives nullptr, which the caller reports as an
// unknown key pair id.
const PairSizes* sizesOf(int keyType) {
  for (const auto& s : kSizes)
    if (s.keyType == keyType) return &s;
  return nullptr;
}

// Signature id and curve of the ECDSA pairwise test; 0 for none.
void ecPlan(int keyType, int* sigId, int* ch) {
  *sigId = 0;
  *ch = 0;
  // Every other type keeps 0 and 0, and QLC_GenerateKeyPair then returns that type without a
  // pairwise test.
  switch (keyType) {
    case 543: *sigId = 733; *ch = QLC_CURVE_P224; break;
    case 544: *sigId = 734; *ch = QLC_CURVE_P256; break;
    case 546: *sigId = 734; *ch = QLC_CURVE_P384; break;
    case 552: *sigId = 733; *ch = QLC_CURVE_B233; break;
    case 562: *sigId = 733; *ch = QLC_CURVE_K233; break;
    default: break;
  }
}

// Owns a zero-filled heap buffer of n bytes and zeroes it before freeing, so intermediate results
// do not linger. A failed allocation leaves p null, and callers check for that.
struct Wiped {
  uint8_t* p;
  size_t n;
  explicit Wiped(size_t len) : p(static_cast<uint8_t*>(calloc(1, len))), n(len) {
    if (p == nullptr) QLCI_ReportAllocFail();
  }
  ~Wiped() {
    if (p == nullptr) return;
    QLCI_SecureZeroMemory(p, 0, static_cast<unsigned>(n), 0, 0);
    free(p);
  }
};

#ifdef QUELLON_TEST_HOOKS
// Count of upcoming passing pairwise tests to report as failed on this thread;
// QLCI_KeyPairTest_FailNext sets it.
thread_local int t_failNext = 0;
#endif

// Uses up one pending forced failure. Without QUELLON_TEST_HOOKS it always returns false.
bool injectedFailure() {
#ifdef QUELLON_TEST_HOOKS
  if (t_failNext > 0) {
    --t_failNext;
    return true;
  }
#endif
  return false;
}

// The private-key operation over the test message, then the public-key
// operation over its result, must give the message back.
bool rsaPairwise(const uint8_t* pub, int pubLen, const uint8_t* priv, int privLen) {
  // k is the modulus length in bytes, read from the private key. Both buffers below get two spare
  // bytes.
  const int k = GetRSAKeyLength(QLC_SCHEME_RSA_PRIVATE, priv, privLen);
  if (privLen <= 0 || !QLCI_RSASupportedLength(k) || k < QLC_SELF_PLAIN_LEN) return false;
  Wiped block(static_cast<size_t>(k) + 2), back(static_cast<size_t>(k) + 2);
  if (block.p == nullptr || back.p == nullptr) return false;
  int len = k + 2;
  // Maps the length to a key type: k = 128 gives QLC_KEY_RSA1024, 256 gives QLC_KEY_RSA1024 + 1
  // and 384 gives + 2.
  const int type = QLC_KEY_RSA1024 + (k / 128 - 1);
  if (QLCI_EncryptData_Asymmetric(type, QLC_SCHEME_RSA_PRIVATE, priv, privLen, QLC_SELF_PLAIN,
                                  QLC_SELF_PLAIN_LEN, block.p, &len, 0) != 0)
    return false;
  const int kPub = GetRSAKeyLength(QLC_SCHEME_RSA_PUBLIC, pub, pubLen);
  // The block from the private key must be exactly the public modulus long, so a public key of
  // another size fails here.
  if (!QLCI_RSASupportedLength(kPub) || len != kPub) return false;
  int backLen = k + 2;
  if (QLCI_DecryptData_Asymmetric(type, QLC_SCHEME_RSA_PUBLIC, pub, pubLen, block.p, len, back.p,
                                  &backLen, 0) != 0)
    return false;
  // Length and bytes must both match, so a shorter result with a matching prefix still fails.
  return backLen == QLC_SELF_PLAIN_LEN && memcmp(back.p, QLC_SELF_PLAIN, QLC_SELF_PLAIN_LEN) == 0;
}

// A signature with fresh random values over the test message verifies
// with the new public key.
bool ecPairwise(int sigId, int ch, const uint8_t* pub, int pubLen, const uint8_t* priv,
                int privLen) {
  // A null output makes this call ask only for the signature size.
  int size = 0;
  if (QLC_Sign(sigId, ch, priv, privLen, nullptr, 0, QLC_SELF_PLAIN, QLC_SELF_PLAIN_LEN, nullptr,
               &size, 0) != 0 ||
      size <= 0)
    return false;
  Wiped sig(static_cast<size_t>(size) + 2);
  if (sig.p == nullptr) return false;
  int sigLen = size + 2;
  // The 39 characters and six of the zero bytes after them.
  const int msgLen = QLC_SELF_PLAIN_LEN + 6;
  if (QLC_Sign(sigId, ch, priv, privLen, nullptr, 0, QLC_SELF_PLAIN, msgLen, sig.p, &sigLen, 0) != 0)
    return false;
  return QLC_Verify(sigId, ch, pub, pubLen, nullptr, 0, QLC_SELF_PLAIN, msgLen, sig.p, sigLen, 0) ==
         0;
}

}  // namespace

#ifdef QUELLON_TEST_HOOKS
void QLCI_KeyPairTest_FailNext(int n) { t_failNext = n; }
#endif

extern "C" QL_EXPORT int QLC_GenerateKeyPair(int keyType, unsigned char* pub, int* pubLen,
                                             unsigned char* priv, int* privLen,
                                             unsigned char* params, int* paramsLen) {
  const PairSizes* sizes = sizesOf(keyType);
  if (sizes == nullptr) return QLC_ERR_UNKNOWN_KEYPAIR_ID;
  // A null buffer turns the call into a size query. Both lengths are still needed to receive the
  // answer.
  if (pubLen == nullptr || privLen == nullptr) return QLC_ERR_OUTPUT_SIZE;
  if (pub == nullptr || priv == nullptr) {
    *pubLen = sizes->pub;
    *privLen = sizes->priv;
    return 0;
  }
  // Both capacities are checked before anything is generated, so a refused call writes nothing.
  if (*pubLen < sizes->pub || *privLen < sizes->priv) return QLC_ERR_OUTPUT_SIZE;
  int rc = QLCI_GenerateKeyPair(keyType, pub, pubLen, priv, privLen, params, paramsLen);
  if (rc != 0) return rc;

  const bool rsa = keyType == QLC_KEY_RSA2048 || keyType == QLC_KEY_RSA3072;
  int sigId = 0, ch = 0;
  ecPlan(keyType, &sigId, &ch);
  if (!rsa && sigId == 0) return 0;
  bool ok = rsa ? rsaPairwise(pub, *pubLen, priv, *privLen)
                : ecPairwise(sigId, ch, pub, *pubLen, priv, *privLen);
  // The hook is consulted only after a real pass, so a real failure does not use up a forced one.
  if (ok && injectedFailure()) ok = false;
  if (ok) return 0;
  // Wipes only the generated lengths, not the caller's whole buffers.
  QLCI_SecureZeroMemory(pub, 0, static_cast<unsigned>(*pubLen), 0, 0);
  QLCI_SecureZeroMemory(priv, 0, static_cast<unsigned>(*privLen), 0, 0);
  *pubLen = 0;
  *privLen = 0;
  // The code tells which kind of test failed: the RSA one or the curve one.
  return rsa ? QLC_ERR_KEYPAIR_TYPE : QLC_ERR_EC_PUBKEY_INVALID;
}
