// Native methods of com.korvel.jqltoolkit: the toolkit context, its error
// texts and the cryptography family. Each is a thin shell over the QLT_
// function of its name.
#include "com_korvel_jqltoolkit.h"
#include "interface/jni/QLTJniSupport.h"

using qlt::jni::Bytes;
using qlt::jni::HandleKind;
using qlt::jni::JniCall;
using qlt::jni::Out;
using qlt::jni::run;

namespace {

// The last-error getters answer with the context's stored code, not a
// status: a text comes back only together with a nonzero code; otherwise
// the code (0 when nothing failed) goes to m_ErrorCode.
template <typename Getter>
jbyteArray lastErrorText(JNIEnv* env, jobject self, jlong ctx, Getter getter) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    if (!c.ok()) return nullptr;
    Out<char*> text;
    int code = getter(x, &text.ptr);
    // Both conditions must hold for the text branch. A nonzero code with a null text falls through
    // to c.fail with that code, so Java still gets the code even though no bytes come back.
    if (code != 0 && text.ptr != nullptr) return c.utf8(text.ptr);
    c.fail(code);
    return nullptr;
  });
}

}  // namespace

extern "C" {

// ---- Context ----

JNIEXPORT jlong JNICALL Java_com_korvel_jqltoolkit_QLT_1API_1InitAPI(JNIEnv* env, jobject self) {
  // InitAPI is called with nullptr as its second argument. On failure the method returns 0, the
  // same value FinishAPI answers with false without touching any handle.
  return run<jlong>(env, self, [&](JniCall& c) -> jlong {
    _QLT_API_CTX* ctx = nullptr;
    if (!c.succeeded(QLT_API_InitAPI(&ctx, nullptr))) return 0;
    // c.issue turns the raw context pointer into a jlong handle of kind Context. That handle, not
    // the pointer, is what later methods receive as ctx and what FinishAPI releases.
    return c.issue(HandleKind::Context, ctx);
  });
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1API_1SetCryptoKCMVPMode(JNIEnv* env, jobject self,
                                                                                  jint mode) {
  // No context is taken, so no handle lookup precedes the call. boolResult turns the library
  // status into the jboolean.
  return run<jboolean>(env, self, [&](JniCall& c) { return c.boolResult(QLT_API_SetCryptoKCMVPMode(mode)); });
}

JNIEXPORT jint JNICALL Java_com_korvel_jqltoolkit_QLT_1API_1CheckCryptoState(JNIEnv* env, jobject self) {
  // The JniCall goes unused here. The library's int comes back to Java unchanged, with no status
  // check inside this body.
  return run<jint>(env, self, [&](JniCall&) { return QLT_API_CheckCryptoState(); });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1API_1GetLastError(JNIEnv* env, jobject self,
                                                                              jlong ctx) {
  // The library function is passed straight to the shared helper. GetLastDebugError below differs
  // only in which getter it passes.
  return lastErrorText(env, self, ctx, QLT_API_GetLastError);
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1API_1FinishAPI(JNIEnv* env, jobject self, jlong ctx) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    // A zero ctx is answered with false before releaseHandle runs. No c.context lookup happens in
    // this method at all: the handle goes straight to releaseHandle, with QLT_API_FinishAPI as the
    // function that frees the object.
    if (ctx == 0) return JNI_FALSE;
    return qlt::jni::releaseHandle<_QLT_API_CTX>(c, HandleKind::Context, ctx, QLT_API_FinishAPI);
  });
}

JNIEXPORT jstring JNICALL Java_com_korvel_jqltoolkit_QLT_1API_1GetInfo(JNIEnv* env, jobject self) {
  return run<jstring>(env, self, [&](JniCall& c) {
    Out<char*> out;
    // out holds the text pointer that GetInfo writes. stringResult receives both the status and
    // out and builds the returned String from them.
    return c.stringResult(QLT_API_GetInfo(&out.ptr), out);
  });
}

JNIEXPORT jstring JNICALL Java_com_korvel_jqltoolkit_QLT_1API_1GetQLCryptoVersion(JNIEnv* env, jobject self) {
  return run<jstring>(env, self, [&](JniCall& c) {
    Out<void*> out;
    // Same shape as GetInfo, except the version function writes a void*, so out is Out<void*>
    // here.
    return c.stringResult(QLT_API_GetQLCryptoVersion(&out.ptr), out);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1API_1GetLastDebugError(JNIEnv* env, jobject self,
                                                                                   jlong ctx) {
  return lastErrorText(env, self, ctx, QLT_API_GetLastDebugError);
}

// ---- Key objects ----

JNIEXPORT jlong JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1GenerateKey(JNIEnv* env, jobject self, jlong ctx,
                                                                          jint algorithm, jint padding) {
  // This shape is shared by the key-creating methods. The context is looked up, the method stops
  // with 0 if c.ok() is false, the library fills key, and the result is registered as a Key
  // handle. Any failure returns 0 rather than a handle.
  return run<jlong>(env, self, [&](JniCall& c) -> jlong {
    _QLT_API_CTX* x = c.context(ctx);
    if (!c.ok()) return 0;
    _KEY_OBJECT* key = nullptr;
    // key stays nullptr unless this call succeeds, and only then is it passed to c.issue.
    if (!c.succeeded(QLT_CRYPT_GenerateKey(x, algorithm, padding, &key))) return 0;
    return c.issue(HandleKind::Key, key);
  });
}

JNIEXPORT jlong JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1GenerateKeyPair(JNIEnv* env, jobject self,
                                                                              jlong ctx, jint keyType) {
  return run<jlong>(env, self, [&](JniCall& c) -> jlong {
    _QLT_API_CTX* x = c.context(ctx);
    if (!c.ok()) return 0;
    _KEY_OBJECT* key = nullptr;
    // Only keyType goes in. The resulting object is issued under the same HandleKind::Key as the
    // symmetric keys made above.
    if (!c.succeeded(QLT_CRYPT_GenerateKeyPair(x, keyType, &key))) return 0;
    return c.issue(HandleKind::Key, key);
  });
}

JNIEXPORT jlong JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1SetSymmetricKey(JNIEnv* env, jobject self,
                                                                              jlong ctx, jint algorithm,
                                                                              jint padding, jbyteArray key,
                                                                              jbyteArray iv) {
  return run<jlong>(env, self, [&](JniCall& c) -> jlong {
    _QLT_API_CTX* x = c.context(ctx);
    // Both conversions run before the one c.ok() check that guards the library call.
    Bytes k = c.bytes(key);
    Bytes v = c.bytes(iv);
    if (!c.ok()) return 0;
    _KEY_OBJECT* obj = nullptr;
    // Each array goes in as a data pointer followed by its length, key before IV, in the same
    // order as the Java parameters.
    if (!c.succeeded(QLT_CRYPT_SetSymmetricKey(x, algorithm, padding, k.data, k.length, v.data, v.length, &obj)))
      return 0;
    return c.issue(HandleKind::Key, obj);
  });
}

JNIEXPORT jlong JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1SetAsymmetricKey(JNIEnv* env, jobject self,
                                                                               jlong ctx, jint keyType,
                                                                               jbyteArray publicKey,
                                                                               jbyteArray privateKey) {
  return run<jlong>(env, self, [&](JniCall& c) -> jlong {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pub = c.bytes(publicKey);
    // The public and private key bytes are both converted before the check, and each reaches the
    // library with its own length.
    Bytes priv = c.bytes(privateKey);
    if (!c.ok()) return 0;
    _KEY_OBJECT* obj = nullptr;
    if (!c.succeeded(QLT_CRYPT_SetAsymmetricKey(x, keyType, pub.data, pub.length, priv.data, priv.length, &obj)))
      return 0;
    return c.issue(HandleKind::Key, obj);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1GetKey(JNIEnv* env, jobject self, jlong ctx,
                                                                          jlong key, jint part) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    // The context and the key handle are both resolved before the single c.ok() check. part is
    // passed through untouched.
    _KEY_OBJECT* k = c.key(key);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    // out.ptr and out.len receive the buffer and its size, and bytesResult builds the Java array
    // from them.
    return c.bytesResult(QLT_CRYPT_GetKey(x, k, part, &out.ptr, &out.len), out);
  });
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1DestroyKey(JNIEnv* env, jobject self, jlong ctx,
                                                                            jlong key) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    // Returning false on a bad ctx happens before releaseHandle, so the key handle is left as it
    // was in that case.
    if (!c.ok()) return JNI_FALSE;
    // The lambda captures x because releaseHandle hands the destroy function only the slot
    // pointer. QLT_CRYPT_DestroyKey also needs the context.
    return qlt::jni::releaseHandle<_KEY_OBJECT>(c, HandleKind::Key, key,
                                                [x](_KEY_OBJECT** p) { return QLT_CRYPT_DestroyKey(x, p); });
  });
}

// ---- Ciphers and public-key operations with key objects ----

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1Encrypt(JNIEnv* env, jobject self, jlong ctx,
                                                                           jlong key, jbyteArray data) {
  // Context, key and data are all resolved before the one check. The cipher output arrives through
  // out.ptr and out.len.
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    _KEY_OBJECT* k = c.key(key);
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    return c.bytesResult(QLT_CRYPT_Encrypt(x, k, d.data, d.length, &out.ptr, &out.len), out);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1Decrypt(JNIEnv* env, jobject self, jlong ctx,
                                                                           jlong key, jbyteArray data) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    _KEY_OBJECT* k = c.key(key);
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    return c.bytesResult(QLT_CRYPT_Decrypt(x, k, d.data, d.length, &out.ptr, &out.len), out);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1AsymmEncrypt(JNIEnv* env, jobject self,
                                                                                jlong ctx, jlong key, jint mode,
                                                                                jbyteArray data) {
  // mode is passed unchanged, between the key object and the data.
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    _KEY_OBJECT* k = c.key(key);
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    return c.bytesResult(QLT_CRYPT_AsymmEncrypt(x, k, mode, d.data, d.length, &out.ptr, &out.len), out);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1AsymmDecrypt(JNIEnv* env, jobject self,
                                                                                jlong ctx, jlong key, jint mode,
                                                                                jbyteArray data) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    _KEY_OBJECT* k = c.key(key);
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    return c.bytesResult(QLT_CRYPT_AsymmDecrypt(x, k, mode, d.data, d.length, &out.ptr, &out.len), out);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1AsymmEncryptWithCert(JNIEnv* env, jobject self,
                                                                                        jlong ctx, jint mode,
                                                                                        jbyteArray certificate,
                                                                                        jbyteArray data) {
  // No key handle is involved here. The certificate bytes are given to the library in place of a
  // key object, with mode placed ahead of them.
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes cert = c.bytes(certificate);
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    return c.bytesResult(
        QLT_CRYPT_AsymmEncryptWithCert(x, mode, cert.data, cert.length, d.data, d.length, &out.ptr, &out.len), out);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1AsymmDecryptWithCert(
    JNIEnv* env, jobject self, jlong ctx, jint mode, jbyteArray password, jbyteArray certificate,
    jbyteArray encryptedPrivateKey, jbyteArray data) {
  // Four arrays are converted before the single c.ok() check: password, certificate, encrypted
  // private key and data. They reach the library in that order, each followed by its length.
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pw = c.bytes(password);
    Bytes cert = c.bytes(certificate);
    Bytes key = c.bytes(encryptedPrivateKey);
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    return c.bytesResult(QLT_CRYPT_AsymmDecryptWithCert(x, mode, pw.data, pw.length, cert.data, cert.length,
                                                        key.data, key.length, d.data, d.length, &out.ptr, &out.len),
                         out);
  });
}

// ---- Signatures ----

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1GenSignatureValue(
    JNIEnv* env, jobject self, jlong ctx, jint algorithm, jbyteArray password, jbyteArray certificate,
    jbyteArray encryptedPrivateKey, jbyteArray data) {
  // Takes the same four arrays as AsymmDecryptWithCert, with algorithm in the place of mode. The
  // result comes back as the output buffer.
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pw = c.bytes(password);
    Bytes cert = c.bytes(certificate);
    Bytes key = c.bytes(encryptedPrivateKey);
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    return c.bytesResult(QLT_CRYPT_GenSignatureValue(x, algorithm, pw.data, pw.length, cert.data, cert.length,
                                                     key.data, key.length, d.data, d.length, &out.ptr, &out.len),
                         out);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1GenSignatureValueWithDigest(
    JNIEnv* env, jobject self, jlong ctx, jbyteArray password, jbyteArray certificate, jbyteArray encryptedPrivateKey,
    jint hashAlgorithm, jbyteArray digest) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pw = c.bytes(password);
    Bytes cert = c.bytes(certificate);
    Bytes key = c.bytes(encryptedPrivateKey);
    Bytes d = c.bytes(digest);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    // The argument order differs from GenSignatureValue. hashAlgorithm follows the encrypted key
    // and precedes the digest in both the Java and the library signatures, and the digest takes
    // the place data held.
    return c.bytesResult(QLT_CRYPT_GenSignatureValueWithDigest(x, pw.data, pw.length, cert.data, cert.length,
                                                               key.data, key.length, hashAlgorithm, d.data, d.length,
                                                               &out.ptr, &out.len),
                         out);
  });
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1VerifySignatureValue(
    JNIEnv* env, jobject self, jlong ctx, jint algorithm, jbyteArray certificate, jbyteArray data,
    jbyteArray signature) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes cert = c.bytes(certificate);
    Bytes d = c.bytes(data);
    Bytes sig = c.bytes(signature);
    if (!c.ok()) return JNI_FALSE;
    // boolResult folds the library status into one jboolean.
    return c.boolResult(QLT_CRYPT_VerifySignatureValue(x, algorithm, cert.data, cert.length, d.data, d.length,
                                                       sig.data, sig.length));
  });
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1VerifySignatureValue_1NoAlgorithmInfo(
    JNIEnv* env, jobject self, jlong ctx, jbyteArray certificate, jbyteArray data, jbyteArray signature) {
  // Same inputs as VerifySignatureValue, but without the algorithm argument.
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes cert = c.bytes(certificate);
    Bytes d = c.bytes(data);
    Bytes sig = c.bytes(signature);
    if (!c.ok()) return JNI_FALSE;
    return c.boolResult(QLT_CRYPT_VerifySignatureValue_NoAlgorithmInfo(x, cert.data, cert.length, d.data, d.length,
                                                                       sig.data, sig.length));
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1Sign(JNIEnv* env, jobject self, jlong ctx,
                                                                        jlong key, jint signType, jbyteArray data) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    _KEY_OBJECT* k = c.key(key);
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    // signType sits between the key object and the data.
    return c.bytesResult(QLT_CRYPT_Sign(x, k, signType, d.data, d.length, &out.ptr, &out.len), out);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1SignEX(JNIEnv* env, jobject self, jlong ctx,
                                                                          jlong key, jint signType, jint format,
                                                                          jbyteArray data) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    _KEY_OBJECT* k = c.key(key);
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    // Like Sign, with an extra format argument after signType.
    return c.bytesResult(QLT_CRYPT_SignEX(x, k, signType, format, d.data, d.length, &out.ptr, &out.len), out);
  });
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1VerifySign(JNIEnv* env, jobject self, jlong ctx,
                                                                            jlong key, jint signType,
                                                                            jbyteArray data, jbyteArray signature) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    _KEY_OBJECT* k = c.key(key);
    Bytes d = c.bytes(data);
    Bytes sig = c.bytes(signature);
    if (!c.ok()) return JNI_FALSE;
    // The signature comes last, after the data, each with its own length.
    return c.boolResult(QLT_CRYPT_VerifySign(x, k, signType, d.data, d.length, sig.data, sig.length));
  });
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1VerifySignEX(JNIEnv* env, jobject self,
                                                                              jlong ctx, jlong key, jint signType,
                                                                              jint format, jbyteArray data,
                                                                              jbyteArray signature) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    _KEY_OBJECT* k = c.key(key);
    Bytes d = c.bytes(data);
    Bytes sig = c.bytes(signature);
    if (!c.ok()) return JNI_FALSE;
    return c.boolResult(QLT_CRYPT_VerifySignEX(x, k, signType, format, d.data, d.length, sig.data, sig.length));
  });
}

