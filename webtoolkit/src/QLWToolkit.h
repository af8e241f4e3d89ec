// The toolkit core: the settings that requests leave behind (PKI kinds,
// language, CA servers, keyboard vendor, password policy, algorithm choices),
// the current medium and the operations on the user's certificate sets. One
// instance exists per process (g_qlwtoolkit); every QLWT_ function reaches it
// under the library's lock. Each operation starts by clearing the last error.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "QLWPCertInfo.h"
#include "QLWPError.h"
#include "QLWPFindCert.h"
#include "QLWPFindCertEtc.h"
#include "QLWPSecureText.h"

namespace qlwtoolkitV2 {

struct _UString;
class QLWPQLToolkit;

class QLWToolkit : public QLWPError {
 public:
  // Opens a password as the page sent it (protected by the secure-keyboard
  // scheme in use) into its plain form; returns 0 or a code.
  using PasswordOpener = std::function<int(const std::string& protectedText, QLWPSecureText& opened)>;

  QLWToolkit();
  ~QLWToolkit() override;
  QLWToolkit(const QLWToolkit&) = delete;
  QLWToolkit& operator=(const QLWToolkit&) = delete;

  // Settings and queries.
  int getLanuage() const { return language_; }
  void setLanguage(int language) { language_ = language; }
  void setNPKI() { npki_ = true; }
  void disableNPKI() { npki_ = false; }
  void setGPKI(int kind);
  void disableGPKI();
  bool IsGPKIType() const { return gpki_ || gpkic1_ || gpkic2_; }
  void setMPKI() { mpki_ = true; }
  void disableMPKI() { mpki_ = false; }
  bool IsMPKI() const { return mpki_; }
  void setMilPKI() { milpki_ = true; }
  void disableMilPKI() { milpki_ = false; }
  int IsPKITypeSetAs(const char* name) const;
  int IsValiedPKI(int kind);
  // Switches every kind off, then on for each "|"-separated name in kinds.
  void SetPKIKinds(const std::string& kinds);
  int GetStorageMedia() const { return medium_; }

  void SetCAInfo(const std::string& host, int port);
  void SetCADirInfo(const std::string& host, int port);
  const std::string& CAHost() const { return caHost_; }
  int CAPort() const { return caPort_; }
  const std::string& CADirHost() const { return dirHost_; }
  int CADirPort() const { return dirPort_; }

  int KeyboardVendor() const { return keyboardVendor_; }
  int PasswordLevel() const { return passwordLevel_; }
  int PasswordMinLength() const { return passwordMin_; }
  int PasswordMaxLength() const { return passwordMax_; }
  int KeyCipher() const { return keyCipher_; }
  int EnvelopeCipher() const { return envelopeCipher_; }
  int SignatureAlgorithm() const { return signatureAlgorithm_; }
  int RSAEncryptionScheme() const { return rsaScheme_; }
#ifdef QUELLON_TEST_HOOKS
  // No operation changes the scheme; tests reach OAEP through this.
  void SetRSAEncryptionSchemeForTest(int scheme) { rsaScheme_ = scheme; }
  // Media this platform never lists (HSM, secure disk) for their refusals.
  void SetStorageMediaForTest(int medium) { medium_ = medium; }
#endif

  // Password policy checks of the page.
  int CheckPasswdCombination(const std::string& password, int min, int max, int level);
  int CheckNewPasswdCombination(const std::string& password, const std::string& confirm, int min, int max,
                                int level);
  // The secure-keyboard input fills this in; until then no password can be opened.
  void setPasswordOpener(PasswordOpener opener) { opener_ = std::move(opener); }

  // Clears and records 40010000 "not supported"; returns it.
  int NotSupported();

