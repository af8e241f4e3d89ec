// ECDSA verification through QLC_Verify against Wycheproof's P-224/SHA-256,
// P-256/SHA-256 and P-384/SHA-384 files, every group and test
// (Crypto/testdata/wycheproof, with its licence and origin): valid
// signatures verify, and nothing else does, among them DER with long-form
// or padded lengths, INTEGERs with extra leading zeros and bytes after the
// SEQUENCE.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "QLCrypto/CryptoCtx.h"
#include "QLCrypto/QLCrypto.h"
#include "common/QLCITestUtil.h"

using namespace qlcitest;

namespace {

struct File {
  const char* name;
  int id, ch;
};

const File kFiles[] = {
    {"ecdsa_secp224r1_sha256_test.json", 734, 38},
    {"ecdsa_secp256r1_sha256_test.json", 734, 39},
    {"ecdsa_secp384r1_sha384_test.json", 735, 47},
};

Bytes hexOrEmpty(const std::string& h) { return h == "-" ? Bytes() : fromHex(h); }

TEST(QLCEcWycheproof, EveryGroupOfTheThreeFiles) {
  QLC_Initialize();
  const std::string dir = dataDir() + "/wycheproof/";
  for (const File& f : kFiles) {
    SCOPED_TRACE(f.name);
    std::istringstream lines(run(std::string(QUELLON_PYTHON) + " '" + dir + "wycheproof_ecdsa.py' '" + dir +
                                 f.name + "'"));
    std::string line;
    size_t count = 0, valid = 0;
    std::vector<std::string> wrong;
    while (std::getline(lines, line)) {
      std::istringstream in(line);
      std::string id, result, pub, msg, sig;
      in >> id >> result >> pub >> msg >> sig;
      Bytes key = fromHex(pub), m = hexOrEmpty(msg), s = hexOrEmpty(sig);
      static const unsigned char kNothing[1] = {0};
      const unsigned char* sp = s.empty() ? kNothing : s.data();
      int rc = 0;
      if (m.empty()) {
        // QLC_Verify wants a message; an empty one is signed through the
        // streaming form with no update.
        CRYPTO_CTX* h = nullptr;
        rc = QLC_VerifyInit(&h, f.id, f.ch, key.data(), int(key.size()), nullptr, 0);
        if (rc == 0) rc = QLC_VerifyFinal(&h, sp, int(s.size()));
        // A failed final keeps the handle: wiped, then released.
        if (h != nullptr) {
          QLC_CryptoHandleFree(h);
          finalCryptoCtx(&h);
        }
      } else {
        rc = QLC_Verify(f.id, f.ch, key.data(), int(key.size()), nullptr, 0, m.data(), int(m.size()), sp,
                        int(s.size()), 0);
      }
      ++count;
      if (result == "valid") ++valid;
      bool good = result == "valid" ? rc == 0 : rc != 0;
      if (!good) wrong.push_back(id + " " + result + " rc=" + std::to_string(rc));
    }
    EXPECT_GT(count, 300u);
    EXPECT_GT(valid, 0u);
    std::string list;
    for (const std::string& w : wrong) list += w + "\n";
    EXPECT_TRUE(wrong.empty()) << list;
  }
}

}  // namespace
