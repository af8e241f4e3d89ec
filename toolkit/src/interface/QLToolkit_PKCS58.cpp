// The private-key and PBKDF family: wrapping and encrypting private keys,
// opening key files, changing their password, reading the identity-check
// random value a key carries, and the password-based key derivations. All
// key-file work goes to CtEncryptedPrivateKeyInfo; plaintext keys stay in
// wiping buffers until they are handed to the caller.

#include <cstdlib>
#include <cstring>
#include <string>

#include "ASN1/asnBitString.h"
#include "ASN1/asnSet.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/Attribute.h"
#include "commonasn/Attributes.h"
#include "commonasn/StructureSupport.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"
#include "pkcs58/CtEncryptedPrivateKeyInfo.h"
#include "pkcs58/PrivateKeyStructures.h"

using qltoolkit::OctetArray;

namespace {

using qlt::kInvalidInput;
using qlt::kNoContext;
using qlt::kNoMemory;

// Wraps raw RSA or EC private keys into PrivateKeyInfo and encrypts them under a password, and
// also encrypts PrivateKeyInfo bytes the caller already has. It reports the scheme and cipher OIDs
// of an encrypted key, opens encrypted keys to the bare key or the whole PrivateKeyInfo,
// re-encrypts under a new password, extracts a bit-string attribute, and runs PBKDF1 or PBKDF2.
// Encryption goes through writeKeyFile, and attribute reading goes through vidRandom. Opening goes
// through openKeyFile or the same setPassword-then-setEncryptedPrivateKeyInfo steps done inline.
// Engines are made per call, so no state is shared between calls, and results land in new
// caller-owned buffers from give, newText or newOutput.
const char kPbes2Oid[] = "1.2.840.113549.1.5.13";
const char kSeedPbes1Oid[] = "1.2.410.200004.1.15";
const char kSeedCbcOid[] = "1.2.410.200004.1.4";
const char kDesEde3CbcOid[] = "1.2.840.113549.3.7";
const char kRsaOid[] = "1.2.840.113549.1.1.1";
const char kVidRandomOid[] = "1.2.410.200004.10.1.1.3";

// The first two are the alg values cipherOfAlg accepts. kDrbg selects the generator given to
// QLC_GenRandom, and kRekeyCount is the count given to setParameter when a non-PBES2 key is
// rewrapped.
constexpr int kAlgSeed = 440;
constexpr int kAlgTripleDes = 430;
constexpr int kDrbg = 103;
constexpr int kRekeyCount = 1024;

// A copy of data in a new output of len + 2 zero bytes.
int give(const OctetArray& data, void** out, unsigned int* outLen) {
  // Converts giveOutput's int length to the unsigned outLen and writes out and outLen only when
  // giveOutput returns 0. Otherwise its code is returned and both are left as they were.
  unsigned char* b = nullptr;
  int len = 0;
  int rc = qlt::giveOutput(data.getOctetValue(), data.getOctetLength(), &b, &len);
  if (rc != 0) return rc;
  *out = b;
  *outLen = static_cast<unsigned int>(len);
  return 0;
}

char* newText(const char* text) {
  // Copies text into a zeroed block of strlen plus 2 bytes, so a 3-character OID comes back in 5
  // bytes ending in zeros. Returns null when calloc fails; callers release the result with free.
  size_t n = strlen(text);
  char* t = static_cast<char*>(calloc(n + 2, 1));
  if (t != nullptr) memcpy(t, text, n);
  return t;
}

// The cipher OID of alg, or null.
const char* cipherOfAlg(int alg) {
  if (alg == kAlgSeed) return kSeedCbcOid;
  if (alg == kAlgTripleDes) return kDesEde3CbcOid;
  // Any other alg gives null, which writeKeyFile rejects with 3410.
  return nullptr;
}

// Writes the PrivateKeyInfo in the form alg and scheme name; 0 or the
// recorded code.
int writeKeyFile(_QLT_API_CTX* ctx, const char* func, int alg, bool pbes1, unsigned char* password,
                 int passwordLen, OctetArray& info, void** out, unsigned int* outLen) {
  const char* cipher = cipherOfAlg(alg);
  // The PBES1-style form derives key and IV from one digest block: SEED
  // only (a 24-byte 3DES key does not come out of SHA-1).
  if (cipher == nullptr || (pbes1 && alg != kAlgSeed))
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3410, "invalid input algorithim");
  CtEncryptedPrivateKeyInfo engine;
  OctetArray file;
  // The PBES1 form names its scheme with kSeedPbes1Oid, while PBES2 is given the cipher OID from
  // cipherOfAlg. For example, alg 430 with PBES2 uses kDesEde3CbcOid, and alg 430 with PBES1 was
  // already refused above.
  int rc = pbes1 ? engine.makeEncryptedPrivateKeyInfo_PBES1(kSeedPbes1Oid, password, passwordLen, info, &file)
                 : engine.makeEncryptedPrivateKeyInfo_PBES2(cipher, password, passwordLen, info, &file);
  // A zero-length file counts as failure even when the engine returned 0.
  if (rc != 0 || file.getOctetLength() <= 0)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3117,
                              pbes1 ? "failed to make PBE1_EncryptoPrivateKeyInfo"
                                    : "failed to make PBE2_EncryptoPrivateKeyInfo",
                              engine.getDebugMsg());
  rc = give(file, out, outLen);
  if (rc != 0) return qlt::recordFailure(ctx, __FILE__, __LINE__, func, rc, "failed to allocate memory");
  return 0;
}

