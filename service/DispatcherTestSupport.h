// A recording stand-in for the web toolkit, used by the signing manager's
// tests: every call is written down as text, results come from a table the
// test fills, and outputs come from fixed texts.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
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

// Records a call and fills its char** outputs: the first from outputs[fn],
// the others from outputs[fn + ".2"] and outputs[fn + ".3"]. Results by call
// number come from results[fn + "#" + n] (1-based) before results[fn].
inline int Out3(const char* fn, const std::string& call, char** a, char** b = nullptr, char** c = nullptr) {
  const int n = static_cast<int>(std::count_if(S().calls.begin(), S().calls.end(), [&](const std::string& x) {
                  return x.rfind(std::string(fn) + "(", 0) == 0;
                })) + 1;
  int r = Record(call, fn);
  auto numbered = S().results.find(std::string(fn) + "#" + I(n));
  if (numbered != S().results.end()) {
    r = numbered->second;
    if (r != 0) S().lastError = r;
  }
  if (r == 0) {
    Out(fn, a);
    if (b) Out((std::string(fn) + ".2").c_str(), b);
    if (c) Out((std::string(fn) + ".3").c_str(), c);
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

      [](int i, const std::string& p) {
        return Record("SetCurrentUserCertSet(" + I(i) + "," + p + ")", "SetCurrentUserCertSet");
      },
      [](int k, char** out) { return Out3("GetTokenInfo", "GetTokenInfo(" + I(k) + ")", out); },
      [](int f, const std::string& d, const std::string& k, char** a, char** b, char** c) {
        return Out3("GenSignatureValue", "GenSignatureValue(" + I(f) + "," + d + "," + k + ")", a, b, c);
      },
      [](int f, int w, const std::string& d, const std::string& cs, const std::string& k, char** a, char** b,
         char** c) {
        return Out3("MakeSignedData", "MakeSignedData(" + I(f) + "," + I(w) + "," + d + "," + cs + "," + k + ")", a,
                    b, c);
      },
      [](int f, const std::string& h, const std::string& d, const std::string& k, int at, char** a, char** b,
         char** c) {
        return Out3("MakeSignedDataWithHash",
                    "MakeSignedDataWithHash(" + I(f) + "," + h + "," + d + "," + k + "," + I(at) + ")", a, b, c);
      },
      [](int f, const std::string& p, int w, char** a) {
        return Out3("MakeP7SignedDataFromFile", "MakeP7SignedDataFromFile(" + I(f) + "," + p + "," + I(w) + ")", a);
      },
      [](int f, const std::string& p, int w, int o, const std::string& op, int r) {
        return Record("MakeP7SignedDataFromFileToFile(" + I(f) + "," + p + "," + I(w) + "," + I(o) + "," + op + "," +
                          I(r) + ")",
                      "MakeP7SignedDataFromFileToFile");
      },
      [](const std::string& d, const std::string& s, const std::string& c) {
        return Record("VerifySignatureValueWithCert(" + d + "," + s + "," + c + ")", "VerifySignatureValueWithCert");
      },
      [](const std::string& d, const std::string& s) {
        return Record("VerifySignatureValue(" + d + "," + s + ")", "VerifySignatureValue");
      },
      [](const std::string& s, char** a) { return Out3("VerifySignedData", "VerifySignedData(" + s + ")", a); },
      [](const std::string& c, const std::string& s) {
        return Record("VerifySignedData_NoContents(" + c + "," + s + ")", "VerifySignedData_NoContents");
      },
      [](int k, const std::string& s, int o, const std::string& op, char** a, char** b) {
        return Out3("VerifySignedFile",
                    "VerifySignedFile(" + I(k) + "," + s + "," + I(o) + "," + op + ")", a, b);
      },
      [](const std::string& c, int k, const std::string& s, int o, const std::string& op, char** a, char** b) {
        return Out3("VerifySignedFile_NoContents",
                    "VerifySignedFile_NoContents(" + c + "," + I(k) + "," + s + "," + I(o) + "," + op + ")", a, b);
      },
      [](int i, const std::string& p, char** a) {
        return Out3("GetRValueFromKey", "GetRValueFromKey(" + I(i) + "," + p + ")", a);
      },
      [](int k, const std::string& c, const std::string& d, char** a) {
        return Out3("MakeEnvelopedData", "MakeEnvelopedData(" + I(k) + "," + c + "," + d + ")", a);
      },
      [](int k, const std::string& e, char** a) {
        return Out3("DeEnvelopedData", "DeEnvelopedData(" + I(k) + "," + e + ")", a);
      },
      [](const std::string& d, char** a) { return Out3("EncryptData", "EncryptData(" + d + ")", a); },
      [](const std::string& al, const std::string& k, const std::string& d, const std::string& cs, char** a) {
        return Out3("EncryptDataWithSymmKey", "EncryptDataWithSymmKey(" + al + "," + k + "," + d + "," + cs + ")", a);
      },
      [](const std::string& al, const std::string& k, const std::string& e, const std::string& f,
         const std::string& cs, char** a) {
        return Out3("DecryptDataWithSymmKey",
                    "DecryptDataWithSymmKey(" + al + "," + k + "," + e + "," + f + "," + cs + ")", a);
      },
      [](const std::string& d, const std::string& al, char** a) {
        return Out3("MakeHashData", "MakeHashData(" + d + "," + al + ")", a);
      },
      [](const std::string& p, const std::string& al, char** a) {
        return Out3("MakeHashDataFile", "MakeHashDataFile(" + p + "," + al + ")", a);
      },
      [](int f, const std::string& x, int m, const std::string& k, char** a, char** b, char** c) {
        return Out3("MakeXMLDSIG", "MakeXMLDSIG(" + I(f) + "," + x + "," + I(m) + "," + k + ")", a, b, c);
      },

      [](int i, const std::string& p, int m, int d, const std::string& pin) {
        return Record("CopyCert(" + I(i) + "," + p + "," + I(m) + "," + I(d) + "," + pin + ")", "CopyCert");
      },
      [](int i, const std::string& p) { return Record("DeleteCert(" + I(i) + "," + p + ")", "DeleteCert"); },
      [](int i, const std::string& o, const std::string& n) {
        return Record("ChangeUserCertPassword(" + I(i) + "," + o + "," + n + ")", "ChangeUserCertPassword");
      },
      [](const std::string& p, const std::string& w, int m, int i, const std::string& pin) {
        return Record("ImportPfxCert(" + p + "," + w + "," + I(m) + "," + I(i) + "," + pin + ")", "ImportPfxCert");
      },
      [](const std::string& p, const std::string& w, int m, int i, const std::string& pin) {
        return Record("ImportPfxCertString(" + p + "," + w + "," + I(m) + "," + I(i) + "," + pin + ")",
                      "ImportPfxCertString");
      },
      [](void* c, int i, const std::string& p, char* dst) {
        int r = Record(std::string("ExportPfxCertToTmpfile(") + (c ? "ctx" : "null") + "," + I(i) + "," + p + ")",
                       "ExportPfxCertToTmpfile");
        // Fills the whole buffer the handler gives, as a long path would.
        auto it = S().outputs.find("ExportPfxCertToTmpfile");
        if (it != S().outputs.end()) {
          const size_t n = std::min(it->second.size(), kExportPathCapacity - 1);
          memcpy(dst, it->second.data(), n);
          dst[n] = '\0';
        }
        return r;
      },
      [](int i, const std::string& p, char** a) {
        return Out3("ExportPfxCertString_Tavro", "ExportPfxCertString_Tavro(" + I(i) + "," + p + ")", a);
      },
      [](const std::string& x, const std::string& p, const std::string& c, int m, int i, const std::string& pin) {
        return Record("ImportPfxCertString_Tavro(" + x + "," + p + "," + c + "," + I(m) + "," + I(i) + "," + pin + ")",
                      "ImportPfxCertString_Tavro");
      },
      [](int i) { return Record("VerifyCertBasicAndChain(" + I(i) + ")", "VerifyCertBasicAndChain"); },
      [](int i) { return Record("VerifyCertWithCRL(" + I(i) + ")", "VerifyCertWithCRL"); },
      [](int f, int i, const std::string& p, int u, const std::string& n) {
        return Record("VerifyIdentifyUserCert(" + I(f) + "," + I(i) + "," + p + "," + I(u) + "," + n + ")",
                      "VerifyIdentifyUserCert");
      },

      [](const std::string& h, int p, const std::string& dh, int dp) {
        return Record("CheckConnectCaSvr(" + h + "," + I(p) + "," + dh + "," + I(dp) + ")", "CheckConnectCaSvr");
      },
      [](const std::string& h, int p) {
        return Record("SetSystemTimeFromTimeServer(" + h + "," + I(p) + ")", "SetSystemTimeFromTimeServer");
      },
      [](const std::string& h, int p) { Record("SetCAInfo(" + h + "," + I(p) + ")", "SetCAInfo"); },
      [](const std::string& r, const std::string& a, const std::string& p, const std::string& c, int m, int i,
         const std::string& pin) {
        return Record("IssueCertificate(" + r + "," + a + "," + p + "," + c + "," + I(m) + "," + I(i) + "," + pin + ")",
                      "IssueCertificate");
      },
      [](int f, const std::string& p, const std::string& c, char** out) {
        return Out3("UpdateCertificateEx", "UpdateCertificateEx(" + I(f) + "," + p + "," + c + ")", out);
      },
      [](int i, const std::string& o, const std::string& n, const std::string& c) {
        return Record("RenewCertificate(" + I(i) + "," + o + "," + n + "," + c + ")", "RenewCertificate");
      },
      []() { return Record("IssueCertificate_KMCert()", "IssueCertificate_KMCert"); },
      [](int r, int d) { return Record("RevokeCertificate(" + I(r) + "," + I(d) + ")", "RevokeCertificate"); },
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

// The session log files ("qls_*") in the log folder: removed, or read as
// one text.
inline void RemoveSessionLogs(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind("qls_", 0) == 0) std::filesystem::remove(e.path(), ec);
}

inline std::string ReadSessionLogs(const std::string& folder) {
  std::error_code ec;
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    if (e.path().filename().string().rfind("qls_", 0) != 0) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  return all;
}

}  // namespace fake
