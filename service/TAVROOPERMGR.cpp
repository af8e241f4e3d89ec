/*
 * Handles relay-manager requests. HandleOperation parses the body under a nesting limit, checks
 * the lengths of sessionID and operation, finds the operation by exact name in kOperations and
 * runs its handler. Each handler reads request members, calls the matching RelayCalls::Current()
 * function with a 256-byte message buffer, and writes resultCode, resultMessage and any returned
 * texts into the reply. Operations other than the five local ones must first get an OutsideSlot;
 * if that is refused, the handler is skipped and the reply carries -1003. Once the answer is
 * framed, secret members are wiped from the request and the reply, and every logged body goes
 * through MaskSecretMembers with RELAY_SECRETS.
 */
#include "TAVROOPERMGR.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <openssl/crypto.h>

#include "HandlerSupport.h"
#include "JSONEX.h"
#include "JsonAnswer.h"
#include "JsonLogMask.h"
#include "LOG.h"
#include "OutsideShare.h"
#include "RelayCalls.h"
#include "UTIL.h"
#include "VXSIGNOPERMGR.h"

namespace {

using quellon::service::MaskSecretMembers;
using quellon::service::WipeOnExit;

// Bodies nested deeper than this are rejected by JsonNestingAbove before the parser sees them, so
// deep input cannot drive the parser's recursion.
constexpr int kMaxNesting = 64;
// Both limits are in bytes, since they are compared with std::string::size(). A longer sessionID
// or operation gets no echo, no handler and no response log; the reply stays empty and the result
// is 0.
constexpr size_t kMaxSessionID = 30;
constexpr size_t kMaxOperation = 32;

const char kMsgParseFailed[] = "json 데이터 parsing에 실패했습니다.";
const char kMsgUnknownOperation[] = "지원하지 않는 operation입니다.";

// Besides the common secrets (appkey, pfx, pfxpwd, pri, kmpri): what a
// relay page sends or receives that would let someone else take the
// certificate being moved.
#define RELAY_SECRETS {"senderInfo", "certnum", "qrCodeData"}

// The relay client's message buffer.
struct Message {
  // Zero-filled so a relay call that writes nothing leaves an empty message.
  char text[256] = {};
  const char* Text() {
    // Forces the last byte to NUL, so even a relay call that fills all 256 bytes yields a string
    // of at most 255 characters.
    text[sizeof text - 1] = '\0';
    return text;
  }
};

using RequestHandler = int (*)(const char*, Json::Value&, Json::Value&);

struct OperationSlot {
  char name[32];
  RequestHandler handler;
};

// Adapts Initialize's four-parameter form to RequestHandler by passing nullptr as the second
// argument, which Initialize leaves unnamed and does not read.
int RunInitialize(const char* sessionID, Json::Value& request, Json::Value& reply) {
  return TAVROOPERMGR::Initialize(sessionID, nullptr, request, reply);
}

// Drops the request, because GetVersion takes only the session and the reply.
int RunGetVersion(const char* sessionID, Json::Value&, Json::Value& reply) {
  return TAVROOPERMGR::GetVersion(sessionID, reply);
}

// The array size matches the 19 entries listed. Names are compared exactly and case-sensitively,
// so "stop" is an unknown operation.
const OperationSlot kOperations[19] = {
    {"Init", RunInitialize},
    {"SendReceiverInfo", TAVROOPERMGR::SendReceiverInfo},
    {"ImportCert", TAVROOPERMGR::ImportCert},
    {"Finalize", TAVROOPERMGR::Finalize},
    {"Stop", TAVROOPERMGR::Stop},
    {"GetSenderInfoMsg", TAVROOPERMGR::GetSenderInfoMsg},
    {"GetCertNum", TAVROOPERMGR::GetCertNum},
    {"GetQRCodeData", TAVROOPERMGR::GetQRCodeData},
    {"AsyncWaitForReceiver", TAVROOPERMGR::AsyncWaitForReceiver},
    {"GetPassword", TAVROOPERMGR::GetPassword},
    {"ExportCert", TAVROOPERMGR::ExportCert},
    {"AbnormalFinalize", TAVROOPERMGR::AbnormalFinalize},
    {"GetVersion", RunGetVersion},
    {"VerifyCertNum", TAVROOPERMGR::VerifyCertNum},
    {"ImportPFX", TAVROOPERMGR::ImportPFX},
    {"ExportPFX", TAVROOPERMGR::ExportPFX},
    {"ConnectToSmartPhone", TAVROOPERMGR::ConnectToSmartPhone},
    {"ExportPFXEx", TAVROOPERMGR::ExportPFXEx},
    {"ImportPFXEx", TAVROOPERMGR::ImportPFXEx},
};

// The operations that answer without the relay server: ending a session
// (which also ends a wait, so it must always get a worker), the version and
// the QR code. Every other operation may wait on the server the page named,
// and takes a place in the outside-server share first.
bool WaitsOnRelayServer(const std::string& operation) {
  // Checked by exact name, so these five run even when the outside-server share is full.
  for (const char* local : {"Finalize", "Stop", "AbnormalFinalize", "GetVersion", "GetQRCodeData"})
    if (operation == local) return false;
  return true;
}

// The relay client's "connect failed": the answer when the share is full.
constexpr int kRelayConnectFailed = -1003;

// Linear search in table order. nullptr means the operation is unknown, and HandleOperation then
// sends the blanked unknown-operation reply.
const OperationSlot* FindOperation(const std::string& operation) {
  for (const OperationSlot& slot : kOperations) {
    if (operation == slot.name) return &slot;
  }
  return nullptr;
}

bool ParseBody(const char* body, size_t length, Json::Value& request) {
  // Fails on an empty body before parsing. A body that the caller's strnlen cut short at an
  // embedded NUL is parsed only up to that NUL.
  if (length == 0 || quellon::service::JsonNestingAbove(body, length, kMaxNesting)) return false;
  try {
    return quellon::service::ParseJsonText(body, length, request);
  } catch (const std::exception&) {
    // Discards whatever the parser built before it threw, so a half-parsed request never reaches
    // the error path or the wipe.
    request = Json::Value();
    return false;
  }
}

const char* AnswerBody(const char* answer) {
  // Returns the text after the first blank line that ends the headers. For example, "HTTP/1.1 200
  // OK\r\n...\r\n\r\n{...}" gives "{...}". It returns "" for a null answer or one that has no
  // header end.
  const char* blank = answer ? std::strstr(answer, "\r\n\r\n") : nullptr;
  return blank ? blank + 4 : "";
}

// Caps the length passed to the log writer so it fits in an int. A 3,000,000,000-byte string is
// logged as 0x7FFFFF00 bytes, not as a negative length.
int LogLength(const std::string& s) { return static_cast<int>(s.size() < 0x7FFFFF00 ? s.size() : 0x7FFFFF00); }

// The result code and the client's message.
int Result(int rc, Message& msg, Json::Value& reply) {
  // Returns rc so that each handler can end with return Result(...), and the code in the reply and
  // the code returned cannot differ.
  reply["resultCode"] = rc;
  TAVROOPERMGR::SetStringData("resultMessage", msg.Text(), reply);
  return rc;
}

// A text the relay client handed out: into the reply, then released (the
// client wipes it).
void TakeRelayText(const char* sessionID, const char* member, char*& text, Json::Value& reply) {
  // The copy comes before the release. Releasing first would leave the reply built from memory the
  // relay client has already wiped.
  TAVROOPERMGR::SetStringData(member, text, reply);
  RelayCalls::Current().Free(sessionID, reinterpret_cast<void**>(&text), 0);
}

std::string Text(const char* name, Json::Value& request) {
  // Starts from an empty string, so an absent member reaches the relay call as "".
  std::string s;
  JSONEX::GetStringValue(name, request, s);
  return s;
}

// Clears the whole struct, both keyboardType and text. OPENSSL_cleanse is used because a plain
// memset of a value that is about to go out of use may be removed.
void WipeInfo(encTextInfo& info) { OPENSSL_cleanse(&info, sizeof info); }

const Json::Value* Member(const Json::Value& object, const char* name) {
  // Looks the member up without inserting it, unlike operator[]. It returns nullptr when the
  // member is absent, and its callers pass it only objects.
  return object.find(name, name + std::strlen(name));
}

}  // namespace

