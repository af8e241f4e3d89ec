// The trust-root and CA lists of a context, the issuer search over them and
// the verify environment with the cache folder's file functions.
//
// A list keeps every distinct certificate it is given: a node is skipped
// only when the same DER is already listed. Keying the lists by key text
// would let a certificate fetched during a failed verification, copying a
// CA's key identifier or name, keep the genuine CA out, and would keep an
// old CA in after a re-key; the issuer search instead hands the chain code
// every candidate, key-identifier matches first, to try in turn.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "interface/QLTCertVerify.h"
#include "interface/QLToolkit.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/DecodedCert.h"

using qltoolkit::OctetArray;

namespace {

using CertObject = qlt::TempCertObject;
using Text = qlt::OwnedText;
using qlt::kInvalidInput;
using qlt::kNoContext;
using qlt::kNoMemory;

constexpr int kSha256 = 221;
constexpr int kPathRefused = 3205;
constexpr int kFileOpen = 3216;
constexpr int kFileWrite = 3218;
// The work area the folder creation has always had; longer folders are
// refused rather than cut.
constexpr size_t kMaxFolderPath = 299;
// A cache file larger than this is no CRL or certificate of ours.
constexpr long kMaxCacheFile = 256L * 1024 * 1024;

// The key text of a certificate: its subject key identifier, or the SHA-256
// of its public key bits when it has none that reads. 0 or the failing
// reader's code (recorded by it).
int keyText(_QLT_API_CTX* ctx, _CERT_OBJECT* obj, std::string& out) {
  Text ski;
  if (QLT_CERT_GetSubjectKeyIdentifier(ctx, obj, &ski.p) == 0 && ski.p != nullptr && ski.p[0] != 0) {
    out = ski.p;
    return 0;
  }
  Text keyHex;
  int rc = QLT_CERT_GetPublicKeyInfo(ctx, obj, &keyHex.p);
  if (rc != 0) return rc;
  unsigned char* bits = nullptr;
  int bitsLen = 0;
  if (QLT_UTIL_HexStringToBin(keyHex.p, &bits, &bitsLen) != 0) return qlt::kCertFieldUnreadable;
  unsigned char* digest = nullptr;
  int digestLen = 0;
  rc = QLT_CRYPT_GenerateHASH(ctx, kSha256, bits, bitsLen, &digest, &digestLen);
  QLT_API_Free(reinterpret_cast<void**>(&bits));
  if (rc != 0) return rc;
  Text hex;
  rc = QLT_UTIL_BinToHexString(digest, digestLen, &hex.p);
  QLT_API_Free(reinterpret_cast<void**>(&digest));
  if (rc != 0) return rc;
  out = hex.str();
  return 0;
}

bool sameDer(const _CACertList* n, const unsigned char* der, int len) {
  return n->certLen == len && memcmp(n->certDer, der, size_t(len)) == 0;
}

char* heapText(const std::string& s) {
  char* b = static_cast<char*>(calloc(s.size() + 2, 1));
  if (b != nullptr) memcpy(b, s.data(), s.size());
  return b;
}

// Appends a node unless the same DER is listed; false when memory runs out.
bool append(_CACertList** head, const unsigned char* der, int len, const std::string& ski,
            const std::string* aki, const std::string& subject, const std::string* issuer) {
  _CACertList** tail = head;
  for (; *tail != nullptr; tail = &(*tail)->next)
    if (sameDer(*tail, der, len)) return true;
  _CACertList* n = static_cast<_CACertList*>(calloc(1, sizeof(_CACertList)));
  if (n == nullptr) return false;
  n->certDer = static_cast<unsigned char*>(calloc(size_t(len) + 2, 1));
  n->ski = heapText(ski);
  n->subjectDN = heapText(subject);
  if (aki != nullptr) n->aki = heapText(*aki);
  if (issuer != nullptr) n->issuerDN = heapText(*issuer);
  if (n->certDer == nullptr || n->ski == nullptr || n->subjectDN == nullptr ||
      (aki != nullptr && n->aki == nullptr) || (issuer != nullptr && n->issuerDN == nullptr)) {
    qlt::freeCACertList(n);
    return false;
  }
  memcpy(n->certDer, der, size_t(len));
  n->certLen = len;
  *tail = n;
  return true;
}

bool contains(const char* text, const char* part) { return text != nullptr && strstr(text, part) != nullptr; }

// The environment of the context, made when missing; null when memory runs out.
_CERT_VERIFY_ENV* environment(_QLT_API_CTX* ctx) {
  if (ctx->verifyEnv == nullptr)
    ctx->verifyEnv = static_cast<_CERT_VERIFY_ENV*>(calloc(1, sizeof(_CERT_VERIFY_ENV)));
  return ctx->verifyEnv;
}

unsigned char* copyBytes(const void* p, size_t n) {
  unsigned char* b = static_cast<unsigned char*>(calloc(n + 2, 1));
  if (b != nullptr && n > 0) memcpy(b, p, n);
  return b;
}

}  // namespace

