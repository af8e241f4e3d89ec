#include "QLWPFindCert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "QLWPQLToolkit.h"
#include "QLWTErrorCodes.h"
#include "StoreTestSupport.h"
#include "WebToolkitTestHome.h"

namespace qlwtoolkitV2 {
namespace {

namespace fs = std::filesystem;
using storetest::Fixture;
using storetest::MakeSet;
using storetest::Password;
using storetest::ScopedEnv;
using storetest::Slurp;
using storetest::SlurpBytes;
using storetest::Spit;
using storetest::TreeOf;

// A fresh store for each test in the test program's home (whose log the
// toolkit keeps open): HOME/Library/Preferences/NPKI, and volumes of its own.
struct StoreHome {
  std::string base = storetest::MakeTempDir();
  std::string home = testing::TestHome();
  std::string npki = home + "/Library/Preferences/NPKI";
  ScopedEnv volumes{"QUELLON_VOLUMES", base + "/volumes"};
  StoreHome() {
    fs::remove_all(npki);
    fs::create_directories(npki);
    fs::create_directories(base + "/volumes");
  }
  ~StoreHome() {
    fs::remove_all(base);
    fs::remove_all(npki);
  }
};

// The parts of a save that brings a signing certificate and key alone;
// cert and key must outlive it.
struct SigningPair {
  storefile::SetPart parts[5];
  SigningPair(const std::string& cert, const std::string& key)
      : parts{{reinterpret_cast<const unsigned char*>(cert.data()), cert.size()},
              {reinterpret_cast<const unsigned char*>(key.data()), key.size()},
              {nullptr, 0},
              {nullptr, 0},
              {nullptr, 0}} {}
};

// What a save of this system leaves before it writes anything: the
// backups of the folder's files and the marker naming them.
void BackUp(const std::string& folder) {
  storefile::Folder d;
  ASSERT_TRUE(d.Open(folder, {}, false));
  std::string failed;
  ASSERT_EQ(0, storefile::MakeBackups(d, &failed)) << failed;
}

TEST(FindCert, ScanListsEachWellFormedSetOnceAndSkipsTheRest) {
  StoreHome h;
  MakeSet(h.npki, "Korvel", "signOnly", "sign.der", "sign.seed.key");
  MakeSet(h.npki, "Korvel", "withKm", "sign.der", "sign.seed.key", "km.der", "km.seed.key");
  MakeSet(h.npki, "Korvel", "kmWithoutKey", "sign.der", "sign.seed.key", "km.der");
  MakeSet(h.npki, "Korvel", "noKey", "sign.der", "");
  MakeSet(h.npki, "Korvel", "emptyCert", "", "sign.seed.key");
  Spit(h.npki + "/Korvel/USER/emptyCert/signCert.der", "");
  MakeSet(h.npki, "Korvel", "garbageCert", "", "sign.seed.key");
  Spit(h.npki + "/Korvel/USER/garbageCert/signCert.der", "not a certificate");
  MakeSet(h.npki, "kisa", "inKisa", "sign.der", "sign.seed.key");
  MakeSet(h.npki, "RootCA", "inRoot", "sign.der", "sign.seed.key");
  MakeSet(h.npki, "MyKorvelBackup", "backup", "sign.der", "sign.seed.key");
  MakeSet(h.npki, "korvel", "lowerCase", "other.der", "other.seed.key");
  fs::create_directories(h.npki + "/Korvel/USER/../../loose");
  fs::copy_file(Fixture("sign.der"), h.npki + "/loose/signCert.der");
  // Dangling links before and among the folders: each is skipped and the
  // scan goes on, whatever order the directory returns.
  for (const char* name : {"!dangling", "zz-dangling", "0-dangling"}) {
    fs::create_symlink(h.base + "/nowhere", h.npki + "/" + name);
    fs::create_symlink(h.base + "/nowhere", h.npki + "/Korvel/USER/" + name);
  }
  QLWPFindCert f;
  EXPECT_EQ(4, f.GetAllUserCertList_Hdd(11));
  const std::map<std::string, unsigned int> expected = {
      {"USER/signOnly", 1}, {"USER/withKm", 1}, {"USER/backup", 1}, {"USER/lowerCase", 14}};
  // Folder names are keyed by the USER folder; the CA code tells them apart.
  std::map<std::string, unsigned int> got;
  for (int i = 1; i <= f.GetCountsFromCertLists(); ++i) {
    const QLWP_CertList_tag* e = f.GetCertListFromCertLists(i);
    got["USER/" + e->sdnFolderName] = e->caCode;
    EXPECT_EQ(e->sdnFolderName == "withKm", !e->kmCert.empty()) << e->sdnFolderName;
    EXPECT_EQ("signCert.der", e->fileNames[0]);
    EXPECT_TRUE(e->signKey.empty());
  }
  EXPECT_EQ(expected, got);
  EXPECT_EQ(nullptr, f.GetCertListFromCertLists(5));
  EXPECT_EQ(kErrInvalidSize, f.getLastErrorCode());
  // Government kinds keep no folder here.
  EXPECT_EQ(0, f.GetAllUserCertList_Hdd(12));
  EXPECT_EQ(4, f.GetCountsFromCertLists());
}

TEST(FindCert, MissingStoreAndVolumesAnswerTheirCodes) {
  StoreHome h;
  fs::remove_all(h.npki);
  QLWPFindCert f;
  EXPECT_EQ(-1, f.GetAllUserCertList_Hdd(11));
  EXPECT_EQ(kErrOpenFolder, f.getLastErrorCode());
  EXPECT_EQ(-1, f.GetAllUserCertList_Disk(1, 11));
  EXPECT_EQ(kErrFindDrive, f.getLastErrorCode());
  EXPECT_EQ("", f.GetDiskDriveFullName(1));
  EXPECT_EQ(kErrNotInitialized, f.getLastErrorCode());
  // Volumes: directories (links followed), dangling links skipped.
  fs::create_directories(h.base + "/volumes/USB1/NPKI");
  fs::create_directories(h.base + "/elsewhere");
  fs::create_directory_symlink(h.base + "/elsewhere", h.base + "/volumes/Startup");
  fs::create_symlink(h.base + "/nowhere", h.base + "/volumes/!gone");
  Spit(h.base + "/volumes/file", "x");
  EXPECT_EQ(2, f.FindDiskDrives());
  EXPECT_FALSE(f.GetDiskDriveFullName(1).empty());
  EXPECT_EQ("", f.GetDiskDriveFullName(3));
  EXPECT_EQ(0, f.getLastErrorCode());
  MakeSet(h.base + "/volumes/USB1/NPKI", "yessign", "onUsb", "sign.der", "sign.seed.key");
  const int usb = f.GetDiskDriveFullName(1) == "USB1" ? 1 : 2;
  EXPECT_EQ(1, f.GetAllUserCertList_Disk(usb, 11));
  EXPECT_EQ(2u, f.GetCertListFromCertLists(1)->caCode);
  EXPECT_EQ(-1, f.GetAllUserCertList_Disk(usb, 12));
  EXPECT_EQ(kErrNotSupported, f.getLastErrorCode());
}

TEST(FindCert, OpeningASetTestsBothKeysAndLoadsThemOnlyWhenAsked) {
  StoreHome h;
  MakeSet(h.npki, "Korvel", "seed", "sign.der", "sign.seed.key", "km.der", "km.seed.key");
  MakeSet(h.npki, "Korvel", "pbes2", "sign.der", "sign.pbes2.key");
  MakeSet(h.npki, "Korvel", "wrongKm", "sign.der", "sign.seed.key", "km.der", "km.seed.key");
  // A key-management key under another password.
  Spit(h.npki + "/Korvel/USER/wrongKm/kmPri.key", Slurp(Fixture("km.pem")));
  QLWPFindCert f;
  ASSERT_EQ(3, f.GetAllUserCertList_Hdd(11));
  const std::string before = TreeOf(h.npki);
  for (int i = 1; i <= 3; ++i) {
    const std::string name = f.GetCertListFromCertLists(i)->sdnFolderName;
    SCOPED_TRACE(name);
    EXPECT_EQ(nullptr, f.GetCertSetsFromCertList(i, "wrong password", 1));
    EXPECT_EQ(kErrWrongSignPassword, f.getLastErrorCode());
    QLWP_CertList_tag* e = f.GetCertSetsFromCertList(i, Password(), 0);
    if (name == "wrongKm") {
      EXPECT_EQ(nullptr, e);
      continue;
    }
    ASSERT_NE(nullptr, e);
    EXPECT_TRUE(e->signKey.empty());
    e = f.GetCertSetsFromCertList(i, Password(), 1);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(Slurp(h.npki + "/Korvel/USER/" + name + "/signPri.key"), e->signKey.str());
    EXPECT_EQ(name == "seed", !e->kmKey.empty());
  }
  EXPECT_EQ(before, TreeOf(h.npki));
  EXPECT_EQ(nullptr, f.GetCertSetsFromCertList(0, Password(), 0));
  EXPECT_EQ(kErrInvalidInput, f.getLastErrorCode());
  EXPECT_EQ(nullptr, f.GetCertSetsFromCertList(1, "", 0));
  EXPECT_EQ(kErrInvalidInput, f.getLastErrorCode());
}

TEST(FindCert, NamesFromCertificatesNeverLeaveTheStore) {
  StoreHome h;
  QLWPFindCert f;
  f.setMedium(5);
  const std::string cert = Slurp(Fixture("hostile.der"));
  const std::string key = Slurp(Fixture("hostile.seed.key"));
  const SigningPair pair(cert, key);
  const storefile::SetPart* parts = pair.parts;
  const std::string before = TreeOf(h.base) + TreeOf(h.npki);
  const struct {
    int code;
    std::string dn;
  } cases[] = {
      {1, "cn=a/../../../.bashrc,o=Korvel,c=kr"},
      {1, ".."},
      {1, ""},
      {1, std::string("cn=a\0b", 6)},
      {1, "cn=" + std::string(300, 'x')},
      {14, "cn=x,o=../../..,c=kr"},
      {14, "cn=x,o=..,c=kr"},
      {14, "cn=x,c=kr"},
      {7, "cn=x,o=Korvel,c=kr"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kErrInvalidInput, f.SaveUserCertSets(false, true, c.code, c.dn, parts)) << c.dn;
    EXPECT_EQ(kErrInvalidInput, f.DeleteUserCertSets(c.code, c.dn)) << c.dn;
  }
  EXPECT_EQ(before, TreeOf(h.base) + TreeOf(h.npki));
  // A link planted as a CA folder is not followed by a save.
  fs::create_directories(h.base + "/outside");
  fs::create_directory_symlink(h.base + "/outside", h.npki + "/yessign");
  EXPECT_EQ(kErrWritablePath, f.SaveUserCertSets(false, false, 2, "cn=ok,o=yessign,c=kr", parts));
  EXPECT_TRUE(fs::is_empty(h.base + "/outside"));
  // A plain DN is written where it belongs.
  EXPECT_EQ(0, f.SaveUserCertSets(false, true, 14, "cn=ok,o=Example Org,c=kr", parts));
  EXPECT_EQ(cert, Slurp(h.npki + "/Example Org/USER/cn=ok,o=Example Org,c=kr/signCert.der"));
  EXPECT_FALSE(fs::exists(h.npki + "/Example Org/USER/cn=ok,o=Example Org,c=kr/signCert.der.QLWP"));
}

// A volume's NPKI folder that is a link (a stick made by someone else) is
// not followed by a save, a delete or the writability test.
TEST(FindCert, AVolumeStoreThatIsALinkIsNeverWrittenThrough) {
  StoreHome h;
  const std::string cert = Slurp(Fixture("sign.der"));
  const std::string key = Slurp(Fixture("sign.seed.key"));
  const SigningPair pair(cert, key);
  const storefile::SetPart* parts = pair.parts;
  fs::create_directories(h.base + "/volumes/Stick");
  MakeSet(h.base + "/outside", "Korvel", "cn=Hong", "sign.der", "sign.seed.key");
  fs::create_directory_symlink(h.base + "/outside", h.base + "/volumes/Stick/NPKI");
  const std::string before = TreeOf(h.base + "/outside");
  QLWPFindCert f;
  ASSERT_EQ(1, f.FindDiskDrives());
  f.setMedium(1);
  f.setVolumeIndex(1);
  EXPECT_EQ(kErrWritablePath, f.SaveUserCertSets(false, true, 1, "cn=New", parts));
  EXPECT_NE(0, f.DeleteUserCertSets(1, "cn=Hong"));
  EXPECT_NE(0, f.SaveUserCertSetsTest());
  EXPECT_EQ(before, TreeOf(h.base + "/outside"));
  // A volume with a real (or no) NPKI folder takes the set.
  fs::remove(h.base + "/volumes/Stick/NPKI");
  EXPECT_EQ(0, f.SaveUserCertSetsTest());
  EXPECT_EQ(0, f.SaveUserCertSets(false, true, 1, "cn=New", parts));
  EXPECT_EQ(cert, Slurp(h.base + "/volumes/Stick/NPKI/Korvel/USER/cn=New/signCert.der"));
  EXPECT_EQ(0, f.DeleteUserCertSets(1, "cn=New"));
  EXPECT_FALSE(fs::exists(h.base + "/volumes/Stick/NPKI/Korvel/USER/cn=New"));
}

// The folders on the way from a store's root to a set, each of which may be
// a link: where the link stands (below the root) and what lies beneath it.
struct LinkLevel {
  const char* what;
  std::string at;  // the linked folder, relative to the volume or the NPKI folder's parent
};
const LinkLevel kLinkLevels[] = {
    {"the NPKI folder", "NPKI"},
    {"a CA folder", "NPKI/Korvel"},
    {"a USER folder", "NPKI/Korvel/USER"},
    {"a set folder", "NPKI/Korvel/USER/cn=Hong"},
};

// Moves the folder at level below top to the same place below elsewhere and
// leaves a link to it where it stood.
void LinkAway(const std::string& top, const LinkLevel& level, const std::string& elsewhere) {
  const std::string at = top + "/" + level.at, to = elsewhere + "/" + level.at;
  fs::create_directories(fs::path(to).parent_path());
  fs::rename(at, to);
  fs::create_directory_symlink(to, at);
}

// Below a volume's root nothing is followed through a link: a stick whose
// NPKI, CA, USER or set folder leads elsewhere (another folder, the user's
// own hard-disk store) shows no set from there, and an entry listed before
// the link appeared is neither read, written, rolled back nor deleted
// through it: each write is refused with 41210000 and the folder elsewhere
// stays as it was.
TEST(FindCert, NothingBelowAVolumesRootIsFollowedThroughALink) {
  const std::string cert = Slurp(Fixture("sign.der"));
  const std::string key = "key under a new password";
  const SigningPair pair(cert, key);
  const storefile::SetPart* parts = pair.parts;
  for (const LinkLevel& level : kLinkLevels) {
    SCOPED_TRACE(level.what);
    StoreHome h;
    const std::string stick = h.base + "/volumes/Stick";
    const std::string outside = h.base + "/outside";
    fs::create_directories(stick);

    // Listed from the stick: nothing from beyond the link.
    MakeSet(outside + "/NPKI", "Korvel", "cn=Hong", "sign.der", "sign.seed.key");
    // An unfinished save out there is not the stick's to roll back either.
    BackUp(outside + "/NPKI/Korvel/USER/cn=Hong");
    Spit(outside + "/NPKI/Korvel/USER/cn=Hong/signPri.key", "half-written");
    if (std::string(level.at) != "NPKI") fs::create_directories(fs::path(stick + "/" + level.at).parent_path());
    fs::create_directory_symlink(outside + "/" + level.at, stick + "/" + level.at);
    std::string before = TreeOf(outside);
    {
      QLWPFindCert f;
      ASSERT_EQ(1, f.FindDiskDrives());
      const int listed = f.GetAllUserCertList_Disk(1, 11);
      EXPECT_EQ(std::string(level.at) == "NPKI" ? -1 : 0, listed);
      EXPECT_EQ(0, f.GetCountsFromCertLists());
      EXPECT_EQ(before, TreeOf(outside));
    }
    fs::remove_all(outside);
    fs::remove_all(stick);
    fs::create_directories(stick);

    // Listed while the stick's folders were its own, then one became a link.
    MakeSet(stick + "/NPKI", "Korvel", "cn=Hong", "sign.der", "sign.seed.key");
    QLWPFindCert f;
    ASSERT_EQ(1, f.FindDiskDrives());
    ASSERT_EQ(1, f.GetAllUserCertList_Disk(1, 11));
    f.setMedium(1);
    f.setVolumeIndex(1);
    LinkAway(stick, level, outside);
    BackUp(outside + "/NPKI/Korvel/USER/cn=Hong");
    before = TreeOf(outside);
    EXPECT_EQ(nullptr, f.GetCertSetsFromCertList(1, Password(), 1));
    const QLWP_CertList_tag* entry = f.GetCertListFromCertLists(1);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(kErrWritablePath, f.SaveUserCertSets(entry, true, parts));
    EXPECT_EQ(kErrWritablePath, f.RollbackUserCertSets(entry));
    EXPECT_EQ(kErrWritablePath, f.RefuseIfLinked(*entry));
    EXPECT_EQ(kErrWritablePath, f.DeleteUserCertSets(entry));
    EXPECT_EQ(kErrWritablePath, f.DeleteUserCertSets(1, "cn=Hong"));
    EXPECT_EQ(kErrWritablePath, f.RollbackUserCertSets(1, "cn=Hong"));
    EXPECT_EQ(kErrWritablePath, f.SaveUserCertSets(false, true, 1, "cn=Hong", parts));
    EXPECT_EQ(before, TreeOf(outside));

    // The same stick with its own folders again: written and deleted there.
    fs::remove(stick + "/" + level.at);
    fs::rename(outside + "/" + level.at, stick + "/" + level.at);
    EXPECT_EQ(0, f.RefuseIfLinked(*entry));
    EXPECT_EQ(0, f.SaveUserCertSets(entry, true, parts)) << f.getLastErrorMessage();
    EXPECT_EQ(key, Slurp(stick + "/NPKI/Korvel/USER/cn=Hong/signPri.key"));
    EXPECT_EQ(0, f.DeleteUserCertSets(entry)) << f.getLastErrorMessage();
    EXPECT_FALSE(fs::exists(stick + "/NPKI/Korvel/USER/cn=Hong"));
  }
}

// The hard disk's store is the user's own and may be kept in folders of the
// user's choosing: its NPKI, CA and USER folders are followed through links
// by the listing, and a write of a listed set acts on the folder the listing
// showed. A set folder that is itself a link is listed but never written
// through.
TEST(FindCert, TheHardDisksStoreIsFollowedAndWrittenWhereItsListingShowed) {
  const std::string cert = Slurp(Fixture("sign.der"));
  const std::string key = "key under a new password";
  const SigningPair pair(cert, key);
  const storefile::SetPart* parts = pair.parts;
  for (const LinkLevel& level : kLinkLevels) {
    SCOPED_TRACE(level.what);
    StoreHome h;
    const std::string top = fs::path(h.npki).parent_path().string();
    const std::string chosen = h.base + "/chosen";
    MakeSet(h.npki, "Korvel", "cn=Hong", "sign.der", "sign.seed.key");
    LinkAway(top, level, chosen);
    const std::string set = chosen + "/NPKI/Korvel/USER/cn=Hong";
    QLWPFindCert f;
    f.setMedium(5);
    ASSERT_EQ(1, f.GetAllUserCertList_Hdd(11));
    const QLWP_CertList_tag* entry = f.GetCertListFromCertLists(1);
    EXPECT_NE(nullptr, f.GetCertSetsFromCertList(1, Password(), 1)) << f.getLastErrorMessage();
    if (std::string(level.at) == "NPKI/Korvel/USER/cn=Hong") {
      const std::string before = TreeOf(chosen);
      EXPECT_EQ(kErrWritablePath, f.SaveUserCertSets(entry, true, parts));
      EXPECT_EQ(kErrWritablePath, f.DeleteUserCertSets(entry));
      EXPECT_EQ(before, TreeOf(chosen));
      fs::remove(top + "/" + level.at);
      continue;
    }
    // An unfinished save there is rolled back by the listing, as at home.
    BackUp(set);
    Spit(set + "/signPri.key", "half-written");
    f.ClearAllCertLists();
    ASSERT_EQ(1, f.GetAllUserCertList_Hdd(11));
    EXPECT_EQ(Slurp(Fixture("sign.seed.key")), Slurp(set + "/signPri.key"));
    EXPECT_FALSE(fs::exists(set + "/signPri.key.QLWP"));
    entry = f.GetCertListFromCertLists(1);
    EXPECT_EQ(0, f.SaveUserCertSets(entry, true, parts)) << f.getLastErrorMessage();
    EXPECT_EQ(key, Slurp(set + "/signPri.key"));
    EXPECT_EQ(0, f.DeleteUserCertSets(entry)) << f.getLastErrorMessage();
    EXPECT_FALSE(fs::exists(set));
    fs::remove(top + "/" + level.at);
  }
}

TEST(FindCert, ListedSetsAreDeletedAndRestoredWhereTheyWereFound) {
  StoreHome h;
  MakeSet(h.npki, "Korvel", "cn=Hong", "sign.der", "sign.seed.key");
  MakeSet(h.npki, "MyKorvelBackup", "cn=Hong", "sign.der", "sign.seed.key");
  QLWPFindCert f;
  ASSERT_EQ(2, f.GetAllUserCertList_Hdd(11));
  f.setMedium(5);
  int backup = 1;
  if (f.GetCertListFromCertLists(2)->npkiPath.find("MyKorvelBackup") != std::string::npos) backup = 2;
  const QLWP_CertList_tag* entry = f.GetCertListFromCertLists(backup);
  ASSERT_EQ(1u, entry->caCode);
  // Backups of a save beside the set: the rollback puts them back in that
  // folder.
  const std::string listed = h.npki + "/MyKorvelBackup/USER/cn=Hong";
  const std::string key = Slurp(listed + "/signPri.key"), cert = Slurp(listed + "/signCert.der");
  Spit(listed + "/signPri.key", "older key");
  Spit(listed + "/signCert.der", "older cert");
  BackUp(listed);
  Spit(listed + "/signPri.key", key);
  Spit(listed + "/signCert.der", cert);
  EXPECT_EQ(0, f.RollbackUserCertSets(entry));
  EXPECT_EQ("older key", Slurp(h.npki + "/MyKorvelBackup/USER/cn=Hong/signPri.key"));
  EXPECT_EQ(Slurp(Fixture("sign.seed.key")), Slurp(h.npki + "/Korvel/USER/cn=Hong/signPri.key"));
  // The CA certificates an issue stored go with the set, and the folder too.
  Spit(listed + "/CaPubs", "ca certificates");
  EXPECT_EQ(0, f.DeleteUserCertSets(entry));
  EXPECT_FALSE(fs::exists(h.npki + "/MyKorvelBackup/USER/cn=Hong"));
  EXPECT_TRUE(fs::exists(h.npki + "/Korvel/USER/cn=Hong/signPri.key"));
  // A folder that still holds other files stays after its set files go.
  Spit(h.npki + "/Korvel/USER/cn=Hong/kmPri.key.QLWP", "x");
  EXPECT_EQ(0, f.DeleteUserCertSets(1, "cn=Hong"));
  EXPECT_TRUE(fs::exists(h.npki + "/Korvel/USER/cn=Hong/kmPri.key.QLWP"));
  EXPECT_FALSE(fs::exists(h.npki + "/Korvel/USER/cn=Hong/signPri.key"));
  EXPECT_EQ(kErrFindFile, f.DeleteUserCertSets(1, "cn=Nobody"));
}

TEST(FindCert, SavingRestoresAnInterruptedSaveFirstAndKeepsTheSameCertificate) {
  StoreHome h;
  MakeSet(h.npki, "Korvel", "cn=Hong", "sign.der", "sign.seed.key");
  const std::string set = h.npki + "/Korvel/USER/cn=Hong";
  QLWPFindCert f;
  f.setMedium(5);
  // An interrupted save left a complete set of backups and a new key.
  BackUp(set);
  Spit(set + "/signPri.key", "half-written");
  const std::string cert = Slurp(Fixture("sign.der"));
  const storefile::SetPart parts[5] = {{reinterpret_cast<const unsigned char*>(cert.data()), cert.size()},
                                       {nullptr, 0},
                                       {nullptr, 0},
                                       {nullptr, 0},
                                       {nullptr, 0}};
  // The same certificate again passes the replacement rule.
  EXPECT_EQ(0, f.SaveUserCertSets(false, true, 1, "cn=Hong", parts));
  EXPECT_EQ(Slurp(Fixture("sign.seed.key")), Slurp(set + "/signPri.key"));
  for (const char* name : {"signCert.der.QLWP", "signPri.key.QLWP"}) EXPECT_FALSE(fs::exists(set + "/" + name));
  EXPECT_EQ(0, f.SaveUserCertSetsTest());
  EXPECT_FALSE(fs::exists(h.npki + "/Korvel/USER/QLWPTest"));
  int days = -1;
  EXPECT_EQ(0, f.CheckPrikeyPassword_Changed(0, 1, "cn=Hong", &days));
  EXPECT_EQ(kErrReadKey, f.CheckPrikeyPassword_Changed(0, 1, "cn=Nobody", &days));
}

// A save cut off before its commit (backups with their marker) is rolled
// back when the set is listed or opened, and logged; one this process is
// still saving (a renewal waiting for the CA's confirmation) is left alone
// until its saver ends it, and no other save may start on it. The log
// (switched on here) says so; without its marker file it says nothing.
TEST(FindCert, ListingAndOpeningRollBackAnUncommittedSaveButNotOneUnderWay) {
  StoreHome h;
  MakeSet(h.npki, "Korvel", "cn=Hong", "sign.der", "sign.seed.key", "km.der", "km.seed.key");
  const std::string set = h.npki + "/Korvel/USER/cn=Hong";
  const std::string oldTree = TreeOf(set);
  // What a save cut off after writing the new signing key leaves: its
  // backups, their marker, and the new key.
  auto interrupt = [&] {
    BackUp(set);
    Spit(set + "/signPri.key", "new key under the new password");
  };
  const std::string log = testing::TestHome() + "/Library/Quellon";
  Spit(log + "/quellon.log", "");
  auto traced = [&] {
    std::string all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(log, ec))
      if (e.path().filename().string().rfind("qls_", 0) == 0) all += Slurp(e.path().string());
    return all;
  };
  const size_t rolledBefore = [&] {
    const std::string all = traced();
    size_t n = 0;
    for (size_t at = all.find("rolled back"); at != std::string::npos; at = all.find("rolled back", at + 1)) ++n;
    return n;
  }();

