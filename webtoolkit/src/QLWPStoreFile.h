// File work of the certificate store: the test that a name taken from a DN,
// a CA name, a certificate or a page is one plain path component, the rules
// for files a page names (read only from the user's own files, written only
// into the output folder), and crash-safe writing inside one folder.
//
// A set folder holds the user's only copy of a private key, so nothing in it
// is ever rewritten in place: a file is written as a temporary file in the
// same folder, synced and renamed over its name, and the folder is synced.
// Every operation works through a folder descriptor opened without following
// links, so a link planted in the store never redirects a write.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qlwtoolkitV2 {
namespace storefile {

// Longest name a file system component may have.
constexpr size_t kMaxComponent = 255;
// Largest certificate, key or CA file the store reads; real ones are a few
// kilobytes.
constexpr size_t kMaxStoreFile = 1024 * 1024;

// True when name can be one component of a store path: not empty, not "."
// or "..", no "/" and no NUL, at most kMaxComponent bytes.
bool IsSafeComponent(const std::string& name);

// The test for files a page names to be read: an absolute path without
// ".", ".." or hidden components, naming an existing regular file whose real
// path (links resolved) lies under the user's home, a removable volume
// (QUELLON_VOLUMES) or the output folder, with no hidden component below
// that folder, and outside the certificate stores and the Library/Quellon
// folder. 0 or 40100000.
int CheckPageFile(const std::string& path);

// Reads a file a page names, opening it once and testing what was opened:
// the name must pass CheckPageFile, the file is opened without waiting on a
// FIFO (a name that is a link by the real path it leads to), and the opened
// file must be a regular file whose real path passes the same test. Its
// size is taken from the open file and checked against limit before
// anything is allocated; exactly that many bytes are read, so a file that
// grows meanwhile is read as it was when opened and one that shrinks is a
// read error. 0, 40100000 (refused), 41170000 (cannot be opened), 41180000
// (empty), 41030000 (read error) or tooLarge. out is wiped and emptied on
// every failure.
int ReadPageFile(const std::string& path, size_t limit, int tooLarge, std::vector<unsigned char>& out);

// The test for files a page asks to be written. Every one lands in the
// output folder (platform::ExportFolder(), made 0700 when missing): the page
// names a file or a relative path inside it, or an absolute path that
// starts with that folder. Each part must be plain and visible, the folders
// on the way must exist and be no links, and whatever has the name already
// must be a regular file. 0, 40100000, or 41240000 when the name is taken
// and replace is false.
int CheckPageOutput(const std::string& path, bool replace);

// A name made from outside text (a certificate's common name) as the output
// checks take it: each character those refuse for not showing as what it
// is (QLWPNameHiddenChars.h) becomes "_", and so does a leading dot;
// everything else stays.
std::string ShownName(const std::string& name);

// Writes a page-named output after the same test, through Folder's
// crash-safe writer: never through a link, and without replace an existing
// name is never touched (41240000). 0, 40100000, 41240000 or 41190000.
int WritePageOutput(const std::string& path, const unsigned char* data, size_t length, bool replace);

// A folder opened for store work; closes itself.
class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens root (an absolute folder of the user's own making, which may be a
  // link) and then each of parts below it without following links; with
  // create, missing parts are made (0755). Every part must pass
  // IsSafeComponent. False when any step fails.
  bool Open(const std::string& root, const std::vector<std::string>& parts, bool create);
  bool IsOpen() const { return fd_ >= 0; }

  // A regular file (not a link) of that name exists in the folder.
  bool Exists(const std::string& name) const;
  // The first regular file (not a link) in directory order whose name
  // equals name without regard to ASCII case, in *found. An entry that
  // cannot be looked at (gone meanwhile) is skipped, so it never hides the
  // entries after it. False when none matches.
  bool FindNoCase(const std::string& name, std::string* found) const;
  // Reads a regular file; 0, 41030000 unreadable, 41180000 empty, 40040000
  // larger than kMaxStoreFile.
  int Read(const std::string& name, std::vector<unsigned char>& out) const;
  // Writes data under name: temporary file, sync, rename, folder sync. The
  // old file stays whole until the rename, the new one is whole after it.
  // Without syncFolder the new name is durable only with the caller's next
  // Sync, which several writes share.
  bool WriteReplace(const std::string& name, const unsigned char* data, size_t length, bool syncFolder = true);
  // Writes data under a name that must stay new: the whole file appears
  // under the name at once (a hard link to a synced temporary file, or on
  // volumes without hard links a rename that never replaces), or nothing
  // does. Where neither exists the name is created exclusively and written.
  // Never through a link, never over an existing name. 0, 41240000 (the
  // name is taken) or 41190000.
  int WriteNew(const std::string& name, const unsigned char* data, size_t length);
  // Copies a file to another name the same way.
  bool CopyReplace(const std::string& from, const std::string& to);
  // Renames within the folder (atomically replacing to) and syncs the folder.
  bool RenameReplace(const std::string& from, const std::string& to);
  // Removes a file; a missing one counts as removed. Syncs the folder, or
  // without syncFolder leaves that to the caller's next Sync; *removed says
  // whether there was a file.
  bool Remove(const std::string& name, bool syncFolder = true, bool* removed = nullptr);
  // Makes every change of the folder's names so far durable.
  bool Sync();
  // Gives the regular file from a second name (a hard link, never over an
  // existing name) and syncs the folder; its size in *size. On volumes
  // without hard links (FAT, exFAT) the second name gets a copy, made in
  // pieces whatever the size and published as WriteNew publishes.
  bool LinkAs(const std::string& from, const std::string& to, size_t* size);
  // Copies the regular file `from` of this folder (never through a link),
  // in pieces whatever its size, to `to` in `into` (this folder or
  // another): temporary file, sync, rename, folder sync, so `to` is the
  // whole copy or as it was. 0, 41170000 when `from` cannot be opened (gone,
  // no plain file, not readable), or 41040000.
  int CopyTo(const std::string& from, Folder& into, const std::string& to) const;
  // Modification time of a regular file.
  bool ModificationTime(const std::string& name, long long* seconds) const;
  int fd() const { return fd_; }

 private:
  // WriteNew's last resort: an exclusive create of name, written in place.
  int CreateNewInPlace(const std::string& name, const unsigned char* data, size_t length);
  // A new private temporary file beside name, filled by fill(fd) and synced;
  // its name in *temp. False (and nothing left behind) when any step fails.
  bool FillTemporary(const std::string& name, std::string* temp, const std::function<bool(int)>& fill);
  // That file holding data.
  bool WriteTemporary(const std::string& name, const unsigned char* data, size_t length, std::string* temp);
  // The same holding a copy of the first size bytes of the open file source.
  bool CopyTemporary(int source, unsigned long long size, const std::string& name, std::string* temp);
  // LinkAs's way without hard links.
  bool CopyAsNew(const std::string& from, const std::string& to, size_t* size);
  int fd_ = -1;
};

// The files of a set in the order they are written, and the suffix of the
// backup copies that protect each of them while a set is rewritten.
extern const char* const kSetFiles[5];
constexpr int kBackedUpFiles = 5;
constexpr const char* kBackupSuffix = ".QLWP";

// One part of a set to write; an empty part leaves its file as it is.
struct SetPart {
  const unsigned char* data;
  size_t length;
};

// The steps of rewriting a set. Each returns 0 or a code and names the file
// that failed in *failed. Together they keep every set file whole: at any
// moment each file is the old or the new one, and while backups exist they
// hold the last complete set.
//
// A save is committed at one point: the removal of its marker, kSaveMarker,
// which is written last, once every backup is whole, and removed first. The
// marker names the save (a random id), each backup it made with its size
// and SHA-256, and each file without a backup (CaPubs) it creates, so a
// rollback leaves the set the very files the save found, and puts back
// only backups one save of this system made and that are all still there
// as it made them: a planted marker, or backups an older program or a
// finished save left behind, never replace a set. Backups without a marker are the leftovers of a
// committed save, or unfinished copies of files not touched yet.
constexpr const char* kSaveMarker = "save.QLWP";

// How a rollback goes.
struct Rollback {
  // Only the backups of this save; empty for those of any save.
  std::string saveId;
  // The files the rollback replaces are first copied into the recovery
  // folder (label "rolledback"); without that copy nothing is restored. Off
  // only for a save undoing its own writes at once, whose caller still
  // holds what it wrote.
  bool keepReplaced = true;
  // Set when backups were found and left alone, with the reason.
  std::string refused;
  // The recovery folder the replaced files went to, when one was made.
  std::string kept;
};
// Puts back the set a save left uncommitted: each backup its marker names
// is copied back over its file (an empty backup stands for a file the set
// did not have, which is removed), a file the marker names as created is
// removed, then the marker and the backups go, so
// a restore cut short is simply run again; so do the store's own temporary
// files that a write cut off left in the folder. Without a marker the backups
// are only removed. A marker that names no whole save of this system (or
// another save than how->saveId) leaves everything as it is: 0 with
// how->refused set. Also the rollback after a failed save: 0, 41040000 (the
// replaced files could not be kept) or 41120000.
int RestoreBackups(Folder& folder, std::string* failed, Rollback* how = nullptr);
// True when the folder holds a save marker: a save of it began and was not
// committed.
bool HasUncommittedSave(const Folder& folder);
// True when the folder holds backups of any kind (with or without marker).
bool HasBackups(const Folder& folder);
// Removes earlier backups and the store's own temporary files that a write
// cut off left in the folder, then copies each existing file to its backup
// (whole copies, synced; an empty file as an empty one, a file the store
// cannot read by a second name for it) and writes the marker naming them:
// 0 or 41040000.
// The save's id in *saveId.
int MakeBackups(Folder& folder, std::string* failed, std::string* saveId = nullptr);
// The same for a save of parts; when the folder holds a set (a key
// file), a file the save adds gets an empty backup (CaPubs a "new" line in
// the marker), so that a rollback leaves the old set alone in the folder
// and not beside new files.
int MakeBackupsFor(Folder& folder, const SetPart parts[5], std::string* failed, std::string* saveId = nullptr);
// Writes the non-empty parts in order: 0, 41130000 for a certificate or
// "CaPubs", 41140000 for a key.
int WriteSetFiles(Folder& folder, const SetPart parts[5], std::string* failed);
// Removes the marker, then the backups, once the new files are synced: 0
// or 41120000.
int RemoveBackups(Folder& folder, std::string* failed);
// Removes the named files (a missing file counts as removed): 0 or 41120000.
int RemoveFiles(Folder& folder, const std::vector<std::string>& names, std::string* failed);

// Marks the set folder open in folder as being saved by this process for
// the mark's lifetime (the folder is told by device and inode, whatever
// path reaches it). Its backups are then the save's own: a listing or an
// opening never rolls them back, and another save is refused.
class SaveMark {
 public:
  SaveMark() = default;
  explicit SaveMark(const Folder& folder);
  ~SaveMark();
  SaveMark(SaveMark&& other) noexcept;
  SaveMark& operator=(SaveMark&& other) noexcept;
  SaveMark(const SaveMark&) = delete;
  SaveMark& operator=(const SaveMark&) = delete;
  // True when this mark is held on the folder open in folder.
  bool Marks(const Folder& folder) const;

