// The QLWT_ functions: each checks its inputs, calls one operation of the
// toolkit object under the library's lock and hands the result back.
#include "QuellonWebToolkitV2.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "QLWTAPIs.h"
#include "QLWTErrorCodes.h"
#include "QLWTInterface.h"
#include "QLWTLog.h"
#include "QLToolkit.h"
#include "SocketWait.h"

using qlwtoolkitV2::kErrInvalidInput;
using qlwtoolkitV2::kErrNotSupported;
using qlwtoolkitV2::kNameCapacity;
using qlwtoolkitV2::kPathCapacity;
using qlwtoolkitV2::QLWT_GetReturnValue;
using qlwtoolkitV2::QLWT_IsValidInput;

namespace qlwtoolkitV2 {

// The storage-medium value that UsimMedium and both QLWT_IsValidInput overloads compare against.
constexpr int kMediumUSIM = 6;

// An empty text is taken as the operation's failure, so its last error code is returned and
// nothing is allocated. On success the caller owns a heap copy and releases it with QLWT_Free. For
// example, "abc" gets a 5-byte zeroed block, of which the first three bytes are copied.
int QLWT_GetReturnValue(const std::string& text, char** out) {
  if (text.empty()) return g_qlwtoolkit.getLastErrorCode();
  if (!out) {
    g_qlwtoolkit.setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  // calloc zero-fills the block, so the byte after the copied text is already the terminator.
  char* copy = static_cast<char*>(calloc(1, text.size() + 2));
  if (!copy) {
    g_qlwtoolkit.setLastError(kErrNoMemory, kTextNoMemory);
    return kErrNoMemory;
  }
  memcpy(copy, text.data(), text.size());
  *out = copy;
  return 0;
}

// Used for opened envelopes, decrypted plaintext and the R value. The string's bytes are wiped
// whether the copy succeeded or not, then emptied, so the secret survives only in the caller's
// copy.
int QLWT_GetSecretReturnValue(std::string& text, char** out) {
  const int rc = QLWT_GetReturnValue(text, out);
  if (!text.empty()) explicit_bzero(&text[0], text.size());
  text.clear();
  return rc;
}

// Copies into a caller buffer, terminator included, which must hold size + 1 bytes. With a
// capacity of 10, a 9-character text fits; a 10-character text is refused with kErrBufferTooSmall
// and nothing is written.
int QLWT_GetReturnValue(const std::string& text, char* dst, size_t capacity) {
  if (text.empty()) return g_qlwtoolkit.getLastErrorCode();
  if (!dst) {
    g_qlwtoolkit.setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  if (text.size() + 1 > capacity) {
    g_qlwtoolkit.setLastError(kErrBufferTooSmall, kTextBufferTooSmall);
    return kErrBufferTooSmall;
  }
  memcpy(dst, text.c_str(), text.size() + 1);
  return 0;
}

// Checks inputs for writing to a medium. The medium must be positive and the index non-negative.
// USIM needs no password. Every other medium needs one, and medium 3 also needs a PIN. For
// example, medium 3 with password "x" and an empty PIN is refused.
int QLWT_IsValidInput(int medium, int index, const std::string& password, const std::string& pin) {
  if (medium <= 0 || index < 0) return kErrInvalidInput;
  if (medium == kMediumUSIM) return 0;
  if (password.empty()) return kErrInvalidInput;
  if (medium == 3 && pin.empty()) return kErrInvalidInput;
  return 0;
}

// Checks inputs for acting on a listed certificate. USIM passes unconditionally. Under MPKI a
// positive index suffices even with no password. Otherwise a positive index and a non-empty
// password are both needed. Index 0 is refused unless the medium is USIM.
int QLWT_IsValidInput(int index, const std::string& password) {
  if (g_qlwtoolkit.GetStorageMedia() == kMediumUSIM) return 0;
  if (g_qlwtoolkit.IsMPKI() && index > 0) return 0;
  if (index > 0 && !password.empty()) return 0;
  return kErrInvalidInput;
}

}  // namespace qlwtoolkitV2

namespace {

using Guard = std::lock_guard<qlwtoolkitV2::LibraryLock>;
using qlwtoolkitV2::LOG;

// Refused inputs never reach the object's operations; the refusal is the
// latest thing that happened, so it replaces whatever was recorded before.
int Refuse() {
  // Clearing first keeps any earlier note or message from being left attached to this refusal.
  g_qlwtoolkit.clearLastError();
  g_qlwtoolkit.setLastError(kErrInvalidInput, qlwtoolkitV2::kTextInvalidInput);
  return kErrInvalidInput;
}

// Reads the toolkit's current medium, so the answer follows whatever SetCurrentUserCertSet or
// import last selected.
bool UsimMedium() { return g_qlwtoolkit.GetStorageMedia() == qlwtoolkitV2::kMediumUSIM; }

// The identity value for the server's certificate rides along with a
// signature when the page gave that certificate.
void AddIdentifyValue(int usim, bool signedSomething, const std::string& serverCert, char** vid) {
  if (!signedSomething || serverCert.empty()) return;
  if (UsimMedium()) {
    g_qlwtoolkit.UnsupportedUSIM();
    return;
  }
  // An empty identify value makes the copy return the last error code, which is ignored here, and
  // vid is left untouched.
  QLWT_GetReturnValue(g_qlwtoolkit.GetIdentifyValue(serverCert), vid);
}

// A non-empty signed text counts as having signed something.
void AddIdentifyValue(int usim, const std::string& signedText, const std::string& serverCert, char** vid) {
  AddIdentifyValue(usim, !signedText.empty(), serverCert, vid);
}

}  // namespace

// ---- Errors and settings ---------------------------------------------------

void QLWT_Free(void** p) {
  // Null or already-freed pointers are ignored. Because the pointer is reset after freeing, a
  // second call on it does nothing.
  if (!p || !*p) return;
  free(*p);
  *p = nullptr;
}

int QLWT_GetLastErrorCode() {
  Guard guard(qlwtoolkitV2::QLWTLock());
  return g_qlwtoolkit.getLastErrorCode();
}

// A null buffer is ignored without recording an error. The code argument is only used in English
// mode; in any other language the stored message is copied regardless of code.
void QLWT_GetLastErrorMessage(int code, char* dst) {
  if (!dst) return;
  Guard guard(qlwtoolkitV2::QLWTLock());
  // At most 255 bytes and the terminator, whole characters only: the
  // messages grow without bound and the callers' buffers do not.
  // In English mode the code's fixed text, followed by the note the last
  // operation left (where a set was kept for recovery, or why a write was
  // refused); a success has no fixed text, so its note stands alone.
  const std::string text = g_qlwtoolkit.getLanuage() == 1
                               ? std::string(qlwtoolkitV2::getEngErrorMessage(code)) + g_qlwtoolkit.getEnglishNote()
                               : g_qlwtoolkit.getLastErrorMessage();
  // The size passed is the byte limit plus one, which leaves room for the terminator.
  qlwtoolkitV2::CopyUTF8Bounded(text, dst, qlwtoolkitV2::kMessageCopyLimit + 1);
}

void QLWT_SetLanguage(int language) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Any value other than 1 selects language 0.
  g_qlwtoolkit.setLanguage(language == 1 ? 1 : 0);
}

void QLWT_SetPKI(const std::string& kinds) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  g_qlwtoolkit.SetPKIKinds(kinds);
}

