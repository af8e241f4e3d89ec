/*
 * Checks the flat interface against the header's conventions. Table rows give each entry point
 * either an input that fails its first check or one that passes to the operation, and RunCases
 * compares the return value, the recorded last error and that error's message. Separate tests
 * cover the output rules (calloc copies, sized buffers, wiped secret text), stored CA settings,
 * PKI kinds, language, and the library lock across threads. g_home is initialised statically, so
 * QUELLON_HOME points at a fresh temporary folder before main runs. All tests share the one
 * process-wide toolkit object and the global output variables.
 */
#include "QuellonWebToolkitV2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "QLWTErrorCodes.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "QLWTAPIs.h"
#include "QLWTInterface.h"
#include "TestTempFolder.h"
#include "WebToolkitTestHome.h"

namespace qlwtoolkitV2 {
namespace testing {

// The folder is made once, inside a function-local static. If MakeTempFolder returns empty, /tmp
// is used instead. The folder is exported as QUELLON_HOME with overwrite 1, so an inherited value
// is replaced. The function returns a reference to the static, so g_home can bind to it during
// static initialisation.
const std::string& TestHome() {
  static const std::string home = [] {
    const std::string made = quellontest::MakeTempFolder("qlwt");
    std::string h = made.empty() ? "/tmp" : made;
    setenv("QUELLON_HOME", h.c_str(), 1);
    return h;
  }();
  return home;
}

// Fixed before main, so even lines written by the first test go there.
const std::string& g_home = TestHome();

}  // namespace testing
}  // namespace qlwtoolkitV2

namespace {

// kInvalid is the refusal code from the header, and kUnsupported is the code for operations this
// platform lacks. kKeyboardData is the code a selection returns when it gets past its password
// check and then fails on the empty field.
constexpr int kInvalid = 40030000;
constexpr int kUnsupported = 40010000;
constexpr int kKeyboardData = 60020000;
// These texts are compared byte for byte with QLWT_GetLastErrorMessage under language 0, so any
// change to the library's Korean texts must be made here too.
const char* const kInvalidText = "입력값이 올바르지 않습니다.";
const char* const kUnsupportedText = "지원하지 않는 기능 입니다.";

// Code 0 is asked for on purpose: in language 0 the message follows the recorded last error, not
// the asked code (see the language test). The 512-byte buffer is twice the 256 bytes the call
// writes at most.
std::string LastMessage() {
  char buf[512] = {};
  QLWT_GetLastErrorMessage(0, buf);
  return buf;
}

// Language and PKI kinds are process-wide settings on the one toolkit object. Resetting both
// before and after every test stops a test that switches them from changing the next test's
// results.
class InterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLWT_SetLanguage(0);
    QLWT_SetPKI("NPKI");
  }
  void TearDown() override {
    QLWT_SetLanguage(0);
    QLWT_SetPKI("NPKI");
  }
};

// Each row is one call with fixed inputs. The return value is compared with result,
// QLWT_GetLastErrorCode with lastError, and the message with the text belonging to lastError.
struct CallCase {
  const char* name;
  std::function<int()> call;
  int result;     // what the entry point returns
  int lastError;  // the code left as the last error
  // When this is set, the expected message is the seeded "stale" text, a space and a newline, and
  // then the new text.
  bool keepsEarlier = false;  // records without clearing first
};

// Outputs the rows hand over; no row reaches an operation that fills them.
char* out = nullptr;
// These are globals so that capture-less lambdas in the tables can name them. dst has 1024 bytes,
// the file-path size from the header, which covers every char* output used here.
char* out2 = nullptr;
char* out3 = nullptr;
char dst[1024];

// Each row names the first failing condition of an entry point, or inputs
// that pass its checks and so reach the (not yet built) operation.
std::vector<CallCase> ListCases() {
  // A count query returns -1 on refusal but still records kInvalid, as the medium 2, index 0 row
  // shows. With index 1 on the same medium, the count comes back as kUnsupported itself.
  return {
      {"DiskDriveName index 0", [] { return QLWT_GetDiskDriveName(0, dst); }, kInvalid, kInvalid},
      {"CertListNum medium 0", [] { return QLWT_GetAllUserCertListNum(0, 0, ""); }, kInvalid, kInvalid},
      {"CertListNum index -1", [] { return QLWT_GetAllUserCertListNum(5, -1, ""); }, kInvalid, kInvalid},
      {"CertListNum of a security token without a slot", [] { return QLWT_GetAllUserCertListNum(2, 0, ""); }, -1,
       kInvalid},
      {"CertListNum of a security token answers the code", [] { return QLWT_GetAllUserCertListNum(2, 1, ""); },
       kUnsupported, kUnsupported},
      {"KmCert index 0", [] { return QLWT_GetUserKmCertFromCertList(0, &out); }, kInvalid, kInvalid},
      {"SetCurrent index 0", [] { return QLWT_SetCurrentUserCertSet(0, "pw"); }, kInvalid, kInvalid},
      {"SetCurrent empty password", [] { return QLWT_SetCurrentUserCertSet(1, ""); }, kInvalid, kInvalid},
      {"CheckUserCertPassword index 0", [] { return QLWT_CheckUserCertPassword(0, "pw"); }, kInvalid, kInvalid},
      {"CARootCACerts index 0", [] { return QLWT_GetUserCARootCACerts(0, &out, &out2, &out3); }, kInvalid,
       kInvalid},
  };
}

