// The public-key half of the cryptography family on key objects: key
// pairs, key setting, expansion of compressed EC points, RSA encryption,
// raw and DER-wrapped signatures, RSA components and ECDH. The functions
// compute nothing themselves: they map the toolkit's identifiers to the
// crypto core's, size outputs by asking the core first, and record
// failures in the context.

#include <cstdlib>
#include <cstring>
#include <new>

#include "ASN1/asnOctetString.h"
#include "QLCrypto/QLCrypto.h"
#include "interface/QLTAsymmetric.h"
#include "interface/QLTContext.h"
#include "interface/QLTKeyObject.h"
#include "interface/QLToolkit.h"
#include "util/CComUTIL.h"

using qltoolkit::OctetArray;

namespace {

using qlt::kInvalidInput;
using qlt::kNoContext;
using qlt::kNoMemory;

// Result codes of this family. kKeyPairType is returned without being recorded in the context,
// from both the generate and the set functions. kSignType and kSignFormat are recorded by the
// plain calls but returned bare by SignEX.
constexpr int kNoKey = 1015;
constexpr int kKeyPairType = 3408;
constexpr int kSignType = 3409;
constexpr int kAlgorithm = 3423;
constexpr int kRsaKeyUnreadable = 3425;
constexpr int kSignFormat = 3432;

// Format selectors for SignEX and VerifySignEX. Raw passes the core's bytes unchanged, and DER is
// accepted only for sign types that isRsaSignType or isEcdsaSignType recognises.
constexpr int kFormatRaw = 1101;
constexpr int kFormatDer = 1102;

constexpr int kRsaPrivate = 31;   // PKCS#1 v1.5 with the private key
constexpr int kRsaPublic = 32;    // PKCS#1 v1.5 with the public key
constexpr int kRsaOaep = 33;
// Passed as the first argument to both core RSA component readers, whatever the key's own pair
// type is.
constexpr int kRsaKeyFamily = 510;
// Algorithm identifier for QLC_KeyAgreement; the curve is chosen separately from the toolkit type.
constexpr int kEcdh = 901;
// The DER of an RSA key of 16384 bits stays below 10 KiB; longer input is
// no key, and the component areas are sized from this length.
constexpr int kMaxRsaKeyDer = 16 * 1024;

// The types accepted by GenerateKeyPair and SetAsymmetricKey2. The list holds every type
// isRsaKeyPair accepts and every type the ECDH function accepts.
bool isKeyPairType(int t) {
  switch (t) {
    case 511: case 512: case 513: case 514: case 531: case 533: case 543: case 544: case 546:
      return true;
    default:
      return false;
  }
}

// The subset of key-pair types that AsymmEncrypt and AsymmDecrypt accept; all four values also
// pass isKeyPairType.
bool isRsaKeyPair(int t) { return t >= 511 && t <= 514; }

// A buffer counts as present only with a pointer and at least one byte, so has(p, 0) is false even
// for a valid p.
bool has(const unsigned char* p, int n) { return p != nullptr && n >= 1; }

// The key a mode works with and the message of its absence.
struct ModeKey {
  // Points into the key object's own field without copying, so it stays valid only while that
  // field is not replaced or dropped.
  const unsigned char* key;
  int length;
  // Message recorded with kNoKey when the chosen key is absent, naming the side the mode needed.
  const char* missing;
};

ModeKey privateOf(const _KEY_OBJECT* k) {
  return {k->privateKey, k->privateKeyLength, "invalid privatekey in key object"};
}
ModeKey publicOf(const _KEY_OBJECT* k) {
  return {k->publicKey, k->publicKeyLength, "invalid publickey in key object"};
}

// Hands out one RSA component: n bytes copied into a new output.
bool giveComponent(const unsigned char* v, int n, unsigned char** out, int* outLen) {
  // Turns giveOutput's zero-on-success code into a bool; both component readers treat false as out
  // of memory.
  return qlt::giveOutput(v, n, out, outLen) == 0;
}

}  // namespace

