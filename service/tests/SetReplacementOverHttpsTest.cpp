// Whole certificate sets through the running service, over stores made from
// openssl fixtures: a set exported, deleted and imported back still signs,
// and an import that would put another certificate in a set's place takes
// it only when a trusted root vouches for that certificate. Signatures are
// checked with the openssl CLI.
#include <gtest/gtest.h>
#include <json/json.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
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
using qlwtoolkitV2::storetest::TreeOf;
using svctest::ServerProcess;

// The set folders, named after the subject DNs as the store names them.
const char kGuideSet[] = "cn=Hong Gildong,ou=personal,o=Korvel,c=kr";
const char kChainSet[] = "cn=Lee Sunsin,ou=personal,o=Korvel,c=KR";
const char kKcdsaSet[] = "cn=Kim Kcdsa,ou=personal,o=Korvel,c=kr";
// A password other than the fixtures'.
const char kOther[] = "0ther-Passw0rd!";

class SetsOverHttps : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(roots_); }
  void TearDown() override {
    EXPECT_EQ(0, server_.Stop());
    fs::remove_all(work_);
  }

  Json::Value Ask(const Json::Value& request) { return svctest::AskOperation(server_.Port(), request); }
  static Json::Value Parse(const std::string& text) { return svctest::ParseJson(text); }

  // The password protected for keyboard vendor 1 with the service's key.
  std::string Field(const std::string& text) {
    return svctest::KeyboardField(server_.Port(), work_ + "/keyboard.pem", text);
  }

  int Listed() {
    return Ask(Parse(R"({"sessionID":"s","operation":"GetAllUserCertListNum","device":5,"pki":"NPKI"})"))["certcnt"]
        .asInt();
  }
  // A set operation on index 1 with the fixtures' password (or another).
  Json::Value OnSet(const std::string& operation, Json::Value request = Json::Value(Json::objectValue),
                    const std::string& password = Password()) {
    request["sessionID"] = "s";
    request["operation"] = operation;
    request["index"] = 1;
    request["options"]["seckeyboard"] = 1;
    request["pwd"] = Field(password);
    return Ask(request);
  }
  // ImportCert of a PFX file onto the hard disk, opened with the fixtures' password.
  Json::Value Import(const std::string& pfx) {
    Json::Value request(Json::objectValue);
    request["device"] = 5;
    request["drive"] = 0;
    request["input"]["inputtype"] = 0;
    request["input"]["inputdata"] = Shell("base64 -w0 '" + pfx + "'");
    return OnSet("ImportCert", request);
  }
  // GetSignDataP7 of a short text with the listed set; the SignedData's
  // signer certificate (PEM) after openssl verified it under caArgs.
  std::string SignAndVerify(const std::string& caArgs, const std::string& password = Password()) {
    EXPECT_EQ(1, Listed());
    Spit(work_ + "/text", "contract 7");
    Json::Value request = Parse(R"({"inCon":1,"input":{"inputdata":{"plaintype":0}}})");
    request["input"]["inputdata"]["plaintext"] = Shell("base64 -w0 " + work_ + "/text");
    Json::Value reply = OnSet("GetSignDataP7", request, password);
    EXPECT_EQ(0, reply["resultCode"].asInt()) << reply.toStyledString();
    Spit(work_ + "/sig.b64", reply["signeddata"].asString());
    Shell("cd " + work_ + " && base64 -d sig.b64 > sig.der && openssl cms -verify -binary -inform DER -in sig.der " +
          caArgs + " -purpose any -signer signer.pem -out content 2>&1 && cmp content text");
    return Shell("openssl x509 -in " + work_ + "/signer.pem -outform DER | base64 -w0");
  }
  std::string Der64(const std::string& fixture) { return Shell("base64 -w0 " + Fixture(fixture)); }

  std::string work_ = MakeTempDir();
  std::string roots_ = work_ + "/roots";
  ServerProcess server_{{{"QUELLON_VOLUMES", work_ + "/volumes"},
                         {"QUELLON_TRUST_ROOTS", roots_},
                         {"QUELLON_EXPORT_DIR", work_ + "/out"}}};
  std::string npki_ = server_.Home() + "/Library/Preferences/NPKI";
};

TEST_F(SetsOverHttps, ExportedSetDeletedAndImportedBackStillSigns) {
  MakeSet(npki_, "Korvel", kGuideSet, "sign.der", "sign.seed.key", "km.der", "km.seed.key");
  const std::string set = npki_ + "/Korvel/USER/" + kGuideSet;
  ASSERT_TRUE(server_.Start()) << "the service did not start";
  ASSERT_EQ(1, Listed());
  Json::Value exported = OnSet("ExportCert");
  ASSERT_EQ(0, exported["resultCode"].asInt()) << exported.toStyledString();
  const std::string pfx = exported["filepath"].asString();
  ASSERT_TRUE(fs::is_regular_file(pfx)) << pfx;

  ASSERT_EQ(1, Listed());
  Json::Value deleted = OnSet("DeleteCert");
  ASSERT_EQ(0, deleted["resultCode"].asInt()) << deleted.toStyledString();
  EXPECT_FALSE(fs::exists(set + "/signCert.der"));

  // Both pairs come back, each certificate with its own key.
  Json::Value imported = Import(pfx);
  ASSERT_EQ(0, imported["resultCode"].asInt()) << imported.toStyledString();
  EXPECT_EQ(Slurp(Fixture("sign.der")), Slurp(set + "/signCert.der"));
  EXPECT_EQ(Slurp(Fixture("km.der")), Slurp(set + "/kmCert.der"));
  EXPECT_EQ(Der64("sign.der"), SignAndVerify("-CAfile " + Fixture("ca.pem")));
}

