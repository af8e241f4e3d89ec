// Module state (per thread), housekeeping exports, QLC_GenRandom and
// QLC_GenerateKey: their checks, size answers and codes, and uniqueness of
// random bytes across two processes started together.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "QLCrypto/CryptoCtx.h"
#include "QLCrypto/ModuleState.h"
#include "QLCrypto/QLCrypto.h"
#include "common/QLCITestUtil.h"

using namespace qlcitest;

namespace {

// Checks the per-thread module state and the housekeeping exports, then the argument checks, size
// answers and codes of QLC_GenRandom and QLC_GenerateKey. Tests that need a state no other test
// has touched, or two processes at once, re-run this same binary with a gtest filter and an
// environment variable. The child tests named QLCModuleChild skip themselves when that variable is
// missing, and the parent reads their report or their output files.
int stateInFreshThread() {
  int s = 0;
  // A new thread has not set its own state yet, so it reads the start state that QLC_Initialize
  // left.
  std::thread([&] { s = QLC_CheckState(); }).join();
  return s;
}

TEST(QLCModule, StateTransitionsOfOneThread) {
  // Each case runs in a thread of its own, which starts from the start state.
  struct Case {
    const char* what;
    bool initialise;
    int first, second;  // ChangeState targets, 0 for none
    // rc1 and rc2 are the expected returns of the two ChangeState calls, and state is the expected
    // final state.
    int rc1, rc2, state;
  } cases[] = {
      {"initialise gives approved mode", true, 0, 0, 0, 0, 3},
      {"3 -> 3 is accepted and changes nothing", true, 3, 0, 0, 0, 3},
      {"3 -> 2", true, 2, 0, 0, 0, 2},
      {"2 -> 2", true, 2, 2, 0, 0, 2},
      {"2 -> 3 is refused", true, 2, 3, 0, QLC_ERR_STATE_CHANGE, 2},
      {"3 -> 4 is refused", true, 4, 0, QLC_ERR_STATE_CHANGE, 0, 3},
      {"3 -> 1 is refused", true, 1, 0, QLC_ERR_STATE_CHANGE, 0, 3},
  };
  // Each case runs in its own thread, so one case's switch to 2 cannot carry over into the next
  // case.
  for (const auto& c : cases) {
    int rc1 = 0, rc2 = 0, state = 0;
    std::thread([&] {
      if (c.initialise) QLC_Initialize();
      if (c.first) rc1 = QLC_ChangeState(c.first);
      if (c.second) rc2 = QLC_ChangeState(c.second);
      state = QLC_CheckState();
    }).join();
    EXPECT_EQ(c.rc1, rc1) << c.what;
    EXPECT_EQ(c.rc2, rc2) << c.what;
    EXPECT_EQ(c.state, state) << c.what;
  }
  // Initialise brings a thread in state 2 back to 3.
  std::thread([] {
    QLC_ChangeState(2);
    QLC_Initialize();
    EXPECT_EQ(3, QLC_CheckState());
  }).join();
}

// Run in a child process, so no other test has called QLC_Initialize yet.
TEST(QLCModuleChild, StartStateIsOneUntilAThreadInitialises) {
  // Without the variable this runs inside the full suite, where the start state may already be 3.
  if (!getenv("QUELLON_QLC_FRESH")) GTEST_SKIP() << "run by StateBeforeInitialise";
  EXPECT_EQ(1, QLC_CheckState());
  // ChangeState accepts target 2 only from states 2 and 3, so state 1 is refused.
  EXPECT_EQ(QLC_ERR_STATE_CHANGE, QLC_ChangeState(2)) << "2 is refused from state 1";
  EXPECT_EQ(1, stateInFreshThread());
  // Initialising in another thread changes the start state that this thread reads, because this
  // thread never set its own.
  std::thread([] { QLC_Initialize(); }).join();
  EXPECT_EQ(3, QLC_CheckState()) << "a thread that set nothing starts in 3 now";
  EXPECT_EQ(3, stateInFreshThread());
}

std::string selfExe() {
  char exe[4096];
  // Path of the running test binary, so the child runs the same build. A failed readlink leaves an
  // empty string.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = 0;
  return exe;
}

TEST(QLCModule, StateBeforeInitialise) {
  // The child's exit status alone would pass when its test is renamed,
  // filtered away or skipped: its report must show exactly it run and pass.
  std::string cmd = "QUELLON_QLC_FRESH=1 " + selfExe() +
                    " --gtest_filter=QLCModuleChild.StartStateIsOneUntilAThreadInitialises 2>&1";
  FILE* child = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, child);
  std::string report;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, child)) > 0) report.append(buf, n);
  // The report is attached to each failure, so a child failure can be read here.
  EXPECT_EQ(0, pclose(child)) << report;
  EXPECT_NE(std::string::npos, report.find("[       OK ] QLCModuleChild.StartStateIsOneUntilAThreadInitialises"))
      << report;
  EXPECT_NE(std::string::npos, report.find("[  PASSED  ] 1 test.")) << report;
  EXPECT_EQ(std::string::npos, report.find("[  SKIPPED ]")) << report;
}