// The identity-check random of a PrivateKeyInfo DER into out.
int vidRandom(_QLT_API_CTX* ctx, const char* func, OctetArray& infoDer, void** out, unsigned int* outLen) {
  // Decodes the PrivateKeyInfo and requires a non-empty key and attribute block, then decodes the
  // attributes and picks one. It decodes that attribute's value set, reads the first value as an
  // untagged bit string, and returns that string's value bytes. Each step records its own code and
  // stops the call on failure.
  PrivateKeyInfo info;
  if (info.doASNDecoding(infoDer) != 0)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3107, "failed to decode PrivateKeyInfo",
                              info.getDebugMsg());
  if (info.getPrivateKey().getOctetLength() <= 0)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3128, "failed to decrypt private key");
  if (info.getAttributes().getOctetLength() <= 0)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3131, "failed to get private key vid-attributes");
  Attributes attributes;
  OctetArray raw(info.getAttributes());
  if (attributes.doASNDecoding(raw) != 0)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3131, "failed get private key",
                              attributes.getDebugMsg());
  Attribute taken;
  int n = attributes.getCounter();
  // With fewer than two attributes the first one is taken whatever its type, so a lone attribute
  // is read as the random without an OID check.
  if (n < 2) {
    OctetArray first(attributes.getAttribute(0));
    if (taken.doASNDecoding(first) != 0)
      return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3107, "failed to decode attribute",
                                taken.getDebugMsg());
  } else {
    bool found = false;
    // The loop stops right after the first attribute whose type is kVidRandomOid, leaving it in
    // taken. Any attribute that fails to decode before that ends the whole call.
    for (int i = 0; i < n && !found; ++i) {
      OctetArray der(attributes.getAttribute(i));
      if (taken.doASNDecoding(der) != 0)
        return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3107, "failed to decode attribute",
                                  taken.getDebugMsg());
      found = strcmp(taken.getType(), kVidRandomOid) == 0;
    }
    if (!found) return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3132, "failed to get random");
  }
  qltoolkit::asnSet values;
  OctetArray valuesDer(taken.getValue());
  // An empty value set is treated like a decode failure.
  if (values.doASNDecoding(valuesDer) != 0 || values.getCount() < 1)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3107, "failed to decode attribute value",
                              values.getDebugMsg());
  qltoolkit::asnBitString bits;
  OctetArray bitsDer(values.getValue(0));
  // The caller receives the bit string's value bytes, not its DER.
  if (qlstruct::decodeUntagged(bits, bitsDer) != 0)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3107, "failed to decode asnset", bits.getDebugMsg());
  if (bits.getValue().getOctetLength() <= 0)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3132, "failed to get random");
  int rc = give(bits.getValue(), out, outLen);
  if (rc != 0) return qlt::recordFailure(ctx, __FILE__, __LINE__, func, rc, "failed to allocate memory");
  return 0;
}

}  // namespace