// ---- Volumes, certificate lists and the selected set -----------------------

int QLWT_GetDiskListNum() {
  Guard guard(qlwtoolkitV2::QLWTLock());
  return g_qlwtoolkit.GetDiskListNum();
}

// Drive indexes are 1-based here. 0 or below never reaches the object, and the name must fit
// kNameCapacity including its terminator.
int QLWT_GetDiskDriveName(int index, char* dst) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (index <= 0) return Refuse();
  return QLWT_GetReturnValue(g_qlwtoolkit.GetDiskDriveName(index), dst, kNameCapacity);
}

// Unlike most calls, index 0 is accepted. The object's answer is passed back unchanged, and the
// page uses it as the list count.
int QLWT_GetAllUserCertListNum(int medium, int index, const std::string& pin) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (medium <= 0 || index < 0) return Refuse();
  return g_qlwtoolkit.GetAllUserCertList(medium, index, pin);
}

void QLWT_ClearAllUserCertList() {
  Guard guard(qlwtoolkitV2::QLWTLock());
  g_qlwtoolkit.ClearAllUserCertList();
}

// The lookup's text is "certificate|path". For "AAA|/x/y", cert gets "AAA" and path gets "/x/y".
// Without a bar only cert is filled, and path is left as it was.
int QLWT_GetUserSignCertFromCertList(int index, char** cert, char** path) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (index <= 0) return Refuse();
  const std::string text = g_qlwtoolkit.GetSignCertFromCertList(index);
  // A failed lookup (an index past the list among them) answers its code;
  // the page must not take an empty certificate for success.
  if (text.empty()) return g_qlwtoolkit.getLastErrorCode();
  // Splits at the first bar, so any later bar stays part of the path.
  const size_t bar = text.find('|');
  if (bar == std::string::npos) {
    QLWT_GetReturnValue(text, cert);
  } else {
    QLWT_GetReturnValue(text.substr(0, bar), cert);
    QLWT_GetReturnValue(text.substr(bar + 1), path);
  }
  // Returns the last error after the copies, so a null cert or path pointer shows up as
  // kErrInvalidInput even when the lookup succeeded.
  return g_qlwtoolkit.getLastErrorCode();
}

