#include "QLWPFindCert.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "Platform.h"
#include "QLWPStorePKI.h"
#include "QLWTErrorCodes.h"
#include "QLWTLog.h"

namespace qlwtoolkitV2 {
namespace {

constexpr int kNPKI = 11;
constexpr int kMediumDisk = 1;
constexpr int kMediumHdd = 5;

bool IsGPKICode(int code) { return code == 12 || code == 15 || code == 16; }

const char* CAFolderOf(int code) {
  switch (code) {
    case kCAKorvel: return "Korvel";
    case kCAYessign: return "yessign";
    case kCAKICA: return "KICA";
    case kCATradeSign: return "TradeSign";
    case kCASignKorea: return "SignKorea";
    default: return nullptr;
  }
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "YYYY-MM-DD hh:mm:ss" (or without seconds) as an instant; validity texts
// are UTC, so the host's time zone plays no part. False for another form.
bool InstantOf(const std::string& text, time_t* out) {
  struct tm t {};
  int sec = 0;
  const int n = sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                       &sec);
  if (n < 5) return false;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_sec = sec;
  *out = timegm(&t);
  return true;
}

// Day number of a local date as the age check counts it.
long long DayCount(const struct tm& t) {
  return static_cast<long long>(t.tm_mday) + 30LL * t.tm_mon + 365LL * t.tm_year;
}

// The parts of a relative path; false when one is not a plain component.
bool SplitParts(const std::string& text, std::vector<std::string>& parts) {
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    if (!storefile::IsSafeComponent(parts.back())) return false;
    start = end + 1;
  }
  return true;
}

// True when the way from target's root down its parts meets a link where a
// folder should be; a part that is missing or no folder ends the walk.
bool MeetsLink(const QLWPFindCert::Target& target) {
  int fd = open(target.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool link = false;
  for (const std::string& part : target.parts) {
    struct stat st;
    if (!storefile::IsSafeComponent(part) || fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
    if (S_ISLNK(st.st_mode)) {
      link = true;
      break;
    }
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) break;
    close(fd);
    fd = next;
  }
  close(fd);
  return link;
}

// The names an open folder holds, one at a time in directory order, without
// "." and "..": a folder of a stick may hold any number of them.
class FolderNames {
 public:
  explicit FolderNames(const storefile::Folder& folder) {
    // The walk needs a descriptor of its own: closedir closes it.
    const int walk = openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (walk < 0) return;
    dir_ = fdopendir(walk);
    if (!dir_) close(walk);
  }
  ~FolderNames() {
    if (dir_) closedir(dir_);
  }
  FolderNames(const FolderNames&) = delete;
  FolderNames& operator=(const FolderNames&) = delete;

  bool Next(std::string* name) {
    while (dir_) {
      const struct dirent* e = readdir(dir_);
      if (!e) return false;
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      *name = e->d_name;
      return true;
    }
    return false;
  }

 private:
  DIR* dir_ = nullptr;
};

// Whether name in an open folder is a folder; with follow a link to one
// counts too.
bool IsFolderIn(const storefile::Folder& folder, const std::string& name, bool follow) {
  struct stat st;
  return fstatat(folder.fd(), name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Turns a volume's store root (VOLUME/NPKI) into the volume itself and the
// part "NPKI", so that the store folder is opened without following links.
void VolumeStoreParts(QLWPFindCert::Target& target) {
  static const std::string kStore = "/NPKI";
  if (target.root.size() > kStore.size() &&
      target.root.compare(target.root.size() - kStore.size(), kStore.size(), kStore) == 0)
    target.root.resize(target.root.size() - kStore.size());
  target.parts = {"NPKI"};
}

}  // namespace

std::string QLWPFindCert::Target::Path() const {
  std::string path = root;
  for (const std::string& part : parts) path += "/" + part;
  return path;
}

QLWPFindCert::~QLWPFindCert() { ClearAllCertLists(); }

// ---- Roots and CA codes ------------------------------------------------------

std::string QLWPFindCert::GetWritablePath() { return quellon::platform::HomeFolder() + "/Library/Preferences"; }

std::string QLWPFindCert::HddRoot() { return GetWritablePath() + "/NPKI"; }

int QLWPFindCert::GetCAFlag(const char* name) {
  if (!name || !*name) return 0;
  if (strstr(name, "Korvel")) return kCAKorvel;
  if (strstr(name, "KICA")) return kCAKICA;
  if (strstr(name, "SignKorea")) return kCASignKorea;
  if (strstr(name, "yessign")) return kCAYessign;
  if (strstr(name, "TradeSign")) return kCATradeSign;
  return kCAOther;
}

int QLWPFindCert::GetCA(const char* policy) {
  if (!policy || !*policy) return 0;
  if (strstr(policy, "1.2.410.200004.5.4")) return kCAKorvel;
  if (strstr(policy, "1.2.410.200004.5.2")) return kCAKICA;
  if (strstr(policy, "1.2.410.200004.5.1")) return kCASignKorea;
  if (strstr(policy, "1.2.410.200004.5.3")) return kCAKICA;
  if (strstr(policy, "1.2.410.200005")) return kCAYessign;
  if (strstr(policy, "1.2.410.200012")) return kCATradeSign;
  return kCAOther;
}

std::string QLWPFindCert::GetCAName(const std::string& dn) {
  const size_t o = dn.find("o=");
  if (o == std::string::npos) return std::string();
  const size_t start = o + 2;
  const size_t end = dn.find(',', start);
  return dn.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string QLWPFindCert::GetCAName(const std::vector<unsigned char>& cert) {
  if (cert.empty()) return std::string();
  std::string dn;
  storepki::PKIError err;
  if (storepki::ReadSubjectDN(cert, dn, err) != 0) {
    setLastError(err.code, err.text.c_str());
    return std::string();
  }
  return GetCAName(dn);
}

// ---- The list ----------------------------------------------------------------

void QLWPFindCert::ClearAllCertLists() { list_.clear(); }

QLWP_CertList_tag* QLWPFindCert::GetCertListFromCertLists(int index) {
  if (index <= 0 || static_cast<size_t>(index) > list_.size()) {
    setLastError(kErrInvalidSize, kTextInvalidSize);
    return nullptr;
  }
  return list_[static_cast<size_t>(index) - 1].get();
}

void QLWPFindCert::addCertList(const std::string& folder, const std::string& name,
                               std::vector<unsigned char>& signCert, std::vector<unsigned char>& kmCert, int code) {
  std::unique_ptr<QLWP_CertList_tag> entry(new QLWP_CertList_tag);
  entry->caCode = static_cast<unsigned int>(code);
  entry->npkiPath = folder;
  entry->sdnFolderName = name;
  for (int i = 0; i < 4; ++i) entry->fileNames[i] = storefile::kSetFiles[i];
  entry->signCert.swap(signCert);
  entry->kmCert.swap(kmCert);
  list_.push_back(std::move(entry));
}

// ---- Scans -------------------------------------------------------------------

int QLWPFindCert::GetAllUserCertList_Hdd(int kind) {
  clearLastError();
  // The government kinds keep no folder on this platform.
  if (kind != kNPKI) return 0;
  return FindCertList(HddRoot(), kNPKI);
}

int QLWPFindCert::GetAllUserCertList_Disk(int volumeIndex, int kind) {
  if (volumeIndex <= 0) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return -1;
  }
  if (!volumesScanned_) {
    setLastError(kErrFindDrive, kTextFindDrive);
    return -1;
  }
  clearLastError();
  if (kind != kNPKI) {
    setLastError(kErrNotSupported, kTextNotSupported);
    return -1;
  }
  std::string root;
  // A slot past the last volume names no volume and holds no sets.
  if (VolumeRoot(volumeIndex, root) != 0) {
    setLastError(kErrOpenFolder, kTextOpenFolder);
    return -1;
  }
  return FindCertList(root, kNPKI);
}

int QLWPFindCert::FindCertList(const std::string& root, int kind) {
  (void)kind;
  // On a volume no folder below it is reached through a link: a stick's
  // NPKI folder or CA folder that leads elsewhere holds no sets of the stick.
  Target route;
  bool onVolume = false;
  storefile::Folder store;
  if (!RouteTo(root, route, &onVolume) || !store.Open(route.root, route.parts, false)) {
    setLastError(kErrOpenFolder, kTextOpenFolder);
    return -1;
  }
  int count = 0;
  FolderNames names(store);
  for (std::string name; names.Next(&name);) {
    LOG::WriteLog("FindCertList :[%s]\n", name.c_str());
    // A dangling link or a name that vanished is skipped: it must not hide
    // the CA folders read after it.
    if (!IsFolderIn(store, name, !onVolume)) continue;
    if (strcasecmp(name.c_str(), "KISA") == 0 || strcasecmp(name.c_str(), "RootCA") == 0) continue;
    count += FindCertList_CA(root, name + "/USER", GetCAFlag(name.c_str()));
  }
  return count;
}

int QLWPFindCert::FindCertList_CA(const std::string& root, const std::string& sub, int code) {
  const std::string folder = root + "/" + sub;
  Target route;
  bool onVolume = false;
  storefile::Folder users;
  if (!RouteTo(folder, route, &onVolume) || !users.Open(route.root, route.parts, false)) return 0;
  int count = 0;
  FolderNames names(users);
  for (std::string name; names.Next(&name);) {
    if (!IsFolderIn(users, name, !onVolume)) continue;
    if (IsGPKICode(code)) continue;
    // A save that did not end is rolled back before the set is read: the
    // list shows the set its old password opens.
    RollBackIfUnfinished(folder, name);
    Target at;
    storefile::Folder set;
    if (!RouteTo(folder + "/" + name, at) || !set.Open(at.root, at.parts, false)) continue;
    std::vector<unsigned char> signCert, kmCert;
    if (set.Read("signCert.der", signCert) != 0 || !set.Exists("signPri.key")) continue;
    if (set.Read("kmCert.der", kmCert) != 0) kmCert.clear();
    if (!kmCert.empty() && !set.Exists("kmPri.key")) continue;
    storepki::CertFacts facts;
    storepki::PKIError err;
    if (storepki::ReadCertFacts(signCert, facts, err) != 0) continue;
    addCertList(folder, name, signCert, kmCert, code);
    ++count;
  }
  return count;
}

bool QLWPFindCert::RouteTo(const std::string& folder, Target& out, bool* onVolume) {
  out.root.clear();
  out.parts.clear();
  if (onVolume) *onVolume = false;
  const std::string hdd = HddRoot();
  const std::string volumes = quellon::platform::VolumesFolder() + "/";
  // The hard disk's store first: a home kept on a volume is still the
  // user's own.
  const bool inHdd = folder == hdd || folder.compare(0, hdd.size() + 1, hdd + "/") == 0;
  if (inHdd || folder.compare(0, volumes.size(), volumes) != 0) {
    out.root = folder;
    return true;
  }
  const size_t slash = folder.find('/', volumes.size());
  const std::string volume = folder.substr(volumes.size(), slash == std::string::npos ? slash : slash - volumes.size());
  if (!storefile::IsSafeComponent(volume)) return false;
  if (onVolume) *onVolume = true;
  out.root = volumes + volume;
  return slash == std::string::npos || SplitParts(folder.substr(slash + 1), out.parts);
}

bool QLWPFindCert::ListedTarget(const std::string& users, const std::string& name, Target& out) {
  if (users.empty() || users[0] != '/' || !storefile::IsSafeComponent(name) || !RouteTo(users, out)) return false;
  out.parts.push_back(name);
  return true;
}

int QLWPFindCert::RefuseIfLinked(const QLWP_CertList_tag& entry) {
  Target target;
  if (!ListedTarget(entry.npkiPath, entry.sdnFolderName, target) || !MeetsLink(target)) return 0;
  return RefuseLink(target);
}

int QLWPFindCert::RefuseLink(const Target& target) {
  setLastError(kErrWritablePath, kTextWritablePath, target.Path().c_str());
  setEnglishNote(kEngLinkOnTheWay);
  return kErrWritablePath;
}

int QLWPFindCert::FindDiskDrives() {
  clearLastError();
  volumes_.clear();
  volumesScanned_ = true;
  const std::string base = quellon::platform::VolumesFolder();
  DIR* dir = opendir(base.c_str());
  if (!dir) {
    setLastError(kErrOpenFolder, kTextOpenFolder);
    return -1;
  }
  while (struct dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    LOG::WriteLog("finddisk :[%s]\n", name.c_str());
    if (name == "." || name == "..") continue;
    // Links are followed (the start-up volume is one); a dangling one is
    // skipped and the scan goes on.
    if (!IsDirectory(base + "/" + name)) continue;
    volumes_.push_back(name);
  }
  closedir(dir);
  return static_cast<int>(volumes_.size());
}

std::string QLWPFindCert::GetDiskDriveFullName(int index) {
  clearLastError();
  if (index <= 0) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return std::string();
  }
  if (!volumesScanned_) {
    setLastError(kErrNotInitialized, kTextNotInitialized);
    return std::string();
  }
  if (static_cast<size_t>(index) > volumes_.size()) return std::string();
  return volumes_[static_cast<size_t>(index) - 1];
}

int QLWPFindCert::VolumeRoot(int index, std::string& root) {
  if (!volumesScanned_ || index <= 0 || static_cast<size_t>(index) > volumes_.size()) return kErrNotInitialized;
  const std::string& name = volumes_[static_cast<size_t>(index) - 1];
  if (!storefile::IsSafeComponent(name)) return kErrInvalidInput;
  root = quellon::platform::VolumesFolder() + "/" + name + "/NPKI";
  return 0;
}

// ---- Opening a set -------------------------------------------------------------

QLWP_CertList_tag* QLWPFindCert::GetCertSetsFromCertList(int index, const std::string& password, int loadKeys) {
  clearLastError();
  if (index <= 0 || password.empty()) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return nullptr;
  }
  QLWP_CertList_tag* entry = GetCertListFromCertLists(index);
  if (!entry) return nullptr;
  // A save cut off since the listing (another process's) is rolled back
  // before the keys are tried.
  if (!entry->npkiPath.empty() && storefile::IsSafeComponent(entry->sdnFolderName))
    RollBackIfUnfinished(entry->npkiPath, entry->sdnFolderName);
  // Reached as the listing reached it: on a volume never through a link.
  Target at;
  storefile::Folder set;
  std::vector<unsigned char> signKey, kmKey;
  int rc = RouteTo(entry->SetFolder(), at) && set.Open(at.root, at.parts, false) ? set.Read(entry->fileNames[1], signKey)
                                                                                 : kErrReadFile;
  if (rc == kErrBufferTooSmall) {
    setLastError(kErrBufferTooSmall, kTextBufferTooSmall);
    return nullptr;
  }
  if (rc != 0) {
    setLastError(kErrReadFile, kTextReadFile, rc);
    return nullptr;
  }
  QLWPSecureText signKeyText;
  signKeyText.Assign(reinterpret_cast<const char*>(signKey.data()), signKey.size());
  explicit_bzero(signKey.data(), signKey.size());
  storepki::PKIError err;
  rc = storepki::TestKeyPassword(password, signKeyText.str(), err);
  if (rc != 0) {
    setLastError(kErrWrongSignPassword, kTextWrongSignPassword, rc);
    return nullptr;
  }
  QLWPSecureText kmKeyText;
  const int kmRead = set.Read(entry->fileNames[3], kmKey);
  if (kmRead == kErrBufferTooSmall) {
    setLastError(kErrBufferTooSmall, kTextBufferTooSmall);
    return nullptr;
  }
  if (kmRead == 0) {
    kmKeyText.Assign(reinterpret_cast<const char*>(kmKey.data()), kmKey.size());
    explicit_bzero(kmKey.data(), kmKey.size());
    rc = storepki::TestKeyPassword(password, kmKeyText.str(), err);
    if (rc != 0) {
      setLastError(kErrWrongSignPassword, kTextWrongSignPassword, rc);
      return nullptr;
    }
  }
  if (loadKeys) {
    entry->signKey.Assign(signKeyText.str());
    entry->kmKey.Assign(kmKeyText.str());
  }
  return entry;
}

// ---- Writing -------------------------------------------------------------------

int QLWPFindCert::CheckWritableMedium() {
  if (medium_ == kMediumHdd) return 0;
  if (medium_ == kMediumDisk && volumeIndex_ > 0) return 0;
  setLastError(kErrInvalidInput, kTextInvalidInput);
  return kErrInvalidInput;
}

int QLWPFindCert::getCertDirPath(int caCode, const std::string& dn, Target& out) {
  std::string ca;
  if (caCode == kCAOther) {
    ca = GetCAName(dn);
  } else if (const char* name = CAFolderOf(caCode)) {
    ca = name;
  }
  // The CA name and the DN come from certificates: each must be one plain
  // component, or a DN like "cn=a/../../x" would write outside the store.
  if (ca.empty() || !storefile::IsSafeComponent(ca) || !storefile::IsSafeComponent(dn)) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  if (medium_ == kMediumHdd) {
    out.root = HddRoot();
  } else {
    if (!volumesScanned_) {
      setLastError(kErrNotInitialized, kTextNotInitialized);
      return kErrNotInitialized;
    }
    const int rc = VolumeRoot(volumeIndex_, out.root);
    if (rc != 0) {
      setLastError(kErrInvalidInput, kTextInvalidInput);
      return kErrInvalidInput;
    }
    // A volume's contents are not the user's own making: its "NPKI" folder
    // is opened (or made) like the folders below it, never through a link.
    VolumeStoreParts(out);
    out.parts.insert(out.parts.end(), {ca, "USER", dn});
    return 0;
  }
  out.parts = {ca, "USER", dn};
  return 0;
}

int QLWPFindCert::EntryTarget(const QLWP_CertList_tag* entry, Target& out) {
  if (!entry) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  if (IsGPKICode(static_cast<int>(entry->caCode))) {
    setLastError(kErrNotSupported, kTextNotSupported);
    return kErrNotSupported;
  }
  // The folder the entry was listed from, never one recomputed from its CA
  // code: a set listed from "MyKorvelBackup" lives there, not in "Korvel".
  // It is reached as the listing reached it; a link on the way that the
  // listing would not follow refuses the write.
  if (!ListedTarget(entry->npkiPath, entry->sdnFolderName, out)) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  return RefuseIfLinked(*entry);
}

int QLWPFindCert::SaveUserCertSets(bool admin, bool backup, int caCode, const std::string& dn,
                                   const storefile::SetPart parts[5], unsigned drop) {
  clearLastError();
  LOG::WriteLog("QLWPFindCert::SaveUserCertSets - ca:[%d], dn:[%s], lengths:[%zu][%zu][%zu][%zu]\n", caCode,
                dn.c_str(), parts[0].length, parts[1].length, parts[2].length, parts[3].length);
  Target target;
  if (medium_ == kMediumDisk || medium_ == kMediumHdd) {
    if (IsGPKICode(caCode)) {
      setLastError(kErrNotSupported, kTextNotSupported);
      return kErrNotSupported;
    }
    const int rc = getCertDirPath(caCode, dn, target);
    if (rc != 0) return rc;
  } else {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  if (admin) {
    setLastError(kErrNotSupported, kTextNotSupported);
    return kErrNotSupported;
  }
  return SaveUserCertSetsToFile(backup, target, parts, nullptr, drop);
}

int QLWPFindCert::SaveUserCertSetsToFile(bool backup, const Target& target, const storefile::SetPart parts[5],
                                         KeptSave* keep, unsigned drop) {
  if (int rc = RefuseIfExchanging(target.Path())) return rc;
  // An older certificate never replaces a newer one.
  {
    storefile::Folder existing;
    if (existing.Open(target.root, target.parts, false)) {
      for (int i : {0, 2}) {
        if (!parts[i].data || parts[i].length == 0) continue;
        std::vector<unsigned char> stored;
        if (existing.Read(storefile::kSetFiles[i], stored) != 0) continue;
        const std::vector<unsigned char> fresh(parts[i].data, parts[i].data + parts[i].length);
        const int rc = CheckCertValidityNotAfter(fresh, stored);
        if (rc != 0) return rc;
      }
    }
  }
  // Every save of a set is backed up, whatever the caller's flag says: a
  // save cut off half way (a crash, a full disk) must leave a set one of the
  // two passwords opens, and an import or an issue over an existing set
  // mixes sets as badly as a password change does.
  (void)backup;
  storefile::Folder set;
  if (!set.Open(target.root, target.parts, true)) {
    if (MeetsLink(target)) return RefuseLink(target);
    setLastError(kErrWritablePath, kTextWritablePath, target.Path().c_str());
    return kErrWritablePath;
  }
  // One save of a set at a time: another one's backups are its own.
  if (storefile::IsBeingSaved(set)) {
    setLastError(kErrSaveCert, kTextSaveCert, (target.Path() + " (a save of this set is under way)").c_str());
    return kErrSaveCert;
  }
  storefile::SaveMark saving(set);
  std::string failed;
  // Backups left by a save that did not end hold the last complete set.
  int rc = RollBackUncommitted(set, target.Path());
  if (rc != 0) return rc;
  std::string saveId;
  rc = storefile::MakeBackupsFor(set, parts, &failed, &saveId);
  if (rc != 0) {
    setLastError(kErrSaveFile, kTextSaveFile, (target.Path() + "/" + failed).c_str());
    // Copies made before the failure go; the set itself was not touched.
    storefile::RemoveBackups(set, &failed);
    return kErrSaveFile;
  }
  rc = storefile::WriteSetFiles(set, parts, &failed);
  // Files the new set has no place for go after the new ones are written,
  // their backups waiting with the others until the commit.
  for (int i = 0; i < 5 && rc == 0; ++i) {
    if (!(drop & (1u << i)) || (parts[i].data && parts[i].length != 0)) continue;
    if (!set.Remove(storefile::kSetFiles[i])) {
      failed = storefile::kSetFiles[i];
      rc = kErrDeleteFile;
    }
  }
  if (rc != 0) {
    setLastError(rc, rc == kErrSaveKey ? kTextSaveKey : rc == kErrDeleteFile ? kTextDeleteFile : kTextSaveCert,
                 (target.Path() + "/" + failed).c_str());
    // Not committed: the old set comes back at once. Should that fail too,
    // the backups stay whole and the next listing or opening of the set
    // puts it back. What this save wrote its caller still holds.
    storefile::Rollback own;
    own.saveId = saveId;
    own.keepReplaced = false;
    const int rollback = storefile::RestoreBackups(set, &failed, &own);
    if (rollback != 0) setLastError(rc, kTextDeleteFile, (target.Path() + "/" + failed).c_str());
    return rc;
  }
  // Every new file is synced. A caller that may still have to put the old
  // set back keeps the backups and this set's mark until it ends them.
  if (keep) {
    keep->target = target;
    keep->mark = std::move(saving);
    keep->saveId = saveId;
    keep->open = true;
    return 0;
  }
  // The commit: the marker goes first, and leftovers of a committed save are
  // only ever removed.
  storefile::RemoveBackups(set, &failed);
  return 0;
}

int QLWPFindCert::RollBackUncommitted(storefile::Folder& set, const std::string& path) {
  std::string failed;
  const bool uncommitted = storefile::HasUncommittedSave(set);
  storefile::Rollback how;
  const int rc = storefile::RestoreBackups(set, &failed, &how);
  if (rc != 0) {
    LOG::WriteLog("QLWPFindCert - unfinished save of [%s] not rolled back, error:[%d] \n", path.c_str(), rc);
    setLastError(rc, rc == kErrSaveFile ? kTextSaveFile : kTextDeleteFile, (path + "/" + failed).c_str());
    return rc;
  }
  if (!how.refused.empty()) {
    // Whatever wrote these, it was no save of ours: the set stays as it is.
    LOG::WriteLog("QLWPFindCert - backups in [%s] left alone: %s\n", path.c_str(), how.refused.c_str());
  } else if (uncommitted) {
    LOG::WriteLog("QLWPFindCert - unfinished save of [%s] rolled back, replaced files kept in [%s]\n",
                  path.c_str(), how.kept.c_str());
  }
  return 0;
}

void QLWPFindCert::RollBackIfUnfinished(const std::string& users, const std::string& name) {
  // Reached as a write of the listed set reaches it: on a volume nothing
  // through a link, on the hard disk the folder the listing showed.
  Target target;
  if (!ListedTarget(users, name, target)) return;
  storefile::Folder set;
  if (!set.Open(target.root, target.parts, false) || !storefile::HasBackups(set)) return;
  // A save or an exchange with a CA under way owns what it finds there.
  if (storefile::IsBeingSaved(set) || storefile::HeldByExchange(target.Path(), nullptr)) return;
  if (!storefile::HasUncommittedSave(set)) {
    LOG::WriteLog("QLWPFindCert - backups without a save marker in [%s] left alone\n", target.Path().c_str());
    return;
  }
  // A listing or an opening reports nothing of it: the set as the log tells
  // is what the page sees next.
  const int code = getLastErrorCode();
  const std::string message = getLastErrorMessage();
  if (RollBackUncommitted(set, target.Path()) != 0) {
    clearLastError();
    if (code != 0) setLastError(code, message.c_str());
  }
}

int QLWPFindCert::CheckCertValidityNotAfter(const std::vector<unsigned char>& newCert,
                                            const std::vector<unsigned char>& storedCert) {
  storepki::CertFacts stored, fresh;
  storepki::PKIError err;
  int rc = storepki::ReadCertFacts(storedCert, stored, err);
  if (rc == 0) rc = storepki::ReadCertFacts(newCert, fresh, err);
  if (rc != 0) {
    setLastError(err.code, err.text.c_str());
    return err.code;
  }
  time_t storedFrom = 0, freshFrom = 0;
  const bool comparable = InstantOf(stored.notBefore, &storedFrom) && InstantOf(fresh.notBefore, &freshFrom);
  const bool older = comparable && freshFrom < storedFrom;
  if (older || (!older && fresh.expireDays < stored.expireDays)) {
    const std::string text = "기존인증서 : " + stored.notBefore + ",  " + stored.notAfter + "\n선택인증서 : " +
                             fresh.notBefore + ",  " + fresh.notAfter;
    setLastError(kErrOlderCert, text.c_str());
    // The English text of the code speaks of the same certificate; pages in
    // English need the reason and the two periods as well.
    setEnglishNote((" (an older certificate never replaces a newer one: stored " +
                    stored.notBefore + " - " + stored.notAfter + ", new " + fresh.notBefore + " - " +
                    fresh.notAfter + ")")
                       .c_str());
    return kErrOlderCert;
  }
  return 0;
}

int QLWPFindCert::NoSetFolder(const Target& target) {
  // A link met on the way is never written or deleted through: that is a
  // refusal, not a missing set.
  if (MeetsLink(target)) return RefuseLink(target);
  setLastError(kErrFindFile, kTextFindFile, target.Path().c_str());
  return kErrFindFile;
}

int QLWPFindCert::BackupStep(const Target& target, int (*step)(storefile::Folder&, std::string*),
                             const char* text) {
  if (int rc = RefuseIfExchanging(target.Path())) return rc;
  storefile::Folder set;
  if (!set.Open(target.root, target.parts, false)) return NoSetFolder(target);
  std::string failed;
  const int rc = step(set, &failed);
  if (rc != 0) setLastError(rc, text, (target.Path() + "/" + failed).c_str());
  return rc;
}

int QLWPFindCert::BackupUserCertSetsFile(const Target& target) {
  return BackupStep(
      target, [](storefile::Folder& set, std::string* failed) { return storefile::MakeBackups(set, failed); },
      kTextSaveFile);
}

int QLWPFindCert::BackupDeleteUserCertSetsFile(const Target& target) {
  return BackupStep(target, storefile::RemoveBackups, kTextDeleteFile);
}

int QLWPFindCert::RollbackUserCertSetsFile(const Target& target) {
  // Backups in a set another exchange with a CA holds are that exchange's
  // to end, never a caller's whose own save was refused beside it.
  if (storefile::HeldByExchange(target.Path(), exchange_)) {
    LOG::WriteLog("QLWPFindCert - rollback of [%s] skipped: a CA exchange holds it\n", target.Path().c_str());
    return 0;
  }
  storefile::Folder set;
  if (!set.Open(target.root, target.parts, false)) return NoSetFolder(target);
  // Backups a save under way keeps are that save's to end, never a caller's
  // whose own save failed beside it.
  if (storefile::IsBeingSaved(set)) {
    LOG::WriteLog("QLWPFindCert - rollback of [%s] skipped: a save of it is under way\n", target.Path().c_str());
    return 0;
  }
  return RollBackUncommitted(set, target.Path());
}

int QLWPFindCert::RefuseIfExchanging(const std::string& path) {
  if (!storefile::HeldByExchange(path, exchange_)) return 0;
  setLastError(kErrSaveCert, kTextSaveCert, kTextExchangeUnderWay);
  setEnglishNote(kEngExchangeUnderWay);
  return kErrSaveCert;
}

int QLWPFindCert::DropKeptSave(KeptSave& keep) {
  clearLastError();
  if (!keep.open) return 0;
  keep.open = false;
  int rc = 0;
  storefile::Folder set;
  std::string failed;
  if (!set.Open(keep.target.root, keep.target.parts, false)) {
    setLastError(kErrFindFile, kTextFindFile, keep.target.Path().c_str());
    rc = kErrFindFile;
  } else if ((rc = storefile::RemoveBackups(set, &failed)) != 0) {
    setLastError(rc, kTextDeleteFile, (keep.target.Path() + "/" + failed).c_str());
  }
  // Either way the save ends here: when even the marker could not go it is
  // not committed, and the next listing puts the old set back.
  keep.mark = storefile::SaveMark();
  return rc;
}

int QLWPFindCert::RollbackKeptSave(KeptSave& keep, std::string* kept) {
  clearLastError();
  if (!keep.open) return 0;
  keep.open = false;
  storefile::Folder set;
  int rc = 0;
  if (!set.Open(keep.target.root, keep.target.parts, false)) {
    setLastError(kErrFindFile, kTextFindFile, keep.target.Path().c_str());
    rc = kErrFindFile;
  } else {
    std::string failed;
    storefile::Rollback how;
    how.saveId = keep.saveId;
    rc = storefile::RestoreBackups(set, &failed, &how);
    if (rc != 0) {
      setLastError(rc, rc == kErrSaveFile ? kTextSaveFile : kTextDeleteFile,
                   (keep.target.Path() + "/" + failed).c_str());
    } else if (!how.refused.empty()) {
      LOG::WriteTraceLog("QLWPFindCert - backups in [%s] left alone: %s\n", keep.target.Path().c_str(),
                         how.refused.c_str());
      setLastError(kErrFindFile, kTextFindFile, (keep.target.Path() + " (" + how.refused + ")").c_str());
      rc = kErrFindFile;
    }
    if (kept) *kept = how.kept;
  }
  keep.mark = storefile::SaveMark();
  return rc;
}

int QLWPFindCert::DeleteUserCertSetsFile(const Target& target, const std::vector<std::string>& names) {
  if (int rc = RefuseIfExchanging(target.Path())) return rc;
  storefile::Folder set;
  if (target.parts.empty() || !set.Open(target.root, target.parts, false)) return NoSetFolder(target);
  std::string failed;
  const int rc = storefile::RemoveFiles(set, names, &failed);
  if (rc != 0) {
    setLastError(rc, kTextDeleteFile, (target.Path() + "/" + failed).c_str());
    return rc;
  }
  // The folder goes when it is empty; one that still holds other files
  // (backups, for one) stays.
  storefile::Folder parent;
  std::vector<std::string> above(target.parts.begin(), target.parts.end() - 1);
  if (parent.Open(target.root, above, false)) unlinkat(parent.fd(), target.parts.back().c_str(), AT_REMOVEDIR);
  return 0;
}

int QLWPFindCert::DeleteUserCertSets(int caCode, const std::string& dn) {
  clearLastError();
  int rc = CheckWritableMedium();
  if (rc != 0) return rc;
  Target target;
  rc = getCertDirPath(caCode, dn, target);
  if (rc != 0) return rc;
  return DeleteUserCertSetsFile(target, {storefile::kSetFiles, storefile::kSetFiles + 5});
}

int QLWPFindCert::RollbackUserCertSets(int caCode, const std::string& dn) {
  clearLastError();
  int rc = CheckWritableMedium();
  if (rc != 0) return rc;
  Target target;
  rc = getCertDirPath(caCode, dn, target);
  if (rc != 0) return rc;
  return RollbackUserCertSetsFile(target);
}

int QLWPFindCert::DeleteUserCertSets(const QLWP_CertList_tag* entry) {
  clearLastError();
  int rc = CheckWritableMedium();
  if (rc != 0) return rc;
  Target target;
  rc = EntryTarget(entry, target);
  if (rc != 0) return rc;
  // The CA certificates a set was issued with go with it, and then the
  // folder: a deleted set leaves nothing behind.
  std::vector<std::string> names(entry->fileNames, entry->fileNames + 4);
  names.push_back(storefile::kSetFiles[4]);
  return DeleteUserCertSetsFile(target, names);
}

int QLWPFindCert::RollbackUserCertSets(const QLWP_CertList_tag* entry) {
  clearLastError();
  int rc = CheckWritableMedium();
  if (rc != 0) return rc;
  Target target;
  rc = EntryTarget(entry, target);
  if (rc != 0) return rc;
  return RollbackUserCertSetsFile(target);
}

int QLWPFindCert::SaveUserCertSets(const QLWP_CertList_tag* entry, bool backup, const storefile::SetPart parts[5],
                                   KeptSave* keep) {
  clearLastError();
  int rc = CheckWritableMedium();
  if (rc != 0) return rc;
  Target target;
  rc = EntryTarget(entry, target);
  if (rc != 0) return rc;
  return SaveUserCertSetsToFile(backup, target, parts, keep);
}

int QLWPFindCert::SaveUserCertSetsTest() {
  clearLastError();
  Target target;
  if (medium_ == kMediumHdd) {
    target.root = HddRoot();
    target.parts = {"Korvel", "USER", "QLWPTest"};
  } else {
    if (!volumesScanned_ || VolumeRoot(volumeIndex_, target.root) != 0) {
      setLastError(kErrNotInitialized, kTextNotInitialized);
      return kErrNotInitialized;
    }
    VolumeStoreParts(target);
    target.parts.insert(target.parts.end(), {"Korvel", "QLWPTest"});
  }
  storefile::Folder folder;
  if (!folder.Open(target.root, target.parts, true)) {
    setLastError(kErrWritablePath, kTextWritablePath, target.Path().c_str());
    return kErrWritablePath;
  }
  if (!folder.WriteReplace("signCert.der", nullptr, 0)) {
    setLastError(kErrWriteFile, kTextWriteFile, kErrWriteFile);
    return kErrWriteFile;
  }
  folder.Remove("signCert.der");
  storefile::Folder parent;
  std::vector<std::string> above(target.parts.begin(), target.parts.end() - 1);
  if (parent.Open(target.root, above, false)) unlinkat(parent.fd(), "QLWPTest", AT_REMOVEDIR);
  return 0;
}

int QLWPFindCert::CheckPrikeyPassword_Changed(int maxDays, int caCode, const std::string& dn, int* daysOut) {
  clearLastError();
  if (!(medium_ == kMediumHdd || (medium_ == kMediumDisk && volumeIndex_ > 0))) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  Target target;
  int rc = getCertDirPath(caCode, dn, target);
  if (rc != 0) return rc;
  storefile::Folder set;
  long long modified = 0;
  if (!set.Open(target.root, target.parts, false) || !set.ModificationTime("signPri.key", &modified)) {
    setLastError(kErrReadKey, kTextReadKey, target.Path().c_str());
    return kErrReadKey;
  }
  const time_t now = time(nullptr);
  const time_t then = static_cast<time_t>(modified);
  struct tm today {}, file {};
  localtime_r(&now, &today);
  localtime_r(&then, &file);
  const long long days = DayCount(today) - DayCount(file);
  if (days <= maxDays) return 0;
  if (daysOut) *daysOut = static_cast<int>(days);
  char text[96];
  snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", file.tm_year + 1900, file.tm_mon + 1, file.tm_mday, file.tm_hour,
           file.tm_min, file.tm_sec);
  setLastError(kErrPasswordAge, text);
  return kErrPasswordAge;
}

// ---- CA certificates ------------------------------------------------------------

int QLWPFindCert::FindDirFiles(const std::string& folder, const std::string& name, std::string& found) {
  found.clear();
  if (!storefile::IsSafeComponent(name)) {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  storefile::Folder dir;
  if (!dir.Open(folder, {}, false)) {
    setLastError(kErrOpenFolder, kTextOpenFolder, folder.c_str());
    return kErrOpenFolder;
  }
  std::string entry;
  if (dir.FindNoCase(name, &entry)) found = folder + "/" + entry;
  return 0;
}

std::string QLWPFindCert::TrustRootFolder(const std::string& writable) {
  const char* folder = getenv("QUELLON_TRUST_ROOTS");
  if (folder != nullptr && folder[0] != '\0') return folder;
  return writable + "/NPKI/KISA";
}

void QLWPFindCert::ReadTrustRoots(std::vector<std::vector<unsigned char>>& out) {
  out.clear();
  const std::string writable = GetWritablePath();
  const std::string folder = TrustRootFolder(writable);
  if (folder.empty() || folder[0] != '/') return;
  // The store's KISA folder is opened below NPKI without following a link,
  // as every store folder is; a folder the setting names is the user's own.
  storefile::Folder dir;
  const bool named = folder != writable + "/NPKI/KISA";
  if (!(named ? dir.Open(folder, {}, false) : dir.Open(writable + "/NPKI", {"KISA"}, false))) return;
  std::error_code ec;
  std::vector<std::string> names;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    names.push_back(it->path().filename().string());
    if (names.size() >= kMaxTrustRoots) break;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::vector<unsigned char> der;
    // Links and anything but plain files are passed over by Read.
    if (storefile::IsSafeComponent(name) && dir.Exists(name) && dir.Read(name, der) == 0) out.push_back(std::move(der));
  }
}

int QLWPFindCert::GetReadCACertFile(int code, const std::string& writable, const std::string& aki,
                                    const std::string& serial, const std::vector<unsigned char>& userCert,
                                    std::vector<unsigned char>& out, bool fetch) {
  out.clear();
  std::string ca;
  if (code == kCAOther) {
    ca = GetCAName(userCert);
  } else if (code == kCAKISA) {
    ca = "KISA";
  } else if (const char* name = CAFolderOf(code)) {
    ca = name;
  }
  const std::string name = aki + "_" + serial + ".der";
  // The folder and file names come from certificates: each must be one
  // plain component before anything is opened, read or written.
  if (ca.empty() || !storefile::IsSafeComponent(ca) || !storefile::IsSafeComponent(name) || writable.empty() ||
      writable[0] != '/') {
    setLastError(kErrInvalidInput, kTextInvalidInput);
    return kErrInvalidInput;
  }
  const bool root = code == kCAKISA;
  // The store's own folders are opened below NPKI without following links;
  // a trust-root folder named by the setting is the user's own choice.
  const bool named = root && TrustRootFolder(writable) != writable + "/NPKI/KISA";
  const std::string base = named ? TrustRootFolder(writable) : writable + "/NPKI";
  const std::vector<std::string> parts = named ? std::vector<std::string>{} : std::vector<std::string>{ca};
  const std::string dir = named ? base : base + "/" + ca;
  storefile::Folder folder;
  // A CA folder that cannot be opened holds no file: the directory server
  // is asked instead.
  const bool opened = base[0] == '/' && folder.Open(base, parts, false);
  std::string entry;
  if (opened && folder.FindNoCase(name, &entry)) {
    const std::string path = dir + "/" + entry;
    const int rc = folder.Read(entry, out);
    if (rc == kErrBufferTooSmall) {
      setLastError(kErrBufferTooSmall, kTextBufferTooSmall, path.c_str());
      return kErrBufferTooSmall;
    }
    if (rc != 0) {
      setLastError(kErrReadFile, kTextReadFile, path.c_str());
      return kErrReadFile;
    }
    return 0;
  }
  if (!fetch) {
    setLastError(kErrFindFile, kTextFindFile, (dir + "/" + name).c_str());
    return kErrFindFile;
  }
  std::vector<unsigned char> fetched;
  storepki::PKIError err;
  if (storepki::FetchCACertificate(root, userCert, fetched, err) != 0 || fetched.empty()) {
    setLastError(kErrDirectoryCert, kTextDirectoryCert, name.c_str());
    return kErrDirectoryCert;
  }
  // The answer comes from the network: it is capped as the store's files
  // are and must be one whole certificate, else it is neither kept nor used.
  if (fetched.size() > storefile::kMaxStoreFile) {
    setLastError(kErrBufferTooSmall, kTextBufferTooSmall, name.c_str());
    return kErrBufferTooSmall;
  }
  if (!storepki::IsWholeCertificate(fetched)) {
    setLastError(kErrDirectoryCert, kTextDirectoryCert, name.c_str());
    return kErrDirectoryCert;
  }
  // A CA certificate is kept for the next lookup, written whole and never
  // through a link; a missing folder is not made and a failed write changes
  // nothing. A root is only handed out: the directory that the tested
  // certificate names must never choose the anchors of later checks. Nor is
  // anything kept where roots are read, which a certificate of no known CA
  // reaches by naming that folder as its organization.
  const bool rootFolder = root || strcasecmp(ca.c_str(), "KISA") == 0 || dir == TrustRootFolder(writable);
  if (opened && !rootFolder) folder.WriteReplace(name, fetched.data(), fetched.size());
  out.swap(fetched);
  return 0;
}

int QLWPFindCert::GetCARootCACerts_Hdd(const std::vector<unsigned char>& userCert,
                                       std::vector<unsigned char>& caCert, std::vector<unsigned char>& rootCert,
                                       bool fetch) {
  clearLastError();
  storepki::AuthorityFacts user;
  storepki::PKIError err;
  bool parsed = false;
  if (storepki::ReadAuthorityFacts(userCert, true, user, &parsed, err) != 0) {
    setLastError(err.code, err.text.c_str());
    return parsed ? err.code : kErrCertInit;
  }
  // A certificate without a policy names no CA; that is reported, never
  // answered as success without certificates.
  const int code = GetCA(user.policy.c_str());
  if (code == 0) {
    setLastError(kErrUnsupportedCA, kTextUnsupportedCA, err.code);
    return kErrUnsupportedCA;
  }
  const std::string writable = GetWritablePath();
  std::vector<unsigned char> ca, root;
  int rc = GetReadCACertFile(code, writable, user.keyId, user.serial, userCert, ca, fetch);
  if (rc != 0) return rc;
  storepki::AuthorityFacts issuer;
  if (storepki::ReadAuthorityFacts(ca, false, issuer, &parsed, err) != 0) {
    setLastError(err.code, err.text.c_str());
    return err.code;
  }
  rc = GetReadCACertFile(kCAKISA, writable, issuer.keyId, issuer.serial, userCert, root, fetch);
  if (rc != 0) return rc;
  caCert.swap(ca);
  rootCert.swap(root);
  return 0;
}

}  // namespace qlwtoolkitV2