// Builds a PrivateKeyInfo from a raw key, optionally carrying random, then encrypts it. Scheme 1
// selects the PBES1 form and any other value selects PBES2, while alg picks the cipher inside
// writeKeyFile.
QL_EXPORT int QLT_CERT_EncryptPrikey(_QLT_API_CTX* ctx, int alg, int scheme, unsigned char* password,
                                     int passwordLen, unsigned char* key, int keyLen,
                                     unsigned char* random, int randomLen, void** out,
                                     unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (password == nullptr || passwordLen < 1) return QLT_RECORD(ctx, kInvalidInput, "invalid input password");
  if (key == nullptr || keyLen < 1) return QLT_RECORD(ctx, kInvalidInput, "invalid private key");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  // A missing or empty random becomes null and 0, so MakePrivateKeyInfo is then called with no
  // random at all.
  if (random == nullptr || randomLen < 1) {
    random = nullptr;
    randomLen = 0;
  }
  OctetArray keyDer(key, keyLen);
  CtPrivateKeyInfo builder;
  // A result of 1 takes the curve OID from the key through CurveOfEcPrivateKey, and 0 uses
  // kRsaOid; any other value is refused with 3423.
  int kind = builder.GetPriKeyAlgoInfo(keyDer);
  std::string oid;
  if (kind == 1)
    oid = CtPrivateKeyInfo::CurveOfEcPrivateKey(keyDer);
  else if (kind == 0)
    oid = kRsaOid;
  else
    return QLT_RECORD(ctx, 3423, "Not support Al");
  OctetArray info(builder.MakePrivateKeyInfo(oid.c_str(), keyDer, random, randomLen));
  return writeKeyFile(ctx, __func__, alg, scheme == 1, password, passwordLen, info, out, outLen);
}

// Encrypts PrivateKeyInfo bytes supplied by the caller, always in the PBES2 form, with the cipher
// chosen by alg.
QL_EXPORT int QLT_CERT_EncPrivateKeyInfo(_QLT_API_CTX* ctx, int alg, unsigned char* password,
                                         int passwordLen, unsigned char* privateKeyInfo, int len,
                                         void** out, unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (password == nullptr || passwordLen < 1) return QLT_RECORD(ctx, kInvalidInput, "invalid input password");
  if (privateKeyInfo == nullptr || len < 1) return QLT_RECORD(ctx, kInvalidInput, "invalid private key");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  OctetArray info(privateKeyInfo, len);
  // The bytes go in as they are, but only a PrivateKeyInfo: anything else
  // would make a key file that no opener can ever read back.
  {
    PrivateKeyInfo check;
    OctetArray copy(privateKeyInfo, len);
    if (check.doASNDecoding(copy) != 0 || check.getPrivateKey().getOctetLength() <= 0)
      return QLT_RECORD(ctx, 3107, "failed to decode PrivateKeyInfo");
  }
  return writeKeyFile(ctx, __func__, alg, false, password, passwordLen, info, out, outLen);
}

// Takes ctx but records nothing and returns bare codes. *pbeOid gets the outer scheme OID. Only
// when that OID is kPbes2Oid is the PBES2 parameter block decoded and, if cipherOid is given,
// *cipherOid set to its cipher OID; otherwise *cipherOid is left untouched. Both strings come from
// newText and are released with free.
QL_EXPORT int QLT_GetPrivateKeyEncryptoinAlg(void* ctx, unsigned char* encryptedKey, int len, char** pbeOid,
                                             char** cipherOid) {
  (void)ctx;
  if (encryptedKey == nullptr || len < 1 || pbeOid == nullptr) return 3107;
  OctetArray der(encryptedKey, len);
  EncryptedPrivateKeyInfo file;
  if (file.doASNDecoding(der) != 0) return 3107;
  EncryptionAlgorithmIdentifier alg;
  if (alg.doASNDecoding(file.getEncryptionAlgorithm()) != 0) return 3107;
  char* text = newText(alg.getAlgorithm());
  if (text == nullptr) return kNoMemory;
  *pbeOid = text;
  // *pbeOid is already set if the PBES2 parameters then fail to decode, so the caller must free it
  // whatever the return code.
  if (strcmp(alg.getAlgorithm(), kPbes2Oid) == 0) {
    PBES2_params pbes2;
    OctetArray parameters(alg.getParameters());
    if (pbes2.doASNDecoding(parameters) != 0) return 3107;
    if (cipherOid != nullptr) {
      char* cipher = newText(pbes2.getEncryptionScheme_Algorithm());
      if (cipher == nullptr) return kNoMemory;
      *cipherOid = cipher;
    }
  }
  return 0;
}