int QLWT_GetUserKmCertFromCertList(int index, char** cert) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (index <= 0) return Refuse();
  return QLWT_GetReturnValue(g_qlwtoolkit.GetKmCertFromCertList(index), cert);
}

int QLWT_SetCurrentUserCertSet(int index, const std::string& password) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (QLWT_IsValidInput(index, password) != 0) {
    // Only the password's length is logged, never its bytes.
    LOG::WriteLog("QLWT_SetCurrentUserCertSet - index:[%d], pwdLen:[%d]\n", index,
                  static_cast<int>(password.size()));
    return Refuse();
  }
  return g_qlwtoolkit.SetCurrentUserCertSet(index, password);
}

int QLWT_CheckUserCertPassword(int index, const std::string& password) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Only the index is checked; an empty password still reaches the object.
  if (index <= 0) return Refuse();
  return g_qlwtoolkit.CheckUserCertPassword(index, password);
}

int QLWT_GetCertPath(int index, char** out) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  std::string path;
  // No refusal here. The object's own code is returned before anything is copied, so out is
  // touched only on success.
  const int rc = g_qlwtoolkit.GetCertPath(index, path);
  if (rc != 0) return rc;
  return QLWT_GetReturnValue(path, out);
}

int QLWT_GetUserCARootCACerts(int index, char** caCert, char** rootCert, char** rootCertHash) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (index <= 0) return Refuse();
  std::string ca, root, hash;
  // On success the three copies run independently and their results are not combined into the
  // return value. An empty item leaves its pointer unset while the call still answers 0.
  const int rc = g_qlwtoolkit.GetUserCARootCACerts(index, ca, root, hash);
  if (rc != 0) return rc;
  QLWT_GetReturnValue(ca, caCert);
  QLWT_GetReturnValue(root, rootCert);
  QLWT_GetReturnValue(hash, rootCertHash);
  return 0;
}

// ---- Signing and verification ----------------------------------------------

int QLWT_MakeSignedData(int usim, int withContent, const std::string& data, const std::string& charset,
                        const std::string& serverCert, char** signedData, char** usimExtra, char** vid) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (data.empty()) {
    LOG::WriteLog("QLWT_MakeSignedData - dataLen:[%d]\n", 0);
    return Refuse();
  }
  // USIM is turned away before anything is signed, so no signature and no identity value are
  // produced.
  if (UsimMedium()) return g_qlwtoolkit.UnsupportedUSIM();
  // The toolkit's own block is handed out: a large document's signed data
  // is not copied once more on its way to the page.
  char* signedText = g_qlwtoolkit.MakeP7SignedDataText(data, charset, 2, withContent == 1);
  if (signedText == nullptr) return g_qlwtoolkit.getLastErrorCode();
  int rc = 0;
  if (signedData) {
    *signedData = signedText;
  } else {
    // It carries the document when the content is attached.
    explicit_bzero(signedText, strlen(signedText));
    free(signedText);
    // Without a place to hand the signature to, the call counts as invalid input even though
    // signing succeeded.
    g_qlwtoolkit.setLastError(kErrInvalidInput, qlwtoolkitV2::kTextInvalidInput);
    rc = kErrInvalidInput;
  }
  // Runs even when signedData was null, since signing itself succeeded. The identity value can
  // still be handed out.
  AddIdentifyValue(usim, true, serverCert, vid);
  return rc;
}

int QLWT_MakeSignedDataWithHash(int usim, const std::string& hashAlg, const std::string& hash,
                                const std::string& serverCert, int authAttr, char** signedData, char** usimExtra,
                                char** vid) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (hash.empty()) return Refuse();
  if (UsimMedium()) return g_qlwtoolkit.UnsupportedUSIM();
  // Any non-zero authAttr asks for authenticated attributes.
  const std::string signedText = g_qlwtoolkit.MakeP7SignedDataWithHash(hashAlg, hash, authAttr != 0);
  const int rc = QLWT_GetReturnValue(signedText, signedData);
  AddIdentifyValue(usim, signedText, serverCert, vid);
  return rc;
}

int QLWT_MakeP7SignedDataFromFile(int usim, const std::string& pathB64, int withContent, char** signedData) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (pathB64.empty()) return Refuse();
  if (UsimMedium()) return g_qlwtoolkit.UnsupportedUSIM();
  // withContent is passed as given, unlike QLWT_MakeSignedData, which narrows it to a flag.
  return QLWT_GetReturnValue(g_qlwtoolkit.MakeP7SignedDataFromFile(pathB64, withContent), signedData);
}

