// Native methods of com.korvel.jqltoolkit: certificate objects and their
// field texts, the CA lists, the verify environment and verification, the
// private-key files and the virtual-ID checks.
#include "com_korvel_jqltoolkit.h"
#include "interface/jni/QLTJniSupport.h"

using qlt::jni::Bytes;
using qlt::jni::HandleKind;
using qlt::jni::JniCall;
using qlt::jni::Out;
using qlt::jni::run;

namespace {

using TextGetter = int (*)(_QLT_API_CTX*, _CERT_OBJECT*, char**);
using IntGetter = int (*)(_QLT_API_CTX*, _CERT_OBJECT*, int*);

// Texts without Korean come back as Strings.
jstring textGetter(JNIEnv* env, jobject self, jlong ctx, jlong cert, TextGetter getter) {
  // Shared body for the String getters. It resolves the context and the certificate, stops with
  // null when c.ok() is false, then lets stringResult build the String from the getter's status
  // and text.
  return run<jstring>(env, self, [&](JniCall& c) -> jstring {
    _QLT_API_CTX* x = c.context(ctx);
    _CERT_OBJECT* obj = c.cert(cert);
    if (!c.ok()) return nullptr;
    Out<char*> out;
    return c.stringResult(getter(x, obj, &out.ptr), out);
  });
}

// Texts that may hold Korean (names, policies) come back as UTF-8 bytes.
jbyteArray utf8Getter(JNIEnv* env, jobject self, jlong ctx, jlong cert, TextGetter getter) {
  // Same as textGetter, except utf8Result returns the text as a byte array.
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    _CERT_OBJECT* obj = c.cert(cert);
    if (!c.ok()) return nullptr;
    Out<char*> out;
    return c.utf8Result(getter(x, obj, &out.ptr), out);
  });
}

jint intGetter(JNIEnv* env, jobject self, jlong ctx, jlong cert, IntGetter getter) {
  return run<jint>(env, self, [&](JniCall& c) -> jint {
    _QLT_API_CTX* x = c.context(ctx);
    _CERT_OBJECT* obj = c.cert(cert);
    if (!c.ok()) return 0;
    // value starts at 0 and each failure path also returns 0. The return value alone therefore
    // cannot tell a failure from a real answer of 0, such as GetIsCA reporting 0.
    int value = 0;
    if (!c.succeeded(getter(x, obj, &value))) return 0;
    return value;
  });
}

// The key-file functions: password and key file in, one buffer out.
using KeyFileFunction = int (*)(_QLT_API_CTX*, unsigned char*, int, unsigned char*, int, void**, unsigned int*);

jbyteArray keyFileCall(JNIEnv* env, jobject self, jlong ctx, jbyteArray password, jbyteArray keyFile,
                       KeyFileFunction function) {
  // Used by DecryptPrikey, PKCS8PrikeyInfo and GetVIDRandomWithPrikey, which share the
  // KeyFileFunction signature. The password and key file are both converted before the one check.
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pw = c.bytes(password);
    Bytes key = c.bytes(keyFile);
    if (!c.ok()) return nullptr;
    // These functions write a void* and an unsigned int length, so out is Out<void*, unsigned int>
    // rather than the unsigned char* form.
    Out<void*, unsigned int> out;
    return c.bytesResult(function(x, pw.data, pw.length, key.data, key.length, &out.ptr, &out.len), out);
  });
}

using CertListFunction = int (*)(_QLT_API_CTX*, unsigned char*, int);

jboolean certListCall(JNIEnv* env, jobject self, jlong ctx, jbyteArray certificate, CertListFunction function) {
  // Shared by SetTrustRootCACert and SetCACert. Each takes one certificate and answers with a
  // status that boolResult turns into a jboolean.
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes cert = c.bytes(certificate);
    if (!c.ok()) return JNI_FALSE;
    return c.boolResult(function(x, cert.data, cert.length));
  });
}

}  // namespace

