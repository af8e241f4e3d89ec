#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <string>

#include "QLWPKeyboard.h"
#include "QLWPStoreFile.h"
#include "QLWPStorePKI.h"
#include "QLWTErrorCodes.h"
#include "QLWTLog.h"
#include "QLWToolkit.h"
#include "StoreTestSupport.h"
#include "WebToolkitTestHome.h"

namespace qlwtoolkitV2 {
namespace {

namespace fs = std::filesystem;
using storetest::Fixture;
using storetest::MakeSet;
using storetest::Password;
using storetest::ScopedEnv;
using storetest::Shell;
using storetest::Slurp;
using storetest::Spit;
using storetest::TreeOf;

std::string Base64Of(const std::string& bytes) {
  return storepki::Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// A fresh store and keyboard material in the test program's home (whose
// log the toolkit keeps open), and a scratch folder.
struct Home {
  std::string base = storetest::MakeTempDir();
  std::string home = testing::TestHome();
  std::string npki = home + "/Library/Preferences/NPKI";
  ScopedEnv volumes{"QUELLON_VOLUMES", base + "/volumes"};
  Home() {
    Clean();
    fs::create_directories(npki);
  }
  ~Home() {
    Clean();
    fs::remove_all(base);
  }
  void Clean() {
    fs::remove_all(npki);
    fs::remove_all(QLWPKeyboard::Folder());
  }

  // The text protected as a page protects it for the toolkit's vendor.
  std::string Field(QLWToolkit& t, const std::string& text) {
    const std::string key = t.GetSecureKeyForKeyboard();
    EXPECT_FALSE(key.empty()) << t.getLastErrorMessage();
    Spit(base + "/key.pem", key);
    const char* mode = t.KeyboardVendor() == 1 ? "rsa" : "cms";
    return Shell(std::string(QUELLON_PYTHON) + " " + QUELLON_SOURCE_DIR + "/webtoolkit/testdata/keyboard_field.py " +
                 mode + " " + base + "/key.pem '" + text + "'");
  }
};

std::string Open(QLWToolkit& t, const std::string& field) {
  QLWPSecureText plain;
  EXPECT_EQ(0, t.DecryptKeyboardData(field, plain));
  return plain.str();
}

TEST(Keyboard, Vendor1FieldsOpenAndAnythingElseOpensToNothing) {
  Home h;
  QLWToolkit t;
  ASSERT_EQ(0, t.SetKeyboardModule(1));
  const std::string key = t.GetSecureKeyForKeyboard();
  const std::string begin = "-----BEGIN RSA PUBLIC KEY-----", end = "-----END RSA PUBLIC KEY-----";
  ASSERT_EQ(0u, key.find(begin));
  ASSERT_EQ(key.size() - end.size(), key.rfind(end));
  EXPECT_EQ(360u, key.size() - begin.size() - end.size());
  EXPECT_EQ(std::string::npos, key.find('\n'));
  EXPECT_EQ(Password(), Open(t, h.Field(t, Password())));
  // The opened text ends at its first zero byte.
  EXPECT_EQ("ab", Open(t, h.Field(t, "hex:6162006364")));
  const std::string good = h.Field(t, "x");
  for (const std::string& garbage : {std::string("!!!"), Base64Of(std::string(100, 'a')),
                                     Base64Of(std::string(256 + 16, 'b')), Base64Of(std::string(255, 'c')),
                                     good.substr(0, good.size() - 8), std::string("A")})
    EXPECT_EQ("", Open(t, garbage)) << garbage.substr(0, 40);
  // Three fields on one keyboard object; an empty one is left empty.
  QLWPSecureText a, b, c;
  EXPECT_EQ(0, t.DecryptKeyboardData(h.Field(t, "first").c_str(), h.Field(t, "second").c_str(), "", a, b, c));
  EXPECT_EQ("first", a.str());
  EXPECT_EQ("second", b.str());
  EXPECT_TRUE(c.empty());
}

TEST(Keyboard, Vendor0FieldsAreEnvelopesToThisInstallationsCertificate) {
  Home h;
  QLWToolkit t;
  ASSERT_EQ(0, t.SetKeyboardModule(0));
  EXPECT_EQ(Password(), Open(t, h.Field(t, Password())));
  EXPECT_EQ("", Open(t, ""));
  EXPECT_EQ("", Open(t, "garbage"));
  // An envelope to another certificate does not open.
  const std::string other = Shell("openssl x509 -in " + Fixture("sign.crt") + " -outform DER | base64 -w0");
  Spit(h.base + "/other.pem", "-----BEGIN CERTIFICATE-----" + other + "-----END CERTIFICATE-----");
  const std::string foreign = Shell(std::string(QUELLON_PYTHON) + " " + QUELLON_SOURCE_DIR +
                                    "/webtoolkit/testdata/keyboard_field.py cms " + h.base + "/other.pem secret");
  EXPECT_EQ("", Open(t, foreign));
  // The certificate is a proper self-signed one.
  const std::string line = t.GetSecureKeyForKeyboard();
  Spit(h.base + "/kb.b64", line.substr(27, line.size() - 27 - 25));
  Shell("base64 -d " + h.base + "/kb.b64 | openssl x509 -inform DER -out " + h.base + "/kb.pem");
  EXPECT_NE(std::string::npos, Shell("openssl verify -CAfile " + h.base + "/kb.pem " + h.base + "/kb.pem 2>&1")
                                   .find(": OK"));
  // Vendors 2 and 3 give no key; 2 says it is not supported.
  ASSERT_EQ(0, t.SetKeyboardModule(2));
  EXPECT_EQ("", t.GetSecureKeyForKeyboard());
  EXPECT_EQ(kErrNotSupported, t.getLastErrorCode());
  EXPECT_EQ(kErrNotSupported, t.SetKeyboardModule(4));
  EXPECT_EQ(2, t.KeyboardVendor());
}

TEST(Keyboard, OneKeyPerInstallationKeptAcrossRestartsAndPrivateToTheUser) {
  Home h;
  std::string first;
  {
    QLWToolkit t;
    t.SetKeyboardModule(1);
    first = t.GetSecureKeyForKeyboard();
  }
  QLWToolkit again;
  again.SetKeyboardModule(1);
  EXPECT_EQ(first, again.GetSecureKeyForKeyboard());
  struct stat st;
  ASSERT_EQ(0, stat(QLWPKeyboard::Folder().c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  for (const char* name : {"keyboard.der", "keyboard.key", "keyboard.pwd"}) {
    ASSERT_EQ(0, stat((QLWPKeyboard::Folder() + "/" + name).c_str(), &st)) << name;
    EXPECT_EQ(0600u, st.st_mode & 0777) << name;
  }
  // Another installation (no material yet) has another key.
  h.Clean();
  QLWToolkit elsewhere;
  elsewhere.SetKeyboardModule(1);
  EXPECT_NE(first, elsewhere.GetSecureKeyForKeyboard());
}

// Two service processes making the keyboard material at once: the first
// stops between writing the password file and the key file while the
// second runs. The material left behind must still be one pair whose key
// file opens with its password and matches its certificate.
std::string g_raceDir;
int g_renames = 0;

bool WaitFor(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool PauseBeforeKeyRename(const char* step) {
  if (std::string(step) == "rename" && ++g_renames == 2) {
    Spit(g_raceDir + "/first-paused", "");
    WaitFor(g_raceDir + "/second-done");
  }
  return true;
}

TEST(Keyboard, TwoProcessesMakingTheMaterialAtOnceLeaveOnePair) {
  Home h;
  g_raceDir = h.base;
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    storefile::SetStepHook(PauseBeforeKeyRename);
    QLWPKeyboard k;
    _exit(k.GetEncryptKey_RSA().empty() ? 1 : 0);
  }
  const pid_t second = fork();
  ASSERT_GE(second, 0);
  if (second == 0) {
    WaitFor(h.base + "/first-paused");
    QLWPKeyboard k;
    const bool ok = !k.GetEncryptKey_RSA().empty();
    Spit(h.base + "/second-done", "");
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(first, waitpid(first, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(second, waitpid(second, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string dir = QLWPKeyboard::Folder();
  const std::string fromKey = Shell("openssl pkey -inform DER -in " + dir + "/keyboard.key -passin file:" + dir +
                                    "/keyboard.pwd -pubout 2>&1");
  const std::string fromCert = Shell("openssl x509 -inform DER -in " + dir + "/keyboard.der -noout -pubkey 2>&1");
  EXPECT_NE(std::string::npos, fromCert.find("BEGIN PUBLIC KEY"));
  EXPECT_EQ(fromCert, fromKey);
  // And this process opens fields with it.
  QLWToolkit t;
  ASSERT_EQ(0, t.SetKeyboardModule(1));
  EXPECT_EQ(Password(), Open(t, h.Field(t, Password())));
}

struct ListedStore : Home {
  QLWToolkit t;
  std::string set = npki + "/Korvel/USER/cn=Hong";
  ListedStore() {
    MakeSet(npki, "Korvel", "cn=Hong", "sign.der", "sign.seed.key", "km.der", "km.seed.key");
    t.SetPKIKinds("NPKI");
    t.SetKeyboardModule(1);
  }
};

TEST(CertLists, HardDiskListLookupsAndSelection) {
  ListedStore s;
  QLWToolkit& t = s.t;
  ASSERT_EQ(1, t.GetAllUserCertList(5, 0, "")) << t.getLastErrorMessage();
  EXPECT_EQ(5, t.GetStorageMedia());
  EXPECT_EQ(Base64Of(Slurp(Fixture("sign.der"))) + "|" + s.npki + "/Korvel/USER",
            t.GetSignCertFromCertList(1));
  EXPECT_EQ(Base64Of(Slurp(Fixture("km.der"))), t.GetKmCertFromCertList(1));
  EXPECT_EQ("", t.GetSignCertFromCertList(2));
  EXPECT_EQ(kErrNoCert, t.getLastErrorCode());

  const std::string before = TreeOf(s.npki);
  EXPECT_EQ(kErrWrongSignPassword, t.CheckUserCertPassword(1, s.Field(t, "wrong")));
  EXPECT_EQ(kErrWrongSignPassword, t.SetCurrentUserCertSet(1, s.Field(t, "wrong")));
  EXPECT_FALSE(t.certInfo().loaded());
  EXPECT_EQ(before, TreeOf(s.npki));
  EXPECT_EQ(0, t.CheckUserCertPassword(1, s.Field(t, Password())));
  ASSERT_EQ(0, t.SetCurrentUserCertSet(1, s.Field(t, Password())));
  EXPECT_TRUE(t.certInfo().loaded());
  EXPECT_EQ(Password(), t.certInfo().getPasswd().str());
  EXPECT_EQ(5, t.certInfo().medium());
  EXPECT_EQ(Slurp(s.set + "/signPri.key").size(), t.certInfo().getSignPrikey().length);
  std::string path;
  EXPECT_EQ(0, t.GetCertPath(5, path));
  EXPECT_EQ(s.set, path);
  EXPECT_EQ(before, TreeOf(s.npki));

  // Fields that do not open are the page's problem to hear about.
  EXPECT_EQ(kErrKeyboardData, t.CheckUserCertPassword(1, "not a field"));
  t.SetKeyboardModule(2);
  EXPECT_EQ(kErrKeyboardData, t.CheckUserCertPassword(1, "anything"));
  t.SetKeyboardModule(1);
  // A password above 511 bytes is not kept.
  EXPECT_EQ(kErrInvalidInput, t.SetCurrentUserCertSet(1, s.Field(t, std::string(512, 'p'))));

  // A new listing drops the selection and its password.
  EXPECT_EQ(1, t.GetAllUserCertList(5, 0, ""));
  EXPECT_FALSE(t.certInfo().loaded());
  EXPECT_TRUE(t.certInfo().getPasswd().empty());

  // The USIM query answers "not supported" and leaves the listed set
  // selectable: it switches no medium another page relies on.
  EXPECT_EQ(kErrNotSupported, t.IsInstalledUSIMModule(0, 0));
  EXPECT_EQ(5, t.GetStorageMedia());
  EXPECT_EQ(0, t.SetCurrentUserCertSet(1, s.Field(t, Password()))) << t.getLastErrorMessage();
  EXPECT_TRUE(t.certInfo().loaded());
}

TEST(CertLists, PfxEntriesAreSelectedOnlyWithThePfxPassword) {
  ListedStore s;
  QLWToolkit& t = s.t;
  const std::string pfx = Base64Of(Slurp(Fixture("sign.pfx")));
  EXPECT_EQ(-1, t.GetPfxCertStringToCertList(pfx, s.Field(t, "wrong")));
  EXPECT_EQ(kErrWrongPassword, t.getLastErrorCode());
  ASSERT_EQ(1, t.GetPfxCertStringToCertList(pfx, s.Field(t, Password()))) << t.getLastErrorMessage();
  EXPECT_EQ(9, t.GetStorageMedia());
  EXPECT_EQ(kErrWrongSignPassword, t.SetCurrentUserCertSet(1, s.Field(t, "wrong")));
  EXPECT_FALSE(t.certInfo().loaded());
  ASSERT_EQ(0, t.SetCurrentUserCertSet(1, s.Field(t, Password())));
  EXPECT_EQ(1u, t.certInfo().set().caCode);
  std::string path;
  EXPECT_EQ(0, t.GetCertPath(1, path));
  EXPECT_NE(std::string::npos, path.find("o=Korvel")) << path;

  // The file form reads only files a page may name: here the output
  // folder's, beside a store and a home that are not the page's to read.
  ScopedEnv out("QUELLON_EXPORT_DIR", s.base + "/pages");
  const std::string copy = s.base + "/pages/sign.pfx";
  Spit(copy, Slurp(Fixture("sign.pfx")));
  EXPECT_EQ(1, t.GetPfxCertFileToCertList(Base64Of(copy), s.Field(t, Password()))) << t.getLastErrorMessage();
  Spit(s.set + "/copy.pfx", Slurp(Fixture("sign.pfx")));
  ASSERT_EQ(0, mkfifo((s.base + "/pages/pipe.pfx").c_str(), 0600));
  ASSERT_EQ(0, symlink(copy.c_str(), (s.base + "/pages/link.pfx").c_str()));
  ASSERT_EQ(0, symlink((s.set + "/copy.pfx").c_str(), (s.base + "/pages/store.pfx").c_str()));
  for (const std::string& refused : {s.set + "/copy.pfx", s.base + "/pages/../pages/sign.pfx", std::string("sign.pfx"),
                                     s.base + "/pages/pipe.pfx", s.base + "/pages/store.pfx"}) {
    EXPECT_EQ(-1, t.GetPfxCertFileToCertList(Base64Of(refused), s.Field(t, Password()))) << refused;
    EXPECT_EQ(kErrInvalidPath, t.getLastErrorCode()) << refused;
  }
  // A link the user keeps to a PFX elsewhere lists it like the file itself,
  // and the listing is logged by the finder's file form.
  const std::string marker = testing::TestHome() + "/Library/Quellon/quellon.log";
  fs::create_directories(testing::TestHome() + "/Library/Quellon");
  Spit(marker, "");
  EXPECT_EQ(1, t.GetPfxCertFileToCertList(Base64Of(s.base + "/pages/link.pfx"), s.Field(t, Password())))
      << t.getLastErrorMessage();
  remove(marker.c_str());
  EXPECT_NE(std::string::npos,
            Slurp(testing::TestHome() + "/Library/Quellon/qls_" + quellon::LogDate(time(nullptr)) + ".log")
                .find("| QLWPFindCertEtc::GetAllUserCertList_PfxFile - GetAllUserCertList_PfxString, certcnt[1]\n"));
  // A file larger than any PFX is never read into memory.
  Spit(s.base + "/pages/big.pfx", std::string(storefile::kMaxStoreFile + 1, 'x'));
  EXPECT_EQ(-1, t.GetPfxCertFileToCertList(Base64Of(s.base + "/pages/big.pfx"), s.Field(t, Password())));
  EXPECT_EQ(kErrBufferTooSmall, t.getLastErrorCode());
}

}  // namespace
}  // namespace qlwtoolkitV2