  // Operations on certificate lists, the selected set, PKI work, CA and time
  // server. Those not built yet answer NotSupported(); count queries then
  // answer -1 and text results are empty.
  int GetDiskListNum();
  std::string GetDiskDriveName(int index);
  int GetAllUserCertList(int medium, int index, const std::string& pin);
  void ClearAllUserCertList();
  std::string GetSignCertFromCertList(int index);
  std::string GetKmCertFromCertList(int index);
  int SetCurrentUserCertSet(int index, const std::string& password);
  int CheckUserCertPassword(int index, const std::string& password);
  int GetCertPath(int index, std::string& path);
  int GetUserCARootCACerts(int index, std::string& caCert, std::string& rootCert, std::string& rootCertHash);
  std::string MakeP7SignedData(const std::string& data, const std::string& charset, int encoding,
                               bool withContent);
  // The buffer form: signs data (type 70 content attached, 71 detached)
  // with the selected set and checks the result before handing it out.
  std::string MakeP7SignedData(const unsigned char* data, int length, int signedDataType);
  // As MakeP7SignedData(data, charset, encoding, withContent), with the
  // Base64 signed data in a calloc'd block (two zero bytes behind it; freed
  // with free), or null: a large document is then never held as text twice
  // on its way out.
  char* MakeP7SignedDataText(const std::string& data, const std::string& charset, int encoding, bool withContent);
  std::string MakeP7SignedDataWithHash(const std::string& hashAlg, const std::string& hash, bool authAttr);
  // The number of certificates a Base64 signed data carries, or -1; the
  // certificate at position index (1 to 10) as Base64, or empty.
  int GetCertCountWithP7SignedData(const std::string& signedB64);
  std::string GetSignCertWithP7SignedData(int index, const std::string& signedB64);
  std::string GetIdentifyValue(const std::string& serverCert);
  std::string GenSignatureValue(const std::string& data);
  // The buffer form: signs data with the selected set's sign key into
  // signature and checks the value; 0 or a code. After a failed check the
  // value stays in signature for the caller to release.
  int GenSignatureValue(const _UString& data, _UString* signature);
  int VerifySignatureValue(const std::string& data, const std::string& signature, const std::string& cert);
  int VerifySignatureValue(const std::string& data, const std::string& signature);
  int VerifyCertBasicAndChain(int index);
  // The CRL check (kind 1205 with flag, else 1202) of a listed set, of the
  // selected set, or of a Base64 certificate.
  int VerifyCertWithCRL(int index, bool flag);
  int VerifyCertWithCRL(bool flag);
  int VerifyCertWithCRL(const std::string& certB64, bool flag);
  std::string MakeP7EnvelopedData(int certKind, const std::string& recipientCert, const std::string& data);
  // Envelopes the bytes of data to a Base64 certificate; no set needed.
  std::string MakeP7EnvelopedData(const std::string& data, const std::string& recipientCertB64);
  std::string OpenP7EnvelopedData(int certKind, const std::string& envelopedB64);
  // RSA encryption of the bytes of data to the selected set's
  // key-management certificate or to a Base64 certificate (PKCS#1 v1.5, or
  // OAEP under scheme 33), Base64 out; decryption of a Base64 value with the
  // set's key-management key, Base64 of the plain value out.
  std::string AsymmEncrypt(const std::string& data);
  std::string AsymmEncrypt(const std::string& data, const std::string& certB64);
  std::string AsymmDecrypt(const std::string& encryptedB64);
  int VerifyIdentifyUserCert(int usim, int index, const std::string& password, int userInput,
                             const std::string& idNumber);
  std::string GetRValueFromKey(int index, const std::string& password);
  int GetPfxCertFileToCertList(const std::string& pathB64, const std::string& password);
  int GetPfxCertStringToCertList(const std::string& pfxB64, const std::string& password);
  std::string ExportPfxCertFileFromMedia(void* caller, int index, const std::string& password);
  // Writes the set at index as a PFX (kind 0) to a new file in the output
  // folder: 0 or a code.
  int ExportPfxCertFileFromMedia(int index, const std::string& password, const std::string& path);
  std::string ExportPfxCertStringFromMedia(int index, const std::string& password, int encoding);
  int ImportPfxCertFileToMedia(const std::string& path, const std::string& password, int medium, int index,
                               const std::string& pin);
  int ImportPfxCertStringToMedia(const std::string& pfxB64, const std::string& pfxPassword,
                                 const std::string& certPassword, int medium, int index, const std::string& pin,
                                 int encoding);
  int CopyCertToMedia(int index, const std::string& password, int medium, int driveIndex, const std::string& pin);
  int DeleteCert(int index, const std::string& password);
  // held: the exchange with a CA the change is part of (a renewal under a
  // new password), whose set it may write. beforeWrite, when given, runs
  // once the old password opened the set and before anything is written: a
  // code other than 0 ends the change there, the set untouched.
  int ChangeUserCertPassword(int index, const std::string& oldPassword, const std::string& newPassword,
                             const std::string& confirm, const storefile::ExchangeHold* held = nullptr,
                             const std::function<int()>& beforeWrite = nullptr);
  // Re-encrypts a listed set's keys from the opened old password to the new
  // one and rewrites them with backups; a failed save is rolled back.
  int changeUserCertPassword(QLWP_CertList_tag* entry, const std::string& oldPassword,
                             const std::string& newPassword);
  // One key file under a new password, checked to open with it (renewal
  // uses it too): 0 or 43060000 with the PKI toolkit's code.
  int changePrikeyPassword(const std::string& oldPassword, const std::string& newPassword,
                           const std::string& encryptedKey, QLWPSecureText& newKey);
  // The identity random R of a listed set's key (the set's signing
  // certificate too when cert is given), or of the selected set's; outputs
  // are the caller's to Release.
  int GetVerifyUserCertInfo(int index, const std::string& password, _UString* cert, _UString* random);
  int GetVerifyUserCertInfo(_UString* random);
  int GetVIDRandom(const QLWP_CertList_tag* entry, const std::string& password, _UString* cert, _UString* random);
  // Hands every root of the trust-root folder to the wrapper as an anchor:
  // the one place that decides which roots a check trusts.
  void LoadTrustRoots(QLWPQLToolkit& wrapper);
  int IssueCertificate(const std::string& refNum, const std::string& authCode, const std::string& password,
                       const std::string& confirm, int medium, int index, const std::string& pin);
  int UpdateCertificate_KMCert();
  int UpdateCertificateEx(const std::string& newPassword, const std::string& confirm,
                          const storefile::ExchangeHold* held = nullptr);
  // The service's renewal under a new password: the set at index is taken
  // for the exchange first (another exchange holding it answers 41130000
  // before anything is asked or changed), then its password changes, it
  // is selected under the new one and renewed.
  int RenewCertificateWithNewPassword(int index, const std::string& oldPassword, const std::string& newPassword,
                                      const std::string& confirm);
  int UpdateCertificate();
  int RevokeCertificate(int reason, int deleteAfter);
  int CheckConnectCaDirServer();
  int SetSystemTimeFromTimeServer(const std::string& host, int port);
  int SetKeyboardModule(int vendor);
  int SetKeyboardModule(int vendor, const std::string& data);
  std::string GetSecureKeyForKeyboard();

