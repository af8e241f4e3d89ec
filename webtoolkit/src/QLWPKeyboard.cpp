#include "QLWPKeyboard.h"

#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "Platform.h"
#include "QLWPStoreFile.h"
#include "QLWPStorePKI.h"
#include "QLWTErrorCodes.h"
#include "QLWTLock.h"
#include "QLWTLog.h"

namespace qlwtoolkitV2 {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr const char* kCertFile = "keyboard.der";
constexpr const char* kKeyFile = "keyboard.key";
constexpr const char* kPasswordFile = "keyboard.pwd";
constexpr size_t kRsaBlock = 256;

// Making the key material happens once per installation; two requests that
// find none at the same moment must not make two pairs (threads of this
// process wait here, other processes on the folder's lock).
std::mutex g_materialMutex;

// ---- DER, as much as a self-signed certificate needs -----------------------

void PutLength(Bytes& out, size_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<unsigned char>(n));
    return;
  }
  unsigned char tmp[8];
  int k = 0;
  while (n > 0) {
    tmp[k++] = static_cast<unsigned char>(n & 0xFF);
    n >>= 8;
  }
  out.push_back(static_cast<unsigned char>(0x80 | k));
  while (k > 0) out.push_back(tmp[--k]);
}

Bytes Tlv(unsigned char tag, const Bytes& content) {
  Bytes out{tag};
  PutLength(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Seq(std::initializer_list<Bytes> parts) { return Tlv(0x30, Cat(parts)); }

Bytes Oid(std::initializer_list<unsigned char> encoded) { return Tlv(0x06, Bytes(encoded)); }

Bytes Time(time_t t) {
  struct tm u {};
  gmtime_r(&t, &u);
  char text[48];
  if (u.tm_year + 1900 < 2050) {
    snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", (u.tm_year + 1900) % 100, u.tm_mon + 1, u.tm_mday,
             u.tm_hour, u.tm_min, u.tm_sec);
    return Tlv(0x17, Bytes(text, text + strlen(text)));
  }
  snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", u.tm_year + 1900, u.tm_mon + 1, u.tm_mday, u.tm_hour,
           u.tm_min, u.tm_sec);
  return Tlv(0x18, Bytes(text, text + strlen(text)));
}

// Reads one TLV at p; false when it does not fit before end.
bool ReadTlv(const unsigned char*& p, const unsigned char* end, unsigned char* tag, const unsigned char** content,
             size_t* length) {
  if (end - p < 2) return false;
  *tag = p[0];
  size_t n = p[1];
  const unsigned char* q = p + 2;
  if (n & 0x80) {
    const size_t k = n & 0x7F;
    if (k == 0 || k > 4 || static_cast<size_t>(end - q) < k) return false;
    n = 0;
    for (size_t i = 0; i < k; ++i) n = (n << 8) | q[i];
    q += k;
  }
  if (static_cast<size_t>(end - q) < n) return false;
  *content = q;
  *length = n;
  p = q + n;
  return true;
}

// The RSAPublicKey inside a certificate's SubjectPublicKeyInfo.
bool PublicKeyOfCertificate(const Bytes& cert, Bytes& out) {
  const unsigned char* p = cert.data();
  const unsigned char* end = p + cert.size();
  unsigned char tag;
  const unsigned char* c;
  size_t n;
  if (!ReadTlv(p, end, &tag, &c, &n) || tag != 0x30) return false;  // Certificate
  p = c;
  end = c + n;
  if (!ReadTlv(p, end, &tag, &c, &n) || tag != 0x30) return false;  // TBSCertificate
  p = c;
  end = c + n;
  // version, serial, signature, issuer, validity, subject
  for (int i = 0; i < 6; ++i) {
    if (!ReadTlv(p, end, &tag, &c, &n)) return false;
    if (i == 0 && tag != 0xA0) return false;
  }
  if (!ReadTlv(p, end, &tag, &c, &n) || tag != 0x30) return false;  // SubjectPublicKeyInfo
  p = c;
  end = c + n;
  if (!ReadTlv(p, end, &tag, &c, &n) || tag != 0x30) return false;  // algorithm
  if (!ReadTlv(p, end, &tag, &c, &n) || tag != 0x03 || n < 2 || c[0] != 0) return false;
  out.assign(c + 1, c + n);
  return true;
}