  // Listed.
  interrupt();
  QLWPFindCert f;
  ASSERT_EQ(1, f.GetAllUserCertList_Hdd(11));
  EXPECT_EQ(oldTree, TreeOf(set));
  EXPECT_EQ(0, f.getLastErrorCode());
  // Opened after a listing that came before the cut.
  interrupt();
  EXPECT_NE(nullptr, f.GetCertSetsFromCertList(1, Password(), 1)) << f.getLastErrorMessage();
  EXPECT_EQ(oldTree, TreeOf(set));
  const std::string all = traced();
  size_t rolled = 0;
  for (size_t at = all.find("rolled back"); at != std::string::npos; at = all.find("rolled back", at + 1)) ++rolled;
  EXPECT_EQ(rolledBefore + 2, rolled);
  EXPECT_NE(std::string::npos, all.find("unfinished save of [" + set + "] rolled back"));
  fs::remove(log + "/quellon.log");
  interrupt();
  ASSERT_EQ(1, f.GetAllUserCertList_Hdd(11));
  EXPECT_EQ(oldTree, TreeOf(set));
  EXPECT_EQ(all, traced());

  // On a volume whose NPKI folder is a link, nothing is written through it.
  {
    fs::create_directories(h.base + "/volumes/Stick");
    MakeSet(h.base + "/outside", "Korvel", "cn=Hong", "sign.der", "sign.seed.key");
    const std::string outside = h.base + "/outside/Korvel/USER/cn=Hong";
    BackUp(outside);
    Spit(outside + "/signPri.key", "half-written");
    fs::create_directory_symlink(h.base + "/outside", h.base + "/volumes/Stick/NPKI");
    const std::string before = TreeOf(h.base + "/outside");
    QLWPFindCert v;
    ASSERT_EQ(1, v.FindDiskDrives());
    v.GetAllUserCertList_Disk(1, 11);
    EXPECT_EQ(before, TreeOf(h.base + "/outside"));
    // The same set on a real NPKI folder is rolled back.
    fs::remove(h.base + "/volumes/Stick/NPKI");
    fs::rename(h.base + "/outside", h.base + "/volumes/Stick/NPKI");
    QLWPFindCert real;
    ASSERT_EQ(1, real.FindDiskDrives());
    EXPECT_EQ(1, real.GetAllUserCertList_Disk(1, 11));
    EXPECT_EQ(Slurp(Fixture("sign.seed.key")), Slurp(h.base + "/volumes/Stick/NPKI/Korvel/USER/cn=Hong/signPri.key"));
    EXPECT_FALSE(fs::exists(h.base + "/volumes/Stick/NPKI/Korvel/USER/cn=Hong/signPri.key.QLWP"));
  }

