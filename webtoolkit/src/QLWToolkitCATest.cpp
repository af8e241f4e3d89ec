// Certificate issue, renewal, key-management issue and revocation against
// the toolkit's CMP fake CA as a TCP peer on 127.0.0.1, over a certificate
// store in the test home: what is stored, what reaches the CA, and that no
// key is dropped and no old set lost when a save or a confirmation fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QLWPFindCert.h"
#include "QLWPStoreFile.h"
#include "QLWTAPIs.h"
#include "QLWTErrorCodes.h"
#include "StoreTestSupport.h"
#include "WebToolkitTestHome.h"
#include "util/NetTestPeer.h"

namespace qlwtoolkitV2 {
namespace {

namespace fs = std::filesystem;
using storetest::ScopedEnv;
using storetest::Shell;
using storetest::Slurp;
using storetest::Spit;
using storetest::TreeOf;

const std::string kPython = QUELLON_PYTHON;
const std::string kFake = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/rfc2510/testdata/fake_ca.py";
const std::string kPeer = std::string(QUELLON_SOURCE_DIR) + "/webtoolkit/testdata/ca_peer.py";
// Distinct texts, so the log checks find them wherever they leak.
const char kRefNum[] = "REFNUM-77310";
const char kAuthCode[] = "AUTHCODE-55214";
const char kSetPassword[] = "setPass-4411";
const char kNewPassword[] = "newPass-9083";
const char kPolicy[] = "policy=key_size=2048$algorithm=sha256WithRSAEncryption";

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// The fake CA's keys and the user's old set under kSetPassword. Made once
// per build tree and shared by every test process (RSA key generation is
// the slow part): the first one makes them under a lock, the others wait.
const std::string& KeySet() {
  static const std::string dir = [] {
    const std::string d = std::string(QUELLON_BINARY_DIR) + "/testdata/ca-keys";
    fs::create_directories(std::string(QUELLON_BINARY_DIR) + "/testdata");
    Shell("flock " + d + ".lock sh -c 'test -e " + d + "/user.p8 || { rm -rf " + d + ".new && mkdir " + d +
          ".new && " + kPython + " " + kFake + " updkeys " + d + ".new rsa2048-sha256 && " + kPython + " " + kFake +
          " p8 " + d + ".new " + kSetPassword + " && rm -rf " + d + " && mv " + d + ".new " + d + "; }' 2>&1");
    return d;
  }();
  return dir;
}

// The store, the trust-root folder holding the fake CA's certificate, the
// fake CA's keys (with the user's set under kSetPassword) and its peer.
struct CAStore {
  std::string base = storetest::MakeTempDir();
  std::string home = testing::TestHome();
  std::string npki = home + "/Library/Preferences/NPKI";
  std::string recovery = home + "/Library/Quellon/recovery";
  std::string roots = base + "/roots";
  std::string volumes = base + "/volumes";
  std::string keys = base + "/ca";
  ScopedEnv volumesEnv{"QUELLON_VOLUMES", volumes};
  ScopedEnv rootsEnv{"QUELLON_TRUST_ROOTS", roots};
  QLWTAPIs& t = g_qlwtoolkit;
  std::string keyFile;
  std::unique_ptr<qltest::ChildProcess> peer;
  int port = -1;

  explicit CAStore(int vendor = 1) {
    fs::remove_all(npki);
    fs::remove_all(recovery);
    fs::create_directories(npki);
    fs::create_directories(roots);
    fs::create_directories(volumes + "/USB1");
    fs::copy(KeySet(), keys, fs::copy_options::recursive);
    fs::copy_file(keys + "/ca.der", roots + "/ca.der");
    t.ClearAllUserCertList();
    t.SetPKIKinds("NPKI");
    t.SetCAInfo("", 0);
    t.SetKeyboardModule(vendor);
    keyFile = base + "/keyboard.pem";
    Spit(keyFile, t.GetSecureKeyForKeyboard());
  }
  ~CAStore() {
    peer.reset();
    storefile::SetStepHook(nullptr);
    t.ClearAllUserCertList();
    t.SetKeyboardModule(1);
    t.SetCAInfo("", 0);
    fs::remove_all(npki);
    fs::remove_all(recovery);
    fs::remove_all(base);
  }
  // The fake CA on a free port with its options (see serve in fake_ca.py).
  void Start(const std::vector<std::string>& opts) {
    peer.reset();
    fs::remove(keys + "/port");
    fs::remove(keys + "/log");
    std::vector<std::string> argv = {kPython, kPeer, kFake, "serve", keys, std::string("code=") + kAuthCode};
    argv.insert(argv.end(), opts.begin(), opts.end());
    peer.reset(new qltest::ChildProcess(argv));
    const std::string line = qltest::FirstLine(keys + "/port");
    port = line.empty() ? -1 : atoi(line.c_str());
    ASSERT_GT(port, 0);
    t.SetCAInfo("127.0.0.1", port);
  }
  // What the peer saw; "" when nothing connected.
  std::string PeerLog() const { return fs::exists(keys + "/log") ? Slurp(keys + "/log") : ""; }
  // A password field of the current keyboard vendor.
  std::string Field(const std::string& text) {
    auto made = fields.find(text);
    if (made != fields.end()) return made->second;
    const char* mode = t.KeyboardVendor() == 1 ? "rsa" : "cms";
    return fields[text] = Trim(Shell(kPython + " " + QUELLON_SOURCE_DIR + "/webtoolkit/testdata/keyboard_field.py " +
                                     mode + " " + keyFile + " '" + text + "'"));
  }
  std::map<std::string, std::string> fields;
  // The CA folder the set is placed in: a set saved by its DN (an import,
  // a copy, an issue) lands in the folder of its CA name, "Quellon".
  std::string ca = "Korvel";
  std::string SetFolder() const { return npki + "/" + ca + "/USER/cn=holder,o=Quellon"; }
  // The fake CA's user certificate and key as a set on the hard disk,
  // listed and selected.
  // withKm: a key-management pair too (the fake CA's other key).
  void PlaceAndSelect(bool withKm = false) {
    fs::remove_all(npki);
    fs::create_directories(SetFolder());
    fs::copy_file(keys + "/user.der", SetFolder() + "/signCert.der");
    fs::copy_file(keys + "/user.p8", SetFolder() + "/signPri.key");
    if (withKm) {
      fs::copy_file(keys + "/other.der", SetFolder() + "/kmCert.der");
      fs::copy_file(keys + "/other.p8", SetFolder() + "/kmPri.key");
    }
    t.ClearAllUserCertList();
    ASSERT_EQ(1, t.GetAllUserCertList(5, 0, ""));
    ASSERT_EQ(0, t.SetCurrentUserCertSet(1, Field(kSetPassword))) << t.getLastErrorMessage();
  }
  // The recovery folders and their files.
  std::vector<std::string> Recovered() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(recovery, ec))
      if (e.is_regular_file()) out.push_back(e.path().string());
    return out;
  }
};

// The path of the first file called name below root, or "".
std::string FindFile(const std::string& root, const std::string& name) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec))
    if (e.path().filename() == name) return e.path().string();
  return "";
}

