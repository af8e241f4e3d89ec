// The certificate list operations and the password check through the
// running service, over a store made from openssl fixtures.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <string>

#include "../../webtoolkit/src/StoreTestSupport.h"
#include "tests/OperationTestSupport.h"
#include "tests/ServiceTestSupport.h"

namespace {

namespace fs = std::filesystem;
using qlwtoolkitV2::storetest::Fixture;
using qlwtoolkitV2::storetest::MakeSet;
using qlwtoolkitV2::storetest::Password;
using qlwtoolkitV2::storetest::Shell;
using qlwtoolkitV2::storetest::Spit;
using qlwtoolkitV2::storetest::TreeOf;
using svctest::ServerProcess;


class CertListOverHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(volumes_ + "/USB1/NPKI");
    npki_ = server_.Home() + "/Library/Preferences/NPKI";
    MakeSet(npki_, "Korvel", "cn=Hong", "sign.der", "sign.seed.key", "km.der", "km.seed.key");
    ASSERT_TRUE(server_.Start()) << "the service did not start";
  }
  void TearDown() override {
    EXPECT_EQ(0, server_.Stop());
    fs::remove_all(volumes_);
  }

  Json::Value Ask(const std::string& body) { return svctest::AskOperation(server_.Port(), body); }

  // The password protected for vendor 1 with the service's own key.
  std::string Field(const std::string& text) {
    return svctest::KeyboardField(server_.Port(), volumes_ + "/../key.pem", text,
                                  R"({"sessionID":"s","operation":"GetCertForKeyboardEncrypt","seckeyboard":1})");
  }

  std::string volumes_ = qlwtoolkitV2::storetest::MakeTempDir() + "/volumes";
  std::string npki_;
  ServerProcess server_{{{"QUELLON_VOLUMES", volumes_}}};
};

TEST_F(CertListOverHttps, PageListsChecksAPasswordAndFindsTheSet) {
  Json::Value disks = Ask(R"({"sessionID":"s","operation":"GetDiskList"})");
  EXPECT_EQ(0, disks["resultCode"].asInt());
  ASSERT_TRUE(disks["disklist"].isArray());
  EXPECT_EQ("USB1", disks["disklist"][0].asString());

  Json::Value list = Ask(R"({"sessionID":"s","operation":"GetAllUserCertListNum","device":5,"pki":"NPKI"})");
  EXPECT_EQ(0, list["resultCode"].asInt()) << list.toStyledString();
  EXPECT_EQ(1, list["certcnt"].asInt());

  Json::Value cert =
      Ask(R"({"sessionID":"s","operation":"GetSignCertFromCertList","index":1,"includeCertPath":1})");
  EXPECT_EQ(0, cert["resultCode"].asInt());
  EXPECT_EQ(Shell("base64 -w0 " + Fixture("sign.der")), cert["signcert"].asString());
  EXPECT_EQ(npki_ + "/Korvel/USER", cert["certPath"].asString());
  Json::Value past = Ask(R"({"sessionID":"s","operation":"GetSignCertFromCertList","index":2})");
  EXPECT_EQ(45010000, past["resultCode"].asInt());

  const std::string before = TreeOf(npki_);
  const std::string check = R"({"sessionID":"s","operation":"CheckPassword","index":1,"options":{"seckeyboard":1},"pwd":")";
  Json::Value wrong = Ask(check + Field("wrong") + "\"}");
  EXPECT_EQ(43020000, wrong["resultCode"].asInt());
  EXPECT_EQ("서명용 인증서의 비밀번호가 올바르지 않습니다. (3101)", wrong["resultMessage"].asString());
  Json::Value right = Ask(check + Field(Password()) + "\"}");
  EXPECT_EQ(0, right["resultCode"].asInt()) << right.toStyledString();
  EXPECT_EQ(before, TreeOf(npki_));

  // The store holds no CA file and the certificate names no directory.
  Json::Value ca = Ask(R"({"sessionID":"s","operation":"GetCACertificates","index":1})");
  EXPECT_EQ(42150000, ca["resultCode"].asInt());
  EXPECT_EQ("", ca["rootcert"].asString());
  Json::Value path = Ask(R"({"sessionID":"s","operation":"GetCertPath","index":1})");
  EXPECT_EQ(0, path["resultCode"].asInt());
  EXPECT_EQ("", path["certPath"].asString());

  const std::string pfx = Shell("base64 -w0 " + Fixture("sign.pfx"));
  Json::Value listed = Ask(R"({"sessionID":"s","operation":"GetPfxCertList","options":{"seckeyboard":1},"input":{"inputtype":0,"inputdata":")" +
                           pfx + R"("},"pwd":")" + Field(Password()) + "\"}");
  EXPECT_EQ(0, listed["resultCode"].asInt()) << listed.toStyledString();
  EXPECT_EQ(1, listed["index"].asInt());
  Json::Value cleared = Ask(R"({"sessionID":"s","operation":"ClearAllUserCertList"})");
  EXPECT_EQ(0, cleared["resultCode"].asInt());
  Json::Value gone = Ask(check + Field(Password()) + "\"}");
  EXPECT_EQ(45010000, gone["resultCode"].asInt()) << gone.toStyledString();
}

