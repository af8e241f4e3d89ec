#include "QLWPStorePKI.h"

#include <string.h>

#include <climits>

#include "QLWPQLToolkit.h"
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

// A read-only view of caller bytes as the wrapper's input buffer.
_UString In(const void* data, size_t length) {
  _UString u;
  u.length = static_cast<uint32_t>(length);
  u.data = static_cast<unsigned char*>(const_cast<void*>(data));
  return u;
}
_UString In(const std::string& s) { return In(s.data(), s.size()); }
_UString In(const std::vector<unsigned char>& v) { return In(v.data(), v.size()); }

// A wrapper output: wiped and released when it goes.
struct Out {
  _UString u;
  ~Out() { u.Release(); }
  std::vector<unsigned char> Bytes() const { return std::vector<unsigned char>(u.data, u.data + u.length); }
  void Into(QLWPSecureText& text) const { text.Assign(reinterpret_cast<const char*>(u.data), u.length); }
};

bool Fits(size_t n) { return n <= static_cast<size_t>(INT_MAX - 2); }

// The PKI toolkit's code and text of the wrapper's last failure; returns
// that code (the family code when the toolkit gave none).
int Fail(QLWPQLToolkit& w, int familyCode, PKIError& err) {
  err.text.clear();
  const unsigned int code = w.GetQLTLastErrorMessage(err.text);
  err.code = code != 0 ? static_cast<int>(code) : familyCode;
  return err.code;
}

// Reads a certificate into the wrapper: 0, 40030000 for an empty or
// oversized one, or the toolkit's code through Fail.
int InitCertificate(QLWPQLToolkit& w, const std::vector<unsigned char>& der, PKIError& err) {
  if (der.empty() || !Fits(der.size())) {
    err.code = kErrInvalidInput;
    err.text = kTextInvalidInput;
    return err.code;
  }
  const int rc = w.CERT_Init(In(der));
  return rc == 0 ? 0 : Fail(w, rc, err);
}

}  // namespace

int ReadCertFacts(const std::vector<unsigned char>& der, CertFacts& out, PKIError& err) {
  QLWPQLToolkit w;
  if (const int rc = InitCertificate(w, der, err)) return rc;
  int rc = w.CERT_GetSubjectDN(out.subjectDN);
  if (rc == 0) rc = w.CERT_GetIssuerDn(out.issuerDN);
  if (rc == 0) rc = w.CERT_GetSerial(out.serial);
  if (rc == 0) rc = w.CERT_GetCertPolicy(out.policy);
  if (rc == 0) rc = w.CERT_GetCertValidityNotBefore(out.notBefore);
  if (rc == 0) rc = w.CERT_GetCertValidityNotAfter(out.notAfter);
  if (rc == 0) rc = w.CERT_GetCertValidityExpireDays(&out.expireDays);
  return rc == 0 ? 0 : Fail(w, rc, err);
}

int ReadSubjectDN(const std::vector<unsigned char>& der, std::string& dn, PKIError& err) {
  QLWPQLToolkit w;
  if (const int rc = InitCertificate(w, der, err)) return rc;
  const int rc = w.CERT_GetSubjectDN(dn);
  return rc == 0 ? 0 : Fail(w, rc, err);
}

int ReadAuthorityFacts(const std::vector<unsigned char>& der, bool withPolicy, AuthorityFacts& out, bool* parsed,
                       PKIError& err) {
  QLWPQLToolkit w;
  *parsed = false;
  if (const int rc = InitCertificate(w, der, err)) return rc;
  *parsed = true;
  int rc = w.CERT_GetAuthorityKeyIdentifier(out.keyId);
  if (rc == 0) rc = w.CERT_GetAuthorityKeyIdentifierSerial(out.serial);
  if (rc == 0 && withPolicy) rc = w.CERT_GetCertPolicy(out.policy);
  return rc == 0 ? 0 : Fail(w, rc, err);
}

