// The LEA block paths (one block at a time, four blocks in 128-bit
// registers, eight in 256-bit registers) give the same bytes and the same
// final chaining value in every mode, for every block count up to 17 and
// for uneven tails, and reproduce the published vectors with many blocks
// in flight.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Crypto/LEA.h"
#include "common/QLCITestUtil.h"

using namespace qlcitest;

namespace {

// The paths this processor can run, the portable one first.
std::vector<QLCI_LEA_Impl> availablePaths() {
  std::vector<QLCI_LEA_Impl> out;
  for (QLCI_LEA_Impl p : {QLCI_LEA_IMPL_PORTABLE, QLCI_LEA_IMPL_SSSE3, QLCI_LEA_IMPL_AVX2})
    if (QLCI_LEA_ForceImpl(p) == p) out.push_back(p);
  QLCI_LEA_ForceImpl(QLCI_LEA_IMPL_AUTO);
  return out;
}

struct ForcePath {
  explicit ForcePath(QLCI_LEA_Impl p) { QLCI_LEA_ForceImpl(p); }
  ~ForcePath() { QLCI_LEA_ForceImpl(QLCI_LEA_IMPL_AUTO); }
};

enum Mode { kEcbEnc, kEcbDec, kCbcEnc, kCbcDec, kCfbEnc, kCfbDec, kOfb, kCtr, kModes };
const char* const kModeNames[kModes] = {"ECB enc", "ECB dec", "CBC enc", "CBC dec",
                                        "CFB enc", "CFB dec", "OFB",     "CTR"};

// Output followed by the final chaining value (or counter).
Bytes runMode(Mode m, const QLCI_LEA_KEY& key, const Bytes& in, const Bytes& iv, bool inPlace) {
  Bytes buf = in, out(in.size()), v = iv;
  uint8_t* o = inPlace ? buf.data() : out.data();
  const uint8_t* i = buf.data();
  const size_t n = in.size();
  switch (m) {
    case kEcbEnc: QLCI_LEA_ecb_encrypt(i, o, n, &key); break;
    case kEcbDec: QLCI_LEA_ecb_decrypt(i, o, n, &key); break;
    case kCbcEnc: QLCI_LEA_cbc_encrypt(i, o, n, &key, v.data()); break;
    case kCbcDec: QLCI_LEA_cbc_decrypt(i, o, n, &key, v.data()); break;
    case kCfbEnc: QLCI_LEA_cfb128_encrypt(i, o, n, &key, v.data()); break;
    case kCfbDec: QLCI_LEA_cfb128_decrypt(i, o, n, &key, v.data()); break;
    case kOfb: QLCI_LEA_ofb_encrypt(i, o, n, &key, v.data()); break;
    case kCtr: QLCI_LEA_ctr_encrypt(i, o, n, &key, v.data()); break;
    default: break;
  }
  Bytes r = inPlace ? buf : out;
  r.insert(r.end(), v.begin(), v.end());
  return r;
}

TEST(LeaPaths, EveryPathEqualsThePortableOneOnRandomData) {
  const auto paths = availablePaths();
  ASSERT_EQ(QLCI_LEA_IMPL_PORTABLE, paths.front());
  Rng rng(30);
  // Counters whose low half carries inside a group of blocks, and the one
  // that wraps to zero.
  const Bytes counters[] = {fromHex("0102030405060708fffffffffffffffd"),
                            fromHex("ffffffffffffffffffffffffffffffff")};
  for (int keyLen : {16, 24, 32}) {
    QLCI_LEA_KEY key = {};
    const Bytes k = rng.bytes(keyLen);
    QLCI_LEA_set_key(&key, k.data(), keyLen);
    for (int blocks = 0; blocks <= 17; ++blocks) {
      for (int tail : {0, 1, 9, 15}) {
        const Bytes in = rng.bytes(16 * blocks + tail);
        const Bytes iv = blocks % 3 == 2 ? counters[blocks % 2] : rng.bytes(16);
        for (int m = 0; m < kModes; ++m) {
          for (bool inPlace : {false, true}) {
            Bytes want;
            {
              ForcePath f(QLCI_LEA_IMPL_PORTABLE);
              want = runMode(Mode(m), key, in, iv, inPlace);
            }
            for (QLCI_LEA_Impl p : paths) {
              ForcePath f(p);
              ASSERT_EQ(toHex(want), toHex(runMode(Mode(m), key, in, iv, inPlace)))
                  << "path " << p << ", " << kModeNames[m] << ", key " << keyLen << ", blocks " << blocks
                  << ", tail " << tail << (inPlace ? ", in place" : "");
            }
          }
        }
      }
    }
  }
}

// The published single-block vectors, repeated over 17 blocks so that both
// group widths and the one-block tail see them.
TEST(LeaPaths, PublishedVectorsOnEveryPath) {
  std::ifstream f(sourcePath("toolkit/crypto/testdata/block_kat.txt"));
  ASSERT_TRUE(f.good());
  std::string line;
  int seen = 0;
  while (std::getline(f, line)) {
    if (line.rfind("LEA", 0) != 0) continue;
    std::istringstream is(line);
    std::string cipher, mode, key, iv, pt, ct;
    is >> cipher >> mode >> key >> iv >> pt >> ct;
    ASSERT_EQ("ECB", mode);
    const Bytes k = fromHex(key), p = fromHex(pt), c = fromHex(ct);
    QLCI_LEA_KEY rec = {};
    QLCI_LEA_set_key(&rec, k.data(), (int)k.size());
    Bytes manyP, manyC;
    for (int i = 0; i < 17; ++i) {
      manyP.insert(manyP.end(), p.begin(), p.end());
      manyC.insert(manyC.end(), c.begin(), c.end());
    }
    for (QLCI_LEA_Impl path : availablePaths()) {
      ForcePath fp(path);
      Bytes out(manyP.size());
      QLCI_LEA_ecb_encrypt(manyP.data(), out.data(), out.size(), &rec);
      EXPECT_EQ(toHex(manyC), toHex(out)) << cipher << " path " << path;
      QLCI_LEA_ecb_decrypt(manyC.data(), out.data(), out.size(), &rec);
      EXPECT_EQ(toHex(manyP), toHex(out)) << cipher << " path " << path;
    }
    ++seen;
  }
  EXPECT_EQ(3, seen);
}

}  // namespace