// File paths are passed as Base64 texts because the file operations take them that way. Output
// kind 1 with an empty output path is refused. The kind 1 row with a path gets through the checks,
// and the operation answers 40100000, which is also recorded.
std::vector<CallCase> SigningCases() {
  return {
      {"MakeSignedData empty data", [] { return QLWT_MakeSignedData(0, 1, "", "", "", &out, &out2, &out3); },
       kInvalid, kInvalid},
      {"MakeSignedData reaches, no set selected",
       [] { return QLWT_MakeSignedData(0, 1, "abc", "", "cert", &out, &out2, &out3); }, 40090000, 40090000},
      {"SignedDataWithHash empty hash",
       [] { return QLWT_MakeSignedDataWithHash(0, "sha256", "", "", 1, &out, &out2, &out3); }, kInvalid, kInvalid},
      {"FromFile empty path", [] { return QLWT_MakeP7SignedDataFromFile(0, "", 1, &out); }, kInvalid, kInvalid},
      {"FromFileToFile empty out path",
       [] { return QLWT_MakeP7SignedDataFromFileToFile(0, "cA==", 1, 1, "", 0); }, kInvalid, kInvalid},
      {"VerifySignedData empty", [] { return QLWT_VerifySignedData("", &out); }, kInvalid, kInvalid},
      {"VerifyNoContents empty signed", [] { return QLWT_VerifySignedData_NoContents("YQ==", ""); }, kInvalid,
       kInvalid},
      {"VerifySignedFile kind -1", [] { return QLWT_VerifySignedFile(-1, "x", 0, "", &out, &out2); }, kInvalid,
       kInvalid},
      {"VerifySignedFile out kind 1 without path", [] { return QLWT_VerifySignedFile(0, "x", 1, "", &out, &out2); },
       kInvalid, kInvalid},
      {"VerifySignedFile reaches, relative path",
       [] { return QLWT_VerifySignedFile(1, "cmVsYXRpdmU=", 0, "", &out, &out2); }, 40100000, 40100000},
      {"VerifySignedFile_NoContents empty content path",
       [] { return QLWT_VerifySignedFile_NoContents("", 0, "x", 0, "", &out, &out2); }, kInvalid, kInvalid},
      {"GenSignatureValue empty", [] { return QLWT_GenSignatureValue(0, "", "", &out, &out2, &out3); }, kInvalid,
       kInvalid},
      {"VerifySignatureValueWithCert empty signature",
       [] { return QLWT_VerifySignatureValueWithCert("d", "", "c"); }, kInvalid, kInvalid},
      {"VerifySignatureValue empty data", [] { return QLWT_VerifySignatureValue("", "s"); }, kInvalid, kInvalid},
      {"VerifyCertBasicAndChain index 0", [] { return QLWT_VerifyCertBasicAndChain(0); }, kInvalid, kInvalid},
      {"VerifyCertWithCRL index 0", [] { return QLWT_VerifyCertWithCRL(0); }, kInvalid, kInvalid},
      {"MakeXMLDSIG empty xml", [] { return QLWT_MakeXMLDSIG(0, "", 0, "", &out, &out2, &out3); }, kInvalid,
       kInvalid},
  };
}

