// The deepest operations through the running service, each on its
// successful path (where it goes deepest: the RSA checks of certificates,
// signatures and the CA's answer), with the depth each reached on its stack
// and the room left. The sanitizer build runs them too, where every frame
// is several times larger.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../webtoolkit/src/StoreTestSupport.h"
#include "tests/OperationTestSupport.h"
#include "tests/ServiceTestSupport.h"

namespace {

namespace fs = std::filesystem;
using qlwtoolkitV2::storetest::Fixture;
using qlwtoolkitV2::storetest::MakeSet;
using qlwtoolkitV2::storetest::MakeTempDir;
using qlwtoolkitV2::storetest::Password;
using qlwtoolkitV2::storetest::Shell;
using qlwtoolkitV2::storetest::Slurp;
using qlwtoolkitV2::storetest::Spit;
using svctest::ServerProcess;

const char kChainSet[] = "cn=Lee Sunsin,ou=personal,o=Korvel,c=KR";
const char kAuthCode[] = "AUTHCODE-55214";
const char kNewPassword[] = "newPass-9083";
const std::string kFakeCa = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/rfc2510/testdata/fake_ca.py";
const std::string kCaPeer = std::string(QUELLON_SOURCE_DIR) + "/webtoolkit/testdata/ca_peer.py";

// The fake CA as a child process, stopped by its pid.
class Peer {
 public:
  explicit Peer(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(&a[0]);
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  ~Peer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

 private:
  pid_t pid_ = -1;
};

// The first line of a file the peer writes once it listens; "" when none
// comes.
std::string FirstLine(const std::string& path) {
  for (int i = 0; i < 1500; ++i) {
    std::ifstream in(path);
    std::string line;
    if (std::getline(in, line) && !in.eof()) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

// The fake CA's keys, shared with the toolkit's CA tests of the same build
// tree (RSA key generation is the slow part): made once under a lock.
std::string CaKeys() {
  const std::string d = std::string(QUELLON_BINARY_DIR) + "/testdata/ca-keys";
  fs::create_directories(std::string(QUELLON_BINARY_DIR) + "/testdata");
  Shell("flock " + d + ".lock sh -c 'test -e " + d + "/user.p8 || { rm -rf " + d + ".new && mkdir " + d +
        ".new && " + QUELLON_PYTHON + " " + kFakeCa + " updkeys " + d + ".new rsa2048-sha256 && " + QUELLON_PYTHON +
        " " + kFakeCa + " p8 " + d + ".new setPass-4411 && rm -rf " + d + " && mv " + d + ".new " + d + "; }' 2>&1");
  return d;
}

class OperationStack : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(roots_);
    // A set under a chain whose root is trusted, so the certificate check
    // goes all the way up.
    std::istringstream names(Slurp(Fixture("chain.names")));
    std::string caFile, rootFile;
    std::getline(names, caFile);
    std::getline(names, rootFile);
    const std::string npki = server_.Home() + "/Library/Preferences/NPKI";
    fs::create_directories(npki + "/Korvel");
    fs::copy_file(Fixture("chain-ca.der"), npki + "/Korvel/" + caFile);
    fs::copy_file(Fixture("chain-root.der"), roots_ + "/" + rootFile);
    MakeSet(npki, "Korvel", kChainSet, "chain-user.der", "chain-user.seed.key", "chain-km.der", "chain-km.seed.key");
    // The fake CA, trusted as well.
    fs::copy(CaKeys(), keys_, fs::copy_options::recursive);
    fs::copy_file(keys_ + "/ca.der", roots_ + "/ca.der");
    fs::remove(keys_ + "/port");
    ca_.reset(new Peer({QUELLON_PYTHON, kCaPeer, kFakeCa, "serve", keys_,
                                        std::string("code=") + kAuthCode,
                                        "policy=key_size=2048$algorithm=sha256WithRSAEncryption"}));
    const std::string port = FirstLine(keys_ + "/port");
    caPort_ = port.empty() ? -1 : atoi(port.c_str());
    ASSERT_GT(caPort_, 0) << "the fake CA did not start";
    ASSERT_TRUE(server_.Start()) << "the service did not start";
  }
  void TearDown() override {
    EXPECT_EQ(0, server_.Stop());
    ca_.reset();
    fs::remove_all(work_);
  }

  // A certificate issue makes an RSA key: a longer wait than the client's usual.
  Json::Value Ask(const Json::Value& request) { return svctest::AskOperation(server_.Port(), request, 120); }
  static Json::Value Parse(const std::string& text) { return svctest::ParseJson(text); }
  // The password protected for keyboard vendor 1 with the service's key.
  std::string Field(const std::string& text) {
    return svctest::KeyboardField(server_.Port(), work_ + "/keyboard.pem", text);
  }
  void List() {
    Json::Value listed = Ask(Parse(R"({"sessionID":"s","operation":"GetAllUserCertListNum","device":5,"pki":"NPKI"})"));
    EXPECT_EQ(1, listed["certcnt"].asInt()) << listed.toStyledString();
  }
  std::string InWork(const std::string& command) { return Shell("cd " + work_ + " && " + command + " 2>&1"); }
  std::string Base64Of(const std::string& file) { return Shell("base64 -w0 '" + file + "'"); }

  // The report's lines so far: bytes used and stack size per operation.
  std::vector<std::pair<size_t, size_t>> Report() {
    std::vector<std::pair<size_t, size_t>> lines;
    std::ifstream in(report_);
    size_t used = 0, size = 0;
    while (in >> used >> size) lines.emplace_back(used, size);
    return lines;
  }

  std::string work_ = MakeTempDir();
  std::string roots_ = work_ + "/roots";
  std::string keys_ = work_ + "/ca";
  std::string report_ = work_ + "/stack";
  std::unique_ptr<Peer> ca_;
  int caPort_ = -1;
  ServerProcess server_{{{"QUELLON_VOLUMES", work_ + "/volumes"},
                         {"QUELLON_TRUST_ROOTS", roots_},
                         {"QUELLON_TEST_STACK_REPORT", report_}}};
};

TEST_F(OperationStack, DeepestOperationsSucceedWithFourTimesTheStackTheyUse) {
  const std::string setPwd = Field(Password());
  Spit(work_ + "/text", "제1조 계약 금액 1000원에 동의합니다.");
  const std::string signer = "-signer " + Fixture("chain-user.crt") + " -inkey " + Fixture("chain-user.key");
  InWork("openssl cms -sign -binary -outform DER -nodetach -in text -out attached.der " + signer);
  Spit(work_ + "/invoice.xml",
       "<TaxInvoice xmlns=\"urn:kr:or:kec:standard:Tax:ReusableAggregateBusinessInformationEntitySchemaModule:1:0\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n\t<ExchangedDocument><ID>1</ID></ExchangedDocument>\n"
       "\t<TaxInvoiceDocument><Name>1000</Name></TaxInvoiceDocument>\n</TaxInvoice>");

  struct Case {
    const char* operation;
    bool listFirst;  // it works on the listed set at index 1
    std::function<Json::Value()> request;
  };
  const Case cases[] = {
      {"VerifyCertificate", true, [] { return Parse(R"({"verifytype":0,"index":1})"); }},
      {"GetSignDataP7", true,
       [&] {
         Json::Value r = Parse(R"({"index":1,"inCon":1,"options":{"seckeyboard":1},"input":{"inputdata":{"plaintype":0}}})");
         r["pwd"] = setPwd;
         r["input"]["inputdata"]["plaintext"] = Base64Of(work_ + "/text");
         return r;
       }},
      {"VerifySignedData", false,
       [&] {
         Json::Value r(Json::objectValue);
         r["signeddata"] = Base64Of(work_ + "/attached.der");
         return r;
       }},
      {"VerifySignedFile", false,
       [&] {
         Json::Value r = Parse(R"({"signtype":0,"signdatatype":0,"rettype":0})");
         r["signeddata"] = Base64Of(work_ + "/attached.der");
         return r;
       }},
      {"MakeXMLDSIG", true,
       [&] {
         Json::Value r = Parse(R"({"index":1,"inCon":0,"options":{"seckeyboard":1}})");
         r["pwd"] = setPwd;
         r["plaintext"].append(Base64Of(work_ + "/invoice.xml"));
         return r;
       }},
      {"DeEnvelopData", true,
       [&] {
         Json::Value r = Parse(R"({"index":1,"certtype":0,"options":{"seckeyboard":1}})");
         r["pwd"] = setPwd;
         // Made for the set's key-management certificate by the service.
         Json::Value envelop = Parse(R"({"sessionID":"s","operation":"EnvelopData"})");
         envelop["kmcert"] = Base64Of(Fixture("chain-km.der"));
         envelop["plaintext"] = Base64Of(work_ + "/text");
         r["envelopeddata"] = Ask(envelop)["envelopeddata"];
         return r;
       }},
      {"ImportCert", false,
       [&] {
         Json::Value r = Parse(R"({"device":5,"drive":0,"options":{"seckeyboard":1},"input":{"inputtype":0}})");
         r["pwd"] = setPwd;
         r["input"]["inputdata"] = Base64Of(Fixture("chain-renew.pfx"));
         return r;
       }},
      {"ChangePassword", true,
       [&] {
         Json::Value r = Parse(R"({"index":1,"options":{"seckeyboard":1}})");
         r["pwd"] = setPwd;
         r["newpwd"] = Field(kNewPassword);
         return r;
       }},
      {"IssueCertificate", false,
       [&] {
         Json::Value r = Parse(R"({"ip":"127.0.0.1","refnum":"REFNUM-77310","device":5,"options":{"seckeyboard":1}})");
         r["port"] = caPort_;
         r["authcode"] = kAuthCode;
         r["newpwd"] = r["newrepwd"] = Field(kNewPassword);
         return r;
       }},
  };
  std::string table = "operation            deepest bytes  stack bytes  headroom\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    Json::Value request = c.request();
    if (c.listFirst) List();
    request["sessionID"] = "s";
    request["operation"] = c.operation;
    const size_t before = Report().size();
    Json::Value reply = Ask(request);
    ASSERT_TRUE(reply.isMember("resultCode")) << "no answer: the service ended";
    ASSERT_EQ(0, reply["resultCode"].asInt()) << reply.toStyledString();
#ifndef QUELLON_TEST_HOOKS
    // Only test-hook builds paint the stack and report its use; a product
    // build shows that every operation still answers on its own stack.
    (void)before;
    continue;
#endif
    const auto lines = Report();
    ASSERT_EQ(before + 1, lines.size()) << "one report line per operation";
    const size_t used = lines.back().first;
    const size_t size = lines.back().second;
    ASSERT_GT(used, 0u);
    EXPECT_GE(size, 4 * used) << "deepest " << used << " of " << size;
    char row[160];
    snprintf(row, sizeof row, "%-20s %13zu %12zu %9.1f\n", c.operation, used, size,
             static_cast<double>(size) / static_cast<double>(used));
    table += row;
  }
  printf("%s", table.c_str());
}

}  // namespace
