// Native methods of com.korvel.jqltoolkit: certificate issue, update and
// revocation at a CA, password-based key derivation, PFX files and the
// utilities.
#include "com_korvel_jqltoolkit.h"
#include "interface/jni/QLTJniSupport.h"

using qlt::jni::Bytes;
using qlt::jni::HandleKind;
using qlt::jni::JniCall;
using qlt::jni::Out;
using qlt::jni::run;

namespace {

// The four outputs of the issue, update and PFX read calls.
struct Delivery {
  // Each member pairs a buffer pointer with its length. The toolkit call fills both through their
  // addresses, and every call that takes a Delivery passes them in one order: sign certificate,
  // sign key, key-management certificate, key-management key.
  Out<unsigned char*> signCert;
  Out<unsigned char*> signKey;
  Out<unsigned char*> kmCert;
  Out<unsigned char*> kmKey;
};

// Turns a toolkit length into a size for setBytes. Zero or a negative value becomes 0, so a length
// of -1 gives an empty copy rather than a huge size_t, while 512 stays 512.
size_t lengthOf(int n) { return n > 0 ? static_cast<size_t>(n) : 0; }

// After a success: flag 3 with the sign pair, 15 when a key-management key
// came too. Without one, the key-management fields keep what they held.
void deliver(JniCall& c, const Delivery& d) {
  // The flag is written as 3 first and is only raised to 15 below. A reply with just the sign pair
  // therefore ends with 3, and one that also has a key-management key ends with 15.
  c.setInt("m_RetCertFlag", 3);
  // Both sign fields are written even when a buffer came back empty; lengthOf then gives 0.
  c.setBytes("m_byteSignCert", d.signCert.ptr, lengthOf(d.signCert.len));
  c.setBytes("m_byteSignEncPrikey", d.signKey.ptr, lengthOf(d.signKey.len));
  // Only the key-management key decides this branch, and it needs both a non-null pointer and a
  // positive length. The certificate is not tested. With kmKey.len 256 and kmCert.len 0, the flag
  // becomes 15 and m_byteKMCert is written with length 0. With kmKey.len 0, the flag stays 3.
  if (d.kmKey.ptr != nullptr && d.kmKey.len > 0) {
    c.setInt("m_RetCertFlag", 15);
    c.setBytes("m_byteKMCert", d.kmCert.ptr, lengthOf(d.kmCert.len));
    c.setBytes("m_byteKMEncPrikey", d.kmKey.ptr, lengthOf(d.kmKey.len));
  }
}

// The confirmation ends the session whatever its outcome: the toolkit
// closes the connection and releases the record, so the handle leaves the
// registry before the call.
jboolean sendConf(JNIEnv* env, jobject self, jlong ctx, jlong session, HandleKind kind,
                  int (*confirm)(_QLT_API_CTX*, void*)) {
  // Shared body of both SendConf exports. Only the confirm function and the handle kind differ
  // between them.
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    // A zero context ends the call with false before c.context or c.fail runs.
    if (ctx == 0) return JNI_FALSE;
    _QLT_API_CTX* x = c.context(ctx);
    // Checked right after the lookup, so an unusable context stops the call before the handle
    // registry is touched.
    if (!c.ok()) return JNI_FALSE;
    // A non-zero session must leave the registry under the kind that the matching NoConf call
    // registered it with. If takeHandle refuses it, the call fails with code 1008 and confirm
    // never runs. A zero session skips the registry and goes straight to confirm.
    if (session != 0 && !qlt::jni::takeHandle(kind, session)) {
      c.fail(1008);
      return JNI_FALSE;
    }
    // The handle value itself is turned back into the session pointer through uintptr_t and handed
    // to confirm. boolResult maps the toolkit's return code to the Java boolean.
    return c.boolResult(confirm(x, reinterpret_cast<void*>(static_cast<uintptr_t>(session))));
  });
}

// A step of the protocol as callers of the step-by-step interface knew it:
// the calls above run every step, so these do nothing.
jint noStep() { return 0; }

}  // namespace

