// The relay operations through the running service and the fake relay: a
// certificate given from one computer to another (two services, as two
// computers would run them), a Stop from another connection ending the
// sender's wait, and what the log keeps. Results are checked with openssl
// and Python, never with our own code.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../relay/tests/RelayTestSupport.h"
#include "ServiceSettings.h"
#include "tests/ServiceTestSupport.h"

namespace {

using relaytest::Hex;
using relaytest::Peer;
using relaytest::ReadAll;
using relaytest::RunLines;
using relaytest::Unhex;
using svctest::BodyOf;
using svctest::Post;
using svctest::ServerProcess;
using svctest::TlsClient;

const char kQrKey[] = "Zx9Cv8Bn7Mq6Wr5T";

std::string Py(const std::string& expr) {
  bool ok = false;
  std::vector<std::string> lines = RunLines(
      std::string(QUELLON_PYTHON) + " -c 'import sys, base64, hashlib; sys.stdout.write(" + expr + ")'", "", &ok);
  EXPECT_TRUE(ok) << expr;
  return lines.empty() ? std::string() : lines[0];
}

std::string B64(const std::string& bytes) { return Py("base64.b64encode(bytes.fromhex(\"" + Hex(bytes) + "\")).decode()"); }
std::string Unb64(const std::string& text) { return Unhex(Py("base64.b64decode(\"" + text + "\").hex()")); }

class RelayOverHttps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (relaytest::Fixtures().empty()) return;
    dir_ = relaytest::Fixtures() + "/user";
    ready_ = relaytest::MakeUserCertificates(dir_);
    std::ofstream(relaytest::Fixtures() + "/qr.key") << kQrKey;
  }

  static std::map<std::string, std::string> Env() {
    return {{"QUELLON_RELAY_CA", relaytest::Fixtures() + "/ca.pem"},
            {"QUELLON_RELAY_QR_HOST", "qr.relay.example"},
            {"QUELLON_RELAY_QR_KEY_FILE", relaytest::Fixtures() + "/qr.key"}};
  }

  void SetUp() override { ASSERT_TRUE(ready_) << "the relay fixtures or the user's certificates could not be made"; }

  bool StartRelay(Peer& relay, std::vector<std::string> extra) {
    std::vector<std::string> argv = {QUELLON_PYTHON, relaytest::SourceDir() + "/relay/tests/fake_relay.py", "--cert",
                                     relaytest::Fixtures() + "/relay.pem", "--key",
                                     relaytest::Fixtures() + "/leaf.key"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return relay.Start(argv, "PORT ");
  }

  static Json::Value Ask(const ServerProcess& server, const std::string& operation, Json::Value request = {}) {
    TlsClient c;
    if (!c.Connect(server.Port())) return Json::Value();
    return Ask(c, operation, request);
  }

  // The same on a connection made before.
  static Json::Value Ask(TlsClient& c, const std::string& operation, Json::Value request = {}) {
    if (request.isNull()) request = Json::Value(Json::objectValue);
    request["messageNumber"] = 1;
    request["sessionID"] = "relay-test";
    request["operation"] = operation;
    Json::StreamWriterBuilder w;
    Json::Value v;
    if (!c.Send(Post("/tavro", Json::writeString(w, request)))) return v;
    Json::Reader().parse(BodyOf(c.ReadResponse()), v, false);
    return v;
  }

  static Json::Value InitRequest(const Peer& relay) {
    Json::Value r;
    r["serverip"] = "127.0.0.1";
    r["serverport"] = relay.Port();
    r["domain"] = "relay-app";
    r["appkey"] = "APPKEY-never-logged";
    return r;
  }

  std::string Sign(const std::string& info) {
    std::string in = dir_ + "/info.bin", out = dir_ + "/info.p7";
    std::ofstream(in, std::ios::binary) << info;
    std::string cmd = "openssl cms -sign -binary -nodetach -outform DER -md sha256 -in " + in + " -signer " + dir_ +
                      "/sign.crt -inkey " + dir_ + "/sign.pem -out " + out + " 2>&1";
    EXPECT_EQ(0, std::system(cmd.c_str()));
    return ReadAll(out);
  }

  static std::string LogOf(const ServerProcess& server) {
    std::string all;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(server.Folder(), ec)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return all;
  }

  // Starts AsyncWaitForReceiver on a thread of its own, its answer in
  // waited, and returns once the wait holds the sender's connection: busy
  // is then the refusal (-1050) of a second operation, or the last answer
  // of that probe when no refusal came. A wait that arrives while the probe
  // holds the connection is refused with -1050 too and asks again.
  static std::thread WaitForTheReceiver(const ServerProcess& sender, Json::Value& waited, Json::Value& busy) {
    std::thread waiter([&sender, &waited] {
      do {
        waited = Ask(sender, "AsyncWaitForReceiver");
      } while (waited["resultCode"].asInt() == -1050);
    });
    for (int i = 0; i < 3000; ++i) {
      busy = Ask(sender, "GetSenderInfoMsg");
      if (busy["resultCode"].asInt() == -1050) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return waiter;
  }

  static std::string dir_;
  static bool ready_;
};
std::string RelayOverHttps::dir_;
bool RelayOverHttps::ready_ = false;

TEST_F(RelayOverHttps, APageGivesACertificateToAnotherComputer) {
  Peer relay;
  ASSERT_TRUE(StartRelay(relay, {"--connections", "2"})) << relay.Output();
  ServerProcess sender(Env()), receiver(Env());
  ASSERT_TRUE(sender.Start());
  ASSERT_TRUE(receiver.Start());
  std::filesystem::create_directories(sender.Folder());
  std::ofstream(sender.Folder() + "/quellon.log").put('\n');

  Json::Value r = Ask(sender, "Init", InitRequest(relay));
  ASSERT_EQ(0, r["resultCode"].asInt()) << r;
  EXPECT_EQ(1, r["context"].asInt());
  r = Ask(sender, "GetSenderInfoMsg");
  ASSERT_EQ(0, r["resultCode"].asInt()) << r;
  std::string senderInfo = Unb64(r["senderInfo"].asString());
  Json::Value signedInfo;
  signedInfo["senderInfo"] = B64(Sign(senderInfo));
  r = Ask(sender, "GetCertNum", signedInfo);
  ASSERT_EQ(0, r["resultCode"].asInt()) << r;
  const std::string number = r["certnum"].asString();
  ASSERT_EQ(13u, number.size());
  EXPECT_EQ("K7QZ", number.substr(8, 4));
  // The sender info carries the SHA-256 of the number's prefix.
  EXPECT_NE(std::string::npos,
            Hex(senderInfo).find(Py("hashlib.sha256(b\"" + number.substr(0, 8) + "\").hexdigest()")));
  Json::Value qrRequest;
  qrRequest["certnum"] = number;
  r = Ask(sender, "GetQRCodeData", qrRequest);
  ASSERT_EQ(0, r["resultCode"].asInt()) << r;
  const std::string qr = r["qrCodeData"].asString();
  const std::string head = "http://qr.relay.example/qrcertmove.html?cmd=mvCert&ver=2_0&num=" + number + "&iv=";
  ASSERT_EQ(head, qr.substr(0, head.size())) << qr;
  const std::string text = qr.substr(0, head.size() + 8);
  const std::string iv = qr.substr(head.size(), 8);
  EXPECT_EQ("&chk=" + Py("(lambda m: base64.b64encode(bytes(m[j] ^ m[4+j] ^ m[8+j] ^ m[12+j] ^ m[16+j] ^ m[20+j] ^ "
                         "m[24+j] ^ m[28+j] for j in range(4))).decode())(__import__(\"hmac\").new(hashlib.pbkdf2_hmac("
                         "\"sha1\", b\"" + std::string(kQrKey) + "\", bytes.fromhex(\"" + iv + "\"), 16, 8), "
                         "bytes.fromhex(\"" + Hex(text) + "\"), hashlib.sha256).digest())"),
            qr.substr(text.size()));

  Json::Value waited;
  std::thread waiter([&] { waited = Ask(sender, "AsyncWaitForReceiver"); });
  r = Ask(receiver, "Init", InitRequest(relay));
  ASSERT_EQ(0, r["resultCode"].asInt()) << r;
  Json::Value typed;
  typed["certnum"] = number;
  r = Ask(receiver, "VerifyCertNum", typed);
  EXPECT_EQ(0, r["resultCode"].asInt()) << r;
  typed["machinetype"] = 3;
  r = Ask(receiver, "SendReceiverInfo", typed);
  ASSERT_EQ(0, r["resultCode"].asInt()) << r;
  waiter.join();
  ASSERT_EQ(0, waited["resultCode"].asInt()) << waited;
  EXPECT_EQ(0x20, waited["transtype"].asInt());
  EXPECT_EQ(40u, waited["deviceinfo"].asString().size());
  EXPECT_EQ("receiver-pc", waited["devicename"].asString());

  Json::Value imported;
  std::thread importer([&] { imported = Ask(receiver, "ImportPFX"); });
  Json::Value parts;
  parts["cert"] = B64(ReadAll(dir_ + "/sign.der"));
  parts["pri"] = B64(ReadAll(dir_ + "/sign.key"));
  r = Ask(sender, "ExportCert", parts);
  importer.join();
  EXPECT_EQ(0, r["resultCode"].asInt()) << r;
  ASSERT_EQ(0, imported["resultCode"].asInt()) << imported;
  const std::string password = Unb64(imported["pfxpwd"].asString());
  EXPECT_EQ(8u, password.size());
  r = Ask(receiver, "GetPassword");
  EXPECT_EQ(imported["pfxpwd"], r["pfxpwd"]);
  std::string path = dir_ + "/moved.p12";
  std::ofstream(path, std::ios::binary) << Unb64(imported["pfx"].asString());
  std::vector<std::string> hex = RunLines("openssl pkcs12 -legacy -nokeys -in " + path + " -passin pass:" + password +
                                              " 2>/dev/null | openssl x509 -outform DER | od -An -v -tx1 | tr -d \" \\n\"",
                                          "");
  ASSERT_FALSE(hex.empty());
  EXPECT_EQ(ReadAll(dir_ + "/sign.der"), Unhex(hex[0]));

  EXPECT_EQ(0, Ask(sender, "Finalize")["resultCode"].asInt());
  EXPECT_EQ(0, Ask(receiver, "Finalize")["resultCode"].asInt());
  const std::string& log = relay.Finish();
  EXPECT_EQ(1, relaytest::Lines(log, "END 1 close-notify")) << log;
  EXPECT_EQ(1, relaytest::Lines(log, "END 2 close-notify")) << log;
  EXPECT_EQ(std::string::npos, log.find("BAD")) << log;

  // Logging was on at the sender: no key, number, password or QR text.
  const std::string logged = LogOf(sender);
  EXPECT_NE(std::string::npos, logged.find("TAVROOPERMGR::")) << "logging was on";
  for (const std::string& secret : {std::string("APPKEY-never-logged"), number, std::string(kQrKey), qr,
                                    imported["pfxpwd"].asString(), password}) {
    EXPECT_EQ(std::string::npos, logged.find(secret)) << secret;
  }
}

// Stopping the service while a page waits for the receiver ends that wait
// at once, as AbnormalFinalize would: the service exits 0 long before the
// message wait's deadline.
TEST_F(RelayOverHttps, AServiceStopDuringTheWaitForTheReceiverEndsItAtOnce) {
  Peer relay;
  ASSERT_TRUE(StartRelay(relay, {"--script", "/dev/null"})) << relay.Output();
  ServerProcess sender(Env());
  ASSERT_TRUE(sender.Start());
  ASSERT_EQ(0, Ask(sender, "Init", InitRequest(relay))["resultCode"].asInt());
  Json::Value waited, busy;
  std::thread waiter = WaitForTheReceiver(sender, waited, busy);
  EXPECT_EQ(-1050, busy["resultCode"].asInt());
  const auto stopping = std::chrono::steady_clock::now();
  const int status = sender.Stop();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopping);
  waiter.join();
  relay.Finish();
  EXPECT_EQ(0, status);
  EXPECT_LT(took.count(), 10000) << "the stop waited for the relay's message deadline";
}

