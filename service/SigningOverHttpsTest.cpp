// The signing operations through the running service: the real program
// over TLS, with the real web toolkit behind the dispatcher.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "Platform.h"
#include "tests/ServiceTestSupport.h"

namespace {

using svctest::BodyOf;
using svctest::Post;
using svctest::ServerProcess;
using svctest::TlsClient;

std::string Http(const std::string& json) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(json.size()) +
         "\r\n\r\n" + json;
}

Json::Value Parse(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v, false);
  return v;
}

class SigningOverHttps : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()) << "the service did not start"; }
  void TearDown() override { EXPECT_EQ(0, server_.Stop()); }

  // One request on its own connection; the whole answer.
  std::string Ask(const std::string& body, const char* path = "/vxsign") {
    TlsClient c;
    if (!c.Connect(server_.Port()) || !c.Send(Post(path, body))) return std::string();
    return c.ReadResponse();
  }

  ServerProcess server_{{{"LC_ALL", "ko_KR.UTF-8"}}};
};

TEST_F(SigningOverHttps, GetVersionAnswersTheExactReply) {
  std::string version = quellon::platform::VersionText();
  EXPECT_EQ(Ask(R"({"messageNumber":3,"sessionID":"web1","operation":"GetVersion","manager":"vxsign"})"),
            Http("{\n\t\"manager\" : \"vxsign\",\n\t\"messageNumber\" : 3,\n\t\"operation\" : \"GetVersion\",\n"
                 "\t\"resultCode\" : 0,\n\t\"sessionID\" : \"web1\",\n\t\"version\" : \"" +
                 version + "\"\n}"));
}

TEST_F(SigningOverHttps, GetLocaleAnswersTheUsersLanguage) {
  EXPECT_EQ(Ask(R"({"messageNumber":4,"sessionID":"web1","operation":"GetLocale","manager":"vxmanager"})",
                "/vxmanager"),
            Http("{\n\t\"locale\" : \"ko-KR\",\n\t\"manager\" : \"vxmanager\",\n\t\"messageNumber\" : 4,\n"
                 "\t\"operation\" : \"GetLocale\",\n\t\"resultCode\" : 0,\n\t\"sessionID\" : \"web1\"\n}"));
}

TEST_F(SigningOverHttps, UnknownOperationAnswersTheExactReply) {
  EXPECT_EQ(Ask(R"({"messageNumber":5,"sessionID":"web1","operation":"SetSecureField","manager":"vxsign"})",
                "/vxmanager_exp"),
            Http("{\n\t\"manager\" : \"vxsign\",\n\t\"messageNumber\" : \"\",\n\t\"operation\" : \"\",\n"
                 "\t\"resultCode\" : 30040000,\n\t\"resultMessage\" : \"지원하지 않는 operation입니다.\",\n"
                 "\t\"sessionID\" : \"\"\n}"));
}

TEST_F(SigningOverHttps, GetLastErrorCodeReportsThePreviousFailure) {
  // An empty password is refused by the toolkit's input check.
  Json::Value failed = Parse(BodyOf(Ask(R"({"sessionID":"w","operation":"CheckPasswdCombination","pwd":""})")));
  EXPECT_EQ(failed["resultCode"].asInt(), 40030000);
  EXPECT_EQ(failed["resultMessage"].asString(), "입력값이 올바르지 않습니다.");
  EXPECT_EQ(Ask(R"({"messageNumber":6,"sessionID":"w","operation":"GetLastErrorCode","manager":"vxsign"})"),
            Http("{\n\t\"manager\" : \"vxsign\",\n\t\"messageNumber\" : 6,\n\t\"operation\" : \"GetLastErrorCode\",\n"
                 "\t\"resultCode\" : 40030000,\n\t\"sessionID\" : \"w\"\n}"));
  Json::Value message = Parse(BodyOf(Ask(R"({"sessionID":"w","operation":"GetLastErrorMessage"})")));
  EXPECT_EQ(message["resultCode"].asInt(), 40030000);
  EXPECT_EQ(message["resultMessage"].asString(), "입력값이 올바르지 않습니다.");
}