// Expands to one exported Java_com_korvel_jqltoolkit_ function per argument. Each ignores its
// JNIEnv, object and jlong and returns 0 from noStep. In the names, _1 is the JNI escape for an
// underscore in the Java method name.
#define QLT_JNI_CMP_STEP(java) \
  JNIEXPORT jint JNICALL Java_com_korvel_jqltoolkit_##java(JNIEnv*, jobject, jlong) { return noStep(); }

extern "C" {

// ---- Certificate management ----

JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CMP_1IssueCertificate(
    JNIEnv* env, jobject self, jlong ctx, jstring caHost, jint caPort, jstring referenceNumber,
    jstring authorisationCode, jint cipher, jbyteArray password) {
  // Every Java argument is converted before the single c.ok() check below. A failed conversion of
  // any one of them stops the call before the toolkit is reached.
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    const char* host = c.text(caHost);
    const char* ref = c.text(referenceNumber);
    const char* code = c.text(authorisationCode);
    Bytes pw = c.bytes(password);
    if (!c.ok()) return JNI_FALSE;
    Delivery d;
    // On failure the call returns false and no field of the Java object is written. The four
    // outputs reach Java only through deliver.
    if (!c.succeeded(QLT_CMP_IssueCertificate(x, host, caPort, ref, code, cipher, pw.data, pw.length, &d.signCert.ptr,
                                              &d.signCert.len, &d.signKey.ptr, &d.signKey.len, &d.kmCert.ptr,
                                              &d.kmCert.len, &d.kmKey.ptr, &d.kmKey.len)))
      return JNI_FALSE;
    // Runs only after the toolkit succeeded, so m_RetCertFlag is 3 or 15 whenever this export
    // returns true.
    deliver(c, d);
    return JNI_TRUE;
  });
}

// Same delivery as IssueCertificate. The request is built from the current sign certificate and
// its encrypted private key instead of a reference number and an authorisation code.
JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CMP_1UpdateCertificate(
    JNIEnv* env, jobject self, jlong ctx, jstring caHost, jint caPort, jbyteArray password,
    jbyteArray signCertificate, jbyteArray encryptedPrivateKey) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    const char* host = c.text(caHost);
    Bytes pw = c.bytes(password);
    Bytes cert = c.bytes(signCertificate);
    Bytes key = c.bytes(encryptedPrivateKey);
    if (!c.ok()) return JNI_FALSE;
    Delivery d;
    if (!c.succeeded(QLT_CMP_UpdateCertificate(x, host, caPort, pw.data, pw.length, cert.data, cert.length, key.data,
                                               key.length, &d.signCert.ptr, &d.signCert.len, &d.signKey.ptr,
                                               &d.signKey.len, &d.kmCert.ptr, &d.kmCert.len, &d.kmKey.ptr,
                                               &d.kmKey.len)))
      return JNI_FALSE;
    // Same field writes as after an issue, including the rule that keeps the key-management fields
    // when no key-management key came back.
    deliver(c, d);
    return JNI_TRUE;
  });
}

// Runs the issue exchange without its final confirmation and returns a handle for the session left
// open. Pass that handle to IssueCertificate_SendConf to finish. A return of 0 means no session
// was registered.
JNIEXPORT jlong JNICALL Java_com_korvel_jqltoolkit_QLT_1CMP_1IssueCertificate_1NoConf(
    JNIEnv* env, jobject self, jlong ctx, jstring caHost, jint caPort, jstring referenceNumber,
    jstring authorisationCode, jint medium, jint cipher, jbyteArray password) {
  return run<jlong>(env, self, [&](JniCall& c) -> jlong {
    _QLT_API_CTX* x = c.context(ctx);
    const char* host = c.text(caHost);
    const char* ref = c.text(referenceNumber);
    const char* code = c.text(authorisationCode);
    Bytes pw = c.bytes(password);
    if (!c.ok()) return 0;
    Delivery d;
    Out<unsigned char*> caPubs;
    // Stays null unless the toolkit call succeeds. On failure the wrapper returns 0 before
    // c.issue, so nothing enters the registry.
    void* session = nullptr;
    if (!c.succeeded(QLT_CMP_IssueCertificate_NoConf(
            x, host, caPort, ref, code, medium, cipher, pw.data, pw.length, &d.signCert.ptr, &d.signCert.len,
            &d.signKey.ptr, &d.signKey.len, &d.kmCert.ptr, &d.kmCert.len, &d.kmKey.ptr, &d.kmKey.len, &caPubs.ptr,
            &caPubs.len, &session)))
      return 0;
    // Registered as IssueSession, the kind that IssueCertificate_SendConf gives to takeHandle.
    // UpdateCertificate_SendConf uses UpdateSession instead, so a handle from here belongs with
    // the issue confirmation.
    jlong handle = c.issue(HandleKind::IssueSession, session);
    // The certificate fields are written only after the session has been registered, and with the
    // same flag rules as IssueCertificate.
    deliver(c, d);
    return handle;
  });
}

