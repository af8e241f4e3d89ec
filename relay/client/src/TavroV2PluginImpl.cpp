/*
 * Runs one process-wide certificate-transfer session over a relay connection, driven by a page
 * through the exported calls. Init connects. The sending side then builds the sender info,
 * certificate number and QR link, waits for a receiver and exports a certificate; the receiving
 * side sends its own info and imports one. Each operation takes g_lock, finds the session through
 * Enter and makes its blocking transfer call through OutsideLock, which drops g_lock so that Stop
 * or a new Init can reach a waiting call. g_callLock and g_callDone track whether a call is inside
 * the library, so an ending call closes the connection only after that call has left, or leaves
 * the closing to it. Guarded turns any exception into -1208.
 */
#include "TavroV2PluginImpl.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "CertCourier.h"
#include "CertCourier2.h"
#include "CertNumMaker.h"
#include "LOG.h"
#include "QLToolkitEx.h"
#include "ToolkitContext.h"
#include "Util.h"

namespace {

// Passed unchanged to both export calls.
constexpr int kSEED = 440;
// Algorithm selector handed to GenerateMac in GetBaseEncodedHMAC; the result must then be 32 bytes
// or the check fails.
constexpr int kHMAC_SHA256 = 313;
// The flag the sender info and the join message carry.
constexpr int kFlag = 64;
// TypedNumber zeroes and fills exactly this many bytes, so every buffer given to it must hold at
// least 256 bytes: 255 characters and a terminator.
constexpr size_t kTypedRoom = 256;
// Room for the QR link before its check is appended; GetQRCodeData treats any truncation as a
// failure.
constexpr size_t kQrRoom = 512;
// QrKey accepts a key of exactly this length, and the buffers that receive it hold one byte more
// for the terminator.
constexpr size_t kQrKeyChars = 16;
// How long an ending call lets a woken operation take to leave the transfer
// library before it leaves the closing to that operation.
constexpr auto kLeaveWait = std::chrono::seconds(10);

// Written in place of the record's error text when GetQRCodeData finds that the session is not the
// one the last successful Init opened.
const char kNotOpened[] = "입력값이 NULL 이거나 올바르지않습니다.";

// The session record with what serialising it needs.
struct Session {
  // Holds the connection, certificate number, machine info, stop mode, QR text and last error text
  // that the operations share.
  _TransferImpl_Info info{};
  // Taken from g_serials when Init makes the record; GetQRCodeData compares it with
  // g_openedSerial.
  unsigned long serial = 0;
  bool inCall = false;     // inside the transfer library (g_callLock)
  // OutsideLock consumes this after the call returns: it finalizes any connection, reports the
  // operation as ended and clears the flag.
  bool closeLater = false;  // ended while in the library: the caller closes (g_lock)
  // Initialize's output while it connects: an ending call names it to end
  // the connect (only its address is shared, never the value).
  _Transfer_Ctx* connecting = nullptr;
  // Not copyable, because the destructor frees senderInfo and a copy would free it twice.
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Runs when the last holder lets the record go. That can be after g_session was reset, since an
  // operation still in its call keeps its own shared pointer.
  ~Session() {
    if (info.senderInfo) QLTEX::Free(reinterpret_cast<void**>(&info.senderInfo), 0);
    RelayWipe(&info, sizeof info);
  }
};

// Guards g_session, the serials and the record's fields. Each operation holds it except during its
// transfer call.
std::mutex g_lock;
std::shared_ptr<Session> g_session;  // the session, null without one
// Set only after a connection opens, so a failed Init leaves it naming the record before.
unsigned long g_openedSerial = 0;    // the record the last successful Init opened
// Incremented by every Init, failed ones included, so each record gets a fresh serial.
unsigned long g_serials = 0;
// Guards only inCall and the waits on g_callDone. It is taken with g_lock held or without it,
// never held while waiting for g_lock.
std::mutex g_callLock;
// Notified when a call leaves the library; EndConnection and EndInit wait on it.
std::condition_variable g_callDone;

// A null tid is logged as an empty string.
const char* Tid(const char* tid) { return tid ? tid : ""; }

// A null msg is skipped. Every caller's message buffer is taken to be 256 bytes.
void WriteMsg(char* msg, const char* text) {
  if (msg) UTIL::STRCOPY_R(msg, 256, text);
}

// inCall is read under g_callLock because OutsideLock changes it while g_lock is released.
bool InCall(const Session& s) {
  std::lock_guard<std::mutex> hold(g_callLock);
  return s.inCall;
}

// Records a failure; the text goes to the caller while the record is still
// the session (a record a Stop took away tells nothing more).
int Fail(const char* tid, const char* step, const std::shared_ptr<Session>& s, int code, char* msg) {
  // The caller's message is the record's lastErrorText as it stands after SetErrorInfo has been
  // given the record and the code.
  LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::%s fail - ret:[%d]\n", step, code);
  UTIL::SetErrorInfo(tid, code, &s->info);
  // If a Stop or a new Init replaced the session meanwhile, msg is left as it was and only the
  // code is returned.
  if (g_session == s) WriteMsg(msg, s->info.lastErrorText);
  return code;
}

int Succeed(char* msg) {
  WriteMsg(msg, "ok");
  return 0;
}

// Runs a transfer call without the lock: a Stop must reach the wait. The
// connection stays valid meanwhile, since an ending call closes it only
// once the call has left the library. `ended` tells whether one did.
template <typename Call>
int OutsideLock(std::unique_lock<std::mutex>& lock, Session& s, bool* ended, Call call) {
  {
    // inCall is set before g_lock is released. An ending call that comes in between then sees the
    // operation as inside the library and waits, instead of closing the connection under it.
    std::lock_guard<std::mutex> hold(g_callLock);
    s.inCall = true;
  }
  // Back runs even when the call throws. It clears inCall and wakes the waiters before it retakes
  // g_lock. EndConnection waits on g_callDone while holding g_lock, so retaking g_lock first would
  // stall until kLeaveWait ran out.
  struct Back {
    std::unique_lock<std::mutex>& lock;
    Session& s;
    ~Back() {
      {
        std::lock_guard<std::mutex> hold(g_callLock);
        s.inCall = false;
      }
      g_callDone.notify_all();
      lock.lock();
    }
  };
  int rc;
  {
    // Released before Back exists; Back's destructor relocks it, so the caller's unique_lock is
    // held again on every exit.
    lock.unlock();
    Back back{lock, s};
    rc = call();
  }
  *ended = s.closeLater;
  // Set when an ending call gave up waiting, or by EndInit. This operation then closes the
  // connection itself, now that it holds g_lock. During Init the context is still in connecting,
  // so nothing is finalized here and Init closes it.
  if (s.closeLater) {
    if (s.info.connection) QLT_TRANS_V2_Finalize(&s.info.connection);
    // Cleared so that a later operation on the same record does not close again.
    s.closeLater = false;
  }
  return rc;
}

// Ends an Initialize's connect or handshake at once (lock held); it then
// closes what it opened. Until that Initialize has reached its connect it is
// asked again, briefly: the call ends soon either way.
void EndInit(const char* tid, Session& s) {
  // The whole retry loop is bounded by kLeaveWait.
  const auto until = std::chrono::steady_clock::now() + kLeaveWait;
  std::unique_lock<std::mutex> hold(g_callLock);
  // Set first, so that Init treats itself as ended when it returns even if the library is never
  // reached.
  s.closeLater = true;
  // While Init is still inside, the library is asked to end the connect on the context Init writes
  // into. A nonzero result means it was not reached yet, so the request is retried about every
  // millisecond.
  while (s.inCall && QLT_TRANS_V2_EndInit(&s.connecting) != 0) {
    // On the deadline it gives up. closeLater stays set, so Init still closes its context when it
    // returns.
    if (std::chrono::steady_clock::now() >= until) {
      LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::Stop - the connecting Initialize was not reached\n");
      return;
    }
    // wait_for releases g_callLock, letting Back clear inCall and notify, which ends the loop
    // early.
    g_callDone.wait_for(hold, std::chrono::milliseconds(1));
  }
}

// Tells the relay of the abnormal end and closes the connection (lock held).
// A waiting operation is woken by the first and has left the library before
// the second; one that has not yet claimed the context is refused by it.
void EndConnection(const char* tid, Session& s) {
  // Without a connection, the only thing to end is an Init still connecting. If no call is inside,
  // there is nothing to do.
  if (!s.info.connection) {
    if (InCall(s)) EndInit(tid, s);
    return;
  }
  // Wakes a waiting call so that it returns from the library.
  QLT_TRANS_V2_AbnormalError(s.info.connection);
  std::unique_lock<std::mutex> hold(g_callLock);
  // The predicate form returns at once when no call is inside, and it covers a notify that came
  // before the wait.
  if (!g_callDone.wait_for(hold, kLeaveWait, [&s] { return !s.inCall; })) {
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::Stop - the operation has not left, it closes the connection\n");
    // The operation finalizes the connection itself once it leaves, through OutsideLock.
    s.closeLater = true;
    return;
  }
  // g_callLock is dropped before Finalize, but g_lock is still held, so no new operation can start
  // on the connection.
  hold.unlock();
  int rc = QLT_TRANS_V2_Finalize(&s.info.connection);
  LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::Stop - QLT_TRANS_V2_Finalize ret:[%d]\n", rc);
}

// The operation frame's entry (lock held): 0 to go on, else the result.
int Enter(const char* tid, const char* name, bool needsConnection, std::shared_ptr<Session>& s, char* msg) {
  LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::%s In...\n", name);
  // The caller's own shared pointer keeps the record alive through the transfer call, even if a
  // Stop resets g_session meanwhile.
  s = g_session;
  if (!s) {
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::%s - context is not valid\n", name);
    // There is no record to write into, so only the code is returned.
    return -1207;
  }
  // Operations that use only stored fields skip the busy and connection checks.
  if (!needsConnection) return 0;
  // For example, GetCertNum called while WaitForReceiver waits gets -1050, and lastErrorText is
  // left untouched.
  if (InCall(*s)) {
    // One operation on the connection at a time; this one records nothing.
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::%s - another operation is running\n", name);
    WriteMsg(msg, UTIL::GetErrMsg(-1050));
    return -1050;
  }
  // A session whose connection was never opened, or was closed, records -1207.
  if (!s->info.connection) return Fail(tid, name, s, -1207, msg);
  return 0;
}

// Any exception becomes -1208 with the generic message. Examples are bad_alloc from GetReturnData
// or from a string copy. The body's own lock object is unwound before the catch runs.
template <typename Body>
int Guarded(const char* tid, const char* name, char* msg, Body body) {
  try {
    return body();
  } catch (...) {
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::%s - exception\n", name);
    WriteMsg(msg, UTIL::GetErrMsg(-1208));
    return -1208;
  }
}

// A toolkit buffer, wiped when it goes.
struct Bytes {
  unsigned char* p = nullptr;
  int n = 0;
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  ~Bytes() { QLTEX::Free(reinterpret_cast<void**>(&p), n); }
};

// Toolkit text that is zero-terminated, freed with length 0.
struct Text {
  char* p = nullptr;
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { QLTEX::Free(reinterpret_cast<void**>(&p), 0); }
};

// The four parts a transfer import hands out, released by the library that
// made them (which wipes them).
struct Parts {
  unsigned char* p[4] = {};
  int n[4] = {};
  // Chooses which library frees the parts. It must match the call that filled them; ImportCert
  // sets it for version 1.
  bool v1 = false;
  ~Parts() {
    for (auto& b : p) {
      if (v1) QLT_TRANS_Free(reinterpret_cast<void**>(&b));
      else QLT_TRANS_V2_Free(reinterpret_cast<void**>(&b));
    }
  }
};

// The transfer library never writes its error text; released all the same.
struct ErrText {
  char* p = nullptr;
  ~ErrText() { QLT_TRANS_V2_Free(reinterpret_cast<void**>(&p)); }
};

// A caller's text copied for a decoder that takes it writable; the copy may
// be a private key, so it is wiped when it goes, on every path.
struct WipedCopy {
  // &text[0] is writable and zero-terminated, which the decoders need.
  std::string text;
  explicit WipedCopy(const std::string& from) : text(from) {}
  WipedCopy(const WipedCopy&) = delete;
  WipedCopy& operator=(const WipedCopy&) = delete;
  ~WipedCopy() { TRANSFERIMPL::WipeString(text); }
  char* data() { return &text[0]; }
};

// The typed number: keyboard type 0 only, at most 255 characters.
void TypedNumber(const encTextInfo& in, char* out) {
  // The whole buffer is zeroed first, so the result is always terminated and any other keyboard
  // type yields an empty string.
  std::memset(out, 0, kTypedRoom);
  // The copy stops at the first zero, or at the smaller of the field's size and 255 if there is
  // none. A 12-digit number copies 12 bytes.
  if (in.keyboardType == 0) std::memcpy(out, in.text, strnlen(in.text, std::min(sizeof in.text, kTypedRoom - 1)));
}

// The QR page's host, a deployment setting: a host name or address.
bool QrHost(std::string* host) {
  // The host is read from the environment on each call.
  const char* v = std::getenv("QUELLON_RELAY_QR_HOST");
  // Rejects a variable that is unset, empty or longer than 253 characters.
  if (!v || !*v || std::strlen(v) > 253) return false;
  for (const char* p = v; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Only letters, digits, '.', '-', ':', '[' and ']' are allowed, enough for a name, an address
    // or a bracketed address with a port. Characters such as '/' or '?' would change the link
    // built around the host.
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']')) return false;
  }
  *host = v;
  return true;
}