  // Under way: saved with its backups kept, as a renewal does.
  f.setMedium(5);
  const std::string key = "renewed key";
  const storefile::SetPart parts[5] = {{nullptr, 0},
                                       {reinterpret_cast<const unsigned char*>(key.data()), key.size()},
                                       {nullptr, 0},
                                       {nullptr, 0},
                                       {nullptr, 0}};
  for (bool confirmed : {true, false}) {
    SCOPED_TRACE(confirmed);
    QLWPFindCert::KeptSave save;
    ASSERT_EQ(0, f.SaveUserCertSets(f.GetCertListFromCertLists(1), true, parts, &save)) << f.getLastErrorMessage();
    const std::string waiting = TreeOf(set);
    EXPECT_TRUE(fs::exists(set + "/signPri.key.QLWP"));
    QLWPFindCert other;
    other.setMedium(5);
    EXPECT_EQ(1, other.GetAllUserCertList_Hdd(11));
    EXPECT_EQ(nullptr, other.GetCertSetsFromCertList(1, Password(), 1));
    EXPECT_EQ(waiting, TreeOf(set));
    EXPECT_EQ(kErrSaveCert, other.SaveUserCertSets(other.GetCertListFromCertLists(1), true, parts));
    EXPECT_EQ(waiting, TreeOf(set));
    // Another request's rollback (after its own failed save) finds backups
    // that are not its own, and leaves them; only their maker ends the save.
    EXPECT_EQ(0, other.RollbackUserCertSets(other.GetCertListFromCertLists(1)));
    EXPECT_EQ(0, f.RollbackUserCertSets(f.GetCertListFromCertLists(1)));
    EXPECT_EQ(waiting, TreeOf(set));
    if (confirmed) {
      EXPECT_EQ(0, f.DropKeptSave(save));
      EXPECT_EQ(key, Slurp(set + "/signPri.key"));
    } else {
      EXPECT_EQ(0, f.RollbackKeptSave(save));
    }
    EXPECT_FALSE(fs::exists(set + "/signPri.key.QLWP"));
    // Ended: the set is free again.
    EXPECT_EQ(1, other.GetAllUserCertList_Hdd(11));
    EXPECT_EQ(0, other.SaveUserCertSets(other.GetCertListFromCertLists(1), true, parts)) << other.getLastErrorMessage();
    fs::remove_all(set);
    MakeSet(h.npki, "Korvel", "cn=Hong", "sign.der", "sign.seed.key", "km.der", "km.seed.key");
  }
}

// Backups no save of this system made (a planted file, an older program's
// leftovers, a marker that names files that are not there as it says) are
// never put back over a set: the listing and the opening leave it as it is.
TEST(FindCert, BackupsNoSaveOfOursMadeNeverReplaceTheSet) {
  auto sha = [](const std::string& file) { return storetest::Shell("sha256sum '" + file + "' | cut -c1-64 | tr -d '\\n'"); };
  auto marker = [](const std::string& lines) {
    return "QLWP save 1\nid 0123456789abcdef0123456789abcdef\n" + lines + "end\n";
  };
  struct Case {
    const char* what;
    std::function<void(const std::string& set)> plant;
  };
  const Case cases[] = {
      {"a planted signing key backup", [](const std::string& set) { Spit(set + "/signPri.key.QLWP", "planted key"); }},
      {"a planted empty signing key backup", [](const std::string& set) { Spit(set + "/signPri.key.QLWP", ""); }},
      {"an older program's backups of another set",
       [](const std::string& set) {
         fs::copy_file(Fixture("km.der"), set + "/signCert.der.QLWP");
         fs::copy_file(Fixture("km.seed.key"), set + "/signPri.key.QLWP");
       }},
      {"a marker that is none",
       [](const std::string& set) {
         Spit(set + "/save.QLWP", "restore everything\n");
         Spit(set + "/signPri.key.QLWP", "planted key");
       }},
      {"a marker whose backup differs from what it names",
       [&](const std::string& set) {
         Spit(set + "/signPri.key.QLWP", "planted key");
         Spit(set + "/save.QLWP", marker("signPri.key.QLWP 11 " + std::string(64, '0') + "\n"));
       }},
      // The size alone disagrees: the hash is the backup's own.
      {"a marker whose recorded size disagrees with the backup",
       [&](const std::string& set) {
         fs::copy_file(Fixture("km.seed.key"), set + "/signPri.key.QLWP");
         Spit(set + "/save.QLWP",
              marker("signPri.key.QLWP " + std::to_string(fs::file_size(set + "/signPri.key.QLWP") + 1) + " " +
                     sha(set + "/signPri.key.QLWP") + "\n"));
       }},
      // An empty backup stands for a file to remove: one that is not empty
      // is no such backup.
      {"a marker naming an empty backup that is not empty",
       [&](const std::string& set) {
         fs::copy_file(Fixture("km.seed.key"), set + "/signPri.key.QLWP");
         Spit(set + "/save.QLWP", marker("signPri.key.QLWP 0 -\n"));
       }},
      {"a marker naming a backup that is not there",
       [&](const std::string& set) {
         fs::copy_file(Fixture("km.seed.key"), set + "/signPri.key.QLWP");
         Spit(set + "/save.QLWP",
              marker("signPri.key.QLWP " + std::to_string(fs::file_size(set + "/signPri.key.QLWP")) + " " +
                     sha(set + "/signPri.key.QLWP") + "\nkmPri.key.QLWP 5 " + std::string(64, '0') + "\n"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreHome h;
    MakeSet(h.npki, "Korvel", "cn=Hong", "sign.der", "sign.seed.key");
    const std::string set = h.npki + "/Korvel/USER/cn=Hong";
    c.plant(set);
    QLWPFindCert f;
    ASSERT_EQ(1, f.GetAllUserCertList_Hdd(11));
    EXPECT_NE(nullptr, f.GetCertSetsFromCertList(1, Password(), 1)) << f.getLastErrorMessage();
    EXPECT_EQ(Slurp(Fixture("sign.der")), Slurp(set + "/signCert.der"));
    EXPECT_EQ(Slurp(Fixture("sign.seed.key")), Slurp(set + "/signPri.key"));
    // A save of the set still goes ahead, over backups of its own.
    f.setMedium(5);
    const std::string key = Slurp(Fixture("sign.seed.key"));
    const storefile::SetPart parts[5] = {
        {nullptr, 0}, {reinterpret_cast<const unsigned char*>(key.data()), key.size()}, {nullptr, 0}, {nullptr, 0},
        {nullptr, 0}};
    EXPECT_EQ(0, f.SaveUserCertSets(f.GetCertListFromCertLists(1), true, parts)) << f.getLastErrorMessage();
    EXPECT_EQ("", storetest::Shell("ls -A '" + set + "' | grep QLWP || true"));
  }
}

// A save cut off after it wrote a CaPubs the set did not have (a renewal
// ended while it waits for the CA's confirmation): the next listing leaves
// exactly the files the save found, and what it took away is in the
// recovery copy.
TEST(FindCert, ASaveCutOffAfterWritingCaPubsIsListedAsTheFilesItFound) {
  StoreHome h;
  MakeSet(h.npki, "Korvel", "cn=Hong", "sign.der", "sign.seed.key", "km.der", "km.seed.key");
  const std::string set = h.npki + "/Korvel/USER/cn=Hong";
  const std::string recovery = testing::TestHome() + "/Library/Quellon/recovery";
  fs::remove_all(recovery);
  const std::string before = TreeOf(set);
  const std::string key = "renewed key", caPubs = "ca certificates";
  const storefile::SetPart parts[5] = {{nullptr, 0},
                                       {reinterpret_cast<const unsigned char*>(key.data()), key.size()},
                                       {nullptr, 0},
                                       {nullptr, 0},
                                       {reinterpret_cast<const unsigned char*>(caPubs.data()), caPubs.size()}};
  {
    QLWPFindCert saver;
    ASSERT_EQ(1, saver.GetAllUserCertList_Hdd(11));
    saver.setMedium(5);
    QLWPFindCert::KeptSave save;
    ASSERT_EQ(0, saver.SaveUserCertSets(saver.GetCertListFromCertLists(1), true, parts, &save))
        << saver.getLastErrorMessage();
    ASSERT_EQ(caPubs, Slurp(set + "/CaPubs"));
    // Ended here, as the process would be: neither committed nor rolled back.
  }
  QLWPFindCert f;
  ASSERT_EQ(1, f.GetAllUserCertList_Hdd(11));
  EXPECT_EQ(before, TreeOf(set));
  std::string kept;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(recovery, ec))
    if (e.path().filename() == "CaPubs") kept = Slurp(e.path().string());
  EXPECT_EQ(caPubs, kept) << TreeOf(recovery);
  fs::remove_all(recovery);
}

TEST(FindCert, AnOlderCertificateNeverReplacesANewerOne) {
  StoreHome h;
  MakeSet(h.npki, "Korvel", "cn=Hong", "sign.der", "sign.seed.key");
  QLWPFindCert f;
  f.setMedium(5);
  const std::string before = TreeOf(h.npki);
  const std::string older = Slurp(Fixture("older.der"));
  const std::string key = Slurp(Fixture("km.seed.key"));
  const storefile::SetPart parts[5] = {{reinterpret_cast<const unsigned char*>(older.data()), older.size()},
                                       {reinterpret_cast<const unsigned char*>(key.data()), key.size()},
                                       {nullptr, 0},
                                       {nullptr, 0},
                                       {nullptr, 0}};
  EXPECT_EQ(kErrOlderCert, f.SaveUserCertSets(false, true, 1, "cn=Hong", parts));
  EXPECT_EQ(0u, f.getLastErrorMessage().find("기존인증서 : ")) << f.getLastErrorMessage();
  // Pages in English read the reason after the code's own text.
  EXPECT_EQ(0u, f.getEnglishNote().find(" (an older certificate never replaces a newer one: stored "))
      << f.getEnglishNote();
  // Nothing written, not even backups.
  EXPECT_EQ(before, TreeOf(h.npki));
}


// ---- CA certificates ---------------------------------------------------------

// The CA file names of chain-user's CA and root, as Python reads the chain.
std::vector<std::string> ChainNames() {
  std::vector<std::string> names;
  std::istringstream in(Slurp(Fixture("chain.names")));
  for (std::string line; std::getline(in, line);) names.push_back(line);
  EXPECT_EQ(2u, names.size());
  names.resize(2);
  return names;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<unsigned char> Bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

TEST(FindCert, CAAndRootCertificatesAreFoundWithoutRegardToCaseAndHandedWhole) {
  StoreHome h;
  const std::vector<std::string> names = ChainNames();
  const struct {
    const char* folder;
    std::string wanted;
    const char* fixture;
  } stores[] = {{"Korvel", names[0], "chain-ca.der"}, {"KISA", names[1], "chain-root.der"}};
  for (const auto& s : stores) {
    const std::string dir = h.npki + "/" + s.folder;
    fs::create_directories(dir);
    // Dangling links (one of them under the wanted name itself) and a
    // folder of the wanted name stand among the entries: each is passed
    // over, whatever order the directory returns.
    for (const char* name : {"!dangling", "0-dangling", "zz-dangling"})
      fs::create_symlink(h.base + "/nowhere", dir + "/" + name);
    fs::create_symlink(h.base + "/nowhere", dir + "/" + s.wanted);
    fs::create_directory(dir + "/" + s.wanted.substr(0, s.wanted.size() - 3) + "DER");
    fs::copy_file(Fixture(s.fixture), dir + "/" + Upper(s.wanted));
  }
  const std::string before = TreeOf(h.npki);
  QLWPFindCert f;
  std::vector<unsigned char> ca, root;
  EXPECT_EQ(0, f.GetCARootCACerts_Hdd(SlurpBytes(Fixture("chain-user.der")), ca, root)) << f.getLastErrorMessage();
  EXPECT_EQ(SlurpBytes(Fixture("chain-ca.der")), ca);
  EXPECT_EQ(SlurpBytes(Fixture("chain-root.der")), root);
  EXPECT_EQ(before, TreeOf(h.npki));

  std::string found;
  EXPECT_EQ(0, f.FindDirFiles(h.npki + "/KISA", names[1], found));
  EXPECT_EQ(h.npki + "/KISA/" + Upper(names[1]), found);
  EXPECT_EQ(0, f.FindDirFiles(h.npki + "/KISA", "absent.der", found));
  EXPECT_EQ("", found);
  EXPECT_EQ(kErrInvalidInput, f.FindDirFiles(h.npki + "/Korvel", "../KISA/" + names[1], found));
  EXPECT_EQ(kErrOpenFolder, f.FindDirFiles(h.npki + "/nowhere", names[1], found));
}

TEST(FindCert, ACACertificateFoundNowhereAnswersTheDirectoryCodeWithItsName) {
  StoreHome h;
  const std::vector<std::string> names = ChainNames();
  const std::vector<unsigned char> user = SlurpBytes(Fixture("chain-user.der"));
  QLWPFindCert f;
  std::vector<unsigned char> ca = {1}, root = {2};
  // No CA folder at all, then the CA's file without the root's.
  EXPECT_EQ(kErrDirectoryCert, f.GetCARootCACerts_Hdd(user, ca, root));
  EXPECT_EQ(kErrDirectoryCert, f.getLastErrorCode());
  EXPECT_EQ(0u, f.getLastErrorMessage().find(std::string(kTextDirectoryCert) + " : " + names[0]))
      << f.getLastErrorMessage();
  fs::create_directories(h.npki + "/KISA");
  fs::create_directories(h.npki + "/Korvel");
  fs::copy_file(Fixture("chain-ca.der"), h.npki + "/Korvel/" + names[0]);
  const std::string before = TreeOf(h.npki);
  EXPECT_EQ(kErrDirectoryCert, f.GetCARootCACerts_Hdd(user, ca, root));
  EXPECT_NE(std::string::npos, f.getLastErrorMessage().find(names[1])) << f.getLastErrorMessage();
  // Nothing handed out, nothing written.
  EXPECT_EQ(std::vector<unsigned char>{1}, ca);
  EXPECT_EQ(std::vector<unsigned char>{2}, root);
  EXPECT_EQ(before, TreeOf(h.npki));
}

// The directory answers come from a stand-in through the test hooks.
#ifdef QUELLON_TEST_HOOKS
// A stand-in directory server: the CA's certificate for 2001, the root's
// for 2002; empty answers while `directoryEmpty` is set.
std::string g_directoryCA, g_directoryRoot;
bool g_directoryEmpty = false;
int StandInDirectory(_QLT_API_CTX*, unsigned char*, int, int which, unsigned char** out, int* length) {
  const std::string& der = which == 2002 ? g_directoryRoot : g_directoryCA;
  if (g_directoryEmpty) {
    *out = nullptr;
    *length = 0;
    return 0;
  }
  *out = static_cast<unsigned char*>(calloc(1, der.size() + 2));
  memcpy(*out, der.data(), der.size());
  *length = static_cast<int>(der.size());
  return 0;
}

bool FailEveryStep(const char*) { return false; }

TEST(FindCert, ACertificateFromTheDirectoryIsKeptWholeAndNeverThroughALink) {
  StoreHome h;
  const std::vector<std::string> names = ChainNames();
  const std::vector<unsigned char> user = SlurpBytes(Fixture("chain-user.der"));
  g_directoryCA = Slurp(Fixture("chain-ca.der"));
  g_directoryRoot = Slurp(Fixture("chain-root.der"));
  g_directoryEmpty = false;
  wrappertest::hooks().certDataFromLDAP = StandInDirectory;
  QLWPFindCert f;
  std::vector<unsigned char> ca, root;
  // Without CA folders the answers are handed out and no folder is made.
  EXPECT_EQ(0, f.GetCARootCACerts_Hdd(user, ca, root)) << f.getLastErrorMessage();
  EXPECT_EQ(Bytes(g_directoryCA), ca);
  EXPECT_EQ(Bytes(g_directoryRoot), root);
  EXPECT_TRUE(fs::is_empty(h.npki));
  // A write that fails changes nothing and is no failure.
  fs::create_directories(h.npki + "/Korvel");
  fs::create_directories(h.npki + "/KISA");
  storefile::SetStepHook(FailEveryStep);
  EXPECT_EQ(0, f.GetCARootCACerts_Hdd(user, ca, root)) << f.getLastErrorMessage();
  storefile::SetStepHook(nullptr);
  EXPECT_TRUE(fs::is_empty(h.npki + "/Korvel"));
  EXPECT_TRUE(fs::is_empty(h.npki + "/KISA"));
  // Links under the wanted names are replaced, never written through; the
  // root is handed out but never kept, as the trust-root folder holds only
  // what the user put there.
  Spit(h.base + "/outside.der", "outside");
  fs::create_symlink(h.base + "/outside.der", h.npki + "/Korvel/" + names[0]);
  fs::create_symlink(h.base + "/nowhere", h.npki + "/KISA/" + names[1]);
  ca.clear();
  root.clear();
  EXPECT_EQ(0, f.GetCARootCACerts_Hdd(user, ca, root)) << f.getLastErrorMessage();
  EXPECT_EQ("outside", Slurp(h.base + "/outside.der"));
  EXPECT_FALSE(fs::exists(h.base + "/nowhere"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(h.npki + "/Korvel/" + names[0])));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(h.npki + "/KISA/" + names[1])));
  EXPECT_EQ(g_directoryCA, Slurp(h.npki + "/Korvel/" + names[0]));
  EXPECT_EQ(Bytes(g_directoryRoot), root);
  // Without fetching, the missing root is the store's own error.
  EXPECT_EQ(kErrFindFile, f.GetCARootCACerts_Hdd(user, ca, root, false));
  EXPECT_NE(std::string::npos, f.getLastErrorMessage().find(names[1])) << f.getLastErrorMessage();
  // An empty answer is none.
  fs::remove(h.npki + "/KISA/" + names[1]);
  g_directoryEmpty = true;
  EXPECT_EQ(kErrDirectoryCert, f.GetCARootCACerts_Hdd(user, ca, root));
  EXPECT_FALSE(fs::exists(h.npki + "/KISA/" + names[1]));
  wrappertest::hooks().certDataFromLDAP = nullptr;
}

// DER length octets of n.
std::string DerLength(size_t n) {
  if (n < 0x80) return std::string(1, static_cast<char>(n));
  std::string octets;
  for (; n > 0; n >>= 8) octets.insert(octets.begin(), static_cast<char>(n & 0xff));
  return std::string(1, static_cast<char>(0x80 | octets.size())) + octets;
}

// Where the DER element that starts at `at` ends.
size_t ElementEnd(const std::string& der, size_t at) {
  size_t n = static_cast<unsigned char>(der.at(at + 1)), header = 2;
  if (n & 0x80) {
    const size_t octets = n & 0x7f;
    n = 0;
    for (size_t i = 0; i < octets; ++i) n = (n << 8) | static_cast<unsigned char>(der.at(at + 2 + i));
    header += octets;
  }
  return at + header + n;
}

// The certificate with its signature replaced by `size` zero bytes: still a
// certificate to read, only a large one.
std::string WithLongSignature(const std::string& cert, size_t size) {
  const size_t at = 2 + ((static_cast<unsigned char>(cert[1]) & 0x80) ? (cert[1] & 0x7f) : 0);
  const size_t algorithm = ElementEnd(cert, at);
  const size_t signature = ElementEnd(cert, algorithm);
  const std::string body = cert.substr(at, signature - at) + "\x03" + DerLength(size + 1) + std::string(size + 1, '\0');
  return "\x30" + DerLength(body.size()) + body;
}

TEST(FindCert, ADirectoryAnswerIsKeptAndHandedOutOnlyAsOneWholeCertificateOfAtMostOneMebibyte) {
  StoreHome h;
  const std::string writable = h.base + "/w";
  fs::create_directories(writable + "/NPKI/Korvel");
  const std::string ca = Slurp(Fixture("chain-ca.der"));
  const std::string big = WithLongSignature(ca, storefile::kMaxStoreFile);
  const struct {
    const char* what;
    std::string answer;
    int code;
  } rows[] = {
      {"not DER", "not a certificate", kErrDirectoryCert},
      {"a certificate and more", ca + std::string(1, '\0'), kErrDirectoryCert},
      {"a DER element that is no certificate", std::string("\x30\x03\x02\x01\x01", 5), kErrDirectoryCert},
      {"a certificate above 1 MiB", big, kErrBufferTooSmall},
  };
  // openssl reads the big one as the CA's certificate.
  Spit(h.base + "/big.der", big);
  const std::string subject = storetest::Shell("openssl x509 -inform DER -noout -subject -in " + h.base + "/big.der");
  EXPECT_NE(std::string::npos, subject.find("Korvel Test CA 2")) << subject;
  const std::string before = TreeOf(writable);
  wrappertest::hooks().certDataFromLDAP = StandInDirectory;
  g_directoryEmpty = false;
  QLWPFindCert f;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    g_directoryCA = r.answer;
    std::vector<unsigned char> out;
    EXPECT_EQ(r.code, f.GetReadCACertFile(1, writable, "ab", "1", SlurpBytes(Fixture("chain-user.der")), out));
    EXPECT_EQ(r.code, f.getLastErrorCode());
    EXPECT_NE(std::string::npos, f.getLastErrorMessage().find("ab_1.der")) << f.getLastErrorMessage();
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(before, TreeOf(writable));
  }
  // A whole certificate of ordinary size is handed out and kept.
  g_directoryCA = ca;
  std::vector<unsigned char> out;
  EXPECT_EQ(0, f.GetReadCACertFile(1, writable, "ab", "1", SlurpBytes(Fixture("chain-user.der")), out));
  EXPECT_EQ(Bytes(ca), out);
  EXPECT_EQ(ca, Slurp(writable + "/NPKI/Korvel/ab_1.der"));
  wrappertest::hooks().certDataFromLDAP = nullptr;
}

TEST(FindCert, ACACertificateFetchedForACertificateNamingTheRootFolderIsNeverKeptThere) {
  StoreHome h;
  const std::string writable = h.base + "/w";
  fs::create_directories(writable + "/NPKI/KISA");
  fs::create_directories(h.base + "/roots");
  // A user certificate of no known CA whose organization is the root
  // folder's name, or the folder the setting names.
  auto userOf = [&](const std::string& org) {
    const std::string d = h.base + "/" + org;
    fs::create_directories(d);
    storetest::Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 9 -subj '/C=KR/O=" +
                     org + "/CN=u' -keyout " + d + "/k.pem -outform DER -out " + d + "/u.der 2>&1");
    return SlurpBytes(d + "/u.der");
  };
  g_directoryCA = Slurp(Fixture("chain-root.der"));
  g_directoryEmpty = false;
  wrappertest::hooks().certDataFromLDAP = StandInDirectory;
  QLWPFindCert f;
  for (const char* org : {"KISA", "kisa", "roots"}) {
    SCOPED_TRACE(org);
    ScopedEnv roots("QUELLON_TRUST_ROOTS", std::string(org) == "roots" ? writable + "/NPKI/roots" : "");
    fs::create_directories(writable + "/NPKI/" + org);
    const std::vector<unsigned char> user = userOf(org);
    ASSERT_EQ(org, f.GetCAName(user));
    const std::string before = TreeOf(writable);
    std::vector<unsigned char> out;
    EXPECT_EQ(0, f.GetReadCACertFile(14, writable, "ab", "1", user, out)) << f.getLastErrorMessage();
    EXPECT_EQ(Bytes(g_directoryCA), out);
    EXPECT_EQ(before, TreeOf(writable));
  }
  wrappertest::hooks().certDataFromLDAP = nullptr;
}
#endif

TEST(FindCert, CAFileNamesFromCertificateTextsAreRefusedBeforeAnyFileIsTouched) {
  StoreHome h;
  const std::string writable = h.base + "/w";
  const std::string root = Slurp(Fixture("chain-root.der"));
  // A readable CA file wherever a hostile name would lead.
  fs::create_directories(writable + "/NPKI/Korvel");
  Spit(writable + "/NPKI/KISA/x_y.der", root);
  Spit(writable + "/x_y.der", root);
  const std::vector<unsigned char> user = SlurpBytes(Fixture("chain-user.der"));
  const std::vector<unsigned char> dotdot = SlurpBytes(Fixture("chain-dotdot.der"));
  const struct {
    int code;
    std::string writable, aki, serial;
    const std::vector<unsigned char>& cert;
  } cases[] = {
      {1, writable, "../KISA/x", "y", user},
      {6, writable, std::string("x_y.der\0", 8), "z", user},
      {6, writable, std::string(300, 'a'), "1", user},
      {14, writable, "x", "y", dotdot},
      {14, writable, "x", "y", Bytes("not a certificate")},
      {7, writable, "x", "y", user},
      {12, writable, "x", "y", user},
      {6, "", "x", "y", user},
      {6, "w", "x", "y", user},
  };
  const std::string before = TreeOf(h.base);
  QLWPFindCert f;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.writable + " " + c.aki.substr(0, 20));
    std::vector<unsigned char> out;
    EXPECT_EQ(kErrInvalidInput, f.GetReadCACertFile(c.code, c.writable, c.aki, c.serial, c.cert, out));
    EXPECT_TRUE(out.empty());
  }
  EXPECT_EQ(before, TreeOf(h.base));
  // The same names as they should be are found.
  std::vector<unsigned char> out;
  EXPECT_EQ(0, f.GetReadCACertFile(6, writable, "X", "Y", user, out));
  EXPECT_EQ(Bytes(root), out);
  // End to end: a user certificate whose CA name is ".." is refused too.
  std::vector<unsigned char> ca, rootOut;
  EXPECT_EQ(kErrInvalidInput, f.GetCARootCACerts_Hdd(dotdot, ca, rootOut));
}