// openssl opens the key file with the password.
bool OpensslOpens(const std::string& keyFile, const std::string& password) {
  return system(("openssl pkcs8 -provider legacy -provider default -inform DER -in '" + keyFile +
                 "' -passin pass:'" + password + "' -out /dev/null 2>/dev/null")
                    .c_str()) == 0;
}

// ---- Issue -------------------------------------------------------------------

TEST(QLWToolkitCA, IssueStoresTheSetOnTheHardDiskAndOnAVolume) {
  for (int medium : {5, 1}) {
    SCOPED_TRACE(medium);
    CAStore s;
    s.Start({kPolicy});
    int index = 0;
    std::string root = s.npki;
    if (medium == 1) {
      ASSERT_EQ(1, s.t.GetDiskListNum());
      index = 1;
      root = s.volumes + "/USB1";
    }
    const std::string pw = s.Field(kNewPassword);
    ASSERT_EQ(0, s.t.IssueCertificate(kRefNum, kAuthCode, pw, pw, medium, index, "")) << s.t.getLastErrorMessage();
    EXPECT_EQ(medium, s.t.GetStorageMedia());
    const std::string key = FindFile(root, "signPri.key");
    ASSERT_FALSE(key.empty()) << TreeOf(root);
    const std::string set = fs::path(key).parent_path().string();
    EXPECT_EQ("Korvel", fs::path(set).parent_path().parent_path().filename().string()) << set;
    EXPECT_TRUE(OpensslOpens(key, kNewPassword));
    EXPECT_FALSE(OpensslOpens(key, kSetPassword));
    EXPECT_TRUE(fs::exists(set + "/signCert.der"));
    // The CA's certificates are data of the set, never a trust root.
    EXPECT_NE(std::string::npos, Slurp(set + "/CaPubs").find(Slurp(s.keys + "/ca.der")));
    EXPECT_EQ("ca.der\n", Shell("ls " + s.roots));
    EXPECT_NE(std::string::npos, s.PeerLog().find("recv body=19")) << s.PeerLog();
    EXPECT_TRUE(s.Recovered().empty());
  }
}

TEST(QLWToolkitCA, IssueRefusalsComeBeforeTheExchange) {
  struct Row {
    const char* what;
    int vendor;
    std::string password, confirm;
    int medium;
    int code;
  } rows[] = {
      {"secure disk", 1, kNewPassword, kNewPassword, 7, kErrNotSupported},
      {"mobile phone", 1, kNewPassword, kNewPassword, 4, kErrNotSupported},
      {"confirmation differs, keyboard 1", 1, kNewPassword, "newPass-9084", 5, kErrPasswordConfirm},
      {"confirmation differs, keyboard 0", 0, kNewPassword, "newPass-9084", 5, kErrPasswordConfirm},
      {"7 bytes", 1, "abcd123", "abcd123", 5, kErrPasswordTooShort},
      {"65 bytes", 1, std::string(65, 'a'), std::string(65, 'a'), 5, kErrPasswordTooLong},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CAStore s(r.vendor);
    s.Start({kPolicy});
    EXPECT_EQ(r.code, s.t.IssueCertificate(kRefNum, kAuthCode, s.Field(r.password), s.Field(r.confirm), r.medium,
                                           0, ""));
    EXPECT_EQ(r.code, s.t.getLastErrorCode());
    if (r.medium != 5) {
      EXPECT_EQ(r.medium, s.t.GetStorageMedia());
    }
    EXPECT_EQ("", s.PeerLog());
    EXPECT_EQ("", TreeOf(s.npki));
  }
}

