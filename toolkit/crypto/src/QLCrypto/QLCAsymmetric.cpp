// The public-key functions of the QLC_ interface: signatures (one-shot and
// streaming), asymmetric encryption, the EC key services, ECDH and the RSA
// key components. Each checks its arguments, widens bare RSA and KCDSA ids
// by the key's size, answers size queries and hands the work to the
// asymmetric layer.
#include <stdlib.h>
#include <string.h>

#include "ASN1/CoreKeyCodec.h"
#include "Crypto/BigNum.h"
#include "Crypto/RSA.h"
#include "QLCrypto/AsymmetricContext.h"
#include "QLCrypto/AsymmetricStream.h"
#include "QLCrypto/ModuleState.h"
#include "QLCrypto/QLCrypto.h"
#include "common/QLCIMemory.h"

namespace {

// Both bounds are inclusive, so inRange(606, 601, 606) is true and inRange(607, 601, 606) is
// false.
bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The fixed paddings, seeds, salts and nonces of test mode exist only in
// builds made for tests; a product build signs and encrypts with fresh
// random values whatever a caller passes.
int honouredTestFlag(int testFlag) {
#ifdef QUELLON_TEST_HOOKS
  // Only the exact value 1 is honoured. Any other value, such as 2 or -1, falls to 0 just as in a
  // product build.
  return testFlag == 1 ? 1 : 0;
#else
  (void)testFlag;
  return 0;
#endif
}

// Curve characters 36-41, 43, 44, 46 and 47 (42 and 45 name no curve).
bool isCurve(int ch) {
  // The range is inclusive with 42 taken out of it. The two named curves outside the range are
  // accepted one by one.
  return (inRange(ch, QLC_CURVE_P160, QLC_CURVE_K233) && ch != 42) ||
         ch == QLC_CURVE_C2PNB163V1 || ch == QLC_CURVE_P384;
}

// Five ids, 732 to 736 inclusive. They are passed on unwidened, unlike the RSA and KCDSA ids.
bool isEcdsaId(int id) { return inRange(id, 732, 736); }

// In approved mode P-224, P-256, B-233 and K-233 sign and verify only with
// SHA-224 or SHA-256.
bool approvedModeRefuses(int sigId, int ch) {
  // The state is the calling thread's own. In any state other than approved, including
  // uninitialised and the error states, this check lets every curve and hash through.
  if (QLCI_ModuleState() != QLC_STATE_APPROVED) return false;
  const bool restricted = ch == QLC_CURVE_P224 || ch == QLC_CURVE_P256 || ch == QLC_CURVE_B233 ||
                          ch == QLC_CURVE_K233;
  // Curves other than the four named ones are never refused here. For example, sigId 735 on P-256
  // in approved mode is refused, while 735 on P-384 passes.
  return restricted && sigId != 733 && sigId != 734;
}

// k is the modulus length in bytes, and the integer division picks the type. For example, k = 256
// gives QLC_KEY_RSA + 2, and k = 384 gives QLC_KEY_RSA + 3.
int rsaTypeOfLength(int k) { return QLC_KEY_RSA + k / 128; }

struct SignRoute {
  int id;    // widened id
  int size;  // signature size answered and checked
};

// Widening and rules shared by QLC_Sign and QLC_SignInit.
int routeSign(int sigId, int ch, const uint8_t* priv, int privLen, const uint8_t* params,
              int paramsLen, SignRoute* r) {
  // The KCDSA length comes from the domain parameters, not the private key. For example, 703 with
  // a 256-byte p becomes 723 with size 256, and with a 128-byte p it becomes 713 with size 128.
  if (inRange(sigId, 701, 707)) {
    const int p = GetKCDSAKeyLength(params, paramsLen);
    if (p != 128 && p != 256) return QLC_ERR_SIG_NO_PRIVKEY;
    r->id = sigId + (p == 128 ? 10 : 20);
    r->size = p;
  } else if (inRange(sigId, 601, 606)) {
    // The modulus length in bytes picks the tens digit. For example, 602 with k = 128 becomes 612,
    // with k = 256 it becomes 622, and with k = 512 it becomes 642.
    const int k = GetRSAKeyLength(QLC_SCHEME_RSA_PRIVATE, priv, privLen);
    if (!QLCI_RSASupportedLength(k)) return QLC_ERR_SIG_NO_PRIVKEY;
    r->id = sigId + 10 * (k / 128);
    r->size = k;
  } else if (isEcdsaId(sigId)) {
    r->id = sigId;
    // The size comes from the curve alone. It is filled in before the approved-mode refusal, so r
    // holds a size even when the route fails.
    r->size = QLCI_ECSignatureBufferSize(ch);
    if (approvedModeRefuses(sigId, ch)) return QLC_ERR_SIG_CHARACTER;
  } else {
    // routeVerify answers an unknown id with QLC_ERR_SIG_UNSUPPORTED instead of this code.
    return QLC_ERR_UNKNOWN_SIG_ID;
  }
  // The character is checked after widening, so a key-length error wins over a bad character. The
  // accepted set is the same for every id family.
  if (ch != QLC_SCHEME_RSA_PRIVATE && ch != QLC_SCHEME_RSA_PSS && !isCurve(ch))
    return QLC_ERR_SIG_CHARACTER;
  // PSS with SHA-512 needs more than a 1024-bit modulus.
  if (ch == QLC_SCHEME_RSA_PSS && r->id == 616) return QLC_ERR_SIG_CHARACTER;
  return 0;
}

// Ids that are already widened (611-646 in the four tens) are accepted as given, and no key length
// is read for them. Signing only takes bare ids.
int routeVerify(int sigId, int ch, const uint8_t* pub, int pubLen, const uint8_t* params,
                int paramsLen, int* widened) {
  if (inRange(sigId, 601, 606)) {
    // The length is read from the public key, so a key that GetRSAKeyLength cannot size fails here
    // with the public-key code.
    const int k = GetRSAKeyLength(QLC_SCHEME_RSA_PUBLIC, pub, pubLen);
    if (!QLCI_RSASupportedLength(k)) return QLC_ERR_SIG_BAD_PUBKEY;
    *widened = sigId + 10 * (k / 128);
  } else if (inRange(sigId, 611, 616) || inRange(sigId, 621, 626) || inRange(sigId, 631, 636) ||
             inRange(sigId, 641, 646)) {
    *widened = sigId;
  } else if (inRange(sigId, 701, 707)) {
    const int p = GetKCDSAKeyLength(params, paramsLen);
    if (p != 128 && p != 256) return QLC_ERR_SIG_BAD_PUBKEY;
    *widened = sigId + (p == 128 ? 10 : 20);
  } else if (isEcdsaId(sigId)) {
    *widened = sigId;
    // As in routeSign, the approved-mode rule is applied before the character check.
    if (approvedModeRefuses(sigId, ch)) return QLC_ERR_SIG_CHARACTER;
  } else {
    return QLC_ERR_SIG_UNSUPPORTED;
  }
  if (ch != QLC_SCHEME_RSA_PUBLIC && ch != QLC_SCHEME_RSA_PSS && !isCurve(ch))
    return QLC_ERR_SIG_CHARACTER;
  // A caller who passes 616 directly is refused here, the same as one whose 606 was widened to
  // 616.
  if (ch == QLC_SCHEME_RSA_PSS && *widened == 616) return QLC_ERR_SIG_CHARACTER;
  return 0;
}

// Largest plaintext an RSA decryption of a k-byte block can give.
int rsaPlaintextMax(int scheme, int k) {
  // For example, k = 256 allows 190 bytes under OAEP and 245 under the other schemes. k = 128
  // allows 62 and 117.
  return scheme == QLC_SCHEME_RSA_OAEP ? k - 66 : k - 11;
}

// Bytes of an unsigned number without leading zeros.
int numberBytes(const ENUM* a) { return (C_NUM_GetFilledBitNum(a) + 7) / 8; }

// The record is allocated as the object is made. Every user must test key for null before use,
// since the constructor only reports the failure. On every return path the destructor destroys the
// key, zeroes the record and frees it.
struct RsaRecord {
  RSA_KEY* key = static_cast<RSA_KEY*>(calloc(1, sizeof(RSA_KEY)));
  RsaRecord() {
    if (key == nullptr) QLCI_ReportAllocFail();
  }
  ~RsaRecord() {
    if (key == nullptr) return;
    QLCI_RSA_KeyDestroy(key);
    QLCI_SecureZeroMemory(key, 0, sizeof(RSA_KEY), 0, 0);
    free(key);
  }
};

// Writes each number into its buffer when every buffer's capacity (the
// length on entry) holds it; otherwise writes nothing.
int writeComponents(const ENUM* const* nums, unsigned char* const* outs, int* const* lens, int n) {
  // The first pass checks every buffer before anything is written. A short buffer for e therefore
  // leaves n unwritten too, and every length keeps its entry value.
  for (int i = 0; i < n; ++i) {
    if (outs[i] == nullptr || lens[i] == nullptr || *lens[i] < 0) return QLC_ERR_OUTPUT_SIZE;
    if (numberBytes(nums[i]) > *lens[i]) return QLC_ERR_OUTPUT_SIZE;
  }
  // Each length is replaced by what C_ENUMToU8 returns for its number.
  for (int i = 0; i < n; ++i) *lens[i] = C_ENUMToU8(outs[i], nums[i]);
  return 0;
}

// Sizes of a DER ECDSA public key (SubjectPublicKeyInfo) by key type.
int ecPublicKeyDerSize(int keyType) {
  // An unknown key type answers 0, which the caller turns into QLC_ERR_UNKNOWN_KEYPAIR_ID.
  switch (keyType) {
    case 541: case 571: return 65;
    case 542: case 572: return 76;
    case 543: case 573: return 81;
    case 544: case 574: return 92;
    case 546: return 120;
    case 551: case 561: case 564: case 575: case 578: case 581: return 70;
    case 552: case 562: case 576: case 579: return 87;
    default: return 0;
  }
}

}  // namespace