  // Opens password fields as the page sent them, by the keyboard vendor:
  // 0 or 40030000 for an unknown vendor. A field that does not open gives
  // an empty text; callers answer 60020000 for an empty password.
  int DecryptKeyboardData(const std::string& input, QLWPSecureText& plain);
  int DecryptKeyboardData(const char* a, const char* b, const char* c, QLWPSecureText& outA, QLWPSecureText& outB,
                          QLWPSecureText& outC);
  // The listed volumes, the lists and the selected set.
  int GetAllUserCertList_Disk(int index);
  int GetAllUserCertList_Hdd();
  // The signing (which 1) or key-management (3) certificate of the
  // selected set: 0, 40030000 or 40090000.
  int GetCurrentUserCert(int which, QLWPBytesView* cert);
  QLWPCertInfo& certInfo() { return certInfo_; }
  QLWPFindCert& finder() { return finder_; }
  QLWPFindCertEtc& pfxFinder() { return pfxFinder_; }

  // Media and devices this platform does not have.
  int IsSecureDiskInstalled();
  int IsUBIKeyInstalled();
  int GetSDListNum();
  std::string GetSDDriverName(int index);
  int GetBackupedListNum();
  std::string GetBackupedDriveName(int index);
  int GetHSMInstallListNum(int listType);
  std::string GetHSMInstallDriverName(int index);
  int BackupToUSB(int index, int drive, const std::string& password);
  int GetBackupedSlot(int drive, int* slot);
  int GetBackupedSlotNum(int drive, int* count);
  std::string GetBakupedCert(int slot);
  int RecoverFromUSB(int index, int drive, const std::string& password);
  std::string GetTokenInfo(int kind);
  int setUBIKeyEnvInfo(const std::string& version, const std::string& siteInfo, const std::string& securityInfo,
                       const std::string& downloadURL);
  int SetUSIMOptions(int siteCode, int modCode, const std::string& siteURL, const std::string& serviceIP,
                     int servicePort, const std::string& downloadURL);
  int CheckPinNumberHsm(int index, const std::string& pin);
  int CheckPinNumberSCard(const std::string& pin);
  int CheckSmartCard();
  int IsInstalledUSIMModule(int vendor, int checkOnly);
  std::string GetAhnlabEncData(const char* pageId, const char* inputId);
  std::string UpdateCertificate_USIM(int usim, const std::string& newPassword);
  // Every USIM form (signing, identity, renewal) answers this way.
  int UnsupportedUSIM();

