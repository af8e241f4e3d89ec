// The conversion helpers, the String caches and the handle registry of the
// Java bindings.
//
// Every JNI call that can raise is followed by a check; with an exception
// pending the helpers give up (null, -1) and make no further JNI call, so
// the exception reaches the Java caller. Local references a helper makes
// for its own use are deleted before it returns: one native may write many
// fields, and the JVM guarantees only 16 local references.
#include "interface/jni/QLTJniSupport.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "interface/QLTContext.h"
#include "util/CEncodeUtilToolkit.h"

namespace {

// Code written to m_ErrorCode when a certificate handle is not in the registry; every other
// unknown handle gets qlt::kInvalidInput.
constexpr int kInvalidCertObject = 1016;

// java.lang.String and the four members the helpers use, looked up once
// per process and kept for its life.
struct StringIds {
  // Kept as a global reference so the class, and with it the method IDs, stay usable across native
  // calls and threads.
  jclass cls = nullptr;
  jmethodID getBytes = nullptr;
  jmethodID getBytesEncoding = nullptr;
  jmethodID newString = nullptr;
  jmethodID newStringEncoding = nullptr;
};

// The lock serialises only the first lookup. Later calls read the flag without it: after the flag
// is stored with release, an acquire load that sees true also sees the filled IDs.
std::mutex g_stringIdsLock;
StringIds g_stringIds;
std::atomic<bool> g_stringIdsFilled{false};

// NULL with the lookup's exception pending when the class or a member
// cannot be found.
const StringIds* stringIds(JNIEnv* env) {
  // Fast path: once the flag is set, no JNI call and no lock.
  if (g_stringIdsFilled.load(std::memory_order_acquire)) return &g_stringIds;
  std::lock_guard<std::mutex> lock(g_stringIdsLock);
  // Relaxed is enough here because the mutex already orders this load after the store of any
  // thread that filled the IDs.
  if (g_stringIdsFilled.load(std::memory_order_relaxed)) return &g_stringIds;
  // A failed lookup leaves the flag false, so the next call tries again.
  jclass local = env->FindClass("java/lang/String");
  if (local == nullptr || env->ExceptionCheck()) return nullptr;
  StringIds ids;
  // Each GetMethodID runs only if the one before it succeeded. A failed lookup leaves
  // NoSuchMethodError pending, and no further JNI call may follow it.
  ids.getBytes = env->GetMethodID(local, "getBytes", "()[B");
  if (ids.getBytes != nullptr) ids.getBytesEncoding = env->GetMethodID(local, "getBytes", "(Ljava/lang/String;)[B");
  if (ids.getBytesEncoding != nullptr) ids.newString = env->GetMethodID(local, "<init>", "([B)V");
  if (ids.newString != nullptr) ids.newStringEncoding = env->GetMethodID(local, "<init>", "([BLjava/lang/String;)V");
  // Testing only the last ID covers the whole chain, because every ID after a failed lookup stays
  // null.
  if (ids.newStringEncoding == nullptr || env->ExceptionCheck()) {
    env->DeleteLocalRef(local);
    return nullptr;
  }
  ids.cls = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  if (ids.cls == nullptr) return nullptr;
  // The whole set is copied in before the flag is published, so no reader sees a partly filled
  // set.
  g_stringIds = ids;
  g_stringIdsFilled.store(true, std::memory_order_release);
  return &g_stringIds;
}

bool pending(JNIEnv* env) { return env->ExceptionCheck() == JNI_TRUE; }

// Copies a Java array into a zero-filled block of its length plus two zero
// bytes. 0 and NULL for a null or empty array; -1 for no memory or a
// pending exception.
jint copyArray(JNIEnv* env, jbyteArray array, unsigned char** out) {
  *out = nullptr;
  // A null array gives 0 with *out null; a length of 0 does the same at the check below. Callers
  // cannot tell empty from null.
  if (array == nullptr) return 0;
  jsize n = env->GetArrayLength(array);
  if (pending(env)) return -1;
  if (n <= 0) return 0;
  // For example, a 5-byte array gives a 7-byte block whose bytes 5 and 6 are zero. The return
  // value is still 5, and the holder wipes 7.
  unsigned char* copy = static_cast<unsigned char*>(calloc(static_cast<size_t>(n) + 2, 1));
  if (copy == nullptr) return -1;
  env->GetByteArrayRegion(array, 0, n, reinterpret_cast<jbyte*>(copy));
  if (pending(env)) {
    free(copy);
    return -1;
  }
  *out = copy;
  return n;
}

// The String's bytes in the platform default charset as a copy; 0 and NULL
// for a null or empty String, -1 as copyArray.
jint copyString(JNIEnv* env, jstring text, unsigned char** out) {
  *out = nullptr;
  if (text == nullptr) return 0;
  jbyteArray bytes = javaGetBytes(env, text);
  // A getBytes call that returns null without raising is read as an empty String.
  if (bytes == nullptr) return pending(env) ? -1 : 0;
  jint n = copyArray(env, bytes, out);
  // The intermediate array's local reference is dropped here, so repeated conversions do not use
  // up the 16 local references.
  env->DeleteLocalRef(bytes);
  return n;
}

jbyteArray newArray(JNIEnv* env, const void* data, jlong length) {
  // These cases return null with no exception pending. Callers tell "nothing to convert" from
  // "failed" by checking for a pending exception, not by the null.
  if (data == nullptr || length < 1 || length > INT_MAX) return nullptr;
  jbyteArray array = env->NewByteArray(static_cast<jsize>(length));
  if (array == nullptr || pending(env)) return nullptr;
  env->SetByteArrayRegion(array, 0, static_cast<jsize>(length), static_cast<const jbyte*>(data));
  if (pending(env)) {
    env->DeleteLocalRef(array);
    return nullptr;
  }
  return array;
}

jfieldID fieldOf(JNIEnv* env, jobject obj, const char* name, const char* sig) {
  if (obj == nullptr || name == nullptr) return nullptr;
  // The class reference is deleted before the check, so no path leaks it. A missing field leaves
  // NoSuchFieldError pending and returns null.
  jclass cls = env->GetObjectClass(obj);
  if (cls == nullptr) return nullptr;
  jfieldID id = env->GetFieldID(cls, name, sig);
  env->DeleteLocalRef(cls);
  if (pending(env)) return nullptr;
  return id;
}

jstring newStringFrom(JNIEnv* env, jbyteArray bytes, const char* charset) {
  if (bytes == nullptr) return nullptr;
  const StringIds* ids = stringIds(env);
  if (ids == nullptr) return nullptr;
  jobject s;
  // With no charset, String(byte[]) decodes with the platform default charset. A named charset
  // goes through String(byte[], String), whose UnsupportedEncodingException is caught by the
  // pending check.
  if (charset == nullptr) {
    s = env->NewObject(ids->cls, ids->newString, bytes);
  } else {
    jstring name = env->NewStringUTF(charset);
    if (name == nullptr || pending(env)) return nullptr;
    s = env->NewObject(ids->cls, ids->newStringEncoding, bytes, name);
    env->DeleteLocalRef(name);
  }
  if (pending(env)) return nullptr;
  return static_cast<jstring>(s);
}

// The registry of handles handed to Java, one set per kind.
std::mutex g_handleLock;
// One set per HandleKind, indexed by the enum's integer value in declaration order (five kinds,
// five sets). Each entry is the object's address as an integer.
std::unordered_set<uintptr_t> g_handles[5];

std::unordered_set<uintptr_t>& handleSet(qlt::jni::HandleKind kind) { return g_handles[static_cast<int>(kind)]; }

}  // namespace