// ---- MACs, hashes, key agreement, random bytes ----

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1GenerateMAC(JNIEnv* env, jobject self,
                                                                               jlong ctx, jint algorithm,
                                                                               jbyteArray data, jbyteArray key) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes d = c.bytes(data);
    Bytes k = c.bytes(key);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    // Data precedes key in both the Java parameters and the library call. Both are Bytes, so
    // swapping them would still compile.
    return c.bytesResult(QLT_CRYPT_GenerateMAC(x, algorithm, d.data, d.length, k.data, k.length, &out.ptr, &out.len),
                         out);
  });
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1VerifyMAC(JNIEnv* env, jobject self, jlong ctx,
                                                                           jint algorithm, jbyteArray data,
                                                                           jbyteArray key, jbyteArray mac) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes d = c.bytes(data);
    Bytes k = c.bytes(key);
    Bytes m = c.bytes(mac);
    if (!c.ok()) return JNI_FALSE;
    // The MAC to check comes last, after data and key.
    return c.boolResult(QLT_CRYPT_VerifyMAC(x, algorithm, d.data, d.length, k.data, k.length, m.data, m.length));
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1GenerateHASH(JNIEnv* env, jobject self,
                                                                                jlong ctx, jint algorithm,
                                                                                jbyteArray data) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    return c.bytesResult(QLT_CRYPT_GenerateHASH(x, algorithm, d.data, d.length, &out.ptr, &out.len), out);
  });
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1VerifyHASH(JNIEnv* env, jobject self, jlong ctx,
                                                                            jint algorithm, jbyteArray data,
                                                                            jbyteArray hash) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes d = c.bytes(data);
    Bytes h = c.bytes(hash);
    if (!c.ok()) return JNI_FALSE;
    return c.boolResult(QLT_CRYPT_VerifyHASH(x, algorithm, d.data, d.length, h.data, h.length));
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1GenerateHASHFile(JNIEnv* env, jobject self,
                                                                                    jlong ctx, jint algorithm,
                                                                                    jstring path) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    // The path is converted with c.text and checked along with the context before
    // QLT_CRYPT_GenerateHASHFile is reached.
    const char* p = c.text(path);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    return c.bytesResult(QLT_CRYPT_GenerateHASHFile(x, algorithm, p, &out.ptr, &out.len), out);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1ECDHKeyAgreement(JNIEnv* env, jobject self,
                                                                                    jlong ctx, jlong key,
                                                                                    jint keyType) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    _KEY_OBJECT* k = c.key(key);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    // Only the key handle and keyType go in. The library's output comes back as a byte array.
    return c.bytesResult(QLT_CRYPT_ECDHKeyAgreement(x, k, keyType, &out.ptr, &out.len), out);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CRYPT_1GenerateRandom(JNIEnv* env, jobject self,
                                                                                  jlong ctx, jint length) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    // GenerateRandom writes only a pointer, not a length, so the caller's length is handed to
    // requestedBytes as the byte count at out.ptr. For example, length 32 gives requestedBytes 32.
    return qlt::jni::requestedBytes(c, QLT_CRYPT_GenerateRandom(x, length, &out.ptr), out, length);
  });
}

}  // extern "C"
