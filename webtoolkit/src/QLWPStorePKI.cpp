#include "QLWPStorePKI.h"

#include <string.h>

#include <climits>
#include <cstdlib>

#include "QLToolkit.h"
#include "QLWTErrorCodes.h"

namespace qlwtoolkitV2 {
namespace storepki {
namespace {

constexpr int kRsa2048 = 512;
constexpr int kSignSha256Rsa = 1113;
constexpr int kRsaPkcs1Private = 31;
constexpr int kSeedCbc = 1022;
constexpr int kPkcs5Padding = 24;
constexpr int kTripleDes = 430;
constexpr int kPbes2 = 2;
constexpr int kPartPrivate = 83;
constexpr int kPartPublic = 84;
constexpr int kNoContext = 40020000;
constexpr int kPfxWrongPassword = 3509;
constexpr int kPfxBadMac = 3419;

// One toolkit context for one piece of work; its last error becomes the
// caller's on failure.
class Session {
 public:
  Session() { opened_ = QLT_API_InitAPI(&ctx_, nullptr); }
  ~Session() {
    if (key_) QLT_CRYPT_DestroyKey(ctx_, &key_);
    if (ctx_) QLT_API_FinishAPI(&ctx_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  _QLT_API_CTX* ctx() const { return ctx_; }
  _KEY_OBJECT** key() { return &key_; }
  bool Ready(PKIError& err) const {
    if (ctx_) return true;
    err.code = kNoContext;
    err.text = "toolkit context not opened";
    return false;
  }
  // Records the failure of a call and returns its code.
  int Fail(int code, PKIError& err) const {
    err.code = code;
    err.text.clear();
    char* message = nullptr;
    if (ctx_ && QLT_API_GetLastError(ctx_, &message) >= 0 && message) {
      err.text = message;
      // The message is the PKI toolkit's English text; 510 bytes keep it
      // within every record it is copied to.
      if (err.text.size() > 510) err.text.resize(510);
    }
    if (message) QLT_API_Free(reinterpret_cast<void**>(&message));
    return code;
  }

 private:
  _QLT_API_CTX* ctx_ = nullptr;
  _KEY_OBJECT* key_ = nullptr;
  int opened_ = 0;
};

// A buffer the PKI toolkit hands out: wiped (when secret) and released.
template <typename T>
struct Out {
  T* p = nullptr;
  unsigned int n = 0;
  bool secret = false;
  ~Out() {
    if (p && secret && n > 0) explicit_bzero(p, n);
    if (p) QLT_API_Free(reinterpret_cast<void**>(&p));
  }
  int* len() { return reinterpret_cast<int*>(&n); }
};

unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<unsigned char*>(const_cast<char*>(s.data()));
}
unsigned char* Bytes(const std::vector<unsigned char>& v) { return const_cast<unsigned char*>(v.data()); }

bool FitsInt(size_t n) { return n <= static_cast<size_t>(INT_MAX - 2); }

// A text the PKI toolkit hands out, taken over and released.
bool TakeText(char* text, std::string& out) {
  if (!text) return false;
  out = text;
  QLT_API_Free(reinterpret_cast<void**>(&text));
  return true;
}

}  // namespace

int ReadCertFacts(const std::vector<unsigned char>& der, CertFacts& out, PKIError& err) {
  Session s;
  if (!s.Ready(err)) return err.code;
  if (der.empty() || !FitsInt(der.size())) return s.Fail(1008, err);
  _CERT_OBJECT* cert = nullptr;
  int rc = QLT_CERT_Init(s.ctx(), der.data(), static_cast<int>(der.size()), &cert);
  if (rc != 0) return s.Fail(rc, err);
  struct Release {
    _QLT_API_CTX* ctx;
    _CERT_OBJECT** cert;
    ~Release() { QLT_CERT_Finalize(ctx, cert); }
  } release{s.ctx(), &cert};
  char* text = nullptr;
  std::string subject;
  rc = QLT_CERT_GetSubjectDN(s.ctx(), cert, &text);
  if (rc == 0) TakeText(text, subject);
  if (rc != 0) return s.Fail(rc, err);
  // DN texts come in the local code page; pages and folder names use UTF-8.
  unsigned char* utf8 = nullptr;
  int utf8Length = 0;
  if (QLT_UTIL_EncodeUTF8(subject.c_str(), &utf8, &utf8Length) != 0 || !utf8) {
    err.code = 44040000;
    err.text = "UTF8 인코딩 오류입니다.";
    return err.code;
  }
  out.subjectDN.assign(reinterpret_cast<const char*>(utf8), static_cast<size_t>(utf8Length));
  QLT_API_Free(reinterpret_cast<void**>(&utf8));
  struct Getter {
    int (*get)(_QLT_API_CTX*, _CERT_OBJECT*, char**);
    std::string* into;
  } getters[] = {
      {QLT_CERT_GetIssuerDN, &out.issuerDN},
      {QLT_CERT_GetSerial, &out.serial},
      {QLT_CERT_GetCertPolicy, &out.policy},
      {QLT_CERT_GetCertValidityNotBefore, &out.notBefore},
      {QLT_CERT_GetCertValidityNotAfter, &out.notAfter},
  };
  for (const Getter& g : getters) {
    text = nullptr;
    rc = g.get(s.ctx(), cert, &text);
    if (rc != 0) {
      if (text) QLT_API_Free(reinterpret_cast<void**>(&text));
      return s.Fail(rc, err);
    }
    TakeText(text, *g.into);
  }
  rc = QLT_CERT_GetCertValidityExpireDays(s.ctx(), cert, &out.expireDays);
  return rc == 0 ? 0 : s.Fail(rc, err);
}

int OpenEnvelope(const std::vector<unsigned char>& enveloped, const std::string& password,
                 const std::vector<unsigned char>& certificate, const std::vector<unsigned char>& keyFile,
                 QLWPSecureText& content, PKIError& err) {
  Session s;
  if (!s.Ready(err)) return err.code;
  if (!FitsInt(enveloped.size())) return s.Fail(1008, err);
  Out<void> out;
  out.secret = true;
  const int rc = QLT_CMS_DecEnvelopedData(s.ctx(), Bytes(enveloped), static_cast<int>(enveloped.size()),
                                          Bytes(password), static_cast<int>(password.size()), Bytes(certificate),
                                          static_cast<int>(certificate.size()), Bytes(keyFile),
                                          static_cast<int>(keyFile.size()), &out.p, &out.n);
  if (rc != 0) return s.Fail(rc, err);
  content.Assign(static_cast<const char*>(out.p), out.n);
  return 0;
}

int TestKeyPassword(const std::string& password, const std::string& keyFile, PKIError& err) {
  Session s;
  if (!s.Ready(err)) return err.code;
  if (!FitsInt(password.size()) || !FitsInt(keyFile.size())) return s.Fail(1008, err);
  Out<void> key;
  key.secret = true;
  const int rc = QLT_CERT_DecryptPrikey(s.ctx(), Bytes(password), static_cast<int>(password.size()), Bytes(keyFile),
                                        static_cast<int>(keyFile.size()), &key.p, &key.n);
  return rc == 0 ? 0 : s.Fail(rc, err);
}

int OpenKeyFile(const std::string& password, const std::vector<unsigned char>& keyFile, QLWPSecureText& privateKey,
                PKIError& err) {
  Session s;
  if (!s.Ready(err)) return err.code;
  Out<void> key;
  key.secret = true;
  const int rc = QLT_CERT_DecryptPrikey(s.ctx(), Bytes(password), static_cast<int>(password.size()), Bytes(keyFile),
                                        static_cast<int>(keyFile.size()), &key.p, &key.n);
  if (rc != 0) return s.Fail(rc, err);
  privateKey.Assign(static_cast<const char*>(key.p), key.n);
  return 0;
}

int OpenPfx(const std::vector<unsigned char>& pfx, const std::string& password, PfxParts& out, PKIError& err) {
  Session s;
  if (!s.Ready(err)) return err.code;
  if (!FitsInt(pfx.size()) || !FitsInt(password.size())) return s.Fail(1008, err);
  Out<unsigned char> signCert, signKey, kmCert, kmKey;
  signKey.secret = kmKey.secret = true;
  const int len = static_cast<int>(password.size());
  const int rc = QLT_PKCS12_GetCertWithPFX(s.ctx(), Bytes(pfx), static_cast<int>(pfx.size()), Bytes(password), len,
                                           Bytes(password), len, &signCert.p, signCert.len(), &signKey.p,
                                           signKey.len(), &kmCert.p, kmCert.len(), &kmKey.p, kmKey.len());
  if (rc != 0) {
    s.Fail(rc, err);
    return (rc == kPfxWrongPassword || rc == kPfxBadMac) ? kErrWrongPassword : 44060000;
  }
  if (!signCert.p || signCert.n == 0 || !signKey.p || signKey.n == 0) {
    err.code = 44060000;
    err.text = "pfx 파일에서 인증서 가져오기 오류입니다. ";
    return 44060000;
  }
  out.signCert.assign(signCert.p, signCert.p + signCert.n);
  out.signKey.Assign(reinterpret_cast<const char*>(signKey.p), signKey.n);
  if (kmCert.p && kmCert.n > 0) out.kmCert.assign(kmCert.p, kmCert.p + kmCert.n);
  if (kmKey.p && kmKey.n > 0) out.kmKey.Assign(reinterpret_cast<const char*>(kmKey.p), kmKey.n);
  return 0;
}

bool Base64Decode(const std::string& text, std::vector<unsigned char>& out) {
  out.clear();
  if (text.empty()) return false;
  Out<unsigned char> bytes;
  if (QLT_UTIL_Base64Decode(text.c_str(), &bytes.p, bytes.len()) != 0 || !bytes.p || bytes.n == 0) return false;
  out.assign(bytes.p, bytes.p + bytes.n);
  return true;
}

std::string Base64Encode(const unsigned char* data, size_t length) {
  if (!data || length == 0 || !FitsInt(length)) return std::string();
  char* text = nullptr;
  if (QLT_UTIL_Base64Encode(data, static_cast<int>(length), &text) != 0 || !text) return std::string();
  std::string out(text);
  QLT_API_Free(reinterpret_cast<void**>(&text));
  return out;
}

int GenerateRsa2048(QLWPSecureText& privateKey, std::vector<unsigned char>& publicKey, PKIError& err) {
  Session s;
  if (!s.Ready(err)) return err.code;
  int rc = QLT_CRYPT_GenerateKeyPair(s.ctx(), kRsa2048, s.key());
  if (rc != 0) return s.Fail(rc, err);
  Out<unsigned char> priv, pub;
  priv.secret = true;
  rc = QLT_CRYPT_GetKey(s.ctx(), *s.key(), kPartPrivate, &priv.p, priv.len());
  if (rc == 0) rc = QLT_CRYPT_GetKey(s.ctx(), *s.key(), kPartPublic, &pub.p, pub.len());
  if (rc != 0) return s.Fail(rc, err);
  privateKey.Assign(reinterpret_cast<const char*>(priv.p), priv.n);
  publicKey.assign(pub.p, pub.p + pub.n);
  return 0;
}

int SignSha256(const QLWPSecureText& privateKey, const std::vector<unsigned char>& publicKey,
               const std::vector<unsigned char>& data, std::vector<unsigned char>& signature, PKIError& err) {
  Session s;
  if (!s.Ready(err)) return err.code;
  int rc = QLT_CRYPT_SetAsymmetricKey(s.ctx(), kRsa2048, Bytes(publicKey), static_cast<int>(publicKey.size()),
                                      Bytes(privateKey.str()), static_cast<int>(privateKey.str().size()), s.key());
  if (rc != 0) return s.Fail(rc, err);
  Out<unsigned char> sig;
  rc = QLT_CRYPT_Sign(s.ctx(), *s.key(), kSignSha256Rsa, data.data(), static_cast<int>(data.size()), &sig.p,
                      sig.len());
  if (rc != 0) return s.Fail(rc, err);
  signature.assign(sig.p, sig.p + sig.n);
  return 0;
}

int WriteKeyFile3DES(const std::string& password, const QLWPSecureText& privateKey, std::vector<unsigned char>& out,
                     PKIError& err) {
  Session s;
  if (!s.Ready(err)) return err.code;
  Out<void> file;
  const int rc = QLT_CERT_EncryptPrikey(s.ctx(), kTripleDes, kPbes2, Bytes(password),
                                        static_cast<int>(password.size()), Bytes(privateKey.str()),
                                        static_cast<int>(privateKey.str().size()), nullptr, 0, &file.p, &file.n);
  if (rc != 0) return s.Fail(rc, err);
  const unsigned char* p = static_cast<const unsigned char*>(file.p);
  out.assign(p, p + file.n);
  return 0;
}

int RsaDecrypt(const QLWPSecureText& privateKey, const std::vector<unsigned char>& publicKey,
               const unsigned char* block, size_t length, QLWPSecureText& plain, PKIError& err) {
  Session s;
  if (!s.Ready(err)) return err.code;
  int rc = QLT_CRYPT_SetAsymmetricKey(s.ctx(), kRsa2048, Bytes(publicKey), static_cast<int>(publicKey.size()),
                                      Bytes(privateKey.str()), static_cast<int>(privateKey.str().size()), s.key());
  if (rc != 0) return s.Fail(rc, err);
  Out<unsigned char> out;
  out.secret = true;
  rc = QLT_CRYPT_AsymmDecrypt(s.ctx(), *s.key(), kRsaPkcs1Private, block, static_cast<int>(length), &out.p,
                              out.len());
  if (rc != 0) return s.Fail(rc, err);
  plain.Assign(reinterpret_cast<const char*>(out.p), out.n);
  return 0;
}

int SeedCbcDecrypt(const unsigned char key[16], const unsigned char iv[16], const unsigned char* data, size_t length,
                   QLWPSecureText& plain, PKIError& err) {
  Session s;
  if (!s.Ready(err)) return err.code;
  if (!FitsInt(length)) return s.Fail(1008, err);
  int rc = QLT_CRYPT_SetSymmetricKey(s.ctx(), kSeedCbc, kPkcs5Padding, key, 16, iv, 16, s.key());
  if (rc != 0) return s.Fail(rc, err);
  Out<unsigned char> out;
  out.secret = true;
  rc = QLT_CRYPT_Decrypt(s.ctx(), *s.key(), data, static_cast<int>(length), &out.p, out.len());
  if (rc != 0) return s.Fail(rc, err);
  plain.Assign(reinterpret_cast<const char*>(out.p), out.n);
  return 0;
}

}  // namespace storepki
}  // namespace qlwtoolkitV2