extern "C" {

// Returns a local reference that the caller must delete. It is null on a null String or on a
// pending exception.
QL_EXPORT jbyteArray javaGetBytes(JNIEnv* env, jstring text) {
  if (text == nullptr) return nullptr;
  const StringIds* ids = stringIds(env);
  if (ids == nullptr) return nullptr;
  jobject bytes = env->CallObjectMethod(text, ids->getBytes);
  if (pending(env)) return nullptr;
  return static_cast<jbyteArray>(bytes);
}

// The length is dropped. The two trailing zero bytes end the C string, but a zero byte inside the
// array ends it early.
QL_EXPORT char* jbyteArray2cstr(JNIEnv* env, jbyteArray array) {
  unsigned char* copy = nullptr;
  copyArray(env, array, &copy);
  return reinterpret_cast<char*>(copy);
}

QL_EXPORT int jbyteArray2cbyte(JNIEnv* env, jbyteArray array, unsigned char** out) {
  unsigned char* copy = nullptr;
  jint n = copyArray(env, array, &copy);
  // *out is left as the caller set it when there is no copy, for an empty array as well as for the
  // -1 failures.
  if (copy != nullptr) *out = copy;
  return n;
}

QL_EXPORT jbyteArray cbyte2jbyteArray(JNIEnv* env, const unsigned char* data, jlong length) {
  return newArray(env, data, length);
}

QL_EXPORT jstring cstr2javaNewString(JNIEnv* env, const char* text) {
  // An empty C string gives a null String, not "". Decoding uses the default charset.
  if (text == nullptr || text[0] == '\0') return nullptr;
  jbyteArray bytes = newArray(env, text, static_cast<jlong>(strlen(text)));
  if (bytes == nullptr) return nullptr;
  jstring s = newStringFrom(env, bytes, nullptr);
  env->DeleteLocalRef(bytes);
  return s;
}

QL_EXPORT void setjIntField(JNIEnv* env, jobject obj, const char* name, jint value) {
  jfieldID id = fieldOf(env, obj, name, "I");
  if (id != nullptr) env->SetIntField(obj, id, value);
}

QL_EXPORT void setjByteField(JNIEnv* env, jobject obj, const char* name, const unsigned char* data, jlong length) {
  jfieldID id = fieldOf(env, obj, name, "[B");
  if (id == nullptr) return;
  jbyteArray array = newArray(env, data, length);
  // This tests for a pending exception and not for a null array. Empty data gives null, and the
  // field is then set to null.
  if (pending(env)) return;
  env->SetObjectField(obj, id, array);
  if (array != nullptr) env->DeleteLocalRef(array);
}

QL_EXPORT jbyteArray cstr2jbyteArray(JNIEnv* env, const char* text) {
  if (text == nullptr) return nullptr;
  return newArray(env, text, static_cast<jlong>(strlen(text)));
}

QL_EXPORT jbyteArray javaGetBytesEncoding(JNIEnv* env, jstring text, const char* charset) {
  if (text == nullptr || charset == nullptr) return nullptr;
  const StringIds* ids = stringIds(env);
  if (ids == nullptr) return nullptr;
  jstring name = env->NewStringUTF(charset);
  if (name == nullptr || pending(env)) return nullptr;
  jobject bytes = env->CallObjectMethod(text, ids->getBytesEncoding, name);
  env->DeleteLocalRef(name);
  if (pending(env)) return nullptr;
  return static_cast<jbyteArray>(bytes);
}

QL_EXPORT jstring javaNewString(JNIEnv* env, jbyteArray bytes) { return newStringFrom(env, bytes, nullptr); }

// Despite the name, no charset is passed, so the bytes are decoded with the platform default
// charset.
QL_EXPORT jstring utf2javaNewStringUTF(JNIEnv* env, const unsigned char* data, jlong length) {
  jbyteArray bytes = newArray(env, data, length);
  if (bytes == nullptr) return nullptr;
  jstring s = newStringFrom(env, bytes, nullptr);
  env->DeleteLocalRef(bytes);
  return s;
}

QL_EXPORT jstring javaNewStringEncoding(JNIEnv* env, jbyteArray bytes, const char* charset) {
  if (charset == nullptr) return nullptr;
  return newStringFrom(env, bytes, charset);
}

QL_EXPORT jint jIntField2cInt(JNIEnv* env, jobject obj, const char* name) {
  jfieldID id = fieldOf(env, obj, name, "I");
  // A missing field gives 0 with NoSuchFieldError pending. A real 0 differs from it only by that
  // pending exception.
  return id != nullptr ? env->GetIntField(obj, id) : 0;
}

QL_EXPORT char* jStringField2cstr(JNIEnv* env, jobject obj, const char* name) {
  jfieldID id = fieldOf(env, obj, name, "Ljava/lang/String;");
  if (id == nullptr) return nullptr;
  jstring value = static_cast<jstring>(env->GetObjectField(obj, id));
  if (value == nullptr) return nullptr;
  unsigned char* copy = nullptr;
  copyString(env, value, &copy);
  env->DeleteLocalRef(value);
  return reinterpret_cast<char*>(copy);
}

QL_EXPORT int jbyteField2cbyte(JNIEnv* env, jobject obj, const char* name, unsigned char** out) {
  jfieldID id = fieldOf(env, obj, name, "[B");
  if (id == nullptr) return 0;
  jbyteArray value = static_cast<jbyteArray>(env->GetObjectField(obj, id));
  if (value == nullptr) return 0;
  int n = jbyteArray2cbyte(env, value, out);
  env->DeleteLocalRef(value);
  return n;
}

QL_EXPORT void setjIntFieldForcls(JNIEnv* env, jclass cls, const char* name, jint value) {
  if (cls == nullptr || name == nullptr) return;
  jfieldID id = env->GetStaticFieldID(cls, name, "I");
  if (id == nullptr || pending(env)) return;
  env->SetStaticIntField(cls, id, value);
}

// A null or empty text writes null into the field.
QL_EXPORT void setjStringField(JNIEnv* env, jobject obj, const char* name, const char* text) {
  jfieldID id = fieldOf(env, obj, name, "Ljava/lang/String;");
  if (id == nullptr) return;
  jstring s = cstr2javaNewString(env, text);
  if (pending(env)) return;
  env->SetObjectField(obj, id, s);
  if (s != nullptr) env->DeleteLocalRef(s);
}

}  // extern "C"

