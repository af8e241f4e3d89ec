// The padding strippers of the PKCS (ids 23-25) and TLS (id 26) forms on
// hand-built buffers, and the decryption Final that uses the same checks,
// against openssl enc's PKCS#7 padding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QLCrypto/QLCryptoIds.h"
#include "QLCrypto/SymmetricStream.h"
#include "common/OpensslCliTestUtil.h"

using qlcitest::Bytes;
using qlcitest::fromHex;
using qlcitest::toHex;

namespace {

struct PadCase {
  const char* what;
  bool tls;        // removePadSSL, else removePad5
  int block;
  const char* in;  // hex
  int want;        // stripped length, -1 for a refusal
};

const PadCase kCases[] = {
    // PKCS form: c in 1..block, the last c bytes equal to c.
    {"one byte of 01", false, 16, "41424344454647484940414243444501", 15},
    {"whole block of 10", false, 16, "10101010101010101010101010101010", 0},
    {"two blocks, last 03 03 03", false, 16, "00112233445566778899aabbccddeeff00112233445566778899aabbcc030303", 29},
    {"8-byte block, 08 x 8", false, 8, "010203040506070808080808080808080808", 10},
    {"last byte 00", false, 16, "41424344454647484940414243444500", -1},
    {"last byte above the block", false, 16, "11111111111111111111111111111111111111", -1},
    {"run shorter than its value", false, 16, "414243444546474849404142434403 03", -1},
    {"count longer than the buffer", false, 16, "0404 04", -1},
    {"empty buffer", false, 16, "", -1},
    {"no block length", false, 0, "01", -1},
    // TLS form: c in 1..block-1, the last c + 1 bytes equal to c.
    {"two bytes of 01", true, 16, "414243444546474849404142430101", 13},
    {"block-1 plus one of 0f", true, 16, "0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f", 0},
    {"final byte 0 (not this form)", true, 16, "41424344454647484940414243444500", -1},
    {"c equal to the block", true, 16, "10101010101010101010101010101010 10", -1},
    {"one byte of 01 only", true, 16, "4142434445464748494041424344 4101", -1},
    {"c + 1 longer than the buffer", true, 16, "0202", -1},
};

Bytes hexBytes(const std::string& spaced) {
  std::string h;
  for (char c : spaced)
    if (c != ' ') h += c;
  return fromHex(h);
}

}  // namespace

TEST(PaddingForms, StrippersCheckTheirFormAgainstTheBlockLength) {
  for (const PadCase& c : kCases) {
    Bytes buf = hexBytes(c.in);
    const Bytes before = buf;
    int len = int(buf.size());
    const int rc = c.tls ? removePadSSL(buf.data(), &len, c.block) : removePad5(buf.data(), &len, c.block);
    if (c.want < 0) {
      EXPECT_EQ(-1, rc) << c.what;
      EXPECT_EQ(int(before.size()), len) << c.what << ": the length stays on a refusal";
    } else {
      EXPECT_EQ(0, rc) << c.what;
      EXPECT_EQ(c.want, len) << c.what;
    }
    EXPECT_EQ(toHex(before), toHex(buf)) << c.what << ": the bytes are not touched";
  }
  int len = 1;
  EXPECT_EQ(-1, removePad5(nullptr, &len, 16));
  EXPECT_EQ(-1, removePadSSL(nullptr, &len, 16));
  uint8_t one = 1;
  EXPECT_EQ(-1, removePad5(&one, nullptr, 16));
}

// openssl's PKCS#7 padding on message lengths around the block edges is what
// removePad5 strips and what the Final of padding 23 takes off.
TEST(PaddingForms, OpensslPkcs7PaddingIsStrippedByTheSameCheck) {
  const Bytes key = fromHex("000102030405060708090a0b0c0d0e0f"), iv(16, 0x11);
  for (int n : {0, 1, 15, 16, 17, 31, 33}) {
    Bytes msg(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) msg[size_t(i)] = uint8_t(0x30 + i);
    qlcitest::OpensslRun enc = qlcitest::opensslEnc("aes-128-cbc", key, iv, msg, true, false);
    ASSERT_TRUE(enc.ok) << enc.error;
    qlcitest::OpensslRun raw = qlcitest::openssl("enc -d -aes-128-cbc -nopad -K " + toHex(key) + " -iv " + toHex(iv),
                                                 enc.out);
    ASSERT_TRUE(raw.ok) << raw.error;
    int len = int(raw.out.size());
    ASSERT_EQ(0, removePad5(raw.out.data(), &len, 16)) << n;
    EXPECT_EQ(n, len);
    Bytes out(enc.out.size() + 16);
    int outLen = int(out.size());
    ASSERT_EQ(0, QLCI_DecryptData(QLC_CIPHER_AES128, QLC_MODE_CBC, QLC_PAD_PKCS5, key.data(), 16, iv.data(), 16, enc.out.data(), int(enc.out.size()),
                                  out.data(), &outLen))
        << n;
    EXPECT_EQ(toHex(msg), toHex(Bytes(out.begin(), out.begin() + outLen)));
  }
}
