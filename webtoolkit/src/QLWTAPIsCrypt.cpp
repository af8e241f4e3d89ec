// Data encryption for pages: the self-keyed form, whose key travels with the
// ciphertext, and the named-algorithm forms with a key the page sends.
// Neither protects anything against whoever holds the text (the key is in
// it, or the IV is fixed and the key is the page's own text); pages use
// them to carry data in the shape their servers expect.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QLWPEncodeUtil.h"
#include "QLWPQLToolkit.h"
#include "QLWPUStringView.h"
#include "QLWTAPIs.h"
#include "QLWTErrorCodes.h"

namespace qlwtoolkitV2 {
namespace {

constexpr int kSeedCbc = 1022;
constexpr int kSha256 = 221;
constexpr int kPkcs5Padding = 24;
constexpr int kSelfKeySeedLength = 10;

// Algorithms a page may name, matched by prefix in this order (case
// matters): the PKI toolkit's code and the key and IV lengths.
struct NamedCipher {
  const char* prefix;
  int code;
  size_t keyLength;
  size_t ivLength;
};
const NamedCipher kNamedCiphers[] = {
    {"SEED", 1022, 16, 16},
    {"3DES", 1012, 24, 8},
    {"RC2", 1004, 5, 8},
    {"DES", 1008, 8, 8},
};
// The IV every page's server expects.
const char kFixedIV[] = "8642086420864208";

const NamedCipher* FindCipher(const std::string& name) {
  for (const NamedCipher& c : kNamedCiphers)
    if (name.compare(0, strlen(c.prefix), c.prefix) == 0) return &c;
  return nullptr;
}

// Key bytes: the key text's first bytes as sent, zero-filled to length.
void KeyOf(const std::string& text, const NamedCipher& c, QLWPSecureText& key) {
  std::string bytes(c.keyLength, '\0');
  memcpy(&bytes[0], text.data(), text.size() < c.keyLength ? text.size() : c.keyLength);
  key.Assign(bytes);
  explicit_bzero(&bytes[0], bytes.size());
}

}  // namespace

int QLWTAPIs::Encrypt(const _UString& data, std::string& out) {
  out.clear();
  QLWPQLToolkit wrapper;
  unsigned char* seed = nullptr;
  if (wrapper.CRYPT_GenerateRandom(kSelfKeySeedLength, &seed) != 0 || seed == nullptr) {
    free(seed);
    return TakeWrapperError(wrapper);
  }
  // R' and the ciphertext are joined in a buffer sized to the data: the
  // text carries any length the page sends.
  std::vector<unsigned char> joined(seed, seed + kSelfKeySeedLength);
  explicit_bzero(seed, kSelfKeySeedLength);
  free(seed);
  OwnedBytes h1, h2, cipher;
  if (wrapper.CRYPT_GenerateMassHash(kSha256, View(joined), &h1.u) != 0 ||
      wrapper.CRYPT_GenerateMassHash(kSha256, h1.u, &h2.u) != 0)
    return TakeWrapperError(wrapper);
  if (h2.u.length < 32) return TakeWrapperError(wrapper);
  if (wrapper.CRYPT_SetSymmetricKey(kSeedCbc, kPkcs5Padding, View(h2.u.data, 16), View(h2.u.data + 16, 16)) != 0)
    return TakeWrapperError(wrapper);
  const int rc = wrapper.CRYPT_Encrypt(data, &cipher.u);
  wrapper.CRYPT_DestroyKey();
  if (rc != 0) return TakeWrapperError(wrapper);
  joined.insert(joined.end(), cipher.u.data, cipher.u.data + cipher.u.length);
  const int encoded = wrapper.UTIL_Base64Encode(View(joined), out);
  if (encoded != 0 || out.empty()) {
    const int code = encoded != 0 ? encoded : kErrBase64Encode;
    setLastError(code, kTextBase64Encode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    out.clear();
    return code;
  }
  return 0;
}

std::string QLWTAPIs::EncryptData(const std::string& dataB64) {
  clearLastError();
  if (dataB64.empty()) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return std::string();
  }
  std::vector<unsigned char> data;
  {
    QLWPQLToolkit wrapper;
    if (DecodeWhole(wrapper, dataB64, data) != 0) return std::string();
  }
  std::string out;
  Encrypt(View(data), out);
  explicit_bzero(data.data(), data.size());
  return out;
}

int QLWTAPIs::SymmEncrypt(int alg, int padding, const _UString& key, const _UString& iv, const _UString& data,
                          std::string& out) {
  out.clear();
  QLWPQLToolkit wrapper;
  OwnedBytes cipher;
  if (wrapper.CRYPT_SetSymmetricKey(alg, padding, key, iv) != 0) return TakeWrapperError(wrapper);
  const int rc = wrapper.CRYPT_Encrypt(data, &cipher.u);
  wrapper.CRYPT_DestroyKey();
  if (rc != 0) return TakeWrapperError(wrapper);
  if (wrapper.UTIL_Base64Encode(cipher.u, out) != 0 || out.empty()) {
    setLastError(kErrBase64Encode, kTextBase64Encode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    out.clear();
    return kErrBase64Encode;
  }
  return 0;
}

std::string QLWTAPIs::EncryptDataWithSymmKey(const std::string& alg, const std::string& key,
                                             const std::string& dataB64) {
  clearLastError();
  const NamedCipher* cipher = FindCipher(alg);
  if (alg.empty() || key.empty() || dataB64.empty() || cipher == nullptr) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return std::string();
  }
  QLWPSecureText keyBytes;
  KeyOf(key, *cipher, keyBytes);
  std::vector<unsigned char> data;
  {
    QLWPQLToolkit wrapper;
    if (DecodeWhole(wrapper, dataB64, data) != 0) return std::string();
  }
  std::string out;
  SymmEncrypt(cipher->code, kPkcs5Padding, View(keyBytes.str()),
              View(reinterpret_cast<const unsigned char*>(kFixedIV), cipher->ivLength), View(data), out);
  explicit_bzero(data.data(), data.size());
  return out;
}

int QLWTAPIs::SymmDecrypt(int alg, int padding, const _UString& key, const _UString& iv,
                          const std::string& encryptedB64, QLWPSecureText& out) {
  out.Wipe();
  QLWPQLToolkit wrapper;
  OwnedBytes encrypted, plain;
  if (wrapper.UTIL_Base64Decode(encryptedB64, &encrypted.u) != 0 || encrypted.u.length == 0) {
    setLastError(kErrBase64Decode, kTextBase64Decode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    return kErrBase64Decode;
  }
  if (wrapper.CRYPT_SetSymmetricKey(alg, padding, key, iv) != 0) return TakeWrapperError(wrapper);
  const int rc = wrapper.CRYPT_Decrypt(encrypted.u, &plain.u);
  wrapper.CRYPT_DestroyKey();
  if (rc != 0) {
    setLastError(kErrDecrypt, kTextDecrypt, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    return kErrDecrypt;
  }
  // Pages have always had the clear text up to its first zero byte.
  const unsigned char* zero = static_cast<const unsigned char*>(memchr(plain.u.data, 0, plain.u.length));
  const size_t length = zero ? static_cast<size_t>(zero - plain.u.data) : plain.u.length;
  out.Assign(reinterpret_cast<const char*>(plain.u.data), length);
  return 0;
}

std::string QLWTAPIs::DecryptDataWithSymmKey(const std::string& alg, const std::string& key,
                                             const std::string& encryptedB64, const std::string& fromCharset,
                                             const std::string& charset) {
  clearLastError();
  const NamedCipher* cipher = FindCipher(alg);
  if (alg.empty() || key.empty() || encryptedB64.empty() || fromCharset.empty() || cipher == nullptr) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return std::string();
  }
  QLWPSecureText keyBytes, plain;
  KeyOf(key, *cipher, keyBytes);
  if (SymmDecrypt(cipher->code, kPkcs5Padding, View(keyBytes.str()),
                  View(reinterpret_cast<const unsigned char*>(kFixedIV), cipher->ivLength), encryptedB64, plain) != 0)
    return std::string();
  // The clear text in the character set the page asked for; a text that
  // does not convert stays as it is.
  const bool utf8 = plain.empty() || QLWPEncodeUtil::IsUTF8(reinterpret_cast<const unsigned char*>(plain.c_str()));
  if (charset.compare(0, 6, "EUC-KR") == 0) {
    char* ansi = nullptr;
    if (utf8 && !plain.empty() &&
        QLWPEncodeUtil::DecodeUTF8toANSI(reinterpret_cast<const unsigned char*>(plain.c_str()),
                                         static_cast<int>(plain.str().size()), &ansi) == 0 &&
        ansi != nullptr)
      plain.Assign(ansi, strlen(ansi));
    if (ansi) explicit_bzero(ansi, strlen(ansi));
    free(ansi);
  } else if (!utf8) {
    unsigned char* converted = nullptr;
    int length = 0;
    if (QLWPEncodeUtil::EncodeANSItoUTF8(plain.c_str(), &converted, &length) == 0 && converted != nullptr &&
        length > 0)
      plain.Assign(reinterpret_cast<const char*>(converted), static_cast<size_t>(length));
    if (converted && length > 0) explicit_bzero(converted, static_cast<size_t>(length));
    free(converted);
  }
  QLWPQLToolkit wrapper;
  std::string out;
  // A clear text of nothing has no Base64 to give: that is answered as the
  // encoder's failure, never as success with no text.
  if (wrapper.UTIL_Base64Encode(View(plain.str()), out) != 0 || out.empty()) {
    setLastError(kErrBase64Encode, kTextBase64Encode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    return std::string();
  }
  return out;
}

}  // namespace qlwtoolkitV2