// Each macro pastes its first token after Java_com_korvel_jqltoolkit_ to form the exported name.
// In JNI names _1 stands for an underscore, so QLT_1CERT_1GetVersion binds to the Java method
// QLT_CERT_GetVersion.
#define QLT_JNI_TEXT_GETTER(java, function)                                                                  \
  JNIEXPORT jstring JNICALL Java_com_korvel_jqltoolkit_##java(JNIEnv* env, jobject self, jlong ctx, jlong cert) { \
    return textGetter(env, self, ctx, cert, function);                                                       \
  }
// Same expansion as the text macro, but it returns a jbyteArray through utf8Getter.
#define QLT_JNI_UTF8_GETTER(java, function)                                                                     \
  JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_##java(JNIEnv* env, jobject self, jlong ctx, jlong cert) { \
    return utf8Getter(env, self, ctx, cert, function);                                                          \
  }
// Expands to a method returning jint through intGetter. A failure and a value of 0 both come back
// as 0.
#define QLT_JNI_INT_GETTER(java, function)                                                                \
  JNIEXPORT jint JNICALL Java_com_korvel_jqltoolkit_##java(JNIEnv* env, jobject self, jlong ctx, jlong cert) { \
    return intGetter(env, self, ctx, cert, function);                                                     \
  }

extern "C" {

// ---- Certificate objects ----

JNIEXPORT jlong JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1Init(JNIEnv* env, jobject self, jlong ctx,
                                                                  jbyteArray certificate) {
  // The certificate bytes go to QLT_CERT_Init. The object it fills is issued under
  // HandleKind::Certificate, and 0 is returned on any failure.
  return run<jlong>(env, self, [&](JniCall& c) -> jlong {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes der = c.bytes(certificate);
    if (!c.ok()) return 0;
    _CERT_OBJECT* obj = nullptr;
    if (!c.succeeded(QLT_CERT_Init(x, der.data, der.length, &obj))) return 0;
    return c.issue(HandleKind::Certificate, obj);
  });
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1Finalize(JNIEnv* env, jobject self, jlong ctx,
                                                                         jlong cert) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    // x is captured so releaseHandle, which supplies only the slot pointer, can call the
    // two-argument QLT_CERT_Finalize.
    return qlt::jni::releaseHandle<_CERT_OBJECT>(c, HandleKind::Certificate, cert,
                                                 [x](_CERT_OBJECT** p) { return QLT_CERT_Finalize(x, p); });
  });
}

