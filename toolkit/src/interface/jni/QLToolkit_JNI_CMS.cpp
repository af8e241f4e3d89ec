// Native methods of com.korvel.jqltoolkit: CMS signed, enveloped,
// signed-and-enveloped and encrypted data. Where the toolkit takes its
// arguments in another order than the Java method, the call says so.
#include "com_korvel_jqltoolkit.h"
#include "interface/jni/QLTJniSupport.h"

using qlt::jni::Bytes;
using qlt::jni::JniCall;
using qlt::jni::Out;
using qlt::jni::run;

namespace {

using CmsOut = Out<void*, unsigned int>;

// A CMS function of the context and one input, one buffer out.
using OneInput = int (*)(_QLT_API_CTX*, unsigned char*, int, void**, unsigned int*);

// Shared body for the CMS exports that take one byte array and return one buffer. It looks up the
// context, converts the input, checks c.ok() once, then calls whichever toolkit function was
// passed in.
jbyteArray oneInputCall(JNIEnv* env, jobject self, jlong ctx, jbyteArray input, OneInput function) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes in = c.bytes(input);
    // A failed context lookup or conversion returns null before the passed function runs.
    if (!c.ok()) return nullptr;
    CmsOut out;
    // The output is a CmsOut, so the buffer comes back as a void* with an unsigned int length for
    // bytesResult.
    return c.bytesResult(function(x, in.data, in.length, &out.ptr, &out.len), out);
  });
}

}  // namespace

extern "C" {

// ---- Signed data ----

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1SignedData(JNIEnv* env, jobject self, jlong ctx,
                                                                            jint signAlgorithm, jint contentType,
                                                                            jbyteArray password,
                                                                            jbyteArray certificate,
                                                                            jbyteArray encryptedPrivateKey,
                                                                            jbyteArray content) {
  // signAlgorithm and contentType pass through unchanged. Password, certificate, key and content
  // follow them in the Java order.
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pw = c.bytes(password);
    Bytes cert = c.bytes(certificate);
    Bytes key = c.bytes(encryptedPrivateKey);
    Bytes data = c.bytes(content);
    if (!c.ok()) return nullptr;
    CmsOut out;
    // The whole signed structure comes back as one buffer through bytesResult. A failure code
    // yields whatever bytesResult makes of it, with no field written.
    return c.bytesResult(QLT_CMS_SignedData(x, signAlgorithm, contentType, pw.data, pw.length, cert.data, cert.length,
                                            key.data, key.length, data.data, data.length, &out.ptr, &out.len),
                         out);
  });
}

// Same as SignedData with an extra version, placed after contentType in both the Java and the
// toolkit order.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1SignedData2(
    JNIEnv* env, jobject self, jlong ctx, jint signAlgorithm, jint contentType, jint version, jbyteArray password,
    jbyteArray certificate, jbyteArray encryptedPrivateKey, jbyteArray content) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pw = c.bytes(password);
    Bytes cert = c.bytes(certificate);
    Bytes key = c.bytes(encryptedPrivateKey);
    Bytes data = c.bytes(content);
    if (!c.ok()) return nullptr;
    CmsOut out;
    return c.bytesResult(QLT_CMS_SignedData2(x, signAlgorithm, contentType, version, pw.data, pw.length, cert.data,
                                             cert.length, key.data, key.length, data.data, data.length, &out.ptr,
                                             &out.len),
                         out);
  });
}

// Takes a ready hash with its hashAlgorithm in place of content. The remaining arguments are those
// of SignedData2 without contentType.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1DetachedSignedDataWithHash(
    JNIEnv* env, jobject self, jlong ctx, jint signAlgorithm, jint version, jbyteArray password,
    jbyteArray certificate, jbyteArray encryptedPrivateKey, jint hashAlgorithm, jbyteArray hash,
    jboolean withAuthAttributes) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pw = c.bytes(password);
    Bytes cert = c.bytes(certificate);
    Bytes key = c.bytes(encryptedPrivateKey);
    Bytes h = c.bytes(hash);
    if (!c.ok()) return nullptr;
    CmsOut out;
    // The jboolean becomes 1 or 0 for the toolkit, and any non-zero value from Java counts as 1.
    return c.bytesResult(QLT_CMS_DetachedSignedDataWithHash(x, signAlgorithm, version, pw.data, pw.length, cert.data,
                                                            cert.length, key.data, key.length, hashAlgorithm, h.data,
                                                            h.length, withAuthAttributes ? 1 : 0, &out.ptr,
                                                            &out.len),
                         out);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1MakePKCS9AuthAttributes(JNIEnv* env, jobject self,
                                                                                         jlong ctx, jbyteArray hash) {
  // Builds the attributes from a hash alone, through oneInputCall.
  return oneInputCall(env, self, ctx, hash, QLT_CMS_MakePKCS9AuthAttributes);
}