TEST(QLWToolkitCA, IssueWhoseSaveFailsKeepsTheNewKeysInTheRecoveryFolder) {
  CAStore s;
  s.Start({kPolicy});
  // Something that is no folder stands where the set goes.
  fs::create_directories(s.npki + "/Korvel/USER");
  Spit(s.npki + "/Korvel/USER/o=Korvel,cn=issued", "x");
  const std::string pw = s.Field(kNewPassword);
  EXPECT_NE(0, s.t.IssueCertificate(kRefNum, kAuthCode, pw, pw, 5, 0, ""));
  const std::vector<std::string> kept = s.Recovered();
  ASSERT_FALSE(kept.empty()) << TreeOf(s.npki);
  const std::string folder = fs::path(kept[0]).parent_path().string();
  EXPECT_NE(std::string::npos, s.t.getLastErrorMessage().find(folder)) << s.t.getLastErrorMessage();
  EXPECT_TRUE(OpensslOpens(folder + "/signPri.key", kNewPassword));
  EXPECT_TRUE(fs::exists(folder + "/signCert.der"));
  struct stat st = {};
  ASSERT_EQ(0, stat(folder.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  ASSERT_EQ(0, stat(s.recovery.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  ASSERT_EQ(0, stat((folder + "/signPri.key").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // Nothing was confirmed.
  EXPECT_EQ(std::string::npos, s.PeerLog().find("recv body=19")) << s.PeerLog();
}

// A self-signed certificate named as the fake CA's issued ones (python3
// cryptography; the path to write is its argument).
const std::string kOldIssuedCert =
    "import datetime, sys\n"
    "from cryptography import x509\n"
    "from cryptography.x509.oid import NameOID\n"
    "from cryptography.hazmat.primitives import hashes, serialization\n"
    "from cryptography.hazmat.primitives.asymmetric import ec\n"
    "k = ec.generate_private_key(ec.SECP256R1())\n"
    "n = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, \"issued\"),\n"
    "               x509.NameAttribute(NameOID.ORGANIZATION_NAME, \"Korvel\")])\n"
    "t = datetime.datetime.utcnow()\n"
    "c = (x509.CertificateBuilder().subject_name(n).issuer_name(n).public_key(k.public_key()).serial_number(5)\n"
    "     .not_valid_before(t - datetime.timedelta(days=30)).not_valid_after(t + datetime.timedelta(days=10))\n"
    "     .sign(k, hashes.SHA256()))\n"
    "open(sys.argv[1], \"wb\").write(c.public_bytes(serialization.Encoding.DER))\n";

// National user certificates hang below a CA below a root: the fake CA's
// certificate is made again, with its key and name, under a root of its
// own, which only a trusted store puts in the trust-root folder. Before the
// peer starts.
void PutCAUnderARoot(CAStore& s, bool trusted) {
  fs::remove(s.roots + "/ca.der");
  const std::string k = s.keys + "/";
  Spit(k + "ext", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                  "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid:always,issuer:always\n");
  Shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + k + "root.key -out " + k +
        "root.pem -subj /CN=Test-Root -days 30 -addext basicConstraints=critical,CA:TRUE -addext "
        "keyUsage=critical,keyCertSign,cRLSign 2>&1");
  Shell("openssl req -new -key " + k + "ca_key.pem -subj '/CN=Old CA' -out " + k + "ca.csr 2>&1");
  Shell("openssl x509 -req -in " + k + "ca.csr -CA " + k + "root.pem -CAkey " + k + "root.key -set_serial 5 -days 30 "
        "-extfile " + k + "ext -outform DER -out " + k + "ca.der 2>&1");
  if (trusted) Shell("openssl x509 -in " + k + "root.pem -outform DER -out " + s.roots + "/root.der 2>&1");
}

// A CA host is the page's choice: what it issues for the name of a set
// already stored takes that set's place only when a trusted root vouches
// for it, and then the old set waits in the recovery folder.
TEST(QLWToolkitCA, IssueForANameWithASetReplacesItOnlyUnderATrustedRoot) {
  for (bool trusted : {false, true}) {
    SCOPED_TRACE(trusted);
    CAStore s;
    PutCAUnderARoot(s, trusted);
    s.Start({kPolicy});
    // The stored certificate bears the issued name, began a month ago and
    // ends sooner than what the CA issues, so only the root can stand in
    // the way.
    const std::string set = s.npki + "/Korvel/USER/o=Korvel,cn=issued";
    fs::create_directories(set);
    Shell(kPython + " -c '" + kOldIssuedCert + "' '" + set + "/signCert.der'");
    fs::copy_file(s.keys + "/user.p8", set + "/signPri.key");
    const std::string old = Slurp(set + "/signCert.der");
    const std::string before = TreeOf(s.npki);
    const std::string pw = s.Field(kNewPassword);
    const std::string logs = testing::TestHome() + "/Library/Quellon";
    auto traced = [&] {
      std::string all;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(logs, ec))
        if (e.path().filename().string().rfind("qls_", 0) == 0) all += Slurp(e.path().string());
      return all;
    };
    const size_t logged = traced().size();
    const int rc = s.t.IssueCertificate(kRefNum, kAuthCode, pw, pw, 5, 0, "");
    const std::vector<std::string> kept = s.Recovered();
    ASSERT_FALSE(kept.empty());
    const std::string folder = fs::path(kept[0]).parent_path().string();
    EXPECT_NE(std::string::npos, s.t.getLastErrorMessage().find(folder)) << s.t.getLastErrorMessage();
    if (!trusted) {
      EXPECT_EQ(kErrOlderCert, rc) << s.t.getLastErrorMessage();
      EXPECT_EQ(before, TreeOf(s.npki));
      EXPECT_TRUE(OpensslOpens(set + "/signPri.key", kSetPassword));
      // The CA's new keys are kept, under the password just chosen, and
      // nothing was confirmed.
      EXPECT_EQ("issue-", fs::path(folder).filename().string().substr(0, 6));
      EXPECT_TRUE(OpensslOpens(folder + "/signPri.key", kNewPassword));
      EXPECT_EQ(std::string::npos, s.PeerLog().find("recv body=19")) << s.PeerLog();
      // The issue's trace, written with logging off, records the refused
      // step without naming the user's set.
      const std::string added = traced().substr(logged);
      EXPECT_NE(std::string::npos, added.find("IssueCertificate_Disk - CheckSetReplacement, error:[41230000]"))
          << added;
      EXPECT_EQ(std::string::npos, added.find("cn=issued")) << added;
    } else {
      ASSERT_EQ(0, rc) << s.t.getLastErrorMessage();
      EXPECT_NE(old, Slurp(set + "/signCert.der"));
      EXPECT_TRUE(OpensslOpens(set + "/signPri.key", kNewPassword));
      EXPECT_EQ("replaced-", fs::path(folder).filename().string().substr(0, 9));
      EXPECT_EQ(old, Slurp(folder + "/signCert.der"));
      EXPECT_EQ(Slurp(s.keys + "/user.p8"), Slurp(folder + "/signPri.key"));
      EXPECT_NE(std::string::npos, s.PeerLog().find("recv body=19")) << s.PeerLog();
    }
  }
}

// A CA answer without a key-management pair, for a name whose folder holds
// one under another password: that pair leaves the set for the recovery
// copy the message names, so the issue's password opens every key left.
TEST(QLWToolkitCA, AnIssueWithoutAKeyManagementPairTakesAnotherPasswordsPairOutOfTheSet) {
  CAStore s;
  s.Start({kPolicy});
  const std::string set = s.npki + "/Korvel/USER/o=Korvel,cn=issued";
  fs::create_directories(set);
  fs::copy_file(s.keys + "/other.der", set + "/kmCert.der");
  fs::copy_file(s.keys + "/other.p8", set + "/kmPri.key");
  const std::string pw = s.Field(kNewPassword);
  ASSERT_EQ(0, s.t.IssueCertificate(kRefNum, kAuthCode, pw, pw, 5, 0, "")) << s.t.getLastErrorMessage();
  EXPECT_TRUE(OpensslOpens(set + "/signPri.key", kNewPassword));
  EXPECT_FALSE(fs::exists(set + "/kmCert.der"));
  EXPECT_FALSE(fs::exists(set + "/kmPri.key"));
  const std::vector<std::string> kept = s.Recovered();
  ASSERT_FALSE(kept.empty());
  const std::string folder = fs::path(kept[0]).parent_path().string();
  EXPECT_EQ("replaced-", fs::path(folder).filename().string().substr(0, 9));
  EXPECT_NE(std::string::npos, s.t.getLastErrorMessage().find(folder)) << s.t.getLastErrorMessage();
  EXPECT_EQ(Slurp(s.keys + "/other.der"), Slurp(folder + "/kmCert.der"));
  EXPECT_EQ(Slurp(s.keys + "/other.p8"), Slurp(folder + "/kmPri.key"));
  EXPECT_NE(std::string::npos, s.PeerLog().find("recv body=19")) << s.PeerLog();
}

// ---- Renewal -------------------------------------------------------------------

TEST(QLWToolkitCA, RenewalWithAndWithoutANewPassword) {
  // 0: no new password; 1: a new one for the renewal's keys; 2: the
  // service's renewal, which changes the set's password first.
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    const bool withNew = mode != 0;
    CAStore s;
    s.Start({"flow=update", kPolicy});
    s.PlaceAndSelect(withNew);
    const std::string old = Slurp(s.SetFolder() + "/signCert.der");
    const std::string pw = withNew ? s.Field(kNewPassword) : "";
    if (mode == 2) {
      ASSERT_EQ(0, s.t.RenewCertificateWithNewPassword(1, s.Field(kSetPassword), pw, pw)) << s.t.getLastErrorMessage();
    } else {
      ASSERT_EQ(0, s.t.UpdateCertificateEx(pw, pw)) << s.t.getLastErrorMessage();
    }
    EXPECT_NE(old, Slurp(s.SetFolder() + "/signCert.der"));
    EXPECT_TRUE(OpensslOpens(s.SetFolder() + "/signPri.key", withNew ? kNewPassword : kSetPassword));
    // The key-management key the CA left alone follows the new password.
    if (withNew) {
      EXPECT_TRUE(OpensslOpens(s.SetFolder() + "/kmPri.key", kNewPassword));
    }
    EXPECT_NE(std::string::npos, s.PeerLog().find("recv body=19")) << s.PeerLog();
    // No backup and no recovery copy outlive a confirmed renewal.
    EXPECT_EQ("", Shell("ls -A '" + s.SetFolder() + "' | grep QLWP || true"));
    EXPECT_TRUE(s.Recovered().empty());
    QLWPBytesView cert;
    ASSERT_EQ(0, s.t.GetCurrentUserCert(1, &cert));
    EXPECT_EQ(Slurp(s.SetFolder() + "/signCert.der"), std::string(reinterpret_cast<const char*>(cert.data), cert.length));
  }
}

TEST(QLWToolkitCA, RenewalWithADifferingConfirmationIsRefused) {
  for (int vendor : {0, 1}) {
    SCOPED_TRACE(vendor);
    CAStore s(vendor);
    s.Start({"flow=update", kPolicy});
    s.PlaceAndSelect();
    const std::string before = TreeOf(s.npki);
    EXPECT_EQ(kErrPasswordConfirm, s.t.UpdateCertificateEx(s.Field(kNewPassword), s.Field("newPass-9084")));
    EXPECT_EQ(before, TreeOf(s.npki));
    EXPECT_EQ("", s.PeerLog());
  }
}

// The service's renewal under a new password, with each keyboard, with and
// without a confirmation: it either asks the CA (and the set ends renewed
// under the new password) or answers before anything changed, the set
// still opening under its old password. A renewal without a confirmation
// goes on under the new password as typed.
TEST(QLWToolkitCA, ARenewalUnderANewPasswordNeverChangesItAndStopsBeforeTheCA) {
  enum Confirm { kNone, kSame, kDiffering, kUnopenable };
  const struct {
    const char* what;
    int vendor;
    bool rightOld;
    Confirm confirm;
    std::function<void(CAStore&)> setup;
    int code;
  } rows[] = {
      {"keyboard 1 without a confirmation", 1, true, kNone, nullptr, 0},
      {"keyboard 0 without a confirmation", 0, true, kNone, nullptr, 0},
      {"keyboard 1 with the confirmation", 1, true, kSame, nullptr, 0},
      {"keyboard 1, a wrong old password, without a confirmation", 1, false, kNone, nullptr, kErrWrongSignPassword},
      {"keyboard 0, a wrong old password, without a confirmation", 0, false, kNone, nullptr, kErrWrongSignPassword},
      {"keyboard 1, a confirmation that differs", 1, true, kDiffering, nullptr, kErrPasswordConfirm},
      {"keyboard 0, a confirmation that differs", 0, true, kDiffering, nullptr, kErrPasswordConfirm},
      {"keyboard 1, a confirmation that does not open", 1, true, kUnopenable, nullptr, kErrKeyboardData},
      {"no CA server", 1, true, kNone, [](CAStore& s) { s.t.SetCAInfo("", 0); }, kErrInvalidInput},
      {"a CA port without a host", 1, true, kNone, [](CAStore& s) { s.t.SetCAInfo("", s.port); }, kErrInvalidInput},
      {"keyboard 0, a CA port without a host", 0, true, kNone, [](CAStore& s) { s.t.SetCAInfo("", s.port); },
       kErrInvalidInput},
      {"a GPKI kind on", 1, true, kNone, [](CAStore& s) { s.t.SetPKIKinds("NPKI|GPKI"); }, kErrNotSupported},
      {"a store the write test fails on", 1, true, kNone,
       [](CAStore& s) { Spit(s.npki + "/Korvel/USER/QLWPTest", "x"); }, 47010000},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    CAStore s(r.vendor);
    s.Start({"flow=update", kPolicy});
    s.PlaceAndSelect();
    const std::string oldCert = Slurp(s.SetFolder() + "/signCert.der");
    const std::string newField = s.Field(kNewPassword);
    const std::string confirm = r.confirm == kNone        ? std::string()
                                : r.confirm == kSame      ? newField
                                : r.confirm == kDiffering ? s.Field("newPass-9084")
                                                          : std::string("not a field");
    if (r.setup) r.setup(s);
    const std::string before = TreeOf(s.npki);
    const int rc = s.t.RenewCertificateWithNewPassword(1, s.Field(r.rightOld ? kSetPassword : "wrong-4411"),
                                                       newField, confirm);
    const std::string message = s.t.getLastErrorMessage();
    s.t.SetPKIKinds("NPKI");
    EXPECT_EQ(r.code, rc) << message;
    if (r.code == 0) {
      EXPECT_NE(oldCert, Slurp(s.SetFolder() + "/signCert.der"));
      EXPECT_TRUE(OpensslOpens(s.SetFolder() + "/signPri.key", kNewPassword));
      EXPECT_NE(std::string::npos, s.PeerLog().find("recv body=19")) << s.PeerLog();
    } else {
      EXPECT_EQ(before, TreeOf(s.npki));
      EXPECT_TRUE(OpensslOpens(s.SetFolder() + "/signPri.key", kSetPassword));
      EXPECT_EQ("", s.PeerLog());
    }
  }
}

// The same renewal of a set on a removable volume, without a confirmation:
// the checks made before the password changes pass there too.
TEST(QLWToolkitCA, ARenewalUnderANewPasswordOfASetOnAVolume) {
  CAStore s;
  s.Start({"flow=update", kPolicy});
  fs::remove_all(s.npki);
  const std::string set = s.volumes + "/USB1/NPKI/Korvel/USER/cn=holder,o=Quellon";
  fs::create_directories(set);
  fs::copy_file(s.keys + "/user.der", set + "/signCert.der");
  fs::copy_file(s.keys + "/user.p8", set + "/signPri.key");
  s.t.ClearAllUserCertList();
  ASSERT_EQ(1, s.t.GetDiskListNum());
  ASSERT_EQ(1, s.t.GetAllUserCertList(1, 1, ""));
  ASSERT_EQ(0, s.t.RenewCertificateWithNewPassword(1, s.Field(kSetPassword), s.Field(kNewPassword), ""))
      << s.t.getLastErrorMessage();
  EXPECT_NE(Slurp(s.keys + "/user.der"), Slurp(set + "/signCert.der"));
  EXPECT_TRUE(OpensslOpens(set + "/signPri.key", kNewPassword));
  EXPECT_NE(std::string::npos, s.PeerLog().find("recv body=19")) << s.PeerLog();
}

TEST(QLWToolkitCA, KeyManagementCertificateJoinsTheSet) {
  CAStore s;
  s.Start({"flow=update", kPolicy});
  s.PlaceAndSelect();
  const std::string sign = Slurp(s.SetFolder() + "/signCert.der");
  ASSERT_EQ(0, s.t.UpdateCertificate_KMCert()) << s.t.getLastErrorMessage();
  const std::string km = Slurp(s.SetFolder() + "/kmCert.der");
  EXPECT_EQ(0, system(("openssl x509 -inform DER -noout -in '" + s.SetFolder() + "/kmCert.der'").c_str()));
  EXPECT_NE(sign, km);
  EXPECT_TRUE(OpensslOpens(s.SetFolder() + "/kmPri.key", kSetPassword));
  EXPECT_EQ(sign, Slurp(s.SetFolder() + "/signCert.der"));
}

TEST(QLWToolkitCA, FailedConfirmationPutsTheOldSetBackAndKeepsTheNewOne) {
  CAStore s;
  s.Start({"flow=update", kPolicy, "on=19", "do=close"});
  s.PlaceAndSelect();
  const std::string before = TreeOf(s.npki);
  EXPECT_NE(0, s.t.UpdateCertificateEx(s.Field(kNewPassword), s.Field(kNewPassword)));
  EXPECT_EQ(before, TreeOf(s.npki));
  std::string folder, rolledBack;
  for (const std::string& file : s.Recovered()) {
    const std::string parent = fs::path(file).parent_path().string();
    const std::string name = fs::path(parent).filename().string();
    if (name.rfind("renewal-", 0) == 0) folder = parent;
    if (name.rfind("rolledback-", 0) == 0) rolledBack = parent;
  }
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(std::string::npos, s.t.getLastErrorMessage().find(folder)) << s.t.getLastErrorMessage();
  // Under the set's password, which the user knows.
  EXPECT_TRUE(OpensslOpens(folder + "/signPri.key", kSetPassword));
  // What the rollback replaced, the saved new set, was kept before it went.
  ASSERT_FALSE(rolledBack.empty());
  EXPECT_TRUE(OpensslOpens(rolledBack + "/signPri.key", kNewPassword));
}

TEST(QLWToolkitCA, KupSignedByAKeyOnlyItsCaPubsVouchForIsRefused) {
  CAStore s;
  s.Start({"flow=update", kPolicy, "signer=newca", "cacert=newca"});
  s.PlaceAndSelect();
  const std::string before = TreeOf(s.npki), rootsBefore = TreeOf(s.roots);
  EXPECT_NE(0, s.t.UpdateCertificate());
  EXPECT_EQ(before, TreeOf(s.npki));
  EXPECT_EQ(rootsBefore, TreeOf(s.roots));
  EXPECT_TRUE(s.Recovered().empty());
}

#ifdef QUELLON_TEST_HOOKS
int g_failAt = 0;
int g_steps = 0;
bool FailOneStep(const char*) { return ++g_steps != g_failAt; }

// Every disk step of a renewal fails once in turn: the renewal either
// succeeds whole, or leaves the old set byte for byte and the new keys in
// the recovery folder.
TEST(QLWToolkitCA, RenewalUnderEachFailingStoreStepDropsNoKey) {
  CAStore s;
  s.Start({"flow=update", kPolicy});
  int total = 0;
  {
    s.PlaceAndSelect();
    g_failAt = -1;
    g_steps = 0;
    storefile::SetStepHook(FailOneStep);
    ASSERT_EQ(0, s.t.UpdateCertificate()) << s.t.getLastErrorMessage();
    storefile::SetStepHook(nullptr);
    total = g_steps;
  }
  ASSERT_GT(total, 10);
  int failures = 0;
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE(k);
    fs::remove_all(s.recovery);
    s.PlaceAndSelect();
    const std::string before = TreeOf(s.SetFolder());
    const std::string log = s.PeerLog();
    g_failAt = k;
    g_steps = 0;
    storefile::SetStepHook(FailOneStep);
    const int rc = s.t.UpdateCertificate();
    storefile::SetStepHook(nullptr);
    const bool exchanged = s.PeerLog().size() > log.size();
    if (rc == 0) {
      EXPECT_NE(before, TreeOf(s.SetFolder()));
      // Backups that stayed behind would be put back over the new set by
      // its next save: the new keys must still be in the recovery folder.
      if (fs::exists(s.SetFolder() + "/signPri.key.QLWP")) {
        EXPECT_FALSE(s.Recovered().empty()) << "backups left and no recovery copy";
      }
      continue;
    }
    ++failures;
    EXPECT_EQ(before, TreeOf(s.SetFolder())) << s.t.getLastErrorMessage();
    if (exchanged) {
      EXPECT_FALSE(s.Recovered().empty()) << s.t.getLastErrorMessage();
      // A page showing English texts gets the code's fixed text and this
      // note alone: it must name the folder as the Korean message does.
      EXPECT_NE(std::string::npos, s.t.getEnglishNote().find(s.recovery + "/renewal-")) << s.t.getLastErrorMessage();
    } else {
      EXPECT_EQ(47010000, rc);
    }
  }
  EXPECT_GT(failures, 5);
}
#endif

// Keeps the set folder g_watched as it stands before each step of its save
// (while it holds backups or temporary files, and just before the first):
// what a kill of the service at that step leaves on disk, in
// g_crashes/<step>.
std::string g_watched, g_crashes;
int g_stepsSeen = 0;
bool g_saveSeen = false;
bool SaveUnderWay(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.find(".QLWP") != std::string::npos || (name[0] == '.' && name.find(".tmp") != std::string::npos))
      return true;
  }
  return false;
}
bool KeepCrashState(const char*) {
  ++g_stepsSeen;
  if (SaveUnderWay(g_watched)) {
    g_saveSeen = true;
    fs::copy(g_watched, g_crashes + "/" + std::to_string(g_stepsSeen), fs::copy_options::recursive);
  } else if (!g_saveSeen) {
    fs::remove_all(g_crashes + "/0");
    fs::copy(g_watched, g_crashes + "/0", fs::copy_options::recursive);
  }
  return true;
}