// The rows check one empty or zero argument at a time and expect kInvalid both returned and
// recorded. The VerifyIdentifyUserCert pair refuses an empty id with index 1, and index 0 with an
// id present.
std::vector<CallCase> EnvelopeCases() {
  return {
      {"MakeEnvelopedData empty data", [] { return QLWT_MakeEnvelopedData(0, "c", "", &out); }, kInvalid, kInvalid},
      {"DeEnvelopedData empty", [] { return QLWT_DeEnvelopedData(0, "", &out); }, kInvalid, kInvalid},
      {"MakeHashData empty", [] { return QLWT_MakeHashData("", "sha256", &out); }, kInvalid, kInvalid},
      {"MakeHashDataFile empty", [] { return QLWT_MakeHashDataFile("", "sha256", &out); }, kInvalid, kInvalid},
      {"EncryptData empty", [] { return QLWT_EncryptData("", &out); }, kInvalid, kInvalid},
      {"EncryptDataWithSymmKey leaves its checks to the operation",
       [] { return QLWT_EncryptDataWithSymmKey("", "", "", "", &out); }, kInvalid, kInvalid},
      {"VerifyIdentifyUserCert empty id", [] { return QLWT_VerifyIdentifyUserCert(0, 1, "pw", 0, ""); }, kInvalid,
       kInvalid},
      {"VerifyIdentifyUserCert index 0", [] { return QLWT_VerifyIdentifyUserCert(0, 0, "pw", 0, "id"); }, kInvalid,
       kInvalid},
      {"GetRValueFromKey empty password", [] { return QLWT_GetRValueFromKey(1, "", &out); }, kInvalid, kInvalid},
  };
}

// ImportPfxCert refuses medium 0, and refuses medium 3 with an empty pin. Medium 6 with an empty
// password gives the same kInvalid, so a change to either check shows up here.
std::vector<CallCase> ManagementCases() {
  return {
      {"GetPfxCertList empty password", [] { return QLWT_GetPfxCertList("cA==", ""); }, kInvalid, kInvalid},
      {"GetPfxCertListString empty pfx", [] { return QLWT_GetPfxCertListString("", "pw"); }, kInvalid, kInvalid},
      {"ExportPfxCertToTmpfile index 0", [] { return QLWT_ExportPfxCertToTmpfile(nullptr, 0, "pw", dst); },
       kInvalid, kInvalid},
      {"ExportPfxCertString_Tavro empty password", [] { return QLWT_ExportPfxCertString_Tavro(1, "", &out); },
       kInvalid, kInvalid},
      {"ImportPfxCert medium 0", [] { return QLWT_ImportPfxCert("p", "pw", 0, 0, ""); }, kInvalid, kInvalid},
      {"ImportPfxCert smart card without pin", [] { return QLWT_ImportPfxCert("p", "pw", 3, 0, ""); }, kInvalid,
       kInvalid},
      {"ImportPfxCert USIM passes without password; the import wants one", [] {
         // Medium 6 with no password: the row expects kInvalid both as the result and as the last
         // error, whichever step does the refusing.
         return QLWT_ImportPfxCert("p", "", 6, 0, "");
       },
       kInvalid, kInvalid},
      {"ImportPfxCertString empty password", [] { return QLWT_ImportPfxCertString("x", "", 5, 0, ""); }, kInvalid,
       kInvalid},
      {"ImportPfxCertString_Tavro empty pfx password",
       [] { return QLWT_ImportPfxCertString_Tavro("x", "", "c", 5, 0, ""); }, kInvalid, kInvalid},
      {"CopyCert index 0", [] { return QLWT_CopyCert(0, "pw", 1, 1, ""); }, kInvalid, kInvalid},
      {"CopyCert drive -1", [] { return QLWT_CopyCert(1, "pw", 1, -1, ""); }, kInvalid, kInvalid},
      {"DeleteCert empty password", [] { return QLWT_DeleteCert(1, ""); }, kInvalid, kInvalid},
      {"ChangeUserCertPassword index 0", [] { return QLWT_ChangeUserCertPassword(0, "a", "b"); }, kInvalid,
       kInvalid},
      {"CheckPasswdCombination empty", [] { return QLWT_CheckPasswdCombination("", 8, 64, 0); }, kInvalid,
       kInvalid},
      {"CheckNewPasswdCombination empty", [] { return QLWT_CheckNewPasswdCombination("", "x", 8, 64, 0); },
       kInvalid, kInvalid},
  };
}