// ------------------------------------------------------------ signatures

extern "C" QL_EXPORT int QLC_Sign(int sigId, int ch, const unsigned char* priv, int privLen,
                                  const unsigned char* params, int paramsLen,
                                  const unsigned char* msg, int msgLen, unsigned char* out,
                                  int* outLen, int testFlag) {
  // The key is checked before the message, and an empty message is refused, so nothing of zero
  // length is ever signed.
  if (priv == nullptr || privLen <= 0) return QLC_ERR_SIG_NO_PRIVKEY;
  if (msg == nullptr || msgLen < 1) return QLC_ERR_MISSING_INPUT;
  SignRoute r{};
  // Routing comes before the outLen check, so even a size query needs a readable key and a valid
  // id and character.
  int rc = routeSign(sigId, ch, priv, privLen, params, paramsLen, &r);
  if (rc != 0) return rc;
  if (outLen == nullptr) return QLC_ERR_OUTPUT_SIZE;
  // This is a size query: it answers the size of the widened route and signs nothing.
  if (out == nullptr) {
    *outLen = r.size;
    return 0;
  }
  if (*outLen < r.size) return QLC_ERR_OUTPUT_SIZE;
  return QLCI_SignedData(r.id, ch, priv, privLen, params, paramsLen, msg, msgLen, out, outLen,
                         honouredTestFlag(testFlag));
}

