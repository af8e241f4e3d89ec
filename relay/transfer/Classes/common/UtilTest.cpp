// The channel's byte-level pieces: big-endian fields, hex text, the time
// texts, file reads and writes, the TLS record header check and the split
// of a record's plaintext into the relay header and body.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SSLServer.h"
#include "Util.h"

namespace {

// FF FF FF FE checks that the top bit gives a negative int, not a large unsigned value.
TEST(CUtil, BigEndianFields) {
  struct Case {
    std::vector<unsigned char> bytes;
    int n;
    int asInt;
  } cases[] = {
      {{0x00, 0x00, 0x01, 0x2C}, 4, 300},
      {{0xFF, 0xFF, 0xFF, 0xFE}, 4, -2},
      {{0x00, 0x01, 0x00, 0x00}, 4, 65536},
      {{0x12, 0x34}, 2, 0x1234},
  };
  for (const Case& c : cases) {
    int out = 0;
    EXPECT_EQ(c.asInt, CUtil::NetStrNumToHostNum(reinterpret_cast<const char*>(c.bytes.data()), c.n, &out));
    EXPECT_EQ(c.asInt, out);
  }
  const unsigned char fffe[] = {0xFF, 0xFE};
  short s = 0;
  EXPECT_EQ(-2, CUtil::NetStrNumToHostNum(reinterpret_cast<const char*>(fffe), 2, &s));
  EXPECT_EQ(-2, s);
}

TEST(CUtil, HexText) {
  const unsigned char src[] = {0x0A, 0xFF};
  unsigned char dst[16];
  memset(dst, 'z', sizeof dst);
  int n = 0;
  ASSERT_TRUE(CUtil::NumHexToStrHex(src, 2, dst, &n));
  EXPECT_EQ(4, n);
  EXPECT_EQ("0AFF", std::string(reinterpret_cast<char*>(dst), 4));
  // dst started as 'z'; the 0 just past the four hex digits shows the first 8 bytes were cleared
  // before writing.
  EXPECT_EQ(0, dst[4]);  // the first 8 bytes were cleared
  EXPECT_FALSE(CUtil::NumHexToStrHex(nullptr, 2, dst, &n));
  EXPECT_FALSE(CUtil::NumHexToStrHex(src, 0, dst, &n));
  EXPECT_FALSE(CUtil::NumHexToStrHex(src, 2, nullptr, &n));
}

TEST(CUtil, TimeTexts) {
  char buf[15];
  int len = 0;
  // The current local time varies, so only its shape is checked: 14 digits, no space padding.
  ASSERT_EQ(buf, CUtil::GetCurTime(buf, &len));
  EXPECT_EQ(14, len);
  EXPECT_EQ(14u, strlen(buf));
  EXPECT_EQ(std::string::npos, std::string(buf).find(' '));  // two digits each, zero-filled
  struct tm t;
  ASSERT_EQ(0, CUtil::GetTM("20250305080509", &t));
  EXPECT_EQ(125, t.tm_year);
  EXPECT_EQ(2, t.tm_mon);
  EXPECT_EQ(5, t.tm_mday);
  EXPECT_EQ(8, t.tm_hour);
  EXPECT_EQ(5, t.tm_min);
  EXPECT_EQ(9, t.tm_sec);
  // Thirteen characters, one short of the full text, are refused.
  EXPECT_EQ(-1, CUtil::GetTM("2025030508050", &t));
  EXPECT_EQ(-1, CUtil::GetTM(nullptr, &t));
  // 08:10:00 minus 08:05:00 on the same day is 300 seconds.
  EXPECT_EQ(300.0, CUtil::GetDiffTime("20250305081000", "20250305080500"));
  // A text that does not parse gives a difference of 0 rather than an error.
  EXPECT_EQ(0.0, CUtil::GetDiffTime("2025", "20250305080500"));
}

TEST(CUtil, Files) {
  char dir[] = "/tmp/quellon_utilXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/f";
  // Zero length, an empty path and null data are each refused before a file is opened.
  EXPECT_EQ(-1, CUtil::WriteFile(path.c_str(), "abc", 0));
  EXPECT_EQ(-1, CUtil::WriteFile("", "abc", 3));
  EXPECT_EQ(-1, CUtil::AppendFile(path.c_str(), nullptr, 3));
  ASSERT_EQ(0, CUtil::WriteFile(path.c_str(), "abc", 3));
  // Appending after the 3 bytes written makes the read below see 5 bytes.
  ASSERT_EQ(0, CUtil::AppendFile(path.c_str(), "de", 2));
  char* data = nullptr;
  int len = 0;
  ASSERT_EQ(0, CUtil::ReadFile(path.c_str(), &data, &len));
  EXPECT_EQ(5, len);
  // ReadFile's extra zeroed byte lets the buffer be compared as a C string.
  EXPECT_STREQ("abcde", data);
  free(data);
  EXPECT_EQ(-1, CUtil::ReadFile((path + "x").c_str(), &data, &len));
  EXPECT_EQ(-1, CUtil::ReadFile("", &data, &len));
  unlink(path.c_str());
  rmdir(dir);
}

// Record types 20 to 23 with major version 3 pass; total is the 5-byte header plus the 16-bit body
// length, and the largest body taken is 18,432 bytes.
TEST(RecordHeader, AcceptsTlsRecordsUpToTheLargestLegalLength) {
  struct Case {
    std::vector<unsigned char> header;
    int rc;
    int total;
  } cases[] = {
      {{22, 3, 3, 0x00, 0x30}, 0, 5 + 0x30},
      {{23, 3, 1, 0x48, 0x00}, 0, 5 + 18432},  // 16,384 + 2,048
      {{20, 3, 3, 0x00, 0x01}, 0, 6},
      {{21, 3, 0, 0x00, 0x02}, 0, 7},
      {{23, 3, 3, 0x48, 0x01}, -1056, 0},  // 18,433
      {{24, 3, 3, 0x00, 0x10}, -1056, 0},
      {{19, 3, 3, 0x00, 0x10}, -1056, 0},
      {{23, 2, 0, 0x00, 0x10}, -1056, 0},
      {{23, 3, 3, 0x00}, -1056, 0},  // short
  };
  for (const Case& c : cases) {
    int total = 0;
    // total is checked only on success.
    EXPECT_EQ(c.rc, vxssl_get_msglen(c.header.data(), int(c.header.size()), &total));
    if (c.rc == 0) {
      EXPECT_EQ(c.total, total);
    }
  }
}

// A 10-byte header (2 in byte 0, body length big-endian in bytes 2 to 5, type in bytes 6 and 7),
// then `actual` body bytes, which may differ from the declared length.
std::string Plain(uint32_t bodyLen, short type, size_t actual) {
  std::string m(10, '\0');
  m[0] = 2;
  for (int i = 0; i < 4; ++i) m[2 + i] = char(bodyLen >> (24 - 8 * i));
  m[6] = char(uint16_t(type) >> 8);
  m[7] = char(type);
  return m + std::string(actual, 'b');
}

// The declared length must be 1 to 65534 and fully present; a cut header still reports what it
// could read, e.g. 7 bytes give length 1 and type 0.
TEST(MessageSplit, BodyLengthsFromOneTo65534) {
  struct Case {
    std::string plain;
    int rc;
    int bodyLen;
    short type;
  } cases[] = {
      {Plain(1, 0x20, 1), 0, 1, 0x20},
      {Plain(65534, 0x50, 65534), 0, 65534, 0x50},
      {Plain(3, 0x40, 5), 0, 3, 0x40},  // trailing bytes are not part of it
      {Plain(0, 0x40, 0), -1, 0, 0x40},
      {Plain(65535, 0x50, 65535), -1, 65535, 0x50},
      {Plain(20, 0xFF, 19), -1, 20, short(0xFF)},
      {Plain(1, 0x30, 0).substr(0, 9), -1, 1, 0x30},  // header cut
      {Plain(1, 0x30, 0).substr(0, 7), -1, 1, 0},     // no room for the type
  };
  for (const Case& c : cases) {
    int bodyLen = -7;
    short type = -7;
    const unsigned char* body = nullptr;
    const auto* p = reinterpret_cast<const unsigned char*>(c.plain.data());
    // bodyLen and type start at -7, so the expectations show they are written even on failure.
    EXPECT_EQ(c.rc, CSSLServer::SplitMessage(p, int(c.plain.size()), &bodyLen, &type, &body));
    EXPECT_EQ(c.bodyLen, bodyLen);
    EXPECT_EQ(c.type, type);
    // On success body points into the plaintext just past the 10-byte header; on failure it is
    // null.
    EXPECT_EQ(c.rc == 0 ? p + 10 : nullptr, body);
  }
}

}  // namespace