// Finishes a session opened by IssueCertificate_NoConf. sendConf holds the zero-context,
// zero-session and registry rules.
JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CMP_1IssueCertificate_1SendConf(JNIEnv* env, jobject self,
                                                                                          jlong ctx, jlong session) {
  return sendConf(env, self, ctx, session, HandleKind::IssueSession, QLT_CMP_IssueCertificate_SendConf);
}

// Update counterpart of IssueCertificate_NoConf. mode goes to the toolkit unchanged, the outputs
// go through deliver, and the returned handle is for UpdateCertificate_SendConf.
JNIEXPORT jlong JNICALL Java_com_korvel_jqltoolkit_QLT_1CMP_1UpdateCertificate_1NoConf(
    JNIEnv* env, jobject self, jlong ctx, jstring caHost, jint caPort, jint mode, jbyteArray password,
    jbyteArray signCertificate, jbyteArray encryptedPrivateKey) {
  return run<jlong>(env, self, [&](JniCall& c) -> jlong {
    _QLT_API_CTX* x = c.context(ctx);
    const char* host = c.text(caHost);
    Bytes pw = c.bytes(password);
    Bytes cert = c.bytes(signCertificate);
    Bytes key = c.bytes(encryptedPrivateKey);
    if (!c.ok()) return 0;
    Delivery d;
    Out<unsigned char*> caPubs;
    void* session = nullptr;
    if (!c.succeeded(QLT_CMP_UpdateCertificate_NoConf(
            x, host, caPort, mode, pw.data, pw.length, cert.data, cert.length, key.data, key.length, &d.signCert.ptr,
            &d.signCert.len, &d.signKey.ptr, &d.signKey.len, &d.kmCert.ptr, &d.kmCert.len, &d.kmKey.ptr,
            &d.kmKey.len, &caPubs.ptr, &caPubs.len, &session)))
      return 0;
    // Registered under UpdateSession, the kind that UpdateCertificate_SendConf passes to
    // takeHandle.
    jlong handle = c.issue(HandleKind::UpdateSession, session);
    deliver(c, d);
    return handle;
  });
}

// Finishes a session opened by UpdateCertificate_NoConf, under the UpdateSession kind.
JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CMP_1UpdateCertificate_1SendConf(JNIEnv* env,
                                                                                           jobject self, jlong ctx,
                                                                                           jlong session) {
  return sendConf(env, self, ctx, session, HandleKind::UpdateSession, QLT_CMP_UpdateCertificate_SendConf);
}

// Revocation returns only success or failure and writes no certificate field. reasonCode goes to
// the toolkit exactly as it came from Java.
JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CMP_1RevokeCertificate(
    JNIEnv* env, jobject self, jlong ctx, jstring caHost, jint caPort, jbyteArray password,
    jbyteArray signCertificate, jbyteArray encryptedPrivateKey, jbyteArray kmCertificate, jint reasonCode) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    const char* host = c.text(caHost);
    Bytes pw = c.bytes(password);
    Bytes cert = c.bytes(signCertificate);
    Bytes key = c.bytes(encryptedPrivateKey);
    Bytes km = c.bytes(kmCertificate);
    if (!c.ok()) return JNI_FALSE;
    // The arguments reach the toolkit in the same order as the Java method, with the
    // key-management certificate after the sign certificate and its key.
    return c.boolResult(QLT_CMP_RevokeCertificate(x, host, caPort, pw.data, pw.length, cert.data, cert.length,
                                                  key.data, key.length, km.data, km.length, reasonCode));
  });
}