// The checks run in this order: key, then message, then signature, each with its own code. Then
// routing widens the id.
extern "C" QL_EXPORT int QLC_Verify(int sigId, int ch, const unsigned char* pub, int pubLen,
                                    const unsigned char* params, int paramsLen,
                                    const unsigned char* msg, int msgLen,
                                    const unsigned char* sig, int sigLen, int testFlag) {
  if (pub == nullptr || pubLen <= 0) return QLC_ERR_SIG_NO_PUBKEY;
  if (msg == nullptr || msgLen <= 0) return QLC_ERR_MISSING_INPUT;
  if (sig == nullptr || sigLen <= 0) return QLC_ERR_SIG_NO_SIGNATURE;
  int id = 0;
  int rc = routeVerify(sigId, ch, pub, pubLen, params, paramsLen, &id);
  if (rc != 0) return rc;
  return QLCI_VerifyData(id, ch, pub, pubLen, params, paramsLen, msg, msgLen, sig, sigLen,
                         honouredTestFlag(testFlag));
}

// Routing runs before h is checked, so a bad id with a null h reports the routing error.
extern "C" QL_EXPORT int QLC_SignInit(CRYPTO_CTX** h, int sigId, int ch, const unsigned char* priv,
                                      int privLen, const unsigned char* params, int paramsLen) {
  if (priv == nullptr || privLen <= 0) return QLC_ERR_SIG_NO_PRIVKEY;
  SignRoute r{};
  int rc = routeSign(sigId, ch, priv, privLen, params, paramsLen, &r);
  if (rc != 0) return rc;
  if (h == nullptr) return QLC_ERR_NULL_CTX;
  CRYPTO_CTX* ctx = nullptr;
  // A context that fails its Init is released here, and *h is left untouched.
  if (initCryptoCtx(&ctx) != 0) return QLC_ERR_CTX_CREATE;
  rc = QLCI_SignedData_Init(ctx, r.id, ch, priv, privLen, params, paramsLen);
  if (rc != 0) {
    finalCryptoCtx(&ctx);
    return rc;
  }
  // The size this handle answers and checks: the one QLC_Sign gives.
  ctx->blockLen = r.size;
  *h = ctx;
  return 0;
}

