// ECDSA, EC-KCDSA and ECDH behind the context slots: the curve of a context,
// the EC key forms (loaded and checked before any arithmetic sees them),
// key pairs, signatures, the raw primitive, the public-key check,
// decompression and the agreement.
//
// A key is taken only in the form and on the curve its context names: an
// ECDSA public key as SubjectPublicKeyInfo with id-ecPublicKey and that
// curve's OID holding 04 || X || Y of exactly 1 + 2 x field bytes with X and
// Y field elements on the curve; an EC-KCDSA public key as that raw point;
// a private key as SEQUENCE { INTEGER 1, OCTET STRING d } with 1 <= d < n.
#include <stdlib.h>
#include <string.h>

#include "ASN1/CoreKeyCodec.h"
#include "Crypto/BigNum.h"
#include "Crypto/BigNumUtil.h"
#include "Crypto/ecc.h"
#include "Crypto/ecScheme.h"
#include "Crypto/ecdh.h"
#include "Crypto/ecdsa.h"
#include "Crypto/eckcdsa.h"
#include "QLCrypto/AsymmetricContext.h"
#include "common/QLCIMemory.h"

namespace {

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }
bool isEcKeyType(int id) { return inRange(id, 540, 583); }

QLCI_EC_KEY* ecKey(uint8_t* record) { return reinterpret_cast<QLCI_EC_KEY*>(record); }

// The curve a context works on: its key type's, else its character's (the
// agreement character for key agreement). Null when neither names one.
const ECC_CURVE* curveOf(const CRYPTO_CTX* ctx) {
  int id;
  if (ctx->ctxClass == QLC_CLASS_AGREEMENT) {
    id = ecc_curve_id_for_character(ctx->agreeCh);
  } else if (isEcKeyType(ctx->asymId)) {
    id = ecc_curve_id_for_key_type(ctx->asymId);
  } else {
    id = ecc_curve_id_for_character(ctx->schemeCh);
  }
  return id ? ecc_curve(id) : nullptr;
}

// Heap numbers wiped on release (scalars of private-key operations).
struct Nums {
  ENUM* v;
  int n;
  explicit Nums(int count) : v(static_cast<ENUM*>(calloc(static_cast<size_t>(count), sizeof(ENUM)))), n(count) {
    if (v == nullptr) QLCI_ReportAllocFail();
  }
  ~Nums() {
    if (v == nullptr) return;
    for (int i = 0; i < n; ++i) wipeNum(&v[i]);
    free(v);
  }
};

struct Drbg {
  DRBG_CTX s;
  bool ready = false;
  ~Drbg() { QLCI_DRBG_CTX_QLCI_SecureZeroMemory(&s); }
};

// Wipes the loaded key whatever the outcome.
struct KeyGuard {
  CRYPTO_CTX* ctx;
  uint8_t* record;
  ~KeyGuard() {
    QLCI_ECDSA_Destroy(ecKey(record));
    ctx->keyLoaded = 0;
  }
};

// d as a number, refused unless 1 <= d < n.
bool privateScalar(ENUM* d, const QLCI_EC_KEY* k, const ECC_CURVE* C) {
  if (k->privLen <= 0 || k->privLen > C->orderBytes) return false;
  if (C_U8ToENUM(d, k->priv, k->privLen) != 0) return false;
  uint64_t limbs[ECC_LIMBS + 1];
  const bool ok = ec_scalar_in_range(limbs, d, C);
  QLCI_SecureZeroMemory(limbs, 0, sizeof limbs, 0, 0);
  return ok;
}

bool publicPoint(ECC_POINT* Q, const QLCI_EC_KEY* k, const ECC_CURVE* C) {
  return k->pubLen == 1 + 2 * C->fieldBytes && k->pub[0] == 0x04 &&
         ecc_point_from_bytes(Q, k->pub + 1, 2 * C->fieldBytes, C) == 1 && ecc_point_on_curve(Q, C);
}

// Big-endian bytes of a number in exactly len bytes; false when longer.
bool fixedBytes(unsigned char* out, int len, const ENUM* a) {
  unsigned char tmp[4 * ECC_LIMBS * 2 + 8];
  const int n = (C_NUM_GetFilledBitNum(a) + 7) / 8;
  if (n > len || n > static_cast<int>(sizeof tmp)) return false;
  memset(out, 0, static_cast<size_t>(len));
  if (n > 0) {
    C_ENUMToU8(tmp, a);
    memcpy(out + (len - n), tmp, static_cast<size_t>(n));
  }
  QLCI_SecureZeroMemory(tmp, 0, sizeof tmp, 0, 0);
  return true;
}