// The public key as the toolkit gives it (RSAPublicKey, or a whole
// SubjectPublicKeyInfo) as an RSAPublicKey.
Bytes AsRsaPublicKey(const Bytes& key) {
  const unsigned char* p = key.data();
  const unsigned char* end = p + key.size();
  unsigned char tag;
  const unsigned char* c;
  size_t n;
  if (!ReadTlv(p, end, &tag, &c, &n) || tag != 0x30) return key;
  const unsigned char* q = c;
  const unsigned char* qend = c + n;
  if (!ReadTlv(q, qend, &tag, &c, &n) || tag != 0x30) return key;  // INTEGER first: already RSAPublicKey
  if (!ReadTlv(q, qend, &tag, &c, &n) || tag != 0x03 || n < 2 || c[0] != 0) return key;
  return Bytes(c + 1, c + n);
}

Bytes SelfSignedTbs(const Bytes& rsaPublicKey, const Bytes& serial, time_t now) {
  const Bytes sha256Rsa = Seq({Oid({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}), Tlv(0x05, {})});
  const char cn[] = "Quellon secure keyboard";
  const Bytes name =
      Seq({Tlv(0x31, Seq({Oid({0x55, 0x04, 0x03}), Tlv(0x0C, Bytes(cn, cn + strlen(cn)))}))});
  const Bytes spki = Seq({Seq({Oid({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01}), Tlv(0x05, {})}),
                          Tlv(0x03, Cat({Bytes{0x00}, rsaPublicKey}))});
  const Bytes validity = Seq({Time(now - 24 * 3600), Time(now + 20LL * 365 * 24 * 3600)});
  // A root of its own: basicConstraints cA (critical) and keyUsage
  // digitalSignature, keyEncipherment, keyCertSign (critical).
  const Bytes basicConstraints =
      Seq({Oid({0x55, 0x1D, 0x13}), Tlv(0x01, {0xFF}), Tlv(0x04, Seq({Tlv(0x01, {0xFF})}))});
  const Bytes keyUsage =
      Seq({Oid({0x55, 0x1D, 0x0F}), Tlv(0x01, {0xFF}), Tlv(0x04, Tlv(0x03, {0x02, 0xA4}))});
  const Bytes extensions = Tlv(0xA3, Seq({basicConstraints, keyUsage}));
  return Seq({Tlv(0xA0, Tlv(0x02, {0x02})), Tlv(0x02, serial), sha256Rsa, name, validity, name, spki, extensions});
}

std::string OneLinePem(const char* label, const Bytes& der) {
  const std::string b64 = storepki::Base64Encode(der.data(), der.size());
  if (b64.empty()) return std::string();
  return std::string("-----BEGIN ") + label + "-----" + b64 + "-----END " + label + "-----";
}

// The opened text ends at its first zero byte.
void TakeText(const QLWPSecureText& plain, QLWPSecureText& out) {
  const std::string& s = plain.str();
  const size_t zero = s.find('\0');
  out.Assign(s.data(), zero == std::string::npos ? s.size() : zero);
}

}  // namespace

QLWPKeyboard::~QLWPKeyboard() = default;

std::string QLWPKeyboard::Folder() { return quellon::platform::QuellonFolder() + "/keyboard"; }