int QLWT_MakeP7SignedDataFromFileToFile(int usim, const std::string& pathB64, int withContent, int outKind,
                                        const std::string& outPathB64, int overwrite) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Both the input and the output paths are required; overwrite is passed on unchecked.
  if (pathB64.empty() || outPathB64.empty()) return Refuse();
  if (UsimMedium()) return g_qlwtoolkit.UnsupportedUSIM();
  return g_qlwtoolkit.MakeP7SignedDataFromFileToFile(pathB64, withContent, outKind, outPathB64, overwrite);
}

int QLWT_VerifySignedData(const std::string& signedB64, char** content) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (signedB64.empty()) return Refuse();
  return QLWT_GetReturnValue(g_qlwtoolkit.VerifyP7SignedData(signedB64), content);
}

int QLWT_VerifySignedData_NoContents(const std::string& contentB64, const std::string& signedB64) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (contentB64.empty() || signedB64.empty()) return Refuse();
  // Unlike QLWT_MakeSignedData, the content and signature here arrive already encoded. The 2 is a
  // fixed argument to the object.
  return g_qlwtoolkit.VerifyP7SignedData_NoContents(contentB64, 2, signedB64);
}

int QLWT_VerifySignedFile(int signedKind, const std::string& signedInput, int outKind,
                          const std::string& outPathB64, char** content, char** signerCert) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // A negative kind or an empty input is refused. An output path is required only when outKind is
  // 1.
  if (signedKind < 0 || signedInput.empty() || (outKind == 1 && outPathB64.empty())) return Refuse();
  std::string text, signer;
  const int rc = g_qlwtoolkit.VerifySignedFile(signedKind, signedInput, outKind, outPathB64, text, signer);
  // The signer is handed out before rc is looked at, so whatever signer the object filled in
  // reaches the page even when verification failed.
  QLWT_GetReturnValue(signer, signerCert);
  if (rc != 0) return rc;
  return QLWT_GetReturnValue(text, content);
}

int QLWT_VerifySignedFile_NoContents(const std::string& contentPathB64, int signedKind,
                                     const std::string& signedInput, int outKind, const std::string& outPathB64,
                                     char** content, char** signerCert) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Same rules as QLWT_VerifySignedFile, except that signedKind is not range-checked here and the
  // content path is required.
  if (contentPathB64.empty() || signedInput.empty() || (outKind == 1 && outPathB64.empty())) return Refuse();
  std::string text, signer;
  const int rc = g_qlwtoolkit.VerifySignedFile_NoContents(contentPathB64, signedKind, signedInput, outKind,
                                                          outPathB64, text, signer);
  QLWT_GetReturnValue(signer, signerCert);
  if (rc != 0) return rc;
  return QLWT_GetReturnValue(text, content);
}

int QLWT_GenSignatureValue(int usim, const std::string& data, const std::string& serverCert, char** signature,
                           char** usimExtra, char** vid) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (data.empty()) return Refuse();
  if (UsimMedium()) return g_qlwtoolkit.UnsupportedUSIM();
  // The identity value below is attempted only when this value is non-empty.
  const std::string value = g_qlwtoolkit.GenSignatureValue(data);
  const int rc = QLWT_GetReturnValue(value, signature);
  AddIdentifyValue(usim, value, serverCert, vid);
  return rc;
}

int QLWT_VerifySignatureValueWithCert(const std::string& data, const std::string& signature,
                                      const std::string& cert) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Only the signature is required; data and certificate may be empty and are left to the object.
  if (signature.empty()) return Refuse();
  return g_qlwtoolkit.VerifySignatureValue(data, signature, cert);
}

int QLWT_VerifySignatureValue(const std::string& data, const std::string& signature) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Both data and signature are required here, unlike the variant that takes a certificate.
  if (data.empty() || signature.empty()) return Refuse();
  return g_qlwtoolkit.VerifySignatureValue(data, signature);
}

int QLWT_VerifyCertBasicAndChain(int index) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (index <= 0) return Refuse();
  return g_qlwtoolkit.VerifyCertBasicAndChain(index);
}

int QLWT_VerifyCertWithCRL(int index) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (index <= 0) return Refuse();
  // Passes false as the object's second argument.
  return g_qlwtoolkit.VerifyCertWithCRL(index, false);
}