// The step handshake fixes the order. A initialises, B then initialises and switches to 2, and
// only after that does A read its state, which must still be 3.
TEST(QLCModule, OneThreadsSwitchLeavesAnotherInApprovedMode) {
  std::atomic<int> step{0};
  int stateOfA = 0;
  std::thread a([&] {
    QLC_Initialize();
    step = 1;
    while (step != 2) std::this_thread::yield();
    stateOfA = QLC_CheckState();
  });
  std::thread b([&] {
    while (step != 1) std::this_thread::yield();
    QLC_Initialize();
    EXPECT_EQ(0, QLC_ChangeState(2));
    EXPECT_EQ(2, QLC_CheckState());
    step = 2;
  });
  a.join();
  b.join();
  EXPECT_EQ(3, stateOfA);
  EXPECT_EQ(3, stateInFreshThread()) << "a new thread starts in 3, not in b's 2";
}

TEST(QLCModule, HousekeepingExports) {
  EXPECT_EQ(0, QLC_Finalize());
  EXPECT_EQ(0, QLC_SelfTest());
  EXPECT_EQ(0, QLC_ErrorMessage());

  char* text = nullptr;
  // Any code comes back unchanged, and the message is an empty allocated string that the caller
  // frees.
  EXPECT_EQ(0x16000002, QLC_GetErrorMessage(0x16000002, &text));
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("", text);
  free(text);

  text = nullptr;
  EXPECT_EQ(0, QLC_CheckQLCryptoVersion(&text));
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("QLCryptoLib Version 1.2", text);
  // 23 is the length of the version text; the buffer has spare zero bytes after it.
  EXPECT_EQ(23u, strlen(text));
  free(text);

  unsigned char* buf = static_cast<unsigned char*>(malloc(8));
  memset(buf, 0xAB, 8);
  EXPECT_EQ(0, QLC_Key_Zeroize(&buf, 6));
  // Only the first 6 of the 8 bytes are zeroed; the last two keep 0xAB.
  EXPECT_EQ(Bytes({0, 0, 0, 0, 0, 0, 0xAB, 0xAB}), Bytes(buf, buf + 8));
  EXPECT_EQ(0, QLC_Key_Zeroize(&buf, -1)) << "a negative length writes nothing";
  QLC_CryptoFree(&buf, 8);
  EXPECT_EQ(nullptr, buf);
  // The first release set buf to null, so this call returns at once.
  QLC_CryptoFree(&buf, 8);  // a second release does nothing
  QLC_CryptoHandleFree(nullptr);

  CRYPTO_CTX* h = nullptr;
  ASSERT_EQ(0, QLC_DigestInit(&h, QLC_HASH_SHA256));
  QLC_CryptoHandleFree(h);
  // QLC_CryptoHandleFree clears the fields but does not free the handle, so h can still be read
  // here.
  EXPECT_EQ(0, h->hashId);
  EXPECT_EQ(0, h->digestLen);
  finalCryptoCtx(&h);
}

TEST(QLCModule, GenRandomChecksAndFills) {
  unsigned char out[64] = {0};
  EXPECT_EQ(QLC_ERR_MISSING_INPUT, QLC_GenRandom(101, 16, nullptr));
  EXPECT_EQ(QLC_ERR_BAD_LENGTH, QLC_GenRandom(101, 0, out));
  EXPECT_EQ(QLC_ERR_BAD_LENGTH, QLC_GenRandom(101, -5, out));
  for (int id : {101, 102, 103, 440, 0}) {
    unsigned char a[48] = {0}, b[48] = {0};
    ASSERT_EQ(0, QLC_GenRandom(id, 40, a)) << id;
    ASSERT_EQ(0, QLC_GenRandom(id, 40, b)) << id;
    EXPECT_NE(Bytes(a, a + 40), Bytes(b, b + 40)) << id;
    // The buffers are 48 bytes but only 40 are asked for, so any write past the length shows as
    // nonzero bytes in the tail.
    EXPECT_EQ(Bytes(8, 0), Bytes(a + 40, a + 48)) << "nothing written past the length, id " << id;
  }
}

