// What the two protocol sessions (CTransfer2 and CTransfer) share: the
// message wait, the channel, the reading of ErrorMessage codes, the texts
// they report with and the one-operation-at-a-time rule of a context.
#pragma once

#include <cstddef>
#include <string>

#include "TransferCtx.h"

namespace transfer {

// The wait for each awaited message.
constexpr int kWaitSeconds = 600;
int WaitSeconds();

// The information texts (machine info, device info) that both sides turn
// into the transfer password: 255 characters, never cut.
constexpr size_t kMaxInfoText = 255;

// Socket greater than 0 and both TLS handles set.
bool Connected(const _Transfer_Ctx* ctx);

// One relay message out through the context's channel: 0 or a code.
int Send(_Transfer_Ctx* ctx, const char* msg, int len);

// A received message; the body is wiped when it goes (it may be a PFX).
class CMessage {
 public:
  CMessage() = default;
  ~CMessage();
  CMessage(const CMessage&) = delete;
  CMessage& operator=(const CMessage&) = delete;
  // Waits for one message: 0 or the channel's code.
  int Receive(_Transfer_Ctx* ctx);
  char* body = nullptr;
  int len = 0;
  short type = 0;
};

// Wipes n bytes and frees a block (null is fine).
void WipeFree(void* p, size_t n);

// The code an ErrorMessage carries: -1053 for a body too short to hold it
// (version 2: tag, length and 4 bytes; version 1: 4 bytes), -1051 for a
// version 2 body of the wrong shape. Where an ErrorMessage can only report
// a failure (every wait but the version 2 export's), a code of 0 or more
// would read as success: that is -1051 too.
int ErrorCodeV2(const char* body, int len, bool confirmationExpected);
int ErrorCodeV1(const char* body, int len);

// The four parts an import hands out (certificate, key, key-management
// certificate and key): cleared before anything is obtained, and wiped,
// freed and cleared when an import fails.
void ClearParts(unsigned char** a, int* an, unsigned char** b, int* bn, unsigned char** c, int* cn,
                unsigned char** d, int* dn);
void DropParts(unsigned char** a, int* an, unsigned char** b, int* bn, unsigned char** c, int* cn,
               unsigned char** d, int* dn);

// Copies `src` into `dst` of `room` bytes, cut to room - 1 characters
// (a null `src` clears it).
void CopyCut(char* dst, size_t room, const char* src);

// Stores an information text whole: false when it is longer than
// kMaxInfoText; a null `src` clears.
bool StoreInfo(char* dst, const char* src);

// A CP949 text cut to at most `max` bytes without splitting a character.
std::string CutCp949(const char* text, size_t max);
// A UTF-8 text cut to at most `max` bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t max);
// The UTF-8 form of the Mac OS Roman reading of CP949 bytes: how version 1
// sends most of its texts, and so how the phones expect them.
std::string MacRomanToUtf8(const char* text);

// Claims the context for one operation: rc() is 0, or -1007 when the
// context is not connected, another operation runs on it or an ending call
// has claimed it before. Released when
// the object goes.
class COperation {
 public:
  explicit COperation(_Transfer_Ctx* ctx);
  ~COperation();
  COperation(const COperation&) = delete;
  COperation& operator=(const COperation&) = delete;
  int rc() const { return rc_; }

