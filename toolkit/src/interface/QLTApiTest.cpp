// The context: creation, release with what it owns, the crypto mode, the
// last-error readers and the trace builder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ASN1/CToolkitBase.h"
#include "interface/QLTContext.h"
#include "interface/QLTTestSupport.h"

namespace {

using namespace qlttest;

// A calloc'd copy of t with one spare zero byte after its terminator, for the context fields that
// QLT_API_FinishAPI has to release.
char* heapText(const char* t) {
  char* b = static_cast<char*>(calloc(strlen(t) + 2, 1));
  strcpy(b, t);
  return b;
}

// Ctx already holds a context, so InitAPI on its pointer returns 1000 and changes neither the
// pointer nor the crypto state; a NULL pointer-to-pointer gives 1008.
TEST(QltApiInit, RefusesAnOccupiedPointerAndLeavesTheStateAlone) {
  Ctx ctx;
  _QLT_API_CTX* held = ctx.c;
  int state = QLT_API_CheckCryptoState();
  EXPECT_EQ(QLT_API_InitAPI(&ctx.c, nullptr), 1000);
  EXPECT_EQ(ctx.c, held);
  EXPECT_EQ(QLT_API_CheckCryptoState(), state);
  EXPECT_EQ(QLT_API_InitAPI(nullptr, nullptr), 1008);
}

// Modes 1 and 4 are refused with 4. Mode 2 is stored and applied only when InitAPI runs, which
// then leaves the state at 2. InitTVRAPI sets state 3 whatever mode was stored.
TEST(QltApiInit, ModeSettingTakesEffectAtTheNextInitOnly) {
  EXPECT_EQ(QLT_API_SetCryptoKCMVPMode(1), 4);
  EXPECT_EQ(QLT_API_SetCryptoKCMVPMode(4), 4);
  ASSERT_EQ(QLT_API_SetCryptoKCMVPMode(2), 0);
  _QLT_API_CTX* a = nullptr;
  ASSERT_EQ(QLT_API_InitAPI(&a, nullptr), 0);
  EXPECT_EQ(QLT_API_CheckCryptoState(), 2);
  _QLT_API_CTX* b = nullptr;
  ASSERT_EQ(QLT_API_InitTVRAPI(&b, const_cast<char*>("app"), const_cast<char*>("key")), 0);
  EXPECT_EQ(QLT_API_CheckCryptoState(), 3) << "the relay context ignores the mode setting";
  EXPECT_EQ(QLT_API_SetCryptoKCMVPMode(3), 0);
  EXPECT_EQ(QLT_API_FinishAPI(&a), 0);
  EXPECT_EQ(QLT_API_FinishAPI(&b), 0);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(QLT_API_CheckCryptoState(), 3) << "release leaves the state as it is";
}

// With a NULL key the answer is 1008 even though the pointer is occupied; only when a key is
// present does the occupied-pointer check give 1000.
TEST(QltApiInit, RelayVariantChecksItsKeyFirst) {
  Ctx ctx;
  EXPECT_EQ(QLT_API_InitTVRAPI(&ctx.c, nullptr, nullptr), 1008);
  EXPECT_EQ(QLT_API_InitTVRAPI(&ctx.c, nullptr, const_cast<char*>("k")), 1000);
}

TEST(QltApiFinish, ReleasesListsTraceAndVerifyEnvironment) {
  // Run under the address sanitizer, a node or field left behind is a leak.
  _QLT_API_CTX* ctx = nullptr;
  ASSERT_EQ(QLT_API_InitAPI(&ctx, nullptr), 0);
  // Three hand-built nodes are pushed onto the front of each list, so FinishAPI must walk every
  // node and free each of its heap fields.
  for (_CACertList** head : {&ctx->trustRootList, &ctx->caList}) {
    for (int i = 0; i < 3; ++i) {
      auto* n = static_cast<_CACertList*>(calloc(1, sizeof(_CACertList)));
      n->certDer = reinterpret_cast<unsigned char*>(heapText("der"));
      n->certLen = 3;
      n->ski = heapText("ab");
      n->subjectDN = heapText("cn=x");
      // Only caList nodes get aki and issuerDN; trust-root nodes keep them NULL, so release has to
      // cope with both shapes.
      if (head == &ctx->caList) {
        n->aki = heapText("cd");
        n->issuerDN = heapText("cn=y");
      }
      n->next = *head;
      *head = n;
    }
  }
  auto* env = static_cast<_CERT_VERIFY_ENV*>(calloc(1, sizeof(_CERT_VERIFY_ENV)));
  env->flagData = heapText("/tmp/crl");
  env->ocspPassword = reinterpret_cast<unsigned char*>(heapText("secret"));
  env->ocspPasswordLen = 6;
  env->ocspCert = reinterpret_cast<unsigned char*>(heapText("cert"));
  env->ocspKey = reinterpret_cast<unsigned char*>(heapText("key"));
  env->ocspKeyLen = 3;
  env->serverAddress = heapText("ocsp.example");
  ctx->verifyEnv = env;
  unsigned char* out = nullptr;
  EXPECT_EQ(QLT_CRYPT_GenerateRandom(ctx, 0, &out), 1008);  // leaves a trace
  EXPECT_EQ(QLT_API_FinishAPI(&ctx), 0);
  EXPECT_EQ(ctx, nullptr);
  // Releasing the now-NULL pointer again, and releasing a NULL argument, both answer 0.
  EXPECT_EQ(QLT_API_FinishAPI(&ctx), 0);
  EXPECT_EQ(QLT_API_FinishAPI(nullptr), 0);
}

TEST(QltApiLastError, FreshContextHasNoErrorAndNoTrace) {
  Ctx ctx;
  char* msg = nullptr;
  // A fresh context reports code 0 with an empty message whose first three bytes are zero.
  EXPECT_EQ(QLT_API_GetLastError(ctx, &msg), 0);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg[0] | msg[1] | msg[2], 0);
  QLT_API_Free(reinterpret_cast<void**>(&msg));
  // The pointer is preset to a non-NULL value so the test can show that the getter writes NULL
  // when there is no trace.
  char* trace = reinterpret_cast<char*>(1);
  EXPECT_EQ(QLT_API_GetLastDebugError(ctx, &trace), 0);
  EXPECT_EQ(trace, nullptr);
  EXPECT_EQ(QLT_API_GetLastError(nullptr, &msg), 1008);
  EXPECT_EQ(QLT_API_GetLastDebugError(nullptr, &trace), 1008);
}

