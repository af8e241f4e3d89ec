// The web toolkit entry points the signing manager's handlers call, gathered
// in one table. Handlers call through Current(), which is the library's own
// QLWT_ functions unless a test has installed a recording stand-in, so each
// handler's calls and replies can be checked without a certificate store.
#pragma once

#include <cstddef>
#include <string>

// The path buffer of the save-panel export: the toolkit copies at most this
// many bytes, terminator included, and refuses a longer path.
constexpr size_t kExportPathCapacity = 1024;

struct WebToolkitCalls {
  void (*Free)(void** p);
  int (*GetLastErrorCode)();
  void (*GetLastErrorMessage)(int code, char* dst);
  void (*SetLanguage)(int language);
  void (*SetPKI)(const std::string& kinds);
  void (*ClearAllUserCertList)();

  int (*SetKeyboardModule)(int vendor);
  int (*SetSecureField)(int vendor, const std::string& data);
  int (*GetCertForKeyboardEncrypt)(char** out);
  int (*GetAhnlabEncData)(const char* pageId, const char* inputId, char** out);
  int (*GetMacAddress)(int mode, char** out);
  int (*CheckPasswdCombination)(const std::string& password, int min, int max, int level);
  int (*CheckNewPasswdCombination)(const std::string& password, const std::string& confirm, int min, int max,
                                   int level);

  int (*GetBackupedListNum)();
  int (*GetBackupedDriveName)(int index, char* dst);
  int (*GetHSMInstallListNum)(int listType);
  int (*GetHSMInstallDriverName)(int index, char* dst);
  int (*IsSecureDiskInstlled)();
  int (*IsUBIkeyInstalled)();
  int (*GetSDListNum)();
  int (*GetSDDriverName)(int index, char* dst);
  int (*CheckPinNumberSCard)(const std::string& pin);
  int (*CheckSmartCard)();
  int (*IsInstalledUSIMModule)(int vendor, int checkOnly);
  int (*SetUBIKeyEnvInfo)(const std::string& version, const std::string& siteInfo,
                          const std::string& securityInfo, const std::string& downloadURL);
  int (*SetUSIMOptions)(int siteCode, int modCode, const std::string& siteURL, const std::string& serviceIP,
                        int servicePort, const std::string& downloadURL);
  int (*BackupToUSB)(int index, int drive, const std::string& password);
  int (*GetBackupedSlot)(int drive, int* slot);
  int (*GetBackupedSlotNum)(int drive, int* count);
  int (*GetBakupedCert)(int slot, char** out);
  int (*RecoverFromUSB)(int index, int drive, const std::string& password);

  // Certificate lists, the PFX list and the password check.
  int (*GetDiskListNum)();
  int (*GetDiskDriveName)(int index, char* dst);
  int (*GetAllUserCertListNum)(int medium, int index, const std::string& pin);
  int (*GetUserSignCertFromCertList)(int index, char** cert, char** path);
  int (*GetPfxCertList)(const std::string& pathB64, const std::string& password);
  int (*GetPfxCertListString)(const std::string& pfxB64, const std::string& password);
  int (*GetUserCARootCACerts)(int index, char** caCert, char** rootCert, char** rootCertHash);
  int (*GetCertPath)(int index, char** out);
  int (*CheckUserCertPassword)(int index, const std::string& password);

