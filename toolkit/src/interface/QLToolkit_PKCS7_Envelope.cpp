// The CMS envelope family: EnvelopedData to one RSA recipient certificate
// (with a fresh content key, a key object's key or a raw key), opening it
// with the recipient's key file, split opening for callers that unwrap the
// content key elsewhere, and EncryptedData under a key the caller holds.
// Each function checks its inputs, runs one engine on its stack and copies
// the result out.

#include <cstring>
#include <string>
#include <vector>

#include "QLCrypto/QLCrypto.h"
#include "interface/QLTContext.h"
#include "interface/QLTKeyObject.h"
#include "interface/QLToolkit.h"
#include "pkcs58/CtEncryptedPrivateKeyInfo.h"
#include "pkcs58/PrivateKeyStructures.h"
#include "pkcs7/CtEncryptedData.h"
#include "pkcs7/CtEnvelopedData.h"
#include "pkcs7/EnvelopeSupport.h"
#include "pkcs7/EnvelopedData.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/IssuerAndSerialNumber.h"
#include "rfc3280/TBSCertificate.h"

using qltoolkit::OctetArray;

namespace {

using qlt::kInvalidInput;
using qlt::kNoContext;
using qlt::kNoMemory;

// Key-transport algorithm OID (rsaEncryption) that every envelope here is made with;
// setRecipientInfo takes it alongside the recipient certificate.
const char kRsaEncryption[] = "1.2.840.113549.1.1.1";
// Extension OID for subjectKeyIdentifier, the only extension certificateKeyId looks for when a
// recipient is named by key identifier.
const char kSubjectKeyId[] = "2.5.29.14";
// Returned when a _KEY_OBJECT is null or carries no usable symmetric key.
constexpr int kInvalidKeyObject = 1015;

// A pointer with a zero or negative length counts as missing, so every input check below rejects
// empty buffers as well as null ones.
bool has(const unsigned char* p, int n) { return p != nullptr && n > 0; }

// Two arrays match only when their lengths are equal; when both are empty they match without
// calling memcmp, so the empty arrays' pointers are never read.
bool sameBytes(const OctetArray& a, const OctetArray& b) {
  return a.getOctetLength() == b.getOctetLength() &&
         (a.getOctetLength() == 0 || memcmp(a.getOctetValue(), b.getOctetValue(), size_t(a.getOctetLength())) == 0);
}

// Copies data into a fresh block for the caller through qlt::giveOutput and returns that call's
// code.
int give(const OctetArray& data, void** out, unsigned int* outLen) {
  unsigned char* b = nullptr;
  int n = 0;
  // *outLen is written before the copy, so after a failed copy it still holds the length while
  // *out is null.
  if (outLen) *outLen = static_cast<unsigned int>(data.getOctetLength());
  int rc = qlt::giveOutput(data.getOctetValue(), data.getOctetLength(), &b, &n);
  *out = rc == 0 ? b : nullptr;
  // Nonzero only when the copy could not be made; callers turn that into kNoMemory.
  return rc;
}

// A result of many megabytes (an envelope, opened content) goes to the
// caller in its own block rather than as a copy; the caller frees it (and
// wipes opened content) as it would a copy. An empty result is copied, so
// the caller still gets a block.
int giveOwned(OctetArray& data, void** out, unsigned int* outLen) {
  // Receives the length of the released buffer.
  int n = 0;
  // After release, data no longer owns the bytes; the caller frees them.
  unsigned char* b = data.release(&n);
  // No block was released, so the bytes still in data are copied instead.
  if (b == nullptr) return give(data, out, outLen);
  *out = b;
  if (outLen) *outLen = static_cast<unsigned int>(n);
  return 0;
}

// Failures of the two making functions that share one trace name.
struct Recorder {
  // Context that every failure is recorded against; the exported functions check it for null
  // before building a Recorder.
  _QLT_API_CTX* ctx;
  // Function name put in the trace. QLT_CMS_EnvelopedData2 passes its wrapper's name, so failures
  // from both calls appear under one name.
  const char* fn;
  // Records a failure at the caller's line and returns recordFailure's result, so a caller can
  // write return rec(...).
  int operator()(int code, const char* msg, int line) const {
    return qlt::recordFailure(ctx, __FILE__, line, fn, code, msg);
  }
  // Same as the call operator, but also attaches the engine's own debug message to the record.
  int engine(int code, const char* msg, CToolkitBase& e, int line) const {
    return qlt::recordFailure(ctx, __FILE__, line, fn, code, msg, e.getDebugMsg());
  }
};

// Steps shared by the four making functions once the inputs are checked:
// the recipient, the version-3 form, the envelope, the output.
int makeEnvelope(const Recorder& rec, int alg, int version, const unsigned char* key, int keyLen,
                 const unsigned char* iv, int ivLen, const unsigned char* cert, int certLen,
                 const unsigned char* data, int dataLen, void** out, unsigned int* outLen) {
  // One engine per envelope, living only for this call.
  CtEnvelopedData engine;
  OctetArray certificate(cert, certLen);
  // The certificate becomes the single recipient, with RSA key transport; a certificate the engine
  // cannot use fails here with 3334.
  if (engine.setRecipientInfo(&certificate, kRsaEncryption) != 0)
    return rec.engine(3334, "failed to set RecipientInfo", engine, __LINE__);
  // Version 3 is not a value the engine receives. It turns on ContentInfo wrapping with content
  // type 2, and the envelope is then built as version 0. For example, version 3 reaches
  // makeEnvelopedData as 0 with wrapping on, while version 2 is passed through unchanged.
  if (version == 3) {
    engine.setWrapContentInfo(1);
    engine.setContentType(2);
    version = 0;
  }
  OctetArray envelope;
  // Encrypts data under key and iv with cipher alg, and writes the encoded EnvelopedData to
  // envelope.
  if (engine.makeEnvelopedData(version, alg, key, keyLen, iv, ivLen, data, dataLen, &envelope) != 0)
    return rec.engine(3302, "failed to make EnvelopedData", engine, __LINE__);
  // The envelope's buffer is handed over rather than copied.
  if (giveOwned(envelope, out, outLen) != 0) return rec(kNoMemory, "failed to allocate memory", __LINE__);
  return 0;
}

// Only 0, 2 and 3 are accepted; 3 selects the wrapped form in makeEnvelope and in
// QLT_CMS_EncryptedDataWithEncryptKey.
bool validVersion(int version) { return version == 0 || version == 2 || version == 3; }

// The toolkit id of a key object's cipher and mode, 0 when none fits.
int algorithmOfKeyObject(const _KEY_OBJECT* key) {
  // Each row pairs a key object's modeId and cipherId with the toolkit algorithm id that
  // makeEnvelope takes.
  static const struct {
    int mode, cipher, id;
  } kMap[] = {{14, 430, 1012}, {14, 440, 1022}, {14, 450, 1032}, {14, 460, 1042},
              {13, 440, 1021}, {13, 460, 1041}};
  // Linear scan; the pairs are distinct, so row order does not change the result.
  for (const auto& m : kMap)
    if (m.mode == key->modeId && m.cipher == key->cipherId) return m.id;
  return 0;
}

// The certificate's subjectKeyIdentifier octets; false with 0 when it has
// none, else the decoder's code.
bool certificateKeyId(TBSCertificate& tbs, OctetArray* keyId, int* rc) {
  *rc = 0;
  // A certificate without extensions returns false with *rc still 0, so the caller treats it as
  // having no key id, not as an error.
  if (!tbs.getExtensionsPresent()) return false;
  Extensions exts;
  // A decode failure returns false with a nonzero *rc; that code is what tells the caller a
  // failure apart from a plain absence.
  if ((*rc = exts.doASNDecoding(tbs.getExtensions())) != 0) return false;
  for (int i = 0; i < exts.getCounter(); ++i) {
    Extension ext;
    if ((*rc = ext.doASNDecoding(exts.getExtension(i))) != 0) return false;
    const char* id = ext.getExtnID();
    // Extensions without an id, and those of any other type, are skipped.
    if (id == nullptr || strcmp(id, kSubjectKeyId) != 0) continue;
    qltoolkit::asnOctetString os;
    // The extension value is itself a DER OCTET STRING; decoding it once more leaves only the
    // identifier bytes to compare.
    OctetArray value(ext.getExtnValue());
    if ((*rc = os.doASNDecoding(value)) != 0) return false;
    // Only the first subjectKeyIdentifier extension is used.
    keyId->setOctetValue(os.contentData(), os.contentLength());
    return true;
  }
  return false;
}

// The first key-transport recipient whose identifier names the
// certificate exactly: issuer Name DER and serial number, or the
// subjectKeyIdentifier octets. Recipients of other kinds are passed over.
int findRecipient(_QLT_API_CTX* ctx, CtEnvelopedData& engine, TBSCertificate& tbs, int* index) {
  // The engine fills one DER-encoded identifier per recipient, in recipient order, so a position
  // in ids is the recipient index that OpenEnvelopedData later takes.
  std::vector<OctetArray> ids;
  int last = 0, kind = 0;
  // Of the values filled in here, only kind is used, after the loop, to choose the error code.
  engine.getRecipientIdentifier(&ids, &last, &kind);
  OctetArray keyId;
  // The certificate's key id is decoded at most once, and only when an identifier tagged 0x80
  // turns up, so a certificate is never searched for it while every recipient uses issuer and
  // serial.
  bool keyIdRead = false, keyIdKnown = false;
  for (size_t i = 0; i < ids.size(); ++i) {
    OctetArray& id = ids[i];
    // Empty identifiers cannot be matched and are skipped.
    if (id.getOctetLength() <= 0) continue;
    // The first DER byte selects the form. 0x30 (SEQUENCE) is IssuerAndSerialNumber and 0x80
    // (context tag 0) is a subjectKeyIdentifier; any other tag is passed over.
    unsigned char tag = id.getOctetValue()[0];
    if (tag == 0x30) {
      IssuerAndSerialNumber ias;
      // A malformed IssuerAndSerialNumber ends the whole search with 3323 instead of moving on to
      // the next recipient.
      if (ias.doASNDecoding(id) != 0)
        return QLT_RECORD_ENGINE(ctx, 3323, "failed to decord IssuerAndSerial Number", ias);
      // Issuer and serial are compared as raw DER bytes, so names that are equal but encoded
      // differently do not match.
      if (sameBytes(ias.getIssuer(), tbs.getIssuer()) &&
          sameBytes(ias.getSerialNumber(), tbs.getSerialNumber())) {
        *index = static_cast<int>(i);
        return 0;
      }
    } else if (tag == 0x80) {
      if (!keyIdRead) {
        int rc = 0;
        keyIdKnown = certificateKeyId(tbs, &keyId, &rc);
        // A certificate whose extensions fail to decode ends the search with 3056.
        if (rc != 0) return QLT_RECORD(ctx, 3056, "failed to decode certificate extension");
        keyIdRead = true;
      }
      RecipientIdentifier rid;
      // An identifier that fails to decode, or a certificate without a key id, simply does not
      // match here.
      if (keyIdKnown && rid.doASNDecoding(id) == 0 && sameBytes(rid.getChoiceValue(), keyId)) {
        *index = static_cast<int>(i);
        return 0;
      }
    }
  }
  // No recipient matched. When kind is 2 the error is 3325, otherwise 3324.
  if (kind == 2) return QLT_RECORD(ctx, 3325, "failed to compare serial number");
  return QLT_RECORD(ctx, 3324, "failed to compare issuer dn & serial number");
}

// The toolkit id of a content-encryption OID read from an envelope.
int algorithmOfOid(const std::string& oid) {
  // Only these six ids are tried, each looked up in the cipher table and its OID compared as text;
  // an OID outside them yields 0, which the caller reports as unsupported.
  for (int id : {1022, 1021, 1012, 1032, 1041, 1042}) {
    const qlenvelope::ContentCipher* c = qlenvelope::contentCipherById(id);
    if (oid == c->oid) return id;
  }
  return 0;
}

// Decrypts the content of an envelope with a content key the caller already holds, so no recipient
// or private key is involved.
int decryptWithKey(_QLT_API_CTX* ctx, const unsigned char* env, int envLen, OctetArray& key,
                   void** out, unsigned int* outLen) {
  CtEnvelopedData engine;
  OctetArray message(env, envLen);
  OctetArray encryptedKey, eci;
  // Splits the envelope; the encrypted key is not used here, only the encrypted content info.
  int rc = engine.ParsingEnvelopedData(message, &encryptedKey, &eci);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to decode EnvelopedData", engine);
  OctetArray plain;
  // The key goes to the engine as given; its length is not checked against the cipher here.
  rc = engine.DecryptEncryptedContentByDCNKey(eci, key, &plain);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to decrypt EnvelopedData", engine);
  // Opened content is copied out rather than handed over.
  if (give(plain, out, outLen) != 0) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

}  // namespace

extern "C" {

QL_EXPORT int QLT_CMS_EnvelopedData2(_QLT_API_CTX* ctx, int alg, int version, unsigned char* cert,
                                     int certLen, unsigned char* data, int dataLen, void** out,
                                     unsigned int* outLen) {
  // Without a context nothing can be recorded, so kNoContext is returned bare; every exported
  // function below begins this way.
  if (ctx == nullptr) return kNoContext;
  Recorder rec{ctx, "QLT_CMS_EnvelopedData"};
  if (!has(cert, certLen)) return rec(kInvalidInput, "invalid input certiicate", __LINE__);
  if (!has(data, dataLen)) return rec(kInvalidInput, "invalid input data", __LINE__);
  if (!validVersion(version)) return rec(kInvalidInput, "invalid input PKCS#7 Version", __LINE__);
  // alg must name a cipher in the table; its cipher field is what the key generator is asked for.
  const qlenvelope::ContentCipher* c = qlenvelope::contentCipherById(alg);
  if (c == nullptr) return rec(3410, "invalid intut algorithim", __LINE__);
  if (out == nullptr || outLen == nullptr) return rec(kInvalidInput, "invalid output", __LINE__);
  // The recipient is checked before a key is drawn.
  {
    // This probe engine is discarded. It fails a bad certificate before any key is generated, and
    // makeEnvelope sets the recipient again on its own engine.
    CtEnvelopedData probe;
    OctetArray certificate(cert, certLen);
    if (probe.setRecipientInfo(&certificate, kRsaEncryption) != 0)
      return rec.engine(3334, "failed to set RecipientInfo", probe, __LINE__);
  }
  int keyLen = 0, ivLen = 0;
  // The first call, with null buffers, only reports key and IV sizes; a zero key size or a
  // negative IV size is treated as a failure.
  if (QLC_GenerateKey(c->cipher, nullptr, &keyLen, nullptr, &ivLen) != 0 || keyLen <= 0 || ivLen < 0)
    return rec(3335, "failed to generate symmetric key", __LINE__);
  // Both buffers are sized from the reported lengths.
  qlt::WipedBlock key(size_t(keyLen) + 2), iv(size_t(ivLen) + 2);
  if (!key || !iv) return rec(kNoMemory, "failed to allocate memory", __LINE__);
  // The second call fills the buffers and may update keyLen and ivLen, which are then passed on as
  // they stand.
  if (QLC_GenerateKey(c->cipher, key.data(), &keyLen, iv.data(), &ivLen) != 0)
    return rec(3335, "failed to generate symmetric key", __LINE__);
  // key and iv are freed when this function returns, after the envelope has been made.
  return makeEnvelope(rec, alg, version, key.data(), keyLen, iv.data(), ivLen, cert, certLen, data,
                      dataLen, out, outLen);
}

QL_EXPORT int QLT_CMS_EnvelopedData(_QLT_API_CTX* ctx, int alg, unsigned char* cert, int certLen,
                                    unsigned char* data, int dataLen, void** out,
                                    unsigned int* outLen) {
  // The older entry point, always building a version-0 envelope.
  return QLT_CMS_EnvelopedData2(ctx, alg, 0, cert, certLen, data, dataLen, out, outLen);
}

QL_EXPORT int QLT_CMS_EnvelopedDataWithEncryptKey(_QLT_API_CTX* ctx, int version, _KEY_OBJECT* key,
                                                  unsigned char* cert, int certLen,
                                                  unsigned char* data, int dataLen, void** out,
                                                  unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  // Recorded under this function's own name, unlike the generated-key pair.
  Recorder rec{ctx, __func__};
  if (!has(cert, certLen)) return rec(kInvalidInput, "invalid input certiicate", __LINE__);
  if (!has(data, dataLen)) return rec(kInvalidInput, "invalid input data", __LINE__);
  if (!validVersion(version)) return rec(kInvalidInput, "invalid input PKCS#7 Version", __LINE__);
  // A key object must carry key bytes of positive length; its iv and ivLength go to the engine as
  // they are.
  if (key == nullptr || key->symmetricKey == nullptr || key->symmetricKeyLength <= 0)
    return rec(kInvalidKeyObject, "invalid intut key object", __LINE__);
  // The cipher is taken from the key object's mode and cipher pair, not from a caller's argument.
  int alg = algorithmOfKeyObject(key);
  if (alg == 0) return rec(3410, "invalid intut algorithim", __LINE__);
  if (out == nullptr || outLen == nullptr) return rec(kInvalidInput, "invalid output", __LINE__);
  // The key object's bytes are used directly; nothing is generated.
  return makeEnvelope(rec, alg, version, key->symmetricKey, key->symmetricKeyLength, key->iv,
                      key->ivLength, cert, certLen, data, dataLen, out, outLen);
}

QL_EXPORT int QLT_CMS_EnvelopedDataWithEncryptKey2(_QLT_API_CTX* ctx, int alg, int version,
                                                   unsigned char* key, int keyLen, unsigned char* iv,
                                                   int ivLen, unsigned char* cert, int certLen,
                                                   unsigned char* data, int dataLen, void** out,
                                                   unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  Recorder rec{ctx, __func__};
  // Unlike the key-object form, both key and IV must be present here.
  if (!has(key, keyLen)) return rec(kInvalidInput, "invalid input SymmKey", __LINE__);
  if (!has(iv, ivLen)) return rec(kInvalidInput, "invalid input SymmIV", __LINE__);
  if (!has(cert, certLen)) return rec(kInvalidInput, "invalid input certiicate", __LINE__);
  if (!has(data, dataLen)) return rec(kInvalidInput, "invalid input data", __LINE__);
  if (!validVersion(version)) return rec(kInvalidInput, "invalid input PKCS#7 Version", __LINE__);
  // alg is checked only for presence in the cipher table.
  if (qlenvelope::contentCipherById(alg) == nullptr)
    return rec(3410, "invalid intut algorithim", __LINE__);
  if (out == nullptr || outLen == nullptr) return rec(kInvalidInput, "invalid output", __LINE__);
  return makeEnvelope(rec, alg, version, key, keyLen, iv, ivLen, cert, certLen, data, dataLen, out,
                      outLen);
}

// The order is: parse the envelope, decode the certificate, find its recipient index, decrypt the
// password-protected key file, and then open the envelope with that private key.
QL_EXPORT int QLT_CMS_DecEnvelopedData(_QLT_API_CTX* ctx, unsigned char* env, int envLen,
                                       unsigned char* password, int passwordLen,
                                       unsigned char* cert, int certLen, unsigned char* keyFile,
                                       int keyFileLen, void** out, unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(env, envLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input EnvelopedData");
  if (!has(password, passwordLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input password");
  if (!has(cert, certLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input certificate");
  if (!has(keyFile, keyFileLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input privatekey");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  CtEnvelopedData engine;
  // A malformed envelope is reported with 3302, the same code that the making functions use.
  if (engine.setEnvelopedData(env, envLen) != 0)
    return QLT_RECORD_ENGINE(ctx, 3302, "failed to make EnvelopedData", engine);
  OctetArray certDer(cert, certLen);
  Certificate certificate;
  if (certificate.doASNDecoding(certDer) != 0)
    return QLT_RECORD_ENGINE(ctx, 3056, "failed to decord certificate", certificate);
  TBSCertificate tbs;
  // The TBS part provides the issuer, serial and extensions that findRecipient matches against.
  if (tbs.doASNDecoding(certificate.getTbsCertificate()) != 0)
    return QLT_RECORD_ENGINE(ctx, 3056, "failed to decord certificate", tbs);
  int index = -1;
  // findRecipient has already recorded its failure, so the code is returned as it is.
  int rc = findRecipient(ctx, engine, tbs, &index);
  if (rc != 0) return rc;
  CtEncryptedPrivateKeyInfo keyEngine;
  // The password is set before the key file is supplied; a wrong password surfaces as 3101 from
  // the next call.
  keyEngine.setPassword(password, passwordLen);
  OctetArray file(keyFile, keyFileLen);
  if (keyEngine.setEncryptedPrivateKeyInfo(file) != 0)
    return QLT_RECORD_ENGINE(ctx, 3101, "failed to decrypt private key", keyEngine);
  PrivateKeyInfo info;
  // The decrypted bytes are decoded as PrivateKeyInfo; a decode failure returns the decoder's own
  // code.
  rc = info.doASNDecoding(keyEngine.getPrivateKeyInfo());
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to decrypt private key info", info);
  // A PrivateKeyInfo holding no key bytes is rejected as bad input rather than passed to the
  // engine.
  if (info.getPrivateKey().getOctetLength() <= 0)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input privatekey");
  OctetArray plain;
  // index selects which recipient's encrypted key is unwrapped with the private key.
  rc = engine.OpenEnvelopedData(info.getPrivateKey(), index, &plain);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to decrypt EnvelopedData", engine);
  // Opened content is handed over; the caller frees it (and wipes it).
  if (giveOwned(plain, out, outLen) != 0) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

// For callers that unwrap the content key elsewhere: only the recipient's encrypted key is
// returned, and the encrypted content is not touched.
QL_EXPORT int QLT_CMS_GetPubEncryptKeyWithEnvelopedData(_QLT_API_CTX* ctx, unsigned char* env,
                                                        int envLen, void** out,
                                                        unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(env, envLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input EnvelopedData");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  CtEnvelopedData engine;
  OctetArray message(env, envLen);
  OctetArray encryptedKey, eci;
  // The encrypted content info is parsed but not used.
  int rc = engine.ParsingEnvelopedData(message, &encryptedKey, &eci);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to decode EnvelopedData", engine);
  if (give(encryptedKey, out, outLen) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

// Like the function above, but also returns the content IV and the toolkit id of the content
// cipher.
QL_EXPORT int QLT_CMS_GetPubEncryptKeyWithEnvelopedData2(_QLT_API_CTX* ctx, unsigned char* env,
                                                         int envLen, void** keyOut,
                                                         unsigned int* keyOutLen, void** ivOut,
                                                         unsigned int* ivOutLen,
                                                         unsigned int* algOut) {
  if (ctx == nullptr) return kNoContext;
  if (!has(env, envLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input EnvelopedData");
  if (keyOut == nullptr || keyOutLen == nullptr || ivOut == nullptr || ivOutLen == nullptr ||
      algOut == nullptr)
    return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  CtEnvelopedData engine;
  OctetArray message(env, envLen);
  OctetArray encryptedKey, iv;
  std::string oid;
  int rc = engine.ParsingEnvelopedData2(message, &encryptedKey, &iv, &oid);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to decode EnvelopedData", engine);
  // Blocks are given out one after another, so if a later step fails, the earlier blocks have
  // already been given to the caller.
  if (give(encryptedKey, keyOut, keyOutLen) != 0)
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  if (give(iv, ivOut, ivOutLen) != 0) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  int alg = algorithmOfOid(oid);
  // The unsupported-algorithm check comes after both blocks have been given out.
  if (alg == 0) return QLT_RECORD(ctx, 3402, "Not Support Decrypt Algorithm");
  *algOut = static_cast<unsigned int>(alg);
  return 0;
}

QL_EXPORT int QLT_CMS_DecEnvelopedDataWithEncryptKey(_QLT_API_CTX* ctx, unsigned char* env,
                                                     int envLen, _KEY_OBJECT* key, void** out,
                                                     unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(env, envLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input EnvelopedData");
  if (key == nullptr) return QLT_RECORD(ctx, kInvalidKeyObject, "invalid intut key object");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  // A null symmetricKey becomes an empty key rather than a rejection here; decryptWithKey then
  // fails on it.
  OctetArray contentKey(key->symmetricKey, key->symmetricKey ? key->symmetricKeyLength : 0);
  return decryptWithKey(ctx, env, envLen, contentKey, out, outLen);
}

QL_EXPORT int QLT_CMS_DecEnvelopedDataWithEncryptKey2(_QLT_API_CTX* ctx, unsigned char* env,
                                                      int envLen, unsigned char* key, int keyLen,
                                                      void** out, unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  // One check and one message cover both inputs.
  if (!has(env, envLen) || !has(key, keyLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input EnvelopedData or key");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  OctetArray contentKey(key, keyLen);
  return decryptWithKey(ctx, env, envLen, contentKey, out, outLen);
}

// ---- EncryptedData ----

QL_EXPORT int QLT_CMS_EncryptedData(_QLT_API_CTX* ctx, int alg, unsigned char* password,
                                    int passwordLen, unsigned char* data, int dataLen, void** out,
                                    unsigned int* outLen) {
  // Password-based EncryptedData: version 0 with no wrapping.
  if (ctx == nullptr) return kNoContext;
  if (!has(password, passwordLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input password");
  if (!has(data, dataLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  CtEncryptedData engine;
  OctetArray result;
  // The password fills the key arguments and no IV is passed; alg goes to the engine without being
  // checked against the cipher table.
  int rc = engine.makeEncryptedData(0, data, dataLen, alg, password, passwordLen, nullptr, 0, &result);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to decrypt EncryptedData", engine);
  if (give(result, out, outLen) != 0) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

// EncryptedData under a key and IV the caller supplies.
QL_EXPORT int QLT_CMS_EncryptedDataWithEncryptKey(_QLT_API_CTX* ctx, int alg, int version,
                                                  unsigned char* key, int keyLen, unsigned char* iv,
                                                  int ivLen, unsigned char* data, int dataLen,
                                                  void** out, unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(key, keyLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input SymmKey");
  if (!has(iv, ivLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input SymmIV");
  if (!has(data, dataLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input data");
  if (!validVersion(version)) return QLT_RECORD(ctx, kInvalidInput, "invalid input PKCS#7 Version");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  CtEncryptedData engine;
  // Same version 3 mapping as in makeEnvelope: the ContentInfo wrapper with content type 2, built
  // as version 0.
  if (version == 3) {
    engine.setWrapContentInfo(1);
    engine.setContentType(2);
    version = 0;
  }
  OctetArray result;
  // The result is copied out, not handed over.
  int rc = engine.makeEncryptedData(version, data, dataLen, alg, key, keyLen, iv, ivLen, &result);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to decrypt EncryptedData", engine);
  if (give(result, out, outLen) != 0) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

// Opens EncryptedData made by QLT_CMS_EncryptedData.
QL_EXPORT int QLT_CMS_DecEncryptedData(_QLT_API_CTX* ctx, unsigned char* password, int passwordLen,
                                       unsigned char* encryptedData, int encryptedDataLen,
                                       void** out, unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (!has(password, passwordLen)) return QLT_RECORD(ctx, kInvalidInput, "invalid input password");
  if (!has(encryptedData, encryptedDataLen))
    return QLT_RECORD(ctx, kInvalidInput, "invalid input EncryptedData");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  CtEncryptedData engine;
  OctetArray message(encryptedData, encryptedDataLen);
  // The password bytes are passed to openEncryptedData as its key argument.
  OctetArray key(password, passwordLen);
  OctetArray plain;
  int rc = engine.openEncryptedData(message, key, &plain);
  if (rc != 0) return QLT_RECORD_ENGINE(ctx, rc, "failed to decrypt EncryptedData", engine);
  // Opened content is copied out with give.
  if (give(plain, out, outLen) != 0) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

}  // extern "C"