TEST(QltApiVersion, PassesTheCoreVersionThrough) {
  void* v = nullptr;
  ASSERT_EQ(QLT_API_GetQLCryptoVersion(&v), 0);
  EXPECT_STREQ(static_cast<char*>(v), "QLCryptoLib Version 1.2");
  QLT_API_Free(&v);
  EXPECT_EQ(QLT_API_GetQLCryptoVersion(nullptr), 1008);
}

// Whatever inner is, the result is a new block. It holds the inner text plus a newline, then a
// line built from the file's base name (a/b/F.cpp becomes F.cpp), the line number, the function
// and the code. A NULL inner gives that line alone.
TEST(QltApiSetDebugMsg, AlwaysReturnsANewTraceAndLeavesInnerAlone) {
  static const char kLiteral[] = " Invalid salt";  // read-only: a write would crash
  char* longInner = static_cast<char*>(malloc(2001));  // exactly its text: no room
  memset(longInner, 'x', 2000);
  longInner[0] = ' ';
  longInner[2000] = '\0';
  struct {
    const char* inner;
    std::string expected;
  } rows[] = {
      {nullptr, "a/b/F.cpp"},
      {"plain message", "plain message\n"},
      {kLiteral, std::string(kLiteral) + "\n"},
      {longInner, std::string(longInner) + "\n"},
  };
  for (const auto& r : rows) {
    char* t = QLT_SetDebugMsg("a/b/F.cpp", 12, "QLT_X", 1008, r.inner);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t, r.inner);
    std::string want = r.inner ? r.expected + "F.cpp(12):QLT_X:ErrorCode(1008)\n"
                               : "F.cpp(12):QLT_X:ErrorCode(1008)\n";
    EXPECT_EQ(std::string(t), want);
    QLT_API_Free(reinterpret_cast<void**>(&t));
  }
  // The literal and the 2000-character block come back unchanged, so SetDebugMsg neither wrote
  // into nor released what it was handed.
  EXPECT_STREQ(kLiteral, " Invalid salt");
  EXPECT_EQ(strlen(longInner), 2000u);
  free(longInner);  // still ours: a second free would show under ASan
}