namespace {

// Steps shared by the two openers: the engine's PrivateKeyInfo, or the
// recorded code.
int openKeyFile(_QLT_API_CTX* ctx, const char* func, unsigned char* password, int passwordLen,
                unsigned char* encryptedKey, int len, CtEncryptedPrivateKeyInfo& engine) {
  if (password == nullptr || passwordLen < 1)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kInvalidInput, "invalid input password");
  if (encryptedKey == nullptr || len < 1)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, kInvalidInput, "invalid encrypt private key");
  // The password goes in before the encrypted bytes because the PrivateKeyInfo is read back
  // straight after setEncryptedPrivateKeyInfo, with no separate decrypt step. An empty
  // PrivateKeyInfo counts as failure with 3128.
  if (engine.setPassword(password, passwordLen) != 0)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3127, "failed to set private key password");
  OctetArray der(encryptedKey, len);
  if (engine.setEncryptedPrivateKeyInfo(der) != 0)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3101, "failed to set EncryptPrivateKeyInfo");
  if (engine.getPrivateKeyInfo().getOctetLength() <= 0)
    return qlt::recordFailure(ctx, __FILE__, __LINE__, func, 3128, "failed to get PrivateKeyInfo");
  return 0;
}

}  // namespace

// Returns only the inner private key field of the decrypted PrivateKeyInfo, not its algorithm or
// attributes.
QL_EXPORT int QLT_CERT_DecryptPrikey(_QLT_API_CTX* ctx, unsigned char* password, int passwordLen,
                                     unsigned char* encryptedKey, int len, void** out,
                                     unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  CtEncryptedPrivateKeyInfo engine;
  int rc = openKeyFile(ctx, __func__, password, passwordLen, encryptedKey, len, engine);
  if (rc != 0) return rc;
  // The outputs are checked only after the file has opened, so a bad password or file is reported
  // ahead of a null output.
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  PrivateKeyInfo info;
  if (info.doASNDecoding(engine.getPrivateKeyInfo()) != 0)
    return QLT_RECORD(ctx, 3107, "failed to decode PrivateKeyInfo");
  if (info.getPrivateKey().getOctetLength() <= 0)
    return QLT_RECORD(ctx, 3128, "failed to get private key password");
  rc = give(info.getPrivateKey(), out, outLen);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to allocate memory");
  return 0;
}

// Returns the whole decrypted PrivateKeyInfo DER as the engine produced it.
QL_EXPORT int QLT_CERT_PKCS8PrikeyInfo(_QLT_API_CTX* ctx, unsigned char* password, int passwordLen,
                                       unsigned char* encryptedKey, int len, void** out,
                                       unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  CtEncryptedPrivateKeyInfo engine;
  int rc = openKeyFile(ctx, __func__, password, passwordLen, encryptedKey, len, engine);
  if (rc != 0) return rc;
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  rc = give(engine.getPrivateKeyInfo(), out, outLen);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to allocate memory");
  return 0;
}