  // Signing, verification, envelopes, encryption and hashes.
  int (*SetCurrentUserCertSet)(int index, const std::string& password);
  int (*GetTokenInfo)(int kind, char** out);
  int (*GenSignatureValue)(int flag, const std::string& data, const std::string& serverCert, char** signature,
                           char** cert, char** encR);
  int (*MakeSignedData)(int flag, int withContent, const std::string& data, const std::string& charset,
                        const std::string& serverCert, char** signedData, char** cert, char** encR);
  int (*MakeSignedDataWithHash)(int flag, const std::string& hashAlg, const std::string& hash,
                                const std::string& serverCert, int authAttr, char** signedData, char** cert,
                                char** encR);
  int (*MakeP7SignedDataFromFile)(int flag, const std::string& pathB64, int withContent, char** signedData);
  int (*MakeP7SignedDataFromFileToFile)(int flag, const std::string& pathB64, int withContent, int outKind,
                                        const std::string& outPathB64, int overwrite);
  int (*VerifySignatureValueWithCert)(const std::string& data, const std::string& signature,
                                      const std::string& cert);
  int (*VerifySignatureValue)(const std::string& data, const std::string& signature);
  int (*VerifySignedData)(const std::string& signedB64, char** content);
  int (*VerifySignedData_NoContents)(const std::string& contentB64, const std::string& signedB64);
  int (*VerifySignedFile)(int signedKind, const std::string& signedInput, int outKind, const std::string& outPathB64,
                          char** content, char** signerCert);
  int (*VerifySignedFile_NoContents)(const std::string& contentPathB64, int signedKind,
                                     const std::string& signedInput, int outKind, const std::string& outPathB64,
                                     char** content, char** signerCert);
  int (*GetRValueFromKey)(int index, const std::string& password, char** out);
  int (*MakeEnvelopedData)(int certKind, const std::string& recipientCert, const std::string& data, char** out);
  int (*DeEnvelopedData)(int certKind, const std::string& envelopedB64, char** out);
  int (*EncryptData)(const std::string& dataB64, char** out);
  int (*EncryptDataWithSymmKey)(const std::string& alg, const std::string& key, const std::string& dataB64,
                                const std::string& charset, char** out);
  int (*DecryptDataWithSymmKey)(const std::string& alg, const std::string& key, const std::string& encryptedB64,
                                const std::string& fromCharset, const std::string& charset, char** out);
  int (*MakeHashData)(const std::string& dataB64, const std::string& alg, char** out);
  int (*MakeHashDataFile)(const std::string& pathB64, const std::string& alg, char** out);
  // XML signatures (mode 0: the document signed; 1: the signature alone).
  int (*MakeXMLDSIG)(int flag, const std::string& xmlB64, int mode, const std::string& serverCert, char** signedXml,
                     char** cert, char** encR);

  // Certificate management, chain checks and the identity check.
  int (*CopyCert)(int index, const std::string& password, int medium, int driveIndex, const std::string& pin);
  int (*DeleteCert)(int index, const std::string& password);
  int (*ChangeUserCertPassword)(int index, const std::string& oldPassword, const std::string& newPassword);
  int (*ImportPfxCert)(const std::string& path, const std::string& password, int medium, int index,
                       const std::string& pin);
  int (*ImportPfxCertString)(const std::string& pfxB64, const std::string& password, int medium, int index,
                             const std::string& pin);
  // dst holds kExportPathCapacity bytes.
  int (*ExportPfxCertToTmpfile)(void* caller, int index, const std::string& password, char* dst);
  int (*ExportPfxCertString_Tavro)(int index, const std::string& password, char** pfxB64);
  int (*ImportPfxCertString_Tavro)(const std::string& pfxB64, const std::string& pfxPassword,
                                   const std::string& certPassword, int medium, int index, const std::string& pin);
  int (*VerifyCertBasicAndChain)(int index);
  int (*VerifyCertWithCRL)(int index);
  int (*VerifyIdentifyUserCert)(int flag, int index, const std::string& password, int userInput,
                                const std::string& idNumber);

  // The CA's servers and the time server.
  int (*CheckConnectCaSvr)(const std::string& caHost, int caPort, const std::string& dirHost, int dirPort);
  int (*SetSystemTimeFromTimeServer)(const std::string& host, int port);
  // Certification authority: issue, renewal, key-management issue, revocation.
  void (*SetCAInfo)(const std::string& host, int port);
  int (*IssueCertificate)(const std::string& refNum, const std::string& authCode, const std::string& password,
                          const std::string& confirm, int medium, int index, const std::string& pin);
  int (*UpdateCertificateEx)(int flag, const std::string& newPassword, const std::string& confirm, char** out);
  // Renewal under a new password: the password change, the selection and
  // the renewal as one call, the set held for the exchange from the start.
  int (*RenewCertificate)(int index, const std::string& oldPassword, const std::string& newPassword,
                          const std::string& confirm);
  int (*IssueCertificate_KMCert)();
  int (*RevokeCertificate)(int reason, int deleteAfter);

  // The table in use.
  static const WebToolkitCalls& Current();
  // The library's own functions.
  static const WebToolkitCalls& Library();
  // Makes `calls` current (null restores the library's) and returns the
  // previous table. Only tests swap it, while no request runs.
  static const WebToolkitCalls* Install(const WebToolkitCalls* calls);
};
