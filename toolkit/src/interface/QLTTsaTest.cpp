// The time-stamp interface: requests to openssl's authority behind the
// test server (rfc3161/testdata/tsa_peer.py), the trust decision on the
// signer (signers of testdata/tsa_trust_fixture.py re-signing a TSTInfo of
// openssl's with `openssl cms -sign`), `openssl ts -verify` beside our
// check, and the token reader against `openssl ts -reply -text`.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>

#include "interface/QLTTestSupport.h"
#include "interface/QLToolkit.h"
#include "rfc3161/tsaTestSupport.h"
#include "util/NetTestPeer.h"

using qlttest::Bytes;

namespace {

// Return code the tests expect from both the request call and the verify calls whenever the
// token's signer is refused: no trust root in the context, a signer outside the trust list, or a
// signer not valid at the token's time.
constexpr int kUntrusted = 3817;

// Plain byte-for-byte conversions with no encoding step, so embedded zero bytes survive in both
// directions.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string strOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The toolkit's certificate arguments are DER bytes, so each PEM file from the fixture is
// converted through the openssl command line first.
Bytes pemDer(const std::string& pem) {
  return bytesOf(qlttest::run("openssl x509 -in '" + pem + "' -outform DER"));
}

// The function-local static runs the fixture script with the configured Python once per process
// and keeps its folder. Every helper below reads root.pem, tsa.pem and the other signers'
// .pem/.key pairs from there.
std::string trustDir() {
  static std::string dir = qlttest::sharedFixtureDir(
      "tsa_trust", qltest::SourcePath("toolkit/src/interface/testdata/tsa_trust_fixture.py"),
      std::string(QUELLON_PYTHON) + " '" + qltest::SourcePath("toolkit/src/interface/testdata/tsa_trust_fixture.py") +
          "'");
  return dir;
}

// A context trusting the given root certificates (PEM files).
struct TrustCtx {
  qlttest::Ctx ctx;
  // Each root is converted and then added to the trust list. A refused root is only a non-fatal
  // EXPECT, so the test goes on with a context that lacks it.
  explicit TrustCtx(std::initializer_list<std::string> roots) {
    for (const std::string& r : roots) {
      Bytes b = pemDer(r);
      EXPECT_EQ(0, QLT_CERT_SetTrustRootCACert(ctx, b.data(), int(b.size())));
    }
  }
};

// openssl's authority signing with the trust fixture's TSA.
struct Authority {
  // Scratch folder for this authority: serial file, config, and every query, token and verify
  // file. Each call to token() or opensslVerifies() overwrites the fixed names it uses.
  qltest::TempDir dir;
  std::string cnf;
  // The config points openssl's ts -reply at the fixture's tsa.pem and tsa.key, with policy
  // 1.2.3.4.1, SHA-256 signing and tsa_name = yes. TokenInfoMatchesOpenssl checks these values
  // through the token reader, and the serial file seeds the token's serial number.
  explicit Authority(const std::string& serialHex = "0102030405060708") {
    std::string d = trustDir();
    cnf = dir.path() + "/tsa.cnf";
    qlttest::writeFile(dir.path() + "/serial", bytesOf(serialHex + "\n"));
    qlttest::writeFile(cnf, bytesOf("[ tsa ]\ndefault_tsa = s\n[ s ]\nserial = " + dir.path() +
                                    "/serial\ncrypto_device = builtin\nsigner_cert = " + d +
                                    "/tsa.pem\nsigner_key = " + d + "/tsa.key\nsigner_digest = sha256\n"
                                    "default_policy = 1.2.3.4.1\ndigests = sha1, sha256, sha384, sha512\n"
                                    "ess_cert_id_alg = sha256\ness_cert_id_chain = no\ntsa_name = yes\n"
                                    "accuracy = secs:1\n"));
  }
  std::string file(const std::string& n) const { return dir.path() + "/" + n; }
  // A token over the data, with the signer's certificate.
  Bytes token(const std::string& data) const {
    qlttest::writeFile(file("data"), bytesOf(data));
    // -cert asks for the signer's certificate inside the token, which the toolkit's check needs to
    // find the signer. -token_out writes the bare token rather than a whole response. The reply
    // step runs only if the query step succeeded.
    qlttest::run("openssl ts -query -data '" + file("data") + "' -sha256 -cert -out '" + file("q.der") +
                 "' 2>/dev/null && openssl ts -reply -config '" + cnf + "' -queryfile '" + file("q.der") +
                 "' -token_out -out '" + file("t.der") + "' 2>/dev/null");
    return qlttest::readFile(file("t.der"));
  }
  // Independent check by openssl against the fixture root alone. Output is discarded and only a
  // zero exit status counts as verified.
  bool opensslVerifies(const Bytes& token, const std::string& data) const {
    qlttest::writeFile(file("vt.der"), token);
    qlttest::writeFile(file("vd"), bytesOf(data));
    std::string cmd = "openssl ts -verify -token_in -in '" + file("vt.der") + "' -data '" + file("vd") +
                      "' -CAfile '" + trustDir() + "/root.pem' >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
  }
};

// Starts the Python test server in the given mode ("granted" or "status:N"), handing it this
// authority's folder and config plus the fixture's root, TSA certificate and key. The server
// reports its port by writing a file named port into the authority's folder.
struct Peer {
  Authority tsa;
  std::unique_ptr<qltest::ChildProcess> child;
  int port = -1;
  explicit Peer(const std::string& mode) {
    std::string d = trustDir();
    child.reset(new qltest::ChildProcess({QUELLON_PYTHON, tsatest::dataPath("tsa_peer.py"), mode, tsa.dir.path(),
                                          tsa.cnf, d + "/root.pem", d + "/tsa.pem", d + "/tsa.key"}));
    std::string line = qltest::FirstLine(tsa.file("port"));
    // An empty port file leaves port at -1, so each test's ASSERT_GT(peer.port, 0) stops it before
    // any request is sent.
    port = line.empty() ? -1 : std::stoi(line);
  }
};

// Result of one request. rc and len start at -1, so a value the call never set stays visible.
struct Token {
  int rc = -1;
  Bytes out;
  int len = -1;
};

// Sends an unsigned request (sign flag 0, no key, no password) carrying data and a requester
// certificate. Whatever out holds afterwards is copied and freed even when rc is non-zero, because
// the status tests expect the server's text there. trustDir() in the default argument is evaluated
// on each call.
Token requestData(_QLT_API_CTX* ctx, int port, const std::string& data, int hashId = 221,
                  const std::string& certPem = trustDir() + "/tsa.pem") {
  Token t;
  Bytes cert = pemDer(certPem), d = bytesOf(data);
  unsigned char* out = nullptr;
  t.rc = QLT_TSA_RequestTimeStamp(ctx, hashId, "127.0.0.1", port, 0, cert.data(), int(cert.size()), nullptr, 0,
                                  nullptr, 0, d.data(), int(d.size()), &out, &t.len);
  if (out != nullptr) {
    t.out.assign(out, out + t.len);
    QLT_API_Free(reinterpret_cast<void**>(&out));
  }
  return t;
}

TEST(QltTsa, GrantedTokenFromATrustedAuthorityVerifiesBothWays) {
  Peer peer("granted");
  ASSERT_GT(peer.port, 0);
  TrustCtx env{trustDir() + "/root.pem"};
  const std::string data = "a document to stamp";
  Token t = requestData(env.ctx, peer.port, data);
  ASSERT_EQ(0, t.rc) << qlttest::lastError(env.ctx).trace;
  EXPECT_TRUE(peer.tsa.opensslVerifies(t.out, data));
  Bytes d = bytesOf(data);
  EXPECT_EQ(0, QLT_TSA_VerifyTimeStampToken(env.ctx, d.data(), int(d.size()), t.out.data(), int(t.out.size())));
  Bytes other = bytesOf("a document to stamq");
  // Changing the last letter of the data ("stamp" to "stamq") makes verification return 3811, not
  // kUntrusted, since the signer is still trusted. The general verification message is left as the
  // last error.
  EXPECT_EQ(3811,
            QLT_TSA_VerifyTimeStampToken(env.ctx, other.data(), int(other.size()), t.out.data(), int(t.out.size())));
  EXPECT_EQ("failed to verify TimeStampToken", qlttest::lastError(env.ctx).message);
  // The requester's name is the first DN value: "cn=Trust TSA tsa,...".
  std::string ext = qlttest::run("cat '" + peer.tsa.file("ext.der") + "'");
  EXPECT_NE(std::string::npos, ext.find("Trust TSA tsa$VHJ1c3QgVFNBIHRzYQ==")) << qlttest::hex(ext);
}

// A context with no trust roots gets the server's granted token refused with kUntrusted, and
// nothing is handed back in out.
TEST(QltTsa, GrantedTokenFromAnUntrustedAuthorityIsRefused) {
  Peer peer("granted");
  ASSERT_GT(peer.port, 0);
  qlttest::Ctx ctx;
  Token t = requestData(ctx, peer.port, "data");
  EXPECT_EQ(kUntrusted, t.rc);
  EXPECT_TRUE(t.out.empty());
  EXPECT_EQ("failed to request TimeStampToken", qlttest::lastError(ctx).message);
}

TEST(QltTsa, StatusOtherThanGrantedGivesTheServersText) {
  struct Row {
    const char* mode;
    int rc;
    const char* message;
  } rows[] = {{"status:2", 3832, "TimeStampRequest error. status code is 2(rejection)."},
              {"status:3", 3833, "TimeStampRequest error. status code is 3(waiting)."},
              {"status:1", 3807, "TimeStampRequest error. status code is unknown."}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    Peer peer(row.mode);
    ASSERT_GT(peer.port, 0);
    TrustCtx env{trustDir() + "/root.pem"};
    Token t = requestData(env.ctx, peer.port, "data");
    EXPECT_EQ(row.rc, t.rc);
    EXPECT_EQ(row.message, qlttest::lastError(env.ctx).message);
    // row.mode + 7 skips the seven characters of "status:", so "status:2" expects the body "status
    // 2". The call returns that body and its length even though it fails.
    std::string expected = std::string("status ") + (row.mode + 7);
    EXPECT_EQ(expected, strOf(t.out));
    EXPECT_EQ(int(expected.size()), t.len);
  }
}

// Each row breaks one argument while the rest stay valid, so the message names the check that
// fires. Port 1 passes the address check, and the last row gets as far as decoding the
// certificate.
TEST(QltTsa, RequestArgumentsAreCheckedInOrder) {
  qlttest::Ctx ctx;
  Bytes cert = pemDer(trustDir() + "/tsa.pem"), data = bytesOf("x"), junk = bytesOf("not a certificate");
  unsigned char pw[] = "pw";
  unsigned char* out = nullptr;
  int len = 0;
  struct Row {
    const char* what;
    int hash;
    const char* host;
    int port;
    int sign;
    Bytes* cert;
    unsigned char* pw;
    Bytes* data;
    int rc;
    const char* message;
  } rows[] = {
      {"no host", 221, nullptr, 1, 0, &cert, nullptr, &data, 1008, "invalid input TSA Address"},
      {"port 0", 221, "127.0.0.1", 0, 0, &cert, nullptr, &data, 1008, "invalid input TSA Address"},
      {"no certificate", 221, "127.0.0.1", 1, 0, nullptr, nullptr, &data, 1008, "invalid input certificate"},
      {"sign flag, no password", 221, "127.0.0.1", 1, 1, &cert, nullptr, &data, 1008,
       "invalid input certiicate password"},
      {"sign flag, no key", 221, "127.0.0.1", 1, 1, &cert, pw, &data, 1008, "invalid input privatekey"},
      {"no data", 221, "127.0.0.1", 1, 0, &cert, nullptr, nullptr, 1008, "invalid input data"},
      {"SHA-224", 231, "127.0.0.1", 1, 0, &cert, nullptr, &data, 3411, "invalid input HASH Algorithm"},
      {"certificate garbage", 221, "127.0.0.1", 1, 0, &junk, nullptr, &data, 3107,
       "failed to decode Sign Certificate"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The password length 2 matches "pw" without its terminator. out is never reset between rows,
    // so EXPECT_EQ(nullptr, out) shows that no row ever set it.
    int rc = QLT_TSA_RequestTimeStamp(ctx, r.hash, r.host, r.port, r.sign, r.cert ? r.cert->data() : nullptr,
                                      r.cert ? int(r.cert->size()) : 0, nullptr, 0, r.pw, r.pw ? 2 : 0,
                                      r.data ? r.data->data() : nullptr, r.data ? int(r.data->size()) : 0, &out,
                                      &len);
    EXPECT_EQ(r.rc, rc);
    EXPECT_EQ(r.message, qlttest::lastError(ctx).message);
    EXPECT_EQ(nullptr, out);
  }
  // The WithHash variant with no hash value fails with 1008 and the HashValue message.
  EXPECT_EQ(1008, QLT_TSA_RequestTimeStampWithHash(ctx, "127.0.0.1", 1, 0, cert.data(), int(cert.size()), nullptr,
                                                   0, nullptr, 0, nullptr, 0, &out, &len));
  EXPECT_EQ("invalid input HashValue", qlttest::lastError(ctx).message);
  // A null context gives 1001. The one-byte certificate length here would otherwise fail decoding,
  // so the context check comes first.
  EXPECT_EQ(1001, QLT_TSA_RequestTimeStamp(nullptr, 221, "h", 1, 0, cert.data(), 1, nullptr, 0, nullptr, 0,
                                           data.data(), 1, &out, &len));
}

// A subject of one attribute has no comma: its whole value is the name.
TEST(QltTsa, SingleAttributeSubjectGivesItsWholeValue) {
  Peer peer("granted");
  ASSERT_GT(peer.port, 0);
  qltest::TempDir dir;
  // A self-signed certificate whose subject holds the single attribute CN=Solo, valid for two
  // days.
  qlttest::run("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + dir.path() + "/k' -out '" + dir.path() +
               "/c.pem' -subj /CN=Solo -days 2 2>/dev/null");
  TrustCtx env{trustDir() + "/root.pem"};
  // This request uses hash id 220 instead of the default 221, with the new certificate as
  // requester. The signer check still uses the fixture root.
  Token t = requestData(env.ctx, peer.port, "data", 220, dir.path() + "/c.pem");
  EXPECT_EQ(0, t.rc) << qlttest::lastError(env.ctx).trace;
  std::string ext = qlttest::run("cat '" + peer.tsa.file("ext.der") + "'");
  EXPECT_NE(std::string::npos, ext.find("Solo$U29sbw==")) << qlttest::hex(ext);
}

// openssl's TSTInfo signed again by each signer of the trust fixture.
Bytes resigned(const std::string& tstInfo, const std::string& signer, const qltest::TempDir& dir) {
  std::string d = trustDir();
  // The content type is the TSTInfo type, so the result is shaped like a time-stamp token.
  // -nodetach keeps the TSTInfo inside, and -nosmimecap leaves the capabilities attribute out. The
  // output file is named after the signer, so each signer gets its own file.
  qlttest::run("openssl cms -sign -binary -nodetach -nosmimecap -econtent_type 1.2.840.113549.1.9.16.1.4 -in '" +
               tstInfo + "' -signer '" + d + "/" + signer + ".pem' -inkey '" + d + "/" + signer +
               ".key' -md sha256 -outform DER -out '" + dir.path() + "/" + signer + ".der'");
  return qlttest::readFile(dir.path() + "/" + signer + ".der");
}

TEST(QltTsa, SignerMustBeATimeStampingAuthorityUnderATrustRoot) {
  std::string d = trustDir();
  Authority tsa;
  const std::string data = "stamped data";
  Bytes token = tsa.token(data);
  ASSERT_FALSE(token.empty());
  EXPECT_TRUE(tsa.opensslVerifies(token, data));
  qltest::TempDir dir;
  qlttest::writeFile(dir.path() + "/tok.der", token);
  // -noverify skips chain checks, and -out writes the embedded content. This extracts the exact
  // TSTInfo openssl produced, so every row can re-sign the same imprint and times.
  qlttest::run("openssl cms -verify -noverify -inform DER -in '" + dir.path() + "/tok.der' -out '" + dir.path() +
               "/tst.der' 2>/dev/null");
  // printf '%s' adds no trailing newline, so this is the SHA-256 of the data exactly as stamped,
  // for the WithHash entry point.
  Bytes hash = bytesOf(qlttest::run("printf '%s' '" + data + "' | openssl dgst -sha256 -binary"));
  Bytes dataBytes = bytesOf(data);
  struct Row {
    const char* signer;
    int rc;
  } rows[] = {{"tsa", 0},         {"self_made", kUntrusted}, {"eku_plain", kUntrusted},
              {"eku_two", kUntrusted}, {"other_tsa", kUntrusted}, {"expired", kUntrusted}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.signer);
    Bytes t = resigned(dir.path() + "/tst.der", row.signer, dir);
    ASSERT_FALSE(t.empty());
    // A fresh context per row, so no trust state or last error carries over from the row before.
    TrustCtx env{d + "/root.pem"};
    EXPECT_EQ(row.rc, QLT_TSA_VerifyTimeStampTokenWithHash(env.ctx, hash.data(), int(hash.size()), t.data(),
                                                           int(t.size())))
        << qlttest::lastError(env.ctx).trace;
    EXPECT_EQ(row.rc, QLT_TSA_VerifyTimeStampToken(env.ctx, dataBytes.data(), int(dataBytes.size()), t.data(),
                                                   int(t.size())));
    if (row.rc != 0) {
      EXPECT_EQ("failed to verify TimeStampToken", qlttest::lastError(env.ctx).message);
    }
  }
  // An authority under an intermediate CA that only the token carries.
  qlttest::run("openssl cms -sign -binary -nodetach -nosmimecap -econtent_type 1.2.840.113549.1.9.16.1.4 -in '" +
               dir.path() + "/tst.der' -signer '" + d + "/ica_tsa.pem' -inkey '" + d + "/ica_tsa.key' -certfile '" +
               d + "/ica.pem' -md sha256 -outform DER -out '" + dir.path() + "/ica_tsa.der'");
  Bytes viaIca = qlttest::readFile(dir.path() + "/ica_tsa.der");
  ASSERT_FALSE(viaIca.empty());
  {
    TrustCtx env{d + "/root.pem"};
    EXPECT_EQ(0, QLT_TSA_VerifyTimeStampTokenWithHash(env.ctx, hash.data(), int(hash.size()), viaIca.data(),
                                                      int(viaIca.size())))
        << qlttest::lastError(env.ctx).trace;
  }
  // A root carried in the context's CA list, not its trust list, anchors nothing.
  Bytes t = resigned(dir.path() + "/tst.der", "tsa", dir);
  qlttest::Ctx ctx;
  Bytes root = pemDer(d + "/root.pem");
  // SetCACert fills the CA list, not the trust list, so the verify below has no anchor and must
  // return kUntrusted.
  ASSERT_EQ(0, QLT_CERT_SetCACert(ctx, root.data(), int(root.size())));
  EXPECT_EQ(kUntrusted, QLT_TSA_VerifyTimeStampTokenWithHash(ctx, hash.data(), int(hash.size()), t.data(),
                                                             int(t.size())));
}

// openssl's TSTInfo with its genTime moved back by the given days: a
// GeneralizedTime of fourteen digits and Z, as openssl writes it.
std::string genTimeMoved(const std::string& tstInfo, int days, const qltest::TempDir& dir) {
  Bytes b = qlttest::readFile(tstInfo);
  // The day count is widened to time_t before multiplying by 86400.
  time_t when = time(nullptr) - time_t(days) * 86400;
  struct tm t;
  gmtime_r(&when, &t);
  char text[16];
  // Fourteen digits plus Z are 15 characters, which with the terminator fill text[16].
  strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &t);
  // The scan looks for tag 0x18 (GeneralizedTime) with length 0x0F and a Z as the fifteenth
  // content byte. The bound i + 17 <= size keeps b[i + 16] in range.
  for (size_t i = 0; i + 17 <= b.size(); ++i) {
    if (b[i] != 0x18 || b[i + 1] != 0x0F || b[i + 16] != 'Z') continue;
    // Only the 15 content bytes are overwritten and the length byte is kept, so the DER stays well
    // formed. Only the first match changes, which in a TSTInfo is genTime. The old signature no
    // longer matches, so the result is signed again through resigned().
    std::copy(text, text + 15, b.begin() + long(i) + 2);
    // The file name carries the day count, so each row writes its own file.
    std::string out = dir.path() + "/moved" + std::to_string(days) + ".der";
    qlttest::writeFile(out, b);
    return out;
  }
  // An empty path means no GeneralizedTime of this shape was found, and the caller's ASSERT stops
  // the row.
  return std::string();
}