 private:
  void Release();
  bool held_ = false;
  unsigned long long device_ = 0, inode_ = 0;
};
// True when a save of this process holds a mark on the folder.
bool IsBeingSaved(const Folder& folder);

// Marks a set folder as taken by an exchange with a CA for the life of the
// object: from the moment an issue, renewal, key-management issue or
// revocation takes a set until it ends, its own writes are the only ones
// the set may see, as the library lock is let go during the CA's answers.
// The folder is told by device and inode while it exists, else by its path
// with links resolved as far as it exists, so two path texts of one folder
// (a link on the way, a "./") meet.
class ExchangeHold {
 public:
  ExchangeHold() = default;
  ~ExchangeHold();
  ExchangeHold(const ExchangeHold&) = delete;
  ExchangeHold& operator=(const ExchangeHold&) = delete;
  // Takes the set folder at path: false when another exchange holds it.
  // An exchange that never writes the set (a revocation that keeps it)
  // takes it with writes false: a second exchange is still refused, but
  // other requests' writes of the set go on.
  bool Take(const std::string& path, bool writes = true);
  bool Taken() const { return taken_; }
  bool Writes() const { return writes_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool taken_ = false;
  bool writes_ = true;
};
// True when an exchange other than own that writes the set holds the set
// folder at path.
bool HeldByExchange(const std::string& path, const ExchangeHold* own);

// HOME/Library/Quellon/recovery: one folder per kept set, named by label,
// time, process and a counter, holding the set files under their store
// names. Only the user can enter it; keys in it stay encrypted as they were.
std::string RecoveryRoot();
// Writes the non-empty parts into a new recovery folder; its path in *kept.
bool KeepForRecovery(const char* label, const SetPart parts[5], std::string* kept);
// Copies the set files of `set` that `files` names (kSetFiles order) into a
// new recovery folder, each byte for byte whatever its size; its path in
// *kept. A file that cannot be opened (gone meanwhile, not readable) is
// left out, as nothing could copy it; any other failure is false.
bool KeepFilesForRecovery(const char* label, const Folder& set, const bool files[5], std::string* kept);

// Test seam: called before each step that changes the disk (temporary file
// creation, write, file sync, rename, removal, folder sync, folder
// creation) with the step's name. Returning false makes that step fail as
// a full disk would. Null (the default) lets every step run. Only tests set
// it, while no store work runs.
using StepHook = bool (*)(const char* step);
void SetStepHook(StepHook hook);

#ifdef QUELLON_TEST_HOOKS
// Test seam: 1 makes WriteNew find no hard links (as on FAT and exFAT), 2
// also no rename that refuses to replace; 0 (the default) neither.
void SetLinklessForTest(int level);
// Test seam: called by ReadPageFile with the path after the name passed its
// test and before the file is opened, so a test can change what the name
// stands for in between. Null by default.
using PageOpenHook = void (*)(const std::string& path);
void SetPageOpenHook(PageOpenHook hook);
#endif

}  // namespace storefile
}  // namespace qlwtoolkitV2