int shortestLength(const ENUM* a) { return (C_NUM_GetFilledBitNum(a) + 7) / 8; }

// DER SEQUENCE { INTEGER r, INTEGER s } of two non-negative numbers.
int putIntegerPair(const ENUM* r, const ENUM* s, unsigned char* out, int cap) {
  unsigned char rb[ECC_MAX_ORDER_BYTES + 8], sb[ECC_MAX_ORDER_BYTES + 8];
  const int rl = shortestLength(r), sl = shortestLength(s);
  if (rl > ECC_MAX_ORDER_BYTES || sl > ECC_MAX_ORDER_BYTES) return -1;
  ASN1_STRING rs = {rl, QLCI_V_ASN1_INTEGER, rb, 0};
  ASN1_STRING ss = {sl, QLCI_V_ASN1_INTEGER, sb, 0};
  if (rl) C_ENUMToU8(rb, r);
  if (sl) C_ENUMToU8(sb, s);
  const int content = QLCI_ASN1_PutINTEGER(&rs, nullptr) + QLCI_ASN1_PutINTEGER(&ss, nullptr);
  const int total = QLCI_ASN1_object_size(1, content, 16);
  if (out == nullptr || total > cap) return out == nullptr ? total : -1;
  unsigned char* p = out;
  QLCI_ASN1_put_object(&p, 1, content, 16, 0);
  QLCI_ASN1_PutINTEGER(&rs, &p);
  QLCI_ASN1_PutINTEGER(&ss, &p);
  return total;
}

// The two INTEGER contents of sig when the whole of it is
// SEQUENCE { INTEGER, INTEGER } in DER; false otherwise.
bool derIntegerPair(const unsigned char* sig, int len, const unsigned char** r, int* rl,
                    const unsigned char** s, int* sl) {
  const unsigned char* p = sig;
  long l = 0;
  int tag = 0, xclass = 0;
  int ret = QLCI_ASN1_get_object(&p, &l, &tag, &xclass, len);
  if ((ret & (QLCI_ASN1_HEADER_ERROR | QLCI_ASN1_INDEFINITE)) || tag != 16 || xclass != 0 ||
      !(ret & QLCI_ASN1_CONSTRUCTED) || p + l != sig + len)
    return false;
  const unsigned char* end = p + l;
  const unsigned char** outs[] = {r, s};
  int* lens[] = {rl, sl};
  for (int i = 0; i < 2; ++i) {
    long il = 0;
    ret = QLCI_ASN1_get_object(&p, &il, &tag, &xclass, static_cast<long>(end - p));
    if ((ret & (QLCI_ASN1_HEADER_ERROR | QLCI_ASN1_INDEFINITE | QLCI_ASN1_CONSTRUCTED)) ||
        tag != 2 || xclass != 0 || il < 1)
      return false;
    *outs[i] = p;
    *lens[i] = static_cast<int>(il);
    p += il;
  }
  return p == end;
}

// One DER header at *p (at most end): the tag byte must be tag, the length
// definite and in its shortest form, the contents within end. On success
// *p is the contents and *len their length.
bool strictHeader(const unsigned char** p, const unsigned char* end, unsigned char tag, long* len) {
  const unsigned char* q = *p;
  if (end - q < 2 || *q++ != tag) return false;
  long l = *q++;
  if (l & 0x80) {
    int n = int(l & 0x7f);
    // 0x80 is indefinite; a length needing more than three bytes is far
    // beyond any signature; a leading zero byte is not the shortest form.
    if (n == 0 || n > 3 || end - q < n || *q == 0) return false;
    l = 0;
    for (int i = 0; i < n; ++i) l = (l << 8) | *q++;
    if (l < 0x80) return false;  // fits the short form
  }
  if (l > end - q) return false;
  *p = q;
  *len = l;
  return true;
}