// The last row is the only one marked keepsEarlier. Its unsupported answer is added to the seeded
// record instead of replacing it, so the message must start with "stale \n". A null page id is
// refused the same way as an empty input id.
std::vector<CallCase> AuthorityAndKeyboardCases() {
  return {
      {"IssueCertificate empty auth code", [] { return QLWT_IssueCertificate("r", "", "pw", "pw", 5, 0, ""); },
       kInvalid, kInvalid},
      {"IssueCertificate medium 0", [] { return QLWT_IssueCertificate("r", "a", "pw", "pw", 0, 0, ""); }, kInvalid,
       kInvalid},
      {"RenewCertificate index 0", [] { return QLWT_RenewCertificate(0, "o", "n", "n"); }, kInvalid, kInvalid},
      {"RenewCertificate empty new password", [] { return QLWT_RenewCertificate(1, "o", "", ""); }, kInvalid,
       kInvalid},
      {"CheckConnectCaSvr empty dir host", [] { return QLWT_CheckConnectCaSvr("ca", 1, "", 2); }, kInvalid,
       kInvalid},
      {"CheckConnectCaSvr dir port 0", [] { return QLWT_CheckConnectCaSvr("ca", 1, "dir", 0); }, kInvalid,
       kInvalid},
      {"SetSystemTime port 0", [] { return QLWT_SetSystemTimeFromTimeServer("h", 0); }, kInvalid, kInvalid},
      {"SetSystemTime empty host", [] { return QLWT_SetSystemTimeFromTimeServer("", 37); }, kInvalid, kInvalid},
      {"SetKeyboardModule -1", [] { return QLWT_SetKeyboardModule(-1); }, kInvalid, kInvalid},
      {"SetSecureField vendor 0", [] { return QLWT_SetSecureField(0, "d"); }, kInvalid, kInvalid},
      {"SetSecureField empty data", [] { return QLWT_SetSecureField(1, ""); }, kInvalid, kInvalid},
      {"GetAhnlabEncData empty input id", [] { return QLWT_GetAhnlabEncData("p", "", &out); }, kInvalid, kInvalid},
      {"GetAhnlabEncData null page id", [] { return QLWT_GetAhnlabEncData(nullptr, "i", &out); }, kInvalid,
       kInvalid},
      {"GetAhnlabEncData reaches", [] { return QLWT_GetAhnlabEncData("p", "i", &out); }, kUnsupported,
       kUnsupported, true},
  };
}

// SetUSIMOptions returns 0 whether it refuses or reaches the operation; only the last error tells
// the two apart (kInvalid or kUnsupported). RecoverFromUSB lets index 0 through to the unsupported
// answer. The count-like queries return -1 here because no GPKI kind is on, yet they record
// kUnsupported.
std::vector<CallCase> DeviceCases() {
  return {
      {"BackupedDriveName index 0", [] { return QLWT_GetBackupedDriveName(0, dst); }, kInvalid, kInvalid},
      {"HSMInstallDriverName index 0", [] { return QLWT_GetHSMInstallDriverName(0, dst); }, kInvalid, kInvalid},
      {"SDDriverName index 0", [] { return QLWT_GetSDDriverName(0, dst); }, kInvalid, kInvalid},
      {"SDDriverName reaches", [] { return QLWT_GetSDDriverName(1, dst); }, kUnsupported, kUnsupported},
      {"CheckPinNumberHsm index -1", [] { return QLWT_CheckPinNumberHsm(-1, "1"); }, kInvalid, kInvalid},
      {"SetUBIKeyEnvInfo empty url", [] { return QLWT_SetUBIKeyEnvInfo("v", "s", "x", ""); }, kInvalid, kInvalid},
      {"SetUSIMOptions refused still 0", [] { return QLWT_SetUSIMOptions(0, 1, "u", "ip", 1, "d"); }, 0, kInvalid},
      {"SetUSIMOptions reaches, 0", [] { return QLWT_SetUSIMOptions(1, 1, "u", "ip", 1, "d"); }, 0, kUnsupported},
      {"BackupToUSB drive 0", [] { return QLWT_BackupToUSB(1, 0, "pw"); }, kInvalid, kInvalid},
      {"BackupToUSB reaches", [] { return QLWT_BackupToUSB(1, 1, "pw"); }, kUnsupported, kUnsupported},
      {"GetBackupedSlotNum drive 0", [] {
         // n is seeded with 7, but this row checks only the result and the last error. The check
         // that counts are never written is in the backup-slot test.
         int n = 7;
         return QLWT_GetBackupedSlotNum(0, &n);
       },
       kInvalid, kInvalid},
      {"GetBakupedCert slot 0", [] { return QLWT_GetBakupedCert(0, &out); }, kInvalid, kInvalid},
      {"RecoverFromUSB empty password", [] { return QLWT_RecoverFromUSB(0, 1, ""); }, kInvalid, kInvalid},
      {"RecoverFromUSB index 0 passes", [] { return QLWT_RecoverFromUSB(0, 1, "pw"); }, kUnsupported,
       kUnsupported},
      {"GetTokenInfo", [] { return QLWT_GetTokenInfo(0, &out); }, kUnsupported, kUnsupported},
      {"GetBackupedListNum", [] { return QLWT_GetBackupedListNum(); }, kUnsupported, kUnsupported},
      {"IsSecureDiskInstlled without GPKI", [] { return QLWT_IsSecureDiskInstlled(); }, -1, kUnsupported},
      {"IsUBIkeyInstalled without GPKI", [] { return QLWT_IsUBIkeyInstalled(); }, -1, kUnsupported},
      {"GetSDListNum without GPKI", [] { return QLWT_GetSDListNum(); }, -1, kUnsupported},
      {"GetHSMInstallListNum without GPKI", [] { return QLWT_GetHSMInstallListNum(0); }, -1, kUnsupported},
      {"CheckSmartCard", [] { return QLWT_CheckSmartCard(); }, kUnsupported, kUnsupported},
  };
}