// ---------------------------------------------------------------- search

int IsSelfSignedCert(const unsigned char* cert, int certLen) {
  if (cert == nullptr || certLen <= 0) return 0;
  unsigned char* der = const_cast<unsigned char*>(cert);
  char* subject = nullptr;
  char* issuer = nullptr;
  int same = 0;
  if (CCertUtil::GetCertSubjectDnFromCert(der, certLen, &subject) == 0 &&
      CCertUtil::GetCertIssuerDnFromCert(der, certLen, &issuer) == 0 && subject != nullptr &&
      issuer != nullptr)
    same = strcmp(subject, issuer) == 0 ? 1 : 0;
  free(subject);
  free(issuer);
  return same;
}

namespace qlt {

int findIssuerCandidates(_QLT_API_CTX* ctx, std::initializer_list<_CACertList*> heads, const unsigned char* cert,
                         int certLen, std::vector<OctetArray>* out, bool checkValidityNow) {
  if (ctx == nullptr) return kNoContext;
  out->clear();
  CertObject subject(ctx);
  int rc = QLT_CERT_Init(ctx, cert, certLen, &subject.obj);
  if (rc != 0) return QLT_RECORD(ctx, rc, "fail to get certificate init");
  if (checkValidityNow && (rc = VXST_ChkCertValidity(ctx, subject.obj)) != 0) return rc;
  Text aki;
  if (QLT_CERT_GetAuthorityKeyIdentifier(ctx, subject.obj, &aki.p) != 0)
    QLT_API_Free(reinterpret_cast<void**>(&aki.p));
  Text issuer;
  if ((rc = QLT_CERT_GetIssuerDN(ctx, subject.obj, &issuer.p)) != 0)
    return QLT_RECORD(ctx, rc, "fail to get certificate IssuerDN");
  for (_CACertList* head : heads) {
    std::vector<const _CACertList*> taken;
    auto take = [&](const _CACertList* n) {
      for (const _CACertList* t : taken)
        if (t == n) return;
      taken.push_back(n);
    };
    if (aki.p != nullptr && aki.p[0] != 0)
      for (const _CACertList* n = head; n != nullptr; n = n->next)
        if (n->ski != nullptr && strcmp(n->ski, aki.p) == 0) take(n);
    for (const _CACertList* n = head; n != nullptr; n = n->next)
      if (n->subjectDN != nullptr && strcmp(n->subjectDN, issuer.p) == 0) take(n);
    for (const _CACertList* n : taken) out->push_back(OctetArray(n->certDer, n->certLen));
  }
  return 0;
}

int findIssuerCandidates(_QLT_API_CTX* ctx, _CACertList* head, const unsigned char* cert,
                         int certLen, std::vector<OctetArray>* out) {
  return findIssuerCandidates(ctx, {head}, cert, certLen, out);
}

bool isTrustRoot(_QLT_API_CTX* ctx, const unsigned char* cert, int certLen) {
  if (ctx == nullptr || cert == nullptr || certLen <= 0) return false;
  for (const _CACertList* n = ctx->trustRootList; n != nullptr; n = n->next)
    if (sameDer(n, cert, certLen)) return true;
  // A root re-issued with the same name and key is still that root.
  std::unique_ptr<DecodedCert> own;
  DecodedCert* d = nullptr;
  if (DecodedCert::read(cert, certLen, own, &d) != 0) return false;
  std::string subject;
  if (CCertUtil::dnText(d->tbs.getSubject(), subject) != 0) return false;
  OctetArray& key = d->tbs.getSubjectPublicKeyInfo();
  for (const _CACertList* n = ctx->trustRootList; n != nullptr; n = n->next) {
    if (n->subjectDN == nullptr || subject != n->subjectDN) continue;
    std::unique_ptr<DecodedCert> nodeOwn;
    DecodedCert* nd = nullptr;
    if (DecodedCert::read(n->certDer, n->certLen, nodeOwn, &nd) != 0) continue;
    OctetArray& nodeKey = nd->tbs.getSubjectPublicKeyInfo();
    if (key.getOctetLength() > 0 && nodeKey.getOctetLength() == key.getOctetLength() &&
        memcmp(nodeKey.getOctetValue(), key.getOctetValue(), size_t(key.getOctetLength())) == 0)
      return true;
  }
  return false;
}

}  // namespace qlt