// An issue over an existing set and a renewal under a new password, cut off
// at every disk step of their save (the folder as a kill there leaves it):
// listed again, the set opens with its old or its new password, never with
// neither.
TEST(QLWToolkitCA, AnIssueOrRenewalCutOffAtAnyStepLeavesASetTheOldOrTheNewPasswordOpens) {
  CAStore s;
  const std::string oldField = s.Field(kSetPassword), newField = s.Field(kNewPassword);
  struct Op {
    const char* what;
    std::vector<std::string> peer;
    bool underARoot;
    std::function<void()> prepare;
    std::function<int()> save;
  };
  const Op ops[] = {
      {"renewal under a new password", {"flow=update", kPolicy}, false, [&] { s.PlaceAndSelect(true); },
       [&] { return s.t.UpdateCertificateEx(newField, newField); }},
      // Another certificate takes an existing set's place only under a
      // trusted root.
      {"issue over an existing set", {kPolicy}, true,
       [&] {
         // The set an earlier issue stored under the old password.
         fs::remove_all(s.npki);
         ASSERT_EQ(0, s.t.IssueCertificate(kRefNum, kAuthCode, oldField, oldField, 5, 0, ""))
             << s.t.getLastErrorMessage();
       },
       [&] { return s.t.IssueCertificate(kRefNum, kAuthCode, newField, newField, 5, 0, ""); }},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.what);
    if (op.underARoot) PutCAUnderARoot(s, true);
    s.Start(op.peer);
    op.prepare();
    g_watched = fs::path(FindFile(s.npki, "signPri.key")).parent_path().string();
    g_crashes = s.base + "/crashes";
    g_stepsSeen = 0;
    g_saveSeen = false;
    fs::remove_all(g_crashes);
    fs::create_directories(g_crashes);
    storefile::SetStepHook(KeepCrashState);
    ASSERT_EQ(0, op.save()) << s.t.getLastErrorMessage();
    storefile::SetStepHook(nullptr);
    std::vector<std::string> states;
    for (const auto& e : fs::directory_iterator(g_crashes)) states.push_back(e.path().string());
    ASSERT_GT(states.size(), 10u);
    int oldOpens = 0, newOpens = 0;
    for (const std::string& state : states) {
      SCOPED_TRACE(state);
      fs::remove_all(g_watched);
      fs::copy(state, g_watched, fs::copy_options::recursive);
      s.t.ClearAllUserCertList();
      ASSERT_EQ(1, s.t.GetAllUserCertList(5, 0, "")) << TreeOf(s.npki);
      const bool opensOld = s.t.CheckUserCertPassword(1, oldField) == 0;
      const bool opensNew = s.t.CheckUserCertPassword(1, newField) == 0;
      EXPECT_TRUE(opensOld || opensNew) << s.t.getLastErrorMessage() << "\n" << TreeOf(s.npki);
      oldOpens += opensOld;
      newOpens += opensNew;
    }
    EXPECT_GT(oldOpens, 0);
    EXPECT_GT(newOpens, 0);
  }
}