TEST(QltApiTrace, HandedTraceGrowsInPlaceOnlyWithinItsRecordedRoom) {
  // Room for the line: extended in place.
  char* roomy = static_cast<char*>(calloc(1026, 1));
  memset(roomy, 'e', 100);
  roomy[0] = ' ';
  // The line added is 40 bytes, so the joined length is 100 + 1 + 40 = 141. That is well inside
  // the recorded 1026, so the returned text is the same block.
  TraceText t = qlt::buildTrace("QLToolkit_API.cpp", 7, "QLT_Y", 5,
                                TraceText(roomy, 1026));
  EXPECT_EQ(t.c_str(), roomy);
  EXPECT_EQ(std::string(t.c_str()), std::string(roomy, 100) + "\nQLToolkit_API.cpp(7):QLT_Y:ErrorCode(5)\n");
  // A block whose handle knows only its text: copied, the old one released.
  char* tight = static_cast<char*>(malloc(2001));
  memset(tight, 'e', 2000);
  tight[0] = ' ';
  tight[2000] = '\0';
  // A joined length of 2048 (a 47-character line) needs the next block size.
  TraceText u = qlt::buildTrace("x/QLToolkit_API.cpp", 8, "QLT_ZZZZZZZZ", 6, TraceText(tight));
  ASSERT_FALSE(u.empty());
  EXPECT_EQ(strlen(u.c_str()), 2048u);
  EXPECT_EQ(u.capacity(), 3074u);
}

TEST(QltApiTrace, EngineTraceIsChainedWithItsLeadingBlank) {
  Ctx ctx;
  CToolkitBase inner, outer;
  inner.setDebugMsg("CtInner.cpp", 10, "CtInner::open", 3107, "Invalid salt");
  outer.setDebugMsg("CtOuter.cpp", 20, "CtOuter::run", 3107, inner.getDebugMsg());
  // QLT_RECORD_ENGINE returns the code it records. The stored trace keeps the engine's chain as it
  // is, including the blank before Invalid salt, and adds a line for this file.
  EXPECT_EQ(QLT_RECORD_ENGINE(ctx.c, 3107, "failed to open", outer), 3107);
  LastError e = lastError(ctx);
  EXPECT_EQ(e.code, 3107);
  EXPECT_EQ(e.message, "failed to open");
  std::string prefix =
      " Invalid salt\nCtInner.cpp(10):CtInner::open:ErrorCode(3107)\n"
      "CtOuter.cpp(20):CtOuter::run:ErrorCode(3107)\nQLTApiTest.cpp(";
  EXPECT_EQ(e.trace.substr(0, prefix.size()), prefix) << e.trace;
  EXPECT_EQ(e.trace.back(), '\n');
  // An engine without a trace: the fixed message stands in for it.
  CToolkitBase quiet;
  QLT_RECORD_ENGINE(ctx.c, 3108, "failed to read", quiet);
  e = lastError(ctx);
  EXPECT_EQ(e.trace.substr(0, 15), "failed to read\n");
}

}  // namespace