// Seventeen step exports are built by QLT_JNI_CMP_STEP: seven for issue, seven for update and
// three for revocation. Every one returns 0 whatever is passed.
QLT_JNI_CMP_STEP(QLT_1CMP_1Issue_1GenmGenp)
QLT_JNI_CMP_STEP(QLT_1CMP_1Issue_1MakePOPOSigningInputMsg)
QLT_JNI_CMP_STEP(QLT_1CMP_1Issue_1MakePOPOTbsMsg)
QLT_JNI_CMP_STEP(QLT_1CMP_1Issue_1AdditionalInfo)
QLT_JNI_CMP_STEP(QLT_1CMP_1Issue_1IrIpWithVIDR)
QLT_JNI_CMP_STEP(QLT_1CMP_1Issue_1IrIp)
QLT_JNI_CMP_STEP(QLT_1CMP_1Issue_1Result)
QLT_JNI_CMP_STEP(QLT_1CMP_1Update_1GenmGenp)
QLT_JNI_CMP_STEP(QLT_1CMP_1Update_1GenmGenpNPOPOSigningKeyInput)
QLT_JNI_CMP_STEP(QLT_1CMP_1Update_1Kur)
QLT_JNI_CMP_STEP(QLT_1CMP_1Update_1MakeTbsKurProtection)
QLT_JNI_CMP_STEP(QLT_1CMP_1Update_1MakeTbsKurProtectionWithVIDR)
QLT_JNI_CMP_STEP(QLT_1CMP_1Update_1Kup)
QLT_JNI_CMP_STEP(QLT_1CMP_1Update_1Result)
QLT_JNI_CMP_STEP(QLT_1CMP_1Revoke_1Rr)
QLT_JNI_CMP_STEP(QLT_1CMP_1Revoke_1MakeRrContent)
QLT_JNI_CMP_STEP(QLT_1CMP_1Revoke_1Rp)

// ---- Key derivation and PFX ----

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1PKCS5_1PBKDF(JNIEnv* env, jobject self, jlong ctx,
                                                                         jint type, jbyteArray password,
                                                                         jbyteArray salt, jint iterations,
                                                                         jint keyLength) {
  // type, iterations and keyLength go to the toolkit unchanged. Only password and salt need
  // conversion before the c.ok() check.
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pw = c.bytes(password);
    Bytes s = c.bytes(salt);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    // This toolkit call fills only a pointer, typed char** here, and reports no length.
    int code = QLT_PKCS5_PBKDF(x, type, pw.data, pw.length, s.data, s.length, iterations, keyLength,
                               reinterpret_cast<char**>(&out.ptr));
    // Because the toolkit gives no length, requestedBytes gets the caller's keyLength as the size
    // of the result along with the return code. keyLength 32 thus asks for a 32-byte array from
    // out.
    return qlt::jni::requestedBytes(c, code, out, keyLength);
  });
}

// reserved and keyBagForm pass through unchanged. The six byte arrays keep their Java order in the
// toolkit call.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1PKCS12_1MakePFX(
    JNIEnv* env, jobject self, jlong ctx, jint reserved, jint keyBagForm, jbyteArray pfxPassword,
    jbyteArray privateKeyPassword, jbyteArray signCertificate, jbyteArray signEncryptedPrivateKey,
    jbyteArray kmCertificate, jbyteArray kmEncryptedPrivateKey) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pfxPw = c.bytes(pfxPassword);
    Bytes keyPw = c.bytes(privateKeyPassword);
    Bytes signCert = c.bytes(signCertificate);
    Bytes signKey = c.bytes(signEncryptedPrivateKey);
    Bytes kmCert = c.bytes(kmCertificate);
    Bytes kmKey = c.bytes(kmEncryptedPrivateKey);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    // bytesResult receives the toolkit's return code and the filled buffer, and produces the Java
    // array returned here.
    return c.bytesResult(QLT_PKCS12_MakePFX(x, reserved, keyBagForm, pfxPw.data, pfxPw.length, keyPw.data,
                                            keyPw.length, signCert.data, signCert.length, signKey.data, signKey.length,
                                            kmCert.data, kmCert.length, kmKey.data, kmKey.length, &out.ptr, &out.len),
                         out);
  });
}