// A listing (and an opening) while a renewal waits for the CA's
// confirmation, its backups kept: they are the renewal's own, and stay.
std::string g_waitingSet, g_oldCert;
bool g_listed = false;
bool g_backupsSurvived = false;
bool ListWhileWaiting(const char* step) {
  if (g_listed || std::string(step) != "unlink" || !fs::exists(g_waitingSet + "/signPri.key.QLWP") ||
      Slurp(g_waitingSet + "/signCert.der") == g_oldCert)
    return true;
  g_listed = true;
  const std::string before = TreeOf(g_waitingSet);
  QLWPFindCert other;
  EXPECT_EQ(1, other.GetAllUserCertList_Hdd(11));
  EXPECT_NE(nullptr, other.GetCertSetsFromCertList(1, kSetPassword, 1)) << other.getLastErrorMessage();
  g_backupsSurvived = before == TreeOf(g_waitingSet);
  return true;
}

TEST(QLWToolkitCA, AListingDuringARenewalsWaitLeavesItsBackupsAlone) {
  CAStore s;
  s.Start({"flow=update", kPolicy});
  s.PlaceAndSelect(true);
  g_waitingSet = s.SetFolder();
  g_oldCert = Slurp(s.SetFolder() + "/signCert.der");
  g_listed = false;
  g_backupsSurvived = false;
  storefile::SetStepHook(ListWhileWaiting);
  ASSERT_EQ(0, s.t.UpdateCertificate()) << s.t.getLastErrorMessage();
  storefile::SetStepHook(nullptr);
  ASSERT_TRUE(g_listed);
  EXPECT_TRUE(g_backupsSurvived);
  EXPECT_NE(g_oldCert, Slurp(s.SetFolder() + "/signCert.der"));
  EXPECT_EQ("", Shell("ls -A '" + s.SetFolder() + "' | grep QLWP || true"));
  s.t.ClearAllUserCertList();
  ASSERT_EQ(1, s.t.GetAllUserCertList(5, 0, ""));
  EXPECT_NE(g_oldCert, Slurp(s.SetFolder() + "/signCert.der"));
  EXPECT_EQ(0, s.t.CheckUserCertPassword(1, s.Field(kSetPassword))) << s.t.getLastErrorMessage();
}

