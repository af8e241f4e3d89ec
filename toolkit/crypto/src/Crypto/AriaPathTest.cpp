// The ARIA block paths (portable tables, affine instructions on 128-bit
// registers, eight blocks on 256-bit registers) give the same bytes and the
// same final chaining value in every mode, for every block count up to 17
// and uneven tails, and reproduce the published vectors with many blocks in
// flight.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Crypto/ARIA.h"
#include "common/QLCITestUtil.h"

using namespace qlcitest;

namespace {

// Tries each path in turn and keeps those the thread actually gets. ForceImpl returns the path now
// in effect, so a path the processor lacks comes back different and is skipped. Portable is tried
// first, which the first test relies on. The path is reset to AUTO afterwards.
std::vector<QLCI_ARIA_Impl> availablePaths() {
  std::vector<QLCI_ARIA_Impl> out;
  for (QLCI_ARIA_Impl p : {QLCI_ARIA_IMPL_PORTABLE, QLCI_ARIA_IMPL_GFNI, QLCI_ARIA_IMPL_GFNI_AVX2})
    if (QLCI_ARIA_ForceImpl(p) == p) out.push_back(p);
  QLCI_ARIA_ForceImpl(QLCI_ARIA_IMPL_AUTO);
  return out;
}

// Resets the path to AUTO on scope exit, including when a failing ASSERT returns early, so a
// forced path never leaks into later tests.
struct ForcePath {
  explicit ForcePath(QLCI_ARIA_Impl p) { QLCI_ARIA_ForceImpl(p); }
  ~ForcePath() { QLCI_ARIA_ForceImpl(QLCI_ARIA_IMPL_AUTO); }
};

enum Mode { kEcbEnc, kEcbDec, kCbcEnc, kCbcDec, kCfbEnc, kCfbDec, kOfb, kCtr, kModes };

// Output followed by the final chaining value (or counter).
Bytes runMode(Mode m, const Bytes& key, const Bytes& in, const Bytes& iv, bool inPlace) {
  uint8_t rk[QLCI_ARIA_RK_BYTES];
  const int bits = 8 * (int)key.size();
  const bool decSchedule = m == kEcbDec || m == kCbcDec;
  // ECB and CBC decryption run the inverse cipher and need the decryption schedule. CFB, OFB and
  // CTR only run the forward cipher in both directions. The setup call's return value is the round
  // count passed to every mode.
  const int rounds = decSchedule ? QLCI_DecKeySetup(key.data(), rk, bits) : QLCI_EncKeySetup(key.data(), rk, bits);
  Bytes buf = in, out(in.size()), v = iv;
  // In place, output is written over the same buffer the input pointer reads.
  uint8_t* o = inPlace ? buf.data() : out.data();
  const uint8_t* i = buf.data();
  const size_t n = in.size();
  int pos = 0;
  switch (m) {
    case kEcbEnc: QLCI_ARIA_ecb_encrypt(i, o, n, rk, 1, rounds); break;
    case kEcbDec: QLCI_ARIA_ecb_encrypt(i, o, n, rk, 0, rounds); break;
    case kCbcEnc: QLCI_ARIA_cbc_encrypt(i, o, n, rk, v.data(), 1, rounds); break;
    case kCbcDec: QLCI_ARIA_cbc_encrypt(i, o, n, rk, v.data(), 0, rounds); break;
    case kCfbEnc: QLCI_ARIA_cfb128_encrypt(i, o, n, rk, v.data(), &pos, 1, rounds); break;
    case kCfbDec: QLCI_ARIA_cfb128_encrypt(i, o, n, rk, v.data(), &pos, 0, rounds); break;
    case kOfb: QLCI_ARIA_ofb128_encrypt(i, o, n, rk, v.data(), &pos, rounds); break;
    case kCtr: QLCI_ARIA_ctr_encrypt(i, o, n, rk, v.data(), rounds); break;
    default: break;
  }
  // The final IV or counter and the CFB/OFB position are appended so paths must agree on end state
  // too. For example, 3 blocks plus a 1-byte tail give 49 + 16 + 1 = 66 bytes.
  Bytes r = inPlace ? buf : out;
  r.insert(r.end(), v.begin(), v.end());
  r.push_back((uint8_t)pos);
  return r;
}

TEST(AriaPaths, EveryPathEqualsThePortableOneOnRandomData) {
  const auto paths = availablePaths();
  ASSERT_EQ(QLCI_ARIA_IMPL_PORTABLE, paths.front());
  Rng rng(31);
  const Bytes counters[] = {fromHex("0102030405060708fffffffffffffffd"),
                            fromHex("ffffffffffffffffffffffffffffffff")};
  for (int keyLen : {16, 24, 32}) {
    const Bytes key = rng.bytes(keyLen);
    for (int blocks = 0; blocks <= 17; ++blocks) {
      for (int tail : {0, 1, 15}) {
        const Bytes in = rng.bytes(16 * blocks + tail);
        // Every third block count uses a counter near wraparound. blocks 2 takes counters[0],
        // whose low bytes carry within a few blocks. blocks 5 takes counters[1], which wraps the
        // whole 128 bits.
        const Bytes iv = blocks % 3 == 2 ? counters[blocks % 2] : rng.bytes(16);
        for (int m = 0; m < kModes; ++m) {
          for (bool inPlace : {false, true}) {
            Bytes want;
            {
              ForcePath f(QLCI_ARIA_IMPL_PORTABLE);
              want = runMode(Mode(m), key, in, iv, inPlace);
            }
            for (QLCI_ARIA_Impl p : paths) {
              ForcePath f(p);
              ASSERT_EQ(toHex(want), toHex(runMode(Mode(m), key, in, iv, inPlace)))
                  << "path " << p << ", mode " << m << ", key " << keyLen << ", blocks " << blocks << ", tail "
                  << tail << (inPlace ? ", in place" : "");
            }
          }
        }
      }
    }
  }
}

// The published single-block vectors repeated over 17 blocks.
TEST(AriaPaths, PublishedVectorsOnEveryPath) {
  std::ifstream f(sourcePath("toolkit/crypto/testdata/block_kat.txt"));
  ASSERT_TRUE(f.good());
  std::string line;
  int seen = 0;
  while (std::getline(f, line)) {
    // rfind at position 0 is a prefix test, so only lines starting with ARIA are used.
    if (line.rfind("ARIA", 0) != 0) continue;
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
    for (QLCI_ARIA_Impl path : availablePaths()) {
      ForcePath fp(path);
      // The substr drops the appended chaining value and position, at two hex characters per byte.
      EXPECT_EQ(toHex(manyC), toHex(runMode(kEcbEnc, k, manyP, Bytes(16), false)).substr(0, 2 * manyC.size()))
          << cipher << " path " << path;
      EXPECT_EQ(toHex(manyP), toHex(runMode(kEcbDec, k, manyC, Bytes(16), false)).substr(0, 2 * manyP.size()))
          << cipher << " path " << path;
    }
    ++seen;
  }
  // The data file is expected to hold exactly two ARIA lines, so a missing or extra vector fails.
  EXPECT_EQ(2, seen);
}

}  // namespace
