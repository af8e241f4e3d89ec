// What every native method of com.korvel.jqltoolkit shares: the exported
// conversion helpers, the guarded call frame a native runs in, and the
// registry of handles handed to Java.
//
// A native runs its body inside qlt::jni::run: inputs converted through the
// JniCall are wiped and freed when it ends, a pending Java exception stops
// the body before the toolkit is called (and no further JNI call is made),
// and a C++ exception ends as 1004 in m_ErrorCode instead of unwinding
// through the JVM's frames.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "QLExport.h"
#include "interface/QLToolkit.h"

extern "C" {

// Conversions between Java and C memory. Heap copies are zero-filled
// (calloc) blocks that the caller releases with free(); byte copies carry
// two zero bytes after the data so that text in a byte[] also reads as a
// C string. A null String or array reads as empty.
QL_EXPORT jbyteArray javaGetBytes(JNIEnv* env, jstring text);
QL_EXPORT char* jbyteArray2cstr(JNIEnv* env, jbyteArray array);
// Returns the length and stores the copy (NULL for an empty array);
// -1 when the copy cannot be made or a Java exception is pending.
QL_EXPORT int jbyteArray2cbyte(JNIEnv* env, jbyteArray array, unsigned char** out);
QL_EXPORT jbyteArray cbyte2jbyteArray(JNIEnv* env, const unsigned char* data, jlong length);
QL_EXPORT jstring cstr2javaNewString(JNIEnv* env, const char* text);
QL_EXPORT void setjIntField(JNIEnv* env, jobject obj, const char* name, jint value);
QL_EXPORT void setjByteField(JNIEnv* env, jobject obj, const char* name, const unsigned char* data,
                             jlong length);
QL_EXPORT jbyteArray cstr2jbyteArray(JNIEnv* env, const char* text);
QL_EXPORT jbyteArray javaGetBytesEncoding(JNIEnv* env, jstring text, const char* charset);
QL_EXPORT jstring javaNewString(JNIEnv* env, jbyteArray bytes);
QL_EXPORT jstring utf2javaNewStringUTF(JNIEnv* env, const unsigned char* data, jlong length);
QL_EXPORT jstring javaNewStringEncoding(JNIEnv* env, jbyteArray bytes, const char* charset);
QL_EXPORT jint jIntField2cInt(JNIEnv* env, jobject obj, const char* name);
QL_EXPORT char* jStringField2cstr(JNIEnv* env, jobject obj, const char* name);
QL_EXPORT int jbyteField2cbyte(JNIEnv* env, jobject obj, const char* name, unsigned char** out);
QL_EXPORT void setjIntFieldForcls(JNIEnv* env, jclass cls, const char* name, jint value);
QL_EXPORT void setjStringField(JNIEnv* env, jobject obj, const char* name, const char* text);

}  // extern "C"

namespace qlt::jni {

// The kinds of toolkit object a Java long may stand for.
enum class HandleKind { Context, Key, Certificate, IssueSession, UpdateSession };

// The registry: a handle is known from the call that made it until the one
// that released it, so a second release or a forged long is refused.
void adoptHandle(HandleKind kind, const void* object);
bool knownHandle(HandleKind kind, jlong handle);
// Removes a known handle before its release runs, so that only one caller
// ever releases it; false when it was not known.
bool takeHandle(HandleKind kind, jlong handle);

// A toolkit output released with QLT_API_Free (its length bytes wiped
// first: outputs may be keys or decrypted data).
template <typename P, typename L = int>
struct Out {
  P ptr = nullptr;
  L len = 0;
  Out() = default;
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() { release(); }
  void release();
};

void releaseOutput(void* p, size_t wipeLength);

template <typename P, typename L>
void Out<P, L>::release() {
  if (ptr != nullptr)
    releaseOutput(const_cast<void*>(static_cast<const void*>(ptr)), len > 0 ? static_cast<size_t>(len) : 0);
  ptr = nullptr;
}

// An inbound byte[]: the copy and its length as the C functions take them.
struct Bytes {
  unsigned char* data = nullptr;
  int length = 0;
};

class JniCall {
 public:
  JniCall(JNIEnv* env, jobject self) : env_(env), self_(self) {}
  ~JniCall();
  JniCall(const JniCall&) = delete;
  JniCall& operator=(const JniCall&) = delete;