// The two INTEGER contents of an ECDSA signature in strict DER: shortest
// lengths, INTEGERs without a needless leading zero, nothing after the
// SEQUENCE. A signature has exactly one DER encoding, so none can be
// altered into another that still verifies.
bool strictDerIntegerPair(const unsigned char* sig, int len, const unsigned char** r, int* rl,
                          const unsigned char** s, int* sl) {
  const unsigned char* p = sig;
  const unsigned char* end = sig + len;
  long l = 0;
  if (!strictHeader(&p, end, 0x30, &l) || p + l != end) return false;
  const unsigned char** outs[] = {r, s};
  int* lens[] = {rl, sl};
  for (int i = 0; i < 2; ++i) {
    long il = 0;
    if (!strictHeader(&p, end, 0x02, &il) || il < 1) return false;
    if (il > 1 && p[0] == 0 && !(p[1] & 0x80)) return false;
    *outs[i] = p;
    *lens[i] = static_cast<int>(il);
    p += il;
  }
  return p == end;
}

// A signature as r and s: DER when the whole input is a SEQUENCE of two
// INTEGERs (in strict DER when strictDer), else two halves. Either longer
// than the order: false.
bool readSignature(const unsigned char* sig, int len, ENUM* r, ENUM* s, const ECC_CURVE* C,
                   bool strictDer = false) {
  const unsigned char *rp, *sp;
  int rl, sl;
  if (!(strictDer ? strictDerIntegerPair(sig, len, &rp, &rl, &sp, &sl)
                  : derIntegerPair(sig, len, &rp, &rl, &sp, &sl))) {
    if (len < 2 || len % 2 != 0) return false;
    rp = sig;
    sp = sig + len / 2;
    rl = sl = len / 2;
  } else if ((rp[0] & 0x80) || (sp[0] & 0x80)) {
    return false;  // negative
  }
  while (rl > 0 && *rp == 0) ++rp, --rl;
  while (sl > 0 && *sp == 0) ++sp, --sl;
  if (rl > C->orderBytes || sl > C->orderBytes) return false;
  return C_U8ToENUM(r, rp, rl) == 0 && C_U8ToENUM(s, sp, sl) == 0;
}

// Largest DER SEQUENCE { INTEGER r, INTEGER s } for the curve's order.
int integerPairMax(const ECC_CURVE* C) {
  const int one = QLCI_ASN1_object_size(0, C->orderBytes + 1, 2);
  return QLCI_ASN1_object_size(1, 2 * one, 16);
}

int seed(Drbg* d, const ECC_CURVE* C) {
  int rc = QLCI_EC_SeedDrbg(&d->s, C);
  d->ready = rc == 0;
  return rc;
}

int takeTestFlag(CRYPTO_CTX* ctx) {
  const int t = ctx->testFlag;
  ctx->testFlag = 0;
  return t;
}

// ------------------------------------------------------------ slots

int loadPublicEcdsa(CRYPTO_CTX* ctx, uint8_t* record, const uint8_t* der) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  const ECC_CURVE* C = curveOf(ctx);
  if (C == nullptr) return QLC_ERR_SIG_CHARACTER;
  QLCI_EC_KEY* k = ecKey(record);
  const int pointLen = 1 + 2 * C->fieldBytes;
  k->pubLen = 0;
  ECC_POINT Q;
  if (QLCI_ASN1_GetECPublicKey(der, ctx->keyCopyLen, C->id, pointLen, k->pub) != 0)
    return QLC_ERR_SIG_BAD_PUBKEY;
  k->pubLen = pointLen;
  if (!publicPoint(&Q, k, C)) {
    k->pubLen = 0;
    return QLC_ERR_SIG_BAD_PUBKEY;
  }
  return 0;
}

int loadPublicRaw(CRYPTO_CTX* ctx, uint8_t* record, const uint8_t* raw) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  const ECC_CURVE* C = curveOf(ctx);
  if (C == nullptr) return QLC_ERR_SIG_CHARACTER;
  QLCI_EC_KEY* k = ecKey(record);
  const int pointLen = 1 + 2 * C->fieldBytes;
  ECC_POINT Q;
  k->pubLen = 0;
  if (raw == nullptr || ctx->keyCopyLen != pointLen) return QLC_ERR_SIG_BAD_PUBKEY;
  memcpy(k->pub, raw, static_cast<size_t>(pointLen));
  k->pubLen = pointLen;
  if (!publicPoint(&Q, k, C)) {
    k->pubLen = 0;
    return QLC_ERR_SIG_BAD_PUBKEY;
  }
  return 0;
}