// Same as MakePKCS9AuthAttributes with an added signing time, given as bytes and passed unchanged
// after the hash.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1MakePKCS9AuthAttributesWithSigningTime(
    JNIEnv* env, jobject self, jlong ctx, jbyteArray hash, jbyteArray signingTime) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes h = c.bytes(hash);
    Bytes t = c.bytes(signingTime);
    if (!c.ok()) return nullptr;
    CmsOut out;
    return c.bytesResult(
        QLT_CMS_MakePKCS9AuthAttributesWithSigningTime(x, h.data, h.length, t.data, t.length, &out.ptr, &out.len),
        out);
  });
}

// Takes a signature made elsewhere together with the certificate, content and attribute bytes.
// withAuthAttributes is reduced to 1 or 0 before the call.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1SignedDataWithSignNAuthAttributes(
    JNIEnv* env, jobject self, jlong ctx, jint signAlgorithm, jint contentType, jboolean withAuthAttributes,
    jbyteArray certificate, jbyteArray signature, jbyteArray content, jbyteArray authAttributes) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes cert = c.bytes(certificate);
    Bytes sig = c.bytes(signature);
    Bytes data = c.bytes(content);
    Bytes attrs = c.bytes(authAttributes);
    if (!c.ok()) return nullptr;
    CmsOut out;
    return c.bytesResult(QLT_CMS_SignedDataWithSignNAuthAttributes(
                             x, signAlgorithm, contentType, withAuthAttributes ? 1 : 0, cert.data, cert.length,
                             sig.data, sig.length, data.data, data.length, attrs.data, attrs.length, &out.ptr,
                             &out.len),
                         out);
  });
}

// Same as SignedDataWithSignNAuthAttributes without the attributes and their flag.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1SignedDataWithSign(JNIEnv* env, jobject self,
                                                                                    jlong ctx, jint signAlgorithm,
                                                                                    jint contentType,
                                                                                    jbyteArray certificate,
                                                                                    jbyteArray signature,
                                                                                    jbyteArray content) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes cert = c.bytes(certificate);
    Bytes sig = c.bytes(signature);
    Bytes data = c.bytes(content);
    if (!c.ok()) return nullptr;
    CmsOut out;
    return c.bytesResult(QLT_CMS_SignedDataWithSign(x, signAlgorithm, contentType, cert.data, cert.length, sig.data,
                                                    sig.length, data.data, data.length, &out.ptr, &out.len),
                         out);
  });
}

// The existing signed data comes first. The added signer's password, certificate and encrypted key
// follow in the Java order.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1AddSigner(JNIEnv* env, jobject self, jlong ctx,
                                                                           jbyteArray signedData, jbyteArray password,
                                                                           jbyteArray certificate,
                                                                           jbyteArray encryptedPrivateKey) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes sd = c.bytes(signedData);
    Bytes pw = c.bytes(password);
    Bytes cert = c.bytes(certificate);
    Bytes key = c.bytes(encryptedPrivateKey);
    if (!c.ok()) return nullptr;
    CmsOut out;
    return c.bytesResult(QLT_CMS_AddSigner(x, sd.data, sd.length, pw.data, pw.length, cert.data, cert.length, key.data,
                                           key.length, &out.ptr, &out.len),
                         out);
  });
}

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1VerifySignedData(JNIEnv* env, jobject self,
                                                                                  jlong ctx, jbyteArray signedData) {
  // Returns the buffer the toolkit fills rather than a boolean, unlike VerifySignedDataWithContent
  // and VerifySignedDataWithHash.
  return oneInputCall(env, self, ctx, signedData, QLT_CMS_VerifySignedData);
}

// Both the content and the signed data are given. The only result is the boolean mapped from the
// toolkit's return code.
JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1VerifySignedDataWithContent(JNIEnv* env,
                                                                                           jobject self, jlong ctx,
                                                                                           jbyteArray content,
                                                                                           jbyteArray signedData) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes data = c.bytes(content);
    Bytes sd = c.bytes(signedData);
    if (!c.ok()) return JNI_FALSE;
    return c.boolResult(QLT_CMS_VerifySignedDataWithContent(x, data.data, data.length, sd.data, sd.length));
  });
}