int VXST_FindIssuerCertFromCACertList(_QLT_API_CTX* ctx, _CACertList* head, const unsigned char* cert,
                                      int certLen, OctetArray* out) {
  if (ctx == nullptr) return kNoContext;
  if (out == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid output");
  std::vector<OctetArray> candidates;
  int rc = qlt::findIssuerCandidates(ctx, head, cert, certLen, &candidates);
  if (rc != 0) return rc;
  out->clearOctetValue();
  if (!candidates.empty()) *out = candidates.front();
  return 0;
}

extern "C" {

// ----------------------------------------------------------------- lists

QL_EXPORT int QLT_CERT_SetTrustRootCACert(_QLT_API_CTX* ctx, unsigned char* cert, int certLen) {
  if (ctx == nullptr) return kNoContext;
  if (cert == nullptr || certLen <= 0)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input Trust Root CA certificate");
  CertObject c(ctx);
  int rc = QLT_CERT_Init(ctx, cert, certLen, &c.obj);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed init certificate");
  Text subject;
  if ((rc = QLT_CERT_GetSubjectDN(ctx, c.obj, &subject.p)) != 0)
    return QLT_RECORD(ctx, rc, "fail to get certificate SubjectDN");
  std::string key;
  if ((rc = keyText(ctx, c.obj, key)) != 0) return QLT_RECORD(ctx, rc, "fail to get certificate pubkey");
  if (!append(&ctx->trustRootList, cert, certLen, key, nullptr, subject.str(), nullptr))
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

QL_EXPORT int QLT_CERT_SetCACert(_QLT_API_CTX* ctx, unsigned char* cert, int certLen) {
  if (ctx == nullptr) return kNoContext;
  if (cert == nullptr || certLen <= 0) return QLT_RECORD(ctx, kInvalidInput, "invalid input CA certificate");
  CertObject c(ctx);
  int rc = QLT_CERT_Init(ctx, cert, certLen, &c.obj);
  if (rc != 0) return rc;
  Text subject, issuer;
  if ((rc = QLT_CERT_GetSubjectDN(ctx, c.obj, &subject.p)) != 0)
    return QLT_RECORD(ctx, rc, "fail to get certificate SubjectDN");
  if ((rc = QLT_CERT_GetIssuerDN(ctx, c.obj, &issuer.p)) != 0)
    return QLT_RECORD(ctx, rc, "fail to get certificate IssuerDN");
  std::string key;
  if ((rc = keyText(ctx, c.obj, key)) != 0) return QLT_RECORD(ctx, rc, "fail to get certificate pubkey");
  Text aki;
  if ((rc = QLT_CERT_GetAuthorityKeyIdentifier(ctx, c.obj, &aki.p)) != 0) return rc;
  std::string akiText = aki.str(), issuerText = issuer.str();
  if (!append(&ctx->caList, cert, certLen, key, aki.p != nullptr ? &akiText : nullptr, subject.str(),
              &issuerText))
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  return 0;
}

// The self-issued certificate goes to the trust roots: this function's
// callers received the pair from their CA and chose to trust it.
QL_EXPORT int QLT_CERT_SetCACertsFromCaPubs(_QLT_API_CTX* ctx, unsigned char* caPubs, int length) {
  if (ctx == nullptr) return kNoContext;
  if (caPubs == nullptr || length <= 0) return QLT_RECORD(ctx, kInvalidInput, "invalid input CaPubs certificate");
  OctetArray in(caPubs, length), root, ca;
  int rc = CCertUtil::divideCaPubs(in, &root, &ca);
  if (rc != 0) return QLT_RECORD(ctx, rc, "failed to divide CaPubs");
  if ((rc = QLT_CERT_SetCACert(ctx, ca.getOctetValue(), ca.getOctetLength())) != 0)
    return QLT_RECORD(ctx, rc, "failed to set Ca Cert");
  if ((rc = QLT_CERT_SetTrustRootCACert(ctx, root.getOctetValue(), root.getOctetLength())) != 0)
    return QLT_RECORD(ctx, rc, "failed to set RootCa Cert");
  return 0;
}

// ----------------------------------------------------- verify environment

QL_EXPORT int QLT_CERT_SetCertVerifyEnv(_QLT_API_CTX* ctx, int flag, const char* flagData, int length) {
  if (ctx == nullptr) return kNoContext;
  if (flag <= 0 || length <= 0) return QLT_RECORD(ctx, kInvalidInput, "invalid input CertVerifyFlag");
  if (flagData == nullptr) return QLT_RECORD(ctx, kInvalidInput, "invalid input FlagData");
  // Only the part that is kept is read: the text need not be terminated.
  std::string folder(flagData, strnlen(flagData, size_t(length)));
  if (folder.find("..") != std::string::npos) return QLT_RECORD(ctx, kInvalidInput, "invalid input FlagData(..)");
  char* copy = heapText(folder);
  _CERT_VERIFY_ENV* env = copy != nullptr ? environment(ctx) : nullptr;
  if (env == nullptr) {
    free(copy);
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  }
  free(env->flagData);
  env->flagData = copy;
  env->verifyFlag = flag;
  return 0;
}

QL_EXPORT int QLT_CERT_SetCertVerifyEnvOCSP(_QLT_API_CTX* ctx, int flag, const unsigned char* password,
                                            int passwordLen, const unsigned char* cert, int certLen,
                                            const unsigned char* key, int keyLen, const char* serverAddress,
                                            int serverPort) {
  if (ctx == nullptr) return kNoContext;
  if (flag <= 0) return QLT_RECORD(ctx, kInvalidInput, "invalid input CertVerifyFlag");
  if (password == nullptr || passwordLen <= 0) return QLT_RECORD(ctx, kInvalidInput, "invalid input passwd");
  if (cert == nullptr || certLen <= 0) return QLT_RECORD(ctx, kInvalidInput, "invalid input cert");
  if (key == nullptr || keyLen <= 0) return QLT_RECORD(ctx, kInvalidInput, "invalid input key");
  if (serverAddress == nullptr || serverPort <= 0)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input server info");
  unsigned char* pw = copyBytes(password, size_t(passwordLen));
  unsigned char* c = copyBytes(cert, size_t(certLen));
  unsigned char* k = copyBytes(key, size_t(keyLen));
  char* server = heapText(serverAddress);
  _CERT_VERIFY_ENV* env = pw && c && k && server ? environment(ctx) : nullptr;
  if (env == nullptr) {
    qlt::wipeFree(pw, pw ? size_t(passwordLen) : 0);
    free(c);
    qlt::wipeFree(k, k ? size_t(keyLen) : 0);
    free(server);
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  }
  // The old password and key are secrets: wiped before they are freed.
  qlt::wipeFree(env->ocspPassword, env->ocspPasswordLen > 0 ? size_t(env->ocspPasswordLen) : 0);
  free(env->ocspCert);
  qlt::wipeFree(env->ocspKey, env->ocspKeyLen > 0 ? size_t(env->ocspKeyLen) : 0);
  free(env->serverAddress);
  env->ocspPassword = pw;
  env->ocspPasswordLen = passwordLen;
  env->ocspCert = c;
  env->ocspCertLen = certLen;
  env->ocspKey = k;
  env->ocspKeyLen = keyLen;
  env->serverAddress = server;
  env->serverPort = serverPort;
  env->verifyFlag = flag;
  return 0;
}

QL_EXPORT int QLT_CERT_SetCertVerifyEnvExternal(_QLT_API_CTX* ctx, int flag, const char* serverAddress,
                                                int serverPort) {
  if (ctx == nullptr) return kNoContext;
  if (flag <= 0) return QLT_RECORD(ctx, kInvalidInput, "invalid input CertVerifyFlag");
  if (serverAddress == nullptr || serverPort <= 0)
    return QLT_RECORD(ctx, kInvalidInput, "invalid input server info");
  char* server = heapText(serverAddress);
  _CERT_VERIFY_ENV* env = server != nullptr ? environment(ctx) : nullptr;
  if (env == nullptr) {
    free(server);
    return QLT_RECORD(ctx, kNoMemory, "failed to allocate memory");
  }
  free(env->serverAddress);
  env->serverAddress = server;
  env->serverPort = serverPort;
  env->verifyFlag = flag;
  return 0;
}

// ------------------------------------------------------------ cache files

QL_EXPORT int VXST_FileRead(const char* path, unsigned char** data, int* length) {
  if (path == nullptr || data == nullptr || length == nullptr) return kInvalidInput;
  if (contains(path, "..")) return kPathRefused;
  // One open, one fstat and the reads: a warm cached CRL is asked for on
  // every check, and each extra call into the kernel shows. Only a regular
  // file is read, and a FIFO planted in the folder never blocks the open.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return kFileOpen;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxCacheFile) {
    close(fd);
    return kFileOpen;
  }
  size_t size = size_t(st.st_size);
  // Filled by the read, so only the two bytes behind what was read are
  // zeroed (cached CRLs run to megabytes).
  unsigned char* b = static_cast<unsigned char*>(malloc(size + 2));
  if (b == nullptr) {
    close(fd);
    return kNoMemory;
  }
  // A file cut short meanwhile ends the read; one grown meanwhile is read
  // up to the size it had.
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, b + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  b[got] = 0;
  b[got + 1] = 0;
  *data = b;
  *length = int(got);
  return 0;
}

QL_EXPORT int VXST_WriteFile(const char* path, const unsigned char* data, int length) {
  if (path == nullptr || (data == nullptr && length > 0) || length < 0) return kInvalidInput;
  if (contains(path, "..")) return kPathRefused;
  FILE* f = fopen(path, "wb+");
  if (f == nullptr) return kFileOpen;
  size_t put = length > 0 ? fwrite(data, 1, size_t(length), f) : 0;
  bool closed = fclose(f) == 0;
  return put == size_t(length) && closed ? 0 : kFileWrite;
}

QL_EXPORT int VXST_MakeDirectory(const char* path) {
  if (path == nullptr || path[0] == 0) return kInvalidInput;
  struct stat st;
  if (stat(path, &st) == 0) return 0;
  std::string work(path);
  if (work.size() > kMaxFolderPath) return kFileWrite;
  // Every parent from the second separator on: an absolute path gets all
  // its parents, a relative one needs its first component.
  size_t from = work.find('/');
  for (size_t at = from == std::string::npos ? from : work.find('/', from + 1); at != std::string::npos;
       at = work.find('/', at + 1)) {
    std::string prefix = work.substr(0, at);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return kFileWrite;
  }
  if (mkdir(work.c_str(), 0755) != 0 && errno != EEXIST) return kFileWrite;
  return 0;
}

}  // extern "C"
