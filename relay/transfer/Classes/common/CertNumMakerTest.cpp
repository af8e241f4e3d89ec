// The certificate number: check digits against the protocol's examples and
// a six-line Python reference, connect keys and prefixes against hashlib.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../../tests/RelayTestSupport.h"
#include "CertNumMaker.h"

namespace {

using relaytest::Hex;
using relaytest::Unhex;

// Toolkit mode 1 as the version 2 session opens it.
constexpr bool kMode = true;
const char* const kAppId = "relay-test";
const char* const kAppKey = "$key";

std::string Python(const std::string& program) {
  return std::string(QUELLON_PYTHON) + " -c '" + program + "'";
}

TEST(CertNumMaker, CheckDigitsOfTheProtocolsExamples) {
  struct Case {
    const char* number;
    char digit;
  } cases[] = {{"123456789012", '2'}, {"000000000000", '0'}, {"987654321098", '7'}};
  for (const Case& c : cases) EXPECT_EQ(c.digit, CCertNumMaker::GetVerificationNum(c.number)) << c.number;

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
  EXPECT_EQ(-1052, CCertNumMaker::ChecKVerificationNum(nullptr));
}

TEST(CertNumMaker, CheckDigitAgreesWithAReferenceOverAnyBytes) {
  std::mt19937 rng(1052);
  std::vector<std::string> numbers;
  std::string input;
  for (int i = 0; i < 10000; ++i) {
    std::string n(12, '0');
    for (char& c : n) c = char(1 + rng() % 255);  // non-ASCII bytes included, no terminator
    numbers.push_back(n);
    input += Hex(n) + "\n";
  }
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
  ASSERT_EQ(numbers.size(), digits.size());
  for (size_t i = 0; i < numbers.size(); ++i)
    ASSERT_EQ(digits[i][0], CCertNumMaker::GetVerificationNum(numbers[i].c_str())) << Hex(numbers[i]);
}

TEST(CertNumMaker, AuthCodeAndCheckDigitCompleteTheNumber) {
  char number[14] = "12345678";
  CCertNumMaker::PutAuthCode(number, "9012");
  EXPECT_STREQ("1234567890122", number);
  EXPECT_EQ(0, CCertNumMaker::ChecKVerificationNum(number));
}

TEST(CertNumMaker, ConnectKeyIsTheDoubleHashOfPrefixAndCode) {
  const char* numbers[] = {"1234567890122", "1234567890120", "87654321AbCd5", "00000000~!@#9"};
  std::string input, keys[4];
  for (int i = 0; i < 4; ++i) {
    char key[32];
    int n = 0;
    ASSERT_EQ(0, CCertNumMaker::GetConnectKey(kMode, kAppId, kAppKey, numbers[i], key, &n));
    ASSERT_EQ(32, n);
    keys[i] = std::string(key, 32);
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
  EXPECT_EQ(-1041, CCertNumMaker::GetConnectKey(kMode, kAppId, kAppKey, "12345678901", out, &n));
  EXPECT_EQ(-1041, CCertNumMaker::GetConnectKey(kMode, kAppId, nullptr, numbers[0], out, &n))
      << "a context that does not open";
  EXPECT_EQ(-1057, CCertNumMaker::MakeHash(kMode, kAppId, nullptr, "x", 1, out, &n));
  EXPECT_EQ(0, CCertNumMaker::MakeHash(false, nullptr, nullptr, "abc", 3, out, &n));
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", Hex(out, 32));
}

TEST(CertNumMaker, PrefixIsEightDigitsWhateverTheDeviceInformation) {
  for (int len : {0, 40, 300}) {
    std::string info(size_t(len), '\xC7');
    char out[9] = {};
    ASSERT_EQ(0, CCertNumMaker::MakeCertificationNum(kMode, kAppId, kAppKey, info.data(), len, out));
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(out[i] >= '0' && out[i] <= '9') << out;
    EXPECT_EQ(0, out[8]) << "no terminator written";
  }
  char out[9] = {};
  EXPECT_EQ(-1057, CCertNumMaker::MakeCertificationNum(kMode, kAppId, nullptr, "x", 1, out));
  EXPECT_STREQ("", out);
}

#ifdef QUELLON_TEST_HOOKS
TEST(CertNumMaker, PrefixAgreesWithHashlibForFixedRandomAndTime) {
  unsigned char random[16];
  for (int i = 0; i < 16; ++i) random[i] = static_cast<unsigned char>(0xA0 + 7 * i);
  const char* time = "20261214224501";
  certnumtest::hooks().random = random;
  certnumtest::hooks().time = time;
  std::mt19937 rng(98);
  std::vector<std::string> infos;
  std::string input;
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
