#include "VXSIGNOPERMGR.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include <openssl/crypto.h>

#include "CEncodeUtil.h"
#include "UTIL.h"
#include "HandlerSupport.h"
#include "JSONEX.h"
#include "JsonAnswer.h"
#include "JsonLogMask.h"
#include "LOG.h"
#include "QuellonWebToolkitV2.h"
#include "WebToolkitCalls.h"

std::mutex VXSIGNOPERMGR::mtx;

namespace {

using quellon::service::MaskSecretMembersTo;

// Pages send flat objects a few levels deep; the parser and the value tree
// recurse once per level, so a body nested deeper than this is refused
// before it can exhaust a worker's stack.
constexpr int kMaxNesting = 64;
// Session ids and operation names are kept in fixed fields by the pages'
// scripts and the log; longer ones are answered with an empty object.
constexpr size_t kMaxSessionID = 30;
constexpr size_t kMaxOperation = 32;

const char kMsgNoRequest[] = "request 획득에 실패했습니다.";
const char kMsgParseFailed[] = "json 데이터 parsing에 실패했습니다.";
const char kMsgUnknownOperation[] = "지원하지 않는 operation입니다.";
const char kMsgInternalError[] = "내부적인 오류로 더 이상 기능을 실행할 수 없습니다.";

using ReplyHandler = int (*)(const char*, Json::Value&);
using RequestHandler = int (*)(const char*, Json::Value&, Json::Value&);
using ContextHandler = int (*)(void*, const char*, Json::Value&, Json::Value&);

struct OperationSlot {
  char name[32];
  ReplyHandler reply;
  RequestHandler request;
  ContextHandler context;
};

// The signing operations in the order pages have always been matched. A slot
// without a handler answers as an unknown operation until its operation is
// built.
const OperationSlot kOperations[61] = {
    {"GetVersion", VXSIGNOPERMGR::GetVersion, nullptr, nullptr},
    {"InitQuellonWebToolkit", nullptr, VXSIGNOPERMGR::InitQuellonWebToolkit, nullptr},
    {"GetCertForKeyboardEncrypt", nullptr, VXSIGNOPERMGR::GetCertForKeyboardEncrypt, nullptr},
    {"SetSecureField ", nullptr, VXSIGNOPERMGR::SetSecureField, nullptr},
    {"GetLastErrorCode", VXSIGNOPERMGR::GetLastErrorCode, nullptr, nullptr},
    {"GetLastErrorMessage", VXSIGNOPERMGR::GetLastErrorMessage, nullptr, nullptr},
    {"GetDiskList", VXSIGNOPERMGR::GetDiskList, nullptr, nullptr},
    {"SetMobileOptions", nullptr, VXSIGNOPERMGR::SetMobileOptions, nullptr},
    {"GetHSMList", nullptr, VXSIGNOPERMGR::GetHSMList, nullptr},
    {"SetUSIMOptions", nullptr, VXSIGNOPERMGR::SetUSIMOptions, nullptr},
    {"IsInstalledUSIMModule", nullptr, VXSIGNOPERMGR::IsInstalledUSIMModule, nullptr},
    {"GetAllUserCertListNum", nullptr, VXSIGNOPERMGR::GetAllUserCertListNum, nullptr},
    {"GetSignCertFromCertList", nullptr, VXSIGNOPERMGR::GetSignCertFromCertList, nullptr},
    {"ClearAllUserCertList", VXSIGNOPERMGR::ClearAllUserCertList, nullptr, nullptr},
    {"CopyCert", nullptr, VXSIGNOPERMGR::CopyCert, nullptr},
    {"DeleteCert", nullptr, VXSIGNOPERMGR::DeleteCert, nullptr},
    {"ChangePassword", nullptr, VXSIGNOPERMGR::ChangePassword, nullptr},
    {"ImportCert", nullptr, VXSIGNOPERMGR::ImportCert, nullptr},
    {"ExportCert", nullptr, VXSIGNOPERMGR::ExportCert, nullptr},
    {"GetPfxCertList", nullptr, VXSIGNOPERMGR::GetPfxCertList, nullptr},
    {"VerifyCertificate", nullptr, VXSIGNOPERMGR::VerifyCertificate, nullptr},
    {"GetCACertificates", nullptr, VXSIGNOPERMGR::GetCACertificates, nullptr},
    {"CheckPassword", nullptr, VXSIGNOPERMGR::CheckPassword, nullptr},
    {"CheckSCardConnected", VXSIGNOPERMGR::CheckScardConnected, nullptr, nullptr},
    {"CheckSCardPin", nullptr, VXSIGNOPERMGR::CheckSCardPin, nullptr},
    {"GetSignDataP1", nullptr, VXSIGNOPERMGR::GetSignDataP1, nullptr},
    {"GetSignDataP7", nullptr, VXSIGNOPERMGR::GetSignDataP7, nullptr},
    {"GetSignFileP7", nullptr, VXSIGNOPERMGR::GetSignFileP7, nullptr},
    {"VerifyP1SignData", nullptr, VXSIGNOPERMGR::VerifyP1SignData, nullptr},
    {"VerifySignedData", nullptr, VXSIGNOPERMGR::VerifySignedData, nullptr},
    {"VerifyVID", nullptr, VXSIGNOPERMGR::VerifyVID, nullptr},
    {"ExportCertEx", nullptr, VXSIGNOPERMGR::ExportCertEx, nullptr},
    {"ImportCertEx", nullptr, VXSIGNOPERMGR::ImportCertEx, nullptr},
    {"MakeHash", nullptr, VXSIGNOPERMGR::MakeHash, nullptr},
    {"EnvelopData", nullptr, VXSIGNOPERMGR::EnvelopData, nullptr},
    {"DeEnvelopData", nullptr, VXSIGNOPERMGR::DeEnvelopData, nullptr},
    {"EncryptData", nullptr, VXSIGNOPERMGR::EncryptData, nullptr},
    {"EncryptDataWithSymmKey", nullptr, VXSIGNOPERMGR::EncryptDataWithSymmKey, nullptr},
    {"DecryptDataWithSymmKey", nullptr, VXSIGNOPERMGR::DecryptDataWithSymmKey, nullptr},
    {"IssueCertificate", nullptr, VXSIGNOPERMGR::IssueCertificate, nullptr},
    {"RenewCertificate", nullptr, VXSIGNOPERMGR::RenewCertificate, nullptr},
    {"RevokeCertificate", nullptr, VXSIGNOPERMGR::RevokeCertificate, nullptr},
    {"VerifySignedFile", nullptr, VXSIGNOPERMGR::VerifySignedFile, nullptr},
    {"CheckPasswdCombination", nullptr, VXSIGNOPERMGR::CheckPasswdCombination, nullptr},
    {"CheckNewPasswdCombination", nullptr, VXSIGNOPERMGR::CheckNewPasswdCombination, nullptr},
    {"IsSDInstalled", VXSIGNOPERMGR::IsSDInstalled, nullptr, nullptr},
    {"GetSDList", VXSIGNOPERMGR::GetSDList, nullptr, nullptr},
    {"GetBackupedDriveList", VXSIGNOPERMGR::GetBackupedDriveList, nullptr, nullptr},
    {"BackupToUSB", nullptr, VXSIGNOPERMGR::BackupToUSB, nullptr},
    {"RecoverFromUSB", nullptr, VXSIGNOPERMGR::RecoverFromUSB, nullptr},
    {"GetBackupedSlot", nullptr, VXSIGNOPERMGR::GetBackupedSlot, nullptr},
    {"GetMacAddress", nullptr, VXSIGNOPERMGR::GetMacAddress, nullptr},
    {"MakeXMLDSIG", nullptr, VXSIGNOPERMGR::MakeXMLDSIG, nullptr},
    {"GetBackupedCertList", nullptr, VXSIGNOPERMGR::GetBackupedCertList, nullptr},
    {"IssueKMCertificate", nullptr, VXSIGNOPERMGR::IssueKMCertificate, nullptr},
    {"CheckConnectToCAServer", nullptr, VXSIGNOPERMGR::CheckConnectToCAServer, nullptr},
    {"SetSystemTimeFromTimeServer", nullptr, VXSIGNOPERMGR::SetSystemTimeFromTimeServer, nullptr},
    {"IsUBIkeyInstalled", VXSIGNOPERMGR::IsUBIkeyInstalled, nullptr, nullptr},
    {"GetRValueFromKey", nullptr, VXSIGNOPERMGR::GetRValueFromKey, nullptr},
    {"GetCertPath", nullptr, VXSIGNOPERMGR::GetCertPath, nullptr},
    {"GetLocale", VXSIGNOPERMGR::GetLocale, nullptr, nullptr},
};

// A selection of a certificate set and its use by one request must not
// interleave with another request's, since the toolkit keeps one list and
// one selected set for the whole process. A handler whose toolkit call
// waits on an outside server lets go of it for the wait alone (the toolkit
// calls the hooks below), so such a wait never holds up other requests.
std::mutex g_handlerMutex;
// Whether this thread runs a handler, and so holds g_handlerMutex outside
// such waits.
thread_local bool t_inHandler = false;

void LeaveForOutsideWait() {
  if (t_inHandler) g_handlerMutex.unlock();
}

void EnterAfterOutsideWait() {
  if (t_inHandler) g_handlerMutex.lock();
}

const OperationSlot* FindOperation(const std::string& operation) {
  for (const OperationSlot& slot : kOperations) {
    size_t n = strnlen(slot.name, sizeof slot.name);
    if (operation.size() == n && memcmp(operation.data(), slot.name, n) == 0) return &slot;
  }
  return nullptr;
}

// Requests that carry a whole PFX in `input`.`inputdata` (inputtype 0; other
// types name a file there). A PFX in the log would let anyone who reads it
// guess its password offline, so it is treated like the member `pfx`.
const char* RequestSecretMember(const Json::Value& request) {
  std::string operation;
  JSONEX::GetStringValue("operation", request, operation);
  if (operation != "GetPfxCertList" && operation != "ImportCert") return nullptr;
  int inputtype = 0;
  static const char kInput[] = "input";
  const Json::Value* input = request.isObject() ? request.find(kInput, kInput + sizeof kInput - 1) : nullptr;
  if (input != nullptr && input->isObject()) JSONEX::GetIntValue("inputtype", *input, &inputtype);
  return inputtype == 0 ? "inputdata" : nullptr;
}

// Replies that carry decrypted data in `plaintext`.
const char* ReplySecretMember(const std::string& operation) {
  if (operation == "DeEnvelopData" || operation == "DecryptDataWithSymmKey") return "plaintext";
  return nullptr;
}

// The reply text rule: UTF-8 as it is, anything else taken as CP949. A text
// the CP949 tables cannot convert keeps its ASCII and gets "?" for every
// other byte, so the reply stays valid UTF-8 and the page still sees the
// readable part of the message.
std::string ReplyText(const char* text) {
  if (text == nullptr || *text == '\0') return std::string();
  if (UTIL::IsUTF8(reinterpret_cast<const unsigned char*>(text))) return std::string(text);
  unsigned char* converted = nullptr;
  int length = 0;
  if (CEncodeUtil::EncodeANSItoUTF8(text, &converted, &length) == 0 && converted != nullptr) {
    std::string out(reinterpret_cast<char*>(converted), length > 0 ? static_cast<size_t>(length) : 0);
    free(converted);
    return out;
  }
  free(converted);
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  }
  return out;
}

