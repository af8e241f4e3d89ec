/*
 * Records interface failures in a _QLT_API_CTX, and allocates, wipes and frees the toolkit's heap
 * blocks. recordFailure uses buildTrace to append one line from traceLine to either the message or
 * a handed-over engine trace. storeFailure then replaces the context's code, message and trace
 * together. Trace blocks sized by traceBlockFor and buffers from giveOutput both keep two zero
 * bytes after their text. wipe and wipeFree clear secrets before release, and SavedError moves an
 * error record out of a context and back.
 */
#include "interface/QLTContext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "common/QLCIMemory.h"

namespace qlt {

namespace {

std::string traceLine(const char* file, int line, const char* func, int code) {
  const char* f = baseName(file);
  const char* fn = func ? func : "";
  // Measures first with a null buffer, then writes into a string of exactly that length; passing
  // size + 1 lets snprintf's terminator land in the string's own end slot.
  int n = snprintf(nullptr, 0, "%s(%d):%s:ErrorCode(%d)\n", f, line, fn, code);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  snprintf(&s[0], s.size() + 1, "%s(%d):%s:ErrorCode(%d)\n", f, line, fn, code);
  return s;
}

// inner, a newline and the line in a new block of the trace size.
TraceText joinNew(const char* inner, const std::string& ln) {
  size_t m = inner ? strlen(inner) : 0;
  // Text length including the joining newline: an inner "bad key" (7) and a 40-character line give
  // n = 48. traceBlockFor then picks 1026, and calloc leaves every byte after the text zero.
  size_t n = inner ? m + 1 + ln.size() : ln.size();
  size_t cap = traceBlockFor(n);
  char* block = static_cast<char*>(calloc(cap, 1));
  // A failed allocation yields an empty trace rather than an error.
  if (block == nullptr) return TraceText();
  char* w = block;
  if (inner) {
    memcpy(w, inner, m);
    w += m;
    *w++ = '\n';
  }
  memcpy(w, ln.data(), ln.size());
  return TraceText(block, cap);
}

}  // namespace

const char* baseName(const char* path) {
  if (path == nullptr) return "";
  const char* b = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') b = p + 1;
  return b;
}

size_t traceBlockFor(size_t n) {
  // Example: n = 1023 gives 1026, n = 1024 gives 2050 and n = 2047 gives 2050, so the block always
  // exceeds n by at least two.
  if (n < 1024) return 1026;
  return 1024 * (n / 1024) + 1026;
}

TraceText buildTrace(const char* file, int line, const char* func, int code, TraceText&& inner) {
  TraceText taken(std::move(inner));
  std::string ln = traceLine(file, line, func, code);
  if (taken.empty()) return joinNew(nullptr, ln);
  size_t m = strlen(taken.c_str());
  size_t n = m + 1 + ln.size();
  // In place only within the room the handle knows of, two zero bytes kept.
  if (taken.capacity() >= 2 && n <= taken.capacity() - 2) {
    char* t = const_cast<char*>(taken.c_str());
    t[m] = '\n';
    memcpy(t + m + 1, ln.data(), ln.size());
    t[n] = '\0';
    return taken;
  }
  return joinNew(taken.c_str(), ln);
}

TraceText buildTrace(const char* file, int line, const char* func, int code, const char* message) {
  return joinNew(message, traceLine(file, line, func, code));
}

namespace {

void storeFailure(_QLT_API_CTX* ctx, int code, const char* message, TraceText&& trace) {
  ctx->lastErrorCode = static_cast<uint32_t>(code);
  memset(ctx->lastErrorMsg, 0, sizeof ctx->lastErrorMsg);
  if (message) {
    size_t n = strlen(message);
    // At most 1023 bytes are copied, so the zeroed array always ends in a terminator.
    if (n > sizeof ctx->lastErrorMsg - 1) n = sizeof ctx->lastErrorMsg - 1;
    memcpy(ctx->lastErrorMsg, message, n);
  }
  ctx->debugTrace = TraceText();
  ctx->debugTrace = std::move(trace);
}

}  // namespace

int recordFailure(_QLT_API_CTX* ctx, const char* file, int line, const char* func, int code,
                  const char* message) {
  // Without a context nothing is stored, but the code still goes back to the caller.
  if (ctx == nullptr) return code;
  storeFailure(ctx, code, message, buildTrace(file, line, func, code, message));
  return code;
}

int recordFailure(_QLT_API_CTX* ctx, const char* file, int line, const char* func, int code,
                  const char* message, TraceText&& engineTrace) {
  if (ctx == nullptr) return code;
  TraceText inner(std::move(engineTrace));
  TraceText trace = inner.empty() ? buildTrace(file, line, func, code, message)
                                  : buildTrace(file, line, func, code, std::move(inner));
  storeFailure(ctx, code, message, std::move(trace));
  return code;
}

unsigned char* newOutput(size_t len) {
  return static_cast<unsigned char*>(calloc(len + 2, 1));
}

int giveOutput(const void* data, int len, unsigned char** out, int* outLen) {
  if (len < 0) return kInvalidInput;
  // The same block as newOutput, but the copied bytes are not zeroed first
  // (results run to many megabytes); the two bytes behind are.
  size_t n = static_cast<size_t>(len);
  unsigned char* b = static_cast<unsigned char*>(malloc(n + 2));
  if (b == nullptr) return kNoMemory;
  // A null data pointer with a positive length yields zeros; a zero length yields a two-byte block
  // of zeros.
  if (n > 0 && data)
    memcpy(b, data, n);
  else if (n > 0)
    memset(b, 0, n);
  b[n] = 0;
  b[n + 1] = 0;
  *out = b;
  if (outLen) *outLen = len;
  return 0;
}

void wipe(void* p, size_t n) {
  // The crypto core's fill takes an unsigned length; larger blocks go in parts.
  unsigned char* b = static_cast<unsigned char*>(p);
  while (b && n > 0) {
    // Parts are at most 2^30 bytes each: 3 * 2^30 + 5 bytes are cleared in four calls, the last of
    // them 5 bytes.
    unsigned part = n > 0x40000000u ? 0x40000000u : static_cast<unsigned>(n);
    QLCI_SecureZeroMemory(b, 0, part, 0, 0);
    b += part;
    n -= part;
  }
}

void wipeFree(void* p, size_t n) {
  if (p == nullptr) return;
  wipe(p, n);
  free(p);
}

// A zero size still allocates one byte, so the block is non-null. A failed allocation leaves size
// 0, so the destructor wipes nothing.
WipedBlock::WipedBlock(size_t n) : p_(static_cast<unsigned char*>(calloc(n ? n : 1, 1))), n_(n) {
  if (p_ == nullptr) n_ = 0;
}

WipedBlock::~WipedBlock() { wipeFree(p_, n_); }

void freeCACertList(_CACertList* head) {
  while (head) {
    _CACertList* next = head->next;
    free(head->certDer);
    free(head->ski);
    free(head->aki);
    free(head->subjectDN);
    free(head->issuerDN);
    free(head);
    head = next;
  }
}

void freeCertVerifyEnv(_CERT_VERIFY_ENV* env) {
  if (env == nullptr) return;
  free(env->flagData);
  if (env->ocspPassword) wipeFree(env->ocspPassword, env->ocspPasswordLen > 0 ? env->ocspPasswordLen : 0);
  free(env->ocspCert);
  if (env->ocspKey) wipeFree(env->ocspKey, env->ocspKeyLen > 0 ? env->ocspKeyLen : 0);
  free(env->serverAddress);
  free(env);
}

// The trace is moved out of the context while code and message are copied; restore moves the trace
// back.
SavedError::SavedError(_QLT_API_CTX* ctx) : code_(ctx->lastErrorCode), trace_(std::move(ctx->debugTrace)) {
  memcpy(message_, ctx->lastErrorMsg, sizeof message_);
}

void SavedError::restore(_QLT_API_CTX* ctx) {
  ctx->lastErrorCode = code_;
  memcpy(ctx->lastErrorMsg, message_, sizeof message_);
  ctx->debugTrace = std::move(trace_);
}

}  // namespace qlt
