// The toolkit wrappers of both relay libraries: the PBKDF2 they derive the
// transfer password and the QR check key with, against RFC 6070, hashlib,
// hmac and the openssl command line; the PFX they make, opened by openssl;
// and the PFX they read, with and without a key-management pair.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../tests/RelayTestSupport.h"
#include "../../transfer/Classes/common/QLToolkitEx.h"
#include "ToolkitContext.h"
#include "QLToolkit.h"
#include "QLToolkitEx.h"

namespace {

using relaytest::Hex;

// A null pointer or a non-positive length gives an empty string, so an absent part compares equal
// to std::string().
std::string Str(const unsigned char* p, int n) { return p && n > 0 ? std::string(reinterpret_cast<const char*>(p), size_t(n)) : std::string(); }
// Points into the string's own buffer, since the wrappers take non-const pointers; the string must
// outlive the call and must not be resized during it.
unsigned char* U(std::string& s) { return reinterpret_cast<unsigned char*>(&s[0]); }

// The transfer password as the peers derive it, by Python's hashlib.
std::string HashlibPassword(const std::string& info, const std::string& salt) {
  bool ok = false;
  // Info and salt go over stdin as hex, so any bytes survive the shell and the split on
  // whitespace; "python failed" can never equal 8 hex characters, so a broken interpreter shows as
  // a mismatch.
  std::vector<std::string> out = relaytest::RunLines(
      std::string(QUELLON_PYTHON) +
          " -c 'import sys, hashlib; i, s = sys.stdin.read().split(); "
          "print(hashlib.pbkdf2_hmac(\"sha1\", bytes.fromhex(i), bytes.fromhex(s), 512, 4).hex())'",
      Hex(info) + " " + Hex(salt) + "\n", &ok);
  return ok && out.size() == 1 ? out[0] : "python failed";
}

TEST(RelayWrappers, PBKDF2SHA1PrefixesMatchRfc6070) {
  std::ifstream f("/usr/lib/python3/dist-packages/cryptography_vectors/KDF/rfc-6070-PBKDF2-SHA1.txt");
  ASSERT_TRUE(f) << "python3-cryptography-vectors is needed";
  std::string line, password, salt, key;
  long iterations = 0;
  int checked = 0;
  _QLT_API_CTX* ctx = nullptr;
  ASSERT_EQ(0, QLT_API_InitAPI(&ctx, nullptr));
  // The value starts two characters past '=', after the "= " separator.
  auto value = [](const std::string& l) { return l.substr(l.find('=') + 2); };
  while (std::getline(f, line)) {
    // These lines only remember values; each DERIVED_KEY line completes a vector from the last
    // PASSWORD, SALT and ITERATIONS read.
    if (line.rfind("PASSWORD", 0) == 0) password = value(line);
    if (line.rfind("SALT", 0) == 0) salt = value(line);
    if (line.rfind("ITERATIONS", 0) == 0) iterations = std::atol(value(line).c_str());
    if (line.rfind("DERIVED_KEY", 0) != 0) continue;
    key = value(line);
    if (iterations > 100000) continue;  // the 16,777,216-iteration vector adds only time
    // The file writes the NUL of one vector as \0.
    for (std::string* s : {&password, &salt})
      for (size_t at; (at = s->find("\\0")) != std::string::npos;) s->replace(at, 2, 1, '\0');
    // PBKDF2's first output block does not depend on the length asked for, so 4 and 8 derived
    // bytes must equal the first 8 and 16 hex characters of the vector's key.
    for (int len : {4, 8}) {
      char* out = nullptr;
      ASSERT_EQ(0, QLT_PKCS5_PBKDF(ctx, 62, U(password), int(password.size()), U(salt), int(salt.size()),
                                   int(iterations), len, &out));
      EXPECT_EQ(key.substr(0, size_t(2 * len)), Hex(out, size_t(len))) << password << " " << iterations;
      QLT_API_Free(reinterpret_cast<void**>(&out));
      ++checked;
    }
  }
  QLT_API_FinishAPI(&ctx);
  // Each vector used adds two checks, so 8 means at least four vectors were read.
  EXPECT_GE(checked, 8);
}

TEST(RelayWrappers, TransferPasswordIsTheSameInBothLibrariesAndAsThePeersDeriveIt) {
  // A 13-digit number; its first 8 characters are the salt in both libraries.
  std::string number = "1234567890122";
  struct Case {
    std::string info;
  } cases[] = {{"1a2b3c"}, {std::string(40, 'f')}, {std::string(255, 'a')}, {std::string(254, 'a') + "bc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info.size());
    char* client = nullptr;
    int n = 0;
    ASSERT_EQ(0, QLTEX::GetPassword(c.info.c_str(), number.c_str(), &client, &n));
    ASSERT_EQ(8, n);
    std::string fromClient(client, 8);
    QLTEX::Free(reinterpret_cast<void**>(&client), 8);
    EXPECT_EQ(nullptr, client);
    unsigned char* transfer = nullptr;
    n = 0;
    ASSERT_EQ(0, CQLToolkitEx::getPassword(true, "id", "$key", c.info.c_str(), number.substr(0, 8).c_str(), &transfer, &n));
    ASSERT_EQ(8, n);
    std::string fromTransfer = Str(transfer, 8);
    // The transfer library's buffer carries a NUL after its 8 characters.
    EXPECT_EQ(0, transfer[8]);
    CQLToolkitEx::Free(transfer, 8);
    // The client takes at most 255 characters of the information; the
    // transfer library takes all it is given (the callers pass 40).
    EXPECT_EQ(HashlibPassword(c.info.substr(0, 255), number.substr(0, 8)), fromClient);
    EXPECT_EQ(HashlibPassword(c.info, number.substr(0, 8)), fromTransfer);
    // Past 255 characters the two libraries derive from different inputs, so they are compared
    // only up to that length.
    if (c.info.size() <= 255) {
      EXPECT_EQ(fromClient, fromTransfer);
    }
  }
  // The openssl command line, over the example information.
  std::string cmd = "openssl kdf -keylen 4 -kdfopt digest:SHA1 -kdfopt pass:1a2b3c -kdfopt salt:12345678 "
                    "-kdfopt iter:512 PBKDF2 2>/dev/null | tr -d ':\\n' | tr A-F a-f";
  std::vector<std::string> openssl = relaytest::RunLines(cmd, "");
  ASSERT_EQ(1u, openssl.size());
  char* pw = nullptr;
  int n = 0;
  ASSERT_EQ(0, QLTEX::GetPassword("1a2b3c", number.c_str(), &pw, &n));
  EXPECT_EQ(openssl[0], std::string(pw, 8));
  QLTEX::Free(reinterpret_cast<void**>(&pw), 8);

  // The client answers -1063 for an empty number or null info; the transfer library has its own
  // codes: -1 for missing info, -1057 for a null third argument and -1030 for empty info.
  EXPECT_EQ(-1063, QLTEX::GetPassword("1a2b3c", "", &pw, &n));
  EXPECT_EQ(-1063, QLTEX::GetPassword(nullptr, number.c_str(), &pw, &n));
  unsigned char* out = nullptr;
  EXPECT_EQ(-1, CQLToolkitEx::getPassword(true, "id", "$key", nullptr, "12345678", &out, &n));
  EXPECT_EQ(-1057, CQLToolkitEx::getPassword(true, "id", nullptr, "info", "12345678", &out, &n));
  EXPECT_EQ(-1030, CQLToolkitEx::getPassword(true, "id", "$key", "", "12345678", &out, &n));
}

TEST(RelayWrappers, QrCheckValueMatchesPythonHmac) {
  std::string keyText = "QRkeyText16chars", text = "ver=2&num=12345678&iv=a1b2c3d4";
  unsigned char iv[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  unsigned char* key = nullptr;
  int keyLen = 0;
  // The 16-character key text, salted with the 4 IV bytes, gives the 8-byte key the MAC then uses.
  ASSERT_EQ(0, QLTEX::CreatePBKDF(&keyText[0], 16, iv, 4, &key, &keyLen));
  ASSERT_EQ(8, keyLen);
  unsigned char* mac = nullptr;
  int macLen = 0;
  // The Python side computes HMAC-SHA256 with the same PBKDF2 key, so mac id 313 is expected to
  // give the same digest.
  ASSERT_EQ(0, QLTEX::GenerateMac(313, &text[0], int(text.size()), key, keyLen, &mac, &macLen));
  std::string ours = Hex(mac, size_t(macLen));
  QLTEX::Free(reinterpret_cast<void**>(&key), keyLen);
  QLTEX::Free(reinterpret_cast<void**>(&mac), macLen);
  bool ok = false;
  std::vector<std::string> theirs = relaytest::RunLines(
      std::string(QUELLON_PYTHON) +
          " -c 'import sys, hashlib, hmac; k, iv, t = sys.stdin.read().split(); "
          "key = hashlib.pbkdf2_hmac(\"sha1\", k.encode(), bytes.fromhex(iv), 16, 8); "
          "print(hmac.new(key, t.encode(), hashlib.sha256).hexdigest())'",
      keyText + " " + Hex(iv, 4) + " " + text + "\n", &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(1u, theirs.size());
  EXPECT_EQ(theirs[0], ours);
  EXPECT_EQ(-1, QLTEX::GenerateMac(313, nullptr, 0, key, 8, &mac, &macLen));
}

using relaytest::ReadAll;

// A certificate (DER) with its PKCS#8 key file (DER, encrypted under its
// own password), twice: signing and key management.
class RelayPfx : public ::testing::Test {
 protected:
  // One temporary folder serves the whole suite, and mkdtemp fills in the XXXXXX in place. If it
  // or the certificate maker fails, ready_ stays false and every test stops in SetUp with the
  // message.
  static void SetUpTestSuite() {
    const char* t = std::getenv("TMPDIR");
    dir_ = std::string(t && *t ? t : "/tmp") + "/quellon_relaypfxXXXXXX";
    if (!mkdtemp(&dir_[0])) return;
    ready_ = relaytest::MakeUserCertificates(dir_);
  }
  static void TearDownTestSuite() {
    // Removes the folder and everything the tests wrote into it.
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  void SetUp() override {
    ASSERT_TRUE(ready_) << "openssl could not make the test certificates";
    // Index 0 holds the signing pair and index 1 the key-management pair.
    for (const char* n : {"sign", "km"}) {
      certs_.push_back(ReadAll(dir_ + "/" + n + ".der"));
      keys_.push_back(ReadAll(dir_ + "/" + n + ".key"));
    }
  }
  // openssl's certificates of the PFX as DER, or empty when it refuses it.
  std::vector<std::string> OpensslCerts(const std::string& pfx, const std::string& password) {
    std::string path = dir_ + "/out.p12";
    std::ofstream(path, std::ios::binary) << pfx;
    std::vector<std::string> out;
    std::string pem = dir_ + "/out.pem";
    // -nokeys extracts only the certificates to PEM, and Python turns each into DER hex, one per
    // line. The && means that a PFX openssl refuses runs no Python, so it gives no lines and an
    // empty result.
    std::string cmd = "openssl pkcs12 -legacy -nokeys -in " + path + " -passin pass:" + password + " -out " + pem +
                      " >/dev/null 2>&1 && " + QUELLON_PYTHON +
                      " -c 'import sys, ssl, re; t = open(sys.argv[1]).read(); "
                      "[print(ssl.PEM_cert_to_DER_cert(m).hex()) for m in "
                      "re.findall(\"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----\", t, re.S)]' " + pem;
    bool ok = false;
    for (const std::string& hex : relaytest::RunLines(cmd, "", &ok)) out.push_back(relaytest::Unhex(hex));
    return ok ? out : std::vector<std::string>();
  }
  static std::string dir_;
  static bool ready_;
  std::vector<std::string> certs_, keys_;
};
std::string RelayPfx::dir_;
bool RelayPfx::ready_ = false;

TEST_F(RelayPfx, MadePfxOpensWithOpensslAndCarriesTheKeyFileUnchanged) {
  std::string password = "0a1b2c3d";
  for (bool withKm : {false, true}) {
    SCOPED_TRACE(withKm ? "with the key-management pair" : "signing pair only");
    unsigned char* pfx = nullptr;
    int pfxLen = 0;
    // 440 is the same cipher id that the client's kSEED passes.
    ASSERT_EQ(0, CQLToolkitEx::makePFX(true, "id", "$key", 440, U(password), 8, U(certs_[0]), int(certs_[0].size()),
                                       U(keys_[0]), int(keys_[0].size()), withKm ? U(certs_[1]) : nullptr,
                                       withKm ? int(certs_[1].size()) : 0, withKm ? U(keys_[1]) : nullptr,
                                       withKm ? int(keys_[1].size()) : 0, &pfx, &pfxLen));
    std::string made = Str(pfx, pfxLen);
    // The transfer library ends its PFX with a NUL one byte past the length.
    EXPECT_EQ(0, pfx[pfxLen]);
    CQLToolkitEx::Free(pfx, size_t(pfxLen));
    std::vector<std::string> certs = OpensslCerts(made, password);
    ASSERT_EQ(withKm ? 2u : 1u, certs.size());
    // openssl need not list the certificates in a fixed order, so the signing certificate may come
    // first or last.
    EXPECT_TRUE(certs[0] == certs_[0] || certs.back() == certs_[0]);
    EXPECT_NE(std::string::npos, made.find(keys_[0])) << "the key file travels byte for byte";
    if (withKm) {
      EXPECT_NE(std::string::npos, made.find(keys_[1]));
    }
    // The wrong password differs only in its last character.
    EXPECT_TRUE(OpensslCerts(made, "0a1b2c3e").empty()) << "another password must not open it";

    // The client's wrapper makes the same kind of PFX.
    unsigned char* pfx2 = nullptr;
    ASSERT_EQ(0, QLTEX::MakePFX(U(password), 8, U(certs_[0]), int(certs_[0].size()), U(keys_[0]),
                                int(keys_[0].size()), withKm ? U(certs_[1]) : nullptr, withKm ? int(certs_[1].size()) : 0,
                                withKm ? U(keys_[1]) : nullptr, withKm ? int(keys_[1].size()) : 0, &pfx2, &pfxLen));
    std::string made2 = Str(pfx2, pfxLen);
    QLTEX::Free(reinterpret_cast<void**>(&pfx2), pfxLen);
    EXPECT_EQ(withKm ? 2u : 1u, OpensslCerts(made2, password).size());
  }
  unsigned char* out = nullptr;
  int n = 0;
  // An empty certificate is refused with -1 by the transfer library; the client answers -1063 for
  // an empty password.
  EXPECT_EQ(-1, CQLToolkitEx::makePFX(true, "id", "$key", 440, U(password), 8, U(certs_[0]), 0, U(keys_[0]),
                                      int(keys_[0].size()), nullptr, 0, nullptr, 0, &out, &n));
  EXPECT_EQ(-1063, QLTEX::MakePFX(U(password), 0, U(certs_[0]), int(certs_[0].size()), U(keys_[0]),
                                  int(keys_[0].size()), nullptr, 0, nullptr, 0, &out, &n));
}

TEST_F(RelayPfx, ParsedPfxGivesBackItsPartsAndAnEmptyKeyManagementPair) {
  std::string password = "0a1b2c3d";
  for (bool withKm : {false, true}) {
    SCOPED_TRACE(withKm ? "with the key-management pair" : "signing pair only");
    unsigned char* pfx = nullptr;
    int pfxLen = 0;
    ASSERT_EQ(0, CQLToolkitEx::makePFX(false, nullptr, nullptr, 440, U(password), 8, U(certs_[0]),
                                       int(certs_[0].size()), U(keys_[0]), int(keys_[0].size()),
                                       withKm ? U(certs_[1]) : nullptr, withKm ? int(certs_[1].size()) : 0,
                                       withKm ? U(keys_[1]) : nullptr, withKm ? int(keys_[1].size()) : 0, &pfx,
                                       &pfxLen));
    unsigned char* parts[4] = {};
    // Lengths start at -1, so a length that was never written is caught.
    int lens[4] = {-1, -1, -1, -1};
    ASSERT_EQ(0, CQLToolkitEx::parsePFX(true, "id", "$key", U(password), 8, pfx, pfxLen, &parts[0], &lens[0],
                                        &parts[1], &lens[1], &parts[2], &lens[2], &parts[3], &lens[3]));
    EXPECT_EQ(certs_[0], Str(parts[0], lens[0]));
    EXPECT_EQ(keys_[0], Str(parts[1], lens[1]));
    if (withKm) {
      EXPECT_EQ(certs_[1], Str(parts[2], lens[2]));
      EXPECT_EQ(keys_[1], Str(parts[3], lens[3]));
    } else {
      // Without the pair, the transfer library hands back a 1-byte zero buffer with length 0, not
      // null, and Free is later given that length 0.
      for (int i : {2, 3}) {
        EXPECT_EQ(0, lens[i]);
        ASSERT_NE(nullptr, parts[i]) << "a 1-byte buffer of length 0";
        EXPECT_EQ(0, parts[i][0]);
      }
    }
    for (int i = 0; i < 4; ++i) CQLToolkitEx::Free(parts[i], size_t(lens[i]));

    unsigned char *cert = nullptr, *key = nullptr, *kmCert = nullptr, *kmKey = nullptr;
    int certLen = 0, keyLen = 0, kmCertLen = 0, kmKeyLen = 0;
    ASSERT_EQ(0, QLTEX::ParsePFX(pfx, pfxLen, U(password), 8, &cert, &certLen, &key, &keyLen, &kmCert, &kmCertLen,
                                 &kmKey, &kmKeyLen));
    EXPECT_EQ(certs_[0], Str(cert, certLen));
    EXPECT_EQ(keys_[0], Str(key, keyLen));
    // The client's absent pair comes back null or empty, and Str reads either as an empty string.
    EXPECT_EQ(withKm ? keys_[1] : std::string(), Str(kmKey, kmKeyLen));
    // Certificates go straight to QLT_API_Free; keys go through Free with their lengths so they
    // are wiped first.
    QLT_API_Free(reinterpret_cast<void**>(&cert));
    QLTEX::Free(reinterpret_cast<void**>(&key), keyLen);
    QLT_API_Free(reinterpret_cast<void**>(&kmCert));
    QLTEX::Free(reinterpret_cast<void**>(&kmKey), kmKeyLen);

    std::string wrong = "0a1b2c3e";
    unsigned char* p = nullptr;
    int l = 0;
    // All outputs share p and l; a wrong password fails with -1031 and leaves p null.
    EXPECT_EQ(-1031, CQLToolkitEx::parsePFX(true, "id", "$key", U(wrong), 8, pfx, pfxLen, &p, &l, &p, &l, &p, &l,
                                            &p, &l));
    EXPECT_EQ(nullptr, p);
    // A zero PFX length is refused with -1 by the transfer library; the client answers -1063 for a
    // zero password length.
    EXPECT_EQ(-1, CQLToolkitEx::parsePFX(true, "id", "$key", U(password), 8, pfx, 0, &p, &l, &p, &l, &p, &l, &p, &l));
    EXPECT_EQ(-1063, QLTEX::ParsePFX(pfx, pfxLen, U(password), 0, &p, &l, &p, &l, &p, &l, &p, &l));
    CQLToolkitEx::Free(pfx, size_t(pfxLen));
  }
}

#ifdef QUELLON_TEST_HOOKS
// Every block the wrappers wipe, with its length and whether it held only
// zero bytes when it was released.
std::vector<std::pair<size_t, bool>> released;
// Installed as the wipe hook: records each released block's length and whether every byte of it
// was zero.
void OnWipedRelease(const unsigned char* p, size_t n) {
  bool zero = true;
  for (size_t i = 0; i < n; ++i) zero = zero && p[i] == 0;
  released.push_back({n, zero});
}
// Counts releases of exactly n bytes; other blocks may share a length, so the checks use "at
// least" or compare with the count taken before.
size_t Seen(size_t n) {
  size_t k = 0;
  for (const auto& r : released) k += r.first == n;
  return k;
}

TEST_F(RelayPfx, PasswordsKeysAndPfxFilesAreWipedBeforeRelease) {
  released.clear();
  relaywipetest::hooks().onWiped = OnWipedRelease;
  std::string password = "0a1b2c3d";
  unsigned char* pw = nullptr;
  int n = 0;
  // The transfer password wipes its 4-byte derived key and two 8-byte blocks, the toolkit's hex
  // and the copy handed out.
  ASSERT_EQ(0, CQLToolkitEx::getPassword(true, "id", "$key", "machine", "12345678", &pw, &n));
  CQLToolkitEx::Free(pw, size_t(n));
  EXPECT_GE(Seen(4), 1u) << "the derived key";
  EXPECT_GE(Seen(8), 2u) << "the toolkit's hex and our copy";
  unsigned char* pfx = nullptr;
  int pfxLen = 0;
  ASSERT_EQ(0, CQLToolkitEx::makePFX(true, "id", "$key", 440, U(password), 8, U(certs_[0]), int(certs_[0].size()),
                                     U(keys_[0]), int(keys_[0].size()), nullptr, 0, nullptr, 0, &pfx, &pfxLen));
  unsigned char* parts[4] = {};
  int lens[4] = {};
  ASSERT_EQ(0, CQLToolkitEx::parsePFX(true, "id", "$key", U(password), 8, pfx, pfxLen, &parts[0], &lens[0], &parts[1],
                                      &lens[1], &parts[2], &lens[2], &parts[3], &lens[3]));
  // Free is called with each part's own length, including the zero lengths of the missing pair.
  for (int i = 0; i < 4; ++i) CQLToolkitEx::Free(parts[i], size_t(lens[i]));
  CQLToolkitEx::Free(pfx, size_t(pfxLen));
  EXPECT_GE(Seen(size_t(pfxLen)), 2u) << "the toolkit's PFX and our copy";
  EXPECT_GE(Seen(keys_[0].size()), 2u) << "the toolkit's key file and our copy";
  // The client's password adds exactly one 4-byte wipe, from the Secret holding the derived key;
  // the hex is not wiped until the caller frees it.
  size_t before = Seen(4);
  char* hex = nullptr;
  ASSERT_EQ(0, QLTEX::GetPassword("machine", "1234567890122", &hex, &n));
  EXPECT_EQ(before + 1, Seen(4)) << "the client's derived key";
  before = Seen(8);
  QLTEX::Free(reinterpret_cast<void**>(&hex), n);
  EXPECT_EQ(before + 1, Seen(8));
  relaywipetest::hooks().onWiped = nullptr;
  for (const auto& r : released) EXPECT_TRUE(r.second) << r.first << " bytes released unwiped";
}

TEST(RelayWrappers, ADecodingThatFailsLateWipesAllItDecoded) {
  // A PFX-like blob with a zero byte near its start, its base64 spoilt by
  // one lone character at the end: all 48 bytes are decoded before the
  // toolkit gives up.
  unsigned char blob[48];
  // Byte 1 is zero and the rest are nonzero, so a wipe that measured the buffer with strlen would
  // stop after one byte.
  for (int i = 0; i < 48; ++i) blob[i] = static_cast<unsigned char>(i == 1 ? 0 : 0xA0 + i);
  char* text = nullptr;
  ASSERT_EQ(0, QLTEX::GetBase64Encode(blob, 48, &text));
  // 48 bytes encode to 64 characters with no padding; the extra Q makes 65, which is not a whole
  // number of 4-character groups, so decoding fails only after all 48 bytes.
  std::string spoilt = std::string(text) + "Q";
  QLT_API_Free(reinterpret_cast<void**>(&text));
  released.clear();
  relaywipetest::hooks().onWiped = OnWipedRelease;
  unsigned char* out = nullptr;
  int n = 0;
  EXPECT_EQ(-1301, QLTEX::GetBase64Decode(&spoilt[0], &out, &n));
  relaywipetest::hooks().onWiped = nullptr;
  EXPECT_EQ(nullptr, out);
  // The failed decode releases exactly one block, the partly decoded buffer.
  ASSERT_EQ(1u, released.size());
  EXPECT_GE(released[0].first, 48u) << "the decoded bytes past the first zero byte were released unwiped";
}
#endif

TEST(RelayWrappers, OperationsWithoutTheirPasswordAnswerOnceTheContextIsOpen) {
  unsigned char* out = nullptr;
  int n = 0;
  unsigned char some[] = "x";
  // With a third argument these fail with -1061, after the context opens; with a null third
  // argument they fail with -1057.
  EXPECT_EQ(-1061, CQLToolkitEx::PasswordGenOut(true, "id", "$key", some, 1, &out, &n));
  EXPECT_EQ(-1057, CQLToolkitEx::PasswordGenOut(true, "id", nullptr, some, 1, &out, &n));
  EXPECT_EQ(-1061, CQLToolkitEx::VeriSign_parsePFX(true, "id", "$key", some, 1, some, 1, &out, &n, &out, &n,
                                                   &out, &n, &out, &n));
  EXPECT_EQ(-1057, CQLToolkitEx::VeriSign_parsePFX(true, "id", nullptr, some, 1, some, 1, &out, &n, &out, &n,
                                                   &out, &n, &out, &n));
  EXPECT_EQ(-1, CQLToolkitEx::VeriSign_parsePFX(true, "id", nullptr, nullptr, 0, some, 1, &out, &n, &out, &n, &out,
                                                &n, &out, &n))
      << "missing arguments are refused before any context is opened";
  EXPECT_EQ(-1, CQLToolkitEx::VeriSign_parsePFX(true, "id", "$key", some, 1, some, 0, &out, &n, &out, &n, &out, &n,
                                                &out, &n));
  // A null password with a third argument fails with -1061, and out stays null through all of
  // these calls.
  EXPECT_EQ(-1061, CQLToolkitEx::VeriSignSignedData(true, "id", "$key", nullptr, 0, some, 1, some, 1, some, 1, &out,
                                                    &n));
  EXPECT_EQ(-1057, CQLToolkitEx::VeriSignSignedData(true, "id", nullptr, nullptr, 0, some, 1, some, 1, some, 1, &out,
                                                    &n));
  EXPECT_EQ(nullptr, out);
  // InitCheck succeeds with a third argument and answers -1057 without one.
  EXPECT_EQ(0, CQLToolkitEx::InitCheck(true, "id", "$key"));
  EXPECT_EQ(-1057, CQLToolkitEx::InitCheck(true, "id", nullptr));
}

TEST(RelayWrappers, PasswordGenIsTheDoubleSha256OfHashlib) {
  CToolkitContext ctx(true, "id", "$key");
  ASSERT_EQ(0, ctx.rc());
  // The appended text must be 15 characters long, since the Python script below embeds it
  // directly.
  ASSERT_EQ(15u, strlen(CQLToolkitEx::kPasswordGenText));
  // One byte, plain text, 300 bytes all 0xC7, and a run holding a NUL; each goes to Python as hex,
  // one line each.
  std::vector<std::string> inputs = {"a", "device-0123456789", std::string(300, '\xC7'), std::string("\0\1\2", 3)};
  std::string lines;
  std::vector<std::string> ours;
  for (std::string& in : inputs) {
    unsigned char* out = nullptr;
    int n = 0;
    ASSERT_EQ(0, CQLToolkitEx::PasswordGen(ctx.get(), U(in), int(in.size()), &out, &n));
    ours.push_back(Hex(out, size_t(n)));
    CQLToolkitEx::Free(out, size_t(n));
    lines += Hex(in) + "\n";
  }
  bool ok = false;
  // Python hashes each input with SHA-256, appends the text to the 32-byte digest and hashes
  // again; the answers must match the toolkit's, in order.
  std::vector<std::string> theirs = relaytest::RunLines(
      std::string(QUELLON_PYTHON) +
          " -c 'import sys, hashlib\n"
          "for line in sys.stdin:\n"
          "    d = hashlib.sha256(bytes.fromhex(line.strip())).digest()\n"
          "    print(hashlib.sha256(d + b\"" + CQLToolkitEx::kPasswordGenText + "\").hexdigest())\n'",
      lines, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(theirs, ours);

  unsigned char* out = nullptr;
  int n = 0;
  // 1008 for a null context, null data or a zero length, with out left null.
  EXPECT_EQ(1008, CQLToolkitEx::PasswordGen(nullptr, U(inputs[0]), 1, &out, &n));
  EXPECT_EQ(1008, CQLToolkitEx::PasswordGen(ctx.get(), nullptr, 1, &out, &n));
  EXPECT_EQ(1008, CQLToolkitEx::PasswordGen(ctx.get(), U(inputs[0]), 0, &out, &n));
  EXPECT_EQ(nullptr, out);
}

// The openssl command line's CBC encryption of `plain` as bytes.
std::string OpensslEncrypt(const std::string& cipher, const std::string& key, const std::string& iv,
                           const std::string& plain) {
  bool ok = false;
  // The key and IV go as hex, and the legacy provider is loaded with the default one so SEED is
  // available; Python turns the binary output into one hex line.
  std::vector<std::string> out = relaytest::RunLines(
      "openssl enc -e -" + cipher + " -K " + Hex(key) + " -iv " + Hex(iv) +
          " -provider legacy -provider default | " + QUELLON_PYTHON +
          " -c 'import sys; print(sys.stdin.buffer.read().hex())'",
      plain, &ok);
  return ok && out.size() == 1 ? relaytest::Unhex(out[0]) : std::string();
}

TEST(RelayWrappers, BlockDecryptOpensOpensslCiphertext) {
  struct Case {
    const char* name;
    int cipherId;
  } ciphers[] = {{"seed-cbc", 1022}, {"aes-128-cbc", 1032}};
  std::string key = "0123456789abcdef", iv = "fedcba9876543210";
  for (const Case& c : ciphers) {
    // Lengths 0, 16 and 33 give ciphertexts of 16, 32 and 48 bytes: padding always adds 1 to 16
    // bytes, a whole block when the input fills its blocks exactly.
    for (size_t len : {0u, 16u, 33u}) {
      SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(len) + " bytes");
      std::string plain(len, '\0');
      for (size_t i = 0; i < len; ++i) plain[i] = char('A' + i % 26);
      std::string enc = OpensslEncrypt(c.name, key, iv, plain);
      ASSERT_EQ((len / 16 + 1) * 16, enc.size()) << "openssl failed";
      char* out = nullptr;
      int n = -1;
      ASSERT_EQ(0, QLTEX::BlockDecrypt(c.cipherId, U(key), 16, U(iv), 16, &enc[0], int(enc.size()), &out, &n));
      // For empty plaintext, n may be 0 and out may be null, so both are guarded.
      EXPECT_EQ(plain, std::string(out ? out : "", size_t(n > 0 ? n : 0)));
      QLTEX::Free(reinterpret_cast<void**>(&out), n);
    }
  }
  // A wrong key leaves bad padding behind: the toolkit's code, no output.
  std::string plain = "sixteen bytes!!!";
  std::string enc = OpensslEncrypt("aes-128-cbc", key, iv, plain);
  std::string wrong = "0123456789abcdeX";
  char* out = nullptr;
  int n = 0;
  int rc = QLTEX::BlockDecrypt(1032, U(wrong), 16, U(iv), 16, &enc[0], int(enc.size()), &out, &n);
  // A wrong key usually leaves invalid padding, but a last byte that happens to read as valid
  // padding passes, so both outcomes are accepted.
  if (rc == 0) {
    EXPECT_NE(plain, std::string(out, size_t(n)));  // a padding that happens to look right
  } else {
    EXPECT_EQ(nullptr, out);
  }
  if (out) QLTEX::Free(reinterpret_cast<void**>(&out), n);
  // A 5-byte key is refused for cipher id 1032.
  EXPECT_NE(0, QLTEX::BlockDecrypt(1032, U(key), 5, U(iv), 16, &enc[0], int(enc.size()), &out, &n));
}

TEST_F(RelayPfx, SignedDataVerifiesWithOpensslCms) {
  std::string password = "keypw", content = "relay content \xC7\xD1";
  // Two algorithm ids, each with type 70, each verified by openssl against the suite's CA.
  for (int alg : {1112, 1113}) {
    SCOPED_TRACE(alg);
    unsigned char* out = nullptr;
    int n = 0;
    ASSERT_EQ(0, QLTEX::GetSignedData(alg, 70, U(certs_[0]), int(certs_[0].size()), U(keys_[0]),
                                      int(keys_[0].size()), U(password), int(password.size()), U(content),
                                      int(content.size()), &out, &n));
    std::ofstream(dir_ + "/sd.der", std::ios::binary) << Str(out, n);
    QLT_API_Free(reinterpret_cast<void**>(&out));
    // The content is carried inside the signed data, so openssl writes it to sd.out, which must
    // equal what was signed.
    std::string cmd = "openssl cms -verify -inform DER -in " + dir_ + "/sd.der -CAfile " + dir_ +
                      "/ca.crt -purpose any -out " + dir_ + "/sd.out 2>/dev/null";
    ASSERT_EQ(0, std::system(cmd.c_str()));
    EXPECT_EQ(content, ReadAll(dir_ + "/sd.out"));
  }
  unsigned char* out = nullptr;
  int n = 0;
  // A wrong key password makes signing fail and leaves out null.
  std::string wrong = "keypx";
  EXPECT_NE(0, QLTEX::GetSignedData(1112, 70, U(certs_[0]), int(certs_[0].size()), U(keys_[0]),
                                    int(keys_[0].size()), U(wrong), 5, U(content), int(content.size()), &out, &n));
  EXPECT_EQ(nullptr, out);
  const unsigned char* c = U(certs_[0]);
  const unsigned char* k = U(keys_[0]);
  const unsigned char* p = U(password);
  const unsigned char* d = U(content);
  // pl is 5, the length of "keypw"; each check below empties just one of the four inputs.
  int cl = int(certs_[0].size()), kl = int(keys_[0].size()), pl = 5, dl = int(content.size());
  EXPECT_EQ(-1063, QLTEX::GetSignedData(1112, 70, nullptr, cl, k, kl, p, pl, d, dl, &out, &n));
  EXPECT_EQ(-1063, QLTEX::GetSignedData(1112, 70, c, cl, k, 0, p, pl, d, dl, &out, &n));
  EXPECT_EQ(-1063, QLTEX::GetSignedData(1112, 70, c, cl, k, kl, p, 0, d, dl, &out, &n));
  EXPECT_EQ(-1063, QLTEX::GetSignedData(1112, 70, c, cl, k, kl, p, pl, nullptr, dl, &out, &n));
  EXPECT_EQ(-1063, QLTEX::GetSignedData(1112, 70, c, cl, k, kl, p, pl, d, 0, &out, &n));
}

TEST(RelayWrappers, ClientUtilityWrappers) {
  char* text = nullptr;
  unsigned char data[] = {0xDE, 0xAD, 0xBE, 0xEF};
  ASSERT_EQ(0, QLTEX::GetBase64Encode(data, 4, &text));
  EXPECT_STREQ("3q2+7w==", text);
  unsigned char* back = nullptr;
  int n = 0;
  ASSERT_EQ(0, QLTEX::GetBase64Decode(text, &back, &n));
  EXPECT_EQ(std::string("\xDE\xAD\xBE\xEF"), Str(back, n));
  QLT_API_Free(reinterpret_cast<void**>(&text));
  QLT_API_Free(reinterpret_cast<void**>(&back));
  // cut has 5 characters, one past a whole group, so decoding it fails with -1301; empty text gets
  // -1063 before the toolkit is called.
  char empty[] = "", cut[] = "YWJjZ";
  EXPECT_EQ(-1063, QLTEX::GetBase64Decode(empty, &back, &n));
  EXPECT_EQ(-1301, QLTEX::GetBase64Decode(cut, &back, &n));
  EXPECT_EQ(-1063, QLTEX::GetBase64Encode(data, 0, &text));
  ASSERT_EQ(0, QLTEX::GetBinToHexString(data, 4, &text));
  EXPECT_STREQ("deadbeef", text);
  QLT_API_Free(reinterpret_cast<void**>(&text));
  char* hex = nullptr;
  ASSERT_EQ(0, CQLToolkitEx::getBinToHexString(data, 4, &hex));
  EXPECT_STREQ("deadbeef", hex);
  // The transfer library's hex text is released with free, not QLT_API_Free.
  free(hex);
  unsigned char* digest = nullptr;
  // Hash id 221 gives a 32-byte digest.
  ASSERT_EQ(0, QLTEX::GenHash(221, data, 4, &digest, &n));
  EXPECT_EQ(32, n);
  QLT_API_Free(reinterpret_cast<void**>(&digest));
  EXPECT_EQ(-1063, QLTEX::GenHash(221, data, 0, &digest, &n));
  unsigned char* random = nullptr;
  // Only the call's success is checked, not the random bytes.
  ASSERT_EQ(0, QLTEX::GetRandom(16, &random));
  QLT_API_Free(reinterpret_cast<void**>(&random));
}

}  // namespace