// A set whose signing key is KCDSA: the user restores their own export.
TEST_F(SetsOverHttps, KcdsaSetExportedDeletedAndImportedBackStillSigns) {
  MakeSet(npki_, "Korvel", kKcdsaSet, "kcdsa.der", "kcdsa.seed.key");
  const std::string set = npki_ + "/Korvel/USER/" + kKcdsaSet;
  ASSERT_TRUE(server_.Start()) << "the service did not start";
  ASSERT_EQ(1, Listed());
  Json::Value exported = OnSet("ExportCert");
  ASSERT_EQ(0, exported["resultCode"].asInt()) << exported.toStyledString();
  const std::string pfx = exported["filepath"].asString();
  ASSERT_TRUE(fs::is_regular_file(pfx)) << pfx;

  ASSERT_EQ(1, Listed());
  Json::Value deleted = OnSet("DeleteCert");
  ASSERT_EQ(0, deleted["resultCode"].asInt()) << deleted.toStyledString();
  EXPECT_FALSE(fs::exists(set + "/signCert.der"));

  Json::Value imported = Import(pfx);
  ASSERT_EQ(0, imported["resultCode"].asInt()) << imported.toStyledString();
  EXPECT_EQ(Slurp(Fixture("kcdsa.der")), Slurp(set + "/signCert.der"));
  ASSERT_EQ(1, Listed());
  Json::Value request = Parse(R"({"inCon":1,"input":{"inputdata":{"plaintype":0,"plaintext":"Y29udHJhY3QgNw=="}}})");
  Json::Value signedReply = OnSet("GetSignDataP7", request);
  EXPECT_EQ(0, signedReply["resultCode"].asInt()) << signedReply.toStyledString();
  EXPECT_FALSE(signedReply["signeddata"].asString().empty());
}