// The expected message is chosen by the row's lastError: the fixed refusal text, the fixed
// unsupported text, or KoreanErrorText for any other code. Each expectation carries the row name,
// so a failure points at its row.
void RunCases(const std::vector<CallCase>& cases) {
  for (const CallCase& c : cases) {
    // A stale record must not survive the call: seed one of another code.
    g_qlwtoolkit.clearLastError();
    // Recording can add to an existing record (see keepsEarlier). Clearing first makes the seeded
    // message exactly "stale", so the expected "stale \n" prefix is predictable.
    g_qlwtoolkit.setLastError(12345, "stale");
    const int got = c.call();
    EXPECT_EQ(c.result, got) << c.name;
    EXPECT_EQ(c.lastError, QLWT_GetLastErrorCode()) << c.name;
    const std::string expected = c.lastError == kInvalid       ? kInvalidText
                                 : c.lastError == kUnsupported ? kUnsupportedText
                                                               : qlwtoolkitV2::KoreanErrorText(c.lastError);
    EXPECT_EQ(c.keepsEarlier ? "stale \n" + expected : expected, LastMessage()) << c.name;
  }
}

// The six groups run as separate tests, so a failure names its group and the fixture resets
// language and PKI kinds between them.
TEST_F(InterfaceTest, ListAndSelectionEntryPointsRefuseOnTheirFirstFailingCheck) { RunCases(ListCases()); }
TEST_F(InterfaceTest, SigningEntryPointsRefuseOnTheirFirstFailingCheck) { RunCases(SigningCases()); }
TEST_F(InterfaceTest, EnvelopeAndDataEntryPointsRefuseOnTheirFirstFailingCheck) { RunCases(EnvelopeCases()); }
TEST_F(InterfaceTest, ManagementEntryPointsRefuseOnTheirFirstFailingCheck) { RunCases(ManagementCases()); }
TEST_F(InterfaceTest, AuthorityAndKeyboardEntryPointsRefuseOnTheirFirstFailingCheck) {
  RunCases(AuthorityAndKeyboardCases());
}
TEST_F(InterfaceTest, DeviceEntryPointsRefuseOrAnswerNotSupported) { RunCases(DeviceCases()); }

// SetCAInfo returns nothing but records kInvalid for port 0. CheckConnectCaSvr refuses an empty
// directory host. Neither refusal may replace the host and port stored by the first call.
TEST_F(InterfaceTest, RefusedCallsLeaveTheObjectsSettingsAlone) {
  QLWT_SetCAInfo("ca.example", 4502);
  QLWT_SetCAInfo("other.example", 0);
  EXPECT_EQ(kInvalid, QLWT_GetLastErrorCode());
  EXPECT_EQ(kInvalid, QLWT_CheckConnectCaSvr("third.example", 1, "", 389));
  EXPECT_EQ("ca.example", g_qlwtoolkit.CAHost());
  EXPECT_EQ(4502, g_qlwtoolkit.CAPort());
  // Passing checks store both servers before the connection test, which
  // stops at the CA server: a bound port that does not listen refuses it.
  const int bound = socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialising leaves sin_port at 0, so bind picks a free loopback port, and getsockname
  // then reads that port back.
  struct sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ASSERT_EQ(0, bind(bound, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa));
  ASSERT_EQ(0, getsockname(bound, reinterpret_cast<struct sockaddr*>(&sa), &len));
  const int refusing = ntohs(sa.sin_port);
  // Nothing listens on the bound port, so the connection to the CA server is refused and the call
  // answers 70000000. The four stored values are checked afterwards.
  EXPECT_EQ(70000000, QLWT_CheckConnectCaSvr("127.0.0.1", refusing, "dir.example", 389));
  // The socket is closed only after the call, so the port stays taken and cannot be picked up by
  // another socket in the meantime.
  close(bound);
  EXPECT_EQ("127.0.0.1", g_qlwtoolkit.CAHost());
  EXPECT_EQ(refusing, g_qlwtoolkit.CAPort());
  EXPECT_EQ("dir.example", g_qlwtoolkit.CADirHost());
  EXPECT_EQ(389, g_qlwtoolkit.CADirPort());
}

