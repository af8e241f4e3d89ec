// The SEED block paths (the table code, and eight or sixteen blocks at a
// time with the affine instructions) give the same bytes and the same final
// chaining value in every mode, for every block count up to 17 and uneven
// tails, and reproduce the published vectors with many blocks in flight.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Crypto/SEED.h"
#include "common/QLCITestUtil.h"

using namespace qlcitest;

namespace {

std::vector<QLCI_SEED_Impl> availablePaths() {
  std::vector<QLCI_SEED_Impl> out;
  for (QLCI_SEED_Impl p : {QLCI_SEED_IMPL_PORTABLE, QLCI_SEED_IMPL_GFNI_AVX2})
    if (QLCI_SEED_ForceImpl(p) == p) out.push_back(p);
  QLCI_SEED_ForceImpl(QLCI_SEED_IMPL_AUTO);
  return out;
}

struct ForcePath {
  explicit ForcePath(QLCI_SEED_Impl p) { QLCI_SEED_ForceImpl(p); }
  ~ForcePath() { QLCI_SEED_ForceImpl(QLCI_SEED_IMPL_AUTO); }
};

enum Mode { kEcbEnc, kEcbDec, kCbcEnc, kCbcDec, kCfbEnc, kCfbDec, kOfb, kCtr, kModes };

// Output followed by the final chaining value (or counter).
Bytes runMode(Mode m, const Bytes& key, const Bytes& in, const Bytes& iv, bool inPlace) {
  uint32_t rk[32];
  QLCI_SEED_GenerateKey(rk, key.data());
  Bytes buf = in, out(in.size()), v = iv;
  uint8_t* o = inPlace ? buf.data() : out.data();
  const uint8_t* i = buf.data();
  const size_t n = in.size();
  switch (m) {
    case kEcbEnc: QLCI_SEED_ECB_Encrypt(rk, o, i, n); break;
    case kEcbDec: QLCI_SEED_ECB_Decrypt(rk, o, i, n); break;
    case kCbcEnc: QLCI_SEED_CBC_Encrypt(rk, o, i, n, v.data()); break;
    case kCbcDec: QLCI_SEED_CBC_Decrypt(rk, o, i, n, v.data()); break;
    case kCfbEnc: QLCI_SEED_CFB_Encrypt(rk, o, i, n, v.data()); break;
    case kCfbDec: QLCI_SEED_CFB_Decrypt(rk, o, i, n, v.data()); break;
    case kOfb: QLCI_SEED_OFB_Encrypt(rk, o, i, n, v.data()); break;
    case kCtr: QLCI_SEED_CTR_Encrypt(rk, o, i, n, v.data()); break;
    default: break;
  }
  Bytes r = inPlace ? buf : out;
  r.insert(r.end(), v.begin(), v.end());
  return r;
}

TEST(SeedPaths, EveryPathEqualsTheTableCodeOnRandomData) {
  const auto paths = availablePaths();
  ASSERT_EQ(QLCI_SEED_IMPL_PORTABLE, paths.front());
  Rng rng(32);
  const Bytes counters[] = {fromHex("0102030405060708fffffffffffffffd"),
                            fromHex("ffffffffffffffffffffffffffffffff")};
  for (int round = 0; round < 2; ++round) {
    const Bytes key = rng.bytes(16);
    for (int blocks = 0; blocks <= 17; ++blocks) {
      for (int tail : {0, 1, 15}) {
        const Bytes in = rng.bytes(16 * blocks + tail);
        const Bytes iv = blocks % 3 == 2 ? counters[blocks % 2] : rng.bytes(16);
        for (int m = 0; m < kModes; ++m) {
          for (bool inPlace : {false, true}) {
            Bytes want;
            {
              ForcePath f(QLCI_SEED_IMPL_PORTABLE);
              want = runMode(Mode(m), key, in, iv, inPlace);
            }
            for (QLCI_SEED_Impl p : paths) {
              ForcePath f(p);
              ASSERT_EQ(toHex(want), toHex(runMode(Mode(m), key, in, iv, inPlace)))
                  << "path " << p << ", mode " << m << ", blocks " << blocks << ", tail " << tail
                  << (inPlace ? ", in place" : "");
            }
          }
        }
      }
    }
  }
}

// 256 blocks, each a run of one byte value, under the all-zero key: a
// structured input next to the random ones above.
TEST(SeedPaths, RunsOfEveryByteValueMatchTheTableCode) {
  const Bytes key(16, 0);
  Bytes in;
  for (int v = 0; v < 256; ++v) in.insert(in.end(), 16, (uint8_t)v);
  Bytes want;
  {
    ForcePath f(QLCI_SEED_IMPL_PORTABLE);
    want = runMode(kEcbEnc, key, in, Bytes(16), false);
  }
  for (QLCI_SEED_Impl p : availablePaths()) {
    ForcePath f(p);
    EXPECT_EQ(toHex(want), toHex(runMode(kEcbEnc, key, in, Bytes(16), false))) << "path " << p;
  }
}

// The published single-block vectors repeated over 17 blocks.
TEST(SeedPaths, PublishedVectorsOnEveryPath) {
  std::ifstream f(sourcePath("toolkit/crypto/testdata/block_kat.txt"));
  ASSERT_TRUE(f.good());
  std::string line;
  int seen = 0;
  while (std::getline(f, line)) {
    if (line.rfind("SEED", 0) != 0) continue;
    std::istringstream is(line);
    std::string cipher, mode, key, iv, pt, ct;
    is >> cipher >> mode >> key >> iv >> pt >> ct;
    ASSERT_EQ("ECB", mode);
    const Bytes k = fromHex(key), p = fromHex(pt), c = fromHex(ct);
    Bytes manyP, manyC;
    for (int i = 0; i < 17; ++i) {
      manyP.insert(manyP.end(), p.begin(), p.end());
      manyC.insert(manyC.end(), c.begin(), c.end());
    }
    for (QLCI_SEED_Impl path : availablePaths()) {
      ForcePath fp(path);
      EXPECT_EQ(toHex(manyC), toHex(runMode(kEcbEnc, k, manyP, Bytes(16), false)).substr(0, 2 * manyC.size()))
          << "path " << path;
      EXPECT_EQ(toHex(manyP), toHex(runMode(kEcbDec, k, manyC, Bytes(16), false)).substr(0, 2 * manyP.size()))
          << "path " << path;
    }
    ++seen;
  }
  EXPECT_EQ(4, seen);
}

}  // namespace