int loadPrivate(CRYPTO_CTX* ctx, uint8_t* record, const uint8_t* der) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  const ECC_CURVE* C = curveOf(ctx);
  if (C == nullptr) return QLC_ERR_SIG_CHARACTER;
  QLCI_EC_KEY* k = ecKey(record);
  Nums d(1);
  if (d.v == nullptr) return QLC_ERR_ALLOC;
  int len = 0;
  if (QLCI_ASN1_GetECPrivateKey(der, ctx->keyCopyLen, C->id, k->priv, &len, C->orderBytes) != 0)
    return QLC_ERR_SIG_NO_PRIVKEY;
  k->privLen = len;
  if (!privateScalar(d.v, k, C)) {
    QLCI_SecureZeroMemory(k->priv, 0, sizeof k->priv, 0, 0);
    k->privLen = 0;
    return QLC_ERR_SIG_NO_PRIVKEY;
  }
  return 0;
}

// Writes d (shortest form) as the private DER and the point, as
// SubjectPublicKeyInfo (ECDSA) or raw (EC-KCDSA).
int writePair(const ECC_CURVE* C, const ENUM* d, const ECC_POINT* Q, bool raw, uint8_t* pub,
              int* pubLen, uint8_t* priv, int* privLen) {
  unsigned char db[ECC_MAX_ORDER_BYTES + 8];
  unsigned char point[1 + 2 * ECC_MAX_FIELD_BYTES];
  const int dl = shortestLength(d);
  if (dl < 1 || dl > C->orderBytes) return QLC_ERR_KEYPAIR_TYPE;
  C_ENUMToU8(db, d);
  point[0] = 0x04;
  int rc = 0;
  const int pointLen = 1 + 2 * C->fieldBytes;
  if (ecc_point_to_bytes(point + 1, Q, C) != 0) rc = QLC_ERR_EC_PUBKEY_INVALID;
  const int privSize = QLCI_ASN1_PutECPrivateKey(db, dl, nullptr);
  const int pubSize = raw ? pointLen : QLCI_ASN1_PutECPublicKey(C->id, point, pointLen, nullptr);
  if (rc == 0 && (privSize <= 0 || pubSize <= 0)) rc = QLC_ERR_KEYPAIR_TYPE;
  if (rc == 0 && (pubSize > *pubLen || privSize > *privLen)) rc = QLC_ERR_OUTPUT_SIZE;
  if (rc == 0) {
    QLCI_ASN1_PutECPrivateKey(db, dl, priv);
    if (raw)
      memcpy(pub, point, static_cast<size_t>(pointLen));
    else
      QLCI_ASN1_PutECPublicKey(C->id, point, pointLen, pub);
    *pubLen = pubSize;
    *privLen = privSize;
  }
  QLCI_SecureZeroMemory(db, 0, sizeof db, 0, 0);
  return rc;
}

int generatePair(CRYPTO_CTX* ctx, uint8_t* pub, int* pubLen, uint8_t* priv, int* privLen, bool kcdsa) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  const int type = ctx->asymId;
  const bool typeOk = kcdsa ? (inRange(type, 571, 576) || type == 578 || type == 579 || type == 581)
                            : inRange(type, 541, 564);
  const ECC_CURVE* C = typeOk ? curveOf(ctx) : nullptr;
  if (C == nullptr) return QLC_ERR_KEYPAIR_TYPE;
  if (pub == nullptr || pubLen == nullptr || priv == nullptr || privLen == nullptr)
    return QLC_ERR_ASYM_MISSING_IO;
  Nums d(1);
  Drbg drbg;
  if (d.v == nullptr) return QLC_ERR_ALLOC;
  int rc = seed(&drbg, C);
  if (rc != 0) return rc;
  ECC_POINT Q, P;
  memset(&Q, 0, sizeof Q);
  rc = kcdsa ? eckcdsa_keygen(d.v, &Q, C, &drbg.s) : ecdsa_keygen(d.v, &Q, C, &drbg.s);
  if (rc != 0) return rc;
  // The check runs on the point as it will be written and read back, so
  // it judges exactly the key handed out.
  unsigned char xy[2 * ECC_MAX_FIELD_BYTES];
  memset(&P, 0, sizeof P);
  if (ecc_point_to_bytes(xy, &Q, C) != 0 || ecc_point_from_bytes(&P, xy, 2 * C->fieldBytes, C) != 1 ||
      !ecdsa_check_pubkey(&P, C))
    return QLC_ERR_EC_PUBKEY_INVALID;
  return writePair(C, d.v, &P, kcdsa, pub, pubLen, priv, privLen);
}