// The macros are expanded inside the extern "C" block, so the generated names stay unmangled. The
// macro chosen sets the return type: TEXT gives a String, UTF8 a byte array and INT an int.
QLT_JNI_TEXT_GETTER(QLT_1CERT_1GetVersion, QLT_CERT_GetVersion)
QLT_JNI_TEXT_GETTER(QLT_1CERT_1GetSerial, QLT_CERT_GetSerial)
QLT_JNI_TEXT_GETTER(QLT_1CERT_1GetSignatureAlgorithm, QLT_CERT_GetSignatureAlgorithm)
QLT_JNI_UTF8_GETTER(QLT_1CERT_1GetIssuerDN, QLT_CERT_GetIssuerDN)
QLT_JNI_TEXT_GETTER(QLT_1CERT_1GetCertValidityNotBefore, QLT_CERT_GetCertValidityNotBefore)
QLT_JNI_TEXT_GETTER(QLT_1CERT_1GetCertValidityNotAfter, QLT_CERT_GetCertValidityNotAfter)
QLT_JNI_UTF8_GETTER(QLT_1CERT_1GetSubjectDN, QLT_CERT_GetSubjectDN)
QLT_JNI_TEXT_GETTER(QLT_1CERT_1GetPublicKeyAlgorithm, QLT_CERT_GetPublicKeyAlgorithm)
QLT_JNI_TEXT_GETTER(QLT_1CERT_1GetPublicKeyInfo, QLT_CERT_GetPublicKeyInfo)
QLT_JNI_TEXT_GETTER(QLT_1CERT_1GetAuthorityKeyIdentifier, QLT_CERT_GetAuthorityKeyIdentifier)
QLT_JNI_UTF8_GETTER(QLT_1CERT_1GetAuthorityKeyIdentifierInfo, QLT_CERT_GetAuthorityKeyIdentifierInfo)
QLT_JNI_UTF8_GETTER(QLT_1CERT_1GetSubjectKeyIdentifier, QLT_CERT_GetSubjectKeyIdentifier)
QLT_JNI_UTF8_GETTER(QLT_1CERT_1GetSubjectAltName, QLT_CERT_GetSubjectAltName)
QLT_JNI_UTF8_GETTER(QLT_1CERT_1GetSubjectAltName_1RealName, QLT_CERT_GetSubjectAltName_realName)
QLT_JNI_TEXT_GETTER(QLT_1CERT_1GetCRLDP, QLT_CERT_GetCRLDP)
QLT_JNI_TEXT_GETTER(QLT_1CERT_1GetKeyUsage, QLT_CERT_GetKeyUsage)
QLT_JNI_UTF8_GETTER(QLT_1CERT_1GetCertPolicy, QLT_CERT_GetCertPolicy)
QLT_JNI_UTF8_GETTER(QLT_1CERT_1GetCertCPS, QLT_CERT_GetCertCPS)
QLT_JNI_UTF8_GETTER(QLT_1CERT_1GetCertUserNotice, QLT_CERT_GetCertUserNotice)
QLT_JNI_TEXT_GETTER(QLT_1CERT_1GetOCSPAddr, QLT_CERT_GetOCSPAddr)
QLT_JNI_TEXT_GETTER(QLT_1CERT_1GetBasicConstraints, QLT_CERT_GetBasicConstraints)
QLT_JNI_INT_GETTER(QLT_1CERT_1GetIsCA, QLT_CERT_GetIsCA)
QLT_JNI_INT_GETTER(QLT_1CERT_1GetPathLength, QLT_CERT_GetPathLength)
QLT_JNI_INT_GETTER(QLT_1CERT_1GetPublicKeyAlgorithmType, QLT_CERT_GetPublicKeyAlgorithmType)
QLT_JNI_INT_GETTER(QLT_1CERT_1GetSignatureAlgorithmType, QLT_CERT_GetSignatureAlgorithmType)

// The one getter that also reports a success without a text: its code (0)
// goes to m_ErrorCode.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1GetAuthorityInformationAccess(JNIEnv* env,
                                                                                                jobject self,
                                                                                                jlong ctx,
                                                                                                jlong cert) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    _CERT_OBJECT* obj = c.cert(cert);
    if (!c.ok()) return nullptr;
    Out<char*> out;
    // The code is kept rather than passed to utf8Result, so both the code and the pointer can be
    // checked below.
    int code = QLT_CERT_GetAuthorityInformationAccess(x, obj, &out.ptr);
    // With code 0 and a null pointer, fail receives 0. With any nonzero code the method fails even
    // if a text was written.
    if (code != 0 || out.ptr == nullptr) {
      c.fail(code);
      return nullptr;
    }
    // c.utf8 takes the text directly, since the status has already been handled above.
    return c.utf8(out.ptr);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1GetPublicKey(JNIEnv* env, jobject self,
                                                                               jlong ctx, jlong cert) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    _CERT_OBJECT* obj = c.cert(cert);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    // out.ptr and out.len receive the public key buffer and its size, which bytesResult turns into
    // a Java array.
    return c.bytesResult(QLT_CERT_GetPublicKey(x, obj, &out.ptr, &out.len), out);
  });
}

