// Native methods of com.korvel.jqltoolkit: time stamps. Requests from Java
// are never signed: the toolkit gets sign flag 0 and no key or password.
#include "com_korvel_jqltoolkit.h"
#include "interface/jni/QLTJniSupport.h"

using qlt::jni::Bytes;
using qlt::jni::JniCall;
using qlt::jni::Out;
using qlt::jni::run;

namespace {

// Used by both request functions, which pass it alongside null key and password buffers of length
// 0.
constexpr int kDoNotSign = 0;

// The token as the result, and its Base64 text in m_byteB64StrTSAToken. A
// failed encoding leaves its code in m_ErrorCode; the token still returns.
jbyteArray tokenResult(JniCall& c, int code, const Out<unsigned char*>& token) {
  // bytesResult builds the Java array from the toolkit's code and token. If the call is no longer
  // ok after that, the function returns null before any encoding, so the Base64 fields are written
  // only for a token that was actually returned.
  jbyteArray result = c.bytesResult(code, token);
  if (!c.ok()) return nullptr;
  Out<char*> text;
  int encoded = QLT_UTIL_Base64Encode(token.ptr, token.len, &text.ptr);
  if (encoded != 0) {
    // The encoding's code replaces nothing else: the token array still goes back to Java, so a
    // caller that finds m_ErrorCode set must not trust m_byteB64StrTSAToken or m_nTSAFlag from
    // this call.
    c.setInt("m_ErrorCode", encoded);
    return result;
  }
  // The flag and the text are set only on this path, so after a failed encoding both fields keep
  // whatever they held before.
  c.setInt("m_nTSAFlag", 1);
  c.setText("m_byteB64StrTSAToken", text.ptr);
  return result;
}

}  // namespace

extern "C" {

// Asks the TSA at host and port for a token over data hashed with hashAlgorithm, passing the
// certificate bytes through. It returns the token, or null when an argument conversion or the
// request fails.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1TSA_1RequestTimeStamp(JNIEnv* env, jobject self,
                                                                                  jlong ctx, jint hashAlgorithm,
                                                                                  jstring tsaHost, jint tsaPort,
                                                                                  jbyteArray certificate,
                                                                                  jbyteArray data) {
  // Every argument is converted first and checked once with c.ok(), so a failure in any of the
  // three conversions stops before the toolkit is called.
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    const char* host = c.text(tsaHost);
    Bytes cert = c.bytes(certificate);
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> token;
    // The two null/0 pairs after the certificate are the key and password slots, left empty
    // because the sign flag is 0.
    int code = QLT_TSA_RequestTimeStamp(x, hashAlgorithm, host, tsaPort, kDoNotSign, cert.data, cert.length, nullptr,
                                        0, nullptr, 0, d.data, d.length, &token.ptr, &token.len);
    return tokenResult(c, code, token);
  });
}

// Returns true only when boolResult accepts the toolkit's code for verifying the token against the
// raw data.
JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1TSA_1VerifyTimeStampToken(JNIEnv* env, jobject self,
                                                                                    jlong ctx, jbyteArray data,
                                                                                    jbyteArray token) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes d = c.bytes(data);
    Bytes t = c.bytes(token);
    if (!c.ok()) return JNI_FALSE;
    return c.boolResult(QLT_TSA_VerifyTimeStampToken(x, d.data, d.length, t.data, t.length));
  });
}

// The fields are written only after a successful read and conversion; a
// text the token lacks becomes null.
JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1TSA_1GetTimeStampTokenInfo(JNIEnv* env, jobject self,
                                                                                     jlong ctx, jbyteArray token) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes t = c.bytes(token);
    if (!c.ok()) return JNI_FALSE;
    Out<char*> policy, hashOid, hashName, hashValue, genTime, tsaName;
    int serial = 0;
    // succeeded turns a failing code into false, so a token that cannot be read leaves every Java
    // field untouched.
    if (!c.succeeded(QLT_TSA_GetTimeStampTokenInfo(x, t.data, t.length, &policy.ptr, &hashOid.ptr, &hashName.ptr,
                                                   &hashValue.ptr, &serial, &genTime.ptr, &tsaName.ptr)))
      return JNI_FALSE;
    Out<unsigned char*> tsaNameUtf8;
    // The TSA name is converted to UTF-8 before any field is set, so a failed conversion still
    // returns false with all fields unchanged.
    if (!c.toUtf8(tsaName.ptr, tsaNameUtf8)) return JNI_FALSE;
    c.setInt("m_nTSAToken_SerialNumber", serial);
    c.setText("m_byteTSAToken_PolicyOid", policy.ptr);
    c.setText("m_byteTSAToken_HashAlgName", hashName.ptr);
    c.setText("m_byteTSAToken_HashValue", hashValue.ptr);
    c.setText("m_byteTSAToken_GenTime", genTime.ptr);
    // A zero or negative length from the conversion is passed as 0, which gives an empty array
    // rather than a negative size.
    c.setBytes("m_byteTSAToken_TSAName", tsaNameUtf8.ptr,
               tsaNameUtf8.len > 0 ? static_cast<size_t>(tsaNameUtf8.len) : 0);
    // The check comes after every setter, so a failure in any of them gives false even though the
    // fields before it were already written.
    return c.ok() ? JNI_TRUE : JNI_FALSE;
  });
}

// Same as RequestTimeStamp, but the caller supplies the hash itself, so no algorithm is passed.
// The token comes back through tokenResult in the same way.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1TSA_1RequestTimeStampWithHash(JNIEnv* env, jobject self,
                                                                                          jlong ctx, jstring tsaHost,
                                                                                          jint tsaPort,
                                                                                          jbyteArray certificate,
                                                                                          jbyteArray hash) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    const char* host = c.text(tsaHost);
    Bytes cert = c.bytes(certificate);
    Bytes h = c.bytes(hash);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> token;
    int code = QLT_TSA_RequestTimeStampWithHash(x, host, tsaPort, kDoNotSign, cert.data, cert.length, nullptr, 0,
                                                nullptr, 0, h.data, h.length, &token.ptr, &token.len);
    return tokenResult(c, code, token);
  });
}

// Returns true when the token verifies against a hash the caller computed, not against the data.
JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1TSA_1VerifyTimeStampTokenWithHash(JNIEnv* env,
                                                                                            jobject self, jlong ctx,
                                                                                            jbyteArray hash,
                                                                                            jbyteArray token) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes h = c.bytes(hash);
    Bytes t = c.bytes(token);
    if (!c.ok()) return JNI_FALSE;
    return c.boolResult(QLT_TSA_VerifyTimeStampTokenWithHash(x, h.data, h.length, t.data, t.length));
  });
}

}  // extern "C"