int QLWT_MakeXMLDSIG(int usim, const std::string& xmlB64, int mode, const std::string& serverCert,
                     char** signedXml, char** usimExtra, char** vid) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (xmlB64.empty()) return Refuse();
  // There is no USIM check before signing; the object receives the usim argument itself. An XML
  // signature under USIM can be produced, and only the identity value is then refused.
  const std::string signedText = g_qlwtoolkit.MakeXMLDSIG(usim, xmlB64, mode);
  const int rc = QLWT_GetReturnValue(signedText, signedXml);
  AddIdentifyValue(usim, signedText, serverCert, vid);
  return rc;
}

// ---- Envelopes, hashes, data encryption and identity -----------------------

int QLWT_MakeEnvelopedData(int certKind, const std::string& recipientCert, const std::string& data, char** out) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Only the data is checked; the recipient certificate may be empty.
  if (data.empty()) return Refuse();
  return QLWT_GetReturnValue(g_qlwtoolkit.MakeP7EnvelopedData(certKind, recipientCert, data), out);
}

int QLWT_DeEnvelopedData(int certKind, const std::string& envelopedB64, char** out) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (envelopedB64.empty()) return Refuse();
  // The opened content is plaintext, so it goes through the wiping copy.
  std::string content = g_qlwtoolkit.OpenP7EnvelopedData(certKind, envelopedB64);
  return qlwtoolkitV2::QLWT_GetSecretReturnValue(content, out);
}

int QLWT_MakeHashData(const std::string& dataB64, const std::string& alg, char** out) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (dataB64.empty()) return Refuse();
  return QLWT_GetReturnValue(g_qlwtoolkit.MakeHashData(dataB64, alg), out);
}

int QLWT_MakeHashDataFile(const std::string& pathB64, const std::string& alg, char** out) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (pathB64.empty()) return Refuse();
  return QLWT_GetReturnValue(g_qlwtoolkit.MakeHashDataFile(pathB64, alg), out);
}

int QLWT_EncryptData(const std::string& dataB64, char** out) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (dataB64.empty()) return Refuse();
  return QLWT_GetReturnValue(g_qlwtoolkit.EncryptData(dataB64), out);
}

int QLWT_EncryptDataWithSymmKey(const std::string& alg, const std::string& key, const std::string& dataB64,
                                const std::string& charset, char** out) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Nothing is refused here. Empty inputs reach the object, and an empty result answers its last
  // error code.
  return QLWT_GetReturnValue(g_qlwtoolkit.EncryptDataWithSymmKey(alg, key, dataB64), out);
}

int QLWT_DecryptDataWithSymmKey(const std::string& alg, const std::string& key, const std::string& encryptedB64,
                                const std::string& fromCharset, const std::string& charset, char** out) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // The decrypted text is wiped after it is copied out.
  std::string plain = g_qlwtoolkit.DecryptDataWithSymmKey(alg, key, encryptedB64, fromCharset, charset);
  return qlwtoolkitV2::QLWT_GetSecretReturnValue(plain, out);
}

int QLWT_VerifyIdentifyUserCert(int usim, int index, const std::string& password, int userInput,
                                const std::string& idNumber) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // An identity number is required on top of the usual index and password rules.
  if (QLWT_IsValidInput(index, password) != 0 || idNumber.empty()) return Refuse();
  if (UsimMedium()) return g_qlwtoolkit.UnsupportedUSIM();
  return g_qlwtoolkit.VerifyIdentifyUserCert(usim, index, password, userInput, idNumber);
}

int QLWT_GetRValueFromKey(int index, const std::string& password, char** out) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (QLWT_IsValidInput(index, password) != 0) return Refuse();
  // Only the index is logged; the password is not written to the log.
  LOG::WriteLog("QLWT_GetRValueFromKey - certIndex:[%d]\n", index);
  if (UsimMedium()) {
    LOG::WriteLog("QLWT_GetRValueFromKey - GetIdentifyUserCert_USIM certIndex:[%d]\n", index);
    return g_qlwtoolkit.UnsupportedUSIM();
  }
  LOG::WriteLog("QLWT_GetRValueFromKey - GetIdentifyUserCert certIndex:[%d]\n", index);
  std::string r = g_qlwtoolkit.GetRValueFromKey(index, password);
  return qlwtoolkitV2::QLWT_GetSecretReturnValue(r, out);
}

// ---- Certificate management ------------------------------------------------

int QLWT_GetPfxCertList(const std::string& pathB64, const std::string& password) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (pathB64.empty() || password.empty()) return Refuse();
  // Both the PFX path and its password must be non-empty; the resulting list count comes from the
  // object.
  return g_qlwtoolkit.GetPfxCertFileToCertList(pathB64, password);
}