int TAVROOPERMGR::HandleOperation(const char* context, const char* body, int length, char** response) {
  (void)context;
  Json::Value reply;
  Json::Value request;
  int result = 0;
  bool logResponse = true;
  std::string sessionID;
  std::string operation;
  const bool logOn = LOG::isLogWriteOptionSetted();
  // A null body or a length of zero or less gives 0, which ParseBody rejects. Otherwise the length
  // is the shorter of length and the distance to the first NUL.
  const size_t bodyLength = body != nullptr && length > 0 ? strnlen(body, static_cast<size_t>(length)) : 0;

  if (logOn) {
    // The request is logged masked before parsing, so even an unparsable body is logged with the
    // relay secrets replaced.
    std::string masked = MaskSecretMembers(body ? body : "", bodyLength, RELAY_SECRETS);
    LOG::WritenLog(LogLength(masked), "TAVROOPERMGR::request body data:[%s], length:[%d]\n", masked.c_str(), length);
  }
  if (!ParseBody(body ? body : "", bodyLength, request)) {
    if (logOn) {
      std::string masked = MaskSecretMembers(body ? body : "", bodyLength, RELAY_SECRETS);
      LOG::WritenLog(LogLength(masked), "parse error:[%s]\n", masked.c_str());
    }
    // A parse failure answers only resultCode and the parse message. It carries no messageNumber,
    // sessionID or operation, and the result stays 0.
    reply["resultCode"] = kResultParseFailed;
    SetStringData("resultMessage", kMsgParseFailed, reply);
  } else {
    int messageNumber = 0;
    // A missing messageNumber stays 0 and is echoed as 0.
    JSONEX::GetIntValue("messageNumber", request, &messageNumber);
    JSONEX::GetStringValue("sessionID", request, sessionID);
    JSONEX::GetStringValue("operation", request, operation);
    if (sessionID.size() > kMaxSessionID) {
      logResponse = false;
      LOG::WriteLog("SessionID is too long \n");
    } else if (operation.size() > kMaxOperation) {
      logResponse = false;
      LOG::WriteLog("Operation Value is too long \n");
    } else {
      // Echoed before the handler runs, so every handled reply carries these three members. The
      // unknown-operation branch overwrites them with empty strings.
      reply["messageNumber"] = messageNumber;
      reply["sessionID"] = sessionID;
      reply["operation"] = operation;
      const OperationSlot* slot = FindOperation(operation);
      if (slot != nullptr) {
        try {
          // Constructed with whether this operation needs a place in the outside-server share. If
          // the place is refused, the handler never runs.
          quellon::service::OutsideSlot outside(WaitsOnRelayServer(operation));
          if (outside.Refused()) {
            LOG::WriteSessionLog(sessionID.c_str(),
                                 "TAVROOPERMGR::%s - the outside-server share is full, not connecting\n",
                                 operation.c_str());
            result = kRelayConnectFailed;
            reply["resultCode"] = result;
            char text[256] = {};
            // The message comes from the relay client's own text for -1003, cut to at most 255
            // bytes.
            RelayCalls::Current().GetErrorMessage(sessionID.c_str(), result, text);
            text[sizeof text - 1] = '\0';
            SetStringData("resultMessage", text, reply);
          } else {
            // sessionID.c_str() stays valid for the handler's whole run, because sessionID lives
            // until HandleOperation returns.
            result = slot->handler(sessionID.c_str(), request, reply);
          }
        } catch (const std::exception&) {
          // No input may take the service down; the client's own -1208
          // covers what goes wrong inside it.
          result = -1208;
          reply["resultCode"] = result;
          char text[256] = {};
          RelayCalls::Current().GetErrorMessage(sessionID.c_str(), result, text);
          text[sizeof text - 1] = '\0';
          SetStringData("resultMessage", text, reply);
        }
      } else {
        // An unknown operation blanks the three echoed members, so the reply does not repeat the
        // caller's sessionID or operation.
        result = kResultUnknownOperation;
        reply["resultCode"] = kResultUnknownOperation;
        reply["messageNumber"] = "";
        reply["sessionID"] = "";
        reply["operation"] = "";
        SetStringData("resultMessage", kMsgUnknownOperation, reply);
      }
    }
  }

  // The request's secret members are wiped and the value emptied as soon as the handlers are done
  // with it, before framing.
  quellon::service::WipeSecretMembers(request, RELAY_SECRETS);
  request = Json::Value();
  try {
    *response = quellon::service::FrameJsonAnswer(reply);
  } catch (const std::exception&) {
    *response = quellon::service::FrameJsonAnswer(Json::Value());
  }
  // The framed answer is the caller's now; the reply's copies of keys,
  // passwords and numbers go.
  quellon::service::WipeSecretMembers(reply, RELAY_SECRETS);
  // Emptied after the wipe so that non-secret members do not outlive the call either.
  reply = Json::Value();

  // Skipped for overlong sessionID or operation. The body is taken from the framed answer and
  // masked again before it is written.
  if (logResponse && logOn) {
    const char* text = AnswerBody(*response);
    std::string masked = MaskSecretMembers(text, strlen(text), RELAY_SECRETS);
    LOG::WriteSessionnLog(sessionID.c_str(), LogLength(masked), "response : \n [%s]:[%s] ...\n", operation.c_str(),
                          masked.c_str());
  }
  return result;
}