namespace qlt::jni {

void adoptHandle(HandleKind kind, const void* object) {
  // A null object is never registered, so a 0 handle is never "known".
  if (object == nullptr) return;
  std::lock_guard<std::mutex> lock(g_handleLock);
  handleSet(kind).insert(reinterpret_cast<uintptr_t>(object));
}

bool knownHandle(HandleKind kind, jlong handle) {
  std::lock_guard<std::mutex> lock(g_handleLock);
  return handleSet(kind).count(static_cast<uintptr_t>(handle)) != 0;
}

// The erase happens under the lock, so when two threads release the same handle only one sees
// true.
bool takeHandle(HandleKind kind, jlong handle) {
  std::lock_guard<std::mutex> lock(g_handleLock);
  return handleSet(kind).erase(static_cast<uintptr_t>(handle)) != 0;
}

// A toolkit failure is recorded first. A success with no output or a length below 1 fails with
// kInvalidInput. Setting out.len makes Out's destructor wipe those bytes before freeing.
jbyteArray requestedBytes(JniCall& c, int code, Out<unsigned char*>& out, jint length) {
  if (!c.succeeded(code)) return nullptr;
  if (length < 1 || out.ptr == nullptr) {
    c.fail(qlt::kInvalidInput);
    return nullptr;
  }
  out.len = length;
  return c.byteArray(out.ptr, static_cast<size_t>(length));
}

// Wiping happens before the free because outputs may hold keys or plaintext. QLT_API_Free gets the
// address of the local copy of the pointer.
void releaseOutput(void* p, size_t wipeLength) {
  if (p == nullptr) return;
  if (wipeLength > 0) qlt::wipe(p, wipeLength);
  QLT_API_Free(&p);
}

JniCall::~JniCall() {
  // Each copy is wiped over its length plus the two trailing zeros, then freed.
  for (const Held& h : held_) qlt::wipeFree(h.data, h.size);
}

bool JniCall::javaCheck() {
  // Once an exception has been seen, the state stays pending and ExceptionCheck is not called
  // again.
  if (!javaPending_ && env_->ExceptionCheck()) javaPending_ = true;
  return !javaPending_;
}

Bytes JniCall::bytes(jbyteArray array) {
  Bytes b;
  if (!ok()) return b;
  // The reserve comes before the copy. A bad_alloc is then thrown while nothing is allocated (run
  // turns it into 1004), and the push_back below cannot throw and leak the copy.
  held_.reserve(held_.size() + 1);
  unsigned char* copy = nullptr;
  jint n = copyArray(env_, array, &copy);
  if (n < 0) {
    // When a Java exception caused the -1, m_ErrorCode is left alone; otherwise the cause was
    // memory and the code is 1004.
    if (javaCheck()) fail(kNoMemory);
    return b;
  }
  // Empty input yields no copy and nothing to hold.
  if (copy != nullptr) held_.push_back({copy, static_cast<size_t>(n) + 2});
  b.data = copy;
  b.length = n;
  return b;
}

char* JniCall::text(jstring s) {
  if (!ok()) return nullptr;
  held_.reserve(held_.size() + 1);
  unsigned char* copy = nullptr;
  jint n = copyString(env_, s, &copy);
  if (n < 0) {
    if (javaCheck()) fail(kNoMemory);
    return nullptr;
  }
  if (copy != nullptr) held_.push_back({copy, static_cast<size_t>(n) + 2});
  return reinterpret_cast<char*>(copy);
}

_QLT_API_CTX* JniCall::context(jlong handle) {
  return static_cast<_QLT_API_CTX*>(session(HandleKind::Context, handle));
}

_KEY_OBJECT* JniCall::key(jlong handle) { return static_cast<_KEY_OBJECT*>(session(HandleKind::Key, handle)); }

_CERT_OBJECT* JniCall::cert(jlong handle) {
  return static_cast<_CERT_OBJECT*>(session(HandleKind::Certificate, handle));
}

// Handle 0 returns NULL without failing. Because the sets are per kind, a context handle passed
// where a key is expected is refused.
void* JniCall::session(HandleKind kind, jlong handle) {
  if (!ok() || handle == 0) return nullptr;
  if (!knownHandle(kind, handle)) {
    fail(kind == HandleKind::Certificate ? kInvalidCertObject : qlt::kInvalidInput);
    return nullptr;
  }
  return reinterpret_cast<void*>(static_cast<uintptr_t>(handle));
}

// The returned long is the object's address; a null object gives 0 and stays unregistered.
jlong JniCall::issue(HandleKind kind, const void* object) {
  adoptHandle(kind, object);
  return static_cast<jlong>(reinterpret_cast<uintptr_t>(object));
}

void JniCall::fail(int code) {
  // The call is marked failed even when a Java exception blocks the write. The javaCheck after the
  // write catches a NoSuchFieldError from setjIntField.
  failed_ = true;
  if (!javaCheck()) return;
  setjIntField(env_, self_, "m_ErrorCode", code);
  javaCheck();
}

bool JniCall::succeeded(int code) {
  if (code == 0) return true;
  fail(code);
  return false;
}

jbyteArray JniCall::byteArray(const void* data, size_t length) {
  if (!javaCheck()) return nullptr;
  // An empty output is null and not a failure; only the size limit fails the call.
  if (data == nullptr || length == 0) return nullptr;
  if (length > static_cast<size_t>(INT_MAX)) {
    fail(kNoMemory);
    return nullptr;
  }
  jbyteArray array = newArray(env_, data, static_cast<jlong>(length));
  javaCheck();
  return array;
}

jstring JniCall::string(const char* text) {
  if (!javaCheck() || text == nullptr) return nullptr;
  size_t n = strlen(text);
  // The length is checked here only to fail with 1004; cstr2javaNewString measures the text again.
  if (n > static_cast<size_t>(INT_MAX)) {
    fail(kNoMemory);
    return nullptr;
  }
  jstring s = cstr2javaNewString(env_, text);
  javaCheck();
  return s;
}

jbyteArray JniCall::utf8(const char* text) {
  // The converted buffer lives in out, whose destructor wipes and frees it after the array has
  // been copied out.
  Out<unsigned char*> out;
  if (!toUtf8(text, out)) return nullptr;
  return byteArray(out.ptr, out.len > 0 ? static_cast<size_t>(out.len) : 0);
}

bool JniCall::toUtf8(const char* text, Out<unsigned char*>& out) {
  if (!javaCheck()) return false;
  // NULL is not an error: out stays empty and utf8 then gives null.
  if (text == nullptr) return true;
  int code = qltoolkit::CEncodeUtil::encodeUTF8(text, &out.ptr, &out.len);
  if (code != 0) {
    fail(code);
    return false;
  }
  return true;
}

void JniCall::setInt(const char* name, jint value) {
  if (!javaCheck()) return;
  setjIntField(env_, self_, name, value);
  javaCheck();
}

void JniCall::setBytes(const char* name, const void* data, size_t length) {
  if (!javaCheck()) return;
  // An empty or null input makes setjByteField write null into the field.
  if (length > static_cast<size_t>(INT_MAX)) {
    fail(kNoMemory);
    return;
  }
  setjByteField(env_, self_, name, static_cast<const unsigned char*>(data), static_cast<jlong>(length));
  javaCheck();
}

void JniCall::setText(const char* name, const char* text) {
  // The text is stored as a byte[] field without its terminator, not as a String.
  setBytes(name, text, text != nullptr ? strlen(text) : 0);
}

}  // namespace qlt::jni
