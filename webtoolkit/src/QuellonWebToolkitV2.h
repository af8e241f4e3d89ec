// The web signing toolkit's flat interface. Every function works on the one
// process-wide toolkit object and takes the library's lock for its work
// (but for a wait on an outside server, see the end of this file), so
// callers on the service's worker threads may call in at any time.
//
// Conventions shared by all entry points:
// - Result 0 is success; any other value is an 8-digit toolkit code (or a
//   PKI toolkit code taken over unchanged) that is also kept as the last
//   error. Count queries return -1 on failure instead.
// - Refused inputs answer 40030000 without reaching the toolkit object.
// - char** outputs receive a calloc'd copy (two zero bytes after the text)
//   that the caller releases with QLWT_Free; they are left untouched when
//   the result text is empty, so pass them initialised to null.
// - char* outputs receive the text with its terminator: a volume name needs
//   256 bytes, a file path 1024; QLWT_GetLastErrorMessage writes at most 256.
// Text arguments are std::string references, so the caller and the library
// must be built against one standard-library ABI.
#pragma once

#include <string>

#include "QLExport.h"

// Binary values and certificates cross as Base64 text; file paths taken by
// the file operations are Base64 texts of the path.

// Errors and settings.
QL_EXTERN_C QL_EXPORT void QLWT_Free(void** p);
QL_EXTERN_C QL_EXPORT int QLWT_GetLastErrorCode();
QL_EXTERN_C QL_EXPORT void QLWT_GetLastErrorMessage(int code, char* dst);
QL_EXTERN_C QL_EXPORT void QLWT_SetLanguage(int language);
QL_EXTERN_C QL_EXPORT void QLWT_SetPKI(const std::string& kinds);

// Volumes, certificate lists and the selected set.
QL_EXTERN_C QL_EXPORT int QLWT_GetDiskListNum();
QL_EXTERN_C QL_EXPORT int QLWT_GetDiskDriveName(int index, char* dst);
QL_EXTERN_C QL_EXPORT int QLWT_GetAllUserCertListNum(int medium, int index, const std::string& pin);
QL_EXTERN_C QL_EXPORT void QLWT_ClearAllUserCertList();
QL_EXTERN_C QL_EXPORT int QLWT_GetUserSignCertFromCertList(int index, char** cert, char** path);
QL_EXTERN_C QL_EXPORT int QLWT_GetUserKmCertFromCertList(int index, char** cert);
QL_EXTERN_C QL_EXPORT int QLWT_SetCurrentUserCertSet(int index, const std::string& password);
QL_EXTERN_C QL_EXPORT int QLWT_CheckUserCertPassword(int index, const std::string& password);
QL_EXTERN_C QL_EXPORT int QLWT_GetCertPath(int index, char** out);
QL_EXTERN_C QL_EXPORT int QLWT_GetUserCARootCACerts(int index, char** caCert, char** rootCert,
                                                    char** rootCertHash);

// Signing and verification.
QL_EXTERN_C QL_EXPORT int QLWT_MakeSignedData(int usim, int withContent, const std::string& data,
                                              const std::string& charset, const std::string& serverCert,
                                              char** signedData, char** usimExtra, char** vid);
QL_EXTERN_C QL_EXPORT int QLWT_MakeSignedDataWithHash(int usim, const std::string& hashAlg, const std::string& hash,
                                                      const std::string& serverCert, int authAttr,
                                                      char** signedData, char** usimExtra, char** vid);
QL_EXTERN_C QL_EXPORT int QLWT_MakeP7SignedDataFromFile(int usim, const std::string& pathB64, int withContent,
                                                        char** signedData);
QL_EXTERN_C QL_EXPORT int QLWT_MakeP7SignedDataFromFileToFile(int usim, const std::string& pathB64, int withContent,
                                                              int outKind, const std::string& outPathB64,
                                                              int overwrite);
QL_EXTERN_C QL_EXPORT int QLWT_VerifySignedData(const std::string& signedB64, char** content);
QL_EXTERN_C QL_EXPORT int QLWT_VerifySignedData_NoContents(const std::string& contentB64,
                                                           const std::string& signedB64);
QL_EXTERN_C QL_EXPORT int QLWT_VerifySignedFile(int signedKind, const std::string& signedInput, int outKind,
                                                const std::string& outPathB64, char** content, char** signerCert);
QL_EXTERN_C QL_EXPORT int QLWT_VerifySignedFile_NoContents(const std::string& contentPathB64, int signedKind,
                                                           const std::string& signedInput, int outKind,
                                                           const std::string& outPathB64, char** content,
                                                           char** signerCert);
QL_EXTERN_C QL_EXPORT int QLWT_GenSignatureValue(int usim, const std::string& data, const std::string& serverCert,
                                                 char** signature, char** usimExtra, char** vid);
