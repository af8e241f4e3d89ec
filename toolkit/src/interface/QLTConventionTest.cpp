// The conventions every exported function with a context follows, as one
// table per rule: a NULL context gives 1001 (the readers 1008, the release
// 0); a failure records its code, its fixed message and a two-line trace
// naming the interface file and the function; a later success leaves that
// record alone. Later families add their rows here.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interface/QLTTestSupport.h"

namespace {

using namespace qlttest;
using Call = std::function<int(_QLT_API_CTX*)>;

// Fixed bytes serve as key, IV, message, MAC and hash input alike; seedKey takes the key from the
// start and the IV from byte 16.
const unsigned char kData[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
// Output pointer and length shared by all rows; the null-context test expects gOut to stay null.
unsigned char* gOut = nullptr;
int gLen = 0;

// Hands gOut's address to QLT_API_Free after each wrapped call, so a buffer written by one row is
// released before the next row runs.
void dropOutput() { QLT_API_Free(reinterpret_cast<void**>(&gOut)); }

// A SEED key object made in ctx (or with a key of the given length).
_KEY_OBJECT* seedKey(_QLT_API_CTX* ctx, int id = 1022, int keyLength = 16) {
  // With keyLength 16 the key is kData[0..15] and the IV kData[16..31]; with 15 the key is one
  // byte short, which the failed-encryption row uses.
  _KEY_OBJECT* k = nullptr;
  QLT_CRYPT_SetSymmetricKey(ctx, id, 24, kData, keyLength, kData + 16, 16, &k);
  return k;
}

// Runs f with a fresh key object and releases it afterwards.
Call withKey(std::function<int(_QLT_API_CTX*, _KEY_OBJECT*)> f, int id = 1022, int keyLength = 16) {
  // The key is made, f runs, and then key and output are released. rc is taken before the cleanup,
  // but the test reads the recorded error only after it, so DestroyKey and QLT_API_Free must not
  // record a failure of their own.
  return [f, id, keyLength](_QLT_API_CTX* ctx) {
    _KEY_OBJECT* k = seedKey(ctx, id, keyLength);
    int rc = f(ctx, k);
    QLT_CRYPT_DestroyKey(ctx, &k);
    dropOutput();
    return rc;
  };
}

// Wraps calls that need no key object; any output is still dropped afterwards.
Call plain(std::function<int(_QLT_API_CTX*)> f) {
  return [f](_QLT_API_CTX* ctx) {
    int rc = f(ctx);
    dropOutput();
    return rc;
  };
}

// One expected failure: the function and file names the trace line must carry, the call, the code
// both returned and recorded, and the exact message.
struct Row {
  const char* function;
  const char* file;
  Call call;
  int code;
  const char* message;
};

// Base name expected in trace lines of the crypto functions; other families name their files
// inline.
const char* kCrypto = "QLToolkit_CRYPTO.cpp";

std::vector<Row> failureRows() {
  // Computed once per process; the test at the end removes the file under the same name.
  static std::string path = tempPath("conv_file");
  // A real 32-byte file lets the GenerateHASHFile row with id 999 get past the path and fail with
  // "failed to hash init".
  writeFile(path, Bytes(kData, kData + 32));
  // Several rows differ in one argument only. Decrypt with 15 bytes of input gives 0x14000008 and
  // with 32 bytes gives 0x14000009. VerifyMAC with a 31-byte MAC gives 0x13000007 and with 32
  // bytes gives 0x1300000C. DecryptExKorvelWebV3 with 10 bytes gives 1008 and with 26 bytes gives
  // 0x14000009. The null-key Encrypt row expects 1001, not 1008, together with the key object
  // message.
  return {
      {"QLT_CRYPT_GenerateRandom", kCrypto, plain([](auto c) { return QLT_CRYPT_GenerateRandom(c, 0, nullptr); }),
       1008, "invalid input Random Length"},
      {"QLT_CRYPT_GenerateRandom", kCrypto, plain([](auto c) { return QLT_CRYPT_GenerateRandom(c, 4, nullptr); }),
       1008, "invalid input out"},
      {"QLT_CRYPT_GenerateKey", kCrypto, withKey([](auto c, auto k) { return QLT_CRYPT_GenerateKey(c, 1022, 24, &k); }),
       1008, "invalid input symmetric key object"},
      {"QLT_CRYPT_GenerateKey", kCrypto, plain([](auto c) { return QLT_CRYPT_GenerateKey(c, 1022, 24, nullptr); }),
       1008, "invalid input symmetric key object"},
      {"QLT_CRYPT_GenerateKey", kCrypto, plain([](auto c) { _KEY_OBJECT* k = nullptr; return QLT_CRYPT_GenerateKey(c, 1015, 24, &k); }),
       3423, "not support algorithm"},
      {"QLT_CRYPT_SetSymmetricKey", kCrypto,
       plain([](auto c) { _KEY_OBJECT* k = nullptr; return QLT_CRYPT_SetSymmetricKey(c, 1015, 24, nullptr, 16, nullptr, 0, &k); }),
       1008, "invalid input symmetric key data"},
      {"QLT_CRYPT_SetSymmetricKey", kCrypto,
       plain([](auto c) { return QLT_CRYPT_SetSymmetricKey(c, 1022, 24, kData, 16, kData, 16, nullptr); }),
       1008, "invalid input symmetric key object"},
      {"QLT_CRYPT_SetSymmetricKey", kCrypto,
       plain([](auto c) { _KEY_OBJECT* k = nullptr; return QLT_CRYPT_SetSymmetricKey(c, 1015, 24, kData, 16, nullptr, 0, &k); }),
       3423, "not support algorithm"},
      {"QLT_CRYPT_SetSymmetricKey", kCrypto,
       plain([](auto c) { _KEY_OBJECT* k = nullptr; return QLT_CRYPT_SetSymmetricKey(c, 1022, 24, kData, 16, nullptr, 0, &k); }),
       1008, "invalid input symmetric IV data"},
      {"QLT_CRYPT_GetKey", kCrypto, plain([](auto c) { return QLT_CRYPT_GetKey(c, nullptr, 81, &gOut, &gLen); }),
       1008, "invalid input key object"},
      {"QLT_CRYPT_GetKey", kCrypto, withKey([](auto c, auto k) { return QLT_CRYPT_GetKey(c, k, 81, nullptr, &gLen); }),
       1008, "invalid input out"},
      {"QLT_CRYPT_GetKey", kCrypto, withKey([](auto c, auto k) { return QLT_CRYPT_GetKey(c, k, 83, &gOut, &gLen); }),
       3423, "not support algorithm"},
      {"QLT_CRYPT_DestroyKey", kCrypto, plain([](auto c) { return QLT_CRYPT_DestroyKey(c, nullptr); }),
       1008, "invalid input key object"},
      {"QLT_CRYPT_Encrypt", kCrypto, plain([](auto c) { return QLT_CRYPT_Encrypt(c, nullptr, nullptr, 0, &gOut, &gLen); }),
       1001, "invalid input symmetric key object"},
      {"QLT_CRYPT_Encrypt", kCrypto, withKey([](auto c, auto k) { return QLT_CRYPT_Encrypt(c, k, kData, 0, nullptr, &gLen); }),
       1008, "invalid input plain data"},
      {"QLT_CRYPT_Encrypt", kCrypto, withKey([](auto c, auto k) { return QLT_CRYPT_Encrypt(c, k, kData, 5, nullptr, &gLen); }),
       1008, "invalid input out"},
      // The size query fails: recorded like a failed encryption.
      {"QLT_CRYPT_Encrypt", kCrypto, withKey([](auto c, auto k) { return QLT_CRYPT_Encrypt(c, k, kData, 5, &gOut, &gLen); }, 1022, 15),
       0x14000004, "failed to encrypt data"},
      {"QLT_CRYPT_Decrypt", kCrypto, plain([](auto c) { return QLT_CRYPT_Decrypt(c, nullptr, kData, 16, &gOut, &gLen); }),
       1008, "invalid input symmetric key object"},
      {"QLT_CRYPT_Decrypt", kCrypto, withKey([](auto c, auto k) { return QLT_CRYPT_Decrypt(c, k, nullptr, 16, &gOut, &gLen); }),
       1008, "invalid input encrypt data"},
      {"QLT_CRYPT_Decrypt", kCrypto, withKey([](auto c, auto k) { return QLT_CRYPT_Decrypt(c, k, kData, 15, &gOut, &gLen); }),
       0x14000008, "failed to decrypt data"},
      {"QLT_CRYPT_Decrypt", kCrypto, withKey([](auto c, auto k) { return QLT_CRYPT_Decrypt(c, k, kData, 32, &gOut, &gLen); }),
       0x14000009, "failed to decrypt data"},
      {"QLT_CRYPT_GenerateMAC", kCrypto, plain([](auto c) { return QLT_CRYPT_GenerateMAC(c, 301, kData, 8, nullptr, 8, &gOut, &gLen); }),
       1008, "invalid input MAC key data"},
      {"QLT_CRYPT_GenerateMAC", kCrypto, plain([](auto c) { return QLT_CRYPT_GenerateMAC(c, 313, kData, 8, kData, 8, nullptr, &gLen); }),
       1008, "invalid input MAC key data"},
      {"QLT_CRYPT_GenerateMAC", kCrypto, plain([](auto c) { return QLT_CRYPT_GenerateMAC(c, 301, kData, 8, kData, 8, &gOut, &gLen); }),
       3411, "invalid input MAC Algorithm"},
      {"QLT_CRYPT_GenerateMAC", kCrypto, plain([](auto c) { return QLT_CRYPT_GenerateMAC(c, 313, nullptr, 8, kData, 8, &gOut, &gLen); }),
       0x13000002, "failed to generate MAC"},
      {"QLT_CRYPT_VerifyMAC", kCrypto, plain([](auto c) { return QLT_CRYPT_VerifyMAC(c, 301, kData, 8, kData, 0, kData, 32); }),
       1008, "invalid input MAC key data"},
      {"QLT_CRYPT_VerifyMAC", kCrypto, plain([](auto c) { return QLT_CRYPT_VerifyMAC(c, 301, kData, 8, kData, 8, kData, 32); }),
       3411, "invalid input MAC Algorithm"},
      {"QLT_CRYPT_VerifyMAC", kCrypto, plain([](auto c) { return QLT_CRYPT_VerifyMAC(c, 313, kData, 8, kData, 5, kData, 31); }),
       0x13000007, "failed to verify MAC"},
      {"QLT_CRYPT_VerifyMAC", kCrypto, plain([](auto c) { return QLT_CRYPT_VerifyMAC(c, 313, kData, 8, kData, 5, kData, 32); }),
       0x1300000C, "failed to verify MAC"},
      {"QLT_CRYPT_HASHInit", kCrypto, plain([](auto c) { return QLT_CRYPT_HASHInit(c, 221, nullptr); }),
       1008, "invalid input hash key object"},
      {"QLT_CRYPT_HASHInit", kCrypto, plain([](auto c) { CRYPTO_CTX* h = nullptr; return QLT_CRYPT_HASHInit(c, 999, &h); }),
       0x46000009, "failed to hash init"},
      {"QLT_CRYPT_HASHUpdate", kCrypto, plain([](auto c) { return QLT_CRYPT_HASHUpdate(c, nullptr, nullptr, 0); }),
       1008, "invalid input hash key object"},
      {"QLT_CRYPT_HASHUpdate", kCrypto,
       plain([](auto c) {
         // The hash is started with id 221, which the successful GenerateHASH calls also use, so
         // only the zero-length update fails.
         CRYPTO_CTX* h = nullptr;
         QLT_CRYPT_HASHInit(c, 221, &h);
         // rc is kept from the update. HASHFinal is still called so h is finished, and its output
         // lands in gOut for plain to drop; as a success it leaves the update's record in place.
         int rc = QLT_CRYPT_HASHUpdate(c, h, kData, 0);
         QLT_CRYPT_HASHFinal(c, &h, &gOut, &gLen);
         return rc;
       }),
       1008, "invalid input data"},
      {"QLT_CRYPT_HASHFinal", kCrypto, plain([](auto c) { return QLT_CRYPT_HASHFinal(c, nullptr, &gOut, &gLen); }),
       1008, "invalid input hash key object"},
      {"QLT_CRYPT_HASHFinal", kCrypto, plain([](auto c) { CRYPTO_CTX* h = nullptr; return QLT_CRYPT_HASHFinal(c, &h, &gOut, &gLen); }),
       0x10000003, "failed to hash update"},
      {"QLT_CRYPT_GenerateHASH", kCrypto, plain([](auto c) { return QLT_CRYPT_GenerateHASH(c, 221, kData, 0, &gOut, &gLen); }),
       1008, "invalid input data"},
      {"QLT_CRYPT_GenerateHASH", kCrypto, plain([](auto c) { return QLT_CRYPT_GenerateHASH(c, 999, kData, 8, &gOut, &gLen); }),
       0x46000009, "failed to generate hash"},
      {"QLT_CRYPT_VerifyHASH", kCrypto, plain([](auto c) { return QLT_CRYPT_VerifyHASH(c, 221, nullptr, 8, nullptr, 0); }),
       1008, "invalid input data"},
      {"QLT_CRYPT_VerifyHASH", kCrypto, plain([](auto c) { return QLT_CRYPT_VerifyHASH(c, 221, kData, 8, nullptr, 32); }),
       1008, "invalid hash data"},
      {"QLT_CRYPT_VerifyHASH", kCrypto, plain([](auto c) { return QLT_CRYPT_VerifyHASH(c, 221, kData, 8, kData, 32); }),
       3418, "failed to verify hash"},
      {"QLT_CRYPT_VerifyHASH", kCrypto, plain([](auto c) { return QLT_CRYPT_VerifyHASH(c, 999, kData, 8, kData, 32); }),
       0x46000009, "failed to verify hash"},
      {"QLT_CRYPT_GenerateHASHFile", kCrypto, plain([](auto c) { return QLT_CRYPT_GenerateHASHFile(c, 221, nullptr, &gOut, &gLen); }),
       1008, "invalid input FilePath"},
      {"QLT_CRYPT_GenerateHASHFile", kCrypto,
       plain([](auto c) { return QLT_CRYPT_GenerateHASHFile(c, 999, path.c_str(), &gOut, &gLen); }),
       0x46000009, "failed to hash init"},
      {"QLT_CRYPT_EncryptExKorvelWebV3", kCrypto,
       plain([](auto c) { return QLT_CRYPT_EncryptExKorvelWebV3(c, nullptr, 5, nullptr, &gLen); }),
       1008, "invalid input plain data"},
      {"QLT_CRYPT_EncryptExKorvelWebV3", kCrypto,
       plain([](auto c) { return QLT_CRYPT_EncryptExKorvelWebV3(c, kData, 5, nullptr, &gLen); }),
       1008, "invalid input out"},
      {"QLT_CRYPT_DecryptExKorvelWebV3", kCrypto,
       plain([](auto c) { return QLT_CRYPT_DecryptExKorvelWebV3(c, kData, 0, &gOut, &gLen); }),
       1008, "invalid input encrypted data"},
      {"QLT_CRYPT_DecryptExKorvelWebV3", kCrypto,
       plain([](auto c) { return QLT_CRYPT_DecryptExKorvelWebV3(c, kData, 10, &gOut, &gLen); }),
       1008, "failed to decrypt data"},
      {"QLT_CRYPT_DecryptExKorvelWebV3", kCrypto,
       plain([](auto c) { return QLT_CRYPT_DecryptExKorvelWebV3(c, kData, 26, &gOut, &gLen); }),
       0x14000009, "failed to decrypt data"},
      // The certificate object's family.
      {"QLT_CERT_Init", "QLToolkit_CERT.cpp",
       plain([](auto c) { _CERT_OBJECT* o = nullptr; return QLT_CERT_Init(c, kData, 0, &o); }),
       1008, "failed to set Certificate"},
      {"QLT_CERT_Finalize", "QLToolkit_CERT.cpp",
       plain([](auto c) { _CERT_OBJECT* o = nullptr; return QLT_CERT_Finalize(c, &o); }),
       1016, "invalid input cert object"},
      {"QLT_CERT_GetSubjectDN", "QLToolkit_CERT.cpp",
       plain([](auto c) { char* t = nullptr; return QLT_CERT_GetSubjectDN(c, nullptr, &t); }),
       1016, "invalid input cert object"},
      {"QLT_CERT_GetCertPolicy", "QLToolkit_CERT_Ext.cpp",
       plain([](auto c) { char* t = nullptr; return QLT_CERT_GetCertPolicy(c, nullptr, &t); }),
       1016, "invalid input cert object"},
      {"QLT_CERT_GetVID", "QLToolkit_CERT_VID.cpp",
       plain([](auto c) { return QLT_CERT_GetVID(c, nullptr, nullptr, &gOut, &gLen); }),
       1016, "invalid input cert object"},
      {"QLT_CERT_VerifyEnvelopeVID", "QLToolkit_CERT_VID.cpp",
       plain([](auto c) {
         // Differs from the null-context row only in giving length 1 instead of 32 to the
         // second-to-last buffer, which the function rejects as the enveloped VID random.
         return QLT_CERT_VerifyEnvelopeVID(c, kData, 32, kData, 32, kData, 8, kData, 32, kData, 1, "1");
       }),
       1008, "invalid input enveloped VID random"},
  };
}

// Every listed function, given a null context, returns 1001 without handing anything out; the
// error readers answer 1008, and FinishAPI with a null context answers 0.
TEST(QltConvention, NullContextGives1001AndTheExceptionsTheirCodes) {
  // Each entry pairs a label for the failure output with a call whose intended fault is the null
  // context.
  std::vector<std::pair<const char*, std::function<int()>>> rows = {
      {"GenerateRandom", [] { return QLT_CRYPT_GenerateRandom(nullptr, 4, &gOut); }},
      {"GenerateKey", [] { _KEY_OBJECT* k = nullptr; return QLT_CRYPT_GenerateKey(nullptr, 1022, 24, &k); }},
      {"SetSymmetricKey", [] { _KEY_OBJECT* k = nullptr; return QLT_CRYPT_SetSymmetricKey(nullptr, 1022, 24, kData, 16, kData, 16, &k); }},
      {"GetKey", [] { return QLT_CRYPT_GetKey(nullptr, nullptr, 81, &gOut, &gLen); }},
      {"DestroyKey", [] { _KEY_OBJECT* k = nullptr; return QLT_CRYPT_DestroyKey(nullptr, &k); }},
      {"Encrypt", [] { return QLT_CRYPT_Encrypt(nullptr, nullptr, kData, 5, &gOut, &gLen); }},
      {"Decrypt", [] { return QLT_CRYPT_Decrypt(nullptr, nullptr, kData, 16, &gOut, &gLen); }},
      {"GenerateMAC", [] { return QLT_CRYPT_GenerateMAC(nullptr, 313, kData, 8, kData, 8, &gOut, &gLen); }},
      {"VerifyMAC", [] { return QLT_CRYPT_VerifyMAC(nullptr, 313, kData, 8, kData, 8, kData, 32); }},
      {"HASHInit", [] { CRYPTO_CTX* h = nullptr; return QLT_CRYPT_HASHInit(nullptr, 221, &h); }},
      {"HASHUpdate", [] { return QLT_CRYPT_HASHUpdate(nullptr, nullptr, kData, 4); }},
      {"HASHFinal", [] { CRYPTO_CTX* h = nullptr; return QLT_CRYPT_HASHFinal(nullptr, &h, &gOut, &gLen); }},
      {"GenerateHASH", [] { return QLT_CRYPT_GenerateHASH(nullptr, 221, kData, 8, &gOut, &gLen); }},
      {"VerifyHASH", [] { return QLT_CRYPT_VerifyHASH(nullptr, 221, kData, 8, kData, 32); }},
      {"GenerateHASHFile", [] { return QLT_CRYPT_GenerateHASHFile(nullptr, 221, "/etc/hostname", &gOut, &gLen); }},
      {"EncryptExKorvelWebV3", [] { return QLT_CRYPT_EncryptExKorvelWebV3(nullptr, kData, 5, &gOut, &gLen); }},
      {"DecryptExKorvelWebV3", [] { return QLT_CRYPT_DecryptExKorvelWebV3(nullptr, kData, 26, &gOut, &gLen); }},
      {"CERT_Init", [] { _CERT_OBJECT* o = nullptr; return QLT_CERT_Init(nullptr, kData, 32, &o); }},
      {"CERT_GetSerial", [] { char* t = nullptr; return QLT_CERT_GetSerial(nullptr, nullptr, &t); }},
      {"CERT_GetKeyUsage", [] { char* t = nullptr; return QLT_CERT_GetKeyUsage(nullptr, nullptr, &t); }},
      {"CERT_GetVID", [] { return QLT_CERT_GetVID(nullptr, nullptr, nullptr, &gOut, &gLen); }},
      {"CERT_VerifyVID", [] { return QLT_CERT_VerifyVID(nullptr, kData, 32, kData, 8, "1"); }},
      {"CERT_VerifyEnvelopeVID",
       [] { return QLT_CERT_VerifyEnvelopeVID(nullptr, kData, 32, kData, 32, kData, 8, kData, 32, kData, 32, "1"); }},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.second(), 1001) << r.first;
    // gOut starts null and no call here may write it, so any row that hands out a buffer is
    // caught; a leaked value would also fail every later row.
    EXPECT_EQ(gOut, nullptr) << r.first << " handed out nothing";
  }
  char* text = nullptr;
  // The readers take a text pointer but report 1008 for a null context rather than 1001.
  EXPECT_EQ(QLT_API_GetLastError(nullptr, &text), 1008);
  EXPECT_EQ(QLT_API_GetLastDebugError(nullptr, &text), 1008);
  _QLT_API_CTX* none = nullptr;
  // The release takes a pointer to the context; with that context already null it succeeds with 0.
  EXPECT_EQ(QLT_API_FinishAPI(&none), 0);
}

// message, a newline, "file(line):function:ErrorCode(code)" and a newline.
bool twoLineTrace(const std::string& t, const Row& r) {
  // Example: "invalid input out", kCrypto, QLT_CRYPT_GenerateRandom and 1008 match "invalid input
  // out\n", then "QLToolkit_CRYPTO.cpp(", any digits, and
  // "):QLT_CRYPT_GenerateRandom:ErrorCode(1008)\n". Codes are decimal, so 0x14000004 appears as
  // 335544324.
  std::string head = std::string(r.message) + "\n" + r.file + "(";
  std::string tail = "):" + std::string(r.function) + ":ErrorCode(" + std::to_string(r.code) + ")\n";
  // The strict size check leaves at least one character between head and tail, so an empty line
  // number fails.
  if (t.size() <= head.size() + tail.size() || t.compare(0, head.size(), head) != 0 ||
      t.compare(t.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  std::string line = t.substr(head.size(), t.size() - head.size() - tail.size());
  // Only digits may stand between head and tail, so the trace holds exactly the message line and
  // one trace line, whatever the source line number is.
  return line.find_first_not_of("0123456789") == std::string::npos;
}

// Runs every failure row, then checks that a later successful call leaves each row's record
// untouched.
TEST(QltConvention, FailuresRecordCodeMessageAndATwoLineTraceThatASuccessKeeps) {
  // Each row runs in a fresh context, so no earlier record can satisfy its checks.
  for (const Row& r : failureRows()) {
    Ctx ctx;
    // r.call includes the wrappers' cleanup, so the checks see the record left after the key and
    // output have been released.
    EXPECT_EQ(r.call(ctx), r.code) << r.function << " / " << r.message;
    LastError e = lastError(ctx);
    EXPECT_EQ(e.code, r.code) << r.function;
    EXPECT_EQ(e.message, r.message) << r.function;
    EXPECT_TRUE(twoLineTrace(e.trace, r)) << r.function << " trace:\n" << e.trace;
    // A successful call afterwards records nothing.
    unsigned char* d = nullptr;
    int n = 0;
    // Id 221 with 8 bytes of kData is a hash the table treats as valid, so this call must succeed.
    // ASSERT stops the test if it does not, since the checks that the record is kept would then
    // prove nothing.
    ASSERT_EQ(QLT_CRYPT_GenerateHASH(ctx, 221, kData, 8, &d, &n), 0);
    QLT_API_Free(reinterpret_cast<void**>(&d));
    // Code, message and trace must all be unchanged: a success neither clears nor rewrites the
    // record.
    LastError kept = lastError(ctx);
    EXPECT_EQ(kept.code, e.code);
    EXPECT_EQ(kept.message, e.message);
    EXPECT_EQ(kept.trace, e.trace);
  }
  // Same name as in failureRows, so this removes the file written there.
  unlink(tempPath("conv_file").c_str());
}

TEST(QltConvention, ANewFailureReplacesTheRecordAndMessagesAreZeroFilled) {
  Ctx ctx;
  // First failure, with a message and trace mentioning MAC; the second call must replace all of
  // it.
  EXPECT_EQ(QLT_CRYPT_GenerateMAC(ctx, 301, kData, 8, kData, 8, &gOut, &gLen), 3411);
  EXPECT_EQ(QLT_CRYPT_GenerateRandom(ctx, 0, &gOut), 1008);
  char* msg = nullptr;
  EXPECT_EQ(QLT_API_GetLastError(ctx, &msg), 1008);
  std::string m = msg;
  EXPECT_EQ(m, "invalid input Random Length");
  // The returned text must be followed by two zero bytes, and the byte after those is checked as
  // well.
  EXPECT_TRUE(endsInTwoZeros(msg, int(m.size())));
  EXPECT_EQ(msg[m.size() + 2], 0);
  QLT_API_Free(reinterpret_cast<void**>(&msg));
  char* trace = nullptr;
  QLT_API_GetLastDebugError(ctx, &trace);
  std::string t = trace;
  // None of the second failure's message, file or function contains "MAC", so finding it would
  // mean the first trace survived.
  EXPECT_EQ(t.find("MAC"), std::string::npos) << "the old trace is gone";
  // The trace copy is likewise followed by zeros, checked two bytes past its terminator.
  EXPECT_EQ(trace[t.size() + 2], 0);
  QLT_API_Free(reinterpret_cast<void**>(&trace));
}

}  // namespace
