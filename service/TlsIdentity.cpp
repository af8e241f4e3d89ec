#include "TlsIdentity.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "Platform.h"

namespace quellon {
namespace service {

namespace {

struct Freer {
  void operator()(X509* p) const { X509_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509_NAME* p) const { X509_NAME_free(p); }
};
using X509Ptr = std::unique_ptr<X509, Freer>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer>;
using BioPtr = std::unique_ptr<BIO, Freer>;

// The root and the server certificate outlive any realistic install; a
// new identity (and a new root to trust) is only made when they expire.
constexpr long kValiditySeconds = 20L * 365 * 24 * 3600;
// Tolerates a clock that is somewhat behind when the identity is checked.
constexpr long kBackdateSeconds = 24L * 3600;

std::string OpenSslError() {
  unsigned long e = ERR_get_error();
  char buf[256] = {0};
  if (e) ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf[0] ? buf : "unknown TLS library error";
}

void Wipe(std::vector<unsigned char>* v) {
  if (!v->empty()) OPENSSL_cleanse(v->data(), v->size());
  v->clear();
  v->shrink_to_fit();
}

std::string PathOf(const std::string& folder, const char* name) { return folder + "/" + name; }

// Writes the bytes to a fresh 0600 file beside the target, then renames it
// over the target, so a crash never leaves a half-written key in place.
bool WritePrivateFile(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp";
  unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    // The caller reports the failed step's errno, not the clean-up's.
    const int failed = errno;
    unlink(tmp.c_str());
    errno = failed;
  }
  return ok;
}

bool ToPem(X509* cert, std::string* out) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return false;
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  out->assign(data, static_cast<size_t>(len));
  return true;
}

bool KeyToPem(EVP_PKEY* key, std::string* out) {
  BioPtr bio(BIO_new(BIO_s_secmem()));
  if (!bio) bio.reset(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return false;
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  out->assign(data, static_cast<size_t>(len));
  return true;
}

bool Der(X509* cert, std::vector<unsigned char>* out) {
  int len = i2d_X509(cert, nullptr);
  if (len <= 0) return false;
  out->resize(static_cast<size_t>(len));
  unsigned char* p = out->data();
  return i2d_X509(cert, &p) == len;
}

bool PrivateKeyDer(EVP_PKEY* key, std::vector<unsigned char>* out) {
  int len = i2d_PrivateKey(key, nullptr);
  if (len <= 0) return false;
  out->resize(static_cast<size_t>(len));
  unsigned char* p = out->data();
  return i2d_PrivateKey(key, &p) == len;
}

bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

bool SetRandomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7F;  // a positive serial
  bytes[0] |= 0x40;  // of full length
  BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
  if (!bn) return false;
  bool ok = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
  BN_free(bn);
  return ok;
}

X509Ptr NewCertificate(EVP_PKEY* subjectKey, const std::string& commonName, time_t now) {
  X509Ptr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !SetRandomSerial(cert.get())) return nullptr;
  if (!X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, -kBackdateSeconds, &now)) return nullptr;
  if (!X509_time_adj_ex(X509_getm_notAfter(cert.get()), 0, kValiditySeconds, &now)) return nullptr;
  if (X509_set_pubkey(cert.get(), subjectKey) != 1) return nullptr;
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                 0) != 1)
    return nullptr;
  return cert;
}

}  // namespace

TlsIdentity::~TlsIdentity() { ForgetKey(); }

void TlsIdentity::ForgetKey() { Wipe(&key_); }

bool TlsIdentity::LoadOrCreate(const std::string& folder, std::string* error) {
  if (!platform::MakeDirectories(folder, 0700)) {
    *error = "cannot create " + folder + ": " + strerror(errno);
    return false;
  }
  chmod(folder.c_str(), 0700);
  std::string why;
  if (Load(folder, &why)) return true;
  if (!Create(folder, error)) return false;
  return Load(folder, error);
}