 protected:
  COperation() = default;
  _Transfer_Ctx* ctx_ = nullptr;
  int rc_ = -1007;
};

// Claims the context for an ending call (abnormal end, finalisation): an
// operation waiting on it is woken first and has returned before the claim
// holds. Never blocks for a message wait.
class CEnding : public COperation {
 public:
  explicit CEnding(_Transfer_Ctx* ctx);
  // Lets the context go without releasing the claim: it is about to be freed.
  void Forget() { ctx_ = nullptr; }
};

// The session's texts: CP949 bytes.
// "PFX 생성에 실패했습니다."
constexpr char kPfxMakeFailed[] = "PFX \xBB\xFD\xBC\xBA\xBF\xA1 \xBD\xC7\xC6\xD0\xC7\xDF\xBD\xC0\xB4\xCF\xB4\xD9.";
// "SendCertificate 메세지 생성에 실패했습니다."
constexpr char kBuildCertFailed[] = "SendCertificate \xB8\xDE\xBC\xBC\xC1\xF6 \xBB\xFD\xBC\xBA\xBF\xA1 \xBD\xC7\xC6\xD0\xC7\xDF\xBD\xC0\xB4\xCF\xB4\xD9.";
// "SENDCERTIFICATE 메세지 보내기에 실패했습니다."
constexpr char kSendCertFailed[] = "SENDCERTIFICATE \xB8\xDE\xBC\xBC\xC1\xF6 \xBA\xB8\xB3\xBB\xB1\xE2\xBF\xA1 \xBD\xC7\xC6\xD0\xC7\xDF\xBD\xC0\xB4\xCF\xB4\xD9.";
// "잘못된 MessageType이나 잘못된 데이터가 전달되었습니다."
constexpr char kBadMessage[] = "\xC0\xDF\xB8\xF8\xB5\xC8 MessageType\xC0\xCC\xB3\xAA \xC0\xDF\xB8\xF8\xB5\xC8 \xB5\xA5\xC0\xCC\xC5\xCD\xB0\xA1 \xC0\xFC\xB4\xDE\xB5\xC7\xBE\xFA\xBD\xC0\xB4\xCF\xB4\xD9.";
// "SENDNOTIFYRECEIVER 메세지 보내기에 실패했습니다."
constexpr char kSendReceiverFailed[] = "SENDNOTIFYRECEIVER \xB8\xDE\xBC\xBC\xC1\xF6 \xBA\xB8\xB3\xBB\xB1\xE2\xBF\xA1 \xBD\xC7\xC6\xD0\xC7\xDF\xBD\xC0\xB4\xCF\xB4\xD9.";
// "잘못된 TransType이나 잘못된 데이터가 전달되었습니다."
constexpr char kBadTransType[] = "\xC0\xDF\xB8\xF8\xB5\xC8 TransType\xC0\xCC\xB3\xAA \xC0\xDF\xB8\xF8\xB5\xC8 \xB5\xA5\xC0\xCC\xC5\xCD\xB0\xA1 \xC0\xFC\xB4\xDE\xB5\xC7\xBE\xFA\xBD\xC0\xB4\xCF\xB4\xD9.";
// "PFX 파일 parsing에 실패했습니다."
constexpr char kPfxParseFailed[] = "PFX \xC6\xC4\xC0\xCF parsing\xBF\xA1 \xBD\xC7\xC6\xD0\xC7\xDF\xBD\xC0\xB4\xCF\xB4\xD9.";
// "CONFIRM 메세지 생성에 실패했습니다."
constexpr char kBuildConfirmFailed[] = "CONFIRM \xB8\xDE\xBC\xBC\xC1\xF6 \xBB\xFD\xBC\xBA\xBF\xA1 \xBD\xC7\xC6\xD0\xC7\xDF\xBD\xC0\xB4\xCF\xB4\xD9.";
// "CONFIRM 메세지 보내기에 실패했습니다."
constexpr char kSendConfirmFailed[] = "CONFIRM \xB8\xDE\xBC\xBC\xC1\xF6 \xBA\xB8\xB3\xBB\xB1\xE2\xBF\xA1 \xBD\xC7\xC6\xD0\xC7\xDF\xBD\xC0\xB4\xCF\xB4\xD9.";
// "비정상 종료되었습니다.\r\n"
constexpr char kAbnormalEnd[] = "\xBA\xF1\xC1\xA4\xBB\xF3 \xC1\xBE\xB7\xE1\xB5\xC7\xBE\xFA\xBD\xC0\xB4\xCF\xB4\xD9.\x0D\x0A";
// "인증서가 전송되지 않은 상태에서 confirm이 전송됐습니다."
constexpr char kConfirmBeforeCert[] = "\xC0\xCE\xC1\xF5\xBC\xAD\xB0\xA1 \xC0\xFC\xBC\xDB\xB5\xC7\xC1\xF6 \xBE\xCA\xC0\xBA \xBB\xF3\xC5\xC2\xBF\xA1\xBC\xAD confirm\xC0\xCC \xC0\xFC\xBC\xDB\xB5\xC6\xBD\xC0\xB4\xCF\xB4\xD9.";
// "비밀번호 생성에 실패했습니다."
constexpr char kPasswordFailed[] = "\xBA\xF1\xB9\xD0\xB9\xF8\xC8\xA3 \xBB\xFD\xBC\xBA\xBF\xA1 \xBD\xC7\xC6\xD0\xC7\xDF\xBD\xC0\xB4\xCF\xB4\xD9.";
// "전자서명 생성에 실패했습니다."
constexpr char kSignatureFailed[] = "\xC0\xFC\xC0\xDA\xBC\xAD\xB8\xED \xBB\xFD\xBC\xBA\xBF\xA1 \xBD\xC7\xC6\xD0\xC7\xDF\xBD\xC0\xB4\xCF\xB4\xD9.";

}  // namespace transfer

#ifdef QUELLON_TEST_HOOKS
namespace transfertest {
struct Hooks {
  int waitSeconds = 0;     // above 0: replaces the 600-second message wait
  int connectSeconds = 0;  // above 0: replaces the 30-second connect and handshake
  int untilCloseIdleSeconds = 0;  // above 0: replaces read-until-close's 10-second wait for each piece
};
Hooks& hooks();
}  // namespace transfertest
#endif
