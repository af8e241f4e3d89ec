// The signing manager: parses a posted JSON request, finds its operation by
// name in the table of signing operations, runs the operation's handler
// under the manager's lock and answers with a complete HTTP response. It
// also owns the reply writers that every handler uses, which keep replies
// UTF-8 even when a library hands back CP949 text.
#pragma once

#include <mutex>
#include <string>

#include <json/json.h>

class VXSIGNOPERMGR {
 public:
  // Stores in *response a zero-terminated, complete HTTP answer (calloc'd;
  // the caller frees it) and returns the operation's result code.
  static int HandleOperation(void* context, const char* body, int length, char** response);
  // The same for a body in a malloc'd block of `size` bytes that the
  // manager takes: it is wiped and freed (and `body` set to null) as soon as
  // it is parsed, so a large request is not held as text while it is
  // handled.
  static int HandleOwnedBody(void* context, char*& body, size_t size, int length, char** response);

  // Reply writers.
  static void SetJSONValue(const char* text, Json::Value& array);
  static void SetArrayValue(const char* text, Json::Value& array);
  static void SetStringData(const char* name, const char* text, Json::Value& reply);
  static void SetErrorCodeNMessage(int code, Json::Value& reply);
  static void SetErrorCodeNMessage(int code, const char* text, Json::Value& reply);
  // As SetErrorCodeNMessage; a success keeps the toolkit's note when it
  // left one (the recovery folder of a set an import or issue replaced).
  static void SetResultWithNote(int code, Json::Value& reply);

  // Reads the password member `name`; with seckeyboard 2 the member is a
  // secure-keyboard field object resolved by the toolkit. 0, -1 or the
  // toolkit's code.
  static int GetPassword(const char* name, int seckeyboard, Json::Value& request, std::string& out);

  // Clears the toolkit's certificate list under mtx.
  static void ClearAllUserCertList();

  // Serialises clearing the toolkit's certificate list.
  static std::mutex mtx;

  // Settings and status operations.
  static int GetVersion(const char* sessionID, Json::Value& reply);
  static int InitQuellonWebToolkit(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int GetCertForKeyboardEncrypt(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int SetSecureField(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int GetLastErrorCode(const char* sessionID, Json::Value& reply);
  static int GetLastErrorMessage(const char* sessionID, Json::Value& reply);
  static int GetLocale(const char* sessionID, Json::Value& reply);
  static int GetMacAddress(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int CheckPasswdCombination(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int CheckNewPasswdCombination(const char* sessionID, Json::Value& request, Json::Value& reply);

  // Certificate list operations and the password check.
  static int GetDiskList(const char* sessionID, Json::Value& reply);
  static int GetAllUserCertListNum(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int GetSignCertFromCertList(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int ClearAllUserCertList(const char* sessionID, Json::Value& reply);
  static int GetPfxCertList(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int GetCACertificates(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int GetCertPath(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int CheckPassword(const char* sessionID, Json::Value& request, Json::Value& reply);

  // Device and media operations.
  static int SetMobileOptions(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int GetHSMList(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int SetUSIMOptions(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int IsInstalledUSIMModule(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int CheckScardConnected(const char* sessionID, Json::Value& reply);
  static int CheckSCardPin(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int IsSDInstalled(const char* sessionID, Json::Value& reply);
  static int GetSDList(const char* sessionID, Json::Value& reply);
  static int GetBackupedDriveList(const char* sessionID, Json::Value& reply);
  static int BackupToUSB(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int RecoverFromUSB(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int GetBackupedSlot(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int GetBackupedCertList(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int IsUBIkeyInstalled(const char* sessionID, Json::Value& reply);

  // Signing, verification, envelope, encryption and hash operations.
  static int GetSignDataP1(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int GetSignDataP7(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int GetSignFileP7(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int MakeXMLDSIG(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int VerifyP1SignData(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int VerifySignedData(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int VerifySignedFile(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int GetRValueFromKey(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int EnvelopData(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int DeEnvelopData(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int EncryptData(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int EncryptDataWithSymmKey(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int DecryptDataWithSymmKey(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int MakeHash(const char* sessionID, Json::Value& request, Json::Value& reply);

  // Certificate management, certificate checks and the identity check.
  static int CopyCert(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int DeleteCert(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int ChangePassword(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int ImportCert(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int ExportCert(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int ExportCertEx(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int ImportCertEx(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int VerifyCertificate(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int VerifyVID(const char* sessionID, Json::Value& request, Json::Value& reply);

  // The CA's servers and the time server.
  static int CheckConnectToCAServer(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int SetSystemTimeFromTimeServer(const char* sessionID, Json::Value& request, Json::Value& reply);
  // Certification-authority operations.
  static int IssueCertificate(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int RenewCertificate(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int RevokeCertificate(const char* sessionID, Json::Value& request, Json::Value& reply);
  static int IssueKMCertificate(const char* sessionID, Json::Value& request, Json::Value& reply);

 private:
  // Both forms of HandleOperation; `owned`, when given, is the body's block.
  static int Handle(void* context, const char* body, int length, char** response, char** owned, size_t ownedSize);
};

// Result codes of the service.
constexpr int kResultNoRequest = 30000000;
constexpr int kResultParseFailed = 30010000;
constexpr int kResultUnknownOperation = 30040000;
constexpr int kResultInternalError = 30070000;
