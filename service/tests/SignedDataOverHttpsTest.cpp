// Signing, verification and envelopes through the running service over a
// store made from openssl fixtures; every result is checked with the
// openssl CLI, never with our own code.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <string>

#include "../../webtoolkit/src/StoreTestSupport.h"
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

  Json::Value Ask(const Json::Value& request) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    TlsClient c;
    if (!c.Connect(server_.Port()) || !c.Send(Post("/vxsign", Json::writeString(w, request)))) return Json::Value();
    Json::Value v;
    Json::Reader().parse(BodyOf(c.ReadResponse()), v, false);
    return v;
  }

  // The password protected for keyboard vendor 1 with the service's key.
  std::string Field(const std::string& text) {
    // The first request makes the installation's key pair, which can take
    // longer than the client waits on a loaded machine: ask again.
    Json::Value key;
    for (int attempt = 0; attempt < 4 && !key.isMember("pub"); ++attempt)
      key = Ask(Parse(R"({"sessionID":"s","operation":"GetCertForKeyboardEncrypt","options":{"seckeyboard":1}})"));
    EXPECT_EQ(0, key["resultCode"].asInt()) << key.toStyledString();
    Spit(work_ + "/keyboard.pem", key["pub"].asString());
    return Shell(std::string(QUELLON_PYTHON) + " " + QUELLON_SOURCE_DIR + "/webtoolkit/testdata/keyboard_field.py rsa " +
                 work_ + "/keyboard.pem '" + text + "'");
  }

  static Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v, false);
    return v;
  }

  std::string Base64Of(const std::string& file) { return Shell("base64 -w0 " + file); }

  // Runs a shell command in the work folder; a failing command fails the test.
  std::string InWork(const std::string& command) { return Shell("cd " + work_ + " && " + command + " 2>&1"); }

  std::string work_ = MakeTempDir();
  ServerProcess server_;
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

}  // namespace