int generateEcdsa(CRYPTO_CTX* ctx, uint8_t* pub, int* pubLen, uint8_t* priv, int* privLen,
                  const uint8_t*, int) {
  return generatePair(ctx, pub, pubLen, priv, privLen, false);
}

int generateEcKcdsa(CRYPTO_CTX* ctx, uint8_t* pub, int* pubLen, uint8_t* priv, int* privLen,
                    const uint8_t*, int) {
  return generatePair(ctx, pub, pubLen, priv, privLen, true);
}

int signEcdsa(CRYPTO_CTX* ctx, uint8_t* record, uint8_t* out, int* outLen, const uint8_t* digest,
              int digestLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  KeyGuard guard{ctx, record};
  const int test = takeTestFlag(ctx);
  const ECC_CURVE* C = ecc_curve(ecc_curve_id_for_character(ctx->schemeCh));
  if (C == nullptr) return QLC_ERR_SIG_CHARACTER;
  if (out == nullptr || outLen == nullptr || *outLen < 2 * C->orderBytes) return QLC_ERR_OUTPUT_SIZE;
  Nums w(3);
  Drbg drbg;
  if (w.v == nullptr) return QLC_ERR_ALLOC;
  ENUM *d = &w.v[0], *r = &w.v[1], *s = &w.v[2];
  if (!privateScalar(d, ecKey(record), C)) return QLC_ERR_SIG_NO_PRIVKEY;
  int rc = seed(&drbg, C);
  if (rc != 0) return rc;
  // Raw r || s is split in halves by verifiers, so r and s must have the
  // same shortest length; a fresh nonce is drawn until they do. A fixed
  // test nonce cannot be redrawn, so test mode gives up at once.
  for (int attempt = 0;; ++attempt) {
    rc = ecdsa_sign(r, s, digest, digestLen, d, C, &drbg.s, test);
    if (rc != 0) return rc;
    if (shortestLength(r) == shortestLength(s)) break;
    if (test || attempt >= 64) return QLC_ERR_SIG_INVALID;
  }
  const int k = shortestLength(r);
  if (!fixedBytes(out, k, r) || !fixedBytes(out + k, k, s)) return QLC_ERR_SIG_INVALID;
  *outLen = 2 * k;
  return 0;
}

int verifyEcdsa(CRYPTO_CTX* ctx, uint8_t* record, const uint8_t* digest, int digestLen,
                const uint8_t* sig, int sigLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  KeyGuard guard{ctx, record};
  const ECC_CURVE* C = ecc_curve(ecc_curve_id_for_character(ctx->schemeCh));
  if (C == nullptr) return QLC_ERR_SIG_CHARACTER;
  Nums w(2);
  if (w.v == nullptr) return QLC_ERR_ALLOC;
  ECC_POINT Q;
  if (!publicPoint(&Q, ecKey(record), C)) return QLC_ERR_SIG_BAD_PUBKEY;
  // Only strict DER reads as DER here: a lenient form read as such would
  // let anyone turn a signature into other bytes that verify alike.
  if (sig == nullptr || !readSignature(sig, sigLen, &w.v[0], &w.v[1], C, true)) return QLC_ERR_SIG_INVALID;
  return ecdsa_verify(&w.v[0], &w.v[1], digest, digestLen, &Q, C) == 0 ? 0 : QLC_ERR_SIG_INVALID;
}

int checkEcdsa(CRYPTO_CTX* ctx, uint8_t* record) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  const ECC_CURVE* C = ecc_curve(ecc_curve_id_for_character(ctx->schemeCh));
  if (C == nullptr) return QLC_ERR_SIG_CHARACTER;
  ECC_POINT Q;
  if (!publicPoint(&Q, ecKey(record), C)) return QLC_ERR_EC_PUBKEY_INVALID;
  return ecdsa_check_pubkey(&Q, C) ? 0 : QLC_ERR_EC_PUBKEY_INVALID;
}