// The QR key text: the 16 printable characters of the key file (one line
// end may follow), the same as the phone application holds.
bool QrKey(char* key) {
  const char* path = std::getenv("QUELLON_RELAY_QR_KEY_FILE");
  char* data = nullptr;
  int len = 0;
  // Fails when the variable is unset, empty or the file cannot be read.
  bool ok = path && *path && UTIL::ReadFile(path, &data, &len) == 0;
  if (ok) {
    size_t n = size_t(len);
    // The "\n" is stripped before the "\r", so "…\r\n" of 18 bytes becomes 16 characters, and a
    // lone trailing "\r" is stripped too.
    if (n > 0 && data[n - 1] == '\n') --n;
    if (n > 0 && data[n - 1] == '\r') --n;
    ok = n == kQrKeyChars;
    // Every character must be printable ASCII, 0x20 to 0x7E.
    for (size_t i = 0; ok && i < n; ++i) ok = data[i] >= 0x20 && data[i] <= 0x7E;
    if (ok) {
      // key must have room for 17 bytes.
      std::memcpy(key, data, kQrKeyChars);
      key[kQrKeyChars] = 0;
    }
  }
  // The read bytes are wiped and freed whether or not the key was accepted.
  if (data) {
    RelayWipe(data, size_t(len) + 1);
    std::free(data);
  }
  return ok;
}

}  // namespace

