// ECDSA against the NIST CAVP files of python3-cryptography-vectors
// (FIPS 186-2 and 186-3): key pairs, public-key validation, signature
// verification with every hash, and signature generation with the files'
// own nonces, on P-192 to P-384, B-163, B-233, K-163 and K-233.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Crypto/EcTestSupport.h"

using namespace ectest;
using qlcitest::Record;
using qlcitest::readRecords;

namespace {

// Every test below runs over both FIPS 186 editions, so each directory must hold the same file
// names.
const char* kDirs[] = {"FIPS_186-2", "FIPS_186-3"};

std::string file(const char* dir, const char* name) {
  return qlcitest::vectorsDir() + "/asymmetric/ECDSA/" + dir + "/" + name;
}

// Sanitizer builds run every fourth record; the full sweep runs in the
// normal build.
int stride() {
#if defined(__SANITIZE_ADDRESS__)
  // A quarter of the records keeps sanitizer runs short; the file's records are still read in full
  // and only the checks are skipped.
  return 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return 4;
#else
  return 1;
#endif
#else
  return 1;
#endif
}

// "P-256,SHA-384" -> curve id and hash id (SHA-1 when the section has none).
bool section(const std::string& s, int* id, int* hashId) {
  // With no comma, substr(0, npos) is the whole section, so "B-233" alone yields the curve and the
  // default hash; a false return makes callers skip the record.
  size_t comma = s.find(',');
  *id = idForCavp(s.substr(0, comma));
  *hashId = comma == std::string::npos ? 220 : hashIdFor(s.substr(comma + 1));
  return *id != 0 && *hashId != 0;
}

std::vector<Record> load(const char* dir, const char* name) {
  auto recs = readRecords(file(dir, name));
  // EXPECT rather than ASSERT: a missing or short file is reported, but the test goes on with
  // whatever was read, possibly nothing.
  EXPECT_GT(recs.size(), 10u) << file(dir, name);
  return recs;
}

}  // namespace

