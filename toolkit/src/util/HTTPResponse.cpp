#include "util/HTTPResponse.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qltoolkit {

namespace {

// Far above any certificate or CRL a directory serves, and a bound on what
// a server can make the toolkit allocate.
constexpr size_t kDefaultMaxBody = size_t(256) << 20;
std::atomic<size_t> g_maxBody{kDefaultMaxBody};

constexpr size_t kBlock = 64 * 1024;

bool StartsWithIgnoringCase(const unsigned char* p, size_t n, const char* word) {
  size_t w = strlen(word);
  if (n < w) return false;
  for (size_t i = 0; i < w; ++i) {
    unsigned char c = p[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

bool Blank(unsigned char c) { return c == ' ' || c == '\t'; }

// "HTTP/<version> 200" with the reason phrase, if any, after a blank.
int StatusOf(const unsigned char* p, size_t n) {
  if (n < 5 || memcmp(p, "HTTP/", 5) != 0) return CHTTPResponse::kNotHTTP;
  size_t i = 5;
  while (i < n && !Blank(p[i])) ++i;
  while (i < n && Blank(p[i])) ++i;
  if (n - i < 3 || memcmp(p + i, "200", 3) != 0) return CHTTPResponse::kNotOK;
  if (n - i > 3 && !Blank(p[i + 3])) return CHTTPResponse::kNotOK;  // 2000, 200x
  return 0;
}

// A Content-Length header line: 1 with the value, 0 for another header,
// -1 for a value that is not a plain decimal number within the cap.
int ContentLengthOf(const unsigned char* p, size_t n, size_t cap, size_t* value) {
  static const char kName[] = "content-length";
  const size_t nameLen = sizeof kName - 1;
  if (!StartsWithIgnoringCase(p, n, kName)) return 0;
  size_t i = nameLen;
  while (i < n && Blank(p[i])) ++i;
  if (i >= n || p[i] != ':') return 0;  // a longer header name
  ++i;
  while (i < n && Blank(p[i])) ++i;
  size_t v = 0, digits = 0;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
    v = v * 10 + size_t(p[i] - '0');
    if (++digits > 19 || v > cap) return -1;
  }
  while (i < n && Blank(p[i])) ++i;
  if (digits == 0 || i != n) return -1;
  *value = v;
  return 1;
}

}  // namespace

size_t CHTTPResponse::MaxBody() { return g_maxBody.load(std::memory_order_relaxed); }

#ifdef QUELLON_TEST_HOOKS
namespace httptest {
void SetMaxBody(size_t bytes) { g_maxBody.store(bytes > 0 ? bytes : kDefaultMaxBody); }
}  // namespace httptest
#endif

int CHTTPResponse::Read(CByteSource& src, unsigned char** body, size_t* length) {
  return Read(src, MaxBody(), body, length);
}

int CHTTPResponse::Read(CByteSource& src, size_t maxBody, unsigned char** body, size_t* length) {
  if (body == nullptr || length == nullptr) return kBadResponse;
  // The header, read in blocks; what follows its empty line is the body's
  // beginning.
  std::vector<unsigned char> head;
  head.reserve(4096);
  size_t lineStart = 0, scan = 0, headerBytes = 0, bodyStart = 0;
  bool statusSeen = false, closed = false, haveLength = false;
  size_t contentLength = 0;
  unsigned char block[4096];
  for (;;) {
    // Every complete line in what has arrived.
    bool ended = false;
    while (!ended) {
      void* nl = scan < head.size() ? memchr(head.data() + scan, '\n', head.size() - scan) : nullptr;
      size_t end;
      if (nl != nullptr) {
        end = size_t(static_cast<unsigned char*>(nl) - head.data());
      } else if (closed && lineStart < head.size()) {
        end = head.size();  // the server closed inside its last line
      } else {
        break;
      }
      size_t n = end - lineStart;
      const unsigned char* line = head.data() + lineStart;
      if (n > 0 && line[n - 1] == '\r') --n;
      if (n > kMaxLine) return kBadResponse;
      headerBytes += n + 1;
      if (headerBytes > kMaxHeader + 2) return kBadResponse;
      lineStart = scan = end + 1;
      if (!statusSeen) {
        int s = StatusOf(line, n);
        if (s != 0) return s;
        statusSeen = true;
      } else if (n == 0) {
        ended = true;
      } else {
        size_t v = 0;
        int c = ContentLengthOf(line, n, maxBody, &v);
        if (c < 0) return kBadResponse;
        if (c > 0) {
          // Two lengths that disagree leave the body's end unknown.
          if (haveLength && v != contentLength) return kBadResponse;
          haveLength = true;
          contentLength = v;
        }
      }
      if (end >= head.size()) break;
    }
    if (ended) {
      bodyStart = lineStart;
      break;
    }
    if (closed) {
      bodyStart = head.size();
      break;
    }
    scan = head.size();
    if (head.size() - lineStart > kMaxLine + 1 || headerBytes > kMaxHeader + 2) return kBadResponse;
    int r = src.Read(block, sizeof block);
    if (r < 0) return kBadResponse;
    if (r == 0) {
      closed = true;
      continue;
    }
    head.insert(head.end(), block, block + r);
  }
  if (!statusSeen) return kNotHTTP;

  const size_t early = head.size() > bodyStart ? head.size() - bodyStart : 0;
  if (haveLength) {
    unsigned char* b = static_cast<unsigned char*>(calloc(contentLength + 2, 1));
    if (b == nullptr) return kBadResponse;
    size_t got = early < contentLength ? early : contentLength;
    if (got > 0) memcpy(b, head.data() + bodyStart, got);
    while (got < contentLength) {
      size_t want = contentLength - got;
      int r = closed ? 0 : src.Read(b + got, want > size_t(INT_MAX) ? INT_MAX : int(want));
      if (r <= 0) {
        // A body shorter than announced is no file: it is not handed out.
        free(b);
        return kBadResponse;
      }
      got += size_t(r);
    }
    *body = b;
    *length = contentLength;
    return 0;
  }
  // No length: the body runs to the server's close, under the cap.
  size_t cap = early + kBlock, got = early;
  if (got > maxBody) return kBadResponse;
  unsigned char* b = static_cast<unsigned char*>(malloc(cap + 2));
  if (b == nullptr) return kBadResponse;
  if (early > 0) memcpy(b, head.data() + bodyStart, early);
  while (!closed) {
    if (cap - got < kBlock) {
      size_t more = cap * 2;
      unsigned char* nb = static_cast<unsigned char*>(realloc(b, more + 2));
      if (nb == nullptr) {
        free(b);
        return kBadResponse;
      }
      b = nb;
      cap = more;
    }
    int r = src.Read(b + got, int(kBlock));
    if (r < 0) {
      free(b);
      return kBadResponse;
    }
    if (r == 0) break;
    got += size_t(r);
    if (got > maxBody) {
      free(b);
      return kBadResponse;
    }
  }
  b[got] = 0;
  b[got + 1] = 0;
  *body = b;
  *length = got;
  return 0;
}

}  // namespace qltoolkit