TEST_F(SetsOverHttps, AnotherCertificateTakesASetsPlaceOnlyUnderATrustedRoot) {
  // The three-level chain: its root in the trust-root folder, its CA in the
  // store's CA folder, and a whole set under it.
  std::istringstream names(Slurp(Fixture("chain.names")));
  std::string caFile, rootFile;
  std::getline(names, caFile);
  std::getline(names, rootFile);
  fs::create_directories(npki_ + "/Korvel");
  fs::copy_file(Fixture("chain-ca.der"), npki_ + "/Korvel/" + caFile);
  fs::copy_file(Fixture("chain-root.der"), roots_ + "/" + rootFile);
  MakeSet(npki_, "Korvel", kChainSet, "chain-user.der", "chain-user.seed.key", "chain-km.der", "chain-km.seed.key");
  const std::string set = npki_ + "/Korvel/USER/" + kChainSet;
  const std::string recovery = server_.Home() + "/Library/Quellon/recovery";
  Shell("cat " + Fixture("chain-root.crt") + " " + Fixture("chain-ca.crt") + " > " + work_ + "/chain.pem");
  const std::string chainArgs = "-CAfile " + work_ + "/chain.pem";
  ASSERT_TRUE(server_.Start()) << "the service did not start";

  ASSERT_EQ(1, Listed());
  Json::Value verified = Ask(Parse(R"({"sessionID":"s","operation":"VerifyCertificate","verifytype":0,"index":1})"));
  EXPECT_EQ(0, verified["resultCode"].asInt()) << verified.toStyledString();

  // The set's name under a CA of the page's own making (carried in the PFX,
  // named like the real CA): refused, and nothing of the set changes.
  const std::string before = TreeOf(npki_);
  Json::Value rogue = Import(Fixture("rogue-user.pfx"));
  EXPECT_EQ(41230000, rogue["resultCode"].asInt()) << rogue.toStyledString();
  EXPECT_EQ(before, TreeOf(npki_));
  EXPECT_FALSE(fs::exists(recovery)) << TreeOf(recovery);
  EXPECT_EQ(Der64("chain-user.der"), SignAndVerify(chainArgs));

  // The same name issued under the trusted chain replaces the set; the old
  // files wait in the recovery folder the reply names.
  Json::Value renewed = Import(Fixture("chain-renew.pfx"));
  ASSERT_EQ(0, renewed["resultCode"].asInt()) << renewed.toStyledString();
  EXPECT_EQ(Slurp(Fixture("chain-renew.der")), Slurp(set + "/signCert.der"));
  const std::string message = renewed["resultMessage"].asString();
  const size_t at = message.find(recovery + "/replaced-");
  ASSERT_NE(std::string::npos, at) << message;
  std::string kept = message.substr(at);
  kept = kept.substr(0, kept.find_first_of(" \n"));
  EXPECT_EQ(Slurp(Fixture("chain-user.der")), Slurp(kept + "/signCert.der"));
  EXPECT_EQ(Slurp(Fixture("chain-user.seed.key")), Slurp(kept + "/signPri.key"));
  EXPECT_EQ(Slurp(Fixture("chain-km.der")), Slurp(kept + "/kmCert.der"));
  EXPECT_EQ(Slurp(Fixture("chain-km.seed.key")), Slurp(kept + "/kmPri.key"));
  EXPECT_EQ(Der64("chain-renew.der"), SignAndVerify(chainArgs));

  // The same certificate brought again under another password (an old
  // backup of the user's, whose password the user remembers): the set is
  // written anew under it, whole, and what it held (the key-management pair,
  // which that password does not open, included) waits in the recovery
  // folder the reply names.
  Shell("openssl pkcs12 -legacy -in " + Fixture("chain-renew.pfx") + " -passin pass:'" + Password() +
        "' -nodes -out " + work_ + "/renew.pem 2>&1");
  Shell("openssl pkcs12 -export -legacy -in " + work_ + "/renew.pem -passout pass:'" + kOther + "' -out " + work_ +
        "/renew-other.pfx 2>&1");
  Json::Value request(Json::objectValue);
  request["sessionID"] = "s";
  request["operation"] = "ImportCert";
  request["device"] = 5;
  request["drive"] = 0;
  request["options"]["seckeyboard"] = 1;
  request["input"]["inputtype"] = 0;
  request["input"]["inputdata"] = Shell("base64 -w0 '" + work_ + "/renew-other.pfx'");
  request["pwd"] = Field(kOther);
  Json::Value again = Ask(request);
  ASSERT_EQ(0, again["resultCode"].asInt()) << again.toStyledString();
  const std::string againNote = again["resultMessage"].asString();
  const size_t keptAt = againNote.find(recovery + "/replaced-");
  ASSERT_NE(std::string::npos, keptAt) << againNote;
  std::string keptAgain = againNote.substr(keptAt);
  keptAgain = keptAgain.substr(0, keptAgain.find_first_of(" \n"));
  EXPECT_EQ(Slurp(Fixture("chain-renew.der")), Slurp(keptAgain + "/signCert.der"));
  EXPECT_EQ(Slurp(Fixture("chain-km.der")), Slurp(keptAgain + "/kmCert.der"));
  EXPECT_FALSE(fs::exists(set + "/kmPri.key"));
  EXPECT_EQ(Der64("chain-renew.der"), SignAndVerify(chainArgs, kOther));

  // A set whose signing key file came out empty is written anew, and a page
  // in English learns where its old files went.
  Spit(set + "/signPri.key", "");
  Json::Value english =
      Ask(Parse(R"({"sessionID":"s","operation":"GetAllUserCertListNum","device":5,"pki":"NPKI","lang":1})"));
  ASSERT_TRUE(english.isMember("certcnt")) << english.toStyledString();
  request["pwd"] = Field(kOther);
  Json::Value restored = Ask(request);
  ASSERT_EQ(0, restored["resultCode"].asInt()) << restored.toStyledString();
  const std::string note = restored["resultMessage"].asString();
  const std::string lead = "The replaced certificate set was kept in the recovery folder : " + recovery + "/replaced-";
  ASSERT_EQ(lead, note.substr(0, lead.size())) << note;
  const std::string keptOld = note.substr(note.find(recovery));
  EXPECT_EQ(Slurp(Fixture("chain-renew.der")), Slurp(keptOld + "/signCert.der"));
  EXPECT_FALSE(fs::exists(set + "/kmCert.der"));
  EXPECT_FALSE(fs::exists(set + "/kmPri.key"));
  EXPECT_EQ(Der64("chain-renew.der"), SignAndVerify(chainArgs, kOther));

  // The user's own backup under another password than the set's (a
  // forgotten one): the set is written anew under the backup's password.
  const std::string underOther = TreeOf(npki_);
  Json::Value backup = Import(Fixture("chain-renew.pfx"));
  ASSERT_EQ(0, backup["resultCode"].asInt()) << backup.toStyledString();
  const std::string backupNote = backup["resultMessage"].asString();
  ASSERT_NE(std::string::npos, backupNote.find(recovery + "/replaced-")) << backupNote;
  EXPECT_NE(underOther, TreeOf(npki_));
  EXPECT_EQ(Der64("chain-renew.der"), SignAndVerify(chainArgs));
}