int QLWT_GetPfxCertListString(const std::string& pfxB64, const std::string& password) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (pfxB64.empty() || password.empty()) return Refuse();
  return g_qlwtoolkit.GetPfxCertStringToCertList(pfxB64, password);
}

// The caller pointer is passed through untouched. The exported file's path must fit kPathCapacity.
int QLWT_ExportPfxCertToTmpfile(void* caller, int index, const std::string& password, char* dst) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (index <= 0 || password.empty()) return Refuse();
  return QLWT_GetReturnValue(g_qlwtoolkit.ExportPfxCertFileFromMedia(caller, index, password), dst,
                             kPathCapacity);
}

int QLWT_ExportPfxCertString_Tavro(int index, const std::string& password, char** pfxB64) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (index <= 0 || password.empty()) return Refuse();
  // Unlike the file export, the PFX comes back as a heap string. The 2 is a fixed argument to the
  // object.
  return QLWT_GetReturnValue(g_qlwtoolkit.ExportPfxCertStringFromMedia(index, password, 2), pfxB64);
}

int QLWT_ImportPfxCert(const std::string& path, const std::string& password, int medium, int index,
                       const std::string& pin) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Uses the medium-writing rules, so USIM skips the password and medium 3 also needs a PIN.
  if (QLWT_IsValidInput(medium, index, password, pin) != 0) return Refuse();
  return g_qlwtoolkit.ImportPfxCertFileToMedia(path, password, medium, index, pin);
}

int QLWT_ImportPfxCertString(const std::string& pfxB64, const std::string& password, int medium, int index,
                             const std::string& pin) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (QLWT_IsValidInput(medium, index, password, pin) != 0) return Refuse();
  // One password serves as both the PFX password and the certificate password, with a final flag
  // of 0.
  return g_qlwtoolkit.ImportPfxCertStringToMedia(pfxB64, password, password, medium, index, pin, 0);
}

int QLWT_ImportPfxCertString_Tavro(const std::string& pfxB64, const std::string& pfxPassword,
                                   const std::string& certPassword, int medium, int index, const std::string& pin) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Only the PFX password is checked. Medium, index and PIN go to the object without the
  // medium-writing rules.
  if (pfxPassword.empty()) return Refuse();
  return g_qlwtoolkit.ImportPfxCertStringToMedia(pfxB64, pfxPassword, certPassword, medium, index, pin, 2);
}

int QLWT_CopyCert(int index, const std::string& password, int medium, int driveIndex, const std::string& pin) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // The source index must be positive, and the target drive follows the medium-writing rules.
  if (index <= 0 || QLWT_IsValidInput(medium, driveIndex, password, pin) != 0) return Refuse();
  return g_qlwtoolkit.CopyCertToMedia(index, password, medium, driveIndex, pin);
}

int QLWT_DeleteCert(int index, const std::string& password) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Under MPKI an empty password passes the check when the index is positive.
  if (QLWT_IsValidInput(index, password) != 0) return Refuse();
  return g_qlwtoolkit.DeleteCert(index, password);
}

int QLWT_ChangeUserCertPassword(int index, const std::string& oldPassword, const std::string& newPassword) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (index <= 0) return Refuse();
  // The new password is passed twice, as both the new value and its confirmation.
  return g_qlwtoolkit.ChangeUserCertPassword(index, oldPassword, newPassword, newPassword);
}

int QLWT_CheckPasswdCombination(const std::string& password, int min, int max, int level) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // An empty password is refused before the opener runs. The rule codes shown in the tests come
  // from the object.
  if (password.empty()) return Refuse();
  return g_qlwtoolkit.CheckPasswdCombination(password, min, max, level);
}

int QLWT_CheckNewPasswdCombination(const std::string& password, const std::string& confirm, int min, int max,
                                   int level) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Only the first entry is checked here. An empty confirmation reaches the object, which answers
  // 60020000 in the tests.
  if (password.empty()) return Refuse();
  return g_qlwtoolkit.CheckNewPasswdCombination(password, confirm, min, max, level);
}

// ---- Certification authority and time --------------------------------------

void QLWT_SetCAInfo(const std::string& host, int port) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // This call returns nothing, so a non-positive port only records invalid input, and the CA info
  // already set stays in place.
  if (port <= 0) {
    Refuse();
    return;
  }
  g_qlwtoolkit.SetCAInfo(host, port);
}

int QLWT_IssueCertificate(const std::string& refNum, const std::string& authCode, const std::string& password,
                          const std::string& confirm, int medium, int index, const std::string& pin) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // The authorisation code is required and the target follows the medium-writing rules; the
  // reference number is not checked.
  if (authCode.empty() || QLWT_IsValidInput(medium, index, password, pin) != 0) return Refuse();
  return g_qlwtoolkit.IssueCertificate(refNum, authCode, password, confirm, medium, index, pin);
}