int TAVROOPERMGR::SetStringData(const char* name, const char* text, Json::Value& reply) {
  // Passes the work to VXSIGNOPERMGR::SetStringData and returns 0 whatever that does.
  VXSIGNOPERMGR::SetStringData(name, text, reply);
  return 0;
}

int TAVROOPERMGR::GetCertNumValue(const char* sessionID, const char* name, Json::Value& request, encTextInfo& info) {
  // info is zeroed first, so every early return leaves an empty text and keyboardType 0.
  std::memset(&info, 0, sizeof info);
  if (!request.isObject()) return 0;
  const Json::Value* member = Member(request, name);
  // A certnum given as a plain string, or any other non-object value, is copied straight into
  // info.text.
  if (member == nullptr || !member->isObject()) {
    JSONEX::GetStringValue(name, request, info.text, sizeof info.text);
    return 0;
  }
  JSONEX::GetIntValue("type", *member, &info.keyboardType);
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::GetCertNumValue - keyboardType:[%d]\n", info.keyboardType);
  const Json::Value* value = Member(*member, "value");
  // Type 0 reads value as a string. Type 3 reads the nested object. Any other type leaves text
  // zeroed.
  if (info.keyboardType == 0) {
    JSONEX::GetStringValue("value", *member, info.text, sizeof info.text);
  } else if (info.keyboardType == 3 && value != nullptr && value->isObject()) {
    // The secure-keyboard form: page id and the three input fields, each
    // in its own slot of the text.
    JSONEX::GetStringValue("pageID", *value, info.text, 64);
    const Json::Value* input = Member(*value, "inputID");
    if (input != nullptr && input->isObject()) {
      JSONEX::GetStringValue("num1", *input, info.text + 64, 16);
      JSONEX::GetStringValue("num2", *input, info.text + 80, 16);
      JSONEX::GetStringValue("num3", *input, info.text + 96, 16);
    }
  }
  return 0;
}