// Another request run while a CA exchange has let go of the library lock:
// the request, and at which of the exchange's waits it runs (1: the key
// update's answer, 2: the confirmation's).
std::function<void()> g_duringWait;
int g_waitsLeft = 0;
void RunDuringWait() {
  if (g_waitsLeft <= 0 || --g_waitsLeft != 0 || !g_duringWait) return;
  std::function<void()> run = std::move(g_duringWait);
  g_duringWait = nullptr;
  run();
}
void BackFromWait() {}

// Every write of a set that a renewal or a key-management issue has taken,
// made while it waits for the CA, is refused at once with 41130000 and
// changes nothing; the exchange ends as if alone, and its set opens with its
// password.
TEST(QLWToolkitCA, WritesOfASetDuringItsCAExchangeAreRefusedAndChangeNothing) {
  CAStore s;
  s.ca = "Quellon";
  s.Start({"flow=update", kPolicy});
  const std::string oldField = s.Field(kSetPassword), newField = s.Field(kNewPassword);
  const std::string stick = s.volumes + "/USB1/NPKI/Quellon/USER/cn=holder,o=Quellon";
  std::string pfx;
  struct Write {
    const char* what;
    std::function<int()> run;
  };
  const Write writes[] = {
      {"ChangePassword", [&] { return s.t.ChangeUserCertPassword(1, oldField, newField, newField); }},
      {"DeleteCert", [&] { return s.t.DeleteCert(1, oldField); }},
      // Refused before the password is tried: a wrong one gets the same answer.
      {"DeleteCert with a wrong password", [&] { return s.t.DeleteCert(1, s.Field("wrong-4411")); }},
      {"ImportCert of the same DN", [&] { return s.t.ImportPfxCertStringToMedia(pfx, oldField, oldField, 5, 0, "", 0); }},
      {"CopyCert onto the set",
       [&] {
         // The same set on a volume, copied onto the hard disk's.
         s.t.ClearAllUserCertList();
         if (s.t.GetDiskListNum() != 1 || s.t.GetAllUserCertList(1, 1, "") != 1) return -1;
         return s.t.CopyCertToMedia(1, oldField, 5, 0, "");
       }},
      {"CopyCert onto the set with a wrong password",
       [&] {
         s.t.ClearAllUserCertList();
         if (s.t.GetDiskListNum() != 1 || s.t.GetAllUserCertList(1, 1, "") != 1) return -1;
         return s.t.CopyCertToMedia(1, s.Field("wrong-4411"), 5, 0, "");
       }},
      {"another renewal", [&] { return s.t.UpdateCertificate(); }},
      {"a revocation that deletes the set", [&] { return s.t.RevokeCertificate(1, 1); }},
  };
  struct Exchange {
    const char* what;
    bool km;
  };
  for (const Exchange& exchange : {Exchange{"renewal", false}, Exchange{"key-management issue", true}}) {
    for (const Write& write : writes) {
      for (int wait : {1, 2}) {
        // The key-management issue goes through the same exchange as the
        // renewal; two of its writes show it takes the set as well.
        if (exchange.km && write.what != writes[0].what && write.what != writes[1].what) continue;
        SCOPED_TRACE(std::string(exchange.what) + ", " + write.what + " at wait " + std::to_string(wait));
        s.PlaceAndSelect();
        fs::remove_all(s.volumes + "/USB1/NPKI");
        fs::create_directories(stick);
        fs::copy_file(s.keys + "/user.der", stick + "/signCert.der");
        fs::copy_file(s.keys + "/user.p8", stick + "/signPri.key");
        pfx = s.t.ExportPfxCertStringFromMedia(1, oldField, 0);
        ASSERT_FALSE(pfx.empty()) << s.t.getLastErrorMessage();
        const std::string oldCert = Slurp(s.SetFolder() + "/signCert.der");
        int writeRc = -1;
        std::string writeMessage, writeEnglish;
        g_duringWait = [&] {
          writeRc = write.run();
          writeMessage = s.t.getLastErrorMessage();
          writeEnglish = s.t.getEnglishNote();
        };
        g_waitsLeft = wait;
        SetOutsideWaitHooks(RunDuringWait, BackFromWait);
        const int rc = exchange.km ? s.t.UpdateCertificate_KMCert() : s.t.UpdateCertificate();
        SetOutsideWaitHooks(nullptr, nullptr);
        EXPECT_EQ(0, rc) << s.t.getLastErrorMessage();
        EXPECT_EQ(kErrSaveCert, writeRc) << writeMessage;
        EXPECT_NE(std::string::npos, writeMessage.find(kTextExchangeUnderWay)) << writeMessage;
        // A page showing English texts reads the reason too.
        EXPECT_EQ(kEngExchangeUnderWay, writeEnglish);
        // The exchange's set, whole, with no backups or marker left.
        if (exchange.km) {
          EXPECT_EQ(oldCert, Slurp(s.SetFolder() + "/signCert.der"));
          EXPECT_TRUE(fs::exists(s.SetFolder() + "/kmCert.der"));
          EXPECT_TRUE(OpensslOpens(s.SetFolder() + "/kmPri.key", kSetPassword));
        } else {
          EXPECT_NE(oldCert, Slurp(s.SetFolder() + "/signCert.der"));
        }
        EXPECT_TRUE(OpensslOpens(s.SetFolder() + "/signPri.key", kSetPassword));
        EXPECT_FALSE(OpensslOpens(s.SetFolder() + "/signPri.key", kNewPassword));
        EXPECT_EQ("", Shell("ls -A '" + s.SetFolder() + "' | grep QLWP || true"));
        EXPECT_TRUE(s.Recovered().empty());
        s.t.ClearAllUserCertList();
        ASSERT_EQ(1, s.t.GetAllUserCertList(5, 0, ""));
        EXPECT_EQ(0, s.t.CheckUserCertPassword(1, oldField)) << s.t.getLastErrorMessage();
      }
    }
  }
}

