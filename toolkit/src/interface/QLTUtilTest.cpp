// The utilities: Free and GetInfo, Base64 (tables and Python's encoder),
// hex, whole files, file removal, upper-casing and the UTF-8 conversion.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "interface/QLTTestSupport.h"

namespace {

using namespace qlttest;

// Gives "rc N" on failure, so a table mismatch shows the return code instead of text.
std::string b64(const std::string& data) {
  char* out = nullptr;
  int rc = QLT_UTIL_Base64Encode(reinterpret_cast<const unsigned char*>(data.data()), int(data.size()), &out);
  if (rc != 0) return "rc " + std::to_string(rc);
  std::string s = out;
  EXPECT_TRUE(endsInTwoZeros(out, int(s.size())));
  QLT_API_Free(reinterpret_cast<void**>(&out));
  return s;
}

// "rc N" or the decoded bytes as hex.
std::string unb64(const std::string& text) {
  unsigned char* out = nullptr;
  // -7 marks a length the call never wrote.
  int n = -7;
  int rc = QLT_UTIL_Base64Decode(text.c_str(), &out, &n);
  std::string r = rc == 0 ? hex(out, size_t(n)) : "rc " + std::to_string(rc);
  if (rc == 0) {
    EXPECT_TRUE(endsInTwoZeros(out, n));
  }
  QLT_API_Free(reinterpret_cast<void**>(&out));
  return r;
}

// Free sets the caller's pointer to null, so freeing the same variable again returns 0, and so
// does a null handle.
TEST(QltUtilFree, ReleasesAndLeavesNull) {
  void* p = malloc(4);
  EXPECT_EQ(QLT_API_Free(&p), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(QLT_API_Free(&p), 0);
  EXPECT_EQ(QLT_API_Free(nullptr), 0);
}

// out must be null on entry. A non-null out gives 1008 and is left as it was, so an existing
// buffer is never overwritten.
TEST(QltUtilGetInfo, GivesVersionOnlyIntoAnEmptyPointer) {
  char* out = nullptr;
  ASSERT_EQ(QLT_API_GetInfo(&out), 0);
  EXPECT_STREQ(out, "V2.0.3.0");
  EXPECT_TRUE(endsInTwoZeros(out, 8));
  char* kept = out;
  EXPECT_EQ(QLT_API_GetInfo(&out), 1008);
  EXPECT_EQ(out, kept);
  QLT_API_Free(reinterpret_cast<void**>(&out));
  EXPECT_EQ(QLT_API_GetInfo(nullptr), 1008);
}

TEST(QltUtilBase64, EncodeTable) {
  // One to four input bytes cover two '=', one '=', no padding, and a new group. The last two rows
  // exercise the '/' and '+' characters of the alphabet.
  struct { std::string in, out; } rows[] = {
      {std::string(1, '\0'), "AA=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="},
      {"\xff\xfe\xfd", "//79"}, {"\xfb\xef", "++8="},
  };
  for (const auto& r : rows) EXPECT_EQ(b64(r.in), r.out) << hex(r.in);
  char* out = nullptr;
  // Null data and a zero or negative length each give 1008, and out stays null.
  EXPECT_EQ(QLT_UTIL_Base64Encode(nullptr, 3, &out), 1008);
  EXPECT_EQ(QLT_UTIL_Base64Encode(reinterpret_cast<const unsigned char*>("a"), 0, &out), 1008);
  EXPECT_EQ(QLT_UTIL_Base64Encode(reinterpret_cast<const unsigned char*>("a"), -1, &out), 1008);
  EXPECT_EQ(out, nullptr);
}

TEST(QltUtilBase64, DecodeTable) {
  // CR, LF and spaces are skipped anywhere. The first '=' ends the data, so "YQ==YWJj" decodes
  // only "a". Text with nothing but padding or line ends decodes to no bytes with rc 0.
  struct { std::string in, out; } rows[] = {
      {"YWJj", hex("abc")},
      {"YW\r\nJj", hex("abc")},
      {"YWI=", hex("ab")},
      {"YQ==", hex("a")},
      {"YWJjZA", hex("abcd")},          // unpadded text decodes in full
      {"YWJjZGU", hex("abcde")},
      {"YWJjZ", "rc -1"},               // a lone character cannot carry a byte
      {"YWJj\r\n", hex("abc")},
      {"YWJj\r\n\r\n", hex("abc")},     // only skipped bytes after the data
      {"", ""},
      {"\r\n", ""},
      {"YQ==YWJj", hex("a")},           // a padded group ends the data
      {"YQ=", hex("a")},
      {"Y W J j", hex("abc")},
      {"====", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(unb64(r.in), r.out) << "text \"" << r.in << "\"";
  unsigned char* out = nullptr;
  int n = 0;
  EXPECT_EQ(QLT_UTIL_Base64Decode(nullptr, &out, &n), 1008);
}

// On failure the bytes from the complete groups stay in out, zero-terminated, and the length is
// not written. The caller must still free out.
TEST(QltUtilBase64, LoneCharacterKeepsTheBytesDecodedSoFar) {
  unsigned char* out = nullptr;
  int n = -7;
  EXPECT_EQ(QLT_UTIL_Base64Decode("YWJjZ", &out, &n), -1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "abc");
  EXPECT_EQ(n, -7);  // no length on failure
  QLT_API_Free(reinterpret_cast<void**>(&out));
}

TEST(QltUtilBase64, AgreesWithPythonOverRandomLengths) {
  std::vector<Bytes> data;
  std::vector<std::string> requests;
  for (unsigned i = 0; i < 60; ++i) {
    // The first ten lengths are 1 to 10. The rest scatter up to 3000, e.g. i = 10 gives 79190 %
    // 3000 + 1 = 1191.
    size_t n = i < 10 ? i + 1 : (i * 7919u) % 3000 + 1;
    data.push_back(pseudoRandom(i + 1, n));
    requests.push_back("b64 " + hex(data.back()));
  }
  // Each answer holds the canonical text, the CR LF-wrapped text as hex (so its line ends cannot
  // split the answer), and the unpadded text.
  auto answers = reference(requests);
  for (size_t i = 0; i < data.size(); ++i) {
    char text[4][8192];
    ASSERT_EQ(sscanf(answers[i].c_str(), "%8191s %8191s %8191s", text[0], text[1], text[2]), 3);
    std::string canonical = text[0], unpadded = text[2];
    Bytes w = fromHex(text[1]);
    std::string wrapped(w.begin(), w.end());
    std::string d(data[i].begin(), data[i].end());
    EXPECT_EQ(b64(d), canonical) << "length " << d.size();
    EXPECT_EQ(unb64(canonical), hex(d)) << "length " << d.size();
    EXPECT_EQ(unb64(wrapped), hex(d)) << "CR LF every 64, length " << d.size();
    EXPECT_EQ(unb64(unpadded), hex(d)) << "unpadded, length " << d.size();
  }
}

TEST(QltUtilHex, Table) {
  // Upper and lower case both decode, and output is always lowercase. Odd-length text gets a
  // leading zero ("abc" gives 0a bc). Empty text gives 0 bytes with rc 0. Any non-hex character,
  // space included, gives -1 with no output.
  struct { const char* in; int rc; std::string out; } rows[] = {
      {"0aff", 0, "0aff"}, {"0AfF", 0, "0aff"}, {"abc", 0, "0abc"}, {"", 0, ""}, {"f", 0, "0f"},
      {"0g", -1, ""}, {"zz12", -1, ""}, {"12 3", -1, ""}, {"x", -1, ""},
  };
  for (const auto& r : rows) {
    unsigned char* out = nullptr;
    int n = -7;
    EXPECT_EQ(QLT_UTIL_HexStringToBin(r.in, &out, &n), r.rc) << r.in;
    if (r.rc == 0) {
      EXPECT_EQ(hex(out, size_t(n)), r.out) << r.in;
      EXPECT_TRUE(endsInTwoZeros(out, n));
    } else {
      EXPECT_EQ(out, nullptr) << "no output for " << r.in;
    }
    QLT_API_Free(reinterpret_cast<void**>(&out));
  }
  unsigned char* out = nullptr;
  int n = 0;
  // A null text gives -1, not 1008.
  EXPECT_EQ(QLT_UTIL_HexStringToBin(nullptr, &out, &n), -1);

  char* text = nullptr;
  const unsigned char bytes[] = {0x0A, 0xFF};
  ASSERT_EQ(QLT_UTIL_BinToHexString(bytes, 2, &text), 0);
  EXPECT_STREQ(text, "0aff");
  EXPECT_TRUE(endsInTwoZeros(text, 4));
  QLT_API_Free(reinterpret_cast<void**>(&text));
  ASSERT_EQ(QLT_UTIL_BinToHexString(bytes, 0, &text), 0);
  EXPECT_STREQ(text, "");
  QLT_API_Free(reinterpret_cast<void**>(&text));
}

TEST(QltUtilFiles, WriteReadAndTheirErrors) {
  std::string path = tempPath("util_file.bin");
  Bytes data = pseudoRandom(3, 1000);
  ASSERT_EQ(QLT_UTIL_WriteFile(path.c_str(), data.data(), int(data.size())), 0);
  unsigned char* out = nullptr;
  int n = 0;
  ASSERT_EQ(QLT_UTIL_ReadFile(path.c_str(), &out, &n), 0);
  EXPECT_EQ(Bytes(out, out + n), data);
  EXPECT_TRUE(endsInTwoZeros(out, n));
  QLT_API_Free(reinterpret_cast<void**>(&out));

  // Writing zero bytes leaves an empty file. Reading it gives 3217 with out null and n set to 0.
  ASSERT_EQ(QLT_UTIL_WriteFile(path.c_str(), data.data(), 0), 0);
  n = -7;
  EXPECT_EQ(QLT_UTIL_ReadFile(path.c_str(), &out, &n), 3217);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(n, 0);
  unlink(path.c_str());

  // A missing file and a folder both give 3216. Writes to /dev/full fail for lack of space, and
  // that failure is reported as 3218, distinct from the open error.
  EXPECT_EQ(QLT_UTIL_ReadFile(path.c_str(), &out, &n), 3216);
  EXPECT_EQ(QLT_UTIL_ReadFile("/", &out, &n), 3216);
  EXPECT_EQ(QLT_UTIL_WriteFile("/nonexistent-folder/x", data.data(), 3), 3216);
  EXPECT_EQ(QLT_UTIL_WriteFile("/dev/full", data.data(), 3), 3218);
}

TEST(QltUtilRemoveFile, RemovesFileAcceptsMissingRefusesFolder) {
  std::string file = tempPath("remove_me");
  writeFile(file, {1, 2, 3});
  EXPECT_EQ(QLT_UTIL_RemoveFile(file.c_str()), 0);
  struct stat st;
  EXPECT_NE(stat(file.c_str(), &st), 0) << "the file is gone";
  // A missing file counts as removed. A folder is refused with 3216 and kept.
  EXPECT_EQ(QLT_UTIL_RemoveFile(file.c_str()), 0) << "an absent file";
  std::string dir = tempPath("remove_dir");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  EXPECT_EQ(QLT_UTIL_RemoveFile(dir.c_str()), 3216);
  EXPECT_EQ(stat(dir.c_str(), &st), 0) << "the folder stays";
  rmdir(dir.c_str());
}

TEST(QltUtilUpperString, UpperCasesAsciiOnly) {
  struct { const char* in; const char* out; } rows[] = {
      {"abcXYZ019-z", "ABCXYZ019-Z"},
      {"\xc7\xd1\xb1\xdb abc", "\xc7\xd1\xb1\xdb ABC"},  // CP949 bytes untouched
      {"", ""},
  };
  for (const auto& r : rows) {
    char* out = QLT_UTIL_UPPERSTRING(r.in);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, r.out);
    EXPECT_TRUE(endsInTwoZeros(out, int(strlen(r.out))));
    QLT_API_Free(reinterpret_cast<void**>(&out));
  }
}

TEST(QltUtilUtf8, ConvertsBothWaysAndRefusesNull) {
  unsigned char* utf8 = nullptr;
  int n = 0;
  // The four CP949 bytes become six UTF-8 bytes, followed by the unchanged space and 'a'.
  ASSERT_EQ(QLT_UTIL_EncodeUTF8("\xc7\xd1\xb1\xdb a", &utf8, &n), 0);
  EXPECT_EQ(hex(utf8, size_t(n)), "ed959ceab8802061");
  char* local = nullptr;
  ASSERT_EQ(QLT_UTIL_DecodeUTF8(utf8, n, &local), 0);
  EXPECT_STREQ(local, "\xc7\xd1\xb1\xdb a");
  QLT_API_Free(reinterpret_cast<void**>(&utf8));
  QLT_API_Free(reinterpret_cast<void**>(&local));
  EXPECT_EQ(QLT_UTIL_EncodeUTF8(nullptr, &utf8, &n), -1);
  // Bytes outside CP949 give 1008. A null text, or a null, empty or negative-length input to
  // DecodeUTF8, gives -1.
  EXPECT_EQ(QLT_UTIL_EncodeUTF8("\xff\xff", &utf8, &n), 1008);
  const unsigned char a[] = {'a'};
  EXPECT_EQ(QLT_UTIL_DecodeUTF8(nullptr, 1, &local), -1);
  EXPECT_EQ(QLT_UTIL_DecodeUTF8(a, 0, &local), -1);
  EXPECT_EQ(QLT_UTIL_DecodeUTF8(a, -1, &local), -1);
}

}  // namespace