// Any layer failure becomes QLC_ERR_SIG_STREAM. The handle stays open, so the caller still owns
// it.
extern "C" QL_EXPORT int QLC_SignUpdate(CRYPTO_CTX* h, const unsigned char* data, int len) {
  if (h == nullptr) return QLC_ERR_NULL_CTX;
  if (QLCI_SignedData_Update(h, data, len) != 0) return QLC_ERR_SIG_STREAM;
  return 0;
}

// A size query and a short buffer both return before Final, and neither one spends the handle.
extern "C" QL_EXPORT int QLC_SignFinal(CRYPTO_CTX** h, unsigned char* out, int* outLen) {
  if (h == nullptr || *h == nullptr) return QLC_ERR_NULL_CTX;
  if (outLen == nullptr) return QLC_ERR_OUTPUT_SIZE;
  const int size = (*h)->blockLen;
  if (out == nullptr) {
    *outLen = size;
    return 0;
  }
  if (*outLen < size) return QLC_ERR_OUTPUT_SIZE;
  const int rc = QLCI_SignedData_Final(*h, out, outLen);
  // The handle is spent whatever the outcome; the caller's pointer is
  // cleared with it so it cannot be used again.
  finalCryptoCtx(h);
  return rc == 0 ? 0 : QLC_ERR_SIG_STREAM;
}

// Unlike QLC_Verify, the key pointer and length are not checked here; they go straight to routing.
extern "C" QL_EXPORT int QLC_VerifyInit(CRYPTO_CTX** h, int sigId, int ch, const unsigned char* pub,
                                        int pubLen, const unsigned char* params, int paramsLen) {
  int id = 0;
  int rc = routeVerify(sigId, ch, pub, pubLen, params, paramsLen, &id);
  if (rc != 0) return rc;
  if (h == nullptr) return QLC_ERR_NULL_CTX;
  CRYPTO_CTX* ctx = nullptr;
  if (initCryptoCtx(&ctx) != 0) return QLC_ERR_CTX_CREATE;
  rc = QLCI_VerifyData_Init(ctx, id, ch, pub, pubLen, params, paramsLen);
  if (rc != 0) {
    finalCryptoCtx(&ctx);
    return rc;
  }
  *h = ctx;
  return 0;
}

extern "C" QL_EXPORT int QLC_VerifyUpdate(CRYPTO_CTX* h, const unsigned char* data, int len) {
  if (h == nullptr) return QLC_ERR_NULL_CTX;
  if (QLCI_VerifyData_Update(h, data, len) != 0) return QLC_ERR_SIG_STREAM;
  return 0;
}

// The handle is released only when verification returns 0. On any other result *h still holds it.
extern "C" QL_EXPORT int QLC_VerifyFinal(CRYPTO_CTX** h, const unsigned char* sig, int sigLen) {
  if (h == nullptr || *h == nullptr) return QLC_ERR_NULL_CTX;
  if (sig == nullptr || sigLen <= 0) return QLC_ERR_MISSING_INPUT;
  const int rc = QLCI_VerifyData_Final(*h, sig, sigLen);
  if (rc == 0) finalCryptoCtx(h);
  return rc;
}