// The key-pair files put a second [..] line under each curve's, so they
// are read line by line, keeping the last curve name.
TEST(EcdsaCavp, KeyPairGivesTheFilesPublicPoints) {
  int checked = 0;
  for (const char* dir : kDirs) {
    std::ifstream in(file(dir, "KeyPair.rsp"));
    ASSERT_TRUE(in.good()) << file(dir, "KeyPair.rsp");
    std::string line, d, qx;
    int id = 0;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Only curve headers have '-' at index 2: "[P-192]" gives "P-192", while a line such as
      // "[SHA-1]" has 'H' there and leaves id unchanged.
      if (line.size() > 2 && line[0] == '[' && line[2] == '-') id = idForCavp(line.substr(1, line.find(']') - 1));
      if (line.rfind("d = ", 0) == 0) d = line.substr(4);
      if (line.rfind("Qx = ", 0) == 0) qx = line.substr(5);
      // d and Qx are kept from earlier lines, so the check fires on Qy and relies on d, Qx, Qy
      // appearing in that order within a record.
      if (line.rfind("Qy = ", 0) != 0 || !id) continue;
      const ECC_CURVE* C = ecc_curve(id);
      ASSERT_NE(C, nullptr);
      Bytes want;
      ASSERT_TRUE(xyHex(&want, qx, line.substr(5), C));
      Num dn = numHex(d);
      ECC_POINT Q;
      // The fixed-base product and the general product with G must both reproduce the file's
      // point.
      ASSERT_EQ(0, C->methods->fixed_mul(&Q, dn.get(), C));
      EXPECT_EQ(qlcitest::toHex(want), pointHex(Q, C)) << id << " d=" << d;
      ECC_POINT Q2;
      ASSERT_EQ(0, C->methods->mul(&Q2, dn.get(), &C->G, C));
      EXPECT_EQ(qlcitest::toHex(want), pointHex(Q2, C));
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

TEST(EcdsaCavp, PublicKeyValidationMatchesEveryCase) {
  int checked = 0, refused = 0;
  for (const char* dir : kDirs) {
    for (const Record& r : load(dir, "PKV.rsp")) {
      int id, h;
      if (!r.has("Qx") || !section(r.section, &id, &h)) continue;
      const ECC_CURVE* C = ecc_curve(id);
      const bool pass = r.at("Result")[0] == 'P';
      Bytes xy;
      ECC_POINT Q;
      // Any failing step (bad hex, decoding, or validation) counts as a refusal, which is then
      // compared with the file's P or F result.
      bool ok = xyHex(&xy, r.at("Qx"), r.at("Qy"), C) && ecc_point_from_bytes(&Q, xy.data(), int(xy.size()), C) &&
                ecdsa_check_pubkey(&Q, C) == 1;
      EXPECT_EQ(pass, ok) << r.section << " " << r.at("Qx") << " " << r.at("Result");
      ++checked;
      refused += !pass;
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(refused, 30);
}

TEST(EcdsaCavp, SignatureVerificationMatchesEveryCase) {
  int checked = 0;
  const int step = stride();
  for (const char* dir : kDirs) {
    int i = 0;
    for (const Record& r : load(dir, "SigVer.rsp")) {
      int id, h;
      if (!r.has("Msg") || !section(r.section, &id, &h)) continue;
      // i counts only usable records and restarts per directory, so the stride picks every fourth
      // usable record in each file.
      if (i++ % step) continue;
      const ECC_CURVE* C = ecc_curve(id);
      const bool pass = r.at("Result")[0] == 'P';
      Bytes dg = digest(h, qlcitest::fromHex(r.at("Msg")));
      Bytes xy;
      ECC_POINT Q;
      // 99 stays when the point cannot be decoded, so such records count as rejected and must be
      // marked F in the file.
      int rc = 99;
      if (xyHex(&xy, r.at("Qx"), r.at("Qy"), C) && ecc_point_from_bytes(&Q, xy.data(), int(xy.size()), C)) {
        Num R = numHex(r.at("R")), S = numHex(r.at("S"));
        rc = ecdsa_verify(R.get(), S.get(), dg.data(), int(dg.size()), &Q, C);
      }
      EXPECT_EQ(pass, rc == 0) << dir << " " << r.section << " R=" << r.at("R") << " " << r.at("Result");
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

#ifdef QUELLON_TEST_HOOKS
TEST(EcdsaCavp, SignatureGenerationWithTheFilesNoncesGivesTheirSignatures) {
  int checked = 0;
  const int step = stride();
  for (const char* dir : kDirs) {
    int i = 0;
    for (const Record& r : load(dir, "SigGen.txt")) {
      int id, h;
      if (!r.has("k") || !section(r.section, &id, &h)) continue;
      if (i++ % step) continue;
      const ECC_CURVE* C = ecc_curve(id);
      const int nb = C->orderBytes;
      Bytes dg = digest(h, qlcitest::fromHex(r.at("Msg")));
      // An odd-length nonce gets a leading zero so fromHex sees whole bytes: "abc" becomes "0abc",
      // two bytes.
      Bytes k = qlcitest::fromHex(r.at("k").size() % 2 ? "0" + r.at("k") : r.at("k"));
      // The injected nonce replaces the one ecdsa_sign would draw from drbg; it is cleared right
      // after signing so later signing draws its own.
      QLCI_ECTest_SetK(k.data(), int(k.size()));
      Num d = numHex(r.at("d")), R, S;
      Drbg drbg(C);
      ASSERT_EQ(0, ecdsa_sign(R.get(), S.get(), dg.data(), int(dg.size()), d.get(), C, &drbg.ctx, 1));
      QLCI_ECTest_SetK(nullptr, 0);
      Bytes wantR, wantS;
      // fixedHex pads to the order length so it lines up with numToHex(R, nb) when R has leading
      // zero bytes.
      ASSERT_TRUE(fixedHex(&wantR, r.at("R"), nb));
      ASSERT_TRUE(fixedHex(&wantS, r.at("S"), nb));
      EXPECT_EQ(qlcitest::toHex(wantR), numToHex(R.get(), nb)) << dir << " " << r.section;
      EXPECT_EQ(qlcitest::toHex(wantS), numToHex(S.get(), nb)) << dir << " " << r.section;
      ++checked;
    }
  }
  EXPECT_GT(checked, 50);
}
#endif

TEST(EcdsaCavp, CompressedP256PointsDecompressToTheFilesY) {
  auto recs = readRecords(qlcitest::vectorsDir() + "/asymmetric/EC/compressed_points.txt");
  const ECC_CURVE* C = ecc_curve(4);
  int checked = 0;
  for (const Record& r : recs) {
    if (!r.has("CURVE") || r.at("CURVE") != "SECP256R1") continue;
    Bytes xy, comp = qlcitest::fromHex(r.at("POINT"));
    ASSERT_TRUE(xyHex(&xy, r.at("X"), r.at("Y"), C));
    ASSERT_EQ(33u, comp.size());
    Bytes y(32);
    // comp[0] is the prefix byte carrying y's parity and the next 32 bytes are x.
    ASSERT_EQ(1, ecdsa_decompress_bytes(comp[0], comp.data() + 1, 32, y.data(), C));
    // The first 64 hex digits are x, so substr(64) leaves the expected y.
    EXPECT_EQ(qlcitest::toHex(xy).substr(64), qlcitest::toHex(y));
    ++checked;
  }
  EXPECT_GT(checked, 0);
}