  JNIEnv* env() const { return env_; }
  // False once a Java exception is pending or the call has failed.
  bool ok() const { return !javaPending_ && !failed_; }
  bool javaPending() const { return javaPending_; }

  // Inbound conversions; on failure they stop the call (1004 for memory).
  Bytes bytes(jbyteArray array);
  char* text(jstring text);

  // Handles: 0 passes as NULL (the toolkit answers for it); a long that the
  // registry does not hold stops the call with 1008 (1016 for certificates).
  _QLT_API_CTX* context(jlong handle);
  _KEY_OBJECT* key(jlong handle);
  _CERT_OBJECT* cert(jlong handle);
  void* session(HandleKind kind, jlong handle);
  jlong issue(HandleKind kind, const void* object);

  // Writes code into m_ErrorCode (unless a Java exception is pending) and
  // stops the call.
  void fail(int code);
  // True for 0; any other code fails the call.
  bool succeeded(int code);

  // Results; an empty output gives null. Over 2^31-1 bytes: 1004.
  jbyteArray byteArray(const void* data, size_t length);
  jstring string(const char* text);
  // The local-code-page text as UTF-8 bytes; a text that does not convert
  // fails the call with the converter's code.
  jbyteArray utf8(const char* text);

  // The result of a toolkit call: its output on 0, else the failure value
  // with the code in m_ErrorCode.
  jboolean boolResult(int code) { return succeeded(code) ? JNI_TRUE : JNI_FALSE; }
  template <typename P, typename L>
  jbyteArray bytesResult(int code, const Out<P, L>& out) {
    if (!succeeded(code)) return nullptr;
    return byteArray(out.ptr, out.len > 0 ? static_cast<size_t>(out.len) : 0);
  }
  template <typename P, typename L>
  jstring stringResult(int code, const Out<P, L>& out) {
    return succeeded(code) ? string(static_cast<const char*>(static_cast<const void*>(out.ptr))) : nullptr;
  }
  template <typename P, typename L>
  jbyteArray utf8Result(int code, const Out<P, L>& out) {
    return succeeded(code) ? utf8(static_cast<const char*>(static_cast<const void*>(out.ptr))) : nullptr;
  }

  // Field writes on the called object.
  void setInt(const char* name, jint value);
  void setBytes(const char* name, const void* data, size_t length);
  void setText(const char* name, const char* text);

  // The local-code-page text as UTF-8 in out (nothing for NULL); false,
  // with the converter's code in m_ErrorCode, when it does not convert.
  bool toUtf8(const char* text, Out<unsigned char*>& out);

 private:
  bool javaCheck();

  JNIEnv* env_;
  jobject self_;
  bool javaPending_ = false;
  bool failed_ = false;
  struct Held {
    void* data;
    size_t size;
  };
  std::vector<Held> held_;
};

constexpr int kNoMemory = 1004;

// Runs a native's body in a JniCall. The failure value is R's zero.
template <typename R, typename Body>
R run(JNIEnv* env, jobject self, Body&& body) {
  JniCall call(env, self);
  try {
    R result = body(call);
    return call.javaPending() ? R{} : result;
  } catch (...) {
    call.fail(kNoMemory);
    return R{};
  }
}

// A release through the address of a copy of the handle. The handle leaves
// the registry first, so two releases never both reach the toolkit; it goes
// back when the toolkit kept the object. 0 goes to the toolkit as NULL.
template <typename T, typename Release>
jboolean releaseHandle(JniCall& c, HandleKind kind, jlong handle, Release release) {
  if (!c.ok()) return JNI_FALSE;
  if (handle != 0 && !takeHandle(kind, handle)) {
    c.fail(kind == HandleKind::Certificate ? 1016 : 1008);
    return JNI_FALSE;
  }
  T* copy = reinterpret_cast<T*>(static_cast<uintptr_t>(handle));
  int code = release(&copy);
  if (copy != nullptr) adoptHandle(kind, copy);
  return c.boolResult(code);
}

// An output whose length the toolkit does not return: the caller's
// requested length, taken only from a successful call (1008 otherwise).
jbyteArray requestedBytes(JniCall& c, int code, Out<unsigned char*>& out, jint length);

}  // namespace qlt::jni
