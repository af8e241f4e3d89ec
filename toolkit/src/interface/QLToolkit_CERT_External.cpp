// The external verification server: kinds 1212, 1213 and 1215 send the
// certificate (with the kind less ten) over one TCP connection and take the
// server's status and code as the verdict. The messages are single
// elements with the protocol's own tag bytes and DER lengths; the request
// carries a SHA-256 digest of itself, the reply none.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "interface/QLTCertVerify.h"
#include "interface/QLToolkit.h"
#include "util/NetUtil.h"

namespace {

constexpr int kHashSha256 = 221;
constexpr int kNoServer = 3076;
constexpr int kOpenFailed = 3601;
constexpr int kWriteFailed = 3602;
constexpr int kReadFailed = 3603;
constexpr int kBadReply = 3022;

void putElement(std::vector<unsigned char>& out, unsigned char tag, const unsigned char* p, size_t n) {
  out.push_back(tag);
  if (n < 0x80) {
    out.push_back(static_cast<unsigned char>(n));
  } else {
    unsigned char len[4];
    int k = 0;
    for (size_t v = n; v != 0; v >>= 8) len[k++] = static_cast<unsigned char>(v & 0xFF);
    out.push_back(static_cast<unsigned char>(0x80 | k));
    while (k > 0) out.push_back(len[--k]);
  }
  out.insert(out.end(), p, p + n);
}

// One element at p (n bytes left): its tag, contents and total size. False
// when the header or the contents run past n, or the length is indefinite
// or wider than four bytes.
bool readElement(const unsigned char* p, size_t n, unsigned char* tag, const unsigned char** body, size_t* bodyLen,
                 size_t* total) {
  if (n < 2) return false;
  *tag = p[0];
  size_t len = p[1], head = 2;
  if (len & 0x80) {
    size_t k = len & 0x7F;
    if (k == 0 || k > 4 || n < 2 + k) return false;
    len = 0;
    for (size_t i = 0; i < k; ++i) len = (len << 8) | p[2 + i];
    head += k;
  }
  if (len > n - head) return false;
  *body = p + head;
  *bodyLen = len;
  *total = head + len;
  return true;
}

// Big-endian contents into 32 bits, the last four bytes counting; false
// for empty contents, another tag, or a value wider than 32 bits (whose
// dropped bytes could turn a refusal into status 0).
bool readInteger(const unsigned char* p, size_t n, unsigned char wantTag, int* value) {
  unsigned char tag = 0;
  const unsigned char* body = nullptr;
  size_t len = 0, total = 0;
  if (!readElement(p, n, &tag, &body, &len, &total) || tag != wantTag || len == 0) return false;
  for (size_t i = 0; i + 4 < len; ++i)
    if (body[i] != 0) return false;
  unsigned int v = 0;
  for (size_t i = 0; i < len; ++i) v = (v << 8) | body[i];
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

namespace qlt {

int parseExternalReply(const unsigned char* reply, int length, int* code) {
  *code = 0;
  unsigned char tag = 0;
  const unsigned char* body = nullptr;
  size_t len = 0, total = 0;
  if (reply == nullptr || length <= 0 || !readElement(reply, size_t(length), &tag, &body, &len, &total) ||
      tag != 0x01 || len == 0)
    return kInvalidInput;
  unsigned char innerTag = 0;
  const unsigned char* inner = nullptr;
  size_t innerLen = 0, first = 0;
  int status = 0;
  if (!readElement(body, len, &innerTag, &inner, &innerLen, &first) || !readInteger(body, len, 0x20, &status))
    return kBadReply;
  if (status == 0) return 0;
  // A refusal must name its reason: a code of 0 would read as success.
  if (!readInteger(body + first, len - first, 0x21, code) || *code == 0) return kBadReply;
  return 0;
}

int verifyExternal(_QLT_API_CTX* ctx, int kind, const unsigned char* cert, int certLen, const char* func) {
  std::vector<unsigned char> content;
  int sent = kind - 10;
  unsigned char kindBytes[4];
  int k = 0;
  // Minimal two's complement: drop leading bytes that repeat the sign.
  for (int i = 3; i >= 0; --i) kindBytes[3 - i] = static_cast<unsigned char>((unsigned(sent) >> (8 * i)) & 0xFF);
  while (k < 3 && ((kindBytes[k] == 0 && !(kindBytes[k + 1] & 0x80)) || (kindBytes[k] == 0xFF && (kindBytes[k + 1] & 0x80))))
    ++k;
  putElement(content, 0x10, kindBytes + k, size_t(4 - k));
  putElement(content, 0x11, cert, size_t(certLen));
  std::vector<unsigned char> request;
  putElement(request, 0x00, content.data(), content.size());
  unsigned char* digest = nullptr;
  int digestLen = 0;
  int rc = QLT_CRYPT_GenerateHASH(ctx, kHashSha256, request.data(), int(request.size()), &digest, &digestLen);
  if (rc != 0) return rc;
  request.insert(request.end(), digest, digest + digestLen);
  QLT_API_Free(reinterpret_cast<void**>(&digest));

  _CERT_VERIFY_ENV* env = ctx->verifyEnv;
  if (env == nullptr) return recordFailure(ctx, __FILE__, __LINE__, func, kNoServer, "failed to get external server info. ");
  if (env->serverAddress == nullptr || env->serverAddress[0] == 0 || env->serverPort == 0)
    return recordFailure(ctx, __FILE__, __LINE__, func, kNoServer, "failed to get external server info(IP, Port) ");
  int sock = -1;
  if (qltoolkit::CNetUtil::Connect(&sock, env->serverAddress, env->serverPort) != 0) {
    if (sock >= 0) qltoolkit::CNetUtil::Close(&sock);
    return recordFailure(ctx, __FILE__, __LINE__, func, kOpenFailed, "Failed to socket open.");
  }
  if (qltoolkit::CNetUtil::Send(&sock, reinterpret_cast<char*>(request.data()), int(request.size())) < 1) {
    qltoolkit::CNetUtil::Close(&sock);
    return recordFailure(ctx, __FILE__, __LINE__, func, kWriteFailed, "socket writing Fail");
  }
  char* reply = nullptr;
  int replyLen = 0;
  rc = qltoolkit::CNetUtil::RecvASN(&sock, &reply, &replyLen);
  qltoolkit::CNetUtil::Close(&sock);
  if (rc <= 0) {
    free(reply);
    return recordFailure(ctx, __FILE__, __LINE__, func, kReadFailed, "socket read Fail");
  }
  int code = 0;
  rc = parseExternalReply(reinterpret_cast<unsigned char*>(reply), replyLen, &code);
  free(reply);
  if (rc == kInvalidInput) return recordFailure(ctx, __FILE__, __LINE__, func, rc, "Response read Fail");
  if (rc != 0) return recordFailure(ctx, __FILE__, __LINE__, func, rc, "invalid Response Message.");
  if (code == 0) return 0;
  return recordFailure(ctx, __FILE__, __LINE__, func, code, "invalid certificate (failed to verify CRL/OCSP)");
}

}  // namespace qlt