// ---- CA lists, verify environment, verification ----

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1SetTrustRootCACert(JNIEnv* env, jobject self,
                                                                                   jlong ctx,
                                                                                   jbyteArray certificate) {
  // The certificate goes to the trust-root setter. It differs from SetCACert below only in the
  // library function passed.
  return certListCall(env, self, ctx, certificate, QLT_CERT_SetTrustRootCACert);
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1SetCACert(JNIEnv* env, jobject self, jlong ctx,
                                                                          jbyteArray certificate) {
  return certListCall(env, self, ctx, certificate, QLT_CERT_SetCACert);
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1VerifyCRL(JNIEnv* env, jobject self, jlong ctx,
                                                                          jbyteArray certificate,
                                                                          jbyteArray caCertificate, jbyteArray crl) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes user = c.bytes(certificate);
    Bytes ca = c.bytes(caCertificate);
    Bytes list = c.bytes(crl);
    if (!c.ok()) return JNI_FALSE;
    // Three separate arrays go in, each with its length and in this order: the user certificate,
    // the CA certificate and the CRL.
    return c.boolResult(QLT_CERT_VerifyCRL(x, user.data, user.length, ca.data, ca.length, list.data, list.length));
  });
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1VerifyCertificate(JNIEnv* env, jobject self,
                                                                                  jlong ctx, jint kind,
                                                                                  jbyteArray certificate) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes cert = c.bytes(certificate);
    if (!c.ok()) return JNI_FALSE;
    // kind is passed ahead of the certificate bytes, unchanged from Java.
    return c.boolResult(QLT_CERT_VerifyCertificate(x, kind, cert.data, cert.length));
  });
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1SetCertVerifyEnv(JNIEnv* env, jobject self,
                                                                                 jlong ctx, jint flag,
                                                                                 jbyteArray flagData) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes data = c.bytes(flagData);
    if (!c.ok()) return JNI_FALSE;
    // The library takes const char* while Bytes holds unsigned char*, hence the cast. The byte
    // count goes alongside it.
    return c.boolResult(
        QLT_CERT_SetCertVerifyEnv(x, flag, reinterpret_cast<const char*>(data.data), data.length));
  });
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1SetCertVerifyEnvOCSP(
    JNIEnv* env, jobject self, jlong ctx, jint flag, jbyteArray password, jbyteArray certificate,
    jbyteArray privateKey, jstring serverAddress, jint serverPort) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pw = c.bytes(password);
    Bytes cert = c.bytes(certificate);
    Bytes key = c.bytes(privateKey);
    // serverAddress goes through c.text and is covered by the same c.ok() check as the byte
    // arrays. serverPort is passed as an int with no conversion.
    const char* server = c.text(serverAddress);
    if (!c.ok()) return JNI_FALSE;
    return c.boolResult(QLT_CERT_SetCertVerifyEnvOCSP(x, flag, pw.data, pw.length, cert.data, cert.length, key.data,
                                                      key.length, server, serverPort));
  });
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1SetCertVerifyEnvExternal(JNIEnv* env, jobject self,
                                                                                         jlong ctx, jint flag,
                                                                                         jstring serverAddress,
                                                                                         jint serverPort) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    const char* server = c.text(serverAddress);
    if (!c.ok()) return JNI_FALSE;
    // Only the flag, server text and port reach the library here; no key material is involved.
    return c.boolResult(QLT_CERT_SetCertVerifyEnvExternal(x, flag, server, serverPort));
  });
}

