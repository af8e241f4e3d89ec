// The inputs kept in the store, keyboard and encryption fuzz corpora run through the
// fuzz harnesses in ordinary (and sanitizer) test runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "QLWPKeyboardFuzzHarness.h"
#include "QLWTAPIsCryptFuzzHarness.h"
#include "QLWPStoreFileFuzzHarness.h"
#include "StoreTestSupport.h"

namespace {

int Replay(const std::string& corpus, int (*run)(const uint8_t*, size_t)) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::string(QUELLON_SOURCE_DIR) + "/" + corpus)) {
    const std::string bytes = qlwtoolkitV2::storetest::Slurp(e.path().string());
    run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++n;
  }
  return n;
}

TEST(StoreFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(Replay("webtoolkit/src/QLWPStoreFileFuzz_corpus", storefilefuzz::run), 5);
}

TEST(KeyboardFuzzReplay, EveryCorpusInputPassesTheHarness) {
  // The keyboard material goes in the test program's home.
  EXPECT_GE(Replay("webtoolkit/src/QLWPKeyboardFuzz_corpus", keyboardfuzz::run), 5);
}

TEST(CryptFuzzReplay, EveryCorpusInputPassesTheHarness) {
  EXPECT_GE(Replay("webtoolkit/src/QLWTAPIsCryptFuzz_corpus", cryptfuzz::run), 5);
}

}  // namespace