TEST(FindCert, EachCodeReadsTheCAFileOfItsOwnFolder) {
  StoreHome h;
  const std::string writable = h.base + "/w";
  const struct {
    int code;
    const char* folder;
    const char* cert;
  } rows[] = {{1, "Korvel", "chain-user.der"}, {2, "yessign", "chain-user.der"},
              {3, "KICA", "chain-user.der"},   {4, "TradeSign", "chain-user.der"},
              {5, "SignKorea", "chain-user.der"}, {6, "KISA", "chain-user.der"},
              {14, "Example Org", "other.der"}};
  for (const auto& r : rows) Spit(writable + "/NPKI/" + r.folder + "/x_1.der", r.folder);
  QLWPFindCert f;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    std::vector<unsigned char> out;
    EXPECT_EQ(0, f.GetReadCACertFile(r.code, writable, "X", "1", SlurpBytes(Fixture(r.cert)), out));
    EXPECT_EQ(Bytes(r.folder), out);
  }
}

TEST(FindCert, ACAFileIsReadWholeUpToOneMebibyte) {
  StoreHome h;
  const std::string writable = h.base + "/w";
  const std::vector<unsigned char> user = SlurpBytes(Fixture("chain-user.der"));
  const struct {
    size_t size;
    int code;
  } rows[] = {{storefile::kMaxStoreFile, 0}, {storefile::kMaxStoreFile + 1, kErrBufferTooSmall}, {0, kErrReadFile}};
  QLWPFindCert f;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.size);
    std::string data(r.size, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
    Spit(writable + "/NPKI/KISA/ab_1.der", data);
    std::vector<unsigned char> out;
    EXPECT_EQ(r.code, f.GetReadCACertFile(6, writable, "AB", "1", user, out));
    EXPECT_EQ(r.code == 0 ? Bytes(data) : std::vector<unsigned char>(), out);
  }
  EXPECT_NE(std::string::npos, f.getLastErrorMessage().find(writable + "/NPKI/KISA/ab_1.der"));
}