TEST(QLCModule, GenerateKeySizesAndCodes) {
  struct Case {
    int id, key, iv;
  } cases[] = {{310, 16, 0}, {311, 20, 0}, {312, 28, 0}, {313, 32, 0}, {314, 48, 0},
               {315, 64, 0}, {316, 20, 0}, {410, 5, 8},  {420, 8, 8},   {430, 24, 8},
               {440, 16, 16}, {450, 16, 16}, {451, 32, 16}, {460, 16, 16}, {461, 32, 16},
               {470, 16, 16}, {471, 24, 16}, {472, 32, 16}};
  for (const auto& c : cases) {
    int k = -1, v = -1;
    // Both buffers null turns the call into a size query for the key and the IV.
    ASSERT_EQ(0, QLC_GenerateKey(c.id, nullptr, &k, nullptr, &v)) << c.id;
    EXPECT_EQ(c.key, k) << c.id;
    EXPECT_EQ(c.iv, v) << c.id;
    unsigned char key[64], iv[32];
    k = c.key;
    // The IV capacity is 32, more than any IV here. Ids without an IV still report v as 0
    // afterwards.
    v = sizeof iv;
    ASSERT_EQ(0, QLC_GenerateKey(c.id, key, &k, iv, &v)) << c.id;
    EXPECT_EQ(c.key, k);
    EXPECT_EQ(c.iv, v);
    // A key capacity one byte short of the key length is refused.
    k = c.key - 1;
    EXPECT_EQ(QLC_ERR_MISSING_INPUT, QLC_GenerateKey(c.id, key, &k, nullptr, nullptr)) << c.id;
  }
  int k = 0;
  EXPECT_EQ(QLC_ERR_UNKNOWN_KEYGEN_ID, QLC_GenerateKey(411, nullptr, &k, nullptr, nullptr));
  EXPECT_EQ(QLC_ERR_UNKNOWN_KEYGEN_ID, QLC_GenerateKey(999, nullptr, &k, nullptr, nullptr));
  // A size query may leave out ivLen entirely.
  ASSERT_EQ(0, QLC_GenerateKey(440, nullptr, &k, nullptr, nullptr));
  EXPECT_EQ(16, k);
  unsigned char iv[16];
  int v = 16;
  EXPECT_EQ(QLC_ERR_RAND_KEYGEN, QLC_GenerateKey(440, nullptr, &k, iv, &v))
      << "the key is drawn first, so an IV without a key buffer fails";
}

// Helper of the next test, run in two child processes at once.
TEST(QLCModuleChild, DrawToFile) {
  const char* path = getenv("QUELLON_QLC_DUMP");
  if (!path) GTEST_SKIP() << "run by TwoProcessesDrawDifferentBytesAndKeyPairs";
  std::ofstream f(path);
  unsigned char buf[16];
  // 3 ids times 200 draws, plus the 2 key-pair lines below, makes 602 lines per process.
  for (int id : {101, 103, 0}) {
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(0, QLC_GenRandom(id, 16, buf));
      f << toHex(buf, 16) << "\n";
    }
  }
  // Key pairs too: one RSA and one EC pair per process.
  for (int type : {511, 544}) {
    unsigned char pub[200], priv[640];
    int pl = sizeof pub, vl = sizeof priv;
    // The buffers are 200 and 640 bytes. These are the sizes the key-pair table requires for 511,
    // which also cover 544.
    ASSERT_EQ(0, QLC_GenerateKeyPair(type, pub, &pl, priv, &vl, nullptr, nullptr));
    f << toHex(priv, size_t(vl)) << "\n";
  }
}

TEST(QLCModule, TwoProcessesDrawDifferentBytesAndKeyPairs) {
  char dir[] = "/tmp/quellon_qlcXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string a = std::string(dir) + "/a", b = std::string(dir) + "/b";
  // Both children share this command; only QUELLON_QLC_DUMP differs. "& wait" starts both at once
  // and waits for both to finish.
  const std::string base = " " + selfExe() + " --gtest_filter=QLCModuleChild.DrawToFile >/dev/null 2>&1";
  const std::string cmd =
      "QUELLON_QLC_DUMP=" + a + base + " & QUELLON_QLC_DUMP=" + b + base + " & wait";
  ASSERT_EQ(0, system(cmd.c_str()));
  std::set<std::string> seen;
  size_t lines = 0;
  for (const auto& p : {a, b}) {
    std::ifstream f(p);
    std::string line;
    while (std::getline(f, line)) {
      ++lines;
      // Any line that appears twice, within one process or across the two, fails the test.
      EXPECT_TRUE(seen.insert(line).second) << "repeated output " << line;
    }
    remove(p.c_str());
  }
  rmdir(dir);
  // 602 lines from each of the two processes; a child that skipped or stopped early leaves fewer.
  EXPECT_EQ(2u * 602u, lines);
}

}  // namespace