bool rawPrimitiveType(int type) { return type == 543 || type == 544 || type == 552 || type == 562; }

int encryptEc(CRYPTO_CTX* ctx, uint8_t* record, uint8_t* out, int* outLen, const uint8_t* in,
              int inLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  KeyGuard guard{ctx, record};
  if (!rawPrimitiveType(ctx->asymId)) return QLC_ERR_SIG_CHARACTER;
  const ECC_CURVE* C = curveOf(ctx);
  if (C == nullptr) return QLC_ERR_SIG_CHARACTER;
  if (out == nullptr || outLen == nullptr || *outLen < integerPairMax(C)) return QLC_ERR_OUTPUT_SIZE;
  Nums w(3);
  Drbg drbg;
  if (w.v == nullptr) return QLC_ERR_ALLOC;
  if (!privateScalar(&w.v[0], ecKey(record), C)) return QLC_ERR_SIG_NO_PRIVKEY;
  int rc = seed(&drbg, C);
  if (rc == 0) rc = ecdsa_encrypt(&w.v[1], &w.v[2], in, inLen, &w.v[0], C, &drbg.s);
  if (rc != 0) return rc;
  const int n = putIntegerPair(&w.v[1], &w.v[2], out, *outLen);
  if (n < 0) return QLC_ERR_OUTPUT_SIZE;
  *outLen = n;
  return 0;
}

// Checks a DER (r, s) given as input against the integer the caller placed
// in the output buffer (its *outLen bytes), with the public point; nothing
// is written.
int decryptEc(CRYPTO_CTX* ctx, uint8_t* record, uint8_t* out, int* outLen, const uint8_t* in,
              int inLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  KeyGuard guard{ctx, record};
  if (!rawPrimitiveType(ctx->asymId)) return QLC_ERR_SIG_CHARACTER;
  const ECC_CURVE* C = curveOf(ctx);
  if (C == nullptr) return QLC_ERR_SIG_CHARACTER;
  if (out == nullptr || outLen == nullptr || *outLen < 0) return QLC_ERR_ASYM_MISSING_IO;
  Nums w(2);
  if (w.v == nullptr) return QLC_ERR_ALLOC;
  ECC_POINT Q;
  const unsigned char *rp, *sp;
  int rl, sl;
  if (!publicPoint(&Q, ecKey(record), C)) return QLC_ERR_SIG_BAD_PUBKEY;
  if (!derIntegerPair(in, inLen, &rp, &rl, &sp, &sl) || !readSignature(in, inLen, &w.v[0], &w.v[1], C))
    return QLC_ERR_SIG_INVALID;
  return ecdsa_decrypt(&w.v[0], &w.v[1], out, *outLen, &Q, C) == 0 ? 0 : QLC_ERR_SIG_INVALID;
}

int decompressEcdsa(CRYPTO_CTX* ctx, int form, const uint8_t* x, int xLen, uint8_t* out, int* outLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  const ECC_CURVE* C = inRange(ctx->asymId, 541, 564) ? curveOf(ctx) : nullptr;
  if (C == nullptr) return QLC_ERR_KEYPAIR_TYPE;
  if (x == nullptr || out == nullptr || outLen == nullptr) return QLC_ERR_ASYM_MISSING_IO;
  // X as an unsigned number of the field's length.
  while (xLen > C->fieldBytes && *x == 0) ++x, --xLen;
  if (xLen <= 0 || xLen > C->fieldBytes) return QLC_ERR_EC_PUBKEY_INVALID;
  unsigned char point[1 + 2 * ECC_MAX_FIELD_BYTES] = {0x04};
  memcpy(point + 1 + (C->fieldBytes - xLen), x, static_cast<size_t>(xLen));
  if (!ecdsa_decompress_bytes(form, point + 1, C->fieldBytes, point + 1 + C->fieldBytes, C))
    return QLC_ERR_EC_PUBKEY_INVALID;
  const int pointLen = 1 + 2 * C->fieldBytes;
  const int size = QLCI_ASN1_PutECPublicKey(C->id, point, pointLen, nullptr);
  if (size <= 0 || size > *outLen) return QLC_ERR_OUTPUT_SIZE;
  QLCI_ASN1_PutECPublicKey(C->id, point, pointLen, out);
  *outLen = size;
  return 0;
}