TEST_F(RelayOverHttps, StopFromAnotherConnectionEndsTheWaitForTheReceiver) {
  for (const char* stop : {"Stop", "AbnormalFinalize"}) {
    SCOPED_TRACE(stop);
    Peer relay;
    ASSERT_TRUE(StartRelay(relay, {"--script", "/dev/null"})) << relay.Output();
    ServerProcess sender(Env());
    ASSERT_TRUE(sender.Start());
    ASSERT_EQ(0, Ask(sender, "Init", InitRequest(relay))["resultCode"].asInt());
    // A second operation is refused while the wait holds the connection.
    Json::Value waited, busy;
    std::thread waiter = WaitForTheReceiver(sender, waited, busy);
    EXPECT_EQ(-1050, busy["resultCode"].asInt());
    Json::Value r = Ask(sender, stop);
    EXPECT_EQ(0, r["resultCode"].asInt()) << r;
    waiter.join();
    EXPECT_NE(0, waited["resultCode"].asInt()) << waited;
    Json::Value signedInfo;
    signedInfo["senderInfo"] = "c2ln";
    EXPECT_EQ(-1207, Ask(sender, "GetCertNum", signedInfo)["resultCode"].asInt());
    EXPECT_EQ(std::string(stop) == "Stop" ? 0 : -1207, Ask(sender, "Finalize")["resultCode"].asInt());
    const std::string& log = relay.Finish();
    std::vector<std::string> errors;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("RECV 1 ", 0) == 0 && line.substr(7 + 12, 4) == "00ff") errors.push_back(line.substr(7));
    }
    bool ok = false;
    std::vector<std::string> wire = RunLines(
        "cd " + relaytest::SourceDir() + "/relay/tests && " + QUELLON_PYTHON +
            " -c 'import sys, relay_wire as w; sys.stdout.write(w.error_message(-1020, bytes.fromhex(\"" +
            Hex(std::string("비정상 종료되었습니다.\r\n")) + "\").decode(\"utf-8\").encode(\"cp949\")).hex())'",
        "", &ok);
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(std::vector<std::string>{wire[0]}, errors) << log;
    EXPECT_EQ(1, relaytest::Lines(log, "END 1 close-notify")) << log;
    EXPECT_EQ(0, sender.Stop());
  }
}