// ---- Revocation ------------------------------------------------------------------

TEST(QLWToolkitCA, RevocationForEachReason) {
  CAStore s;
  s.Start({});
  for (int reason = 1; reason <= 6; ++reason) {
    for (int deleteAfter : {0, 1}) {
      SCOPED_TRACE(std::to_string(reason) + "/" + std::to_string(deleteAfter));
      s.PlaceAndSelect();
      // The CA certificates an issue stored go with a deleted set, and the
      // folder with them.
      Spit(s.SetFolder() + "/CaPubs", Slurp(s.keys + "/ca.der"));
      ASSERT_EQ(0, s.t.RevokeCertificate(reason, deleteAfter)) << s.t.getLastErrorMessage();
      EXPECT_EQ(deleteAfter == 1 && reason != 6, !fs::exists(s.SetFolder())) << TreeOf(s.npki);
    }
  }
  EXPECT_NE(std::string::npos, s.PeerLog().find("recv body=11"));
}

// A set listed from a stick whose USER folder then became a link to a
// folder elsewhere: a renewal (with or without a new password) and a
// revocation that would delete the set are refused with 41210000 before the
// CA is asked for anything, and the folder elsewhere stays as it was.
TEST(QLWToolkitCA, AnExchangeOfAStickSetReachedThroughALinkIsRefusedBeforeTheCAIsAsked) {
  CAStore s;
  const std::string users = s.volumes + "/USB1/NPKI/Korvel/USER";
  const std::string outside = s.base + "/outside";
  const struct {
    const char* what;
    std::vector<std::string> peer;
    std::function<int()> run;
  } exchanges[] = {
      {"a renewal", {"flow=update", kPolicy}, [&] { return s.t.UpdateCertificate(); }},
      {"a renewal with a new password",
       {"flow=update", kPolicy},
       [&] {
         return s.t.RenewCertificateWithNewPassword(1, s.Field(kSetPassword), s.Field(kNewPassword),
                                                     s.Field(kNewPassword));
       }},
      {"a revocation that deletes the set", {}, [&] { return s.t.RevokeCertificate(1, 1); }},
  };
  for (const auto& exchange : exchanges) {
    SCOPED_TRACE(exchange.what);
    fs::remove_all(s.volumes + "/USB1/NPKI");
    fs::remove_all(outside);
    fs::create_directories(users + "/cn=holder,o=Quellon");
    fs::copy_file(s.keys + "/user.der", users + "/cn=holder,o=Quellon/signCert.der");
    fs::copy_file(s.keys + "/user.p8", users + "/cn=holder,o=Quellon/signPri.key");
    s.t.ClearAllUserCertList();
    ASSERT_EQ(1, s.t.GetDiskListNum());
    ASSERT_EQ(1, s.t.GetAllUserCertList(1, 1, "")) << s.t.getLastErrorMessage();
    ASSERT_EQ(0, s.t.SetCurrentUserCertSet(1, s.Field(kSetPassword))) << s.t.getLastErrorMessage();
    s.Start(exchange.peer);
    fs::create_directories(outside);
    fs::rename(users, outside + "/USER");
    fs::create_directory_symlink(outside + "/USER", users);
    const std::string before = TreeOf(outside);
    EXPECT_EQ(kErrWritablePath, exchange.run()) << s.t.getLastErrorMessage();
    EXPECT_EQ(kEngLinkOnTheWay, s.t.getEnglishNote());
    EXPECT_EQ("", s.PeerLog());
    EXPECT_EQ(before, TreeOf(outside));
    EXPECT_TRUE(OpensslOpens(outside + "/USER/cn=holder,o=Quellon/signPri.key", kSetPassword));
  }
}

// A revocation that deletes its set holds it the same way while the CA
// answers: a password change meanwhile is refused, and the set goes whole.
TEST(QLWToolkitCA, APasswordChangeDuringARevocationThatDeletesTheSetIsRefused) {
  CAStore s;
  s.Start({});
  s.PlaceAndSelect();
  const std::string oldField = s.Field(kSetPassword), newField = s.Field(kNewPassword);
  int writeRc = -1;
  std::string writeMessage;
  g_duringWait = [&] {
    writeRc = s.t.ChangeUserCertPassword(1, oldField, newField, newField);
    writeMessage = s.t.getLastErrorMessage();
  };
  g_waitsLeft = 1;
  SetOutsideWaitHooks(RunDuringWait, BackFromWait);
  const int rc = s.t.RevokeCertificate(1, 1);
  SetOutsideWaitHooks(nullptr, nullptr);
  EXPECT_EQ(0, rc) << s.t.getLastErrorMessage();
  EXPECT_EQ(kErrSaveCert, writeRc) << writeMessage;
  EXPECT_NE(std::string::npos, writeMessage.find(kTextExchangeUnderWay)) << writeMessage;
  EXPECT_FALSE(fs::exists(s.SetFolder()));
}