int FetchCACertificate(bool wantRoot, const std::vector<unsigned char>& userCert, std::vector<unsigned char>& out,
                       PKIError& err) {
  QLWPQLToolkit w;
  out.clear();
  if (userCert.empty() || !Fits(userCert.size())) {
    err.code = kErrInvalidInput;
    err.text = kTextInvalidInput;
    return err.code;
  }
  Out der;
  int rc = 0;
  {
    // The directory server may be slow or silent: other callers go on
    // meanwhile. Only the certificate (the caller's) and this wrapper are used.
    OutsideWait wait;
    rc = w.CERT_GetCertDataFromLDAP(wantRoot ? 1 : 0, In(userCert), &der.u);
  }
  if (rc != 0) return Fail(w, rc, err);
  out = der.Bytes();
  return 0;
}

bool IsWholeCertificate(const std::vector<unsigned char>& der) {
  // The outer SEQUENCE's header must give the whole length.
  if (der.size() < 2 || der[0] != 0x30 || !Fits(der.size())) return false;
  size_t length = der[1];
  size_t header = 2;
  if (length & 0x80) {
    const size_t octets = length & 0x7f;
    if (octets == 0 || octets > 4 || der.size() < header + octets) return false;
    length = 0;
    for (size_t i = 0; i < octets; ++i) length = (length << 8) | der[header + i];
    header += octets;
  }
  if (der.size() - header != length) return false;
  QLWPQLToolkit w;
  return w.CERT_Init(In(der)) == 0;
}

int TestKeyPassword(const std::string& password, const std::string& keyFile, PKIError& err) {
  QLWPQLToolkit w;
  if (!Fits(password.size()) || !Fits(keyFile.size())) {
    err.code = kErrInvalidInput;
    err.text = kTextInvalidInput;
    return err.code;
  }
  const int rc = w.CERT_DecryptPrikeyTest(In(password), In(keyFile));
  return rc == 0 ? 0 : Fail(w, rc, err);
}

int OpenKeyFile(const std::string& password, const std::vector<unsigned char>& keyFile, QLWPSecureText& privateKey,
                PKIError& err) {
  QLWPQLToolkit w;
  Out key;
  const int rc = w.CERT_DecryptPrikey(In(password), In(keyFile), &key.u);
  if (rc != 0) return Fail(w, rc, err);
  key.Into(privateKey);
  return 0;
}

int OpenPfx(const std::vector<unsigned char>& pfx, const std::string& password, PfxParts& out, PKIError& err) {
  QLWPQLToolkit w;
  if (!Fits(pfx.size()) || !Fits(password.size())) {
    err.code = kErrInvalidInput;
    err.text = kTextInvalidInput;
    return err.code;
  }
  Out signCert, signKey, kmCert, kmKey;
  const int rc = w.PKCS12_GetCertWithPFX(In(pfx), In(password), In(password), &signCert.u, &signKey.u, &kmCert.u,
                                         &kmKey.u);
  if (rc != 0) {
    Fail(w, rc, err);
    return rc == kErrWrongPassword ? kErrWrongPassword : 44060000;
  }
  out.signCert = signCert.Bytes();
  signKey.Into(out.signKey);
  out.kmCert = kmCert.Bytes();
  kmKey.Into(out.kmKey);
  return 0;
}

bool Base64Decode(const std::string& text, std::vector<unsigned char>& out) {
  out.clear();
  if (text.empty()) return false;
  QLWPQLToolkit w;
  Out bytes;
  if (w.UTIL_Base64Decode(text, &bytes.u) != 0 || bytes.u.length == 0) return false;
  out = bytes.Bytes();
  return true;
}

std::string Base64Encode(const unsigned char* data, size_t length) {
  if (!data || length == 0 || !Fits(length)) return std::string();
  QLWPQLToolkit w;
  std::string text;
  if (w.UTIL_Base64Encode(data, static_cast<int>(length), text) != 0) return std::string();
  return text;
}