int TAVROOPERMGR::Initialize(const char* sessionID, const char*, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::Initialize In...\n");
  std::string host = Text("serverip", request), domain = Text("domain", request), key = Text("appkey", request);
  // The appkey is wiped when Initialize returns, and only its length is logged.
  WipeOnExit wipeKey(key);
  int port = 0;
  JSONEX::GetIntValue("serverport", request, &port);
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::Initialize, serverip:[%s], serverport:[%d], domain:[%s], "
                       "appkey length:[%zu]\n", host.c_str(), port, domain.c_str(), key.size());
  Message msg;
  int rc = RelayCalls::Current().Initialize(sessionID, host.c_str(), port, domain.c_str(), key.c_str(), msg.text);
  // context is set to 1 whatever Initialize returned.
  reply["context"] = 1;
  return Result(rc, msg, reply);
}

int TAVROOPERMGR::SendReceiverInfo(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::SendReceiverInfo In...\n");
  int machineType = 0;
  JSONEX::GetIntValue("machinetype", request, &machineType);
  encTextInfo info;
  GetCertNumValue(sessionID, "certnum", request, info);
  Message msg;
  int rc = RelayCalls::Current().SendReceiverInfo(sessionID, machineType, info, msg.text);
  // Wiped right after the relay call, whether or not it succeeded.
  WipeInfo(info);
  return Result(rc, msg, reply);
}

int TAVROOPERMGR::ImportCert(const char* sessionID, Json::Value&, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::ImportCert In...\n");
  char* cert = nullptr;
  char* pri = nullptr;
  char* kmcert = nullptr;
  char* kmpri = nullptr;
  Message msg;
  int rc = RelayCalls::Current().ImportCert(sessionID, &cert, &pri, &kmcert, &kmpri, msg.text);
  // All four texts are taken into the reply whatever rc is. The pri and kmpri copies in the reply
  // are wiped by HandleOperation after framing.
  TakeRelayText(sessionID, "cert", cert, reply);
  TakeRelayText(sessionID, "pri", pri, reply);
  TakeRelayText(sessionID, "kmcert", kmcert, reply);
  TakeRelayText(sessionID, "kmpri", kmpri, reply);
  return Result(rc, msg, reply);
}

