// The finder of the certificate stores: the NPKI folder of the hard disk
// (HOME/Library/Preferences/NPKI) and of each mounted removable volume,
// with one folder per CA, a USER folder and one folder per certificate set.
// It scans set folders into list entries, keeps the table of volumes, opens
// a set's private keys with a password, and writes, backs up, restores and
// deletes sets.
//
// Names that come from DNs, certificates or CA names become path components
// only when they are one plain component; writes never follow links and
// never rewrite a file in place (QLWPStoreFile).
//
// A removable volume is not the user's own making: below its root (the
// volume itself) nothing is followed through a link, in a listing and in
// every read or write of a listed set alike, so a stick never leads the
// finder to folders elsewhere. The hard disk's store is the user's own and
// may be kept in folders of the user's choosing: its listing follows links,
// and a write of a listed set acts on the folder that listing showed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QLWPCertList.h"
#include "QLWPError.h"
#include "QLWPStoreFile.h"

namespace qlwtoolkitV2 {

class QLWPFindCert : public QLWPError {
 public:
  QLWPFindCert() = default;
  ~QLWPFindCert() override;

  // A set folder to write: an absolute root and the components below it.
  struct Target {
    std::string root;
    std::vector<std::string> parts;
    std::string Path() const;
  };

  // ---- Reading -------------------------------------------------------------

  // Appends the hard disk's sets of a PKI kind; the number added or -1.
  int GetAllUserCertList_Hdd(int kind);
  // Appends the sets of the volume in table slot index (1-based).
  int GetAllUserCertList_Disk(int volumeIndex, int kind);
  // Rebuilds the volume table; the number of volumes or -1.
  int FindDiskDrives();
  // The name of volume index (1-based); "" on error or past the last.
  std::string GetDiskDriveFullName(int index);

  void ClearAllCertLists();
  bool IsEmptyFromCertLists() const { return list_.empty(); }
  int GetCountsFromCertLists() const { return static_cast<int>(list_.size()); }
  // The entry at index (1-based, above 0); null past the end (40050000).
  QLWP_CertList_tag* GetCertListFromCertLists(int index);
  // Opens the entry's key files with the password; with loadKeys the key
  // files are kept in the entry. The entry, or null with the error recorded.
  QLWP_CertList_tag* GetCertSetsFromCertList(int index, const std::string& password, int loadKeys);

  // HOME/Library/Preferences, and the hard disk's store root below it.
  static std::string GetWritablePath();
  static std::string HddRoot();
  // CA code of a CA folder name, of a certificate policy text.
  static int GetCAFlag(const char* folderName);
  static int GetCA(const char* policyText);
  // The text after the first "o=" of a DN up to the next ",".
  static std::string GetCAName(const std::string& dn);
  // The same of a certificate's subject DN; "" for an empty certificate, and
  // "" with the PKI toolkit's error recorded for one that does not parse.
  std::string GetCAName(const std::vector<unsigned char>& cert);

  int FindCertList(const std::string& root, int kind);
  int FindCertList_CA(const std::string& root, const std::string& sub, int code);

  // How a folder the finder lists is reached: below a volume's root
  // (VOLUMES/V, followed as the volume table follows it) root is the volume
  // and parts every folder below it, each opened without following a link,
  // with *onVolume true; any other folder (the hard disk's store) is
  // reached at its path as listed. False when a part below a volume is not
  // one plain component.
  static bool RouteTo(const std::string& folder, Target& out, bool* onVolume = nullptr);
  // The set folder name in the listed folder users, as a write reaches it:
  // as RouteTo, and the set folder itself never through a link.
  static bool ListedTarget(const std::string& users, const std::string& name, Target& out);
  // 0, or 41210000 recorded when the way to a listed set's folder meets a
  // link a write does not follow (below a volume's root, or the set folder
  // itself), so the write is refused before anything is opened.
  int RefuseIfLinked(const QLWP_CertList_tag& entry);

  void setMedium(int medium) { medium_ = medium; }
  int medium() const { return medium_; }
  void setVolumeIndex(int index) { volumeIndex_ = index; }
  int volumeIndex() const { return volumeIndex_; }

  // ---- Writing -------------------------------------------------------------