void TRANSFERIMPL::WipeString(std::string& s) {
  // clear alone would leave the characters in memory, so they are overwritten first.
  if (!s.empty()) RelayWipe(&s[0], s.size());
  s.clear();
}

void TRANSFERIMPL::GetReturnData(const char* text, char** out) {
  // Null or empty text, or a null out, leaves *out untouched, so an empty result gives the caller
  // nothing back.
  if (!text || !*text || !out) return;
  size_t n = std::strlen(text);
  // The copy comes from calloc and is released with free, which memFree does.
  char* copy = static_cast<char*>(calloc(n + 1, 1));
  // The throw becomes -1208 through Guarded.
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, text, n);
  *out = copy;
}

void TRANSFERIMPL::SetErrorMessage(int failed, char* msg) {
  // A nonzero code with no session leaves msg as it was.
  if (failed == 0) {
    WriteMsg(msg, "ok");
  } else if (g_session) {
    WriteMsg(msg, g_session->info.lastErrorText);
  }
}

int TRANSFERIMPL::Init(const char* tid, const std::string& relayHost, int relayPort, const std::string& appId,
                       const std::string& appKey, char* msg) {
  LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::New Init In...\n");
  std::unique_lock<std::mutex> lock(g_lock);
  // The session before is woken and closed as a Stop would close it. Dropping it from g_session
  // lets an operation still holding it finish with it.
  if (g_session) {
    // The session before is ended as a Stop ends it; its record goes once
    // an operation still finishing on it lets it go.
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::Init - ending the session before\n");
    EndConnection(tid, *g_session);
    g_session.reset();
  }
  // The record is made and published before the input checks, so even a failure has a record to
  // hold its text. GetQRCodeData then refuses that record, since its serial was never opened.
  auto s = std::make_shared<Session>();
  s->serial = ++g_serials;
  g_session = s;
  if (relayHost.empty() || appId.empty() || appKey.empty() || relayPort <= 0) {
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::Init - bad input, host:[%s], port:[%d], appId length:[%zu], "
                         "appKey length:[%zu]\n", relayHost.c_str(), relayPort, appId.size(), appKey.size());
    return Fail(tid, "Init", s, -1063, msg);
  }
  ErrText err;
  bool ended = false;
  // The connect runs outside g_lock and writes its context into s->connecting, where EndInit can
  // reach it.
  int rc = OutsideLock(lock, *s, &ended, [&] {
    return QLT_TRANS_V2_Init(&s->connecting, relayHost.c_str(), relayPort, appId.c_str(), appKey.c_str(), 2,
                             &err.p);
  });
  // The context is moved out at once, so no later EndInit targets it.
  _Transfer_Ctx* ctx = s->connecting;
  s->connecting = nullptr;
  // A Stop, or another Init that replaced this one, ended the connect. Whatever context was made
  // is told of the end and closed here, since it was never stored in the record.
  if (ended || g_session != s) {
    // A Stop or another Initialize came while connecting.
    if (ctx) {
      QLT_TRANS_V2_AbnormalError(ctx);
      QLT_TRANS_V2_Finalize(&ctx);
    }
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::Init - ended while connecting\n");
    // A replaced record belongs to no session, so msg is left as it was.
    if (g_session != s) return -1207;
    return Fail(tid, "Init", s, -1207, msg);
  }
  if (rc != 0) {
    // The channel's own code (-1022 for a refused relay certificate) is in
    // the log; the caller learns that the connection failed.
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::Init - QLT_TRANS_V2_Init fail - ret:[%d], host:[%s], port:[%d]\n",
                         rc, relayHost.c_str(), relayPort);
    // Every channel failure is reported to the caller as -1003.
    return Fail(tid, "Init", s, -1003, msg);
  }
  // The connection is stored only now. An ending call before this point goes through EndInit
  // instead.
  s->info.connection = ctx;
  g_openedSerial = s->serial;
  LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::Init success\n");
  return Succeed(msg);
}