// ---- Private-key files and virtual IDs ----

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1ChangePrikeyPassword(
    JNIEnv* env, jobject self, jlong ctx, jbyteArray oldPassword, jbyteArray newPassword,
    jbyteArray encryptedPrivateKey) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes oldPw = c.bytes(oldPassword);
    Bytes newPw = c.bytes(newPassword);
    Bytes key = c.bytes(encryptedPrivateKey);
    if (!c.ok()) return nullptr;
    Out<void*, unsigned int> out;
    // The old password, new password and encrypted key go in, each with its length. The result
    // buffer comes back through out.
    return c.bytesResult(QLT_CERT_ChangePrikeyPassword(x, oldPw.data, oldPw.length, newPw.data, newPw.length,
                                                       key.data, key.length, &out.ptr, &out.len),
                         out);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1EncryptPrikey(JNIEnv* env, jobject self,
                                                                                jlong ctx, jint algorithm,
                                                                                jint scheme, jbyteArray password,
                                                                                jbyteArray privateKey,
                                                                                jbyteArray vidRandom) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pw = c.bytes(password);
    Bytes key = c.bytes(privateKey);
    // vidRandom is converted like the other arrays and passed after the private key.
    Bytes random = c.bytes(vidRandom);
    if (!c.ok()) return nullptr;
    Out<void*, unsigned int> out;
    return c.bytesResult(QLT_CERT_EncryptPrikey(x, algorithm, scheme, pw.data, pw.length, key.data, key.length,
                                                random.data, random.length, &out.ptr, &out.len),
                         out);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1DecryptPrikey(JNIEnv* env, jobject self,
                                                                                jlong ctx, jbyteArray password,
                                                                                jbyteArray encryptedPrivateKey) {
  return keyFileCall(env, self, ctx, password, encryptedPrivateKey, QLT_CERT_DecryptPrikey);
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1PKCS8PrikeyInfo(JNIEnv* env, jobject self,
                                                                                  jlong ctx, jbyteArray password,
                                                                                  jbyteArray encryptedPrivateKey) {
  // Same shared helper as DecryptPrikey, with QLT_CERT_PKCS8PrikeyInfo as the function.
  return keyFileCall(env, self, ctx, password, encryptedPrivateKey, QLT_CERT_PKCS8PrikeyInfo);
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1GetVIDRandomWithPrikey(
    JNIEnv* env, jobject self, jlong ctx, jbyteArray password, jbyteArray encryptedPrivateKey) {
  return keyFileCall(env, self, ctx, password, encryptedPrivateKey, QLT_CERT_GetVIDRandomWithPrikey);
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1GetVIDRandomWithPKCS8Prikey(
    JNIEnv* env, jobject self, jlong ctx, jbyteArray privateKeyInfo) {
  // Takes only the key info, with no password, so keyFileCall's two-array shape does not fit and
  // the body is written out.
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes info = c.bytes(privateKeyInfo);
    if (!c.ok()) return nullptr;
    Out<void*, unsigned int> out;
    return c.bytesResult(QLT_CERT_GetVIDRandomWithPKCS8Prikey(x, info.data, info.length, &out.ptr, &out.len), out);
  });
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1VerifyVID(JNIEnv* env, jobject self, jlong ctx,
                                                                          jbyteArray certificate, jbyteArray random,
                                                                          jstring identityNumber) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes cert = c.bytes(certificate);
    Bytes r = c.bytes(random);
    // identityNumber is converted with c.text and passed last, after the certificate and random
    // bytes.
    const char* idn = c.text(identityNumber);
    if (!c.ok()) return JNI_FALSE;
    return c.boolResult(QLT_CERT_VerifyVID(x, cert.data, cert.length, r.data, r.length, idn));
  });
}

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1VerifyEnvelopeVID(
    JNIEnv* env, jobject self, jlong ctx, jbyteArray kmCertificate, jbyteArray kmEncryptedPrivateKey,
    jbyteArray password, jbyteArray certificate, jbyteArray envelope, jstring identityNumber) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes kmCert = c.bytes(kmCertificate);
    Bytes kmKey = c.bytes(kmEncryptedPrivateKey);
    Bytes pw = c.bytes(password);
    Bytes cert = c.bytes(certificate);
    // Named env_ because env is the JNIEnv* parameter the lambda captures by reference. Reusing
    // env would shadow it inside the body.
    Bytes env_ = c.bytes(envelope);
    const char* idn = c.text(identityNumber);
    if (!c.ok()) return JNI_FALSE;
    return c.boolResult(QLT_CERT_VerifyEnvelopeVID(x, kmCert.data, kmCert.length, kmKey.data, kmKey.length, pw.data,
                                                   pw.length, cert.data, cert.length, env_.data, env_.length, idn));
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CERT_1EncPrivateKeyInfo(JNIEnv* env, jobject self,
                                                                                    jlong ctx, jint algorithm,
                                                                                    jbyteArray password,
                                                                                    jbyteArray privateKeyInfo) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pw = c.bytes(password);
    Bytes info = c.bytes(privateKeyInfo);
    if (!c.ok()) return nullptr;
    Out<void*, unsigned int> out;
    // The algorithm comes first, then the password and key info with their lengths. The result
    // buffer comes back through out.
    return c.bytesResult(
        QLT_CERT_EncPrivateKeyInfo(x, algorithm, pw.data, pw.length, info.data, info.length, &out.ptr, &out.len), out);
  });
}

}  // extern "C"