int TAVROOPERMGR::Finalize(const char* sessionID, Json::Value&, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::Finalize In...\n");
  Message msg;
  int rc = RelayCalls::Current().Finalize(sessionID, msg.text);
  return Result(rc, msg, reply);
}

int TAVROOPERMGR::Stop(const char* sessionID, Json::Value&, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::Stop In...\n");
  Message msg;
  // Stop and AbnormalFinalize make the same relay call and differ only in the second argument, 1
  // here and 0 there.
  int rc = RelayCalls::Current().Stop(sessionID, 1, msg.text);
  return Result(rc, msg, reply);
}

int TAVROOPERMGR::GetSenderInfoMsg(const char* sessionID, Json::Value&, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::GetSenderInfoMsg In...\n");
  char* senderInfo = nullptr;
  Message msg;
  int rc = RelayCalls::Current().GetSenderInfoMsg(sessionID, &senderInfo, msg.text);
  TakeRelayText(sessionID, "senderInfo", senderInfo, reply);
  return Result(rc, msg, reply);
}

int TAVROOPERMGR::GetCertNum(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::GetCertNum In...\n");
  std::string senderInfo = Text("senderInfo", request);
  // senderInfo is wiped on return; only its length goes to the log.
  WipeOnExit wipe(senderInfo);
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::GetCertNum, sendInfo length:[%zu]\n", senderInfo.size());
  char* certnum = nullptr;
  Message msg;
  int rc = RelayCalls::Current().GetCertNum(sessionID, senderInfo, &certnum, msg.text);
  TakeRelayText(sessionID, "certnum", certnum, reply);
  return Result(rc, msg, reply);
}

int TAVROOPERMGR::GetQRCodeData(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::GetQRCodeData In...\n");
  std::string certnum = Text("certnum", request);
  WipeOnExit wipe(certnum);
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::GetQRCodeData, certnum length:[%zu]\n", certnum.size());
  char* qr = nullptr;
  Message msg;
  int rc = RelayCalls::Current().GetQRCodeData(sessionID, certnum, &qr, msg.text);
  TakeRelayText(sessionID, "qrCodeData", qr, reply);
  return Result(rc, msg, reply);
}

int TAVROOPERMGR::AsyncWaitForReceiver(const char* sessionID, Json::Value&, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::AsyncWaitForReceiver In...\n");
  // Left at 0 if the relay client does not set them, and reported as 0 in that case.
  int transType = 0, deviceOs = 0;
  char* deviceInfo = nullptr;
  char* deviceName = nullptr;
  Message msg;
  int rc = RelayCalls::Current().AsyncWaitForReceiver(sessionID, &transType, &deviceOs, &deviceInfo, &deviceName,
                                                      msg.text);
  reply["transtype"] = transType;
  reply["deviceos"] = deviceOs;
  TakeRelayText(sessionID, "deviceinfo", deviceInfo, reply);
  TakeRelayText(sessionID, "devicename", deviceName, reply);
  return Result(rc, msg, reply);
}

int TAVROOPERMGR::GetPassword(const char* sessionID, Json::Value&, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::GetPassword In...\n");
  char* password = nullptr;
  Message msg;
  int rc = RelayCalls::Current().GetPassword(sessionID, &password, msg.text);
  // The password is answered as pfxpwd, one of the common secrets that HandleOperation wipes from
  // the reply.
  TakeRelayText(sessionID, "pfxpwd", password, reply);
  return Result(rc, msg, reply);
}

int TAVROOPERMGR::ExportCert(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::ExportCert In...\n");
  std::string cert = Text("cert", request), pri = Text("pri", request), kmcert = Text("kmcert", request),
              kmpri = Text("kmpri", request);
  // Only the private keys are wrapped for wiping; the certificates are logged by length only.
  WipeOnExit wipePri(pri), wipeKmPri(kmpri);
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::ExportCert, signCertLen:[%zu], priLen:[%zu], kmCertLen:[%zu]\n",
                       cert.size(), pri.size(), kmcert.size());
  Message msg;
  int rc = RelayCalls::Current().ExportCert(sessionID, cert, pri, kmcert, kmpri, msg.text);
  return Result(rc, msg, reply);
}