// Neither a certificate issued before the stored one, though a trusted root
// vouches for it, nor one no trusted root vouches for takes a set's place;
// the refusal says why in both languages of the pages: in Korean the two
// validity periods (and the trust rule), in English the code's own text
// followed by the same reason.
TEST_F(SetsOverHttps, RefusedReplacementsSayWhyInBothLanguages) {
  std::istringstream names(Slurp(Fixture("chain.names")));
  std::string caFile, rootFile;
  std::getline(names, caFile);
  std::getline(names, rootFile);
  fs::create_directories(npki_ + "/Korvel");
  fs::copy_file(Fixture("chain-ca.der"), npki_ + "/Korvel/" + caFile);
  fs::copy_file(Fixture("chain-root.der"), roots_ + "/" + rootFile);
  MakeSet(npki_, "Korvel", kChainSet, "chain-user.der", "chain-user.seed.key", "chain-km.der", "chain-km.seed.key");
  ASSERT_TRUE(server_.Start()) << "the service did not start";
  const std::string before = TreeOf(npki_);
  const std::string english = "Error! Failed to save certificate file. You have same certificate in the target storage. ";
  const std::string trust = "(a different certificate replaces a set only when it chains to a trusted root: ";
  for (const char* pfx : {"chain-older.pfx", "rogue-user.pfx"}) {
    const bool older = std::string(pfx) == "chain-older.pfx";
    std::string periods[2];  // as the Korean message gives them, then as the English one does
    for (int lang : {0, 1}) {
      SCOPED_TRACE(std::string(pfx) + (lang ? " in English" : " in Korean"));
      Json::Value request = Parse(R"({"sessionID":"s","operation":"GetAllUserCertListNum","device":5,"pki":"NPKI"})");
      request["lang"] = lang;
      ASSERT_EQ(1, Ask(request)["certcnt"].asInt());
      Json::Value refused = Import(Fixture(pfx));
      EXPECT_EQ(41230000, refused["resultCode"].asInt()) << refused.toStyledString();
      const std::string message = refused["resultMessage"].asString();
      if (lang == 0) {
        // "기존인증서 : FROM,  TO\n선택인증서 : FROM,  TO"
        ASSERT_EQ(0u, message.find("기존인증서 : ")) << message;
        const size_t next = message.find("\n선택인증서 : ");
        ASSERT_NE(std::string::npos, next) << message;
        // The older one's message ends there; the other's goes on with its reason.
        const std::string fresh = message.substr(next + strlen("\n선택인증서 : "));
        periods[0] = message.substr(strlen("기존인증서 : "), next - strlen("기존인증서 : ")) + " / " + fresh;
        EXPECT_EQ(!older, message.find(trust) != std::string::npos) << message;
      } else if (older) {
        const std::string lead = english + "(an older certificate never replaces a newer one: stored ";
        ASSERT_EQ(lead, message.substr(0, lead.size())) << message;
        std::string rest = message.substr(lead.size());
        ASSERT_EQ(')', rest.back()) << message;
        rest.pop_back();
        const size_t fresh = rest.find(", new ");
        ASSERT_NE(std::string::npos, fresh) << message;
        auto comma = [](std::string period) { return period.replace(period.find(" - "), 3, ",  "); };
        periods[1] = comma(rest.substr(0, fresh)) + " / " + comma(rest.substr(fresh + 6));
      } else {
        EXPECT_EQ(english + trust, message.substr(0, english.size() + trust.size())) << message;
      }
      EXPECT_EQ(before, TreeOf(npki_));
      // No copy of the set is kept (a folder for them may be left, empty).
      const std::string recovery = server_.Home() + "/Library/Quellon/recovery";
      EXPECT_TRUE(!fs::exists(recovery) || fs::is_empty(recovery)) << TreeOf(recovery);
    }
    if (older) {
      EXPECT_EQ(periods[0], periods[1]);
    }
  }
}

}  // namespace