// Cutting a UTF-8 message at a byte count may split its last character,
// which would make the whole text fail the UTF-8 test and be misread as
// CP949; drop such a trailing fragment.
void DropTrailingPartialUTF8(char* text) {
  size_t n = strlen(text);
  size_t i = n;
  size_t back = 0;
  while (i > 0 && back < 4 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
    --i;
    ++back;
  }
  if (i == 0) return;
  unsigned char lead = static_cast<unsigned char>(text[i - 1]);
  size_t need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (lead >= 0xC0 && back < need) {
    char saved = text[i - 1];
    text[i - 1] = '\0';
    // Only when what stays is UTF-8; a CP949 message is left to the rule.
    if (UTIL::IsUTF8(reinterpret_cast<const unsigned char*>(text))) return;
    text[i - 1] = saved;
  }
}

// The JSON text of a framed answer (behind the blank line of the header).
const char* AnswerBody(const char* answer) {
  if (answer == nullptr) return "";
  const char* at = strstr(answer, "\r\n\r\n");
  return at ? at + 4 : "";
}

// Well-formed UTF-8 as RFC 3629 has it: no overlong forms, no surrogates,
// nothing above U+10FFFF. Stricter than the reply text rule, since a body
// is echoed back and logged.
bool IsStrictUTF8(const unsigned char* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (n - i <= extra) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (size_t k = 2; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// One log line: head, the text with its secret members masked, tail. The
// masked text is written as it is worked out rather than built: a request
// or answer may be hundreds of megabytes of Base64. The line is sized to
// the masked text, as a formatted line is.
void LogMasked(const char* sessionID, const std::string& head, const char* text, size_t length, const char* secret,
               const std::string& tail) {
  size_t masked = 0;
  MaskSecretMembersTo(text, length, {secret}, [&masked](const char*, size_t n) { masked += n; });
  LOG::WritePieces(sessionID, static_cast<int>(masked < 0x7FFFFF00 ? masked : 0x7FFFFF00),
                   [&](const quellon::LogWriter::Piece& put) {
                     put(head.data(), head.size());
                     MaskSecretMembersTo(text, length, {secret}, put);
                     put(tail.data(), tail.size());
                   });
}

bool ParseBody(const char* body, size_t length, Json::Value& request) {
  if (!IsStrictUTF8(reinterpret_cast<const unsigned char*>(body), length)) return false;
  if (quellon::service::JsonNestingAbove(body, length, kMaxNesting)) return false;
  try {
    // A body may be hundreds of megabytes of Base64.
    return quellon::service::ParseJsonText(body, length, request);
  } catch (const std::exception&) {
    request = Json::Value();
    return false;
  }
}

// Marks the thread as running a handler while it holds g_handlerMutex.
class InHandler {
 public:
  InHandler() { t_inHandler = true; }
  ~InHandler() { t_inHandler = false; }
  InHandler(const InHandler&) = delete;
  InHandler& operator=(const InHandler&) = delete;
};

int RunHandler(const OperationSlot& slot, void* context, const char* sessionID, Json::Value& request,
               Json::Value& reply) {
  static std::once_flag hooked;
  std::call_once(hooked, [] { QLWT_SetOutsideWaitHooks(LeaveForOutsideWait, EnterAfterOutsideWait); });
  std::lock_guard<std::mutex> lock(g_handlerMutex);
  InHandler marked;
  if (slot.reply) return slot.reply(sessionID, reply);
  if (slot.request) return slot.request(sessionID, request, reply);
  return slot.context(context, sessionID, request, reply);
}

}  // namespace

int VXSIGNOPERMGR::HandleOperation(void* context, const char* body, int length, char** response) {
  return Handle(context, body, length, response, nullptr, 0);
}

int VXSIGNOPERMGR::HandleOwnedBody(void* context, char*& body, size_t size, int length, char** response) {
  return Handle(context, body, length, response, &body, size);
}

int VXSIGNOPERMGR::Handle(void* context, const char* body, int length, char** response, char** owned,
                          size_t ownedSize) {
  Json::Value reply(Json::objectValue);
  Json::Value request;

  int result = 0;
  // Only an over-long session id or operation name goes unanswered in the
  // log; an empty or unreadable body is answered there like any request.
  bool logResponse = true;
  std::string sessionID;
  std::string operation;
  const bool logOn = LOG::isLogWriteOptionSetted();

  if (body == nullptr || length < 1) {
    LOG::WriteLog("parse error:[%s]\n", "");
    SetErrorCodeNMessage(kResultNoRequest, kMsgNoRequest, reply);
  } else {
    const size_t bodyLength = strnlen(body, static_cast<size_t>(length));
    // Parsed before the body is logged, so the log line can tell member
    // names from text: a body that does not parse is not shown at all, as
    // nothing in it can be told apart from a password.
    const bool parsed = ParseBody(body, bodyLength, request);
    if (logOn) {
      if (parsed) {
        LogMasked(nullptr, "VXSIGNOPERMGR::request body data:[", body, bodyLength, RequestSecretMember(request),
                  "], length:[" + std::to_string(length) + "]\n");
      } else {
        LOG::WritenLog(3, "VXSIGNOPERMGR::request body data:[%s], length:[%d]\n", "***", length);
      }
    }
    if (owned != nullptr) {
      // Everything is in the parsed request now; the text goes at once.
      OPENSSL_cleanse(*owned, ownedSize);
      free(*owned);
      *owned = nullptr;
      body = nullptr;
    }
    if (!parsed) {
      LOG::WriteLog("parse error \n");
      SetErrorCodeNMessage(kResultParseFailed, kMsgParseFailed, reply);
    } else {
      LOG::WriteLog("parsing success\n");
      int messageNumber = 0;
      std::string manager;
      JSONEX::GetIntValue("messageNumber", request, &messageNumber);
      JSONEX::GetStringValue("sessionID", request, sessionID);
      JSONEX::GetStringValue("operation", request, operation);
      JSONEX::GetStringValue("manager", request, manager);
      if (sessionID.size() > kMaxSessionID) {
        logResponse = false;
        LOG::WriteLog("SessionID is too long \n");
      } else if (operation.size() > kMaxOperation) {
        logResponse = false;
        LOG::WriteLog("Operation Value is too long \n");
      } else {
        reply["messageNumber"] = messageNumber;
        reply["sessionID"] = sessionID;
        reply["operation"] = operation;
        reply["manager"] = manager;
        const OperationSlot* slot = FindOperation(operation);
        if (slot != nullptr && (slot->reply || slot->request || slot->context)) {
          try {
            result = RunHandler(*slot, context, sessionID.c_str(), request, reply);
          } catch (const std::exception&) {
            // No input may take the service down; the page learns that this
            // request could not be carried out.
            result = kResultInternalError;
            SetErrorCodeNMessage(kResultInternalError, kMsgInternalError, reply);
          }
        } else {
          result = kResultUnknownOperation;
          reply["resultCode"] = kResultUnknownOperation;
          reply["messageNumber"] = "";
          reply["sessionID"] = "";
          reply["operation"] = "";
          SetStringData("resultMessage", kMsgUnknownOperation, reply);
        }
      }
    }
  }

  quellon::service::WipeSecretMembers(request, RequestSecretMember(request));
  // A large request or reply is not held on to once it is done with.
  request = Json::Value();
  try {
    *response = quellon::service::FrameJsonAnswer(reply);
  } catch (const std::exception&) {
    *response = quellon::service::FrameJsonAnswer(Json::Value(Json::objectValue));
  }
  reply = Json::Value();

  if (logResponse && logOn) {
    const char* text = AnswerBody(*response);
    LogMasked(sessionID.c_str(), std::string("response [") + operation.c_str() + "]:[", text, strlen(text),
              ReplySecretMember(operation), "] ...\n");
  }
  return result;
}

void VXSIGNOPERMGR::SetJSONValue(const char* text, Json::Value& array) {
  array.append(Json::Value(text ? text : ""));
}

void VXSIGNOPERMGR::SetArrayValue(const char* text, Json::Value& array) { array.append(Json::Value(ReplyText(text))); }

void VXSIGNOPERMGR::SetStringData(const char* name, const char* text, Json::Value& reply) {
  // UTF-8 is copied once, straight into the reply: it may be a signed
  // document of many megabytes.
  if (text != nullptr && *text != '\0' && UTIL::IsUTF8(reinterpret_cast<const unsigned char*>(text))) {
    reply[name] = Json::Value(text, text + strlen(text));
    return;
  }
  reply[name] = ReplyText(text);
}

void VXSIGNOPERMGR::SetErrorCodeNMessage(int code, Json::Value& reply) {
  reply["resultCode"] = code;
  if (code == 0) {
    reply["resultMessage"] = "";
    return;
  }
  // The toolkit writes at most 256 bytes with the terminator; only 255 bytes
  // of a longer message are used.
  char message[256];
  memset(message, 0, sizeof message);
  WebToolkitCalls::Current().GetLastErrorMessage(code, message);
  message[sizeof message - 1] = '\0';
  DropTrailingPartialUTF8(message);
  reply["resultMessage"] = ReplyText(message);
}

void VXSIGNOPERMGR::SetResultWithNote(int code, Json::Value& reply) {
  SetErrorCodeNMessage(code, reply);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  if (code != 0 || wt.GetLastErrorCode() != 0) return;
  char message[256];
  memset(message, 0, sizeof message);
  wt.GetLastErrorMessage(0, message);
  message[sizeof message - 1] = '\0';
  DropTrailingPartialUTF8(message);
  if (message[0] != '\0') reply["resultMessage"] = ReplyText(message);
}

void VXSIGNOPERMGR::SetErrorCodeNMessage(int code, const char* text, Json::Value& reply) {
  reply["resultCode"] = code;
  reply["resultMessage"] = ReplyText(text);
}

int VXSIGNOPERMGR::GetPassword(const char* name, int seckeyboard, Json::Value& request, std::string& out) {
  if (seckeyboard != 2) {
    JSONEX::GetStringValue(name, request, out);
    return 0;
  }
  const Json::Value* field = request.isObject() ? request.find(name, name + strlen(name)) : nullptr;
  if (field == nullptr || !field->isObject() || field->empty()) return -1;
  std::string pageID;
  std::string inputID;
  Json::Value value = (*field)["value"];
  JSONEX::GetStringValue("pageID", value, pageID);
  JSONEX::GetStringValue("inputID", value, inputID);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  char* plain = nullptr;
  int rc = wt.GetAhnlabEncData(pageID.c_str(), inputID.c_str(), &plain);
  if (rc == 0) out = plain ? plain : "";
  if (plain != nullptr) {
    explicit_bzero(plain, strlen(plain));
    wt.Free(reinterpret_cast<void**>(&plain));
  }
  return rc;
}

void VXSIGNOPERMGR::ClearAllUserCertList() {
  std::lock_guard<std::mutex> lock(mtx);
  WebToolkitCalls::Current().ClearAllUserCertList();
}

namespace quellon {
namespace service {

void TakeText(const char* member, char*& text, Json::Value& reply) {
  VXSIGNOPERMGR::SetStringData(member, text, reply);
  if (text != nullptr) WebToolkitCalls::Current().Free(reinterpret_cast<void**>(&text));
}

int KeyboardVendor(Json::Value& request, int fallback) {
  int vendor = fallback;
  if (request.isObject()) {
    static const char kOptions[] = "options";
    const Json::Value* options = request.find(kOptions, kOptions + sizeof kOptions - 1);
    if (options != nullptr && options->isObject()) {
      vendor = 0;
      JSONEX::GetIntValue("seckeyboard", *options, &vendor);
    }
  }
  return vendor;
}

int CollectNames(const char* sessionID, const char* member, int count, int (*name)(int, char*),
                 Json::Value& reply) {
  Json::Value list;
  int result = 0;
  if (count < 1) {
    result = WebToolkitCalls::Current().GetLastErrorCode();
  } else {
    for (int i = 1; i <= count; ++i) {
      char buffer[256];
      memset(buffer, 0, sizeof buffer);
      int rc = name(i, buffer);
      if (rc != 0) {
        result = rc;
        break;
      }
      buffer[sizeof buffer - 1] = '\0';
      VXSIGNOPERMGR::SetArrayValue(buffer, list);
      LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::%s - [%d]:[%s]\n", member, i - 1, buffer);
    }
  }
  reply[member] = list;
  return result;
}

int OutsideShareFull(const char* sessionID, const char* operation, OutsideServer server, Json::Value& reply) {
  // The web toolkit's codes and texts for these failures.
  struct Failure {
    int code;
    const char* text;
  };
  static const Failure kFailures[] = {
      {70000000, "인증서 발급 서버에 접속 실패하였습니다."},
      {70010000, "CA 디렉토리 서버에 접속 실패하였습니다."},
      {70140000, "타임 서버에 접속 실패하였습니다. "},
      {70040000, "접속에 실패하였습니다. "},
  };
  const Failure& f = kFailures[static_cast<int>(server)];
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::%s - the outside-server share is full, not connecting\n", operation);
  VXSIGNOPERMGR::SetErrorCodeNMessage(f.code, f.text, reply);
  return f.code;
}

}  // namespace service
}  // namespace quellon