int GenerateRsa2048(QLWPSecureText& privateKey, std::vector<unsigned char>& publicKey, PKIError& err) {
  QLWPQLToolkit w;
  Out priv, pub;
  int rc = w.CRYPT_GenerateKeyPair(kRsa2048);
  if (rc == 0) rc = w.CRYPT_GetKey(kPartPrivate, &priv.u);
  if (rc == 0) rc = w.CRYPT_GetKey(kPartPublic, &pub.u);
  if (rc != 0) return Fail(w, rc, err);
  priv.Into(privateKey);
  publicKey = pub.Bytes();
  return 0;
}

int SignSha256(const QLWPSecureText& privateKey, const std::vector<unsigned char>& publicKey,
               const std::vector<unsigned char>& data, std::vector<unsigned char>& signature, PKIError& err) {
  QLWPQLToolkit w;
  Out sig;
  int rc = w.CRYPT_SetAsymmetricKey(kRsa2048, In(publicKey), In(privateKey.str()));
  if (rc == 0) rc = w.CRYPT_Sign(kSignSha256Rsa, In(data), &sig.u);
  if (rc != 0) return Fail(w, rc, err);
  signature = sig.Bytes();
  return 0;
}

int WriteKeyFile3DES(const std::string& password, const QLWPSecureText& privateKey, std::vector<unsigned char>& out,
                     PKIError& err) {
  QLWPQLToolkit w;
  Out file;
  const int rc = w.CERT_EncryptPrikey(kTripleDes, kPbes2, In(password), In(privateKey.str()), _UString(), &file.u);
  if (rc != 0) return Fail(w, rc, err);
  out = file.Bytes();
  return 0;
}

int RsaDecrypt(const QLWPSecureText& privateKey, const std::vector<unsigned char>& publicKey,
               const unsigned char* block, size_t length, QLWPSecureText& plain, PKIError& err) {
  QLWPQLToolkit w;
  Out out;
  int rc = w.CRYPT_SetAsymmetricKey(kRsa2048, In(publicKey), In(privateKey.str()));
  if (rc == 0) rc = w.CRYPT_AsymmDecrypt(kRsaPkcs1Private, In(block, length), &out.u);
  if (rc != 0) return Fail(w, rc, err);
  out.Into(plain);
  return 0;
}

int SeedCbcDecrypt(const unsigned char key[16], const unsigned char iv[16], const unsigned char* data, size_t length,
                   QLWPSecureText& plain, PKIError& err) {
  QLWPQLToolkit w;
  Out out;
  int rc = Fits(length) ? w.CRYPT_SetSymmetricKey(kSeedCbc, kPkcs5Padding, In(key, 16), In(iv, 16)) : 1008;
  if (rc == 0) rc = w.CRYPT_Decrypt(In(data, length), &out.u);
  if (rc != 0) return Fail(w, rc, err);
  out.Into(plain);
  return 0;
}

int OpenEnvelope(const std::string& envelopedB64, const std::string& password,
                 const std::vector<unsigned char>& certificate, const std::vector<unsigned char>& keyFile,
                 QLWPSecureText& content, PKIError& err) {
  QLWPQLToolkit w;
  std::string contentB64;
  const int rc = w.CMS_DecEnvelopedData(envelopedB64, In(password), In(certificate), In(keyFile), contentB64);
  if (rc != 0) {
    if (!contentB64.empty()) explicit_bzero(&contentB64[0], contentB64.size());
    return Fail(w, rc, err);
  }
  Out bytes;
  const int decoded = w.UTIL_Base64Decode(contentB64, &bytes.u);
  if (!contentB64.empty()) explicit_bzero(&contentB64[0], contentB64.size());
  if (decoded != 0) return Fail(w, decoded, err);
  bytes.Into(content);
  return 0;
}

}  // namespace storepki
}  // namespace qlwtoolkitV2