  // The MAC text of the first running interface with an address, and "|".
  int GetMacAddress(int mode, char** out);

 private:
  // The buffer form with its result as MakeP7SignedDataText gives it;
  // `spent`, when given, holds the data and is released as soon as the
  // signed data has been checked.
  char* SignedDataText(const unsigned char* data, int length, int signedDataType, _UString* spent);
  // Unsupported device queries: -1, or 40010000 while a GPKI kind is on.
  int NotSupportedCount();
  int MapPolicyFailure(int code);
  // Adds up the finder's lists of the enabled kinds on the hard disk or on
  // volume index; the count or -1.
  int ListKinds(bool volume, int index);
  // The entry at index of the current medium's list: 0 or a code.
  int findCertFromCertList(int index, int which, QLWPBytesView* cert, std::string* folder, int* caCode);
  // Opens the password and tests it on entry index (keep: the key files
  // stay in the entry). The entry, or null with the error recorded.
  QLWP_CertList_tag* checkCertPassword(int index, const std::string& password, int keep, QLWPSecureText* opened);
  // The opened password of a field: 0 or 60020000 (nothing opened).
  int OpenPassword(const std::string& field, QLWPSecureText& opened);
  // Up to three fields opened at once: 0 or 60020000; absent fields open
  // to empty texts.
  int OpenFields(const std::string& a, const std::string& b, const std::string& c, QLWPSecureText& outA,
                 QLWPSecureText& outB, QLWPSecureText& outC);
  // The entry at index with its password tested and its keys loaded, for
  // the exports: 0 or a code.
  int ExportCerts(int index, const std::string& password, QLWP_CertList_tag** entry, QLWPSecureText& opened);
  // Writes a set on medium (volume index for 1) without backups and puts
  // the finder's medium back.
  int SaveOnMedium(int medium, int index, int caCode, const std::string& dn, const storefile::SetPart parts[5],
                   unsigned drop = 0);
  // The disk-medium steps of issue (opened password), renewal and
  // revocation. Renewal kind 0 updates the sign certificate, 2 asks for a
  // key-management certificate; newPassword (opened) re-encrypts the new keys.
  int IssueCertificate_Disk(const std::string& refNum, const std::string& authCode, const std::string& password,
                            int index);
  // The new password of a renewal and its confirmation, opened and held to
  // the renewal's rules (the confirmation a page must send, the stored
  // policy): 0 with the opened password, or the refusal recorded.
  int CheckRenewalPassword(const std::string& newPassword, const std::string& confirm, QLWPSecureText& opened);
  // What a renewal under a new password would refuse before it asks the CA,
  // asked before the set's password changes: 0 or the refusal recorded.
  int RefuseRenewalBeforeChange(const std::string& newPassword, const std::string& confirm);
  // held: the set's hold, when the caller took it already.
  int UpdateCertificateEx_Disk(const std::string& newPassword, const std::string& confirm,
                               const storefile::ExchangeHold* held = nullptr);
  int UpdateCertificate_Disk(int kind, const QLWPSecureText* newPassword,
                             const storefile::ExchangeHold* held = nullptr);
  // 41130000 recorded when an exchange with a CA (other than the finder's
  // own) holds the listed set at index, 41210000 when the way to its folder
  // meets a link the write would not follow, so a write of it is refused
  // before any password is tried; 0 otherwise, also when there is no such
  // entry.
  int RefuseIfSetHeld(int index);
  // The same for the set a copy of the listed set at index would write on
  // medium (volume driveIndex), named by the listed certificate's subject.
  int RefuseIfCopyTargetHeld(int index, int medium, int driveIndex);
  int RevokeCertificate_Disk(int reason, int deleteAfter);
  int ImportPfxCert_Disk(const std::vector<unsigned char>& pfx, const std::string& pfxPassword,
                         const std::string& certPassword, int medium, int index, int kind);
  // Before an import, a copy or an issue writes parts (keys under password)
  // as the set of dn on medium: a set there whose signing certificate
  // differs is replaced only by a certificate that chains to a trust root
  // (the store's CA file and caPubs are candidates, never anchors), else
  // 41230000 and nothing is written. A set that holds this certificate with
  // its own key, and a key-management key if any, under password is left as
  // it is (*alreadyStored, nothing to write); any other is written anew.
  // Key-management files the save does not bring stay only when their key
  // opens under password; else *drop names them for the save to remove.
  // Whatever the save will replace or remove is first copied into the
  // recovery folder, named in *kept. 0 or a code.
  int CheckSetReplacement(int medium, int volume, int caCode, const std::string& dn,
                          const storefile::SetPart parts[5], const _UString& caPubs, const std::string& password,
                          std::string* kept, bool* alreadyStored, unsigned* drop);
  // After the save of a checked replacement (rc its result): the message
  // names the copy of the old set, or the copy goes when nothing was written.
  void FinishSetReplacement(int rc, const std::string& kept);
  int VerifyCertWithCRL(const unsigned char* cert, size_t length, bool flag);