int TAVROOPERMGR::AbnormalFinalize(const char* sessionID, Json::Value&, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::AbnormalFinalize In...\n");
  Message msg;
  int rc = RelayCalls::Current().Stop(sessionID, 0, msg.text);
  return Result(rc, msg, reply);
}

int TAVROOPERMGR::GetVersion(const char* sessionID, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::GetVersion In...\n");
  // Filled with zeros and then NUL-terminated at the last byte, so a version text that fills the
  // buffer stays bounded. No relay call is made.
  char version[256];
  std::memset(version, 0, sizeof version);
  UTIL::getFileVersion(sessionID, nullptr, version);
  version[sizeof version - 1] = '\0';
  reply["version"] = version;
  reply["resultCode"] = 0;
  reply["resultMessage"] = "";
  return 0;
}

int TAVROOPERMGR::VerifyCertNum(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::VerifyCertNum In...\n");
  encTextInfo info;
  GetCertNumValue(sessionID, "certnum", request, info);
  Message msg;
  int rc = RelayCalls::Current().VerifyCertNum(sessionID, info, msg.text);
  WipeInfo(info);
  return Result(rc, msg, reply);
}

namespace {

int ImportPfxWith(int version, const char* sessionID, Json::Value& reply) {
  char* pfx = nullptr;
  // Stack buffer for the password the relay client writes. It is terminated, copied into the
  // reply, then cleansed before the function returns.
  char password[256] = {};
  Message msg;
  int rc = RelayCalls::Current().ImportCert2(version, sessionID, &pfx, password, msg.text);
  password[sizeof password - 1] = '\0';
  TakeRelayText(sessionID, "pfx", pfx, reply);
  TAVROOPERMGR::SetStringData("pfxpwd", password, reply);
  OPENSSL_cleanse(password, sizeof password);
  return Result(rc, msg, reply);
}

int ExportPfxWith(int version, const char* sessionID, Json::Value& request, Json::Value& reply) {
  std::string pfx = Text("pfx", request), password = Text("pfxpwd", request);
  WipeOnExit wipePfx(pfx), wipePassword(password);
  Message msg;
  // The relay call takes the password before the PFX, the reverse of the order in which they are
  // read.
  int rc = RelayCalls::Current().ExportCert2(version, sessionID, password, pfx, msg.text);
  return Result(rc, msg, reply);
}

// The phone forms without a version member use 1, the version of the phone
// protocol, as their handlers always preset it.
int PhoneVersion(Json::Value& request) {
  int version = 1;
  JSONEX::GetIntValue("version", request, &version);
  // An absent version member gives 1, whatever GetIntValue left behind. {"version":3} gives 3 and
  // {} gives 1.
  if (!request.isMember("version")) version = 1;
  return version;
}

}  // namespace

int TAVROOPERMGR::ImportPFX(const char* sessionID, Json::Value&, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::ImportPFX In...\n");
  // ImportPFX and ExportPFX fix the version at 2, while the Ex forms take it from the request.
  return ImportPfxWith(2, sessionID, reply);
}

int TAVROOPERMGR::ExportPFX(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::ExportPFX In...\n");
  return ExportPfxWith(2, sessionID, request, reply);
}

int TAVROOPERMGR::ConnectToSmartPhone(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::ConnectToSmartPhone In...\n");
  encTextInfo info;
  GetCertNumValue(sessionID, "certnum", request, info);
  int phoneKind = 0, direction = 0, policy = 0;
  Message msg;
  int rc = RelayCalls::Current().ConnectSmartphone(sessionID, info, &phoneKind, &direction, &policy, msg.text);
  WipeInfo(info);
  reply["phonekind"] = phoneKind;
  reply["direction"] = direction;
  reply["policy"] = policy;
  return Result(rc, msg, reply);
}

int TAVROOPERMGR::ExportPFXEx(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::ExportPFXEx In...\n");
  return ExportPfxWith(PhoneVersion(request), sessionID, request, reply);
}

int TAVROOPERMGR::ImportPFXEx(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "TAVROOPERMGR::ImportPFXEx In...\n");
  return ImportPfxWith(PhoneVersion(request), sessionID, reply);
}