// QLWT_GetSecretReturnValue copies the text out and then empties the string. The test keeps the
// old data pointer so it can see whether the bytes were overwritten or just released.
TEST_F(InterfaceTest, OpenedTextIsClearedOnceCopiedOut) {
  std::string text(64, 's');
  const char* bytes = text.data();  // clear() keeps this buffer for text
  char* out = nullptr;
  EXPECT_EQ(0, qlwtoolkitV2::QLWT_GetSecretReturnValue(text, &out));
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(std::string(64, 's'), out);
  EXPECT_TRUE(text.empty());
  // All 64 bytes read through the saved pointer are zero, so the text was wiped before the string
  // was cleared.
  EXPECT_EQ(std::string(64, '\0'), std::string(bytes, 64));
  QLWT_Free(reinterpret_cast<void**>(&out));
  // A failed copy (no output place) clears the text all the same.
  text.assign(64, 's');
  bytes = text.data();
  // With no output place the call returns kInvalid, and the text is wiped all the same.
  EXPECT_EQ(kInvalid, qlwtoolkitV2::QLWT_GetSecretReturnValue(text, nullptr));
  EXPECT_EQ(std::string(64, '\0'), std::string(bytes, 64));
}

TEST_F(InterfaceTest, TextOutputIsACallocCopyWithTwoZeroBytesOrLeftUntouchedWhenEmpty) {
  char* out = nullptr;
  EXPECT_EQ(0, qlwtoolkitV2::QLWT_GetReturnValue("abc", &out));
  ASSERT_NE(nullptr, out);
  // Comparing 5 bytes covers "abc" plus the two zero bytes the calloc copy adds after it.
  EXPECT_EQ(0, memcmp(out, "abc\0\0", 5));
  QLWT_Free(reinterpret_cast<void**>(&out));
  // QLWT_Free sets the caller's pointer to null, so the second call on the next line gets null and
  // does nothing.
  EXPECT_EQ(nullptr, out);
  QLWT_Free(reinterpret_cast<void**>(&out));  // already null: nothing happens
  EXPECT_EQ(nullptr, out);

  // Empty text: the output stays as it was and the current code comes back.
  EXPECT_EQ(kInvalid, QLWT_GetDiskDriveName(0, nullptr));
  EXPECT_EQ(kInvalid, qlwtoolkitV2::QLWT_GetReturnValue("", &out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(InterfaceTest, BufferOutputCopiesWithTerminatorAndRefusesWhatWouldOverflow) {
  char dst[8];
  memset(dst, 'x', sizeof dst);
  // "abc" needs 4 bytes with its terminator, which fits in 8.
  EXPECT_EQ(0, qlwtoolkitV2::QLWT_GetReturnValue("abc", dst, sizeof dst));
  EXPECT_STREQ("abc", dst);

  memset(dst, 'x', sizeof dst);
  // "12345678" needs 9 bytes with its terminator, more than the 8 given. The call answers 40040000
  // and writes nothing, so dst[0] keeps its 'x'.
  EXPECT_EQ(40040000, qlwtoolkitV2::QLWT_GetReturnValue("12345678", dst, sizeof dst));
  EXPECT_EQ('x', dst[0]);

  // QLWT_GetDiskDriveName(0, buf) refuses and leaves buf as it was.
  char name[256];
  memset(name, 'y', sizeof name);
  EXPECT_EQ(kInvalid, QLWT_GetDiskDriveName(0, name));
  EXPECT_EQ('y', name[0]);
}

// The slot and count outputs keep their seeded values whether the call refuses drive 0 or reaches
// the unsupported operation with drive 1.
TEST_F(InterfaceTest, CountOutputsOfTheUnsupportedBackupQueriesAreNeverWritten) {
  int slot = 77;
  EXPECT_EQ(kInvalid, QLWT_GetBackupedSlot(0, &slot));
  EXPECT_EQ(77, slot);
  EXPECT_EQ(kUnsupported, QLWT_GetBackupedSlot(1, &slot));
  EXPECT_EQ(77, slot);
  int count = 5;
  EXPECT_EQ(kUnsupported, QLWT_GetBackupedSlotNum(1, &count));
  EXPECT_EQ(5, count);
}

// After the list is cleared, index 3 finds no certificate. The call returns 45010000, records it,
// and leaves both outputs null. Index 0 is refused as input instead, so indexes start at 1.
TEST_F(InterfaceTest, SignCertLookupPastTheListAnswersNoCertificateAndLeavesOutputsNull) {
  char* cert = nullptr;
  char* path = nullptr;
  QLWT_ClearAllUserCertList();
  EXPECT_EQ(45010000, QLWT_GetUserSignCertFromCertList(3, &cert, &path));
  EXPECT_EQ(nullptr, cert);
  EXPECT_EQ(nullptr, path);
  EXPECT_EQ(45010000, QLWT_GetLastErrorCode());
  EXPECT_EQ(kInvalid, QLWT_GetUserSignCertFromCertList(0, &cert, &path));
}

// While a GPKI kind is on, these queries return kUnsupported instead of -1. Once NPKI alone is
// back, they return -1 again, but kUnsupported is still what gets recorded.
TEST_F(InterfaceTest, CountLikeDeviceQueriesAnswerTheCodeInsteadOfMinusOneWhileAGPKIKindIsOn) {
  QLWT_SetPKI("GPKIC2");
  EXPECT_EQ(kUnsupported, QLWT_GetSDListNum());
  EXPECT_EQ(kUnsupported, QLWT_IsSecureDiskInstlled());
  EXPECT_EQ(kUnsupported, QLWT_GetHSMInstallListNum(1));
  QLWT_SetPKI("NPKI");
  EXPECT_EQ(-1, QLWT_IsSecureDiskInstlled());
  EXPECT_EQ(kUnsupported, QLWT_GetLastErrorCode());
}

// Language 1 is set before each out-of-range value, so the fall back to 0 can be seen. getLanuage
// reports 0 for both 7 and -3.
TEST_F(InterfaceTest, LanguageOtherThanOneIsKoreanAndEnglishTextsFollowTheAskedCode) {
  QLWT_SetLanguage(1);
  QLWT_SetLanguage(7);
  EXPECT_EQ(0, g_qlwtoolkit.getLanuage());
  QLWT_SetLanguage(1);
  QLWT_SetLanguage(-3);
  EXPECT_EQ(0, g_qlwtoolkit.getLanuage());

  // This records kInvalid, so the Korean answer at the end can be shown to come from the record
  // and not from the asked code 45010000.
  QLWT_GetDiskDriveName(0, nullptr);  // records 40030000
  QLWT_SetLanguage(1);
  char buf[256];
  // In English the text follows the asked code, and an unknown code such as 1234 gives an empty
  // string.
  QLWT_GetLastErrorMessage(45010000, buf);
  EXPECT_STREQ("Error! Failed to find cert. ", buf);
  QLWT_GetLastErrorMessage(1234, buf);
  EXPECT_STREQ("", buf);
  QLWT_SetLanguage(0);
  QLWT_GetLastErrorMessage(45010000, buf);
  EXPECT_STREQ(kInvalidText, buf);
}

TEST_F(InterfaceTest, SetPKISwitchesExactlyTheNamedKindsWithoutTouchingTheLastError) {
  QLWT_GetDiskDriveName(0, nullptr);
  // Kinds are bar-separated and matched without regard to case. Naming GPKIC1 and mpki turns off
  // NPKI and turns on GPKI and MPKI. The last error recorded just before stays in place.
  QLWT_SetPKI("GPKIC1|mpki");
  EXPECT_EQ(kInvalid, QLWT_GetLastErrorCode());
  EXPECT_EQ(0, g_qlwtoolkit.IsPKITypeSetAs("NPKI"));
  EXPECT_EQ(1, g_qlwtoolkit.IsPKITypeSetAs("gpki"));
  EXPECT_EQ(1, g_qlwtoolkit.IsPKITypeSetAs("MPKI"));
  // IsValiedPKI returns 0 for 12 and kUnsupported for 11, and it records the latter as the last
  // error.
  EXPECT_EQ(0, g_qlwtoolkit.IsValiedPKI(12));
  EXPECT_EQ(kUnsupported, g_qlwtoolkit.IsValiedPKI(11));
  EXPECT_EQ(kUnsupported, QLWT_GetLastErrorCode());
  // What a selection answers depends on the medium of the last listing, so
  // the hard disk is listed here whatever earlier tests listed. With MPKI on,
  // a positive index passes the selection check without a password and the
  // empty field is what fails; without MPKI the missing password is refused.
  EXPECT_NE(-1, QLWT_GetAllUserCertListNum(5, 0, "")) << QLWT_GetLastErrorCode();
  EXPECT_EQ(kKeyboardData, QLWT_SetCurrentUserCertSet(1, ""));
  QLWT_SetPKI("GPKIC1");
  EXPECT_EQ(kInvalid, QLWT_SetCurrentUserCertSet(1, ""));
  // An empty kinds text turns every kind off. IsPKITypeSetAs then returns 0 for each of the four
  // known names and -1 for a name it does not know.
  QLWT_SetPKI("");
  for (const char* kind : {"NPKI", "GPKI", "MPKI", "MilPKI"}) EXPECT_EQ(0, g_qlwtoolkit.IsPKITypeSetAs(kind));
  EXPECT_EQ(-1, g_qlwtoolkit.IsPKITypeSetAs("XPKI"));
}

// Modes 0 and 40 must give the same text. A non-empty text must end with a bar, and a successful
// call records 0 as the last error.
TEST_F(InterfaceTest, MacAddressIsACallocTextOfOneAddressAndABarWhateverTheMode) {
  char* a = nullptr;
  char* b = nullptr;
  EXPECT_EQ(0, QLWT_GetMacAddress(0, &a));
  EXPECT_EQ(0, QLWT_GetMacAddress(40, &b));
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_STREQ(a, b);
  const std::string text(a);
  if (!text.empty()) {
    EXPECT_EQ('|', text.back()) << text;
  }
  EXPECT_EQ(0, QLWT_GetLastErrorCode());
  QLWT_Free(reinterpret_cast<void**>(&a));
  QLWT_Free(reinterpret_cast<void**>(&b));
}

TEST_F(InterfaceTest, AnEntryPointWaitsWhileAnotherThreadHoldsTheLibraryLock) {
  std::atomic<bool> done{false};
  std::thread other;
  {
    // The test holds the library's own lock through lock_guard. The other thread's entry point has
    // to wait for it, so done stays false until this scope ends.
    std::lock_guard<qlwtoolkitV2::LibraryLock> hold(qlwtoolkitV2::QLWTLock());
    other = std::thread([&] {
      QLWT_GetLastErrorCode();
      done = true;
    });
    // The 50 ms sleep is only a window: an entry point that skipped the lock would almost surely
    // finish within it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done) << "entry point ran while the lock was held";
  }
  other.join();
  EXPECT_TRUE(done);
}

TEST_F(InterfaceTest, TwoThreadsCallingAtOnceKeepEveryResultWellFormed) {
  std::atomic<int> bad{0};
  auto worker = [&](int seed) {
    char buf[256];
    // The seed shifts the six-way rotation, so the two threads make different calls at the same
    // moment.
    for (int i = 0; i < 300; ++i) {
      switch ((i + seed) % 6) {
        case 0:
          if (QLWT_SetCurrentUserCertSet(0, "pw") != kInvalid) ++bad;
          break;
        case 1:
          if (QLWT_CheckSmartCard() != kUnsupported) ++bad;
          break;
        case 2:
          QLWT_GetLastErrorMessage(0, buf);
          if (strlen(buf) > 255) ++bad;
          break;
        case 3:
          // Seed 1 also turns GPKI on, so calls on the other thread run while the kinds keep
          // changing.
          QLWT_SetPKI(seed ? "NPKI|GPKI" : "NPKI");
          break;
        case 4: {
          char* mac = nullptr;
          // Only seed 0 reaches this call. i ≡ 4 (mod 30) implies i ≡ 4 (mod 6), which is case 4
          // for seed 0 but case 5 for seed 1. That makes ten calls, at i = 4, 34, …, 274.
          if (i % 30 == 4) {
            if (QLWT_GetMacAddress(0, &mac) != 0) ++bad;
            QLWT_Free(reinterpret_cast<void**>(&mac));
          }
          break;
        }
        default: {
          // The calls in this loop can only leave 0, kInvalid or kUnsupported. Any other code read
          // here means a record was torn between threads.
          const int code = QLWT_GetLastErrorCode();
          if (code != 0 && code != kInvalid && code != kUnsupported) ++bad;
        }
      }
    }
  };
  std::thread a(worker, 0);
  std::thread b(worker, 1);
  a.join();
  b.join();
  EXPECT_EQ(0, bad.load());
}

}  // namespace