// A page names a relay that accepts and never speaks. Its Initialize waits
// in the handshake until Stop or AbnormalFinalize from another connection
// ends it (well before the 30-second connect deadline), and a burst of such
// Initializes sent all at once ends with only one of them waiting: each
// ends the one before, and GetVersion is answered meanwhile. The burst fills
// the share of workers that may wait on outside servers exactly: every
// Initialize holds a place in it until it is answered, and one beyond a
// full share is answered at once with "connect failed" instead of being
// ended, so a larger burst would get either answer depending on how fast
// the ones before it are ended.
TEST_F(RelayOverHttps, ASilentRelayHoldsNeitherInitializeNorTheService) {
  Peer relay;
  ASSERT_TRUE(StartRelay(relay, {"--silent", "--connections", "100"})) << relay.Output();
  // The burst's connections are made first and wait for the signal to send.
  std::map<std::string, std::string> env = Env();
  env["QUELLON_IDLE_TIMEOUT_MS"] = "30000";
  ServerProcess service(env);
  ASSERT_TRUE(service.Start());
  int accepted = 0;
  for (const char* stop : {"Stop", "AbnormalFinalize"}) {
    SCOPED_TRACE(stop);
    Json::Value init;
    std::thread connecting([&] { init = Ask(service, "Init", InitRequest(relay)); });
    ASSERT_TRUE(relay.Await("ACCEPT ", ++accepted)) << relay.Output();
    EXPECT_EQ(0, Ask(service, stop)["resultCode"].asInt());
    EXPECT_TRUE(relay.Await("END " + std::to_string(accepted) + " eof", 1, 10)) << relay.Output();
    connecting.join();
    EXPECT_EQ(-1207, init["resultCode"].asInt()) << init;
  }

  constexpr int kInits = quellon::service::kOutsideShare;
  std::vector<Json::Value> inits(kInits);
  std::vector<std::thread> pages;
  std::atomic<int> connected{0}, answered{0};
  std::atomic<bool> send{false};
  for (int i = 0; i < kInits; ++i) {
    pages.emplace_back([&, i] {
      TlsClient c;
      const bool ok = c.Connect(service.Port());
      ++connected;
      while (!send) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (ok) inits[size_t(i)] = Ask(c, "Init", InitRequest(relay));
      ++answered;
    });
  }
  for (int i = 0; i < 2000 && connected < kInits; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  send = true;
  // All but the last to come have been ended by the one after them.
  for (int i = 0; i < 1000 && answered < kInits - 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(kInits - 1, answered.load());
  Json::Value version = Ask(service, "GetVersion");
  EXPECT_EQ(0, version["resultCode"].asInt()) << version;
  EXPECT_FALSE(version["version"].asString().empty()) << version;
  EXPECT_EQ(0, Ask(service, "AbnormalFinalize")["resultCode"].asInt());
  for (auto& page : pages) page.join();
  for (const Json::Value& r : inits) EXPECT_EQ(-1207, r["resultCode"].asInt()) << r;
  EXPECT_EQ(0, service.Stop());
}

}  // namespace