int TRANSFERIMPL::Finalize(const char* tid, char* msg) {
  LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::Finalize In...\n");
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_session) {
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::Finalize - context is not valid\n");
    return -1207;
  }
  // Closing while a call waits is refused; Finalize never interrupts an operation.
  if (InCall(*g_session)) {
    // The page ends a wait with Stop; closing under it is left to that.
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::Finalize - another operation is running\n");
    WriteMsg(msg, UTIL::GetErrMsg(-1050));
    return -1050;
  }
  int rc = 0;
  if (g_session->info.connection) {
    rc = QLT_TRANS_V2_Finalize(&g_session->info.connection);
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::Finalize - QLT_TRANS_V2_Finalize ret:[%d]\n", rc);
  }
  // The record goes once no operation holds it.
  g_session.reset();
  LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::Finalize success...\n");
  return rc;
}

int TRANSFERIMPL::Stop(const char* tid, int mode, char*) {
  LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::Stop In...\n");
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_session) {
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::Stop - context is not valid\n");
    return -1207;
  }
  // Remembered on the record before ending. With mode 0 the record is dropped at once. With any
  // other mode it stays as g_session, and WaitForReceiver drops a mode 1 record that still holds a
  // connection.
  g_session->info.stopMode = mode;
  EndConnection(tid, *g_session);
  if (mode == 0) g_session.reset();
  LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::Stop success \n");
  return 0;
}

// The code's text goes into dst, which must hold 256 bytes.
void TRANSFERIMPL::GetErrorMessage(const char*, int code, char* dst) { WriteMsg(dst, UTIL::GetErrMsg(code)); }

// A positive len wipes that many bytes; otherwise the buffer is taken as zero-terminated text. It
// is freed with free, so it fits buffers such as GetReturnData's.
void TRANSFERIMPL::memFree(const char*, void** p, int len) {
  if (!p || !*p) return;
  size_t n = len > 0 ? size_t(len) : std::strlen(static_cast<const char*>(*p));
  RelayWipe(*p, n);
  std::free(*p);
  *p = nullptr;
}

int TRANSFERIMPL::GetSenderInfoMsg(const char* tid, char** senderInfoB64, char* msg) {
  return Guarded(tid, "GetSenderInfoMsg", msg, [&] {
    std::unique_lock<std::mutex> lock(g_lock);
    std::shared_ptr<Session> s;
    int rc = Enter(tid, "GetSenderInfoMsg", true, s, msg);
    if (rc != 0) return rc;
    // The machine info is also kept on the record, where GetPassword and ImportCert derive the
    // password from it.
    char machine[256] = {};
    if (UTIL::GetMachineInfo(machine) != 0) return Fail(tid, "GetSenderInfoMsg - GetMachineInfo", s, -1302, msg);
    UTIL::STRCOPY_R(s->info.machineInfo, sizeof s->info.machineInfo, machine);
    // Receives the number part from the library; it is stored as certNum for GetCertNum to
    // complete.
    char prefix[16] = {};
    unsigned char* info = nullptr;
    int infoLen = 0;
    ErrText err;
    // The context is copied under g_lock and the call uses only the copy.
    _Transfer_Ctx* ctx = s->info.connection;
    bool ended = false;
    rc = OutsideLock(lock, *s, &ended, [&] {
      return QLT_TRANS_V2_GenerateCertNumEx1(ctx, kFlag, machine, prefix, &info, &infoLen, &err.p);
    });
    RelayWipe(machine, sizeof machine);
    // The library's sender info is freed on every return after the call, failures included.
    struct Release {
      unsigned char*& p;
      ~Release() { QLT_TRANS_V2_Free(reinterpret_cast<void**>(&p)); }
    } release{info};
    if (rc != 0) return Fail(tid, "GetSenderInfoMsg - QLT_TRANS_V2_GenerateCertNumEx1", s, rc, msg);
    UTIL::STRCOPY_R(s->info.certNum, sizeof s->info.certNum, prefix);
    // Encoded into the record's senderInfo, copied out to the caller and freed at once, so the
    // record does not keep it.
    rc = QLTEX::GetBase64Encode(info, infoLen, &s->info.senderInfo);
    if (rc == 0) GetReturnData(s->info.senderInfo, senderInfoB64);
    if (s->info.senderInfo) QLTEX::Free(reinterpret_cast<void**>(&s->info.senderInfo), 0);
    if (rc != 0) return Fail(tid, "GetSenderInfoMsg - GetBase64Encode", s, -1300, msg);
    return Succeed(msg);
  });
}

int TRANSFERIMPL::GetCertNum(const char* tid, const std::string& signedSenderInfoB64, char** certNum, char* msg) {
  return Guarded(tid, "GetCertNum", msg, [&] {
    std::unique_lock<std::mutex> lock(g_lock);
    std::shared_ptr<Session> s;
    int rc = Enter(tid, "GetCertNum", true, s, msg);
    if (rc != 0) return rc;
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::GetCertNum - signed sender info length:[%zu]\n",
                         signedSenderInfoB64.size());
    // An empty input is refused before decoding.
    if (signedSenderInfoB64.empty()) return Fail(tid, "GetCertNum - input", s, -1063, msg);
    Bytes signedInfo;
    // Copied because the decoder takes writable text.
    std::string text = signedSenderInfoB64;
    rc = QLTEX::GetBase64Decode(&text[0], &signedInfo.p, &signedInfo.n);
    if (rc != 0) return Fail(tid, "GetCertNum - GetBase64Decode", s, rc, msg);
    char number[16] = {};
    // The number stored by GetSenderInfoMsg goes into the call, and the completed number is read
    // back from the same buffer.
    std::memcpy(number, s->info.certNum, sizeof s->info.certNum);
    ErrText err;
    _Transfer_Ctx* ctx = s->info.connection;
    bool ended = false;
    rc = OutsideLock(lock, *s, &ended, [&] {
      return QLT_TRANS_V2_GenerateCertNumEx2(ctx, signedInfo.p, signedInfo.n, number, &err.p);
    });
    if (rc != 0) return Fail(tid, "GetCertNum - QLT_TRANS_V2_GenerateCertNumEx2", s, rc, msg);
    // Only a successful call replaces the stored number.
    UTIL::STRCOPY_R(s->info.certNum, sizeof s->info.certNum, number);
    RelayWipe(number, sizeof number);
    GetReturnData(s->info.certNum, certNum);
    return Succeed(msg);
  });
}

