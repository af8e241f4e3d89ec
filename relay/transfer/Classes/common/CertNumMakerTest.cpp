// The certificate number: check digits against the protocol's examples and
// a six-line Python reference, connect keys and prefixes against hashlib.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../../tests/RelayTestSupport.h"
#include "CertNumMaker.h"
#include "QLToolkitEx.h"

namespace {

using relaytest::Hex;
using relaytest::Unhex;

// Toolkit mode 1 as the version 2 session opens it.
constexpr bool kMode = true;
// Fixed id and key for opening the toolkit context; the tests pass nullptr as the key to make the
// context fail.
const char* const kAppId = "relay-test";
const char* const kAppKey = "$key";

// The program is wrapped in single quotes for the shell, so every reference program here uses only
// double quotes inside.
std::string Python(const std::string& program) {
  return std::string(QUELLON_PYTHON) + " -c '" + program + "'";
}

// Twelve '0' characters give 48 * 58 = 2784, remainder 1 by 11, and (11 - 1) % 10 = 0.
TEST(CertNumMaker, CheckDigitsOfTheProtocolsExamples) {
  struct Case {
    const char* number;
    char digit;
  } cases[] = {{"123456789012", '2'}, {"000000000000", '0'}, {"987654321098", '7'}};
  for (const Case& c : cases) EXPECT_EQ(c.digit, CCertNumMaker::GetVerificationNum(c.number)) << c.number;

  // Besides the digit itself, these cases probe how atoi reads what follows the twelfth character,
  // and the 12-character minimum.
  struct Check {
    const char* number;
    int rc;
  } checks[] = {
      {"1234567890122", 0},    {"1234567890123", -1052},
      {"000000000000X", 0},    // not a digit reads as 0, the check digit here
      {"123456789012X", -1052}, {"12345678901", -1052},  // fewer than 12 characters
      {"000000000000", 0},     // nothing after the 12 reads as 0
      {"12345678901222", -1052},  // atoi reads 22
  };
  for (const Check& c : checks) EXPECT_EQ(c.rc, CCertNumMaker::ChecKVerificationNum(c.number)) << c.number;
  // A null number is refused before strnlen is reached.
  EXPECT_EQ(-1052, CCertNumMaker::ChecKVerificationNum(nullptr));
}

TEST(CertNumMaker, CheckDigitAgreesWithAReferenceOverAnyBytes) {
  // The fixed seed keeps the 10000 numbers the same on each run.
  std::mt19937 rng(1052);
  std::vector<std::string> numbers;
  std::string input;
  for (int i = 0; i < 10000; ++i) {
    std::string n(12, '0');
    for (char& c : n) c = char(1 + rng() % 255);  // non-ASCII bytes included, no terminator
    numbers.push_back(n);
    input += Hex(n) + "\n";
  }
  // The reference turns bytes above 127 negative and masks the sum to 32 bits, matching the signed
  // weighting and unsigned sum in GetVerificationNum.
  const std::string reference =
      "import sys\n"
      "w = [2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5]\n"
      "for line in sys.stdin:\n"
      "    b = bytes.fromhex(line.strip())\n"
      "    s = sum((x - 256 if x > 127 else x) * w[i] for i, x in enumerate(b)) & 0xFFFFFFFF\n"
      "    print((11 - s % 11) % 10)\n";
  bool ok = false;
  std::vector<std::string> digits = relaytest::RunLines(Python(reference), input, &ok);
  ASSERT_TRUE(ok);
  // Results are compared by position, so there must be one printed line per number before
  // indexing.
  ASSERT_EQ(numbers.size(), digits.size());
  for (size_t i = 0; i < numbers.size(); ++i)
    ASSERT_EQ(digits[i][0], CCertNumMaker::GetVerificationNum(numbers[i].c_str())) << Hex(numbers[i]);
}

TEST(CertNumMaker, AuthCodeAndCheckDigitCompleteTheNumber) {
  // The array is zero-filled past the prefix, so byte 13 is already a terminator; PutAuthCode
  // writes none, and EXPECT_STREQ needs one.
  char number[14] = "12345678";
  CCertNumMaker::PutAuthCode(number, "9012");
  EXPECT_STREQ("1234567890122", number);
  EXPECT_EQ(0, CCertNumMaker::ChecKVerificationNum(number));
}

TEST(CertNumMaker, ConnectKeyIsTheDoubleHashOfPrefixAndCode) {
  // The first two differ only in the check digit; the last two put letters and punctuation where
  // the code goes.
  const char* numbers[] = {"1234567890122", "1234567890120", "87654321AbCd5", "00000000~!@#9"};
  std::string input, keys[4];
  for (int i = 0; i < 4; ++i) {
    char key[32];
    int n = 0;
    ASSERT_EQ(0, CCertNumMaker::GetConnectKey(kMode, kAppId, kAppKey, numbers[i], key, &n));
    ASSERT_EQ(32, n);
    keys[i] = std::string(key, 32);
    // All 13 characters go to Python, which takes b[:8] as the prefix and b[8:12] as the code.
    input += Hex(std::string(numbers[i])) + "\n";
  }
  bool ok = false;
  std::vector<std::string> theirs = relaytest::RunLines(
      Python("import sys, hashlib\n"
             "for line in sys.stdin:\n"
             "    b = bytes.fromhex(line.strip())\n"
             "    print(hashlib.sha256(hashlib.sha256(b[:8]).digest() + b[8:12]).hexdigest())\n"),
      input, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(4u, theirs.size());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(theirs[i], Hex(keys[i])) << numbers[i];
  EXPECT_EQ(keys[0], keys[1]) << "the check digit does not enter the key";

  char out[32];
  int n = 0;
  // Eleven characters fail the strnlen test before anything is hashed.
  EXPECT_EQ(-1041, CCertNumMaker::GetConnectKey(kMode, kAppId, kAppKey, "12345678901", out, &n));
  EXPECT_EQ(-1041, CCertNumMaker::GetConnectKey(kMode, kAppId, nullptr, numbers[0], out, &n))
      << "a context that does not open";
  // MakeHash passes the toolkit's -1057 through, whereas GetConnectKey reports the same failed
  // context as -1041.
  EXPECT_EQ(-1057, CCertNumMaker::MakeHash(kMode, kAppId, nullptr, "x", 1, out, &n));
  // Mode false with no id or key still hashes; the expected text is the standard SHA-256 digest of
  // "abc".
  EXPECT_EQ(0, CCertNumMaker::MakeHash(false, nullptr, nullptr, "abc", 3, out, &n));
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", Hex(out, 32));
}

TEST(CertNumMaker, PrefixIsEightDigitsWhateverTheDeviceInformation) {
  // 0 leaves the device information out of the hash, 40 is the callers' length, and 300 goes well
  // past the 98 bytes named in MakeCertificationNum.
  for (int len : {0, 40, 300}) {
    std::string info(size_t(len), '\xC7');
    char out[9] = {};
    ASSERT_EQ(0, CCertNumMaker::MakeCertificationNum(kMode, kAppId, kAppKey, info.data(), len, out));
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(out[i] >= '0' && out[i] <= '9') << out;
    // out[8] can be checked only because it was zeroed; MakeCertificationNum writes exactly eight
    // bytes.
    EXPECT_EQ(0, out[8]) << "no terminator written";
  }
  char out[9] = {};
  // With a null key, genRandom fails first, so out stays all zero and reads as the empty string.
  EXPECT_EQ(-1057, CCertNumMaker::MakeCertificationNum(kMode, kAppId, nullptr, "x", 1, out));
  EXPECT_STREQ("", out);
}

TEST(CertNumMaker, AppIDNumberIsTheFoldedHmacOfHashlib) {
  // text, key: short ones, bytes beyond ASCII, and a long text.
  const char* cases[][2] = {{"com.quellon.relay", "appkey"}, {"t", "k"}, {"\xC7\xD1\xB1\xDB", "\x01\x7F\x80\xFF"},
                            {"a longer text than the HMAC's 64-byte block, so that it is hashed in two", "k"}};
  std::string input;
  std::vector<std::string> ours;
  for (const auto& c : cases) {
    char* out = nullptr;
    ASSERT_EQ(0, CCertNumMaker::MakeAppIDCertNum(kMode, kAppId, kAppKey, c[0], c[1], &out)) << c[0];
    ASSERT_NE(nullptr, out);
    ours.push_back(out);
    EXPECT_EQ(8u, strlen(out));
    // The hex text is released through the toolkit with its 8 characters as the length.
    CQLToolkitEx::Free(out, 8);
    input += Hex(std::string(c[0])) + " " + Hex(std::string(c[1])) + "\n";
  }
  bool ok = false;
  std::vector<std::string> theirs = relaytest::RunLines(
      Python("import sys, hmac, hashlib\n"
             "for line in sys.stdin:\n"
             "    t, k = (bytes.fromhex(x) for x in (line.rstrip(\"\\n\").split(\" \") + [\"\"])[:2])\n"
             "    d = hmac.new(k, t, hashlib.sha1).digest()\n"
             "    print(bytes(d[i] ^ d[i + 4] ^ d[i + 8] ^ d[i + 12] for i in range(4)).hex())\n"),
      input, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(theirs[i], ours[i]) << cases[i][0];

  // The toolkit's MAC takes no empty data or key: either is a MAC failure.
  char* out = nullptr;
  EXPECT_EQ(-1042, CCertNumMaker::MakeAppIDCertNum(kMode, kAppId, kAppKey, "", "k", &out));
  EXPECT_EQ(-1042, CCertNumMaker::MakeAppIDCertNum(kMode, kAppId, kAppKey, "t", "", &out));
  EXPECT_EQ(-1057, CCertNumMaker::MakeAppIDCertNum(kMode, kAppId, nullptr, "t", "k", &out));
  EXPECT_EQ(-1042, CCertNumMaker::MakeAppIDCertNum(kMode, kAppId, kAppKey, nullptr, "k", &out));
  EXPECT_EQ(-1042, CCertNumMaker::MakeAppIDCertNum(kMode, kAppId, kAppKey, "t", nullptr, &out));
  // out stays null because each failing call returns before any hex buffer is made.
  EXPECT_EQ(nullptr, out);
  // A null out is checked first and gives -1 rather than -1042.
  EXPECT_EQ(-1, CCertNumMaker::MakeAppIDCertNum(kMode, kAppId, kAppKey, "t", "k", nullptr));
}

TEST(CertNumMaker, StridedFoldAgreesWithAPythonFold) {
  std::mt19937 rng(67);
  // Every case keeps len - 1 + rounds * step below 64; {false, 7, 6, 9}, for example, reads up to
  // data[60].
  std::string data(64, '\0');
  for (char& c : data) c = char(rng());
  struct Case {
    bool digits;
    int len, rounds, step;
  } cases[] = {{true, 8, 3, 8}, {false, 8, 3, 8}, {true, 5, 2, 7}, {false, 3, 4, 13}, {true, 1, 0, 0},
               {false, 7, 6, 9}, {true, 0, 3, 8},  // nothing asked: nothing written
               {false, 64, 0, 1}, {true, 11, 5, 1}};
  std::string input;
  std::vector<std::string> ours;
  for (const Case& c : cases) {
    // Prefilled with 0xEE so any byte written at or beyond len shows up in the substr check.
    std::string out(64, '\xEE');
    ASSERT_EQ(0, CCertNumMaker::GetXOR(c.digits, c.len, c.rounds, c.step,
                                       reinterpret_cast<unsigned char*>(&data[0]), int(data.size()), &out[0]));
    EXPECT_EQ(std::string(64 - size_t(c.len), '\xEE'), out.substr(size_t(c.len))) << "written past len";
    // Only the first len bytes are compared, hex-encoded so raw fold bytes survive the text
    // comparison.
    ours.push_back(Hex(out.substr(0, size_t(c.len))));
    // std::to_string on the bool gives "1" or "0", which the Python side reads with int.
    input += std::to_string(c.digits) + " " + std::to_string(c.len) + " " + std::to_string(c.rounds) + " " +
             std::to_string(c.step) + "\n";
  }
  bool ok = false;
  std::vector<std::string> theirs = relaytest::RunLines(
      Python("import sys\n"
             "data = bytes.fromhex(\"" + Hex(data) + "\")\n"
             "for line in sys.stdin:\n"
             "    digits, n, rounds, step = map(int, line.split())\n"
             "    out = bytearray()\n"
             "    for i in range(n):\n"
             "        a = 0\n"
             "        for k in range(rounds + 1):\n"
             "            a ^= data[i + k * step]\n"
             "        out.append(ord(\"0\") + a % 10 if digits else a)\n"
             "    print(out.hex())\n"),
      input, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(theirs[i], ours[i]) << "case " << i;

  // A fold reaching past the data, or negative counts, writes nothing.
  unsigned char* d = reinterpret_cast<unsigned char*>(&data[0]);
  char out[64] = {};
  // 8 - 1 + 7 * 8 = 63 must be below dataLen, so 63 fails and 64 passes.
  EXPECT_EQ(-1, CCertNumMaker::GetXOR(true, 8, 7, 8, d, 63, out)) << "the last byte read would be data[63]";
  EXPECT_EQ(0, CCertNumMaker::GetXOR(true, 8, 7, 8, d, 64, out)) << "data[63] is there when 64 bytes are";
  // 1 + 0x40000000 is far beyond 64, so the bounds check refuses it without touching data.
  EXPECT_EQ(-1, CCertNumMaker::GetXOR(false, 2, 1, 0x40000000, d, 64, out));
  EXPECT_EQ(-1, CCertNumMaker::GetXOR(false, -1, 1, 1, d, 64, out));
  EXPECT_EQ(-1, CCertNumMaker::GetXOR(false, 1, -1, 1, d, 64, out));
  EXPECT_EQ(-1, CCertNumMaker::GetXOR(false, 1, 1, -1, d, 64, out));
  // With dataLen 0, even data[0] is out of range.
  EXPECT_EQ(-1, CCertNumMaker::GetXOR(false, 1, 0, 0, d, 0, out));
  // A null data is refused only because len is above 0 here.
  EXPECT_EQ(-1, CCertNumMaker::GetXOR(false, 1, 0, 0, nullptr, 64, out));
}

#ifdef QUELLON_TEST_HOOKS
TEST(CertNumMaker, PrefixAgreesWithHashlibForFixedRandomAndTime) {
  unsigned char random[16];
  for (int i = 0; i < 16; ++i) random[i] = static_cast<unsigned char>(0xA0 + 7 * i);
  const char* time = "20261214224501";
  // The hooks replace the 16 random bytes and the time text, making the prefix depend on the
  // device information alone.
  certnumtest::hooks().random = random;
  certnumtest::hooks().time = time;
  std::mt19937 rng(98);
  std::vector<std::string> infos;
  std::string input;
  // 40, 98, 99 and 300 bytes straddle the 98-byte bound, checking that the whole information is
  // hashed past it.
  for (int len : {40, 98, 99, 300}) {
    std::string info(size_t(len), '\0');
    for (char& c : info) c = char(rng());
    infos.push_back(info);
    input += Hex(info) + "\n";
  }
  std::vector<std::string> ours;
  for (const std::string& info : infos) {
    char out[9] = {};
    EXPECT_EQ(0, CCertNumMaker::MakeCertificationNum(kMode, kAppId, kAppKey, info.data(), int(info.size()), out));
    ours.push_back(out);
  }
  // The hooks live in a static, so they are cleared here to keep later tests on real random bytes
  // and time.
  certnumtest::hooks() = {};
  bool ok = false;
  std::vector<std::string> theirs = relaytest::RunLines(
      Python("import sys, hashlib\n"
             "seed = bytes.fromhex(\"" + Hex(random, 16) + "\") + b\"" + time + "\"\n"
             "for line in sys.stdin:\n"
             "    h = hashlib.sha256(seed + bytes.fromhex(line.strip())).digest()\n"
             "    print(\"\".join(str((h[i] ^ h[i + 8] ^ h[i + 16] ^ h[i + 24]) % 10) for i in range(8)))\n"),
      input, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(theirs[i], ours[i]) << infos[i].size() << " bytes of device information";
}
#endif

}  // namespace