int QLWT_IssueCertificate_KMCert() {
  Guard guard(qlwtoolkitV2::QLWTLock());
  return g_qlwtoolkit.UpdateCertificate_KMCert();
}

int QLWT_UpdateCertificateEx(int usim, const std::string& newPassword, const std::string& confirm, char** out) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  const int medium = g_qlwtoolkit.GetStorageMedia();
  // The path is chosen by the current medium: 1, 5 or 7 go to UpdateCertificateEx, USIM returns a
  // copied string through out, and any other medium, for example 2, goes to UpdateCertificate. out
  // is used only for USIM.
  if (medium == 1 || medium == 5 || medium == 7) return g_qlwtoolkit.UpdateCertificateEx(newPassword, confirm);
  if (medium == qlwtoolkitV2::kMediumUSIM) {
    return QLWT_GetReturnValue(g_qlwtoolkit.UpdateCertificate_USIM(usim, newPassword), out);
  }
  return g_qlwtoolkit.UpdateCertificate();
}

int QLWT_RenewCertificate(int index, const std::string& oldPassword, const std::string& newPassword,
                          const std::string& confirm) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Only the index and the new password are checked; the old password and the confirmation go on
  // as given.
  if (index <= 0 || newPassword.empty()) return Refuse();
  return g_qlwtoolkit.RenewCertificateWithNewPassword(index, oldPassword, newPassword, confirm);
}

int QLWT_RevokeCertificate(int reason, int deleteAfter) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Reason and deleteAfter are passed on without checks.
  return g_qlwtoolkit.RevokeCertificate(reason, deleteAfter);
}

int QLWT_CheckConnectCaSvr(const std::string& caHost, int caPort, const std::string& dirHost, int dirPort) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // The CA host is not checked, only its port.
  if (caPort <= 0 || dirPort <= 0 || dirHost.empty()) return Refuse();
  // Both servers are stored before the check and stay stored whatever the check answers.
  g_qlwtoolkit.SetCAInfo(caHost, caPort);
  g_qlwtoolkit.SetCADirInfo(dirHost, dirPort);
  return g_qlwtoolkit.CheckConnectCaDirServer();
}

int QLWT_SetSystemTimeFromTimeServer(const std::string& host, int port) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (host.empty() || port <= 0) return Refuse();
  return g_qlwtoolkit.SetSystemTimeFromTimeServer(host, port);
}

// ---- Secure keyboard and host ----------------------------------------------

int QLWT_SetKeyboardModule(int vendor) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Vendor 0 is accepted here. It is the toolkit's default, so 0 switches back to it.
  // QLWT_SetSecureField, by contrast, requires a positive vendor.
  if (vendor < 0) return Refuse();
  return g_qlwtoolkit.SetKeyboardModule(vendor);
}

int QLWT_SetSecureField(int vendor, const std::string& data) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (vendor <= 0 || data.empty()) return Refuse();
  return g_qlwtoolkit.SetKeyboardModule(vendor, data);
}

int QLWT_GetCertForKeyboardEncrypt(char** out) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  return QLWT_GetReturnValue(g_qlwtoolkit.GetSecureKeyForKeyboard(), out);
}

int QLWT_GetAhnlabEncData(const char* pageId, const char* inputId, char** out) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Raw C strings: null and empty are both refused before any string is built.
  if (!pageId || !*pageId || !inputId || !*inputId) return Refuse();
  return QLWT_GetReturnValue(g_qlwtoolkit.GetAhnlabEncData(pageId, inputId), out);
}

int QLWT_GetMacAddress(int mode, char** out) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Modes of 35 or more fall back to 0 before anything else is checked. The object writes into out
  // directly.
  if (mode >= 35) mode = 0;
  if (!out) return Refuse();
  return g_qlwtoolkit.GetMacAddress(mode, out);
}

// ---- Media and devices this platform does not have -------------------------

int QLWT_GetBackupedListNum() {
  Guard guard(qlwtoolkitV2::QLWTLock());
  return g_qlwtoolkit.GetBackupedListNum();
}

int QLWT_GetBackupedDriveName(int index, char* dst) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (index <= 0) return Refuse();
  // Same 1-based index and kNameCapacity rule as the disk drive names.
  return QLWT_GetReturnValue(g_qlwtoolkit.GetBackupedDriveName(index), dst, kNameCapacity);
}

int QLWT_GetHSMInstallListNum(int listType) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  return g_qlwtoolkit.GetHSMInstallListNum(listType);
}