// The signed data is checked against a hash given with its hashAlgorithm, not against the content
// itself.
JNIEXPORT jboolean JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1VerifySignedDataWithHash(JNIEnv* env, jobject self,
                                                                                        jlong ctx,
                                                                                        jint hashAlgorithm,
                                                                                        jbyteArray hash,
                                                                                        jbyteArray signedData) {
  return run<jboolean>(env, self, [&](JniCall& c) -> jboolean {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes h = c.bytes(hash);
    Bytes sd = c.bytes(signedData);
    if (!c.ok()) return JNI_FALSE;
    return c.boolResult(QLT_CMS_VerifySignedDataWithHash(x, hashAlgorithm, h.data, h.length, sd.data, sd.length));
  });
}

// Returns the certificate count as a plain jint instead of a buffer.
JNIEXPORT jint JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1GetCertCountWithSignedData(JNIEnv* env, jobject self,
                                                                                      jlong ctx,
                                                                                      jbyteArray signedData) {
  return run<jint>(env, self, [&](JniCall& c) -> jint {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes sd = c.bytes(signedData);
    if (!c.ok()) return 0;
    // Starts at 0, and every failure path also returns 0. A return of 0 alone therefore cannot
    // tell a failure from signed data with no certificates.
    int count = 0;
    if (!c.succeeded(QLT_CMS_GetCertCountWithSignedData(x, sd.data, sd.length, &count))) return 0;
    return count;
  });
}

// index goes to the toolkit unchecked here. GetCertCountWithSignedData gives the count to stay
// below.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1GetCertWithSignedData(JNIEnv* env, jobject self,
                                                                                       jlong ctx, jint index,
                                                                                       jbyteArray signedData) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes sd = c.bytes(signedData);
    if (!c.ok()) return nullptr;
    CmsOut out;
    return c.bytesResult(QLT_CMS_GetCertWithSignedData(x, index, sd.data, sd.length, &out.ptr, &out.len), out);
  });
}

// ---- Enveloped, signed-and-enveloped and encrypted data ----

JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1EnvelopedData(JNIEnv* env, jobject self,
                                                                               jlong ctx, jint symmetricAlgorithm,
                                                                               jbyteArray certificate,
                                                                               jbyteArray data) {
  // symmetricAlgorithm passes through unchanged. Certificate and data keep the Java order.
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes cert = c.bytes(certificate);
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    CmsOut out;
    return c.bytesResult(
        QLT_CMS_EnvelopedData(x, symmetricAlgorithm, cert.data, cert.length, d.data, d.length, &out.ptr, &out.len),
        out);
  });
}

// Same as EnvelopedData with version after the algorithm, in both orders.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1EnvelopedData2(JNIEnv* env, jobject self,
                                                                                jlong ctx, jint symmetricAlgorithm,
                                                                                jint version, jbyteArray certificate,
                                                                                jbyteArray data) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes cert = c.bytes(certificate);
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    CmsOut out;
    return c.bytesResult(QLT_CMS_EnvelopedData2(x, symmetricAlgorithm, version, cert.data, cert.length, d.data,
                                                d.length, &out.ptr, &out.len),
                         out);
  });
}

// C order: the envelope first, then password, certificate and key file.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1DecEnvelopedData(JNIEnv* env, jobject self,
                                                                                  jlong ctx, jbyteArray password,
                                                                                  jbyteArray certificate,
                                                                                  jbyteArray encryptedPrivateKey,
                                                                                  jbyteArray envelopedData) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pw = c.bytes(password);
    Bytes cert = c.bytes(certificate);
    Bytes key = c.bytes(encryptedPrivateKey);
    Bytes ed = c.bytes(envelopedData);
    if (!c.ok()) return nullptr;
    CmsOut out;
    // ed is passed first although it is converted last. Every conversion still precedes the one
    // c.ok() check.
    return c.bytesResult(QLT_CMS_DecEnvelopedData(x, ed.data, ed.length, pw.data, pw.length, cert.data, cert.length,
                                                  key.data, key.length, &out.ptr, &out.len),
                         out);
  });
}