  int medium_ = 0;
  bool npki_ = true;
  bool gpki_ = false;
  bool mpki_ = false;
  bool milpki_ = false;
  bool gpkic1_ = false;
  bool gpkic2_ = false;
  int language_ = 0;
  int keyCipher_ = 440;
  int envelopeCipher_ = 1022;
  int signatureAlgorithm_ = 1100;
  int rsaScheme_ = 32;
  std::string caHost_;
  int caPort_ = 0;
  std::string dirHost_;
  int dirPort_ = 0;
  int keyboardVendor_ = 0;
  std::string keyboardVendorData_;
  int passwordLevel_ = 0;
  int passwordMin_ = 8;
  int passwordMax_ = 64;
  PasswordOpener opener_;
  QLWPFindCert finder_;
  QLWPFindCertEtc pfxFinder_;
  QLWPCertInfo certInfo_;
};

#ifdef QUELLON_TEST_HOOKS
namespace clocktest {
// Takes the place of the system clock for SetSystemTimeFromTimeServer: it
// receives the seconds that would be set and answers 0 or an errno value.
// Null restores the system clock.
void SetClockSetter(int (*setter)(long long seconds));
// Whether this process may set the system clock (CAP_SYS_TIME).
bool ProcessMaySetClock();
}  // namespace clocktest
#endif

}  // namespace qlwtoolkitV2