int QLWT_GetHSMInstallDriverName(int index, char* dst) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (index <= 0) return Refuse();
  return QLWT_GetReturnValue(g_qlwtoolkit.GetHSMInstallDriverName(index), dst, kNameCapacity);
}

int QLWT_IsSecureDiskInstlled() {
  Guard guard(qlwtoolkitV2::QLWTLock());
  return g_qlwtoolkit.IsSecureDiskInstalled();
}

int QLWT_IsUBIkeyInstalled() {
  Guard guard(qlwtoolkitV2::QLWTLock());
  return g_qlwtoolkit.IsUBIKeyInstalled();
}

int QLWT_GetSDListNum() {
  Guard guard(qlwtoolkitV2::QLWTLock());
  return g_qlwtoolkit.GetSDListNum();
}

int QLWT_GetSDDriverName(int index, char* dst) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (index <= 0) return Refuse();
  return QLWT_GetReturnValue(g_qlwtoolkit.GetSDDriverName(index), dst, kNameCapacity);
}

int QLWT_CheckPinNumberHsm(int index, const std::string& pin) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // Index 0 is accepted here, unlike the other device indexes.
  if (index < 0) return Refuse();
  return g_qlwtoolkit.CheckPinNumberHsm(index, pin);
}

int QLWT_CheckPinNumberSCard(const std::string& pin) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  return g_qlwtoolkit.CheckPinNumberSCard(pin);
}

int QLWT_CheckSmartCard() {
  Guard guard(qlwtoolkitV2::QLWTLock());
  return g_qlwtoolkit.CheckSmartCard();
}

int QLWT_IsInstalledUSIMModule(int vendor, int checkOnly) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  return g_qlwtoolkit.IsInstalledUSIMModule(vendor, checkOnly);
}

int QLWT_SetUBIKeyEnvInfo(const std::string& version, const std::string& siteInfo, const std::string& securityInfo,
                          const std::string& downloadURL) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // The version may be empty; the other three are required.
  if (siteInfo.empty() || securityInfo.empty() || downloadURL.empty()) return Refuse();
  return g_qlwtoolkit.setUBIKeyEnvInfo(version, siteInfo, securityInfo, downloadURL);
}

int QLWT_SetUSIMOptions(int siteCode, int modCode, const std::string& siteURL, const std::string& serviceIP,
                        int servicePort, const std::string& downloadURL) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (siteCode <= 0 || modCode <= 0 || servicePort <= 0 || serviceIP.empty()) {
    Refuse();
    return 0;
  }
  return g_qlwtoolkit.SetUSIMOptions(siteCode, modCode, siteURL, serviceIP, servicePort, downloadURL);
}

int QLWT_BackupToUSB(int index, int drive, const std::string& password) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // All three inputs are required before backing up.
  if (index <= 0 || drive <= 0 || password.empty()) return Refuse();
  return g_qlwtoolkit.BackupToUSB(index, drive, password);
}

int QLWT_GetBackupedSlot(int drive, int* slot) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (drive <= 0) return Refuse();
  // The slot pointer is handed to the object as it is; only the drive is checked.
  return g_qlwtoolkit.GetBackupedSlot(drive, slot);
}

int QLWT_GetBackupedSlotNum(int drive, int* count) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (drive <= 0) return Refuse();
  return g_qlwtoolkit.GetBackupedSlotNum(drive, count);
}

int QLWT_GetBakupedCert(int slot, char** out) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  if (slot <= 0) return Refuse();
  // Slots are 1-based like the other indexes.
  return QLWT_GetReturnValue(g_qlwtoolkit.GetBakupedCert(slot), out);
}

int QLWT_RecoverFromUSB(int index, int drive, const std::string& password) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // The index is not checked here, only the drive and the password.
  if (drive <= 0 || password.empty()) return Refuse();
  return g_qlwtoolkit.RecoverFromUSB(index, drive, password);
}

int QLWT_GetTokenInfo(int kind, char** out) {
  Guard guard(qlwtoolkitV2::QLWTLock());
  // No checks; an empty result answers the last error code.
  return QLWT_GetReturnValue(g_qlwtoolkit.GetTokenInfo(kind), out);
}

// ---- Waits on outside servers ------------------------------------------------

void QLWT_SetOutsideWaitHooks(void (*leave)(), void (*enter)()) { qlwtoolkitV2::SetOutsideWaitHooks(leave, enter); }

// The toolkit's own socket waits end first, then the PKI toolkit's network waits.
void QLWT_EndOutsideWaits() {
  // The time server and the CA reachability check wait here, the CA
  // exchanges and the directory and list fetches in the PKI toolkit.
  quellon::net::EndWaits();
  QLT_UTIL_EndNetworkWaits();
}