// ------------------------------------------------------------ encryption

extern "C" QL_EXPORT int QLC_AsymmEncrypt(int keyType, int scheme, const unsigned char* key,
                                          int keyLen, const unsigned char* in, int inLen,
                                          unsigned char* out, int* outLen, int testFlag) {
  // A null key and a non-positive length get different codes here. QLC_AsymmDecrypt folds both
  // into one.
  if (key == nullptr) return QLC_ERR_MISSING_INPUT;
  if (keyLen <= 0) return QLC_ERR_BAD_LENGTH;
  if (scheme < QLC_SCHEME_RSA_PRIVATE || scheme > QLC_SCHEME_RSA_OAEP) return QLC_ERR_ASYM_SCHEME;
  int size;
  if (inRange(keyType, QLC_KEY_RSA, QLC_KEY_RSA4096)) {
    // The key is read as private only for the private-key scheme; every other scheme reads it as
    // public.
    const int k = GetRSAKeyLength(scheme == QLC_SCHEME_RSA_PRIVATE ? QLC_SCHEME_RSA_PRIVATE
                                                                   : QLC_SCHEME_RSA_PUBLIC,
                                  key, keyLen);
    if (!QLCI_RSASupportedLength(k)) return QLC_ERR_ASYM_PUBKEY_SIZE;
    // A message of up to k bytes passes this check. The size of each padding scheme is left to the
    // layer.
    if (inLen > k) return QLC_ERR_ASYM_LENGTH;
    // The caller's RSA type only needs to be in range, because the type actually used comes from
    // the key's length.
    keyType = rsaTypeOfLength(k);
    size = k;
  } else if (keyType == QLC_KEY_EC || keyType == QLC_KEY_ECDSA_P224) {
    size = 65;
  } else if (keyType == QLC_KEY_ECDSA_P256) {
    size = 75;
  } else if (keyType == QLC_KEY_ECDSA_B233 || keyType == QLC_KEY_ECDSA_K233) {
    // A size query for B-233 and K-233 answers 0, so only the primitive's own maximum applies
    // below.
    size = 0;
  } else {
    return QLC_ERR_UNKNOWN_ASYM_ID;
  }
  if (outLen == nullptr) return QLC_ERR_OUTPUT_SIZE;
  if (out == nullptr) {
    *outLen = size;
    return 0;
  }
  // RSA writes a whole block of the modulus length; the EC primitive a DER
  // pair of up to twice the order's length.
  if (*outLen < size || *outLen < QLCI_EC_RawOutputMax(keyType)) return QLC_ERR_OUTPUT_SIZE;
  if (QLCI_EncryptData_Asymmetric(keyType, scheme, key, keyLen, in, inLen, out, outLen,
                                  honouredTestFlag(testFlag)) != 0)
    return QLC_ERR_ASYM_ENCRYPT_FAILED;
  return 0;
}