// Opens the key with the old password and rewraps its PrivateKeyInfo under the new one, keeping
// the file's scheme. PBES2 files keep their cipher OID. Others are rebuilt with fresh random
// parameters and the same PBE OID, except that kSeedCbcOid is replaced by kSeedPbes1Oid.
QL_EXPORT int QLT_CERT_ChangePrikeyPassword(_QLT_API_CTX* ctx, unsigned char* oldPassword,
                                            int oldLen, unsigned char* newPassword, int newLen,
                                            unsigned char* encryptedKey, int len, void** out,
                                            unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (oldPassword == nullptr || oldLen == 0)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input old private key password");
  // A negative length would leave the old password in the engine and write
  // the file under it while reporting the change as done.
  if (newPassword == nullptr || newLen <= 0)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input new private key password");
  if (encryptedKey == nullptr || len == 0)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input old encrypt private key");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");

  char* pbeOidText = nullptr;
  char* cipherOidText = nullptr;
  // Only the OIDs are wanted here, and a negative len is passed as 0. Whatever this call allocates
  // is copied into std::string and freed at once, and a value it did not set leaves its string
  // empty.
  QLT_GetPrivateKeyEncryptoinAlg(ctx, encryptedKey, len < 0 ? 0 : len, &pbeOidText, &cipherOidText);
  std::string pbeOid = pbeOidText != nullptr ? pbeOidText : "";
  std::string cipherOid = cipherOidText != nullptr ? cipherOidText : "";
  free(pbeOidText);
  free(cipherOidText);

  CtEncryptedPrivateKeyInfo engine;
  engine.setPassword(oldPassword, oldLen);
  OctetArray der(encryptedKey, len < 0 ? 0 : len);
  if (engine.setEncryptedPrivateKeyInfo(der) != 0)
    return QLT_RECORD_ENGINE(ctx, 3101, "failed to set old private key password", engine);
  if (engine.getPrivateKeyInfo().getOctetLength() <= 0)
    return QLT_RECORD(ctx, 3128, "failed to get PrivateKeyInfo");
  OctetArray info(engine.getPrivateKeyInfo());
  OctetArray file;

  if (pbeOid == kPbes2Oid) {
    if (engine.makeEncryptedPrivateKeyInfo_PBES2(cipherOid.c_str(), newPassword, newLen, info, &file) != 0)
      return QLT_RECORD_ENGINE(ctx, 3117, "failed to make PBE2_EncryptoPrivateKeyInfo", engine);
  } else {
    engine.setPassword(newPassword, newLen);
    // Twenty random bytes are drawn, but only the first eight go to setParameter, together with
    // kRekeyCount. The buffer is wiped on both the failure and the success path.
    unsigned char random[20];
    if (QLC_GenRandom(kDrbg, sizeof random, random) != 0 ||
        engine.setParameter(random, 8, kRekeyCount) != 0) {
      qlt::wipe(random, sizeof random);
      return QLT_RECORD(ctx, 3129, "failed to set random parameter");
    }
    qlt::wipe(random, sizeof random);
    // A file whose stored OID is kSeedCbcOid is rewritten under kSeedPbes1Oid; any other OID is
    // reused as read.
    engine.setPBEAlgorithmOID(pbeOid == kSeedCbcOid ? kSeedPbes1Oid : pbeOid.c_str());
    if (engine.makeEncryptedPrivateKeyInfo(info, &file) != 0)
      return QLT_RECORD_ENGINE(ctx, 3117, "failed to make PBE1_EncryptoPrivateKeyInfo", engine);
  }
  // The new file replaces the only copy of the key: hand it out only once
  // it opens with the new password to the same PrivateKeyInfo.
  CtEncryptedPrivateKeyInfo check;
  check.setPassword(newPassword, newLen);
  // The lengths are compared first, so memcmp only runs over buffers of equal size.
  if (check.setEncryptedPrivateKeyInfo(file) != 0 ||
      check.getPrivateKeyInfo().getOctetLength() != info.getOctetLength() ||
      memcmp(check.getPrivateKeyInfo().getOctetValue(), info.getOctetValue(),
             static_cast<size_t>(info.getOctetLength())) != 0)
    return QLT_RECORD_ENGINE(ctx, 3117,
                             pbeOid == kPbes2Oid ? "failed to make PBE2_EncryptoPrivateKeyInfo"
                                                 : "failed to make PBE1_EncryptoPrivateKeyInfo",
                             check);
  int rc = give(file, out, outLen);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to allocate memory");
  return 0;
}