// Single-input call through oneInputCall. The toolkit receives the envelope and fills one buffer.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1GetPubEncryptKeyWithEnvelopedData(
    JNIEnv* env, jobject self, jlong ctx, jbyteArray envelopedData) {
  return oneInputCall(env, self, ctx, envelopedData, QLT_CMS_GetPubEncryptKeyWithEnvelopedData);
}

// Besides the encrypted content key, the content cipher and its IV go to
// m_nSymmEncAlg and m_byteSymmIV.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1GetPubEncryptKeyWithEnvelopedData2(
    JNIEnv* env, jobject self, jlong ctx, jbyteArray envelopedData) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes ed = c.bytes(envelopedData);
    if (!c.ok()) return nullptr;
    CmsOut key;
    CmsOut iv;
    // Starts at 0, so the field below has a defined value even if the toolkit leaves it unset.
    unsigned int algorithm = 0;
    int code = QLT_CMS_GetPubEncryptKeyWithEnvelopedData2(x, ed.data, ed.length, &key.ptr, &key.len, &iv.ptr, &iv.len,
                                                          &algorithm);
    // The key buffer becomes the return array first, decided by the toolkit's code.
    jbyteArray result = c.bytesResult(code, key);
    // The two fields are written only while c.ok() still holds after bytesResult. On failure,
    // m_nSymmEncAlg and m_byteSymmIV keep their earlier values and null is returned.
    if (!c.ok()) return nullptr;
    // The unsigned algorithm value is cast to jint for the Java int field.
    c.setInt("m_nSymmEncAlg", static_cast<jint>(algorithm));
    // The IV is copied with the unsigned int length the toolkit filled in.
    c.setBytes("m_byteSymmIV", iv.ptr, iv.len);
    return result;
  });
}

// The key here is a jlong handle resolved by c.key, not key bytes. DecEnvelopedDataWithEncryptKey2
// takes the key as a byte array instead.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1DecEnvelopedDataWithEncryptKey(
    JNIEnv* env, jobject self, jlong ctx, jbyteArray envelopedData, jlong key) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes ed = c.bytes(envelopedData);
    // Resolved before the single c.ok() check, so an unusable handle stops the call the same way a
    // failed conversion does.
    _KEY_OBJECT* k = c.key(key);
    if (!c.ok()) return nullptr;
    CmsOut out;
    return c.bytesResult(QLT_CMS_DecEnvelopedDataWithEncryptKey(x, ed.data, ed.length, k, &out.ptr, &out.len), out);
  });
}

// The key arrives as raw bytes with their length instead of a key-object handle.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1DecEnvelopedDataWithEncryptKey2(
    JNIEnv* env, jobject self, jlong ctx, jbyteArray envelopedData, jbyteArray key) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes ed = c.bytes(envelopedData);
    Bytes k = c.bytes(key);
    if (!c.ok()) return nullptr;
    CmsOut out;
    return c.bytesResult(
        QLT_CMS_DecEnvelopedDataWithEncryptKey2(x, ed.data, ed.length, k.data, k.length, &out.ptr, &out.len), out);
  });
}

// C order: the int, key object, certificate, data. The toolkit reads the int
// as the envelope's version and takes the cipher from the key object.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1EnvelopedDataWithEncryptKey(
    JNIEnv* env, jobject self, jlong ctx, jint version, jbyteArray certificate, jbyteArray data, jlong key) {
  // The Java order is version, certificate, data, key handle. Unlike EnvelopedDataWithEncryptKey2,
  // there is no symmetricAlgorithm argument.
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes cert = c.bytes(certificate);
    Bytes d = c.bytes(data);
    _KEY_OBJECT* k = c.key(key);
    if (!c.ok()) return nullptr;
    CmsOut out;
    // The key object sits between version and certificate in the toolkit call.
    return c.bytesResult(QLT_CMS_EnvelopedDataWithEncryptKey(x, version, k, cert.data, cert.length, d.data,
                                                             d.length, &out.ptr, &out.len),
                         out);
  });
}

// C order: algorithm, version, key, IV, certificate, data.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1EnvelopedDataWithEncryptKey2(
    JNIEnv* env, jobject self, jlong ctx, jint symmetricAlgorithm, jint version, jbyteArray certificate,
    jbyteArray data, jbyteArray key, jbyteArray iv) {
  // Raw key and IV bytes replace the key object of EnvelopedDataWithEncryptKey, and
  // symmetricAlgorithm is given explicitly.
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes cert = c.bytes(certificate);
    Bytes d = c.bytes(data);
    Bytes k = c.bytes(key);
    Bytes v = c.bytes(iv);
    if (!c.ok()) return nullptr;
    CmsOut out;
    // Java passes certificate and data before key and IV, but here key and IV go first.
    return c.bytesResult(QLT_CMS_EnvelopedDataWithEncryptKey2(x, symmetricAlgorithm, version, k.data, k.length, v.data,
                                                              v.length, cert.data, cert.length, d.data, d.length,
                                                              &out.ptr, &out.len),
                         out);
  });
}