int signEcKcdsa(CRYPTO_CTX* ctx, uint8_t* record, uint8_t* out, int* outLen, const uint8_t* digest,
                int digestLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  KeyGuard guard{ctx, record};
  const int test = takeTestFlag(ctx);
  const ECC_CURVE* C = ecc_curve(ecc_curve_id_for_character(ctx->schemeCh));
  if (C == nullptr || ctx->schemeCh == QLC_CURVE_P384) return QLC_ERR_SIG_CHARACTER;
  const int hLen = eckcdsa_hash_length(ctx->hashId);
  if (hLen <= 0) return QLC_ERR_SIG_UNSUPPORTED;
  Nums w(2);
  Drbg drbg;
  if (w.v == nullptr) return QLC_ERR_ALLOC;
  if (!privateScalar(&w.v[0], ecKey(record), C)) return QLC_ERR_SIG_NO_PRIVKEY;
  int rc = seed(&drbg, C);
  unsigned char r[64];
  if (rc == 0)
    rc = eckcdsa_sign(r, &w.v[1], digest, digestLen, &w.v[0], C, &drbg.s, ctx->hashId, test);
  if (rc == 0) {
    // SEQUENCE { INTEGER r (the hash-length string as a number), INTEGER s }.
    ENUM* rn = &w.v[0];
    C_U8ToENUM(rn, r, hLen);
    const int n = putIntegerPair(rn, &w.v[1], out, outLen ? *outLen : 0);
    if (out == nullptr || outLen == nullptr || n < 0) rc = QLC_ERR_OUTPUT_SIZE;
    else *outLen = n;
  }
  QLCI_SecureZeroMemory(r, 0, sizeof r, 0, 0);
  return rc;
}

int verifyEcKcdsa(CRYPTO_CTX* ctx, uint8_t* record, const uint8_t* digest, int digestLen,
                  const uint8_t* sig, int sigLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  KeyGuard guard{ctx, record};
  const ECC_CURVE* C = ecc_curve(ecc_curve_id_for_character(ctx->schemeCh));
  if (C == nullptr || ctx->schemeCh == QLC_CURVE_P384) return QLC_ERR_SIG_CHARACTER;
  const int hLen = eckcdsa_hash_length(ctx->hashId);
  if (hLen <= 0) return QLC_ERR_SIG_UNSUPPORTED;
  ECC_POINT Q;
  if (!publicPoint(&Q, ecKey(record), C)) return QLC_ERR_SIG_BAD_PUBKEY;
  const unsigned char *rp, *sp;
  int rl, sl;
  if (sig == nullptr || !derIntegerPair(sig, sigLen, &rp, &rl, &sp, &sl)) {
    if (sig == nullptr || sigLen < 2 || sigLen % 2) return QLC_ERR_SIG_INVALID;
    rp = sig;
    sp = sig + sigLen / 2;
    rl = sl = sigLen / 2;
  }
  // r is a hash-length string; its INTEGER form may have lost leading zeros.
  while (rl > 0 && *rp == 0) ++rp, --rl;
  while (sl > 0 && *sp == 0) ++sp, --sl;
  if (rl > hLen || sl > C->orderBytes) return QLC_ERR_SIG_INVALID;
  unsigned char r[64] = {0};
  memcpy(r + (hLen - rl), rp, static_cast<size_t>(rl));
  Nums w(1);
  if (w.v == nullptr || C_U8ToENUM(&w.v[0], sp, sl) != 0) return QLC_ERR_SIG_INVALID;
  return eckcdsa_verify(r, &w.v[0], digest, digestLen, &Q, C, ctx->hashId) == 0 ? 0
                                                                                : QLC_ERR_SIG_INVALID;
}

int agreeEcdh(CRYPTO_CTX* ctx, uint8_t* record, uint8_t* out, int* outLen) {
  if (ctx == nullptr) return QLC_ERR_NULL_CTX;
  KeyGuard guard{ctx, record};
  const int ch = ctx->agreeCh;
  if (!(inRange(ch, 36, 41) || ch == 43 || ch == 44 || ch == 46)) return QLC_ERR_ASYM_SCHEME;
  const ECC_CURVE* C = curveOf(ctx);
  if (C == nullptr || out == nullptr || outLen == nullptr || *outLen <= 0) return QLC_ERR_ASYM_SCHEME;
  Nums d(1);
  if (d.v == nullptr) return QLC_ERR_ALLOC;
  ECC_POINT Q;
  if (!privateScalar(d.v, ecKey(record), C) || !publicPoint(&Q, ecKey(record), C))
    return QLC_ERR_KA_FAILED;
  return ecdh_key_agreement(out, d.v, &Q, C, *outLen) == 0 ? 0 : QLC_ERR_KA_FAILED;
}