// The signer is judged at the time the token names, not at the time of the
// check: a token made while its authority was valid stays good after it
// expired, and one dated before the authority existed is refused.
TEST(QltTsa, SignerIsJudgedAtGenTime) {
  std::string d = trustDir();
  Authority tsa;
  const std::string data = "stamped earlier";
  Bytes token = tsa.token(data);
  ASSERT_FALSE(token.empty());
  qltest::TempDir dir;
  qlttest::writeFile(dir.path() + "/tok.der", token);
  qlttest::run("openssl cms -verify -noverify -inform DER -in '" + dir.path() + "/tok.der' -out '" + dir.path() +
               "/tst.der' 2>/dev/null");
  Bytes hash = bytesOf(qlttest::run("printf '%s' '" + data + "' | openssl dgst -sha256 -binary"));
  struct Row {
    const char* what;
    const char* signer;
    int daysBack;
    int rc;
  } rows[] = {{"expired since, valid then", "expired", 5, 0},
              {"valid now, not yet then", "tsa", 25, kUntrusted},
              {"expired then", "expired", 1, kUntrusted}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string moved = genTimeMoved(dir.path() + "/tst.der", row.daysBack, dir);
    ASSERT_FALSE(moved.empty());
    Bytes t = resigned(moved, row.signer, dir);
    ASSERT_FALSE(t.empty());
    TrustCtx env{d + "/root.pem"};
    EXPECT_EQ(row.rc, QLT_TSA_VerifyTimeStampTokenWithHash(env.ctx, hash.data(), int(hash.size()), t.data(),
                                                           int(t.size())))
        << qlttest::lastError(env.ctx).trace;
  }
}