QL_EXTERN_C QL_EXPORT int QLWT_VerifySignatureValueWithCert(const std::string& data, const std::string& signature,
                                                            const std::string& cert);
QL_EXTERN_C QL_EXPORT int QLWT_VerifySignatureValue(const std::string& data, const std::string& signature);
QL_EXTERN_C QL_EXPORT int QLWT_VerifyCertBasicAndChain(int index);
QL_EXTERN_C QL_EXPORT int QLWT_VerifyCertWithCRL(int index);
QL_EXTERN_C QL_EXPORT int QLWT_MakeXMLDSIG(int usim, const std::string& xmlB64, int mode,
                                           const std::string& serverCert, char** signedXml, char** usimExtra,
                                           char** vid);

// Envelopes, hashes, data encryption and identity.
QL_EXTERN_C QL_EXPORT int QLWT_MakeEnvelopedData(int certKind, const std::string& recipientCert,
                                                 const std::string& data, char** out);
QL_EXTERN_C QL_EXPORT int QLWT_DeEnvelopedData(int certKind, const std::string& envelopedB64, char** out);
QL_EXTERN_C QL_EXPORT int QLWT_MakeHashData(const std::string& dataB64, const std::string& alg, char** out);
QL_EXTERN_C QL_EXPORT int QLWT_MakeHashDataFile(const std::string& pathB64, const std::string& alg, char** out);
QL_EXTERN_C QL_EXPORT int QLWT_EncryptData(const std::string& dataB64, char** out);
QL_EXTERN_C QL_EXPORT int QLWT_EncryptDataWithSymmKey(const std::string& alg, const std::string& key,
                                                      const std::string& dataB64, const std::string& charset,
                                                      char** out);
QL_EXTERN_C QL_EXPORT int QLWT_DecryptDataWithSymmKey(const std::string& alg, const std::string& key,
                                                      const std::string& encryptedB64,
                                                      const std::string& fromCharset, const std::string& charset,
                                                      char** out);
QL_EXTERN_C QL_EXPORT int QLWT_VerifyIdentifyUserCert(int usim, int index, const std::string& password,
                                                      int userInput, const std::string& idNumber);
QL_EXTERN_C QL_EXPORT int QLWT_GetRValueFromKey(int index, const std::string& password, char** out);

// Certificate management.
QL_EXTERN_C QL_EXPORT int QLWT_GetPfxCertList(const std::string& pathB64, const std::string& password);
QL_EXTERN_C QL_EXPORT int QLWT_GetPfxCertListString(const std::string& pfxB64, const std::string& password);
QL_EXTERN_C QL_EXPORT int QLWT_ExportPfxCertToTmpfile(void* caller, int index, const std::string& password,
                                                      char* dst);
QL_EXTERN_C QL_EXPORT int QLWT_ExportPfxCertString_Tavro(int index, const std::string& password, char** pfxB64);
QL_EXTERN_C QL_EXPORT int QLWT_ImportPfxCert(const std::string& path, const std::string& password, int medium,
                                             int index, const std::string& pin);
QL_EXTERN_C QL_EXPORT int QLWT_ImportPfxCertString(const std::string& pfxB64, const std::string& password,
                                                   int medium, int index, const std::string& pin);
QL_EXTERN_C QL_EXPORT int QLWT_ImportPfxCertString_Tavro(const std::string& pfxB64, const std::string& pfxPassword,
                                                         const std::string& certPassword, int medium, int index,
                                                         const std::string& pin);
QL_EXTERN_C QL_EXPORT int QLWT_CopyCert(int index, const std::string& password, int medium, int driveIndex,
                                        const std::string& pin);
QL_EXTERN_C QL_EXPORT int QLWT_DeleteCert(int index, const std::string& password);
QL_EXTERN_C QL_EXPORT int QLWT_ChangeUserCertPassword(int index, const std::string& oldPassword,
                                                      const std::string& newPassword);
QL_EXTERN_C QL_EXPORT int QLWT_CheckPasswdCombination(const std::string& password, int min, int max, int level);
QL_EXTERN_C QL_EXPORT int QLWT_CheckNewPasswdCombination(const std::string& password, const std::string& confirm,
                                                         int min, int max, int level);

// Certification authority and time.
QL_EXTERN_C QL_EXPORT void QLWT_SetCAInfo(const std::string& host, int port);
QL_EXTERN_C QL_EXPORT int QLWT_IssueCertificate(const std::string& refNum, const std::string& authCode,
                                                const std::string& password, const std::string& confirm,
                                                int medium, int index, const std::string& pin);
QL_EXTERN_C QL_EXPORT int QLWT_IssueCertificate_KMCert();
QL_EXTERN_C QL_EXPORT int QLWT_UpdateCertificateEx(int usim, const std::string& newPassword,
                                                   const std::string& confirm, char** out);