// The key is read from its file again and stretched with PBKDF, the 4 random bytes as salt. A MAC
// is taken over the link, and its 32 bytes are folded into 4 by GetXOR2. Base64 turns those 4
// bytes into 8 characters. The caller frees checkB64 with QLTEX::Free.
int TRANSFERIMPL::GetBaseEncodedHMAC(char* text, unsigned char* iv, int ivLen, unsigned char** checkB64) {
  char key[kQrKeyChars + 1] = {};
  // A missing or malformed key file gives -1305.
  if (!QrKey(key)) return -1305;
  Bytes derived;
  int rc = QLTEX::CreatePBKDF(key, int(kQrKeyChars), iv, ivLen, &derived.p, &derived.n);
  RelayWipe(key, sizeof key);
  if (rc != 0) return rc;
  Bytes mac;
  rc = QLTEX::GenerateMac(kHMAC_SHA256, text, int(std::strlen(text)), derived.p, derived.n, &mac.p, &mac.n);
  if (rc != 0) return rc;
  // Any length other than 32 is refused before folding into the 4-byte buffer.
  if (mac.n != 32) return -1305;
  char folded[4];
  UTIL::GetXOR2(mac.p, mac.n, folded);
  char* b64 = nullptr;
  rc = QLTEX::GetBase64Encode(reinterpret_cast<unsigned char*>(folded), 4, &b64);
  if (rc != 0) return rc;
  *checkB64 = reinterpret_cast<unsigned char*>(b64);
  return 0;
}

int TRANSFERIMPL::GetQRCodeData(const char* tid, const std::string&, char** qr, char* msg) {
  return Guarded(tid, "GetQRCodeData", msg, [&] {
    std::lock_guard<std::mutex> lock(g_lock);
    std::shared_ptr<Session> s;
    int rc = Enter(tid, "GetQRCodeData", false, s, msg);
    if (rc != 0) return rc;
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::GetQRCodeData - opened:[%lu], session:[%lu]\n", g_openedSerial,
                         s->serial);
    // For example, if the session with serial 2 opened and a later Init with serial 3 failed, 2
    // differs from 3 and the link is refused with kNotOpened.
    if (s->serial != g_openedSerial) {
      WriteMsg(msg, kNotOpened);
      return -1063;
    }
    // Needs a certificate number from an earlier step.
    if (!s->info.certNum[0]) return Fail(tid, "GetQRCodeData - certnum", s, -1063, msg);
    std::string host;
    char key[kQrKeyChars + 1] = {};
    // Both settings are checked up front. The key is only validated here and wiped, then read
    // again by GetBaseEncodedHMAC.
    bool settings = QrHost(&host) && QrKey(key);
    RelayWipe(key, sizeof key);
    if (!settings) {
      LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::GetQRCodeData - QUELLON_RELAY_QR_HOST or "
                           "QUELLON_RELAY_QR_KEY_FILE missing or malformed\n");
      return Fail(tid, "GetQRCodeData - settings", s, -1305, msg);
    }
    Bytes random;
    // n is set so that the 4 random bytes are wiped when they are freed.
    random.n = 4;
    if (QLTEX::GetRandom(4, &random.p) != 0) return Fail(tid, "GetQRCodeData - GetRandom", s, -1305, msg);
    Text iv;
    // The 4 bytes become 8 hex characters in the link's iv field.
    if (QLTEX::GetBinToHexString(random.p, 4, &iv.p) != 0) {
      return Fail(tid, "GetQRCodeData - GetBinToHexString", s, -1305, msg);
    }
    char buffer[kQrRoom] = {};
    int n = std::snprintf(buffer, sizeof buffer, "http://%s/qrcertmove.html?cmd=mvCert&ver=2_0&num=%s&iv=%s",
                          host.c_str(), s->info.certNum, iv.p);
    // A negative result or a truncated link is a failure.
    if (n < 0 || size_t(n) >= sizeof buffer) return Fail(tid, "GetQRCodeData - text", s, -1305, msg);
    unsigned char* check = nullptr;
    // The MAC covers the link without its chk field.
    if (GetBaseEncodedHMAC(buffer, random.p, 4, &check) != 0) {
      return Fail(tid, "GetQRCodeData - GetBaseEncodedHMAC", s, -1305, msg);
    }
    // The check is appended as chk, and the finished text is kept in the record and copied out.
    std::snprintf(s->info.qrText, sizeof s->info.qrText, "%s&chk=%s", buffer, reinterpret_cast<char*>(check));
    QLTEX::Free(reinterpret_cast<void**>(&check), 0);
    GetReturnData(s->info.qrText, qr);
    return Succeed(msg);
  });
}

int TRANSFERIMPL::WaitForReceiver(const char* tid, int* transType, int* deviceOs, char** deviceInfo,
                                  char** deviceName, char* msg) {
  return Guarded(tid, "WaitForReceiver", msg, [&] {
    std::unique_lock<std::mutex> lock(g_lock);
    std::shared_ptr<Session> s;
    int rc = Enter(tid, "WaitForReceiver", true, s, msg);
    if (rc != 0) return rc;
    int type = 0, os = 0;
    char info[256] = {}, name[256] = {};
    ErrText err;
    _Transfer_Ctx* ctx = s->info.connection;
    bool ended = false;
    // This is the long wait that Stop ends through AbnormalError.
    rc = OutsideLock(lock, *s, &ended, [&] {
      return QLT_TRANS_V2_IsReceiverConnected(ctx, &type, info, name, &os, &err.p);
    });
    // The outputs are written only on success; on failure the caller's pointers stay as they were.
    if (rc == 0) {
      if (transType) *transType = type;
      if (deviceOs) *deviceOs = os;
      GetReturnData(info, deviceInfo);
      char utf8[256] = {};
      // The device name is converted to UTF-8, and the raw name is used if the conversion fails.
      GetReturnData(UTIL::mbs2utf8(name, utf8, int(sizeof utf8) - 1) == 0 ? utf8 : name, deviceName);
    } else {
      LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::WaitForReceiver - QLT_TRANS_V2_IsReceiverConnected fail - "
                           "ret:[%d]\n", rc);
      // The failure is recorded now, but the message is written only after the record's fate is
      // settled below.
      UTIL::SetErrorInfo(tid, rc, &s->info);
    }
    RelayWipe(info, sizeof info);
    // End of the wait: a session stopped with mode 1 that still holds its
    // connection ends here.
    if (g_session == s && s->info.stopMode == 1 && s->info.connection) {
      QLT_TRANS_V2_Finalize(&s->info.connection);
      g_session.reset();
    }
    if (rc == 0) return Succeed(msg);
    // The message is written only if the record is still the session.
    if (g_session == s) WriteMsg(msg, s->info.lastErrorText);
    return rc;
  });
}