  // Writes a set on the current medium (parts: sign certificate, sign key,
  // km certificate, km key, CaPubs; empty parts are not written). drop
  // names (bit i for file i) files the save removes when it brings no part
  // for them: backed up and put back with the rest should the save fail.
  int SaveUserCertSets(bool admin, bool backup, int caCode, const std::string& dn,
                       const storefile::SetPart parts[5], unsigned drop = 0);
  // A save whose backups its maker keeps after a successful write, for a
  // maker that may still have to put the old set back (a renewal until the
  // CA confirmed the new one). The set stays marked as being saved, so no
  // listing and no other request rolls it back or saves over it, until the
  // maker ends the save with DropKeptSave or RollbackKeptSave; nothing else
  // ends it, and a rollback puts back only this save's own backups.
  struct KeptSave {
    Target target;
    storefile::SaveMark mark;
    std::string saveId;
    bool open = false;
  };
  // Every save is backed up and committed at one point (the removal of the
  // backups' marker); a save that fails before it puts the old set back at
  // once. backup is kept for the callers and no longer changes anything.
  // With keep the backups stay after a successful write (above).
  int SaveUserCertSetsToFile(bool backup, const Target& target, const storefile::SetPart parts[5],
                             KeptSave* keep = nullptr, unsigned drop = 0);
  // Ends a kept save: its backups go (the commit), or its own backups are
  // put back, the replaced files first copied to the recovery folder (its
  // path in *kept). 0 or a code recorded; either way the save has ended.
  int DropKeptSave(KeptSave& keep);
  int RollbackKeptSave(KeptSave& keep, std::string* kept = nullptr);
  // The exchange with a CA the finder writes for, while it is pointed at
  // one (under the library lock, as at its medium): writes of a set another
  // exchange holds are refused.
  void setExchange(const storefile::ExchangeHold* hold) { exchange_ = hold; }
  const storefile::ExchangeHold* exchange() const { return exchange_; }
  // 0, or 41130000 recorded when an exchange with a CA other than the one
  // the finder writes for holds the set folder at path.
  int RefuseIfExchanging(const std::string& path);
  // The set folder of a CA code and DN on the current medium.
  int getCertDirPath(int caCode, const std::string& dn, Target& out);
  // 0, or 41230000 when newCert was issued before storedCert or expires
  // sooner.
  int CheckCertValidityNotAfter(const std::vector<unsigned char>& newCert,
                                const std::vector<unsigned char>& storedCert);
  int BackupUserCertSetsFile(const Target& target);
  int BackupDeleteUserCertSetsFile(const Target& target);
  int RollbackUserCertSetsFile(const Target& target);
  // Removes the named files and then the folder (kept when not empty).
  int DeleteUserCertSetsFile(const Target& target, const std::vector<std::string>& names);
  int DeleteUserCertSets(int caCode, const std::string& dn);
  int RollbackUserCertSets(int caCode, const std::string& dn);
  // A listed set, at the folder it was scanned from. A rollback leaves a
  // set alone while a save or an exchange with a CA is under way on it:
  // what it would find there are their backups, not the caller's.
  int DeleteUserCertSets(const QLWP_CertList_tag* entry);
  int RollbackUserCertSets(const QLWP_CertList_tag* entry);
  // Rewrites a listed set at the folder it was scanned from, as
  // SaveUserCertSets does (backups with backup).
  int SaveUserCertSets(const QLWP_CertList_tag* entry, bool backup, const storefile::SetPart parts[5],
                       KeptSave* keep = nullptr);
  // Proves the current medium writable.
  int SaveUserCertSetsTest();
  // 0 when the signing key file is at most maxDays old, else 41250000 with
  // the age in *daysOut.
  int CheckPrikeyPassword_Changed(int maxDays, int caCode, const std::string& dn, int* daysOut);

  // ---- CA certificates -----------------------------------------------------

  // The CA certificate and root CA certificate of a user certificate, from
  // the hard disk's CA folders and the trust-root folder, or else (with
  // fetch) from the directory server. Both outputs are set only when both
  // are found.
  int GetCARootCACerts_Hdd(const std::vector<unsigned char>& userCert, std::vector<unsigned char>& caCert,
                           std::vector<unsigned char>& rootCert, bool fetch = true);
  // One CA certificate named AKI_SERIAL.der in the CA folder of code (1 to 5,
  // 14 from the user certificate's CA name) below writable/NPKI, or for code
  // 6 a root in the trust-root folder (TrustRootFolder(writable)). When no
  // file has that name: without fetch 41220000; with it the directory
  // server's answer, which is kept in the CA folder for next time. A fetched
  // root is handed out but never written, and nothing fetched is written
  // into the KISA or trust-root folder: whatever lands there becomes an
  // anchor of every later chain check.
  int GetReadCACertFile(int code, const std::string& writable, const std::string& aki, const std::string& serial,
                        const std::vector<unsigned char>& userCert, std::vector<unsigned char>& out,
                        bool fetch = true);
  // The folder of the trusted root certificates: QUELLON_TRUST_ROOTS when
  // set, else the store's root folder writable/NPKI/KISA, which only the user
  // or an installer fills.
  static std::string TrustRootFolder(const std::string& writable);
  // Every certificate file of the trust-root folder (regular files, at most
  // kMaxTrustRoots of them, each capped as store files are). A missing
  // folder holds none.
  static void ReadTrustRoots(std::vector<std::vector<unsigned char>>& out);
  static constexpr size_t kMaxTrustRoots = 256;
  // The path of the regular file in folder whose name equals name without
  // regard to case, in found ("" when there is none): 0, 40030000 for a name
  // that is not one plain component, 41200000 when the folder cannot be
  // opened.
  int FindDirFiles(const std::string& folder, const std::string& name, std::string& found);

 private:
  int CheckWritableMedium();
  // 41210000 recorded when the way to target meets a link, else 41220000
  // (the set folder is missing); for a set folder that could not be opened.
  int NoSetFolder(const Target& target);
  // 41210000 recorded for a write whose way to target meets a link.
  int RefuseLink(const Target& target);
  // Puts back the set a save left uncommitted (backups with their marker)
  // and logs it, or removes a committed save's leftover backups; backups no
  // save of this system made are left as they are and logged: 0, or the
  // code recorded.
  int RollBackUncommitted(storefile::Folder& set, const std::string& path);
  // The same for the set folder name in users (a store's CA/USER folder)
  // when it is found uncommitted and no save of this process is writing it;
  // failures are logged only.
  void RollBackIfUnfinished(const std::string& users, const std::string& name);
  // One backup step on an existing set folder, its failure recorded with text.
  int BackupStep(const Target& target, int (*step)(storefile::Folder&, std::string*), const char* text);
  int EntryTarget(const QLWP_CertList_tag* entry, Target& out);
  int VolumeRoot(int index, std::string& root);
  void addCertList(const std::string& folder, const std::string& name, std::vector<unsigned char>& signCert,
                   std::vector<unsigned char>& kmCert, int code);

  bool volumesScanned_ = false;
  std::vector<std::string> volumes_;
  int medium_ = 0;
  int volumeIndex_ = 0;
  std::vector<std::unique_ptr<QLWP_CertList_tag>> list_;
  const storefile::ExchangeHold* exchange_ = nullptr;
};

}  // namespace qlwtoolkitV2