TEST(FindCert, TheCANameOfACertificateIsTheOrganizationOfItsSubject) {
  const struct {
    const char* fixture;
    const char* name;
  } rows[] = {{"sign.der", "Korvel"}, {"other.der", "Example Org"}, {"chain-dotdot.der", ".."}};
  for (const auto& r : rows) {
    QLWPFindCert f;
    EXPECT_EQ(r.name, f.GetCAName(SlurpBytes(Fixture(r.fixture))));
    EXPECT_EQ(0, f.getLastErrorCode());
  }
  QLWPFindCert f;
  EXPECT_EQ("", f.GetCAName(std::vector<unsigned char>()));
  EXPECT_EQ(0, f.getLastErrorCode());
  // A certificate that does not parse: the PKI toolkit's error is kept.
  EXPECT_EQ("", f.GetCAName(Bytes("not a certificate")));
  EXPECT_NE(0, f.getLastErrorCode());
  EXPECT_FALSE(f.getLastErrorMessage().empty());
}

TEST(FindCert, UserCertificatesThatNameNoCAAreRefused) {
  StoreHome h;
  const struct {
    const char* what;
    std::vector<unsigned char> cert;
    int code;
  } rows[] = {
      {"no policy", SlurpBytes(Fixture("chain-ca.der")), kErrUnsupportedCA},
      {"not a certificate", Bytes("not a certificate"), kErrCertInit},
      {"empty", {}, kErrCertInit},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    QLWPFindCert f;
    std::vector<unsigned char> ca = {1}, root = {2};
    EXPECT_EQ(r.code, f.GetCARootCACerts_Hdd(r.cert, ca, root));
    EXPECT_NE(0, f.getLastErrorCode());
    EXPECT_FALSE(f.getLastErrorMessage().empty());
    EXPECT_EQ(std::vector<unsigned char>{1}, ca);
    EXPECT_EQ(std::vector<unsigned char>{2}, root);
  }
}

}  // namespace
}  // namespace qlwtoolkitV2
