// Signing, verification, envelopes and signature values of the toolkit core,
// made with the selected certificate set through one wrapper object per
// operation.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "QLWPEncodeUtil.h"
#include "QLWPQLToolkit.h"
#include "QLWTErrorCodes.h"
#include "QLWTLog.h"
#include "QLWToolkit.h"

namespace qlwtoolkitV2 {

namespace {

// Medium codes compared with medium_. HSM and secure disk are refused by the signing and most
// decryption paths, and USIM is excused from the loaded-set check in most of them.
constexpr int kMediumHsm = 2;
constexpr int kMediumUsim = 6;
constexpr int kMediumSecureDisk = 7;
// Signed-data types passed to CMS_SignedData: kAttached when the content is carried, kDetached
// when it is not.
constexpr int kAttached = 70;
constexpr int kDetached = 71;
// RSA modes of the PKI toolkit: private-key decryption (PKCS#1 v1.5),
// public-key encryption with PKCS#1 v1.5 and with OAEP.
constexpr int kRsaDecrypt = 31;
constexpr int kRsaEncrypt = 32;
constexpr int kRsaOaep = 33;
// Positions a page may ask a signed data's certificates for.
constexpr int kMaxCertIndex = 10;

// A view of bytes the wrapper only reads.
_UString View(const unsigned char* data, size_t length) {
  // Copies no bytes. The view borrows the caller's buffer, so it is valid only while that buffer
  // lives and must never be released. The const_cast is there only because _UString holds a
  // non-const pointer, and the length is cut to 32 bits.
  _UString u;
  u.data = const_cast<unsigned char*>(data);
  u.length = static_cast<uint32_t>(length);
  return u;
}
_UString View(const QLWPBytesView& v) { return View(v.data, v.length); }
_UString View(const std::string& s) { return View(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

// Releases a wrapper-made buffer on every path.
struct OwnedBytes {
  // Holds a buffer the wrapper wrote as output. The destructor releases it when the function
  // returns, on success and on every early return.
  _UString u;
  ~OwnedBytes() { u.Release(); }
};

// UTF-8 bytes in their EUC-KR form. A character without an EUC-KR code or a
// zero byte would make the signed text differ from what the page showed, so
// only an exact conversion is accepted (checked by converting back).
bool ToEucKrExact(const unsigned char* data, size_t length, std::string& out) {
  // A zero byte is refused before conversion. The ANSI result is NUL-terminated, so everything
  // after the zero byte would be lost.
  if (memchr(data, 0, length) != nullptr) return false;
  char* ansi = nullptr;
  if (QLWPEncodeUtil::DecodeUTF8toANSI(data, static_cast<int>(length), &ansi) != 0 || ansi == nullptr) return false;
  unsigned char* back = nullptr;
  int backLength = 0;
  bool exact = false;
  // An empty conversion result, or a failed conversion back, leaves exact false. The lengths and
  // bytes must match the input exactly.
  if (ansi[0] != '\0' && QLWPEncodeUtil::EncodeANSItoUTF8(ansi, &back, &backLength) == 0 && back != nullptr) {
    exact = static_cast<size_t>(backLength) == length && memcmp(back, data, length) == 0;
  }
  if (exact) out.assign(ansi);
  free(back);
  free(ansi);
  return exact;
}

// Hash name of a page, compared without case and hyphens.
std::string HashName(const std::string& name) {
  // Removes hyphens and folds ASCII lowercase letters only, so "sha-256" becomes "SHA256" and
  // "Sha-1" becomes "SHA1".
  std::string out;
  for (char c : name) {
    if (c == '-') continue;
    out += static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
  }
  return out;
}

}  // namespace

// A signed data's text block as a string; the block is wiped and freed.
static std::string TakeSignedText(char* text) {
  // A null block gives an empty string, the same result a failed signing gives. The strlen bytes
  // are wiped before the block is freed.
  if (text == nullptr) return std::string();
  std::string out(text);
  explicit_bzero(text, out.size());
  free(text);
  return out;
}

// Records the wrapper's code and text as the last error; returns the code.
static int TakeWrapperError(QLWToolkit& self, QLWPQLToolkit& wrapper) {
  std::string text;
  // The wrapper's last code comes from the return value of GetQLTLastErrorMessage, and its text
  // from the output argument.
  const int code = static_cast<int>(wrapper.GetQLTLastErrorMessage(text));
  self.setLastError(code, text.c_str());
  return code;
}

// Records a code together with the library's fixed text for it, for refusals made before or
// without the wrapper.
static void Refuse(QLWToolkit& self, int code) { self.setLastError(code, KoreanErrorText(code)); }

// ---- Signed data ------------------------------------------------------------

std::string QLWToolkit::MakeP7SignedData(const std::string& data, const std::string& charset, int inputType,
                                         bool withContent) {
  // The text form is copied into a std::string and then wiped and freed. An empty result means the
  // last error holds the reason.
  return TakeSignedText(MakeP7SignedDataText(data, charset, inputType, withContent));
}

char* QLWToolkit::MakeP7SignedDataText(const std::string& data, const std::string& charset, int inputType,
                                       bool withContent) {
  clearLastError();
  // The comma expression records the refusal and then returns nullptr.
  if (data.empty()) return Refuse(*this, kErrInvalidInput), nullptr;
  LOG::WriteLog("QLWToolkit::MakeP7SignedData - nInputType:[%d]\n", inputType);
  const int type = withContent ? kAttached : kDetached;
  // Type 1 signs the string as raw bytes. The length comes from strlen, so signing stops at the
  // first zero byte.
  if (inputType == 1)
    return SignedDataText(reinterpret_cast<const unsigned char*>(data.c_str()), static_cast<int>(strlen(data.c_str())),
                          type, nullptr);
  if (inputType != 2) return Refuse(*this, kErrInvalidInput), nullptr;

  QLWPQLToolkit wrapper;
  OwnedBytes decoded;
  // A decode that succeeds but yields zero bytes is treated as a decode failure.
  if (wrapper.UTIL_Base64Decode(data, &decoded.u) != 0 || decoded.u.length == 0) {
    setLastError(kErrBase64Decode, kTextBase64Decode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    return nullptr;
  }
  // Any charset other than "euckr" (case ignored) signs the decoded bytes as they are. The buffer
  // is passed as spent, so SignedDataText releases it after verification and before encoding.
  if (strcasecmp(charset.c_str(), "euckr") != 0) {
    LOG::WriteLog("QLWToolkit::MakeP7SignedData - utf8 UTIL_Base64Decod\n");
    LOG::WriteLog("QLWToolkit::MakeP7SignedData - UTIL_Base64Decod -  len:[%d]\n", decoded.u.length);
    return SignedDataText(decoded.u.data, static_cast<int>(decoded.u.length), type, &decoded.u);
  }
  std::string euckr;
  if (!ToEucKrExact(decoded.u.data, decoded.u.length, euckr)) {
    Refuse(*this, kErrDecodeUTF8);
    return nullptr;
  }
  LOG::WriteLog("QLWToolkit::MakeP7SignedData - UTIL_Base64Decod -  len:[%d]\n", static_cast<int>(euckr.size()));
  char* out = SignedDataText(reinterpret_cast<const unsigned char*>(euckr.data()), static_cast<int>(euckr.size()),
                             type, nullptr);
  // Wipes the EUC-KR copy of the content once signing has finished, whether it worked or not.
  explicit_bzero(&euckr[0], euckr.size());
  return out;
}

std::string QLWToolkit::MakeP7SignedData(const unsigned char* data, int length, int signedDataType) {
  return TakeSignedText(SignedDataText(data, length, signedDataType, nullptr));
}

// Checks input first, then that a set is loaded (USIM excused), then refuses secure disk, HSM and
// marked mobile PKI. The returned Base64 block belongs to the caller, who frees it through
// TakeSignedText.
char* QLWToolkit::SignedDataText(const unsigned char* data, int length, int signedDataType, _UString* spent) {
  LOG::WriteLog("QLWToolkit::MakeP7SignedData - data:[%d], signDataType:[%d]\n", length, signedDataType);
  if (data == nullptr || length <= 0) return Refuse(*this, kErrInvalidInput), nullptr;
  if (medium_ != kMediumUsim && !certInfo_.loaded()) return Refuse(*this, kErrNotLoaded), nullptr;
  QLWPQLToolkit wrapper;
  if (medium_ == kMediumSecureDisk || medium_ == kMediumHsm || (mpki_ && certInfo_.mpkiMark() != 0))
    return Refuse(*this, kErrNotSupported), nullptr;
  // These views borrow certInfo_'s buffers for the length of the call, with no copies made.
  const _UString password = View(certInfo_.getPasswd().str());
  const _UString cert = View(certInfo_.getSignCert());
  const _UString key = View(certInfo_.getSignPrikey());
  const _UString content = View(data, static_cast<size_t>(length));
  LOG::WriteLog(
      "QLWToolkit::MakeP7SignedData - CMS_SignedData before, pwd len:[%d], signcert len:[%d], data len:[%d]\n",
      password.length, cert.length, length);
  OwnedBytes der;
  if (wrapper.CMS_SignedData(signatureAlgorithm_, signedDataType, password, cert, key, content, &der.u) != 0)
    return TakeWrapperError(*this, wrapper), nullptr;
  // The new signed data is checked before it leaves: a signature that does
  // not verify is never handed to the page. An attached one is checked over
  // the content it carries, which must be the data given.
  if (wrapper.CMS_VerifySignedDataWithContent(content, der.u) != 0) return TakeWrapperError(*this, wrapper), nullptr;
  LOG::WriteLog("QLWToolkit::MakeP7SignedData - CMS_VerifySignedData end\n");
  // The caller's decoded input is released only after the signature has verified.
  if (spent != nullptr) spent->Release();
  char* text = nullptr;
  if (wrapper.UTIL_Base64EncodeTaking(&der.u, &text) != 0) return TakeWrapperError(*this, wrapper), nullptr;
  return text;
}

std::string QLWToolkit::MakeP7SignedDataWithHash(const std::string& hashAlgorithm, const std::string& hashB64,
                                                 bool withAttributes) {
  clearLastError();
  // GPKI is refused before any input is looked at.
  if (IsGPKIType()) return Refuse(*this, kErrNotSupported), std::string();
  if (hashB64.empty()) return Refuse(*this, kErrInvalidInput), std::string();
  if (medium_ != kMediumUsim && !certInfo_.loaded()) return Refuse(*this, kErrNotLoaded), std::string();
  // The label must match the hash and the signature algorithm the PKI
  // toolkit uses with it, or the signed data never verifies: SHA-1 signs
  // with sha1WithRSA, SHA-256 (and an unnamed hash) with the key's own
  // algorithm. Other hashes are refused before anything is signed.
  const std::string name = HashName(hashAlgorithm);
  // Defaults serve SHA256 and any name not listed, including an empty one: hash id 221, sign type
  // 1100, 32 bytes. "SHA1" switches to 220, 1112 and 20 bytes.
  int hashId = 221;
  int signType = 1100;
  size_t hashLength = 32;
  if (name == "SHA1") {
    hashId = 220;
    signType = 1112;
    hashLength = 20;
  } else if (name == "MD5" || name == "SHA224" || name == "SHA384" || name == "SHA512" || name == "HAS160") {
    return Refuse(*this, kErrUnsupportedAlgorithm), std::string();
  }
  QLWPQLToolkit wrapper;
  OwnedBytes hash;
  if (wrapper.UTIL_Base64Decode(hashB64, &hash.u) != 0 || hash.u.length == 0) {
    setLastError(kErrBase64Decode, kTextBase64Decode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    return std::string();
  }
  // The decoded hash must have exactly the length of the chosen algorithm. For example, a 20-byte
  // value labelled SHA256 is refused.
  if (hash.u.length != hashLength) return Refuse(*this, kErrInvalidInput), std::string();
  if (medium_ == kMediumSecureDisk || medium_ == kMediumHsm) return Refuse(*this, kErrNotSupported), std::string();
  std::string out;
  if (wrapper.CMS_DetachedSignedDataWithHash(signType, View(certInfo_.getPasswd().str()),
                                             View(certInfo_.getSignCert()), View(certInfo_.getSignPrikey()), hashId,
                                             hash.u, withAttributes, out) != 0)
    return TakeWrapperError(*this, wrapper), std::string();
  return out;
}

int QLWToolkit::GetCertCountWithP7SignedData(const std::string& signedB64) {
  clearLastError();
  // -1 marks an error, so a count of 0 stays a valid answer.
  if (signedB64.empty()) return Refuse(*this, kErrInvalidInput), -1;
  QLWPQLToolkit wrapper;
  int count = 0;
  if (wrapper.CMS_GetCertCountWithSignedData(signedB64, &count) != 0) return TakeWrapperError(*this, wrapper), -1;
  return count;
}

std::string QLWToolkit::GetSignCertWithP7SignedData(int index, const std::string& signedB64) {
  clearLastError();
  // The index is one-based from 1 to kMaxCertIndex and goes to the wrapper zero-based, so index 1
  // becomes position 0.
  if (index < 1 || index > kMaxCertIndex || signedB64.empty()) return Refuse(*this, kErrInvalidInput), std::string();
  QLWPQLToolkit wrapper;
  OwnedBytes cert;
  if (wrapper.CMS_GetCertWithSignedData(index - 1, signedB64, &cert.u) != 0)
    return TakeWrapperError(*this, wrapper), std::string();
  std::string out;
  // An empty encoding counts as a failure, just as an error code does.
  if (wrapper.UTIL_Base64Encode(cert.u, out) != 0 || out.empty()) {
    setLastError(kErrBase64Encode, kTextBase64Encode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    return std::string();
  }
  return out;
}

// ---- Signature values -------------------------------------------------------

std::string QLWToolkit::GenSignatureValue(const std::string& dataB64) {
  clearLastError();
  if (mpki_ && certInfo_.mpkiMark() != 0) return Refuse(*this, kErrNotSupported), std::string();
  QLWPQLToolkit wrapper;
  OwnedBytes data;
  if (wrapper.UTIL_Base64Decode(dataB64, &data.u) != 0 || data.u.length == 0) {
    setLastError(kErrBase64Decode, kTextBase64Decode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    return std::string();
  }
  OwnedBytes signature;
  // The inner overload has already recorded its own error, so this one only returns.
  if (GenSignatureValue(data.u, &signature.u) != 0) return std::string();
  std::string out;
  if (wrapper.UTIL_Base64Encode(signature.u, out) != 0 || out.empty()) {
    setLastError(kErrBase64Encode, kTextBase64Encode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    return std::string();
  }
  return out;
}

// Unlike most paths here, this one requires a loaded set even for USIM. On a failure the wrapper's
// rc is returned, not a library code.
int QLWToolkit::GenSignatureValue(const _UString& data, _UString* signature) {
  clearLastError();
  if (mpki_ && certInfo_.mpkiMark() != 0) return Refuse(*this, kErrNotSupported), kErrNotSupported;
  if (data.data == nullptr || data.length == 0 || signature == nullptr)
    return Refuse(*this, kErrInvalidInput), kErrInvalidInput;
  if (!certInfo_.loaded()) return Refuse(*this, kErrNotLoaded), kErrNotLoaded;
  QLWPQLToolkit wrapper;
  if (medium_ == kMediumSecureDisk || medium_ == kMediumHsm) return Refuse(*this, kErrNotSupported), kErrNotSupported;
  const _UString cert = View(certInfo_.getSignCert());
  int rc = wrapper.CRYPT_GenSignatureValue(signatureAlgorithm_, View(certInfo_.getPasswd().str()), cert,
                                           View(certInfo_.getSignPrikey()), data, signature);
  if (rc != 0) return TakeWrapperError(*this, wrapper), rc;
  // A value that does not verify is never reported as a signature.
  rc = wrapper.CRYPT_VerifySignatureValue(signatureAlgorithm_, cert, data, *signature);
  if (rc != 0) {
    setLastError(kErrVerifySignature, KoreanErrorText(kErrVerifySignature),
                 static_cast<int>(wrapper.GetQLTLastErrorCode()));
    return rc;
  }
  return 0;
}

int QLWToolkit::VerifySignatureValue(const std::string& dataB64, const std::string& signatureB64,
                                     const std::string& certB64) {
  clearLastError();
  if (dataB64.empty() || signatureB64.empty() || certB64.empty()) return Refuse(*this, kErrInvalidInput), kErrInvalidInput;
  QLWPQLToolkit wrapper;
  // The certificate comes from the caller, so no set needs to be loaded.
  const int rc = wrapper.CRYPT_VerifySignatureValue(signatureAlgorithm_, certB64, dataB64, signatureB64);
  if (rc != 0) TakeWrapperError(*this, wrapper);
  return rc;
}

int QLWToolkit::VerifySignatureValue(const std::string& dataB64, const std::string& signatureB64) {
  clearLastError();
  if (dataB64.empty() || signatureB64.empty()) return Refuse(*this, kErrInvalidInput), kErrInvalidInput;
  // The certificate comes from the selected set, so a loaded set is required except on USIM.
  if (medium_ != kMediumUsim && !certInfo_.loaded()) return Refuse(*this, kErrNotLoaded), kErrNotLoaded;
  QLWPQLToolkit wrapper;
  const int rc =
      wrapper.CRYPT_VerifySignatureValue(signatureAlgorithm_, View(certInfo_.getSignCert()), dataB64, signatureB64);
  if (rc != 0) TakeWrapperError(*this, wrapper);
  return rc;
}

// ---- Envelopes --------------------------------------------------------------

std::string QLWToolkit::MakeP7EnvelopedData(int certKind, const std::string& recipientCertB64,
                                            const std::string& dataB64) {
  clearLastError();
  if (mpki_ && certInfo_.mpkiMark() != 0) return Refuse(*this, kErrNotSupported), std::string();
  // USIM is refused for every kind. certKind 2 reports kErrNoKmCert and the other kinds report
  // kErrNotSupported. Kind 1 is refused on HSM as well.
  if (medium_ == kMediumUsim) return Refuse(*this, certKind == 2 ? kErrNoKmCert : kErrNotSupported), std::string();
  if (certKind == 1 && medium_ == kMediumHsm) return Refuse(*this, kErrNotSupported), std::string();
  if (dataB64.empty()) return Refuse(*this, kErrInvalidInput), std::string();
  // A recipient the page names (a server's certificate, sent as Base64 like
  // every certificate on the page side) needs no selected set.
  if (recipientCertB64.empty() && !certInfo_.loaded()) return Refuse(*this, kErrNotLoaded), std::string();
  QLWPQLToolkit wrapper;
  OwnedBytes data;
  if (wrapper.UTIL_Base64Decode(dataB64, &data.u) != 0 || data.u.length == 0) {
    setLastError(kErrBase64Decode, kTextBase64Decode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
    return std::string();
  }
  OwnedBytes given;
  _UString cert;
  if (!recipientCertB64.empty()) {
    if (wrapper.UTIL_Base64Decode(recipientCertB64, &given.u) != 0 || given.u.length == 0) {
      setLastError(kErrBase64Decode, kTextBase64Decode, static_cast<int>(wrapper.GetQLTLastErrorCode()));
      return std::string();
    }
    // Copies only the view. given still owns the buffer and releases it when the function returns.
    cert = given.u;
  } else {
    // Kind 1 uses the signing certificate and any other kind uses the KM certificate. An empty one
    // gives kErrNoKmCert for either kind.
    cert = View(certKind == 1 ? certInfo_.getSignCert() : certInfo_.getKmCert());
    if (cert.length == 0) return Refuse(*this, kErrNoKmCert), std::string();
  }
  std::string out;
  if (wrapper.CMS_EnvelopedData(envelopeCipher_, cert, data.u, out) != 0)
    return TakeWrapperError(*this, wrapper), std::string();
  return out;
}

std::string QLWToolkit::MakeP7EnvelopedData(const std::string& data, const std::string& recipientCertB64) {
  clearLastError();
  // Both strings go to the wrapper as they are: the data is not Base64-decoded here, unlike in the
  // overload above.
  if (data.empty() || recipientCertB64.empty()) return Refuse(*this, kErrInvalidInput), std::string();
  QLWPQLToolkit wrapper;
  std::string out;
  if (wrapper.CMS_EnvelopedData(envelopeCipher_, recipientCertB64, data, out) != 0)
    return TakeWrapperError(*this, wrapper), std::string();
  return out;
}

std::string QLWToolkit::OpenP7EnvelopedData(int certKind, const std::string& envelopedB64) {
  clearLastError();
  if (mpki_ && certInfo_.mpkiMark() != 0) return Refuse(*this, kErrNotSupported), std::string();
  if (envelopedB64.empty()) return Refuse(*this, kErrInvalidInput), std::string();
  // USIM skips both the loaded check and the medium refusal.
  if (medium_ != kMediumUsim) {
    if (!certInfo_.loaded()) return Refuse(*this, kErrNotLoaded), std::string();
    if (medium_ == kMediumSecureDisk || medium_ == kMediumHsm) return Refuse(*this, kErrNotSupported), std::string();
  }
  QLWPQLToolkit wrapper;
  // Kind 1 uses the signing certificate and key; any other kind uses the KM pair. An empty
  // certificate gives kErrNoKmCert.
  const _UString cert = View(certKind == 1 ? certInfo_.getSignCert() : certInfo_.getKmCert());
  const _UString key = View(certKind == 1 ? certInfo_.getSignPrikey() : certInfo_.getKmPrikey());
  if (cert.length == 0) return Refuse(*this, kErrNoKmCert), std::string();
  std::string content;
  if (wrapper.CMS_DecEnvelopedData(envelopedB64, View(certInfo_.getPasswd().str()), cert, key, content) != 0)
    return TakeWrapperError(*this, wrapper), std::string();
  return content;
}

// ---- RSA encryption of short values ----------------------------------------

std::string QLWToolkit::AsymmEncrypt(const std::string& data) {
  clearLastError();
  if (mpki_ && certInfo_.mpkiMark() != 0) return Refuse(*this, kErrNotSupported), std::string();
  if (data.empty()) return Refuse(*this, kErrInvalidInput), std::string();
  if (medium_ != kMediumUsim && !certInfo_.loaded()) return Refuse(*this, kErrNotLoaded), std::string();
  const _UString cert = View(certInfo_.getKmCert());
  if (cert.length == 0) return Refuse(*this, kErrNoKmCert), std::string();
  QLWPQLToolkit wrapper;
  std::string out;
  // Only rsaScheme_ equal to kRsaOaep selects OAEP; any other value gives PKCS#1 v1.5 encryption.
  if (wrapper.CRYPT_AsymmEncryptWithCert(rsaScheme_ == kRsaOaep ? kRsaOaep : kRsaEncrypt, cert, View(data), out) != 0)
    return TakeWrapperError(*this, wrapper), std::string();
  return out;
}

std::string QLWToolkit::AsymmEncrypt(const std::string& data, const std::string& certB64) {
  clearLastError();
  if (data.empty() || certB64.empty()) return Refuse(*this, kErrInvalidInput), std::string();
  QLWPQLToolkit wrapper;
  std::string out;
  if (wrapper.CRYPT_AsymmEncryptWithCert(rsaScheme_ == kRsaOaep ? kRsaOaep : kRsaEncrypt, certB64, data, out) != 0)
    return TakeWrapperError(*this, wrapper), std::string();
  return out;
}

std::string QLWToolkit::AsymmDecrypt(const std::string& encryptedB64) {
  clearLastError();
  if (mpki_ && certInfo_.mpkiMark() != 0) return Refuse(*this, kErrNotSupported), std::string();
  if (encryptedB64.empty()) return Refuse(*this, kErrInvalidInput), std::string();
  if (medium_ != kMediumUsim) {
    if (!certInfo_.loaded()) return Refuse(*this, kErrNotLoaded), std::string();
    // Only HSM is refused here. Secure disk goes through, unlike in OpenP7EnvelopedData.
    if (medium_ == kMediumHsm) return Refuse(*this, kErrNotSupported), std::string();
  }
  QLWPQLToolkit wrapper;
  const _UString cert = View(certInfo_.getKmCert());
  if (cert.length == 0) return Refuse(*this, kErrNoKmCert), std::string();
  // The plain value leaves as Base64 text only; the wrapper wipes its own
  // buffers of it.
  std::string plainB64;
  if (wrapper.CRYPT_AsymmDecryptWithCert(kRsaDecrypt, View(certInfo_.getPasswd().str()), cert,
                                         View(certInfo_.getKmPrikey()), encryptedB64, plainB64) != 0) {
    // Partial output left by a failed decryption is wiped before the error is returned.
    if (!plainB64.empty()) explicit_bzero(&plainB64[0], plainB64.size());
    return TakeWrapperError(*this, wrapper), std::string();
  }
  return plainB64;
}

}  // namespace qlwtoolkitV2