extern "C" {

// *key must point at null, so an existing object is never overwritten. The core is called once
// with null buffers to learn the sizes, then up to twice more to fill them. Every failure after
// allocation destroys the half-built object and leaves *key null. On success the caller owns the
// new object.
QL_EXPORT int QLT_CRYPT_GenerateKeyPair(_QLT_API_CTX* ctx, int type, _KEY_OBJECT** key) {
  if (ctx == nullptr) return kNoContext;
  if (key == nullptr || *key != nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input asymmetric key object");
  if (!isKeyPairType(type)) return kKeyPairType;
  _KEY_OBJECT* obj = new (std::nothrow) _KEY_OBJECT();
  if (obj == nullptr) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  obj->keyPairType = type;
  int pubLen = 0, privLen = 0, paramLen = 0;
  // Sizing call: with null buffers the core only reports the lengths it needs for the public key,
  // private key and parameters.
  int rc = QLC_GenerateKeyPair(type, nullptr, &pubLen, nullptr, &privLen, nullptr, &paramLen);
  if (rc != 0) {
    qlt::destroyKeyObject(obj);
    return QLT_RECORD(ctx, rc, "failed to generate key pair");
  }
  // A negative size would turn into a huge size_t in newOutput, so it is rejected before any
  // allocation.
  if (pubLen < 0 || privLen < 0 || paramLen < 0) {
    qlt::destroyKeyObject(obj);
    return QLT_RECORD(ctx, kInvalidInput, "failed to generate key pair");
  }
  obj->publicKey = qlt::newOutput(size_t(pubLen));
  obj->privateKey = qlt::newOutput(size_t(privLen));
  obj->domainParams = qlt::newOutput(size_t(paramLen));
  if (obj->publicKey == nullptr || obj->privateKey == nullptr || obj->domainParams == nullptr) {
    qlt::destroyKeyObject(obj);
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  }
  // The object's lengths always describe the buffers' room, so a release
  // wipes all of it whatever the core left.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Each attempt starts from the full room because the core rewrites the lengths. A result
    // outside 0..room counts as a failure: with pubLen 65, a reported pub of 70 is refused and
    // becomes kInvalidInput when rc was 0. The loop then tries once more.
    int pub = pubLen, priv = privLen, params = paramLen;
    rc = QLC_GenerateKeyPair(type, obj->publicKey, &pub, obj->privateKey, &priv,
                             obj->domainParams, &params);
    if (rc == 0 && pub >= 0 && pub <= pubLen && priv >= 0 && priv <= privLen && params >= 0 &&
        params <= paramLen) {
      // On success the lengths shrink to what the core wrote, for example 65 bytes of room and 65
      // written.
      obj->publicKeyLength = pub;
      obj->privateKeyLength = priv;
      obj->domainParamsLength = params;
      // When the core produced no parameters the empty area is dropped, so Sign and Verify pass no
      // parameter buffer to the core for this key.
      if (params == 0) qlt::dropKeyField(obj->domainParams, obj->domainParamsLength);
      *key = obj;
      return 0;
    }
    if (rc == 0) rc = kInvalidInput;
  }
  // After both attempts fail, the lengths are reset to the full room before destruction, so the
  // release covers every allocated byte.
  obj->publicKeyLength = pubLen;
  obj->privateKeyLength = privLen;
  obj->domainParamsLength = paramLen;
  qlt::destroyKeyObject(obj);
  return QLT_RECORD(ctx, rc, "failed to generate key pair");
}

// Creates a key object when *key is null, or updates the given one in place. Only fields whose
// buffer is non-null are replaced; a null buffer leaves that field as it was. Early failures
// return bare codes and record nothing in the context.
QL_EXPORT int QLT_CRYPT_SetAsymmetricKey2(_QLT_API_CTX* ctx, int type,
                                          const unsigned char* publicKey, int publicLength,
                                          const unsigned char* privateKey, int privateLength,
                                          const unsigned char* parameters, int parameterLength,
                                          _KEY_OBJECT** key) {
  if (ctx == nullptr || key == nullptr) return kNoContext;
  // A length below 0 beside a buffer would be copied as a huge count.
  if ((publicKey != nullptr && publicLength < 0) || (privateKey != nullptr && privateLength < 0) ||
      (parameters != nullptr && parameterLength < 0))
    return kInvalidInput;
  // Decides ownership on failure: only an object made here is destroyed, and an object the caller
  // passed in stays the caller's.
  bool fresh = *key == nullptr;
  // An unaccepted type on an existing object drops its private and public keys but keeps the
  // object and its parameters. The caller must still release it.
  if (!isKeyPairType(type)) {
    if (!fresh) {
      qlt::dropKeyField((*key)->privateKey, (*key)->privateKeyLength);
      qlt::dropKeyField((*key)->publicKey, (*key)->publicKeyLength);
    }
    return kKeyPairType;
  }
  _KEY_OBJECT* obj = fresh ? new (std::nothrow) _KEY_OBJECT() : *key;
  if (obj == nullptr) return kNoMemory;
  obj->keyPairType = type;
  bool ok = true;
  // Each copy runs even after an earlier one failed, because setKeyField is evaluated before ok.
  // An existing object is not rolled back, so a partial update can remain when kNoMemory is
  // returned.
  if (publicKey != nullptr)
    ok = qlt::setKeyField(obj->publicKey, obj->publicKeyLength, publicKey, publicLength) && ok;
  if (privateKey != nullptr)
    ok = qlt::setKeyField(obj->privateKey, obj->privateKeyLength, privateKey, privateLength) && ok;
  if (parameters != nullptr)
    ok = qlt::setKeyField(obj->domainParams, obj->domainParamsLength, parameters, parameterLength) &&
         ok;
  if (!ok) {
    // A new object is destroyed and *key keeps its null; an existing object is left in place for
    // the caller.
    if (fresh) qlt::destroyKeyObject(obj);
    return kNoMemory;
  }
  *key = obj;
  return 0;
}

QL_EXPORT int QLT_CRYPT_SetAsymmetricKey(_QLT_API_CTX* ctx, int type,
                                         const unsigned char* publicKey, int publicLength,
                                         const unsigned char* privateKey, int privateLength,
                                         _KEY_OBJECT** key) {
  // Passing null parameters means an existing object keeps whatever domain parameters it already
  // had.
  return QLT_CRYPT_SetAsymmetricKey2(ctx, type, publicKey, publicLength, privateKey,
                                     privateLength, nullptr, 0, key);
}

// keyType and prefix go to the core unchanged. Only the compressed coordinate is checked here; the
// core judges the prefix and the key type.
QL_EXPORT int QLT_CRYPT_Compressed2Uncompressed_ECPublicKey(_QLT_API_CTX* ctx, int keyType,
                                                            int prefix, const unsigned char* x,
                                                            int xLength, unsigned char** out,
                                                            int* outLength) {
  if (ctx == nullptr) return kNoContext;
  if (x == nullptr || xLength < 1)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input Compressed PublicKey");
  if (out == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  if (outLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input outLength");
  // The lambda only forwards the inputs; coreOutput drives the calls that size and fill a new
  // buffer for out and outLength.
  int rc = qlt::coreOutput(
      [&](unsigned char* b, int* n) {
        return QLC_Compressed2Uncompressed_ECCPubKey(keyType, prefix, x, xLength, b, n);
      },
      out, outLength, false);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to uncompress EC public key");
  return 0;
}

// The mode picks the key: the public key for PKCS#1 public and OAEP, the private key for PKCS#1
// private. Checks run in a fixed order: mode, then RSA type, then key presence. For example, OAEP
// on an object holding only a private key fails with kNoKey and the public-key message.
QL_EXPORT int QLT_CRYPT_AsymmEncrypt(_QLT_API_CTX* ctx, _KEY_OBJECT* key, int mode,
                                     const unsigned char* data, int length, unsigned char** out,
                                     int* outLength) {
  if (ctx == nullptr) return kNoContext;
  if (key == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input asymmetric key object");
  if (!has(data, length)) return QLT_RECORD(ctx, kInvalidInput, "invalid input plain data");
  if (out == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  if (outLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input outLength");
  // The mode is stored in the object before it is validated, so a rejected mode is still left in
  // asymMode.
  key->asymMode = mode;
  ModeKey k{};
  if (mode == kRsaPublic || mode == kRsaOaep)
    k = publicOf(key);
  else if (mode == kRsaPrivate)
    k = privateOf(key);
  else  // a mode that encrypts nothing must not pass for success
    return QLT_RECORD(ctx, kInvalidInput, "invalid input asymmetric encrypt mode");
  if (!isRsaKeyPair(key->keyPairType))
    return QLT_RECORD(ctx, kAlgorithm, "invalid asymmetric algorithm");
  if (!has(k.key, k.length)) return QLT_RECORD(ctx, kNoKey, k.missing);
  // The type is copied before the lambda captures it, so the core sees the value checked just
  // above.
  int type = key->keyPairType;
  int rc = qlt::coreOutput(
      [&](unsigned char* b, int* n) {
        return QLC_AsymmEncrypt(type, mode, k.key, k.length, data, length, b, n, 0);
      },
      out, outLength, false);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to asymmetric encrypt");
  return 0;
}

// Mirror of AsymmEncrypt with the keys swapped: OAEP and PKCS#1 private decrypt with the private
// key, and PKCS#1 public decrypts with the public key. The last argument of coreOutput is true
// here and false in AsymmEncrypt.
QL_EXPORT int QLT_CRYPT_AsymmDecrypt(_QLT_API_CTX* ctx, _KEY_OBJECT* key, int mode,
                                     const unsigned char* data, int length, unsigned char** out,
                                     int* outLength) {
  if (ctx == nullptr) return kNoContext;
  if (key == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input asymmetric key object");
  if (!has(data, length)) return QLT_RECORD(ctx, kInvalidInput, "invalid input encrypt data");
  if (out == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  if (outLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input outLength");
  key->asymMode = mode;
  ModeKey k{};
  if (mode == kRsaPrivate || mode == kRsaOaep)
    k = privateOf(key);
  else if (mode == kRsaPublic)
    k = publicOf(key);
  else
    return QLT_RECORD(ctx, kInvalidInput, "invalid input asymmetric decrypt mode");
  if (!isRsaKeyPair(key->keyPairType))
    return QLT_RECORD(ctx, kAlgorithm, "invalid asymmetric algorithm");
  if (!has(k.key, k.length)) return QLT_RECORD(ctx, kNoKey, k.missing);
  int type = key->keyPairType;
  int rc = qlt::coreOutput(
      [&](unsigned char* b, int* n) {
        return QLC_AsymmDecrypt(type, mode, k.key, k.length, data, length, b, n);
      },
      out, outLength, true);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to asymmetric decrypt");
  return 0;
}

// Requires a private key. VX_GetSignAlgorithm maps the toolkit sign type and the key's pair type
// to the core's signature id and code; a refusal becomes kSignType. Both mapped values are stored
// in the key object before signing.
QL_EXPORT int QLT_CRYPT_Sign(_QLT_API_CTX* ctx, _KEY_OBJECT* key, int signType,
                             const unsigned char* data, int length, unsigned char** signature,
                             int* signatureLength) {
  if (ctx == nullptr) return kNoContext;
  if (key == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input asymmetric key object");
  if (!has(data, length)) return QLT_RECORD(ctx, kInvalidInput, "invalid input plain data");
  if (signature == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  if (signatureLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input outLength");
  if (!has(key->privateKey, key->privateKeyLength))
    return QLT_RECORD(ctx, kNoKey, "invalid privatekey in key object");
  int sigId = 0, code = 0;
  if (qltoolkit::CComUTIL::VX_GetSignAlgorithm(signType, key->keyPairType, &sigId, &code) != 0)
    return QLT_RECORD(ctx, kSignType, "not support sign algorithm");
  // The map names the verifying side of PKCS#1 v1.5 and KCDSA; signing
  // works with the private key.
  if (code == kRsaPublic) code = kRsaPrivate;
  // Changes library-wide mode state, not just this key, and does so before the core call whether
  // or not signing then succeeds.
  if (qlt::signSwitchesMode(signType)) qlt::switchToNonApproved();
  key->signatureId = sigId;
  key->schemeOrCurve = code;
  // A const view for the lambda; the core reads the private key and parameters straight from the
  // object.
  const _KEY_OBJECT* k = key;
  int rc = qlt::coreOutput(
      [&](unsigned char* b, int* n) {
        return QLC_Sign(sigId, code, k->privateKey, k->privateKeyLength, k->domainParams,
                        k->domainParamsLength, data, length, b, n, 0);
      },
      signature, signatureLength, false);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to sign data");
  return 0;
}

// Signs through QLT_CRYPT_Sign, which checks the key and data and records its own failures; those
// codes pass through here unchanged. The raw signature is then repackaged according to format.
QL_EXPORT int QLT_CRYPT_SignEX(_QLT_API_CTX* ctx, _KEY_OBJECT* key, int signType, int format,
                               const unsigned char* data, int length, unsigned char** signature,
                               int* signatureLength) {
  if (ctx == nullptr) return kNoContext;
  if (signature == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  if (signatureLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input outLength");
  unsigned char* raw = nullptr;
  int rawLength = 0;
  int rc = QLT_CRYPT_Sign(ctx, key, signType, data, length, &raw, &rawLength);
  if (rc != 0) return rc;
  OctetArray wrapped;
  if (format == kFormatRaw) {
    wrapped.setOctetValue(raw, rawLength);
  } else if (format == kFormatDer && qlt::isRsaSignType(signType)) {
    qlt::wrapOctetString(raw, rawLength, wrapped);
  } else if (format == kFormatDer && qlt::isEcdsaSignType(signType)) {
    qlt::wrapEcdsaSignature(raw, rawLength, wrapped);
  } else {
    // An unknown format gives kSignFormat, and DER for a sign type that is neither RSA nor ECDSA
    // gives kSignType. In both cases the signature was already computed and is discarded.
    rc = format == kFormatDer ? kSignType : kSignFormat;
  }
  // The raw signature is released on every path after signing, including the rejected-format path.
  QLT_API_Free(reinterpret_cast<void**>(&raw));
  if (rc != 0) return rc;
  // Only the repackaged bytes reach the caller, in a new output the caller must free.
  rc = qlt::giveOutput(wrapped.getOctetValue(), wrapped.getOctetLength(), signature,
                       signatureLength);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to allocate memory");
  return 0;
}

// Requires a public key and uses the same mapping as Sign. Unlike Sign, the mapped code is passed
// to the core as is, and no library mode switch occurs. A return of 0 means the core accepted the
// signature.
QL_EXPORT int QLT_CRYPT_VerifySign(_QLT_API_CTX* ctx, _KEY_OBJECT* key, int signType,
                                   const unsigned char* data, int length,
                                   const unsigned char* signature, int signatureLength) {
  if (ctx == nullptr) return kNoContext;
  if (key == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input asymmetric key object");
  if (!has(data, length) || !has(signature, signatureLength))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  if (!has(key->publicKey, key->publicKeyLength))
    return QLT_RECORD(ctx, kNoKey, "invalid publickey in key object");
  int sigId = 0, code = 0;
  if (qltoolkit::CComUTIL::VX_GetSignAlgorithm(signType, key->keyPairType, &sigId, &code) != 0)
    return QLT_RECORD(ctx, kSignType, "not support sign algorithm");
  key->signatureId = sigId;
  key->schemeOrCurve = code;
  int rc = QLC_Verify(sigId, code, key->publicKey, key->publicKeyLength, key->domainParams,
                      key->domainParamsLength, data, length, signature, signatureLength, 0);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to verify sign data");
  return 0;
}

// The key is checked later by VerifySign. Here only the signature's presence and format are
// checked, and the signature is converted to the bytes VerifySign expects.
QL_EXPORT int QLT_CRYPT_VerifySignEX(_QLT_API_CTX* ctx, _KEY_OBJECT* key, int signType,
                                     int format, const unsigned char* data, int length,
                                     const unsigned char* signature, int signatureLength) {
  if (ctx == nullptr) return kNoContext;
  if (!has(signature, signatureLength))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  OctetArray value;
  if (format == kFormatRaw) {
    value.setOctetValue(signature, signatureLength);
  } else if (format == kFormatDer && qlt::isRsaSignType(signType)) {
    // An RSA DER signature must be one OCTET STRING; its content, not the wrapper, is what gets
    // verified. Decoding errors are recorded with the decoder's details.
    OctetArray der(signature, signatureLength);
    qltoolkit::asnOctetString octets;
    int rc = octets.doASNDecoding(der);
    if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to decode sign data", octets);
    value.setOctetValue(octets.getValue());
  } else if (format == kFormatDer && qlt::isEcdsaSignType(signType)) {
    // The core reads an ECDSA value in either form: a SEQUENCE of the two
    // INTEGERs (first byte 30) or the raw halves.
    value.setOctetValue(signature, signatureLength);
  } else {
    // Mirrors SignEX: an unknown format gives kSignFormat, and DER for an unsupported sign type
    // gives kSignType.
    return QLT_RECORD(ctx, format == kFormatDer ? kSignType : kSignFormat,
                      "failed to verify sign data");
  }
  int rc = QLT_CRYPT_VerifySign(ctx, key, signType, data, length, value.getOctetValue(),
                                value.getOctetLength());
  // VerifySign has already recorded this failure; it is recorded again here under the same code.
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to verify sign data");
  return 0;
}

// Reads the modulus and exponent from a DER public key into two new outputs. The outputs are
// written only after both copies succeed, so a failure leaves the caller's pointers untouched.
QL_EXPORT int QLT_CRYPT_GetRSAPublicKeyInfo(_QLT_API_CTX* ctx, const unsigned char* publicKey,
                                            int length, unsigned char** modulus,
                                            int* modulusLength, unsigned char** exponent,
                                            int* exponentLength) {
  if (ctx == nullptr) return kNoContext;
  if (!has(publicKey, length))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input PublicKey. ");
  if (modulus == nullptr || modulusLength == nullptr || exponent == nullptr ||
      exponentLength == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  // Input longer than the limit is refused before any allocation, which also bounds the two work
  // areas at 16 KiB each.
  if (length > kMaxRsaKeyDer)
    return QLT_RECORD(ctx, kRsaKeyUnreadable, "Public key decoding error. invalid publickey.");
  // No component of a key is longer than the key's DER, so areas of that
  // size hold any key the core reads, 4096 bits and beyond.
  size_t room = size_t(length);
  qlt::WipedBlock n(room), e(room);
  if (!n || !e) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  // Both lengths start as the room available; the core rewrites them to the component sizes. For a
  // 300-byte key, each must come back within 0..300.
  int nLen = length, eLen = length;
  if (QLC_GetRSAPublicKeyInfo(kRsaKeyFamily, publicKey, length, n.data(), &nLen, e.data(),
                              &eLen) != 0 ||
      nLen < 0 || nLen > length || eLen < 0 || eLen > length)
    return QLT_RECORD(ctx, kRsaKeyUnreadable, "Public key decoding error. invalid publickey.");
  unsigned char* m = nullptr;
  unsigned char* x = nullptr;
  int mLen = 0, xLen = 0;
  // If the exponent copy fails, the already-made modulus copy is freed so nothing leaks.
  if (!giveComponent(n.data(), nLen, &m, &mLen) || !giveComponent(e.data(), eLen, &x, &xLen)) {
    free(m);
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  }
  *modulus = m;
  *modulusLength = mLen;
  *exponent = x;
  *exponentLength = xLen;
  return 0;
}

// Reads the eight RSA private components from a DER private key. The components travel through one
// wiped work block into eight new outputs, which reach the caller only when all eight succeed.
QL_EXPORT int QLT_CRYPT_GetRSAPrivateKeyInfo(
    _QLT_API_CTX* ctx, const unsigned char* privateKey, int length, unsigned char** n, int* nLength,
    unsigned char** e, int* eLength, unsigned char** d, int* dLength, unsigned char** p,
    int* pLength, unsigned char** q, int* qLength, unsigned char** dP, int* dPLength,
    unsigned char** dQ, int* dQLength, unsigned char** qInv, int* qInvLength) {
  if (ctx == nullptr) return kNoContext;
  if (!has(privateKey, length))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input Privatekey. ");
  // The order n, e, d, p, q, dP, dQ, qInv matches the core's argument order, so index i pairs each
  // output with the same component.
  unsigned char** outs[8] = {n, e, d, p, q, dP, dQ, qInv};
  int* lens[8] = {nLength, eLength, dLength, pLength, qLength, dPLength, dQLength, qInvLength};
  for (int i = 0; i < 8; ++i)
    if (outs[i] == nullptr || lens[i] == nullptr)
      return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  if (length > kMaxRsaKeyDer)
    return QLT_RECORD(ctx, kRsaKeyUnreadable, "Privatekey key decoding error. invalid Privatekey.");
  size_t room = size_t(length);
  // One wiping block split into eight areas of the key's DER length.
  qlt::WipedBlock areas(room * 8);
  if (!areas) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  unsigned char* bufs[8];
  int got[8];
  for (int i = 0; i < 8; ++i) {
    // Area i starts at room*i; for a 1200-byte key the areas begin at 0, 1200, 2400 and so on up
    // to 8400.
    bufs[i] = areas.data() + room * size_t(i);
    got[i] = length;
  }
  int rc = QLC_GetRSAPrivateKeyInfo(kRsaKeyFamily, privateKey, length, bufs[0], &got[0], bufs[1],
                                    &got[1], bufs[2], &got[2], bufs[3], &got[3], bufs[4], &got[4],
                                    bufs[5], &got[5], bufs[6], &got[6], bufs[7], &got[7]);
  bool sane = rc == 0;
  // Every reported length must fit in its area, 0..length. Any out-of-range value makes the whole
  // key unreadable.
  for (int i = 0; i < 8 && sane; ++i) sane = got[i] >= 0 && got[i] <= length;
  if (!sane)
    return QLT_RECORD(ctx, kRsaKeyUnreadable,
                      "Privatekey key decoding error. invalid Privatekey.");
  unsigned char* given[8] = {};
  int givenLen[8] = {};
  for (int i = 0; i < 8; ++i) {
    if (!giveComponent(bufs[i], got[i], &given[i], &givenLen[i])) {
      // Copies already made are wiped over their length plus two bytes, the same extent the ECDH
      // failure path wipes for its output, before they are released.
      for (int j = 0; j < i; ++j) qlt::wipeFree(given[j], size_t(givenLen[j]) + 2);
      return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
    }
  }
  // Outputs are written only after all eight copies exist, so the caller receives either every
  // component or none.
  for (int i = 0; i < 8; ++i) {
    *outs[i] = given[i];
    *lens[i] = givenLen[i];
  }
  return 0;
}

// Both halves of the agreement come from one object: its private key and the peer's public key
// stored as its public key. The toolkit type selects the core's curve id, and the result must be
// exactly 16 bytes.
QL_EXPORT int QLT_CRYPT_ECDHKeyAgreement(_QLT_API_CTX* ctx, _KEY_OBJECT* key, int type,
                                         unsigned char** out, int* outLength) {
  if (ctx == nullptr) return kNoContext;
  if (key == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input asymmetric key object");
  if (!has(key->privateKey, key->privateKeyLength))
    return QLT_RECORD(ctx, kNoKey, "invalid privatekey in key object");
  if (!has(key->publicKey, key->publicKeyLength))
    return QLT_RECORD(ctx, kNoKey, "invalid publickey in key object");
  if (out == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input out");
  if (outLength == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input outLength");
  int curve = 0;
  if (type == 543) {
    curve = 38;
  } else if (type == 544) {
    curve = 39;
  } else if (type == 546) {
    // Only this type switches library-wide mode state, and it does so before the curve is used.
    qlt::switchToNonApproved();
    curve = 47;
  } else {
    return QLT_RECORD(ctx, kAlgorithm, "not support ECDH algorithm");
  }
  // The type and curve are stored in the object before the core call, so they stay set even when
  // the agreement fails.
  key->signatureId = type;
  key->schemeOrCurve = curve;
  constexpr int kAgreed = 16;
  unsigned char* b = qlt::newOutput(kAgreed);
  if (b == nullptr) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  int n = kAgreed;
  int rc = QLC_KeyAgreement(kEcdh, curve, key->privateKey, key->privateKeyLength, key->publicKey,
                            key->publicKeyLength, b, &n);
  // A core success reporting any length but 16 counts as failure: n = 32 with rc 0 returns
  // kInvalidInput. The buffer is wiped, and out is cleared only on this path.
  if (rc != 0 || n != kAgreed) {
    qlt::wipeFree(b, kAgreed + 2);
    *out = nullptr;
    *outLength = 0;
    return QLT_RECORD(ctx, rc != 0 ? rc : kInvalidInput, "failed to ECDH Keydata");
  }
  *out = b;
  *outLength = kAgreed;
  return 0;
}

}  // extern "C"