// Both algorithms pass through unchanged. The recipient certificate comes before the password,
// sign certificate, key and data, as in Java.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1SignedAndEnvelopedData(
    JNIEnv* env, jobject self, jlong ctx, jint signAlgorithm, jint symmetricAlgorithm, jbyteArray recipientCertificate,
    jbyteArray password, jbyteArray signCertificate, jbyteArray encryptedPrivateKey, jbyteArray data) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes recipient = c.bytes(recipientCertificate);
    Bytes pw = c.bytes(password);
    Bytes cert = c.bytes(signCertificate);
    Bytes key = c.bytes(encryptedPrivateKey);
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    CmsOut out;
    return c.bytesResult(QLT_CMS_SignedAndEnvelopedData(x, signAlgorithm, symmetricAlgorithm, recipient.data,
                                                        recipient.length, pw.data, pw.length, cert.data, cert.length,
                                                        key.data, key.length, d.data, d.length, &out.ptr, &out.len),
                         out);
  });
}

// The arguments keep the Java order: the combined data first, then password, certificate and
// encrypted key.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1DecSignedAndEnvelopedData(
    JNIEnv* env, jobject self, jlong ctx, jbyteArray signedAndEnvelopedData, jbyteArray password,
    jbyteArray certificate, jbyteArray encryptedPrivateKey) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes sae = c.bytes(signedAndEnvelopedData);
    Bytes pw = c.bytes(password);
    Bytes cert = c.bytes(certificate);
    Bytes key = c.bytes(encryptedPrivateKey);
    if (!c.ok()) return nullptr;
    CmsOut out;
    return c.bytesResult(QLT_CMS_DecSignedAndEnvelopedData(x, sae.data, sae.length, pw.data, pw.length, cert.data,
                                                           cert.length, key.data, key.length, &out.ptr, &out.len),
                         out);
  });
}

// The data is encrypted under a password and symmetricAlgorithm, with no certificate involved.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1EncryptedData(JNIEnv* env, jobject self,
                                                                               jlong ctx, jint symmetricAlgorithm,
                                                                               jbyteArray password,
                                                                               jbyteArray data) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pw = c.bytes(password);
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    CmsOut out;
    return c.bytesResult(
        QLT_CMS_EncryptedData(x, symmetricAlgorithm, pw.data, pw.length, d.data, d.length, &out.ptr, &out.len), out);
  });
}

// Raw key and IV bytes replace the password of EncryptedData. symmetricAlgorithm, version, key, iv
// and data keep the Java order.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1EncryptedDataWithEncryptKey(
    JNIEnv* env, jobject self, jlong ctx, jint symmetricAlgorithm, jint version, jbyteArray key, jbyteArray iv,
    jbyteArray data) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes k = c.bytes(key);
    Bytes v = c.bytes(iv);
    Bytes d = c.bytes(data);
    if (!c.ok()) return nullptr;
    CmsOut out;
    return c.bytesResult(QLT_CMS_EncryptedDataWithEncryptKey(x, symmetricAlgorithm, version, k.data, k.length, v.data,
                                                             v.length, d.data, d.length, &out.ptr, &out.len),
                         out);
  });
}

// The password comes first and the encrypted data second, the same order in Java and in the
// toolkit call.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_jqltoolkit_QLT_1CMS_1DecEncryptedData(JNIEnv* env, jobject self,
                                                                                  jlong ctx, jbyteArray password,
                                                                                  jbyteArray encryptedData) {
  return run<jbyteArray>(env, self, [&](JniCall& c) -> jbyteArray {
    _QLT_API_CTX* x = c.context(ctx);
    Bytes pw = c.bytes(password);
    Bytes ed = c.bytes(encryptedData);
    if (!c.ok()) return nullptr;
    CmsOut out;
    return c.bytesResult(QLT_CMS_DecEncryptedData(x, pw.data, pw.length, ed.data, ed.length, &out.ptr, &out.len), out);
  });
}

}  // extern "C"