// A revocation that keeps its set (no deletion asked, or a hold) writes
// nothing there: a password change while it waits for the CA goes on.
TEST(QLWToolkitCA, APasswordChangeDuringARevocationThatKeepsTheSetGoesOn) {
  CAStore s;
  s.Start({});
  const std::string oldField = s.Field(kSetPassword), newField = s.Field(kNewPassword);
  const struct {
    int reason, deleteAfter;
  } cases[] = {{1, 0}, {6, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("reason " + std::to_string(c.reason) + ", deletecert " + std::to_string(c.deleteAfter));
    s.PlaceAndSelect();
    int writeRc = -1;
    std::string writeMessage;
    g_duringWait = [&] {
      writeRc = s.t.ChangeUserCertPassword(1, oldField, newField, newField);
      writeMessage = s.t.getLastErrorMessage();
    };
    g_waitsLeft = 1;
    SetOutsideWaitHooks(RunDuringWait, BackFromWait);
    const int rc = s.t.RevokeCertificate(c.reason, c.deleteAfter);
    SetOutsideWaitHooks(nullptr, nullptr);
    EXPECT_EQ(0, rc) << s.t.getLastErrorMessage();
    EXPECT_EQ(0, writeRc) << writeMessage;
    EXPECT_TRUE(OpensslOpens(s.SetFolder() + "/signPri.key", kNewPassword));
  }
}

// Writes of a set a revocation has taken, made while it waits for the CA:
// each is refused with 41130000 before any password is tried (a wrong
// password, or a DeleteCert field that does not open, gets the same
// answer), and the set is byte for byte as it was. A renewal under a new
// password takes the set before it changes the password, so even beside a
// revocation that keeps the set (which lets other writes go on) it is
// refused with the password unchanged.
TEST(QLWToolkitCA, WritesDuringARevocationAreRefusedBeforeAnyPasswordIsAsked) {
  CAStore s;
  s.Start({});
  const std::string oldField = s.Field(kSetPassword), newField = s.Field(kNewPassword);
  const std::string wrongField = s.Field("wrong-4411"), unopenable = "not a field";
  struct Write {
    const char* what;
    std::function<int()> run;
  };
  const Write deleteRight{"DeleteCert", [&] { return s.t.DeleteCert(1, oldField); }};
  const Write deleteWrong{"DeleteCert with a wrong password", [&] { return s.t.DeleteCert(1, wrongField); }};
  const Write deleteUnopenable{"DeleteCert with a field that does not open",
                               [&] { return s.t.DeleteCert(1, unopenable); }};
  const Write changeWrong{"ChangePassword with a wrong old password",
                          [&] { return s.t.ChangeUserCertPassword(1, wrongField, newField, newField); }};
  const Write renew{"a renewal under a new password",
                    [&] { return s.t.RenewCertificateWithNewPassword(1, oldField, newField, newField); }};
  const Write renewWrong{"a renewal under a new password with a wrong old password",
                         [&] { return s.t.RenewCertificateWithNewPassword(1, wrongField, newField, newField); }};
  const struct {
    int deleteAfter;
    Write write;
  } cases[] = {{1, deleteRight}, {1, deleteWrong}, {1, deleteUnopenable}, {1, changeWrong},
               {1, renew},       {1, renewWrong},  {0, renew}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.write.what) + " during a revocation with deletion " + std::to_string(c.deleteAfter));
    s.PlaceAndSelect();
    const std::string before = TreeOf(s.SetFolder());
    int writeRc = -1;
    std::string writeMessage, during;
    g_duringWait = [&] {
      writeRc = c.write.run();
      writeMessage = s.t.getLastErrorMessage();
      during = TreeOf(s.SetFolder());
    };
    g_waitsLeft = 1;
    SetOutsideWaitHooks(RunDuringWait, BackFromWait);
    const int rc = s.t.RevokeCertificate(1, c.deleteAfter);
    SetOutsideWaitHooks(nullptr, nullptr);
    EXPECT_EQ(0, rc) << s.t.getLastErrorMessage();
    EXPECT_EQ(kErrSaveCert, writeRc) << writeMessage;
    EXPECT_NE(std::string::npos, writeMessage.find(kTextExchangeUnderWay)) << writeMessage;
    EXPECT_EQ(before, during);
    if (c.deleteAfter == 1) {
      EXPECT_FALSE(fs::exists(s.SetFolder()));
    } else {
      EXPECT_EQ(before, TreeOf(s.SetFolder()));
      EXPECT_TRUE(OpensslOpens(s.SetFolder() + "/signPri.key", kSetPassword));
      EXPECT_FALSE(OpensslOpens(s.SetFolder() + "/signPri.key", kNewPassword));
    }
    // Nothing but the revocation reached the CA.
    EXPECT_EQ(std::string::npos, s.PeerLog().find("recv body=7")) << s.PeerLog();
  }
}

TEST(QLWToolkitCA, RevocationRefusalsKeepTheSet) {
  CAStore s;
  s.Start({});
  s.PlaceAndSelect();
  const std::string before = TreeOf(s.npki);
  EXPECT_EQ(kErrInvalidInput, s.t.RevokeCertificate(7, 1));
  EXPECT_EQ("", s.PeerLog());
  s.Start({"rpsign=other"});
  EXPECT_NE(0, s.t.RevokeCertificate(1, 1));
  EXPECT_NE(std::string::npos, s.PeerLog().find("recv body=11"));
  EXPECT_EQ(before, TreeOf(s.npki));
}

// ---- Logs --------------------------------------------------------------------------

TEST(QLWToolkitCA, LogsHoldNoPasswordReferenceNumberOrAuthorisationCode) {
  const std::string folder = testing::TestHome() + "/Library/Quellon";
  fs::create_directories(folder);
  Spit(folder + "/quellon.log", "");
  {
    CAStore s;
    s.Start({kPolicy});
    const std::string pw = s.Field(kNewPassword);
    ASSERT_EQ(0, s.t.IssueCertificate(kRefNum, kAuthCode, pw, pw, 5, 0, "")) << s.t.getLastErrorMessage();
    s.Start({"flow=update", kPolicy});
    s.PlaceAndSelect();
    ASSERT_EQ(0, s.t.UpdateCertificateEx(s.Field(kNewPassword), s.Field(kNewPassword)));
    s.Start({});
    s.PlaceAndSelect();
    ASSERT_EQ(0, s.t.RevokeCertificate(1, 0));
  }
  fs::remove(folder + "/quellon.log");
  std::string all;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind("qls_", 0) == 0) all += Slurp(e.path());
  EXPECT_NE(std::string::npos, all.find("Issued Certificate: [")) << all.substr(0, 2000);
  EXPECT_NE(std::string::npos, all.find("Updated Certificate: ["));
  for (const char* secret : {kRefNum, kAuthCode, kSetPassword, kNewPassword})
    EXPECT_EQ(std::string::npos, all.find(secret)) << secret;
}

}  // namespace
}  // namespace qlwtoolkitV2