// a, b, in1 and in2 go to the toolkit in the same order as in the Java call, with no other
// handling. The single output buffer comes back as a byte array.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1PKCS12_1MakePFX_1ZELT(JNIEnv* env, jobject self,
                                                                                  jlong ctx, jint a, jint b,
                                                                                  jbyteArray in1, jbyteArray in2) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes first = c.bytes(in1);
    Bytes second = c.bytes(in2);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    return c.bytesResult(QLT_PKCS12_MakePFX_ZELT(x, a, b, first.data, first.length, second.data, second.length,
                                                 &out.ptr, &out.len),
                         out);
  });
}

// C order: the PFX first, then its password and the key-file password.
JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1PKCS12_1GetCertWithPFX(JNIEnv* env, jobject self,
                                                                                 jlong ctx, jbyteArray pfxPassword,
                                                                                 jbyteArray privateKeyPassword,
                                                                                 jbyteArray pfx) {
  // Reads a PFX back into the four Delivery outputs. On success, m_RetCertFlag and the certificate
  // fields are set exactly as after an issue or update.
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pfxPw = c.bytes(pfxPassword);
    Bytes keyPw = c.bytes(privateKeyPassword);
    Bytes file = c.bytes(pfx);
    if (!c.ok()) return JNI_FALSE;
    Delivery d;
    // file is passed first although it is converted last. All conversions still happen before the
    // one c.ok() check.
    if (!c.succeeded(QLT_PKCS12_GetCertWithPFX(x, file.data, file.length, pfxPw.data, pfxPw.length, keyPw.data,
                                               keyPw.length, &d.signCert.ptr, &d.signCert.len, &d.signKey.ptr,
                                               &d.signKey.len, &d.kmCert.ptr, &d.kmCert.len, &d.kmKey.ptr,
                                               &d.kmKey.len)))
      return JNI_FALSE;
    deliver(c, d);
    return JNI_TRUE;
  });
}

// Unlike MakePFX, this takes no keyBagForm and no private-key password. The remaining arguments
// keep the Java order.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1PKCS12_1MakePFX_1ENCPKCS8(
    JNIEnv* env, jobject self, jlong ctx, jint reserved, jbyteArray pfxPassword, jbyteArray signCertificate,
    jbyteArray signEncryptedPrivateKey, jbyteArray kmCertificate, jbyteArray kmEncryptedPrivateKey) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pfxPw = c.bytes(pfxPassword);
    Bytes signCert = c.bytes(signCertificate);
    Bytes signKey = c.bytes(signEncryptedPrivateKey);
    Bytes kmCert = c.bytes(kmCertificate);
    Bytes kmKey = c.bytes(kmEncryptedPrivateKey);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    return c.bytesResult(QLT_PKCS12_MakePFX_ENCPKCS8(x, reserved, pfxPw.data, pfxPw.length, signCert.data,
                                                     signCert.length, signKey.data, signKey.length, kmCert.data,
                                                     kmCert.length, kmKey.data, kmKey.length, &out.ptr, &out.len),
                         out);
  });
}

// C order: the PFX first, then its password.
JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1PKCS12_1GetCertWithPFX_1ENCPKCS8(JNIEnv* env,
                                                                                           jobject self, jlong ctx,
                                                                                           jbyteArray pfxPassword,
                                                                                           jbyteArray pfx) {
  // Same delivery as GetCertWithPFX, with only the PFX password. On failure the Java fields keep
  // what they held.
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pfxPw = c.bytes(pfxPassword);
    Bytes file = c.bytes(pfx);
    if (!c.ok()) return JNI_FALSE;
    Delivery d;
    if (!c.succeeded(QLT_PKCS12_GetCertWithPFX_ENCPKCS8(x, file.data, file.length, pfxPw.data, pfxPw.length,
                                                        &d.signCert.ptr, &d.signCert.len, &d.signKey.ptr,
                                                        &d.signKey.len, &d.kmCert.ptr, &d.kmCert.len, &d.kmKey.ptr,
                                                        &d.kmKey.len)))
      return JNI_FALSE;
    deliver(c, d);
    return JNI_TRUE;
  });
}