TEST_F(SigningOverHttps, MediaThisPlatformLacksGetWellFormedReplies) {
  Json::Value sd = Parse(BodyOf(Ask(R"({"sessionID":"w","operation":"GetSDList"})")));
  EXPECT_EQ(sd["resultCode"].asInt(), 40010000);
  EXPECT_TRUE(sd.isMember("disklist") && sd["disklist"].isNull()) << sd.toStyledString();
  Json::Value backup =
      Parse(BodyOf(Ask(R"({"sessionID":"w","operation":"BackupToUSB","index":1,"drive":1,"pwd":"x"})")));
  EXPECT_EQ(backup["resultCode"].asInt(), 40010000);
  EXPECT_EQ(backup["resultMessage"].asString(), "지원하지 않는 기능 입니다.");
  Json::Value slots = Parse(BodyOf(Ask(R"({"sessionID":"w","operation":"GetBackupedCertList","drive":1})")));
  EXPECT_EQ(slots["resultCode"].asInt(), 40010000);
  EXPECT_FALSE(slots.isMember("certlist"));
}

TEST_F(SigningOverHttps, EightKeepAliveConnectionsGetTwoThousandCorrectAnswers) {
  constexpr int kConnections = 8;
  constexpr int kPerConnection = 250;
  struct Kind {
    const char* operation;
    int resultCode;
    const char* member;  // a member the answer must carry
  };
  const Kind kinds[] = {{"GetVersion", 0, "version"},
                        {"GetLocale", 0, "locale"},
                        {"InitQuellonWebToolkit", 0, "resultCode"},
                        {"NoSuchOperation", 30040000, "resultMessage"},
                        {"GetMacAddress", 0, "mac"}};
  std::atomic<int> correct{0};
  std::atomic<int> wrong{0};
  std::vector<std::string> firstWrong(kConnections);
  std::vector<std::thread> threads;
  for (int t = 0; t < kConnections; ++t) {
    threads.emplace_back([&, t] {
      TlsClient c;
      if (!c.Connect(server_.Port())) {
        wrong += kPerConnection;
        return;
      }
      for (int i = 0; i < kPerConnection; ++i) {
        const Kind& k = kinds[(t + i) % 5];
        int number = t * 10000 + i;
        std::string body = "{\"messageNumber\":" + std::to_string(number) + ",\"sessionID\":\"load" +
                           std::to_string(t) + "\",\"operation\":\"" + k.operation +
                           "\",\"pki\":\"NPKI\",\"manager\":\"vxsign\"}";
        if (!c.Send(Post("/vxsign", body))) {
          wrong += kPerConnection - i;
          return;
        }
        std::string answer = c.ReadResponse();
        Json::Value r = Parse(BodyOf(answer));
        bool unknown = k.resultCode == 30040000;
        bool ok = answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 && r["resultCode"].asInt() == k.resultCode &&
                  r.isMember(k.member) &&
                  (unknown ? r["messageNumber"] == "" : r["messageNumber"].asInt() == number) &&
                  (unknown || r["sessionID"].asString() == "load" + std::to_string(t));
        if (ok) {
          ++correct;
        } else {
          if (firstWrong[t].empty()) firstWrong[t] = answer;
          ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(correct.load(), kConnections * kPerConnection);
  EXPECT_EQ(wrong.load(), 0);
  for (const std::string& w : firstWrong) EXPECT_EQ(w, "") << "first wrong answer on a connection";
}

class SigningLog : public ::testing::Test {
 protected:
  // Logging on, in a folder and a day's file that others may read, as
  // earlier versions left them.
  void SetUp() override {
    std::filesystem::create_directories(server_.Folder());
    ASSERT_EQ(0, chmod(server_.Folder().c_str(), 0755));
    std::ofstream(server_.Folder() + "/quellon.log").put('\n');
    char day[32];
    const time_t now = time(nullptr);
    struct tm local;
    strftime(day, sizeof day, "%Y-%m-%d", localtime_r(&now, &local));
    earlier_ = server_.Folder() + "/qls_" + day + ".log";
    std::ofstream(earlier_) << " an earlier line\n";
    ASSERT_EQ(0, chmod(earlier_.c_str(), 0644));
    ASSERT_TRUE(server_.Start()) << "the service did not start";
  }
  void TearDown() override { EXPECT_EQ(0, server_.Stop()); }

  std::string LogText() {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(server_.Folder())) {
      if (e.path().filename().string().rfind("qls", 0) != 0) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return all;
  }

  static int Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }

  ServerProcess server_;
  std::string earlier_;
};

TEST_F(SigningLog, PasswordsNeverReachTheLogFile) {
  TlsClient c;
  ASSERT_TRUE(c.Connect(server_.Port()));
  ASSERT_TRUE(c.Send(Post("/vxsign", R"({"sessionID":"logged","operation":"CheckNewPasswdCombination",)"
                                     R"("newpwd":"Sup3r-Secret-1","newrepwd":"Sup3r-Secret-2","pwdmin":8})")));
  ASSERT_FALSE(c.ReadResponse().empty());
  ASSERT_TRUE(c.Send(Post("/vxsign", R"({"sessionID":"logged","operation":"SetSecureField ","vendor":1,)"
                                     R"("securefileld":"Vendor-Blob-3"})")));
  ASSERT_FALSE(c.ReadResponse().empty());
  ASSERT_TRUE(c.Send(Post("/vxsign", R"({"sessionID":"logged","operation":"CheckSCardPin","pin":"Pin-4"})")));
  ASSERT_FALSE(c.ReadResponse().empty());
  ASSERT_TRUE(c.Send(Post("/vxsign", "{\"pwd\":\"Broken-5\", oops")));
  ASSERT_FALSE(c.ReadResponse().empty());
  c.Close();
  EXPECT_EQ(0, server_.Stop());
  std::string log = LogText();
  EXPECT_NE(log.find("VXSIGNOPERMGR::request body data:["), std::string::npos) << "logging was not on";
  EXPECT_NE(log.find(R"("newpwd":"***")"), std::string::npos) << log;
  for (const char* secret : {"Sup3r-Secret-1", "Sup3r-Secret-2", "Vendor-Blob-3", "Pin-4", "Broken-5"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " is in the log";
  }
}

// A PFX in the log would let anyone who reads it guess its password offline;
// the log itself is the user's alone, whatever the umask and whatever an
// earlier version left behind.
TEST_F(SigningLog, TheLogIsPrivateAndCarriesNoPfx) {
  TlsClient c;
  ASSERT_TRUE(c.Connect(server_.Port()));
  for (const char* body : {
           R"({"sessionID":"pfx","operation":"GetPfxCertList","input":{"inputtype":0,"inputdata":"UGZ4LUJsb2ItNg=="},)"
           R"("pwd":"Pfx-Pass-7"})",
           R"({"sessionID":"pfx","operation":"ImportCert","input":{"inputdata":"UGZ4LUJsb2ItOA=="}})",
           R"({"sessionID":"pfx","operation":"GetPfxCertList","input":{"inputtype":1,"inputdata":"L3RtcC9teS5wZng="}})",
       }) {
    ASSERT_TRUE(c.Send(Post("/vxsign", body)));
    ASSERT_FALSE(c.ReadResponse().empty());
  }
  c.Close();
  EXPECT_EQ(0, server_.Stop());
  const std::string log = LogText();
  EXPECT_NE(log.find(R"("input":{"inputtype":0,"inputdata":"***"})"), std::string::npos) << log;
  for (const char* secret : {"UGZ4LUJsb2ItNg==", "UGZ4LUJsb2ItOA==", "Pfx-Pass-7"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " is in the log";
  }
  EXPECT_NE(log.find(R"("inputdata":"L3RtcC9teS5wZng=")"), std::string::npos) << "a file's path is no secret";

  EXPECT_EQ(Mode(server_.Folder()), 0700);
  EXPECT_NE(log.find(" an earlier line\n"), std::string::npos) << "the earlier lines are kept";
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(server_.Folder())) {
    if (e.path().filename().string().rfind("qls", 0) != 0) continue;
    ++files;
    EXPECT_EQ(Mode(e.path().string()), 0600) << e.path();
  }
  EXPECT_GE(files, 1);
}

}  // namespace
