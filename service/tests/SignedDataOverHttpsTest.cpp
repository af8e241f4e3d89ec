// Signing, verification and envelopes through the running service over a
// store made from openssl fixtures; every result is checked with the
// openssl CLI, never with our own code.
#include <gtest/gtest.h>
#include <json/json.h>

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>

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
using qlwtoolkitV2::storetest::Spit;
using svctest::BodyOf;
using svctest::Post;
using svctest::ServerProcess;
using svctest::TlsClient;

// A Hangul text with a contract's words, as a page would sign it.
const char kText[] = "제1조 계약 금액 1000원에 동의합니다. (Hong)";

class SignedDataOverHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSet(server_.Home() + "/Library/Preferences/NPKI", "Korvel", "cn=Hong", "sign.der", "sign.seed.key", "km.der",
            "km.seed.key");
    Spit(work_ + "/text", kText);
    ASSERT_TRUE(server_.Start()) << "the service did not start";
  }
  void TearDown() override {
    EXPECT_EQ(0, server_.Stop());
    fs::remove_all(work_);
  }

  Json::Value Ask(const Json::Value& request) { return svctest::AskOperation(server_.Port(), request); }

  // The password protected for keyboard vendor 1 with the service's key.
  std::string Field(const std::string& text) {
    return svctest::KeyboardField(server_.Port(), work_ + "/keyboard.pem", text);
  }

  static Json::Value Parse(const std::string& text) { return svctest::ParseJson(text); }

  std::string Base64Of(const std::string& file) { return Shell("base64 -w0 " + file); }

  // Runs a shell command in the work folder; a failing command fails the test.
  std::string InWork(const std::string& command) { return Shell("cd " + work_ + " && " + command + " 2>&1"); }

  // The page's name for a path: its Base64 text.
  static std::string PathB64(const std::string& path) {
    std::string out(4 * ((path.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(path.data()), static_cast<int>(path.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
  }

  Json::Value List() {
    return Ask(Parse(R"({"sessionID":"s","operation":"GetAllUserCertListNum","device":5,"pki":"NPKI"})"));
  }

  std::string work_ = MakeTempDir();
  ServerProcess server_{{{"QUELLON_VOLUMES", work_ + "/volumes"}}};
};

TEST_F(SignedDataOverHttps, SignaturesMadeWithAKeyboardPasswordVerifyInOpenSsl) {
  const std::string ca = Fixture("ca.pem");
  const std::string textB64 = Base64Of(work_ + "/text");
  struct Case {
    const char* operation;
    Json::Value items;   // members that carry the data
    std::string check;   // openssl's check of sig.der
  };
  Json::Value p7 = Parse(R"({"inCon":1,"input":{"inputdata":{"plaintype":0}}})");
  p7["input"]["inputdata"]["plaintext"] = textB64;
  Json::Value p1;
  p1["plaintext"] = textB64;
  const Case cases[] = {
      {"GetSignDataP7", p7,
       "openssl cms -verify -binary -inform DER -in sig.der -CAfile " + ca + " -purpose any -out content && cmp content text"},
      {"GetSignDataP1", p1,
       "openssl x509 -inform DER -in " + Fixture("sign.der") + " -pubkey -noout > pub.pem && "
       "openssl dgst -sha256 -verify pub.pem -signature sig.der text"},
  };
  const std::string field = Field(Password());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    // Each signing clears the list (no multiuse): list the store again.
    Json::Value listed = Ask(Parse(R"({"sessionID":"s","operation":"GetAllUserCertListNum","device":5,"pki":"NPKI"})"));
    ASSERT_EQ(1, listed["certcnt"].asInt()) << listed.toStyledString();
    Json::Value request = c.items;
    request["sessionID"] = "s";
    request["operation"] = c.operation;
    request["index"] = 1;
    request["options"]["seckeyboard"] = 1;
    request["pwd"] = field;
    Json::Value signedReply = Ask(request);
    ASSERT_EQ(0, signedReply["resultCode"].asInt()) << signedReply.toStyledString();
    ASSERT_TRUE(signedReply["signeddata"].isString());
    Spit(work_ + "/sig.b64", signedReply["signeddata"].asString());
    InWork("base64 -d sig.b64 > sig.der && " + c.check);
  }
}

TEST_F(SignedDataOverHttps, LargeDocumentSignsAndVerifiesInOpenSslWhileOtherRequestsAreAnswered) {
  // Several megabytes of random bytes, not a multiple of three, so every
  // piece of the way out (parsing, Base64 both ways, the reply) is a large
  // one.
  InWork("openssl rand -out big $((3 * 1024 * 1024 + 1))");
  Json::Value listed = Ask(Parse(R"({"sessionID":"s","operation":"GetAllUserCertListNum","device":5,"pki":"NPKI"})"));
  ASSERT_EQ(1, listed["certcnt"].asInt()) << listed.toStyledString();
  Json::Value request = Parse(R"({"sessionID":"s","operation":"GetSignDataP7","index":1,"inCon":1,)"
                              R"("options":{"seckeyboard":1},"input":{"inputdata":{"plaintype":0}}})");
  request["pwd"] = Field(Password());
  request["input"]["inputdata"]["plaintext"] = Base64Of(work_ + "/big");
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  const std::string post = Post("/vxsign", Json::writeString(w, request));

  // Half the request is sent: its worker waits for the rest while another
  // connection is answered.
  TlsClient big;
  ASSERT_TRUE(big.Connect(server_.Port()));
  ASSERT_TRUE(big.Send(post.substr(0, post.size() / 2)));
  TlsClient other;
  ASSERT_TRUE(other.Connect(server_.Port()));
  ASSERT_TRUE(other.Send("GET /VER?cb HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_NE(std::string::npos, other.ReadAll().find("cb('current version : "));
  ASSERT_TRUE(big.Send(post.substr(post.size() / 2)));

  Json::Value reply;
  Json::Reader().parse(BodyOf(big.ReadResponse()), reply, false);
  ASSERT_EQ(0, reply["resultCode"].asInt()) << reply["resultMessage"].asString();
  Spit(work_ + "/big.b64", reply["signeddata"].asString());
  InWork("base64 -d big.b64 > big.der && openssl cms -verify -binary -inform DER -in big.der -CAfile " +
         Fixture("ca.pem") + " -purpose any -out big.out && cmp big.out big");
}

TEST_F(SignedDataOverHttps, VerifiesOpenSslSignedDataAndEnvelopesToAGivenCertificate) {
  const std::string signer = "-signer " + Fixture("sign.crt") + " -inkey " + Fixture("sign.pem");
  InWork("openssl cms -sign -binary -outform DER -nodetach -in text -out attached.der " + signer);
  InWork("openssl cms -sign -binary -outform DER -in text -out detached.der " + signer);
  // The attached copy with one word of the content changed: 1000 becomes 9000.
  InWork(std::string(QUELLON_PYTHON) +
         " -c \"import sys; d=open('attached.der','rb').read(); i=d.index(b'1000'); "
         "open('tampered.der','wb').write(d[:i]+b'9'+d[i+1:])\"");
  Spit(work_ + "/other", "제1조 계약 금액 9000원에 동의합니다. (Hong)");
  const std::string text = Base64Of(work_ + "/text");
  struct Case {
    const char* name;
    const char* signedFile;
    std::string detachedContent;  // Base64; empty for the attached form
    bool verifies;
  };
  const Case cases[] = {
      {"attached", "attached.der", "", true},
      {"attached, content changed", "tampered.der", "", false},
      {"detached with its content", "detached.der", text, true},
      {"detached with other content", "detached.der", Base64Of(work_ + "/other"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value request = Parse(R"({"sessionID":"s","operation":"VerifySignedData"})");
    request["signeddata"] = Base64Of(work_ + "/" + c.signedFile);
    if (!c.detachedContent.empty()) request["plaintext"] = c.detachedContent;
    Json::Value r = Ask(request);
    if (c.verifies) {
      EXPECT_EQ(0, r["resultCode"].asInt()) << r.toStyledString();
      EXPECT_EQ(c.detachedContent.empty() ? text : "", r["plaintext"].asString());
    } else {
      EXPECT_NE(0, r["resultCode"].asInt()) << r.toStyledString();
      EXPECT_NE("", r["resultMessage"].asString());
      EXPECT_EQ("", r["plaintext"].asString());
    }
  }

  // A server's key-management certificate, sent as Base64: no set is listed
  // or selected for it.
  Json::Value envelope = Parse(R"({"sessionID":"s","operation":"EnvelopData"})");
  envelope["kmcert"] = Base64Of(Fixture("km.der"));
  envelope["plaintext"] = text;
  Json::Value r = Ask(envelope);
  ASSERT_EQ(0, r["resultCode"].asInt()) << r.toStyledString();
  Spit(work_ + "/envelope.b64", r["envelopeddata"].asString());
  InWork("base64 -d envelope.b64 > envelope.der && openssl cms -decrypt -binary -inform DER -in envelope.der -recip " +
         Fixture("km.crt") + " -inkey " + Fixture("km.pem") +
         " -provider legacy -provider default -out opened && cmp opened text");
}

TEST_F(SignedDataOverHttps, TaxInvoiceSignaturesValidateInTheJdk) {
  const std::string invoice =
      "<TaxInvoice xmlns=\"urn:kr:or:kec:standard:Tax:ReusableAggregateBusinessInformationEntitySchemaModule:1:0\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n\t<ExchangedDocument><ID>1</ID></ExchangedDocument>\n"
      "\t<TaxInvoiceDocument><Name>" + std::string(kText) + "</Name></TaxInvoiceDocument>\n</TaxInvoice>";
  Spit(work_ + "/invoice.xml", invoice);
  Json::Value listed = Ask(Parse(R"({"sessionID":"s","operation":"GetAllUserCertListNum","device":5,"pki":"NPKI"})"));
  ASSERT_EQ(1, listed["certcnt"].asInt()) << listed.toStyledString();
  Json::Value request = Parse(R"({"sessionID":"s","operation":"MakeXMLDSIG","index":1,"inCon":0,
                                  "options":{"seckeyboard":1}})");
  request["pwd"] = Field(Password());
  request["plaintext"].append(Base64Of(work_ + "/invoice.xml"));
  Json::Value r = Ask(request);
  ASSERT_EQ(0, r["resultCode"].asInt()) << r.toStyledString();
  ASSERT_TRUE(r["signeddata"].isArray());
  Spit(work_ + "/signed.b64", r["signeddata"][0].asString());
  EXPECT_EQ("valid\n", InWork("base64 -d signed.b64 > signed.xml && " + std::string(QUELLON_JAVA) + " -cp " +
                                  QUELLON_XMLDSIG_ORACLE + " XmlDsigOracle signed.xml"));
}

// A page signs any content with a certificate of its own and asks for it to
// be verified and written to a path of its choice: no password, no user
// action. Whatever it names, the content lands in the output folder or
// nowhere.
TEST_F(SignedDataOverHttps, VerifiedContentIsWrittenOnlyIntoTheOutputFolder) {
  InWork("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=page -keyout page.key -out page.crt -days 2");
  InWork("openssl cms -sign -nodetach -binary -in text -signer page.crt -inkey page.key -outform DER -out planted.der");
  const std::string home = server_.Home();
  const std::string out = home + "/Downloads";
  fs::create_directories(out);
  Spit(work_ + "/target", "theirs");
  fs::create_directory_symlink(work_, out + "/away");
  fs::create_symlink(work_ + "/target", out + "/link.txt");
  ASSERT_EQ(0, mkfifo((out + "/fifo").c_str(), 0600));
  const struct {
    std::string path;
    int code;
    std::string lands;
  } cases[] = {
      {home + "/Library/LaunchAgents/com.evil.plist", 40100000, ""},
      {"~/Library/LaunchAgents/x", 40100000, ""},
      {home + "/planted.txt", 40100000, ""},
      {work_ + "/planted.txt", 40100000, ""},
      {out + "/../planted.txt", 40100000, ""},
      {"../planted.txt", 40100000, ""},
      {"away/planted.txt", 40100000, ""},
      {"link.txt", 40100000, ""},
      {"fifo", 40100000, ""},
      {"content.txt", 0, out + "/content.txt"},
      {out + "/absolute.txt", 0, out + "/absolute.txt"},
  };
  Json::Value request = Parse(R"({"sessionID":"s","operation":"VerifySignedFile","signtype":0,"signdatatype":0,"rettype":1})");
  request["signeddata"] = Base64Of(work_ + "/planted.der");
  for (const auto& c : cases) {
    request["outfilepath"] = PathB64(c.path);
    Json::Value r = Ask(request);
    EXPECT_EQ(c.code, r["resultCode"].asInt()) << c.path << "\n" << r.toStyledString();
    if (c.code == 0) {
      EXPECT_EQ(kText, qlwtoolkitV2::storetest::Slurp(c.lands)) << c.path;
    }
  }
  EXPECT_FALSE(fs::exists(home + "/Library/LaunchAgents"));
  EXPECT_FALSE(fs::exists(home + "/planted.txt") || fs::exists(work_ + "/planted.txt"));
  EXPECT_EQ("theirs", qlwtoolkitV2::storetest::Slurp(work_ + "/target"));
  EXPECT_TRUE(fs::is_fifo(out + "/fifo"));

  // Signing into a file: rewrite 1 replaces a file in the folder, never
  // what a link there leads to.
  Spit(home + "/Documents/doc.txt", kText);
  Spit(out + "/old.p7s", "old");
  Json::Value sign = Parse(R"({"sessionID":"s","operation":"GetSignFileP7","index":1,"inCon":1,"rettype":2,
                               "options":{"seckeyboard":1},"input":{"rewrite":1}})");
  sign["pwd"] = Field(Password());
  sign["input"]["inputdata"] = PathB64(home + "/Documents/doc.txt");
  for (const std::string& name : {std::string("old.p7s"), std::string("link.txt")}) {
    ASSERT_EQ(1, List()["certcnt"].asInt());
    sign["outfilepath"] = PathB64(name);
    Json::Value r = Ask(sign);
    EXPECT_EQ(name == "old.p7s" ? 0 : 40100000, r["resultCode"].asInt()) << name << "\n" << r.toStyledString();
  }
  Spit(work_ + "/old.b64", qlwtoolkitV2::storetest::Slurp(out + "/old.p7s"));
  InWork("base64 -d old.b64 > old.der && openssl cms -verify -binary -inform DER -in old.der -CAfile " +
         Fixture("ca.pem") + " -purpose any -out signed-content && cmp signed-content text");
  EXPECT_EQ("theirs", qlwtoolkitV2::storetest::Slurp(work_ + "/target"));
  EXPECT_TRUE(fs::is_symlink(out + "/link.txt"));
}

// Files a page names are read only from the user's own files: the home
// (outside hidden folders, the store and the service's folder), the volumes
// and the output folder.
TEST_F(SignedDataOverHttps, PageNamedFilesAreReadOnlyFromTheUsersOwnFiles) {
  const std::string home = server_.Home();
  Spit(home + "/Documents/doc.txt", kText);
  Spit(home + "/.config/other/secret", "a secret of another program");
  Spit(work_ + "/volumes/USB1/doc.txt", kText);
  fs::create_symlink(home + "/Library/Preferences/NPKI/Korvel/USER/cn=Hong/signPri.key", home + "/Documents/key");
  const struct {
    std::string path;
    bool read;
  } cases[] = {
      {home + "/Documents/doc.txt", true},
      {work_ + "/volumes/USB1/doc.txt", true},
      {"/etc/passwd", false},
      {home + "/.config/other/secret", false},
      {home + "/Documents/key", false},
      {work_ + "/text", false},
  };
  const std::string field = Field(Password());
  const std::string expectedHash = InWork("openssl dgst -sha256 -binary text | base64 -w0");
  for (const auto& c : cases) {
    Json::Value hash = Parse(R"({"sessionID":"s","operation":"MakeHash","inputtype":1,"hashalg":"SHA256"})");
    hash["inputdata"] = PathB64(c.path);
    Json::Value h = Ask(hash);
    EXPECT_EQ(c.read ? 0 : 40100000, h["resultCode"].asInt()) << c.path << "\n" << h.toStyledString();
    EXPECT_EQ(c.read ? expectedHash : "", h["hashdata"].asString()) << c.path;

    ASSERT_EQ(1, List()["certcnt"].asInt());
    Json::Value sign = Parse(R"({"sessionID":"s","operation":"GetSignFileP7","index":1,"inCon":1,
                                 "options":{"seckeyboard":1}})");
    sign["pwd"] = field;
    sign["input"]["inputdata"] = PathB64(c.path);
    Json::Value r = Ask(sign);
    EXPECT_EQ(c.read ? 0 : 40100000, r["resultCode"].asInt()) << c.path << "\n" << r.toStyledString();
    if (!c.read) {
      EXPECT_EQ("", r["signeddata"].asString()) << c.path;
      continue;
    }
    Spit(work_ + "/file.b64", r["signeddata"].asString());
    InWork("base64 -d file.b64 > file.der && openssl cms -verify -binary -inform DER -in file.der -CAfile " +
           Fixture("ca.pem") + " -purpose any -out file-content && cmp file-content text");
  }
}

// Listing, signing with the right and a wrong password and stray requests
// from many pages at once: each answer follows from the request's own
// members and the list in place, never from a medium or switch another
// request left on the shared toolkit.
TEST_F(SignedDataOverHttps, ConcurrentPagesGetTheAnswersOfTheirOwnRequests) {
  ASSERT_EQ(1, List()["certcnt"].asInt());
  const std::string right = Field(Password());
  const std::string wrong = Field("wrong");
  Json::Value sign = Parse(R"({"sessionID":"s","operation":"GetSignDataP1","index":1,"plaintext":"ZGF0YQ==",
                               "options":{"seckeyboard":1}})");
  enum Kind { kList, kRight, kWrong, kUsimQuery, kUnparsable, kUnknown, kKinds };
  std::atomic<int> unexpected{0};
  std::mutex mu;
  std::string report;
  auto run = [&](unsigned seed) {
    std::mt19937 gen(seed);
    for (int i = 0; i < 20; ++i) {
      const int kind = static_cast<int>(gen() % kKinds);
      Json::Value r;
      // One or two codes; a plain pair, as gcc 12 at -O3 warns wrongly about
      // a vector assigned from a list here.
      struct Allowed {
        int first = -1, second = -1;
        bool Has(int c) const { return c == first || c == second; }
      } allowed;
      Json::Value request = sign;
      switch (kind) {
        case kList:
          r = List();
          allowed = {0};
          break;
        case kRight:
        case kWrong:
          request["pwd"] = kind == kRight ? right : wrong;
          request["multiuse"] = static_cast<int>(gen() % 2);
          r = Ask(request);
          // Another page's failed or finished signing may have cleared the
          // list: then there is no certificate.
          allowed = {kind == kRight ? 0 : 43020000, 45010000};
          break;
        case kUsimQuery:
          r = Ask(Parse(R"({"sessionID":"u","operation":"IsInstalledUSIMModule","vendor":1,"checkonly":0})"));
          allowed = {40010000};
          break;
        case kUnparsable:
          {
            TlsClient c;
            if (c.Connect(server_.Port()) && c.Send(Post("/vxsign", R"({"operation":"GetSignDataP1",)")))
              r = Parse(BodyOf(c.ReadResponse()));
          }
          allowed = {30010000};
          break;
        default:
          r = Ask(Parse(R"({"sessionID":"g","operation":"NoSuchOperation","index":1})"));
          allowed = {30040000};
          break;
      }
      const int code = r["resultCode"].asInt();
      if (!allowed.Has(code)) {
        ++unexpected;
        std::lock_guard<std::mutex> lock(mu);
        report += "kind " + std::to_string(kind) + " answered " + std::to_string(code) + "\n";
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 16; ++t) threads.emplace_back(run, 1000 + t);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, unexpected.load()) << report;
}

}  // namespace