int TRANSFERIMPL::ExportCert(const char* tid, const std::string& certB64, const std::string& priKeyB64,
                             const std::string& kmCertB64, std::string& kmPriKeyB64, char* msg) {
  return Guarded(tid, "ExportCert", msg, [&] {
    std::unique_lock<std::mutex> lock(g_lock);
    std::shared_ptr<Session> s;
    int rc = Enter(tid, "ExportCert", true, s, msg);
    if (rc != 0) return rc;
    // The KM parts are optional; unless both are given, null pointers and zero lengths go to the
    // library.
    if (certB64.empty() || priKeyB64.empty()) return Fail(tid, "ExportCert - input", s, -1063, msg);
    Bytes cert, key, kmCert, kmKey;
    // The copies may hold a private key, so they are wiped on every return path.
    WipedCopy certText(certB64), keyText(priKeyB64);
    if (QLTEX::GetBase64Decode(certText.data(), &cert.p, &cert.n) != 0) {
      return Fail(tid, "ExportCert - cert", s, -1301, msg);
    }
    if (QLTEX::GetBase64Decode(keyText.data(), &key.p, &key.n) != 0) return Fail(tid, "ExportCert - pri", s, -1301, msg);
    if (!kmCertB64.empty() && !kmPriKeyB64.empty()) {
      WipedCopy kmCertText(kmCertB64), kmKeyText(kmPriKeyB64);
      if (QLTEX::GetBase64Decode(kmCertText.data(), &kmCert.p, &kmCert.n) != 0) {
        return Fail(tid, "ExportCert - kmcert", s, -1301, msg);
      }
      if (QLTEX::GetBase64Decode(kmKeyText.data(), &kmKey.p, &kmKey.n) != 0) {
        return Fail(tid, "ExportCert - kmpri", s, -1301, msg);
      }
    }
    ErrText err;
    _Transfer_Ctx* ctx = s->info.connection;
    bool ended = false;
    rc = OutsideLock(lock, *s, &ended, [&] {
      return QLT_TRANS_V2_ExportCert(ctx, kSEED, cert.p, cert.n, key.p, key.n, kmCert.p, kmCert.n, kmKey.p, kmKey.n,
                                     &err.p);
    });
    if (rc != 0) return Fail(tid, "ExportCert - QLT_TRANS_V2_ExportCert", s, rc, msg);
    return Succeed(msg);
  });
}

int TRANSFERIMPL::ExportCert(int version, const char* tid, const std::string& pfxPasswordB64,
                             const std::string& pfxB64, char* msg) {
  return Guarded(tid, "ExportCert", msg, [&] {
    std::unique_lock<std::mutex> lock(g_lock);
    std::shared_ptr<Session> s;
    int rc = Enter(tid, "ExportCert", true, s, msg);
    if (rc != 0) return rc;
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::ExportCert - version:[%d]\n", version);
    if (pfxPasswordB64.empty() || pfxB64.empty()) return Fail(tid, "ExportCert - input", s, -1063, msg);
    Bytes password, pfx;
    // The one text buffer is reused for both decodes and wiped after each.
    std::string text = pfxPasswordB64;
    rc = QLTEX::GetBase64Decode(&text[0], &password.p, &password.n);
    WipeString(text);
    if (rc != 0) return Fail(tid, "ExportCert - pfxpwd", s, -1301, msg);
    text = pfxB64;
    rc = QLTEX::GetBase64Decode(&text[0], &pfx.p, &pfx.n);
    WipeString(text);
    if (rc != 0) return Fail(tid, "ExportCert - pfx", s, -1301, msg);
    Bytes cert, key, kmCert, kmKey;
    // The PFX is split into certificate, key and the optional KM pair.
    if (QLTEX::ParsePFX(pfx.p, pfx.n, password.p, password.n, &cert.p, &cert.n, &key.p, &key.n, &kmCert.p,
                        &kmCert.n, &kmKey.p, &kmKey.n) != 0) {
      return Fail(tid, "ExportCert - ParsePFX", s, -1031, msg);
    }
    // Only versions 1 and 2 send; reporting another as done would tell the
    // page a certificate left that never did.
    if (version != 1 && version != 2) return Fail(tid, "ExportCert - version", s, -1063, msg);
    ErrText err;
    _Transfer_Ctx* ctx = s->info.connection;
    bool ended = false;
    rc = OutsideLock(lock, *s, &ended, [&] {
      // Version 1 goes through the first library and version 2 through V2; other versions were
      // refused above.
      return version == 1 ? QLT_TRANS_ExportCert(ctx, kSEED, cert.p, cert.n, key.p, key.n, kmCert.p, kmCert.n,
                                                 kmKey.p, kmKey.n, &err.p)
                          : QLT_TRANS_V2_ExportCert(ctx, kSEED, cert.p, cert.n, key.p, key.n, kmCert.p, kmCert.n,
                                                    kmKey.p, kmKey.n, &err.p);
    });
    if (rc != 0) return Fail(tid, "ExportCert - transfer", s, rc, msg);
    return Succeed(msg);
  });
}

