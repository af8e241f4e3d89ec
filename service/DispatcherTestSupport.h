// A recording stand-in for the web toolkit, used by the signing manager's
// tests: every call is written down as text, results come from a table the
// test fills, and outputs come from fixed texts.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <json/json.h>

#include "VXSIGNOPERMGR.h"
#include "WebToolkitCalls.h"

namespace fake {

struct State {
  std::vector<std::string> calls;
  std::map<std::string, int> results;     // by function name; 0 when absent
  std::map<std::string, std::string> outputs;  // char** outputs by function name
  std::vector<std::string> names;         // for the name queries
  int lastError = 0;
  std::string message;                    // what GetLastErrorMessage writes
  int slot = 0;
  int count = 0;
  int frees = 0;
  bool throwOnCall = false;
};

inline State& S() {
  static State s;
  return s;
}

inline int Result(const char* fn) {
  auto it = S().results.find(fn);
  return it == S().results.end() ? 0 : it->second;
}

inline int Record(const std::string& call, const char* fn) {
  if (S().throwOnCall) throw std::bad_alloc();
  S().calls.push_back(call);
  int r = Result(fn);
  // Codes become the last error; counts (small numbers, -1) do not.
  if (r > 100000 || r < -1) S().lastError = r;
  return r;
}

inline std::string I(int v) { return std::to_string(v); }

inline void Out(const char* fn, char** out) {
  auto it = S().outputs.find(fn);
  if (it == S().outputs.end() || it->second.empty()) return;
  char* p = static_cast<char*>(calloc(1, it->second.size() + 2));
  memcpy(p, it->second.data(), it->second.size());
  *out = p;
}

inline int Name(const char* fn, int index, char* dst) {
  int r = Record(std::string(fn) + "(" + I(index) + ")", fn);
  if (r == 0 && index >= 1 && static_cast<size_t>(index) <= S().names.size()) {
    strncpy(dst, S().names[index - 1].c_str(), 255);
  }
  return r;
}

inline const WebToolkitCalls& Calls() {
  static const WebToolkitCalls calls = {
      [](void** p) {
        ++S().frees;
        free(*p);
        *p = nullptr;
      },
      []() { return S().lastError; },
      [](int code, char* dst) {
        S().calls.push_back("GetLastErrorMessage(" + I(code) + ")");
        strncpy(dst, S().message.c_str(), 255);
      },
      [](int lang) { Record("SetLanguage(" + I(lang) + ")", "SetLanguage"); },
      [](const std::string& k) { Record("SetPKI(" + k + ")", "SetPKI"); },
      []() { Record("ClearAllUserCertList()", "ClearAllUserCertList"); },

      [](int v) { return Record("SetKeyboardModule(" + I(v) + ")", "SetKeyboardModule"); },
      [](int v, const std::string& d) { return Record("SetSecureField(" + I(v) + "," + d + ")", "SetSecureField"); },
      [](char** out) {
        int r = Record("GetCertForKeyboardEncrypt()", "GetCertForKeyboardEncrypt");
        Out("GetCertForKeyboardEncrypt", out);
        return r;
      },
      [](const char* page, const char* input, char** out) {
        int r = Record(std::string("GetAhnlabEncData(") + page + "," + input + ")", "GetAhnlabEncData");
        Out("GetAhnlabEncData", out);
        return r;
      },
      [](int mode, char** out) {
        int r = Record("GetMacAddress(" + I(mode) + ")", "GetMacAddress");
        Out("GetMacAddress", out);
        return r;
      },
      [](const std::string& p, int a, int b, int c) {
        return Record("CheckPasswdCombination(" + p + "," + I(a) + "," + I(b) + "," + I(c) + ")",
                      "CheckPasswdCombination");
      },
      [](const std::string& p, const std::string& q, int a, int b, int c) {
        return Record("CheckNewPasswdCombination(" + p + "," + q + "," + I(a) + "," + I(b) + "," + I(c) + ")",
                      "CheckNewPasswdCombination");
      },

      []() { return Record("GetBackupedListNum()", "GetBackupedListNum"); },
      [](int i, char* d) { return Name("GetBackupedDriveName", i, d); },
      [](int t) { return Record("GetHSMInstallListNum(" + I(t) + ")", "GetHSMInstallListNum"); },
      [](int i, char* d) { return Name("GetHSMInstallDriverName", i, d); },
      []() { return Record("IsSecureDiskInstlled()", "IsSecureDiskInstlled"); },
      []() { return Record("IsUBIkeyInstalled()", "IsUBIkeyInstalled"); },
      []() { return Record("GetSDListNum()", "GetSDListNum"); },
      [](int i, char* d) { return Name("GetSDDriverName", i, d); },
      [](const std::string& pin) { return Record("CheckPinNumberSCard(" + pin + ")", "CheckPinNumberSCard"); },
      []() { return Record("CheckSmartCard()", "CheckSmartCard"); },
      [](int v, int c) { return Record("IsInstalledUSIMModule(" + I(v) + "," + I(c) + ")", "IsInstalledUSIMModule"); },
      [](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
        return Record("SetUBIKeyEnvInfo(" + a + "," + b + "," + c + "," + d + ")", "SetUBIKeyEnvInfo");
      },
      [](int a, int b, const std::string& c, const std::string& d, int e, const std::string& f) {
        return Record("SetUSIMOptions(" + I(a) + "," + I(b) + "," + c + "," + d + "," + I(e) + "," + f + ")",
                      "SetUSIMOptions");
      },
      [](int i, int d, const std::string& p) {
        return Record("BackupToUSB(" + I(i) + "," + I(d) + "," + p + ")", "BackupToUSB");
      },
      [](int d, int* slot) {
        int r = Record("GetBackupedSlot(" + I(d) + ")", "GetBackupedSlot");
        if (S().slot != 0) *slot = S().slot;
        return r;
      },
      [](int d, int* count) {
        int r = Record("GetBackupedSlotNum(" + I(d) + ")", "GetBackupedSlotNum");
        if (r == 0) *count = S().count;
        return r;
      },
      [](int i, char** out) {
        int r = Record("GetBakupedCert(" + I(i) + ")", "GetBakupedCert");
        if (static_cast<size_t>(i) <= S().names.size() && !S().names[i - 1].empty()) {
          char* p = static_cast<char*>(calloc(1, S().names[i - 1].size() + 2));
          memcpy(p, S().names[i - 1].data(), S().names[i - 1].size());
          *out = p;
        }
        return r;
      },
      [](int i, int d, const std::string& p) {
        return Record("RecoverFromUSB(" + I(i) + "," + I(d) + "," + p + ")", "RecoverFromUSB");
      },

      []() { return Record("GetDiskListNum()", "GetDiskListNum"); },
      [](int i, char* d) { return Name("GetDiskDriveName", i, d); },
      [](int m, int i, const std::string& pin) {
        return Record("GetAllUserCertListNum(" + I(m) + "," + I(i) + "," + pin + ")", "GetAllUserCertListNum");
      },
      [](int i, char** cert, char** path) {
        int r = Record("GetUserSignCertFromCertList(" + I(i) + ")", "GetUserSignCertFromCertList");
        Out("GetUserSignCertFromCertList", cert);
        Out("GetUserSignCertFromCertList.path", path);
        return r;
      },
      [](const std::string& p, const std::string& w) {
        return Record("GetPfxCertList(" + p + "," + w + ")", "GetPfxCertList");
      },
      [](const std::string& p, const std::string& w) {
        return Record("GetPfxCertListString(" + p + "," + w + ")", "GetPfxCertListString");
      },
      [](int i, char** ca, char** root, char** hash) {
        int r = Record("GetUserCARootCACerts(" + I(i) + ")", "GetUserCARootCACerts");
        Out("GetUserCARootCACerts", ca);
        Out("GetUserCARootCACerts.root", root);
        Out("GetUserCARootCACerts.hash", hash);
        return r;
      },
      [](int i, char** out) {
        int r = Record("GetCertPath(" + I(i) + ")", "GetCertPath");
        Out("GetCertPath", out);
        return r;
      },
      [](int i, const std::string& p) {
        return Record("CheckUserCertPassword(" + I(i) + "," + p + ")", "CheckUserCertPassword");
      },
  };
  return calls;
}

// Installs the stand-in with a fresh state for one test.
class Scope {
 public:
  Scope() {
    S() = State();
    previous_ = WebToolkitCalls::Install(&Calls());
  }
  ~Scope() { WebToolkitCalls::Install(previous_); }

