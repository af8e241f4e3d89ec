// The toolkit context and the one routine every QLT_ function records its
// failures with: the code, the fixed English message (the rest of the
// message array zeroed) and a new debug trace that ends with the
// interface's own line. Traces of engine objects arrive as owning TraceText
// handles, so a literal message can never be mistaken for a trace and
// written into or freed.
#pragma once

#include <cstdint>
#include <cstddef>

#include "ASN1/CToolkitBase.h"
#include "interface/QLTCertLists.h"

struct _QLT_API_CTX {
  _CACertList* trustRootList = nullptr;
  _CACertList* caList = nullptr;
  uint32_t lastErrorCode = 0;
  char lastErrorMsg[1024] = {};
  TraceText debugTrace;
  _CERT_VERIFY_ENV* verifyEnv = nullptr;
};

namespace qlt {

constexpr int kNoContext = 1001;
constexpr int kNoMemory = 1004;
constexpr int kInvalidInput = 1008;

// Size of a trace block for a text of n characters: 1026 up to 1023, then
// steps of 1024, always two spare zero bytes.
size_t traceBlockFor(size_t n);

// The trace line "file(line):func:ErrorCode(code)\n" after a message or a
// handed-over trace. A handed-over block is extended in place only within
// the room its handle records; otherwise the text moves to a new block.
TraceText buildTrace(const char* file, int line, const char* func, int code, TraceText&& inner);
TraceText buildTrace(const char* file, int line, const char* func, int code, const char* message);

// Records a failure in the context and returns code. file is a source
// path (cut after its last separator); engineTrace, when not empty, is the
// inner part of the trace, else the message is.
int recordFailure(_QLT_API_CTX* ctx, const char* file, int line, const char* func, int code,
                  const char* message);
int recordFailure(_QLT_API_CTX* ctx, const char* file, int line, const char* func, int code,
                  const char* message, TraceText&& engineTrace);

// An output buffer of len + 2 zero bytes holding data (when given).
unsigned char* newOutput(size_t len);
// Copies data into a new output, stores it and its length; 0 or 1004.
int giveOutput(const void* data, int len, unsigned char** out, int* outLen);

// Overwrites n bytes so that the stores survive the optimiser.
void wipe(void* p, size_t n);
// Wipes n bytes of a heap block and frees it (NULL is ignored).
void wipeFree(void* p, size_t n);

// The basename of a source path, as trace lines show it.
const char* baseName(const char* path);

// A heap block that wipes itself on release: keys, plaintext, derived keys.
class WipedBlock {
 public:
  WipedBlock() = default;
  explicit WipedBlock(size_t n);
  ~WipedBlock();
  WipedBlock(const WipedBlock&) = delete;
  WipedBlock& operator=(const WipedBlock&) = delete;
  unsigned char* data() { return p_; }
  size_t size() const { return n_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  unsigned char* p_ = nullptr;
  size_t n_ = 0;
};

// The context's last error taken aside while other attempts record their
// own, and put back afterwards: the error the caller is told of is the
// one that decided the result.
class SavedError {
 public:
  explicit SavedError(_QLT_API_CTX* ctx);
  void restore(_QLT_API_CTX* ctx);

 private:
  uint32_t code_;
  char message_[sizeof(_QLT_API_CTX::lastErrorMsg)];
  TraceText trace_;
};

}  // namespace qlt

// A failure found by the interface function itself: message and trace.
#define QLT_RECORD(ctx, code, msg) \
  qlt::recordFailure((ctx), __FILE__, __LINE__, __func__, (code), (msg))
// A failure inside an engine object that hands its trace over.
#define QLT_RECORD_ENGINE(ctx, code, msg, obj) \
  qlt::recordFailure((ctx), __FILE__, __LINE__, __func__, (code), (msg), (obj).getDebugMsg())