void bindCommon(CRYPTO_CTX* ctx) {
  // EC keys are judged by their form and curve, not by a minimum length.
  ctx->pubKeyLen = 1;
  ctx->privKeyLen = 1;
  ctx->modBits = 512;
  ctx->keyRecordLen = static_cast<int32_t>(sizeof(QLCI_EC_KEY));
  ctx->blockLen = QLCI_ECSignatureBufferSize(ctx->schemeCh);
}

}  // namespace

int QLCI_BindECDSA(CRYPTO_CTX* ctx, int id) {
  bindCommon(ctx);
  ctx->generateKeyPair = generateEcdsa;
  ctx->loadPublicKey = loadPublicEcdsa;
  ctx->loadPrivateKey = loadPrivate;
  ctx->encrypt = encryptEc;
  ctx->decrypt = decryptEc;
  ctx->sign = signEcdsa;
  ctx->verify = verifyEcdsa;
  ctx->pubKeyCheck = checkEcdsa;
  ctx->decompress = decompressEcdsa;
  (void)id;
  return 0;
}

int QLCI_BindECKCDSA(CRYPTO_CTX* ctx, int id) {
  bindCommon(ctx);
  ctx->generateKeyPair = generateEcKcdsa;
  ctx->loadPublicKey = loadPublicRaw;
  ctx->loadPrivateKey = loadPrivate;
  ctx->encrypt = encryptEc;
  ctx->decrypt = decryptEc;
  ctx->sign = signEcKcdsa;
  ctx->verify = verifyEcKcdsa;
  (void)id;
  return 0;
}

int QLCI_BindECDH(CRYPTO_CTX* ctx) {
  ctx->privKeyLen = 0;
  ctx->pubKeyLen = 0;
  ctx->keyRecordLen = static_cast<int32_t>(sizeof(QLCI_EC_KEY));
  ctx->loadPrivateKey = loadPrivate;
  ctx->loadPublicKey = loadPublicEcdsa;
  ctx->keyAgreement = agreeEcdh;
  return 0;
}

int QLCI_ECKCDSA_Prefix(CRYPTO_CTX* ctx, const uint8_t* record, int fromPrivate, uint8_t* z, int L) {
  const ECC_CURVE* C = ecc_curve(ecc_curve_id_for_character(ctx->schemeCh));
  const QLCI_EC_KEY* k = reinterpret_cast<const QLCI_EC_KEY*>(record);
  if (C == nullptr || k == nullptr || z == nullptr || L <= 0) return QLC_ERR_SIG_CHARACTER;
  unsigned char xy[2 * ECC_MAX_FIELD_BYTES];
  const int xyLen = 2 * C->fieldBytes;
  if (fromPrivate) {
    Nums d(1);
    if (d.v == nullptr) return QLC_ERR_ALLOC;
    ECC_POINT Q;
    if (!privateScalar(d.v, k, C) || eckcdsa_keygenY(d.v, &Q, C) != 0 ||
        ecc_point_to_bytes(xy, &Q, C) != 0)
      return QLC_ERR_SIG_NO_PRIVKEY;
  } else {
    if (k->pubLen != 1 + xyLen) return QLC_ERR_SIG_BAD_PUBKEY;
    memcpy(xy, k->pub + 1, static_cast<size_t>(xyLen));
  }
  // The first L bytes of X || Y, zero-filled on the right when shorter.
  memset(z, 0, static_cast<size_t>(L));
  memcpy(z, xy, static_cast<size_t>(xyLen < L ? xyLen : L));
  return 0;
}

int QLCI_EC_RawOutputMax(int keyType) {
  if (!rawPrimitiveType(keyType)) return 0;
  const ECC_CURVE* C = ecc_curve(ecc_curve_id_for_key_type(keyType));
  return C ? integerPairMax(C) : 0;
}
