// Wrapper operations for CMS enveloped and encrypted data. Opened contents
// are secrets: the PKI toolkit's copies are wiped before release.
#include <climits>

#include "QLWPQLToolkit.h"
#include "QLWPQLToolkitInternal.h"
#include "QLWTErrorCodes.h"

namespace qlwtoolkitV2 {

using namespace wrapinternal;

// Wraps the PKI toolkit's CMS enveloped-data and password-encrypted-data calls. The enveloping
// overloads form a chain: a std::string payload is wrapped as a _UString without copying, and a
// Base64 recipient certificate is decoded into a Decoded holder. Both routes reach the _UString
// overload that calls the toolkit. Each toolkit output lands in a ToolkitBuffer released on every
// return path, and buffers that carry opened content are built secret. Results leave either Base64
// encoded or through CopyOut, and toolkit failures go through Failed under kEncrypt or kDecrypt.
int QLWPQLToolkit::CMS_EnvelopedData(int cipher, const std::string& recipientCertB64, const std::string& data,
                                     std::string& out) {
  // Len casts lengths to int, so a payload above INT_MAX (2147483647 bytes) is refused here rather
  // than passed on as a negative length.
  if (data.size() > static_cast<size_t>(INT_MAX)) return OwnError(kErrInvalidInput, kTextInvalidInput);
  _UString bytes;
  // bytes only borrows data's storage for the nested call, which finishes before this method
  // returns; nothing is copied.
  bytes.data = reinterpret_cast<unsigned char*>(const_cast<char*>(data.data()));
  bytes.length = static_cast<uint32_t>(data.size());
  return CMS_EnvelopedData(cipher, recipientCertB64, bytes, out);
}

int QLWPQLToolkit::CMS_EnvelopedData(int cipher, const std::string& recipientCertB64, const _UString& data,
                                     std::string& out) {
  // The context is checked before decoding, so a wrapper without one answers NoContext whatever
  // the Base64 text holds. The decoded certificate is released by Decoded when this method
  // returns.
  if (context_ == nullptr) return NoContext();
  Decoded cert;
  if (int rc = UTIL_Base64Decode(recipientCertB64, &cert.s)) return rc;
  return CMS_EnvelopedData(cipher, cert.s, data, out);
}

int QLWPQLToolkit::CMS_EnvelopedData(int cipher, const _UString& recipientCert, const _UString& data,
                                     std::string& out) {
  if (int rc = Ready({&recipientCert, &data})) return rc;
  ToolkitBuffer env;
  int rc = QLT_CMS_EnvelopedData(context_, cipher, Bytes(recipientCert), Len(recipientCert), Bytes(data), Len(data),
                                 env.v(), env.un());
  if (rc != 0) return Failed("CMS_EnvelopedData", "QLT_CMS_EnvelopedData", rc, kEncrypt);
  return UTIL_Base64Encode(env.data(), static_cast<int>(env.size()), out);
}

int QLWPQLToolkit::CMS_DecEnvelopedData(const std::string& envelopedDataB64, const _UString& password,
                                        const _UString& cert, const _UString& key, std::string& out) {
  if (context_ == nullptr) return NoContext();
  Decoded env;
  if (int rc = UTIL_Base64Decode(envelopedDataB64, &env.s)) return rc;
  if (int rc = CheckSizes({&env.s, &password, &cert, &key})) return rc;
  // Built secret: the decrypted content is wiped before QLT_API_Free, after UTIL_Base64Encode has
  // read it on the return line.
  ToolkitBuffer content(true);
  int rc = QLT_CMS_DecEnvelopedData(context_, Bytes(env.s), Len(env.s), Bytes(password), Len(password), Bytes(cert),
                                    Len(cert), Bytes(key), Len(key), content.v(), content.un());
  if (rc != 0) return Failed("CMS_DecEnvelopedData", "QLT_CMS_DecEnvelopedData", rc, kDecrypt);
  return UTIL_Base64Encode(content.data(), static_cast<int>(content.size()), out);
}

int QLWPQLToolkit::CMS_GetPubEncryptKeyWithEnvelopedData(const _UString& envelopedData, _UString* out) {
  if (int rc = Ready({&envelopedData})) return rc;
  ToolkitBuffer key;
  int rc =
      QLT_CMS_GetPubEncryptKeyWithEnvelopedData(context_, Bytes(envelopedData), Len(envelopedData), key.v(), key.un());
  if (rc != 0)
    return Failed("CMS_GetPubEncryptKeyWithEnvelopedData", "QLT_CMS_GetPubEncryptKeyWithEnvelopedData", rc, kDecrypt);
  return CopyOut("CMS_GetPubEncryptKeyWithEnvelopedData", "out", key.data(), key.size(), out);
}

int QLWPQLToolkit::CMS_DecEnvelopedDataWithEncryptKey2(const _UString& envelopedData, const _UString& contentKey,
                                                       std::string& out) {
  if (int rc = Ready({&envelopedData, &contentKey})) return rc;
  ToolkitBuffer content(true);
  int rc = QLT_CMS_DecEnvelopedDataWithEncryptKey2(context_, Bytes(envelopedData), Len(envelopedData),
                                                   Bytes(contentKey), Len(contentKey), content.v(), content.un());
  if (rc != 0)
    return Failed("CMS_DecEnvelopedDataWithEncryptKey2", "QLT_CMS_DecEnvelopedDataWithEncryptKey2", rc, kDecrypt);
  return UTIL_Base64Encode(content.data(), static_cast<int>(content.size()), out);
}

int QLWPQLToolkit::CMS_EncryptedData(int cipher, const _UString& password, const _UString& data, _UString* out) {
  if (int rc = Ready({&password, &data})) return rc;
  ToolkitBuffer enc;
  int rc = QLT_CMS_EncryptedData(context_, cipher, Bytes(password), Len(password), Bytes(data), Len(data), enc.v(),
                                 enc.un());
  if (rc != 0) return Failed("CMS_EncryptedData", "QLT_CMS_EncryptedData", rc, kEncrypt);
  return CopyOut("CMS_EncryptedData", "out", enc.data(), enc.size(), out);
}

int QLWPQLToolkit::CMS_DecEncryptedData(const _UString& encryptedData, const _UString& password, _UString* out) {
  if (int rc = Ready({&encryptedData, &password})) return rc;
  ToolkitBuffer content(true);
  // The toolkit takes the password before the ciphertext, the reverse of this method's parameter
  // order.
  int rc = QLT_CMS_DecEncryptedData(context_, Bytes(password), Len(password), Bytes(encryptedData), Len(encryptedData),
                                    content.v(), content.un());
  if (rc != 0) return Failed("CMS_DecEncryptedData", "QLT_CMS_DecEncryptedData", rc, kDecrypt);
  // CopyOut reads content while the buffer is still held. content is then wiped on return whether
  // CopyOut succeeds or fails.
  return CopyOut("CMS_DecEncryptedData", "out", content.data(), content.size(), out);
}

}  // namespace qlwtoolkitV2
