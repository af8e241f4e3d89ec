// The class of the one process-wide toolkit object: the toolkit core plus the
// file, data, identity and XML operations, and the toolkit's log, opened when
// the library loads and closed when the process ends.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "QLWPQLToolkit.h"
#include "QLWTLock.h"
#include "QLWToolkit.h"

namespace qlwtoolkitV2 {

class QLWTAPIs : public QLWToolkit {
 public:
  QLWTAPIs();
  ~QLWTAPIs() override;

  // Base64 of a text's bytes up to its terminator, or empty with the error
  // recorded (40030000 for no text).
  std::string Base64Encoding(const char* text);
  // File signing, verification, hashing, data encryption and XML signing.
  std::string MakeP7SignedDataFromFile(const std::string& pathB64, int withContent);
  int MakeP7SignedDataFromFileToFile(const std::string& pathB64, int withContent, int outKind,
                                     const std::string& outPathB64, int overwrite);
  std::string VerifyP7SignedData(const std::string& signedB64);
  int VerifyP7SignedData_NoContents(const std::string& contentB64, int encoding, const std::string& signedB64);
  int VerifySignedFile(int signedKind, const std::string& signedInput, int outKind, const std::string& outPathB64,
                       std::string& content, std::string& signerCert);
  int VerifySignedFile_NoContents(const std::string& contentPathB64, int signedKind, const std::string& signedInput,
                                  int outKind, const std::string& outPathB64, std::string& content,
                                  std::string& signerCert);
  std::string MakeXMLDSIG(int usim, const std::string& xmlB64, int mode);
  std::string MakeHashData(const std::string& dataB64, const std::string& alg);
  std::string MakeHashDataFile(const std::string& pathB64, const std::string& alg);
  std::string EncryptData(const std::string& dataB64);
  std::string EncryptDataWithSymmKey(const std::string& alg, const std::string& key, const std::string& dataB64);
  std::string DecryptDataWithSymmKey(const std::string& alg, const std::string& key,
                                     const std::string& encryptedB64, const std::string& fromCharset,
                                     const std::string& charset);

 private:
  int DecodeWhole(QLWPQLToolkit& wrapper, const std::string& text, std::vector<unsigned char>& out);
  // A page's Base64 path: 0, 44030000 or 40100000 (a zero byte inside).
  int DecodePath(QLWPQLToolkit& wrapper, const std::string& pathB64, std::string& path);
  // Base64 of bytes, or empty with 44020000 recorded.
  std::string Base64Of(QLWPQLToolkit& wrapper, const _UString& bytes);
  int TakeWrapperError(QLWPQLToolkit& wrapper);
  std::string SignPageFile(const std::string& pathB64, int withContent);
  int WriteOutput(const std::string& path, const unsigned char* data, size_t size, bool replace);
  // Both file verifications; contentPathB64 null verifies attached data.
  int VerifyFile(const std::string* contentPathB64, int signedKind, const std::string& signedInput, int outKind,
                 const std::string& outPathB64, std::string& content, std::string& signerCert);
  std::string GenerateHASH(const std::vector<unsigned char>& data, const std::string& alg);
  // Self-keyed encryption: Base64 of R' (10 random bytes) and the SEED-CBC
  // ciphertext under the key and IV of SHA-256(SHA-256(R')).
  int Encrypt(const _UString& data, std::string& out);
  int SymmEncrypt(int alg, int padding, const _UString& key, const _UString& iv, const _UString& data,
                  std::string& out);
  // The clear text up to its first zero byte, in out (wiped when released).
  int SymmDecrypt(int alg, int padding, const _UString& key, const _UString& iv, const std::string& encryptedB64,
                  QLWPSecureText& out);
};

// Installs the embedder's hooks of QLWT_SetOutsideWaitHooks.
void SetOutsideWaitHooks(void (*leave)(), void (*enter)());

}  // namespace qlwtoolkitV2

extern qlwtoolkitV2::QLWTAPIs g_qlwtoolkit;