 private:
  const WebToolkitCalls* previous_;
};

// Runs one request through the dispatcher; returns the whole HTTP answer.
inline std::string Dispatch(const std::string& body, int* result = nullptr) {
  char* response = nullptr;
  int r = VXSIGNOPERMGR::HandleOperation(nullptr, body.c_str(), static_cast<int>(body.size()), &response);
  if (result) *result = r;
  std::string out = response ? response : "";
  free(response);
  return out;
}

// The JSON body of an HTTP answer, parsed.
inline Json::Value ReplyOf(const std::string& answer) {
  Json::Value v;
  size_t at = answer.find("\r\n\r\n");
  if (at == std::string::npos) return v;
  Json::Reader().parse(answer.substr(at + 4), v, false);
  return v;
}

}  // namespace fake

namespace fake {

// One row of a handler table: a request, the stand-in's answers, and what
// must come out (toolkit calls in order, reply members, absent members).
struct HandlerCase {
  const char* what;
  std::string body;
  void (*setup)(State&);
  std::vector<std::string> calls;
  const char* reply;  // JSON object of members that must be equal
  std::vector<std::string> absent;
  int result;  // the dispatcher's result
};

inline void NoSetup(State&) {}

inline std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += "  " + x + "\n";
  return s;
}

// Checks one row through the whole dispatcher. Calls of GetLastErrorMessage
// are left out of the comparison; the reply's message shows them.
inline void RunHandlerCase(const HandlerCase& c) {
  Scope scope;
  c.setup(S());
  int r = 0;
  Json::Value reply = ReplyOf(Dispatch(c.body, &r));
  std::vector<std::string> calls;
  for (const std::string& call : S().calls) {
    if (call.rfind("GetLastErrorMessage(", 0) != 0) calls.push_back(call);
  }
  EXPECT_EQ(calls, c.calls) << c.what << "\nexpected calls:\n" << Joined(c.calls) << "got:\n" << Joined(calls);
  Json::Value expected;
  ASSERT_TRUE(Json::Reader().parse(c.reply, expected)) << c.reply;
  for (const std::string& name : expected.getMemberNames()) {
    EXPECT_TRUE(reply.isMember(name)) << c.what << ": member " << name << " missing";
    EXPECT_EQ(reply[name], expected[name]) << c.what << ": member " << name << " expected "
                                           << expected[name].toStyledString() << "got " << reply[name].toStyledString();
  }
  for (const std::string& name : c.absent) {
    EXPECT_FALSE(reply.isMember(name)) << c.what << ": member " << name << " should be absent";
  }
  EXPECT_EQ(r, c.result) << c.what << ": the dispatcher's result";
}

inline void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.what; }

}  // namespace fake