int TRANSFERIMPL::GetPassword(const char* tid, char** pfxPasswordB64, char* msg) {
  return Guarded(tid, "GetPassword", msg, [&] {
    std::lock_guard<std::mutex> lock(g_lock);
    std::shared_ptr<Session> s;
    int rc = Enter(tid, "GetPassword", false, s, msg);
    if (rc != 0) return rc;
    // Needs the machine info and certificate number that earlier steps stored.
    if (!s->info.machineInfo[0] || !s->info.certNum[0]) return Fail(tid, "GetPassword - input", s, -1063, msg);
    Text password;
    int len = 0;
    // Derives the same password that ImportCert(version) derives from these two fields.
    if (QLTEX::GetPassword(s->info.machineInfo, s->info.certNum, &password.p, &len) != 0) {
      return Fail(tid, "GetPassword - GetPassword", s, -1303, msg);
    }
    Text b64;
    if (QLTEX::GetBase64Encode(reinterpret_cast<unsigned char*>(password.p), len, &b64.p) != 0) {
      return Fail(tid, "GetPassword - GetBase64Encode", s, -1300, msg);
    }
    GetReturnData(b64.p, pfxPasswordB64);
    return Succeed(msg);
  });
}

int TRANSFERIMPL::ImportPFX(const char*, char**, char**, char**) { return -1; }

// The check character is turned into its digit value, so '7' gives 7.
int TRANSFERIMPL::GetVerificationNum(char* certNum) { return CCertNumMaker::GetVerificationNum(certNum) - '0'; }

int TRANSFERIMPL::VerifyCertNum(const char* tid, const char* certNum, char*) {
  size_t n = certNum ? std::strlen(certNum) : 0;
  int code = 0;
  // The length must equal kNumberLen exactly, and null counts as length 0.
  if (n != size_t(CCertNumMaker::kNumberLen)) {
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::VerifyCertNum - certnum is too short, size:[%d]\n", int(n));
    code = -1311;
  } else if (std::atoi(certNum + CCertNumMaker::kCheckDigitAt) !=
             GetVerificationNum(const_cast<char*>(certNum))) {
    code = -1312;
  }
  // The error is recorded on the session if one exists; msg is left for the callers to write.
  if (code != 0) UTIL::SetErrorInfo(tid, code, g_session ? &g_session->info : nullptr);
  return code;
}

int TRANSFERIMPL::VerifyCertNum(const char* tid, encTextInfo& certNum, char* msg) {
  return Guarded(tid, "VerifyCertNum", msg, [&] {
    std::lock_guard<std::mutex> lock(g_lock);
    std::shared_ptr<Session> s;
    int rc = Enter(tid, "VerifyCertNum", false, s, msg);
    if (rc != 0) return rc;
    char typed[kTypedRoom];
    // Only a number typed with keyboard type 0 is checked; any other gives an empty text, which
    // fails the length test.
    TypedNumber(certNum, typed);
    rc = VerifyCertNum(tid, typed, msg);
    RelayWipe(typed, sizeof typed);
    if (rc != 0) {
      WriteMsg(msg, s->info.lastErrorText);
      return rc;
    }
    return Succeed(msg);
  });
}

int TRANSFERIMPL::SendReceiverInfo(const char* tid, int machineType, encTextInfo& certNum, char* msg) {
  return Guarded(tid, "SendReceiverInfo", msg, [&] {
    std::unique_lock<std::mutex> lock(g_lock);
    std::shared_ptr<Session> s;
    int rc = Enter(tid, "SendReceiverInfo", true, s, msg);
    if (rc != 0) return rc;
    // The effective user's login name. If the lookup fails or the 16384-byte buffer is too small,
    // the name stays empty and is sent as such.
    char login[256] = {};
    {
      passwd entry{};
      passwd* found = nullptr;
      std::string room(16384, '\0');
      if (getpwuid_r(geteuid(), &entry, &room[0], room.size(), &found) == 0 && found && found->pw_name) {
        UTIL::STRCOPY_R(login, sizeof login, found->pw_name);
      }
    }
    char typed[kTypedRoom];
    TypedNumber(certNum, typed);
    char machine[256] = {};
    if (UTIL::GetMachineInfo(machine) != 0) {
      RelayWipe(typed, sizeof typed);
      return Fail(tid, "SendReceiverInfo - GetMachineInfo", s, -1302, msg);
    }
    // Stored before the call, so the password can later be derived from it.
    UTIL::STRCOPY_R(s->info.machineInfo, sizeof s->info.machineInfo, machine);
    ErrText err;
    _Transfer_Ctx* ctx = s->info.connection;
    bool ended = false;
    rc = OutsideLock(lock, *s, &ended, [&] {
      return QLT_TRANS_V2_SendReceiverInfo(ctx, machine, login, kFlag, typed, machineType, &err.p);
    });
    RelayWipe(machine, sizeof machine);
    if (rc != 0) {
      RelayWipe(typed, sizeof typed);
      return Fail(tid, "SendReceiverInfo - QLT_TRANS_V2_SendReceiverInfo", s, rc, msg);
    }
    // The typed number becomes the stored one only after the relay accepted it.
    UTIL::STRCOPY_R(s->info.certNum, sizeof s->info.certNum, typed);
    RelayWipe(typed, sizeof typed);
    return Succeed(msg);
  });
}

int TRANSFERIMPL::ImportCert(const char* tid, char** certB64, char** priKeyB64, char** kmCertB64, char** kmPriKeyB64,
                             char* msg) {
  return Guarded(tid, "ImportCert", msg, [&] {
    std::unique_lock<std::mutex> lock(g_lock);
    std::shared_ptr<Session> s;
    int rc = Enter(tid, "ImportCert", true, s, msg);
    if (rc != 0) return rc;
    Parts parts;
    ErrText err;
    _Transfer_Ctx* ctx = s->info.connection;
    bool ended = false;
    rc = OutsideLock(lock, *s, &ended, [&] {
      return QLT_TRANS_V2_ImportCert(ctx, &parts.p[0], &parts.n[0], &parts.p[1], &parts.n[1], &parts.p[2],
                                     &parts.n[2], &parts.p[3], &parts.n[3], &err.p);
    });
    if (rc != 0) return Fail(tid, "ImportCert - QLT_TRANS_V2_ImportCert", s, rc, msg);
    // The KM pair counts only when both parts are non-empty, so 2 or 4 parts are encoded and
    // returned.
    const bool km = parts.n[2] >= 1 && parts.n[3] >= 1;
    Text b64[4];
    for (int i = 0; i < (km ? 4 : 2); ++i) {
      rc = QLTEX::GetBase64Encode(parts.p[i], parts.n[i], &b64[i].p);
      if (rc != 0) return Fail(tid, "ImportCert - GetBase64Encode", s, rc, msg);
    }
    GetReturnData(b64[0].p, certB64);
    GetReturnData(b64[1].p, priKeyB64);
    if (km) {
      GetReturnData(b64[2].p, kmCertB64);
      GetReturnData(b64[3].p, kmPriKeyB64);
    }
    return Succeed(msg);
  });
}