// Sticks whose folders lead elsewhere through links, through the running
// service: one whose NPKI folder is a link to the user's own store lists
// nothing, and the page's "delete the copy on the stick" leaves the only
// copy alone; one whose USER folder became a link after it was listed has
// its set neither re-encrypted nor deleted there (41210000, with the reason
// in English), and lists nothing from there afterwards.
TEST_F(CertListOverHttps, AStickLeadingElsewhereThroughALinkShowsAndLosesNothingThere) {
  fs::remove_all(volumes_ + "/USB1/NPKI");
  fs::create_directory_symlink(npki_, volumes_ + "/USB1/NPKI");
  MakeSet(volumes_ + "/USB2/NPKI", "Korvel", "cn=Kim", "sign.der", "sign.seed.key");
  const std::string home = TreeOf(npki_);
  Json::Value disks = Ask(R"({"sessionID":"s","operation":"GetDiskList"})");
  ASSERT_EQ(0, disks["resultCode"].asInt()) << disks.toStyledString();
  ASSERT_EQ(2u, disks["disklist"].size());
  const int linked = disks["disklist"][0].asString() == "USB1" ? 1 : 2;
  const int own = 3 - linked;
  auto list = [&](int drive, int lang) {
    return Ask(R"({"sessionID":"s","operation":"GetAllUserCertListNum","device":1,"pki":"NPKI","drive":)" +
               std::to_string(drive) + R"(,"lang":)" + std::to_string(lang) + "}");
  };
  auto onSet = [&](const std::string& operation, const std::string& extra) {
    return Ask(R"({"sessionID":"s","operation":")" + operation +
               R"(","index":1,"options":{"seckeyboard":1},"pwd":")" + Field(Password()) + "\"" + extra + "}");
  };

  Json::Value shown = list(linked, 0);
  EXPECT_EQ(41200000, shown["resultCode"].asInt()) << shown.toStyledString();
  Json::Value deleted = onSet("DeleteCert", "");
  EXPECT_NE(0, deleted["resultCode"].asInt()) << deleted.toStyledString();
  EXPECT_EQ(home, TreeOf(npki_));

  const std::string outside = volumes_ + "/../outside";
  const std::string users = volumes_ + "/USB2/NPKI/Korvel/USER";
  fs::create_directories(outside);
  // Listed while the stick's folders are its own, in the page's language;
  // then its USER folder becomes a link to a folder elsewhere.
  auto listThenLink = [&](int lang) {
    if (fs::is_symlink(users)) {
      fs::remove(users);
      fs::rename(outside + "/USER", users);
    }
    Json::Value listed = list(own, lang);
    EXPECT_EQ(1, listed["certcnt"].asInt()) << listed.toStyledString();
    fs::rename(users, outside + "/USER");
    fs::create_directory_symlink(outside + "/USER", users);
  };
  const std::string change = R"(,"newpwd":")" + Field("N3w-passw0rd!") + "\"";
  listThenLink(0);
  const std::string before = TreeOf(outside);
  Json::Value changed = onSet("ChangePassword", change);
  EXPECT_EQ(41210000, changed["resultCode"].asInt()) << changed.toStyledString();
  EXPECT_EQ(0u, changed["resultMessage"].asString().find("쓰기 가능한 경로를 얻는데 실패하였습니다."))
      << changed.toStyledString();
  deleted = onSet("DeleteCert", "");
  EXPECT_EQ(41210000, deleted["resultCode"].asInt()) << deleted.toStyledString();
  EXPECT_EQ(before, TreeOf(outside));
  // In English the page learns why.
  listThenLink(1);
  changed = onSet("ChangePassword", change);
  EXPECT_EQ(41210000, changed["resultCode"].asInt()) << changed.toStyledString();
  EXPECT_NE(std::string::npos, changed["resultMessage"].asString().find("never followed")) << changed.toStyledString();
  deleted = onSet("DeleteCert", "");
  EXPECT_EQ(41210000, deleted["resultCode"].asInt()) << deleted.toStyledString();
  EXPECT_EQ(before, TreeOf(outside));
  // Listed again, nothing from beyond the link.
  Json::Value shownAgain = list(own, 0);
  EXPECT_EQ(0, shownAgain["certcnt"].asInt()) << shownAgain.toStyledString();
  EXPECT_EQ(before, TreeOf(outside));
  EXPECT_EQ(home, TreeOf(npki_));
  fs::remove_all(outside);
}

}  // namespace