namespace {

// Whether the signing key of the set folder opens under the password.
bool SignKeyOpens(const std::string& set, const std::string& password) {
  return system(("openssl pkcs8 -provider legacy -provider default -inform DER -in '" + set +
                 "/signPri.key' -passin pass:'" + password + "' -out /dev/null 2>/dev/null")
                    .c_str()) == 0;
}

// The fake CA of the tests below, in the folder keys: its keys and the
// user's (the key under the set's password), its certificate among the
// trusted roots, and its peer on a free port of 127.0.0.1, started with the
// options given (holdon=N holds back the answer to body N until the file
// keys/release exists) and stopped when the test ends.
class HeldCa {
 public:
  HeldCa(const std::string& keys, const std::string& roots, const std::string& setPassword) : keys_(keys) {
    fs::create_directories(keys);
    Shell(py_ + " " + fake_ + " updkeys " + keys + " rsa2048-sha256 && " + py_ + " " + fake_ + " p8 " + keys + " " +
          setPassword);
    if (fs::exists(keys + "/ca.der")) fs::copy_file(keys + "/ca.der", roots + "/ca.der");
  }
  ~HeldCa() { Stop(); }
  // Starts the peer; its process id (0 when it did not start) and port (0
  // when it did not say one within a minute).
  void Serve(const std::string& options) {
    pid_ = atoi(Shell("(" + py_ + " " + peer_ + " " + fake_ + " serve " + keys_ + " code=unused " + options +
                      " >/dev/null 2>&1 & echo $!)")
                    .c_str());
    if (pid_ <= 0) return;
    for (int i = 0; i < 600 && !fs::exists(keys_ + "/port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    port_ = fs::exists(keys_ + "/port") ? atoi(Slurp(keys_ + "/port").c_str()) : 0;
  }
  void Stop() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    pid_ = 0;
  }
  // What the peer received so far.
  std::string Log() const { return fs::exists(keys_ + "/log") ? Slurp(keys_ + "/log") : std::string(); }
  int pid() const { return pid_; }
  int port() const { return port_; }

 private:
  const std::string py_ = QUELLON_PYTHON;
  const std::string fake_ = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/rfc2510/testdata/fake_ca.py";
  const std::string peer_ = std::string(QUELLON_SOURCE_DIR) + "/webtoolkit/testdata/ca_peer.py";
  std::string keys_;
  int pid_ = 0, port_ = 0;
};

// Starts the fake CA answering renewals, then the service: the CA's port,
// or 0 when either did not start.
int ServeRenewals(HeldCa& ca, ServerProcess& service) {
  ca.Serve("flow=update policy=key_size=2048\\$algorithm=sha256WithRSAEncryption");
  if (ca.pid() <= 0 || ca.port() <= 0 || !service.Start()) return 0;
  return ca.port();
}

// A renewal whose CA holds back its answer to the confirmation: a password
// change of the same set over HTTPS meanwhile is refused at once with
// 41130000 and changes nothing, and the renewal ends with the new
// certificate stored under the set's password.
TEST_F(SetsOverHttps, APasswordChangeDuringARenewalsConfirmationIsRefusedAndLosesNothing) {
  const std::string keys = work_ + "/ca";
  const std::string setPassword = "setPass-4411", newPassword = "newPass-9083";
  HeldCa ca(keys, roots_, setPassword);
  ASSERT_TRUE(fs::exists(keys + "/user.p8"));
  const std::string set = npki_ + "/Korvel/USER/cn=holder,o=Quellon";
  fs::create_directories(set);
  fs::copy_file(keys + "/user.der", set + "/signCert.der");
  fs::copy_file(keys + "/user.p8", set + "/signPri.key");
  // The fake CA on a free port of 127.0.0.1, holding back its answer to the
  // confirmation (body 19) until the test releases it.
  ca.Serve("flow=update policy=key_size=2048\\$algorithm=sha256WithRSAEncryption holdon=19");
  ASSERT_GT(ca.pid(), 0);
  const int port = ca.port();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(server_.Start()) << "the service did not start";
  const std::string oldField = Field(setPassword), newField = Field(newPassword);
  ASSERT_EQ(1, Listed());

  Json::Value renewal;
  std::thread renewing([&] {
    Json::Value request(Json::objectValue);
    request["sessionID"] = "s";
    request["operation"] = "RenewCertificate";
    request["index"] = 1;
    request["oldpwd"] = oldField;
    request["ip"] = "127.0.0.1";
    request["port"] = port;
    request["options"]["seckeyboard"] = 1;
    renewal = Ask(request);
  });
  auto peerLog = [&] { return ca.Log(); };
  for (int i = 0; i < 1200 && peerLog().find("recv body=19") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool waiting = peerLog().find("recv body=19") != std::string::npos;
  Json::Value change;
  if (waiting) {
    EXPECT_EQ(1, Listed());
    Json::Value request(Json::objectValue);
    request["sessionID"] = "s";
    request["operation"] = "ChangePassword";
    request["index"] = 1;
    request["pwd"] = oldField;
    request["newpwd"] = newField;
    request["options"]["seckeyboard"] = 1;
    change = Ask(request);
  }
  Spit(keys + "/release", "");
  renewing.join();
  ca.Stop();
  ASSERT_TRUE(waiting) << peerLog();
  EXPECT_EQ(41130000, change["resultCode"].asInt()) << change.toStyledString();
  EXPECT_NE(std::string::npos, change["resultMessage"].asString().find("CA와의 인증서 교환으로 변경 중인 인증서입니다"))
      << change.toStyledString();
  EXPECT_EQ(0, renewal["resultCode"].asInt()) << renewal.toStyledString();
  EXPECT_NE(Slurp(keys + "/user.der"), Slurp(set + "/signCert.der"));
  auto opens = [&](const std::string& password) { return SignKeyOpens(set, password); };
  EXPECT_TRUE(opens(setPassword));
  EXPECT_FALSE(opens(newPassword));
  EXPECT_EQ("", Shell("ls -A '" + set + "' | grep QLWP || true"));
}

// A renewal under a new password that a page with keyboard 1 sends
// without its confirmation (no newrepwd, or an empty one): the CA is asked
// and the set ends renewed under the new password, as with the
// confirmation.
TEST_F(SetsOverHttps, ARenewalUnderANewPasswordWithoutItsConfirmationRenewsUnderIt) {
  const std::string keys = work_ + "/ca";
  const std::string setPassword = "setPass-4411", newPassword = "newPass-9083";
  HeldCa ca(keys, roots_, setPassword);
  ASSERT_TRUE(fs::exists(keys + "/user.p8"));
  const int port = ServeRenewals(ca, server_);
  ASSERT_GT(port, 0) << "the CA or the service did not start";
  const std::string set = npki_ + "/Korvel/USER/cn=holder,o=Quellon";
  auto opens = [&](const std::string& password) { return SignKeyOpens(set, password); };
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "an empty newrepwd" : "no newrepwd");
    fs::remove_all(npki_);
    fs::create_directories(set);
    fs::copy_file(keys + "/user.der", set + "/signCert.der");
    fs::copy_file(keys + "/user.p8", set + "/signPri.key");
    ASSERT_EQ(1, Listed());
    const size_t seen = ca.Log().size();
    Json::Value request(Json::objectValue);
    request["sessionID"] = "s";
    request["operation"] = "RenewCertificate";
    request["index"] = 1;
    request["oldpwd"] = Field(setPassword);
    request["newpwd"] = Field(newPassword);
    if (empty) request["newrepwd"] = "";
    request["ip"] = "127.0.0.1";
    request["port"] = port;
    request["options"]["seckeyboard"] = 1;
    const Json::Value reply = Ask(request);
    EXPECT_EQ(0, reply["resultCode"].asInt()) << reply.toStyledString();
    EXPECT_NE(std::string::npos, ca.Log().substr(seen).find("recv body=19")) << ca.Log();
    EXPECT_NE(Slurp(keys + "/user.der"), Slurp(set + "/signCert.der"));
    EXPECT_TRUE(opens(newPassword));
    EXPECT_FALSE(opens(setPassword));
  }
}

// A renewal under a new password, without its confirmation, whose request
// names no CA server (no port, port 0 or below, an empty host), after an
// earlier request named a CA that listens: it is refused with 40030000 in
// both languages, the set stays byte for byte as it was and opens under its
// old password alone, and that CA hears nothing of it.
TEST_F(SetsOverHttps, ARenewalUnderANewPasswordNamingNoCAServerChangesNothing) {
  const std::string keys = work_ + "/ca";
  const std::string setPassword = "setPass-4411", newPassword = "newPass-9083";
  HeldCa ca(keys, roots_, setPassword);
  const int port = ServeRenewals(ca, server_);
  ASSERT_GT(port, 0) << "the CA or the service did not start";
  const std::string set = npki_ + "/Korvel/USER/cn=holder,o=Quellon";
  fs::create_directories(set);
  fs::copy_file(keys + "/user.der", set + "/signCert.der");
  fs::copy_file(keys + "/user.p8", set + "/signPri.key");
  auto opens = [&](const std::string& password) { return SignKeyOpens(set, password); };
  auto renewal = [&](const std::string& oldPassword) {
    Json::Value request(Json::objectValue);
    request["sessionID"] = "s";
    request["operation"] = "RenewCertificate";
    request["index"] = 1;
    request["oldpwd"] = Field(oldPassword);
    request["newpwd"] = Field(newPassword);
    request["ip"] = "127.0.0.1";
    request["options"]["seckeyboard"] = 1;
    return request;
  };
  // The earlier request: this CA, a wrong password, refused before the CA
  // is asked.
  ASSERT_EQ(1, Listed());
  Json::Value named = renewal("wrong-4411");
  named["port"] = port;
  EXPECT_EQ(43020000, Ask(named)["resultCode"].asInt());
  const std::string before = TreeOf(npki_);
  const size_t heard = ca.Log().size();
  const struct {
    const char* what;
    std::function<void(Json::Value&)> server;
  } rows[] = {
      {"no port", [](Json::Value&) {}},
      {"port 0", [](Json::Value& r) { r["port"] = 0; }},
      {"port -1", [](Json::Value& r) { r["port"] = -1; }},
      {"an empty host", [&](Json::Value& r) {
         r["ip"] = "";
         r["port"] = port;
       }},
  };
  for (const auto& row : rows) {
    for (int lang : {0, 1}) {
      SCOPED_TRACE(std::string(row.what) + (lang ? ", English" : ", Korean"));
      // The listing sets the language of the answers that follow.
      Json::Value list = Parse(R"({"sessionID":"s","operation":"GetAllUserCertListNum","device":5,"pki":"NPKI"})");
      list["lang"] = lang;
      ASSERT_EQ(1, Ask(list)["certcnt"].asInt());
      Json::Value request = renewal(setPassword);
      row.server(request);
      const Json::Value reply = Ask(request);
      EXPECT_EQ(40030000, reply["resultCode"].asInt()) << reply.toStyledString();
      const std::string refused = lang ? "Error! Invalid input value. " : "입력값이 올바르지 않습니다.";
      EXPECT_EQ(refused, reply["resultMessage"].asString());
      EXPECT_EQ(before, TreeOf(npki_));
      EXPECT_TRUE(opens(setPassword));
      EXPECT_EQ(heard, ca.Log().size()) << ca.Log();
    }
  }
}

// A CA operation whose request names no CA port, after another request
// (another page, maybe) named a CA server: the operation is refused with
// 40030000, the set stays as it was, and that server gets no connection.
TEST_F(SetsOverHttps, ACAOperationNamingNoPortNeverReachesTheServerAnEarlierRequestNamed) {
  MakeSet(npki_, "Korvel", kGuideSet, "sign.der", "sign.seed.key");
  // The server the earlier request names: it counts the connections it
  // gets and closes each at once.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len));
  ASSERT_EQ(0, listen(listener, 16));
  const int port = ntohs(a.sin_port);
  std::atomic<int> connections{0};
  std::atomic<bool> stop{false};
  std::thread server([&] {
    while (!stop) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int c = accept(listener, nullptr, nullptr);
      if (c < 0) continue;
      ++connections;
      close(c);
    }
  });
  ASSERT_TRUE(server_.Start()) << "the service did not start";
  Json::Value named =
      Parse(R"({"sessionID":"s","operation":"CheckConnectToCAServer","ip":"127.0.0.1","dirip":"127.0.0.1"})");
  named["port"] = port;
  named["dirport"] = port;
  Ask(named);
  for (int i = 0; i < 100 && connections == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(connections.load(), 0) << "the earlier request reached no server";
  const int before = connections;
  const std::string set = TreeOf(npki_);
  const struct {
    const char* operation;
    const char* members;
  } rows[] = {
      {"RenewCertificate", R"({"oldpwd":"*"})"},
      {"RenewCertificate", R"({"oldpwd":"*","newpwd":"*","port":0})"},
      {"RevokeCertificate", R"({"pwd":"*","reason":1,"deletecert":1})"},
      {"IssueKMCertificate", R"({"pwd":"*","port":-1})"},
      {"IssueCertificate", R"({"refnum":"12345678","authcode":"ABCD1234EFGH","newpwd":"*","device":5,"drive":0})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.operation) + " " + row.members);
    ASSERT_EQ(1, Listed());
    Json::Value request = Parse(row.members);
    for (const char* member : {"oldpwd", "pwd", "newpwd"})
      if (request.isMember(member)) request[member] = Field(std::string(member) == "newpwd" ? kOther : Password());
    request["sessionID"] = "s";
    request["operation"] = row.operation;
    request["index"] = 1;
    request["options"]["seckeyboard"] = 1;
    const Json::Value reply = Ask(request);
    EXPECT_EQ(40030000, reply["resultCode"].asInt()) << reply.toStyledString();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(before, connections.load());
    EXPECT_EQ(set, TreeOf(npki_));
  }
  stop = true;
  server.join();
  close(listener);
}

}  // namespace

namespace {

// A revocation whose CA holds back its answer (body 11) while other
// requests of the same set come in over HTTPS: a renewal under a new
// password, and (while the revocation is to delete the set) a DeleteCert
// with a wrong password. Each is refused with 41130000 before any password
// is asked, the set stays byte for byte as it was and opens with its own
// password alone; the revocation then ends as it would alone.
TEST_F(SetsOverHttps, WritesDuringARevocationsWaitAreRefusedBeforeAnyPasswordIsAsked) {
  const std::string keys = work_ + "/ca";
  const std::string setPassword = "setPass-4411", newPassword = "newPass-9083";
  HeldCa ca(keys, roots_, setPassword);
  ASSERT_TRUE(fs::exists(keys + "/user.p8"));
  ca.Serve("holdon=11");
  ASSERT_GT(ca.pid(), 0);
  const int port = ca.port();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(server_.Start()) << "the service did not start";
  const std::string oldField = Field(setPassword), newField = Field(newPassword), wrongField = Field("wrong-4411");
  const std::string set = npki_ + "/Korvel/USER/cn=holder,o=Quellon";
  auto opens = [&](const std::string& password) { return SignKeyOpens(set, password); };
  auto request = [&](const char* operation, int index) {
    Json::Value r(Json::objectValue);
    r["sessionID"] = "s";
    r["operation"] = operation;
    r["index"] = index;
    r["ip"] = "127.0.0.1";
    r["port"] = port;
    r["options"]["seckeyboard"] = 1;
    return r;
  };
  struct Write {
    const char* what;
    std::function<Json::Value()> ask;
  };
  const Write renewal{"RenewCertificate with newpwd", [&] {
                        Json::Value r = request("RenewCertificate", 1);
                        r["oldpwd"] = oldField;
                        r["newpwd"] = newField;
                        r["newrepwd"] = newField;
                        return Ask(r);
                      }};
  const Write deletion{"DeleteCert with a wrong password", [&] {
                         Json::Value r = request("DeleteCert", 1);
                         r["pwd"] = wrongField;
                         return Ask(r);
                       }};
  const struct {
    int deletecert;
    Write write;
  } cases[] = {{0, renewal}, {1, renewal}, {1, deletion}};
  auto peerLog = [&] { return ca.Log(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.write.what) + " during a revocation with deletecert " + std::to_string(c.deletecert));
    fs::remove_all(npki_);
    fs::create_directories(set);
    fs::copy_file(keys + "/user.der", set + "/signCert.der");
    fs::copy_file(keys + "/user.p8", set + "/signPri.key");
    fs::remove(keys + "/release");
    fs::remove(keys + "/log");
    ASSERT_EQ(1, Listed());
    const std::string before = TreeOf(set);
    Json::Value revocation;
    std::thread revoking([&] {
      Json::Value r = request("RevokeCertificate", 1);
      r["pwd"] = oldField;
      r["reason"] = 1;
      r["deletecert"] = c.deletecert;
      revocation = Ask(r);
    });
    for (int i = 0; i < 1200 && peerLog().find("recv body=11") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool waiting = peerLog().find("recv body=11") != std::string::npos;
    Json::Value write;
    std::string during;
    if (waiting) {
      EXPECT_EQ(1, Listed());
      write = c.write.ask();
      during = TreeOf(set);
    }
    Spit(keys + "/release", "");
    revoking.join();
    ASSERT_TRUE(waiting) << peerLog();
    EXPECT_EQ(41130000, write["resultCode"].asInt()) << write.toStyledString();
    EXPECT_NE(std::string::npos, write["resultMessage"].asString().find("CA와의 인증서 교환으로 변경 중인 인증서입니다"))
        << write.toStyledString();
    EXPECT_EQ(before, during);
    EXPECT_EQ(0, revocation["resultCode"].asInt()) << revocation.toStyledString();
    // Nothing reached the CA but the revocation.
    EXPECT_EQ(std::string::npos, peerLog().find("recv body=7")) << peerLog();
    if (c.deletecert == 1) {
      EXPECT_FALSE(fs::exists(set));
    } else {
      EXPECT_EQ(before, TreeOf(set));
      EXPECT_TRUE(opens(setPassword));
      EXPECT_FALSE(opens(newPassword));
    }
  }
}

// A renewal whose CA holds back its answer to the confirmation when the
// service is told to stop: the stop ends that wait at once, as a failed
// confirmation ends it. The service exits 0 long before the exchange's
// 30 s deadline, the set is the old one again under its password, and the
// new certificate with its key waits in the recovery folder.
TEST_F(SetsOverHttps, AStopDuringARenewalsConfirmationEndsItAtOnceAsAFailedConfirmation) {
  const std::string keys = work_ + "/ca";
  const std::string setPassword = "setPass-4411";
  HeldCa ca(keys, roots_, setPassword);
  ASSERT_TRUE(fs::exists(keys + "/user.p8"));
  const std::string set = npki_ + "/Korvel/USER/cn=holder,o=Quellon";
  fs::create_directories(set);
  fs::copy_file(keys + "/user.der", set + "/signCert.der");
  fs::copy_file(keys + "/user.p8", set + "/signPri.key");
  ca.Serve("flow=update policy=key_size=2048\\$algorithm=sha256WithRSAEncryption holdon=19");
  ASSERT_GT(ca.pid(), 0);
  const int port = ca.port();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(server_.Start()) << "the service did not start";
  const std::string oldField = Field(setPassword);
  ASSERT_EQ(1, Listed());

  std::thread renewing([&] {
    Json::Value request(Json::objectValue);
    request["sessionID"] = "s";
    request["operation"] = "RenewCertificate";
    request["index"] = 1;
    request["oldpwd"] = oldField;
    request["ip"] = "127.0.0.1";
    request["port"] = port;
    request["options"]["seckeyboard"] = 1;
    // No answer is expected: the service stops under it.
    Ask(request);
  });
  auto peerLog = [&] { return ca.Log(); };
  for (int i = 0; i < 1200 && peerLog().find("recv body=19") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool waiting = peerLog().find("recv body=19") != std::string::npos;
  const bool savedNew = Slurp(keys + "/user.der") != Slurp(set + "/signCert.der");
  const auto stopping = std::chrono::steady_clock::now();
  const int status = server_.Stop();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopping);
  renewing.join();
  ca.Stop();
  ASSERT_TRUE(waiting) << peerLog();
  EXPECT_TRUE(savedNew) << "the renewal's save was not in place while the confirmation waited";
  EXPECT_EQ(0, status);
  EXPECT_LT(took.count(), 10000) << "the stop waited for the CA exchange's deadline";

  // The old set, whole, under its own password.
  EXPECT_EQ(Slurp(keys + "/user.der"), Slurp(set + "/signCert.der"));
  EXPECT_EQ(Slurp(keys + "/user.p8"), Slurp(set + "/signPri.key"));
  EXPECT_EQ("", Shell("ls -A '" + set + "' | grep QLWP || true"));
  // The new certificate and its key, under the set's password, in the
  // recovery folder.
  const std::string recovery = server_.Home() + "/Library/Quellon/recovery";
  const std::string kept = recovery + "/" + Shell("ls '" + recovery + "' | grep '^renewal-' | head -n1 | tr -d '\\n'");
  ASSERT_TRUE(fs::exists(kept + "/signCert.der")) << TreeOf(recovery);
  EXPECT_NE(Slurp(keys + "/user.der"), Slurp(kept + "/signCert.der"));
  const std::string certKey =
      Shell("openssl x509 -inform DER -in '" + kept + "/signCert.der' -noout -pubkey 2>&1 | openssl pkey -pubin 2>&1");
  const std::string keptKey = Shell("openssl pkcs8 -provider legacy -provider default -inform DER -in '" + kept +
                                    "/signPri.key' -passin pass:'" + setPassword + "' 2>&1 | openssl pkey -pubout 2>&1");
  EXPECT_NE(std::string::npos, certKey.find("BEGIN PUBLIC KEY")) << certKey;
  EXPECT_EQ(certKey, keptKey) << "the kept key does not open under the set's password or is not the certificate's";
}

}  // namespace