extern "C" QL_EXPORT int QLC_AsymmDecrypt(int keyType, int scheme, const unsigned char* key,
                                          int keyLen, const unsigned char* in, int inLen,
                                          unsigned char* out, int* outLen) {
  if (key == nullptr || keyLen <= 0) return QLC_ERR_ASYM_PRIVKEY;
  if (in == nullptr || inLen <= 0) return QLC_ERR_ASYM_MISSING_IO;
  if (scheme < QLC_SCHEME_RSA_PRIVATE || scheme > QLC_SCHEME_RSA_OAEP) return QLC_ERR_ASYM_SCHEME;
  int size, most;
  if (inRange(keyType, QLC_KEY_RSA, QLC_KEY_RSA4096)) {
    // The key is read as public only for the public-key scheme, which is the reverse of
    // encryption.
    const int k = GetRSAKeyLength(scheme == QLC_SCHEME_RSA_PUBLIC ? QLC_SCHEME_RSA_PUBLIC
                                                                  : QLC_SCHEME_RSA_PRIVATE,
                                  key, keyLen);
    if (!QLCI_RSASupportedLength(k)) return QLC_ERR_ASYM_PRIVKEY_SIZE;
    // The block must be exactly k bytes. A 255-byte input to a 256-byte key is refused before
    // decryption.
    if (inLen != k) return QLC_ERR_ASYM_LENGTH;
    keyType = rsaTypeOfLength(k);
    size = inLen;
    most = rsaPlaintextMax(scheme, k);
  } else if (keyType == QLC_KEY_EC || keyType == QLC_KEY_ECDSA_P224) {
    // The EC primitive checks (r, s) against the integer the caller put in
    // the output buffer and writes nothing.
    size = 65;
    most = 0;
  } else if (keyType == QLC_KEY_ECDSA_B233 || keyType == QLC_KEY_ECDSA_K233) {
    size = most = 0;
  } else {
    return QLC_ERR_UNKNOWN_ASYM_ID;
  }
  if (outLen == nullptr) return QLC_ERR_OUTPUT_SIZE;
  // The size query answers the block length. That is an upper bound, and the plaintext written may
  // be shorter.
  if (out == nullptr) {
    *outLen = size;
    return 0;
  }
  // Room for the longest message the block can hold, checked before any
  // decryption, so the answer never depends on the block's contents.
  if (*outLen < most || *outLen < 0) return QLC_ERR_OUTPUT_SIZE;
  // Every failure of the layer, padding or otherwise, is the one code.
  if (QLCI_DecryptData_Asymmetric(keyType, scheme, key, keyLen, in, inLen, out, outLen, 0) != 0)
    return QLC_ERR_ASYM_DECRYPT_FAILED;
  return 0;
}

// ------------------------------------------------------------ EC key services

extern "C" QL_EXPORT int QLC_VerifyECCPubKey(int sigId, int ch, const unsigned char* pub,
                                             int pubLen, int testFlag) {
  // The same characters are accepted as in verification: the two RSA schemes or a curve. The
  // approved-mode rule then narrows the curves.
  if (pub == nullptr || pubLen <= 0) return QLC_ERR_SIG_NO_PUBKEY;
  if (!isEcdsaId(sigId)) return QLC_ERR_SIG_UNSUPPORTED;
  if (ch != QLC_SCHEME_RSA_PUBLIC && ch != QLC_SCHEME_RSA_PSS && !isCurve(ch))
    return QLC_ERR_SIG_CHARACTER;
  if (approvedModeRefuses(sigId, ch)) return QLC_ERR_SIG_CHARACTER;
  return QLCI_VerifyECCPubKey(sigId, ch, pub, pubLen, honouredTestFlag(testFlag));
}

extern "C" QL_EXPORT int QLC_Compressed2Uncompressed_ECCPubKey(int keyType, int form,
                                                               const unsigned char* x, int xLen,
                                                               unsigned char* out, int* outLen) {
  if (x == nullptr || xLen <= 0) return QLC_ERR_SIG_NO_PUBKEY;
  // The size is looked up before the EC-KCDSA refusal below. A size query for type 571 and above
  // therefore answers a size, while a call with a buffer is refused.
  const int size = ecPublicKeyDerSize(keyType);
  if (size == 0) return QLC_ERR_UNKNOWN_KEYPAIR_ID;
  if (outLen == nullptr) return QLC_ERR_OUTPUT_SIZE;
  if (out == nullptr) {
    *outLen = size;
    return 0;
  }
  if (*outLen < size) return QLC_ERR_OUTPUT_SIZE;
  // EC-KCDSA keys are raw points; they have no DER form to decompress into.
  if (keyType >= 571) return QLC_ERR_KEYPAIR_TYPE;
  return QLCI_Compressed2Uncompressed_ECCPubKey(keyType, form, x, xLen, out, outLen);
}