int QLWPKeyboard::Load() {
  // The library lock comes first, as in every QLWT_ call: making the pair
  // goes through the toolkit wrapper, which takes it while the material's
  // lock is held, so a caller that came without it would take the two in
  // the other order and two such callers could wait on each other for
  // good. It also keeps loaded_ from being read while another thread sets
  // it.
  std::lock_guard<LibraryLock> library(QLWTLock());
  if (loaded_) return 0;
  std::lock_guard<std::mutex> lock(g_materialMutex);
  const std::string base = quellon::platform::QuellonFolder();
  storefile::Folder folder;
  if (!folder.Open(base, {"keyboard"}, true)) {
    setLastError(kErrWritablePath, kTextWritablePath, Folder().c_str());
    return kErrWritablePath;
  }
  fchmod(folder.fd(), 0700);
  // Other service processes share the folder: the lock (held until the
  // folder closes) makes finding, or making and writing, the three files
  // one step, so a pair made elsewhere is never mixed with this one's.
  int locked;
  do {
    locked = flock(folder.fd(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    setLastError(kErrWritablePath, kTextWritablePath, Folder().c_str());
    return kErrWritablePath;
  }
  Bytes cert, key, password;
  storepki::PKIError err;
  if (folder.Read(kCertFile, cert) == 0 && folder.Read(kKeyFile, key) == 0 && folder.Read(kPasswordFile, password) == 0 &&
      PublicKeyOfCertificate(cert, publicKey_)) {
    certificate_ = cert;
    keyFile_.Assign(reinterpret_cast<const char*>(key.data()), key.size());
    password_.Assign(reinterpret_cast<const char*>(password.data()), password.size());
    explicit_bzero(password.data(), password.size());
    explicit_bzero(key.data(), key.size());
    loaded_ = true;
    return 0;
  }
  // First use (or material that no longer reads): a new pair. The
  // certificate is written last, so its presence means the set is whole.
  QLWPSecureText privateKey;
  Bytes publicKey;
  int rc = storepki::GenerateRsa2048(privateKey, publicKey, err);
  unsigned char random[24];
  if (rc == 0 && getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) rc = kErrNoMemory;
  QLWPSecureText pwd;
  if (rc == 0) {
    char hex[2 * sizeof random + 1];
    for (size_t i = 0; i < sizeof random; ++i) snprintf(hex + 2 * i, 3, "%02x", random[i]);
    pwd.Assign(hex, 2 * sizeof random);
    explicit_bzero(hex, sizeof hex);
    explicit_bzero(random, sizeof random);
  }
  Bytes keyFile;
  if (rc == 0) rc = storepki::WriteKeyFile3DES(pwd.str(), privateKey, keyFile, err);
  publicKey = AsRsaPublicKey(publicKey);
  Bytes serial(16);
  if (rc == 0 && getrandom(serial.data(), serial.size(), 0) != static_cast<ssize_t>(serial.size())) rc = kErrNoMemory;
  serial[0] = static_cast<unsigned char>((serial[0] & 0x7F) | 0x01);
  Bytes tbs, signature;
  if (rc == 0) {
    tbs = SelfSignedTbs(publicKey, serial, time(nullptr));
    rc = storepki::SignSha256(privateKey, publicKey, tbs, signature, err);
  }
  if (rc != 0) {
    setLastError(kErrSetKey, kTextSetKey, err.code != 0 ? err.code : rc);
    return kErrSetKey;
  }
  const Bytes sha256Rsa = Seq({Oid({0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}), Tlv(0x05, {})});
  cert = Seq({tbs, sha256Rsa, Tlv(0x03, Cat({Bytes{0x00}, signature}))});
  const auto* pwdBytes = reinterpret_cast<const unsigned char*>(pwd.str().data());
  if (!folder.WriteReplace(kPasswordFile, pwdBytes, pwd.str().size()) ||
      !folder.WriteReplace(kKeyFile, keyFile.data(), keyFile.size()) ||
      !folder.WriteReplace(kCertFile, cert.data(), cert.size())) {
    setLastError(kErrWriteFile, kTextWriteFile, Folder().c_str());
    return kErrWriteFile;
  }
  certificate_ = cert;
  publicKey_ = publicKey;
  keyFile_.Assign(reinterpret_cast<const char*>(keyFile.data()), keyFile.size());
  password_.Assign(pwd.str());
  loaded_ = true;
  return 0;
}

int QLWPKeyboard::Decrypt_RSAPriKey(QLWPSecureText& out) {
  int rc = Load();
  if (rc != 0) return rc;
  storepki::PKIError err;
  const Bytes keyFile(keyFile_.str().begin(), keyFile_.str().end());
  rc = storepki::OpenKeyFile(password_.str(), keyFile, out, err);
  if (rc != 0) {
    LOG::WriteLog("QLWPKeyboard::Decrypt_RSAPriKey - key file, result:[%d]\n", rc);
    setLastError(kErrDecrypt, kTextDecrypt, rc);
    return kErrDecrypt;
  }
  return 0;
}

std::string QLWPKeyboard::GetEncryptKey_RSA() {
  if (Load() != 0) return std::string();
  const std::string pem = OneLinePem("RSA PUBLIC KEY", publicKey_);
  if (pem.empty()) setLastError(kErrBase64Decode, kTextBase64Decode);
  return pem;
}

std::string QLWPKeyboard::GetCertificatePEM() {
  if (Load() != 0) return std::string();
  const std::string pem = OneLinePem("CERTIFICATE", certificate_);
  if (pem.empty()) setLastError(kErrBase64Encode, kTextBase64Encode);
  return pem;
}

void QLWPKeyboard::DecryptRsaField(const QLWPSecureText& privateKey, const std::string& field, QLWPSecureText& out) {
  out.Wipe();
  Bytes bytes;
  if (!storepki::Base64Decode(field, bytes)) {
    setLastError(kErrBase64Decode, kTextBase64Decode, 0);
    return;
  }
  // At least the RSA block and one SEED block; anything shorter is not a
  // field and is never read past its end.
  if (bytes.size() < kRsaBlock + 16) {
    setLastError(kErrDecrypt, kTextDecrypt, 0);
    return;
  }
  storepki::PKIError err;
  QLWPSecureText keyAndIv;
  int rc = storepki::RsaDecrypt(privateKey, publicKey_, bytes.data(), kRsaBlock, keyAndIv, err);
  if (rc != 0 || keyAndIv.str().size() < 32) {
    setLastError(kErrDecrypt, kTextDecrypt, rc);
    explicit_bzero(bytes.data(), bytes.size());
    return;
  }
  const auto* k = reinterpret_cast<const unsigned char*>(keyAndIv.str().data());
  QLWPSecureText plain;
  rc = storepki::SeedCbcDecrypt(k, k + 16, bytes.data() + kRsaBlock, bytes.size() - kRsaBlock, plain, err);
  explicit_bzero(bytes.data(), bytes.size());
  if (rc != 0) {
    setLastError(kErrDecrypt, kTextDecrypt, rc);
    return;
  }
  TakeText(plain, out);
}

void QLWPKeyboard::Decrypt_RSA(const char* field, QLWPSecureText& out) {
  out.Wipe();
  if (!field || !*field) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return;
  }
  QLWPSecureText key;
  if (Decrypt_RSAPriKey(key) != 0) return;
  DecryptRsaField(key, field, out);
}

void QLWPKeyboard::Decrypt_RSA_Multi(const char* field, QLWPSecureText& out) {
  out.Wipe();
  if (!field) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return;
  }
  if (cachedKey_.empty() && Decrypt_RSAPriKey(cachedKey_) != 0) return;
  DecryptRsaField(cachedKey_, field, out);
}

void QLWPKeyboard::DeEnvelopKeyboardData(const char* field, QLWPSecureText& out) {
  out.Wipe();
  if (!field || !*field) return;
  if (Load() != 0) return;
  storepki::PKIError err;
  QLWPSecureText plain;
  const Bytes keyFile(keyFile_.str().begin(), keyFile_.str().end());
  const int rc = storepki::OpenEnvelope(field, password_.str(), certificate_, keyFile, plain, err);
  if (rc != 0) {
    setLastError(err.code, err.text.c_str());
    return;
  }
  TakeText(plain, out);
}

}  // namespace qlwtoolkitV2