bool TlsIdentity::Load(const std::string& folder, std::string* error) {
  cert_.clear();
  ForgetKey();
  std::string certPath = PathOf(folder, kCertFile);
  std::string keyPath = PathOf(folder, kKeyFile);
  BioPtr certBio(BIO_new_file(certPath.c_str(), "rb"));
  BioPtr keyBio(BIO_new_file(keyPath.c_str(), "rb"));
  if (!certBio || !keyBio) {
    ERR_clear_error();
    *error = "no identity files";
    return false;
  }
  X509Ptr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  if (!cert || !key) {
    *error = "unreadable identity: " + OpenSslError();
    return false;
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || X509_check_private_key(cert.get(), key.get()) != 1) {
    *error = "certificate and key do not match";
    ERR_clear_error();
    return false;
  }
  // X509_cmp_current_time compares instants (UTC), whatever the time zone.
  if (X509_cmp_current_time(X509_get0_notAfter(cert.get())) <= 0 ||
      X509_cmp_current_time(X509_get0_notBefore(cert.get())) >= 0) {
    *error = "certificate not valid now";
    return false;
  }
  if (!Der(cert.get(), &cert_) || !PrivateKeyDer(key.get(), &key_)) {
    cert_.clear();
    ForgetKey();
    *error = "cannot encode identity: " + OpenSslError();
    return false;
  }
  chmod(keyPath.c_str(), 0600);
  chmod(certPath.c_str(), 0600);
  return true;
}

bool TlsIdentity::Create(const std::string& folder, std::string* error) {
  time_t now = time(nullptr);
  KeyPtr rootKey(EVP_RSA_gen(2048));
  KeyPtr serverKey(EVP_RSA_gen(2048));
  if (!rootKey || !serverKey) {
    *error = "key generation failed: " + OpenSslError();
    return false;
  }
  unsigned char tag[4];
  if (RAND_bytes(tag, sizeof tag) != 1) {
    *error = "no random bytes";
    return false;
  }
  char rootName[80];
  snprintf(rootName, sizeof rootName, "Quellon Local Root %02X%02X%02X%02X", tag[0], tag[1], tag[2], tag[3]);

  X509Ptr root = NewCertificate(rootKey.get(), rootName, now);
  bool ok = root && X509_set_issuer_name(root.get(), X509_get_subject_name(root.get())) == 1 &&
            AddExt(root.get(), root.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
            AddExt(root.get(), root.get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
            AddExt(root.get(), root.get(), NID_subject_key_identifier, "hash") &&
            X509_sign(root.get(), rootKey.get(), EVP_sha256()) > 0;
  X509Ptr server = ok ? NewCertificate(serverKey.get(), "127.0.0.1", now) : nullptr;
  ok = ok && server &&
       X509_set_issuer_name(server.get(), X509_get_subject_name(root.get())) == 1 &&
       AddExt(server.get(), root.get(), NID_basic_constraints, "critical,CA:FALSE") &&
       AddExt(server.get(), root.get(), NID_key_usage,
              "critical,digitalSignature,nonRepudiation,keyEncipherment") &&
       AddExt(server.get(), root.get(), NID_ext_key_usage, "serverAuth,clientAuth") &&
       AddExt(server.get(), root.get(), NID_subject_alt_name, "IP:127.0.0.1") &&
       AddExt(server.get(), root.get(), NID_subject_key_identifier, "hash") &&
       AddExt(server.get(), root.get(), NID_authority_key_identifier, "keyid:always") &&
       X509_sign(server.get(), rootKey.get(), EVP_sha256()) > 0;
  // The root's key has done its one job; it is never stored.
  rootKey.reset();
  if (!ok) {
    *error = "certificate creation failed: " + OpenSslError();
    return false;
  }
  std::string rootPem, certPem, keyPem;
  ok = ToPem(root.get(), &rootPem) && ToPem(server.get(), &certPem) && KeyToPem(serverKey.get(), &keyPem);
  if (!ok) {
    *error = "cannot encode identity: " + OpenSslError();
    if (!keyPem.empty()) OPENSSL_cleanse(&keyPem[0], keyPem.size());
    return false;
  }
  ok = WritePrivateFile(PathOf(folder, kKeyFile), keyPem) && WritePrivateFile(PathOf(folder, kCertFile), certPem) &&
       WritePrivateFile(PathOf(folder, kRootFile), rootPem);
  const int failed = errno;
  if (!keyPem.empty()) OPENSSL_cleanse(&keyPem[0], keyPem.size());
  if (!ok) {
    *error = "cannot write the identity files in " + folder + ": " + strerror(failed);
    return false;
  }
  return true;
}

}  // namespace service
}  // namespace quellon