int TRANSFERIMPL::ImportCert(int version, const char* tid, char** pfxB64, char* pfxPasswordB64, char* msg) {
  return Guarded(tid, "ImportCert", msg, [&] {
    std::unique_lock<std::mutex> lock(g_lock);
    std::shared_ptr<Session> s;
    int rc = Enter(tid, "ImportCert", true, s, msg);
    if (rc != 0) return rc;
    LOG::WriteSessionLog(Tid(tid), "TRANSFERIMPL::ImportCert - version:[%d]\n", version);
    Parts parts;
    // Set before the call, so that Parts frees the parts with the library that made them.
    parts.v1 = version == 1;
    ErrText err;
    _Transfer_Ctx* ctx = s->info.connection;
    bool ended = false;
    rc = OutsideLock(lock, *s, &ended, [&] {
      return version == 1 ? QLT_TRANS_ImportCert(ctx, &parts.p[0], &parts.n[0], &parts.p[1], &parts.n[1],
                                                 &parts.p[2], &parts.n[2], &parts.p[3], &parts.n[3], &err.p)
                          : QLT_TRANS_V2_ImportCert(ctx, &parts.p[0], &parts.n[0], &parts.p[1], &parts.n[1],
                                                    &parts.p[2], &parts.n[2], &parts.p[3], &parts.n[3], &err.p);
    });
    if (rc != 0) return Fail(tid, "ImportCert - transfer", s, rc, msg);
    Text password;
    int pwLen = 0;
    // The password comes from the machine info and number stored by SendReceiverInfo or
    // ConnectSmartphone.
    if (QLTEX::GetPassword(s->info.machineInfo, s->info.certNum, &password.p, &pwLen) != 0) {
      return Fail(tid, "ImportCert - GetPassword", s, -1303, msg);
    }
    Bytes pfx;
    const bool km = parts.n[2] >= 1 && parts.n[3] >= 1;
    // Without a KM pair, null pointers and zero lengths are passed.
    if (QLTEX::MakePFX(reinterpret_cast<unsigned char*>(password.p), pwLen, parts.p[0], parts.n[0], parts.p[1],
                       parts.n[1], km ? parts.p[2] : nullptr, km ? parts.n[2] : 0, km ? parts.p[3] : nullptr,
                       km ? parts.n[3] : 0, &pfx.p, &pfx.n) != 0) {
      return Fail(tid, "ImportCert - MakePFX", s, -1304, msg);
    }
    Text pfxText, passwordText;
    if (QLTEX::GetBase64Encode(pfx.p, pfx.n, &pfxText.p) != 0 ||
        QLTEX::GetBase64Encode(reinterpret_cast<unsigned char*>(password.p), pwLen, &passwordText.p) != 0) {
      return Fail(tid, "ImportCert - GetBase64Encode", s, -1300, msg);
    }
    GetReturnData(pfxText.p, pfxB64);
    // The caller's buffer holds the 12 characters and the terminator.
    if (pfxPasswordB64) UTIL::STRCOPY_R(pfxPasswordB64, 13, passwordText.p);
    return Succeed(msg);
  });
}

int TRANSFERIMPL::ConnectSmartphone(const char* tid, encTextInfo& certNum, int* phoneKind, int* direction, int*,
                                    char* msg) {
  return Guarded(tid, "ConnectSmartphone", msg, [&] {
    std::unique_lock<std::mutex> lock(g_lock);
    std::shared_ptr<Session> s;
    int rc = Enter(tid, "ConnectSmartphone", true, s, msg);
    if (rc != 0) return rc;
    // A mistyped number would wait for a phone that never comes, and a
    // number kept from before could pair with another phone: the number is
    // checked as VerifyCertNum checks it, and only the one typed now is used.
    char typed[kTypedRoom];
    TypedNumber(certNum, typed);
    // A failed check returns its code, and the message is the record's error text that this check
    // set.
    rc = VerifyCertNum(tid, typed, msg);
    if (rc != 0) {
      RelayWipe(typed, sizeof typed);
      WriteMsg(msg, s->info.lastErrorText);
      return rc;
    }
    // The verified number is stored before connecting, so the password can later be derived from
    // it.
    UTIL::STRCOPY_R(s->info.certNum, sizeof s->info.certNum, typed);
    char number[16] = {};
    UTIL::STRCOPY_R(number, sizeof number, typed);
    RelayWipe(typed, sizeof typed);
    char* text = nullptr;
    char* device = nullptr;
    int kind = 0, dir = 0;
    ErrText err;
    _Transfer_Ctx* ctx = s->info.connection;
    bool ended = false;
    rc = OutsideLock(lock, *s, &ended, [&] {
      return QLT_TRANS_IsSmartPhoneConnected(ctx, number, &text, &device, &kind, &dir, &err.p);
    });
    RelayWipe(number, sizeof number);
    // The phone kind and direction are written whether or not the call succeeded.
    if (phoneKind) *phoneKind = kind;
    if (direction) *direction = dir;
    // The phone's device text becomes the stored machine info on success, an empty text if there
    // is none.
    if (rc == 0) UTIL::STRCOPY_R(s->info.machineInfo, sizeof s->info.machineInfo, device ? device : "");
    // Both texts from the library are released on every path.
    QLT_TRANS_Free(reinterpret_cast<void**>(&text));
    QLT_TRANS_Free(reinterpret_cast<void**>(&device));
    if (rc != 0) return Fail(tid, "ConnectSmartphone - QLT_TRANS_IsSmartPhoneConnected", s, rc, msg);
    return Succeed(msg);
  });
}

int TRANSFERIMPL::GetDecCertNum(const char*, encTextInfo&, char*, char*) { return 0; }

int TRANSFERIMPL::GetDecAhnlabCertNum(const char*, encTextInfo&, char*, char*) { return 0; }