// A renewal under a new password as one step: the set at index is taken
// for the exchange with the CA before its password changes to newPassword,
// then it is selected under that password and renewed.
QL_EXTERN_C QL_EXPORT int QLWT_RenewCertificate(int index, const std::string& oldPassword,
                                                const std::string& newPassword, const std::string& confirm);
QL_EXTERN_C QL_EXPORT int QLWT_RevokeCertificate(int reason, int deleteAfter);
QL_EXTERN_C QL_EXPORT int QLWT_CheckConnectCaSvr(const std::string& caHost, int caPort, const std::string& dirHost,
                                                 int dirPort);
QL_EXTERN_C QL_EXPORT int QLWT_SetSystemTimeFromTimeServer(const std::string& host, int port);

// Secure keyboard and host.
QL_EXTERN_C QL_EXPORT int QLWT_SetKeyboardModule(int vendor);
QL_EXTERN_C QL_EXPORT int QLWT_SetSecureField(int vendor, const std::string& data);
QL_EXTERN_C QL_EXPORT int QLWT_GetCertForKeyboardEncrypt(char** out);
QL_EXTERN_C QL_EXPORT int QLWT_GetAhnlabEncData(const char* pageId, const char* inputId, char** out);
QL_EXTERN_C QL_EXPORT int QLWT_GetMacAddress(int mode, char** out);

// Media and devices this platform does not have; each answers 40010000
// after its own checks (the count-like queries -1 unless a GPKI kind is on).
QL_EXTERN_C QL_EXPORT int QLWT_GetBackupedListNum();
QL_EXTERN_C QL_EXPORT int QLWT_GetBackupedDriveName(int index, char* dst);
QL_EXTERN_C QL_EXPORT int QLWT_GetHSMInstallListNum(int listType);
QL_EXTERN_C QL_EXPORT int QLWT_GetHSMInstallDriverName(int index, char* dst);
QL_EXTERN_C QL_EXPORT int QLWT_IsSecureDiskInstlled();
QL_EXTERN_C QL_EXPORT int QLWT_IsUBIkeyInstalled();
QL_EXTERN_C QL_EXPORT int QLWT_GetSDListNum();
QL_EXTERN_C QL_EXPORT int QLWT_GetSDDriverName(int index, char* dst);
QL_EXTERN_C QL_EXPORT int QLWT_CheckPinNumberHsm(int index, const std::string& pin);
QL_EXTERN_C QL_EXPORT int QLWT_CheckPinNumberSCard(const std::string& pin);
QL_EXTERN_C QL_EXPORT int QLWT_CheckSmartCard();
QL_EXTERN_C QL_EXPORT int QLWT_IsInstalledUSIMModule(int vendor, int checkOnly);
QL_EXTERN_C QL_EXPORT int QLWT_SetUBIKeyEnvInfo(const std::string& version, const std::string& siteInfo,
                                                const std::string& securityInfo, const std::string& downloadURL);
QL_EXTERN_C QL_EXPORT int QLWT_SetUSIMOptions(int siteCode, int modCode, const std::string& siteURL,
                                              const std::string& serviceIP, int servicePort,
                                              const std::string& downloadURL);
QL_EXTERN_C QL_EXPORT int QLWT_BackupToUSB(int index, int drive, const std::string& password);
QL_EXTERN_C QL_EXPORT int QLWT_GetBackupedSlot(int drive, int* slot);
QL_EXTERN_C QL_EXPORT int QLWT_GetBackupedSlotNum(int drive, int* count);
QL_EXTERN_C QL_EXPORT int QLWT_GetBakupedCert(int slot, char** out);
QL_EXTERN_C QL_EXPORT int QLWT_RecoverFromUSB(int index, int drive, const std::string& password);
QL_EXTERN_C QL_EXPORT int QLWT_GetTokenInfo(int kind, char** out);

// Waits on outside servers. The operations that wait on a server the page
// names (certificate issue, renewal, revocation and key-management issue,
// the CA reachability check, the time server, a revocation-list check, CA
// certificates from the directory) let go of the library's lock for the
// wait itself, so other callers go on meanwhile. An embedder that holds a
// lock of its own around its calls gives leave (lets go of it on the
// calling thread) and enter (takes it back); enter runs before the library
// takes its own lock back. Either null removes both. Between the leave and
// the enter other calls may run and change the last error: a caller that
// reads the last error after such an operation must keep other callers out
// with its own lock, as the service does.
QL_EXTERN_C QL_EXPORT void QLWT_SetOutsideWaitHooks(void (*leave)(), void (*enter)());
// Ends those waits at once, the ones under way and every later one, in the
// web toolkit and in the PKI toolkit beneath it: each operation goes on as
// after a connection that broke (a renewal puts the old set back and keeps
// the new keys in the recovery folder, an issue keeps them there). For an
// embedder that is stopping; it lasts for the process and takes no lock.
QL_EXTERN_C QL_EXPORT void QLWT_EndOutsideWaits();