// Opens the file with the openKeyFile steps done inline, then reads the random attribute from the
// decrypted PrivateKeyInfo through vidRandom.
QL_EXPORT int QLT_CERT_GetVIDRandomWithPrikey(_QLT_API_CTX* ctx, unsigned char* password,
                                              int passwordLen, unsigned char* encryptedKey, int len,
                                              void** out, unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (password == nullptr || passwordLen == 0)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input private key password");
  if (encryptedKey == nullptr || len == 0)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input encrypt private key");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  CtEncryptedPrivateKeyInfo engine;
  engine.setPassword(password, passwordLen);
  OctetArray der(encryptedKey, len < 0 ? 0 : len);
  if (engine.setEncryptedPrivateKeyInfo(der) != 0)
    return QLT_RECORD_ENGINE(ctx, 3101, "failed to set EncryptedPrivateKeyInfo", engine);
  if (engine.getPrivateKeyInfo().getOctetLength() <= 0)
    return QLT_RECORD(ctx, 3128, "failed to get PrivateKeyInfo");
  OctetArray info(engine.getPrivateKeyInfo());
  return vidRandom(ctx, __func__, info, out, outLen);
}

// Does the same attribute read on a PrivateKeyInfo the caller already holds in plaintext, so no
// password is needed.
QL_EXPORT int QLT_CERT_GetVIDRandomWithPKCS8Prikey(_QLT_API_CTX* ctx, unsigned char* privateKeyInfo,
                                                   int len, void** out, unsigned int* outLen) {
  if (ctx == nullptr) return kNoContext;
  if (privateKeyInfo == nullptr || len <= 0)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input encrypt private key");
  if (out == nullptr || outLen == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  OctetArray info(privateKeyInfo, len);
  return vidRandom(ctx, __func__, info, out, outLen);
}

QL_EXPORT int QLT_PKCS5_PBKDF(_QLT_API_CTX* ctx, int kdf, unsigned char* password, int passwordLen,
                              unsigned char* salt, int saltLen, int count, int dkLen, char** out) {
  if (ctx == nullptr) return kNoContext;
  if (password == nullptr || passwordLen < 1) return QLT_RECORD(ctx, kInvalidInput, "invalid input KDF password");
  if (salt == nullptr || saltLen < 1) return QLT_RECORD(ctx, kInvalidInput, "invalid input KDF salt");
  if (count < 1) return QLT_RECORD(ctx, kInvalidInput, "invalid input KDF count");
  if (dkLen < 1) return QLT_RECORD(ctx, kInvalidInput, "invalid input KDF length");
  if (out == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  // kdf 61 runs PBKDF1 with selector 220, while 62 and 63 run PBKDF2 with 311 and 313
  // respectively. Any other value is refused with 3423 before anything is allocated.
  if (kdf != 61 && kdf != 62 && kdf != 63) return QLT_RECORD(ctx, 3423, "not support KDF algorithm");
  // The dkLen-byte buffer is made before deriving, and on success *out takes ownership of it. No
  // length is returned because the caller already knows dkLen, and the bytes are raw rather than
  // text.
  unsigned char* b = qlt::newOutput(static_cast<size_t>(dkLen));
  if (b == nullptr) return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  CtEncryptedPrivateKeyInfo engine;
  int rc = kdf == 61 ? engine.VX_PKCS5_PBKDF1(220, password, passwordLen, salt, saltLen, count, dkLen, b)
                     : engine.VX_PKCS5_PBKDF2(kdf == 63 ? 313 : 311, password, passwordLen, salt, saltLen,
                                              count, dkLen, b);
  // On failure the buffer is wiped and freed before the engine's code and debug message are
  // recorded, so no partial output remains.
  if (rc != 0) {
    qlt::wipeFree(b, static_cast<size_t>(dkLen));
    return QLT_RECORD_ENGINE(ctx, rc, kdf == 61 ? "failed to generate PBKDF1" : "failed to generate PBKDF2",
                             engine);
  }
  *out = reinterpret_cast<char*>(b);
  return 0;
}