TEST(QltTsa, TokenInfoMatchesOpenssl) {
  // A five-byte serial, so the reader's serial output can be compared against a value wider than
  // an int.
  Authority tsa("0a0b0c0d0e");
  const std::string data = "info data";
  Bytes t = tsa.token(data);
  qltest::TempDir dir;
  qlttest::writeFile(dir.path() + "/tok.der", t);
  std::string text = qlttest::run("openssl ts -reply -token_in -in '" + dir.path() + "/tok.der' -token_out -text");
  qlttest::Ctx ctx;
  char *policy = nullptr, *alg = nullptr, *name = nullptr, *value = nullptr, *gen = nullptr, *tsaName = nullptr;
  int serial = 0;
  ASSERT_EQ(0, QLT_TSA_GetTimeStampTokenInfo(ctx, t.data(), int(t.size()), &policy, &alg, &name, &value, &serial,
                                             &gen, &tsaName))
      << qlttest::lastError(ctx).trace;
  ASSERT_NE(nullptr, policy);
  EXPECT_STREQ("1.2.3.4.1", policy);
  EXPECT_STREQ("2.16.840.1.101.3.4.2.1", alg);
  EXPECT_STREQ("SHA256", name);
  // openssl dgst -r prints the hex digest followed by a file marker. cut keeps the 64 hex
  // characters, and the output keeps the line end, hence the added "\n" after the reader's
  // lowercase value.
  EXPECT_EQ(qlttest::run("printf '%s' '" + data + "' | openssl dgst -sha256 -r | cut -c1-64"),
            std::string(value) + "\n");
  // Five serial bytes: the low four.
  size_t at = text.find("Serial number: 0x");
  ASSERT_NE(std::string::npos, at) << text;
  // at + 17 skips "Serial number: 0x" and keeps 10 hex digits. For 0A0B0C0D0E the reader must give
  // 0x0B0C0D0E = 185339150, while the leading 0A is only checked in the text.
  std::string serialHex = text.substr(at + 17, 10);
  EXPECT_EQ("0A", serialHex.substr(0, 2)) << text;
  EXPECT_EQ(int(std::stoul(serialHex.substr(2), nullptr, 16)), serial);
  ASSERT_NE(nullptr, gen);
  // genTime comes back as 19 characters with '.' as the fifth, a formatted text rather than the
  // raw GeneralizedTime.
  EXPECT_EQ(19u, strlen(gen));
  EXPECT_EQ('.', gen[4]);
  ASSERT_NE(nullptr, tsaName);
  EXPECT_NE(std::string::npos, std::string(tsaName).find("cn=Trust TSA tsa")) << tsaName;
  // Each output is released through QLT_API_Free, which also sets the caller's pointer to null.
  for (char** p : {&policy, &alg, &name, &value, &gen, &tsaName}) QLT_API_Free(reinterpret_cast<void**>(p));

  Bytes junk = bytesOf("junk");
  char* untouched = nullptr;
  // On undecodable bytes the other outputs may be null, and the one given output must stay
  // untouched.
  EXPECT_NE(0, QLT_TSA_GetTimeStampTokenInfo(ctx, junk.data(), int(junk.size()), &untouched, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ("failed to decoding TimeStampToken", qlttest::lastError(ctx).message);
  EXPECT_EQ(nullptr, untouched);
  // A null token gives 1008.
  EXPECT_EQ(1008, QLT_TSA_GetTimeStampTokenInfo(ctx, nullptr, 0, &untouched, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr));
}

}  // namespace