extern "C" QL_EXPORT int QLC_KeyAgreement(int algId, int ch, const unsigned char* priv, int privLen,
                                          const unsigned char* peerPub, int peerPubLen,
                                          unsigned char* out, int* outLen) {
  if (priv == nullptr || privLen <= 0) return QLC_ERR_SIG_NO_PRIVKEY;
  if (peerPub == nullptr || peerPubLen <= 0) return QLC_ERR_SIG_NO_PUBKEY;
  // Only ECDH on four curves is accepted, whatever the curve rules of the signing paths.
  if (algId != QLC_KA_ECDH) return QLC_ERR_UNKNOWN_KA_ID;
  if (ch != QLC_CURVE_P224 && ch != QLC_CURVE_P256 && ch != QLC_CURVE_B233 && ch != QLC_CURVE_K233)
    return QLC_ERR_KA_CURVE;
  // There is no size query here. A null output or a non-positive capacity is an error, and the
  // capacity is left to the layer.
  if (out == nullptr || outLen == nullptr || *outLen <= 0) return QLC_ERR_OUTPUT_SIZE;
  if (QLCI_KeyAgreement(algId, ch, priv, privLen, peerPub, peerPubLen, out, outLen) != 0)
    return QLC_ERR_KA_FAILED;
  return 0;
}

// ------------------------------------------------------------ RSA key information

extern "C" QL_EXPORT int QLC_GetRSAPublicKeyInfo(int keyType, const unsigned char* pub, int pubLen,
                                                 unsigned char* n, int* nLen, unsigned char* e,
                                                 int* eLen) {
  if (pub == nullptr || pubLen <= 0) return QLC_ERR_SIG_NO_PUBKEY;
  // The type is only range-checked; the components come from the DER key itself.
  if (!inRange(keyType, QLC_KEY_RSA, QLC_KEY_RSA4096)) return QLC_ERR_ASYM_KEY_TYPE;
  if (n == nullptr || e == nullptr || nLen == nullptr || eLen == nullptr) return QLC_ERR_OUTPUT_SIZE;
  // The record is freed and zeroed on each return below, including a failed read.
  RsaRecord r;
  if (r.key == nullptr) return QLC_ERR_ALLOC;
  if (QLCI_ASN1_GetRSAPublicKey(r.key, pub, pubLen) != 0) return QLC_ERR_RSA_PUBKEY_READ;
  const ENUM* nums[] = {&r.key->n, &r.key->e};
  unsigned char* const outs[] = {n, e};
  int* const lens[] = {nLen, eLen};
  return writeComponents(nums, outs, lens, 2);
}

extern "C" QL_EXPORT int QLC_GetRSAPrivateKeyInfo(
    int keyType, const unsigned char* priv, int privLen, unsigned char* n, int* nLen,
    unsigned char* e, int* eLen, unsigned char* d, int* dLen, unsigned char* p, int* pLen,
    unsigned char* q, int* qLen, unsigned char* dP, int* dPLen, unsigned char* dQ, int* dQLen,
    unsigned char* qInv, int* qInvLen) {
  // The checks run in this order: type, then n and e, then the key, then all eight buffers. A
  // missing dP buffer is therefore reported only after the key's presence is checked.
  if (!inRange(keyType, QLC_KEY_RSA, QLC_KEY_RSA4096)) return QLC_ERR_ASYM_KEY_TYPE;
  if (n == nullptr || e == nullptr) return QLC_ERR_OUTPUT_SIZE;
  if (priv == nullptr || privLen <= 0) return QLC_ERR_SIG_NO_PRIVKEY;
  unsigned char* const outs[] = {n, e, d, p, q, dP, dQ, qInv};
  int* const lens[] = {nLen, eLen, dLen, pLen, qLen, dPLen, dQLen, qInvLen};
  for (int i = 0; i < 8; ++i)
    if (outs[i] == nullptr || lens[i] == nullptr) return QLC_ERR_OUTPUT_SIZE;
  RsaRecord r;
  if (r.key == nullptr) return QLC_ERR_ALLOC;
  // The key is parsed only after every buffer and length pointer has been found non-null.
  if (QLCI_ASN1_GetRSAPrivateKey(r.key, priv, privLen) != 0) return QLC_ERR_ASYM_PRIVKEY;
  const ENUM* nums[] = {&r.key->n, &r.key->e,  &r.key->d,  &r.key->p,
                        &r.key->q, &r.key->dP, &r.key->dQ, &r.key->qInv};
  return writeComponents(nums, outs, lens, 8);
}