// ---- Utilities (no context) ----

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1UTIL_1ReadFile(JNIEnv* env, jobject self,
                                                                           jstring path) {
  // The utilities take no context, so only the path conversion is checked before the toolkit reads
  // the file into out.
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    const char* p = c.text(path);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    return c.bytesResult(QLT_UTIL_ReadFile(p, &out.ptr, &out.len), out);
  });
}

// The whole array and its length go to the toolkit together with the path. The Java boolean comes
// from boolResult.
JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1UTIL_1WriteFile(JNIEnv* env, jobject self, jstring path,
                                                                          jbyteArray data) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    const char* p = c.text(path);
    Bytes d = c.bytes(data);
    if (!c.ok()) return JNI_FALSE;
    return c.boolResult(QLT_UTIL_WriteFile(p, d.data, d.length));
  });
}

// Only the path is passed, and the Java boolean comes from the toolkit's return code.
JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1UTIL_1RemoveFile(JNIEnv* env, jobject self,
                                                                           jstring path) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    const char* p = c.text(path);
    if (!c.ok()) return JNI_FALSE;
    return c.boolResult(QLT_UTIL_RemoveFile(p));
  });
}

// The encoder fills a char* string rather than bytes with a length, so stringResult builds the
// Java string from it.
JNIEXPORT jstring JNICALL Java_com_korvel_jqltoolkit_QLT_1UTIL_1Base64Encode(JNIEnv* env, jobject self,
                                                                            jbyteArray data) {
  return run<jstring>(env, self, [&](JniCall& c) -> jstring {
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    Out<char*> out;
    return c.stringResult(QLT_UTIL_Base64Encode(d.data, d.length, &out.ptr), out);
  });
}

// Inverse of Base64Encode: text goes in, and bytes come out with their length.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1UTIL_1Base64Decode(JNIEnv* env, jobject self,
                                                                               jstring text) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    const char* t = c.text(text);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    return c.bytesResult(QLT_UTIL_Base64Decode(t, &out.ptr, &out.len), out);
  });
}

// Same shape as Base64Encode: bytes go in, and the char* string out becomes a Java string.
JNIEXPORT jstring JNICALL Java_com_korvel_jqltoolkit_QLT_1UTIL_1BinToHexString(JNIEnv* env, jobject self,
                                                                              jbyteArray data) {
  return run<jstring>(env, self, [&](JniCall& c) -> jstring {
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    Out<char*> out;
    return c.stringResult(QLT_UTIL_BinToHexString(d.data, d.length, &out.ptr), out);
  });
}

// Hex text goes in, and bytes come out with their length.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1UTIL_1HexStringToBin(JNIEnv* env, jobject self,
                                                                                 jstring hex) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    const char* h = c.text(hex);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    return c.bytesResult(QLT_UTIL_HexStringToBin(h, &out.ptr, &out.len), out);
  });
}

// The Java name keeps its historical spelling; it downloads over HTTP.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1UTIL_1HPPTDownloadFile(JNIEnv* env, jobject self,
                                                                                   jstring url) {
  // The whole download arrives as one buffer and is returned as a byte array.
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    const char* u = c.text(url);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    return c.bytesResult(QLT_UTIL_HTTPDownloadFile(u, &out.ptr, &out.len), out);
  });
}

// host and dn are converted before the single c.ok() check. port and type reach the toolkit
// unchanged.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1UTIL_1GetDataFromLDAP(JNIEnv* env, jobject self,
                                                                                  jstring host, jint port, jint type,
                                                                                  jstring dn) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    const char* h = c.text(host);
    const char* name = c.text(dn);
    if (!c.ok()) return nullptr;
    Out<unsigned char*> out;
    return c.bytesResult(QLT_UTIL_GetDataFromLDAP(h, port, type, name, &out.ptr, &out.len), out);
  });
}

}  // extern "C"
