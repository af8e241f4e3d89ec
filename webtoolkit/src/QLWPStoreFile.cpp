#include "QLWPStoreFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include "Platform.h"
#include "QLWPNameHiddenChars.h"
#include "QLWPQLToolkit.h"
#include "QLWPUStringView.h"
#include "QLWTErrorCodes.h"

namespace qlwtoolkitV2 {
namespace storefile {
namespace {

std::atomic<StepHook> g_hook{nullptr};

bool Step(const char* name) {
  StepHook hook = g_hook.load(std::memory_order_acquire);
  if (hook && !hook(name)) {
    errno = EIO;
    return false;
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* data, size_t length) {
  while (length > 0) {
    if (!Step("write")) return false;
    const ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Size of the pieces a copy goes in: a file of any size is copied without
// being held whole.
constexpr size_t kCopyPiece = 64 * 1024;

// Writes the first size bytes of the open file source into fd, piece by
// piece; false when source ends sooner (it shrank) or a step fails. The
// piece buffer is wiped: set files are keys.
bool CopyBytes(int source, int fd, unsigned long long size) {
  std::vector<unsigned char> piece(kCopyPiece);
  bool ok = true;
  unsigned long long done = 0;
  while (ok && done < size) {
    const size_t want = static_cast<size_t>(std::min<unsigned long long>(piece.size(), size - done));
    const ssize_t n = pread(source, piece.data(), want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0 && WriteAll(fd, piece.data(), static_cast<size_t>(n));
    if (ok) done += static_cast<unsigned long long>(n);
  }
  explicit_bzero(piece.data(), piece.size());
  return ok;
}

// Opens the regular file name of the folder dir for reading, never through
// a link and never waiting on a FIFO; its size in *size. -1 when it cannot.
int OpenRegular(int dir, const std::string& name, unsigned long long* size) {
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  *size = static_cast<unsigned long long>(st.st_size);
  return fd;
}

// A name for a temporary file beside `name`: hidden, so no scan takes it
// for a set file, and random, so two writers never share one.
std::string TemporaryName(const std::string& name) {
  static thread_local std::mt19937_64 gen(std::random_device{}());
  char suffix[17];
  snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(gen()));
  // The store's own names are short; a long one is cut so the result stays
  // one valid component.
  return "." + name.substr(0, 200) + "." + suffix + ".tmp";
}

// The real path of a folder, or the empty text when it does not resolve.
std::string RealFolder(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return std::string();
  std::string out(real);
  free(real);
  return out;
}

bool IsUnder(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  if (folder == "/") return true;
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

}  // namespace

void SetStepHook(StepHook hook) { g_hook.store(hook, std::memory_order_release); }

bool IsSafeComponent(const std::string& name) {
  if (name.empty() || name.size() > kMaxComponent) return false;
  if (name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

namespace {

// An absolute path whose every component is plain and visible: "/a/./b",
// "/a/../b" and "/a/.b" are refused before anything is resolved.
bool PlainAbsolutePath(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.size() > PATH_MAX || path.find('\0') != std::string::npos) return false;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part.empty() && end != path.size()) return false;
    if (!part.empty() && part[0] == '.') return false;
    start = end + 1;
  }
  return true;
}

// True when a resolved path has a hidden component: a link the page names
// may lead into a folder like ~/.ssh that the page could not name itself.
bool HasHiddenPart(const std::string& real) {
  return real.size() > 1 && (real[1] == '.' || real.find("/.") != std::string::npos);
}

// True when a resolved path lies in a certificate store or the service's
// own folder.
bool InProtectedFolder(const std::string& real) {
  const std::string home = quellon::platform::HomeFolder();
  if (IsUnder(real, RealFolder(home + "/Library/Preferences/NPKI")) ||
      IsUnder(real, RealFolder(quellon::platform::QuellonFolder())))
    return true;
  // The store of a removable volume: VOLUMES/<volume>/NPKI/...
  const std::string volumes = RealFolder(quellon::platform::VolumesFolder());
  if (!volumes.empty() && IsUnder(real, volumes)) {
    const std::string rest = real.substr(volumes.size() == 1 ? 1 : volumes.size() + 1);
    const size_t slash = rest.find('/');
    // Removable volumes are mostly FAT or exFAT, where "npki" names the
    // same folder as "NPKI".
    if (slash != std::string::npos && rest.size() >= slash + 5 &&
        strncasecmp(rest.c_str() + slash + 1, "NPKI", 4) == 0 && (rest.size() == slash + 5 || rest[slash + 5] == '/'))
      return true;
  }
  return false;
}

// A folder's real path as far as it exists, the missing rest appended as
// named: a store not yet made still has the place it will be made in.
std::string RealAsFarAsExists(const std::string& path) {
  std::string head = path;
  std::string rest;
  while (!head.empty() && head != "/") {
    const std::string real = RealFolder(head);
    if (!real.empty()) return real == "/" ? "/" + rest.substr(rest.empty() ? 0 : 1) : real + rest;
    const size_t slash = head.rfind('/');
    if (slash == std::string::npos) return std::string();
    rest = head.substr(slash) + rest;
    head = head.substr(0, slash);
  }
  return rest.empty() ? std::string() : rest;
}

// True when a new file at the resolved path `target` would sit in place of a
// store or the service's folder, or of a folder above one that is not made
// yet, so that it could never be made.
bool TakesProtectedPlace(const std::string& target) {
  const std::string home = quellon::platform::HomeFolder();
  for (const std::string& folder : {home + "/Library/Preferences/NPKI", quellon::platform::QuellonFolder()}) {
    const std::string place = RealAsFarAsExists(folder);
    if (IsUnder(target, place) || IsUnder(place, target)) return true;
  }
  return false;
}

}  // namespace

namespace {

// True when a resolved path lies in a folder whose files a page may have
// read: the user's home, the removable volumes or the output folder, with no
// hidden component below that folder (other programs keep their keys in
// folders like ~/.ssh), and outside the stores and the service's own folder.
bool ReadableForPage(const std::string& real) {
  if (real.empty() || real[0] != '/' || InProtectedFolder(real)) return false;
  for (const std::string& folder : {quellon::platform::HomeFolder(), quellon::platform::VolumesFolder(),
                                    quellon::platform::ExportFolder()}) {
    const std::string root = RealFolder(folder);
    if (root.empty() || !IsUnder(real, root) || real == root) continue;
    if (!HasHiddenPart(root == "/" ? real : real.substr(root.size()))) return true;
  }
  return false;
}

}  // namespace

int CheckPageFile(const std::string& path) {
  if (!PlainAbsolutePath(path)) return kErrInvalidPath;
  const std::string real = RealFolder(path);
  if (real.empty()) return kErrInvalidPath;
  struct stat st;
  if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kErrInvalidPath;
  return ReadableForPage(real) ? 0 : kErrInvalidPath;
}

#ifdef QUELLON_TEST_HOOKS
namespace {
std::atomic<PageOpenHook> g_pageOpenHook{nullptr};
}  // namespace

void SetPageOpenHook(PageOpenHook hook) { g_pageOpenHook.store(hook, std::memory_order_release); }
#endif

namespace {

// The real path of an open file as the kernel knows it; empty when it
// cannot be told.
std::string RealPathOf(int fd) {
  char link[32];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string real(PATH_MAX + 1, '\0');
  const ssize_t n = readlink(link, &real[0], real.size());
  if (n <= 0 || static_cast<size_t>(n) >= real.size()) return std::string();
  real.resize(static_cast<size_t>(n));
  return real;
}

int ReadOpenPageFile(int fd, size_t limit, int tooLarge, std::vector<unsigned char>& out) {
  struct stat st;
  if (fstat(fd, &st) != 0) return kErrReadFile;
  if (!S_ISREG(st.st_mode)) return kErrInvalidPath;
  // The name may have been swapped for a link to elsewhere after its test,
  // or a folder on the way for a link: what was opened is tested again.
  if (!ReadableForPage(RealPathOf(fd))) return kErrInvalidPath;
  if (st.st_size <= 0) return kErrFileStatus;
  if (static_cast<unsigned long long>(st.st_size) > limit) return tooLarge;
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done == out.size() ? 0 : kErrReadFile;
}

}  // namespace

int ReadPageFile(const std::string& path, size_t limit, int tooLarge, std::vector<unsigned char>& out) {
  out.clear();
  if (CheckPageFile(path) != 0) return kErrInvalidPath;
#ifdef QUELLON_TEST_HOOKS
  if (PageOpenHook hook = g_pageOpenHook.load(std::memory_order_acquire)) hook(path);
#endif
  // A FIFO never blocks the open; the read side of a FIFO is refused below
  // as no regular file. A name that is itself a link (a user's shortcut to a
  // file kept elsewhere) is opened by the real path it leads to now, again
  // without following a link there; either way the file that was opened is
  // tested below like any other.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open(path.c_str(), kFlags);
  if (fd < 0 && errno == ELOOP) {
    const std::string real = RealFolder(path);
    if (!real.empty()) fd = open(real.c_str(), kFlags);
  }
  if (fd < 0) {
    // Gone, or a link put in its place, since the name was tested.
    return (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) ? kErrInvalidPath : kErrOpenFile;
  }
  const int rc = ReadOpenPageFile(fd, limit, tooLarge, out);
  close(fd);
  if (rc != 0) {
    if (!out.empty()) explicit_bzero(out.data(), out.size());
    out.clear();
  }
  return rc;
}

namespace {

// True when a name a page gives shows as what it is: valid UTF-8 without
// any of the characters of the generated table (QLWPNameHiddenChars.h):
// a name "a" U+202E "txt.exe" reads as "aexe.txt" in a file list, a line
// break or a tab in a name splits or shifts every listing that shows it,
// and a character that shows as nothing or as a blank (U+200B, U+2060, a
// Hangul filler, a variation selector, U+00A0, U+2800) makes two names the
// user reads as one.
// The next code point of valid UTF-8 at p, p moved past it; false for a
// byte sequence that is no UTF-8 (p is then left where it was).
bool NextCodePoint(const unsigned char*& p, const unsigned char* end, uint32_t* out) {
  const unsigned char c = *p;
  uint32_t cp = 0;
  int more = 0;
  if (c < 0x80) {
    cp = c;
  } else if (c >= 0xC2 && c <= 0xDF) {
    cp = c & 0x1F;
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    cp = c & 0x0F;
    more = 2;
  } else if (c >= 0xF0 && c <= 0xF4) {
    cp = c & 0x07;
    more = 3;
  } else {
    return false;
  }
  const unsigned char* q = p + 1;
  for (int i = 0; i < more; ++i, ++q) {
    if (q >= end || (*q & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (*q & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
  if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return false;
  p = q;
  *out = cp;
  return true;
}

bool ShowsAsWritten(const std::string& name) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name.data());
  const unsigned char* end = p + name.size();
  uint32_t cp = 0;
  while (p < end) {
    if (!NextCodePoint(p, end, &cp) || HiddenInNames(cp)) return false;
  }
  return true;
}

}  // namespace

std::string ShownName(const std::string& name) {
  std::string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name.data());
  const unsigned char* end = p + name.size();
  uint32_t cp = 0;
  while (p < end) {
    const unsigned char* at = p;
    if (!NextCodePoint(p, end, &cp)) {
      out += static_cast<char>(*p++);
    } else if (HiddenInNames(cp)) {
      out += '_';
    } else {
      out.append(reinterpret_cast<const char*>(at), p - at);
    }
  }
  // A leading dot would make it a hidden name, which the checks refuse too.
  if (!out.empty() && out[0] == '.') out[0] = '_';
  return out;
}

namespace {

// Splits a page's output path into the folders below the output folder and
// the file name: a name or a relative path is taken inside the folder, an
// absolute one must name the folder (as set or as resolved) first. Every
// part must be a plain, visible component. False for anything else.
bool OutputParts(const std::string& path, const std::string& folder, const std::string& real,
                 std::vector<std::string>* parts) {
  if (path.empty() || path.size() > PATH_MAX || path.find('\0') != std::string::npos) return false;
  std::string rest = path;
  if (path[0] == '/') {
    rest.clear();
    for (const std::string& prefix : {folder, real}) {
      const std::string head = prefix == "/" ? prefix : prefix + "/";
      if (path.size() > head.size() && path.compare(0, head.size(), head) == 0) {
        rest = path.substr(head.size());
        break;
      }
    }
    if (rest.empty()) return false;
  }
  parts->clear();
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(start, end - start);
    if (!IsSafeComponent(part) || part[0] == '.' || !ShowsAsWritten(part)) return false;
    parts->push_back(part);
    start = end + 1;
  }
  return !parts->empty();
}

// Opens the folder a page's output goes to, below the output folder and
// without following a link on the way, and names the file in it. What
// already has the name must be a regular file. 0 or 40100000.
int OpenPageOutput(const std::string& path, Folder& folder, std::string* name) {
  const std::string output = quellon::platform::MakeExportFolder();
  const std::string real = output.empty() ? std::string() : RealFolder(output);
  if (real.empty() || InProtectedFolder(real)) return kErrInvalidPath;
  std::vector<std::string> parts;
  if (!OutputParts(path, output, real, &parts)) return kErrInvalidPath;
  *name = parts.back();
  parts.pop_back();
  if (!folder.Open(real, parts, false)) return kErrInvalidPath;
  const std::string target = RealPathOf(folder.fd()) + "/" + *name;
  if (InProtectedFolder(target) || TakesProtectedPlace(target)) return kErrInvalidPath;
  // A link could lead anywhere, a FIFO would hold the writer, a folder is no
  // output.
  struct stat st;
  if (fstatat(folder.fd(), name->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
    return kErrInvalidPath;
  return 0;
}

}  // namespace

int CheckPageOutput(const std::string& path, bool replace) {
  Folder folder;
  std::string name;
  if (int rc = OpenPageOutput(path, folder, &name)) return rc;
  if (!replace && faccessat(folder.fd(), name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) return kErrFileExists;
  return 0;
}

int WritePageOutput(const std::string& path, const unsigned char* data, size_t length, bool replace) {
  Folder folder;
  std::string name;
  if (int rc = OpenPageOutput(path, folder, &name)) return rc;
  if (replace) return folder.WriteReplace(name, data, length) ? 0 : kErrWriteFile;
  return folder.WriteNew(name, data, length);
}

Folder::~Folder() {
  if (fd_ >= 0) close(fd_);
}

bool Folder::Open(const std::string& root, const std::vector<std::string>& parts, bool create) {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (root.empty() || root[0] != '/') return false;
  if (create && !quellon::platform::MakeDirectories(root)) return false;
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  for (const std::string& part : parts) {
    if (!IsSafeComponent(part)) {
      close(fd);
      return false;
    }
    if (create) {
      if (!Step("mkdir") || (mkdirat(fd, part.c_str(), 0755) != 0 && errno != EEXIST)) {
        close(fd);
        return false;
      }
    }
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    if (next < 0) return false;
    fd = next;
  }
  if (create && !parts.empty() && (!Step("fsync-dir") || fsync(fd) != 0)) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool Folder::Exists(const std::string& name) const {
  struct stat st;
  return fd_ >= 0 && IsSafeComponent(name) && fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode);
}

bool Folder::ModificationTime(const std::string& name, long long* seconds) const {
  struct stat st;
  if (fd_ < 0 || !IsSafeComponent(name) || fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode))
    return false;
  *seconds = static_cast<long long>(st.st_mtime);
  return true;
}

bool Folder::FindNoCase(const std::string& name, std::string* found) const {
  if (fd_ < 0 || !IsSafeComponent(name)) return false;
  // The walk needs a descriptor of its own: closedir closes the one it is
  // given, and this folder's stays in use.
  const int walk = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (walk < 0) return false;
  DIR* dir = fdopendir(walk);
  if (!dir) {
    close(walk);
    return false;
  }
  bool matched = false;
  while (struct dirent* e = readdir(dir)) {
    if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
    struct stat st;
    if (fstatat(fd_, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (found) *found = e->d_name;
    matched = true;
    break;
  }
  closedir(dir);
  return matched;
}

int Folder::Read(const std::string& name, std::vector<unsigned char>& out) const {
  out.clear();
  if (fd_ < 0 || !IsSafeComponent(name)) return kErrReadFile;
  const int fd = openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kErrReadFile;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kErrReadFile;
  }
  if (st.st_size == 0) {
    close(fd);
    return kErrFileStatus;
  }
  if (static_cast<unsigned long long>(st.st_size) > kMaxStoreFile) {
    close(fd);
    return kErrBufferTooSmall;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  // A file that shrank while being read is read again by the next caller;
  // only whole files count.
  if (got != out.size()) {
    out.clear();
    return kErrReadFile;
  }
  return 0;
}

bool Folder::Sync() { return Step("fsync-dir") && fsync(fd_) == 0; }

bool Folder::FillTemporary(const std::string& name, std::string* temp, const std::function<bool(int)>& fill) {
  if (fd_ < 0 || !IsSafeComponent(name)) return false;
  *temp = TemporaryName(name);
  if (!Step("create")) return false;
  // Private until it carries its name: key files are secrets.
  const int fd = openat(fd_, temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = fill(fd) && Step("fsync") && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (!ok) unlinkat(fd_, temp->c_str(), 0);
  return ok;
}

bool Folder::WriteTemporary(const std::string& name, const unsigned char* data, size_t length, std::string* temp) {
  return FillTemporary(name, temp, [&](int fd) { return WriteAll(fd, data, length); });
}

bool Folder::CopyTemporary(int source, unsigned long long size, const std::string& name, std::string* temp) {
  return FillTemporary(name, temp, [&](int fd) { return CopyBytes(source, fd, size); });
}

bool Folder::WriteReplace(const std::string& name, const unsigned char* data, size_t length, bool syncFolder) {
  std::string temp;
  if (!WriteTemporary(name, data, length, &temp)) return false;
  if (!Step("rename") || renameat(fd_, temp.c_str(), fd_, name.c_str()) != 0) {
    unlinkat(fd_, temp.c_str(), 0);
    return false;
  }
  return !syncFolder || Sync();
}

namespace {

#ifdef QUELLON_TEST_HOOKS
std::atomic<int> g_linkless{0};
#endif

// A hard link to the temporary file, as the kernel answers; a test may make
// it answer as a volume without hard links does.
int LinkNew(int dir, const char* from, const char* to) {
#ifdef QUELLON_TEST_HOOKS
  if (g_linkless.load(std::memory_order_acquire) > 0) {
    errno = EPERM;
    return -1;
  }
#endif
  return linkat(dir, from, dir, to, 0);
}

// A rename that never replaces; EINVAL where the file system (or the
// kernel) cannot promise that.
int RenameNoReplace(int dir, const char* from, const char* to) {
#ifdef QUELLON_TEST_HOOKS
  if (g_linkless.load(std::memory_order_acquire) > 1) {
    errno = EINVAL;
    return -1;
  }
#endif
  return renameat2(dir, from, dir, to, RENAME_NOREPLACE);
}

// FAT and exFAT, and some network and FUSE file systems, have no hard links.
bool NoHardLinks(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }

}  // namespace

#ifdef QUELLON_TEST_HOOKS
void SetLinklessForTest(int level) { g_linkless.store(level, std::memory_order_release); }
#endif

int Folder::WriteNew(const std::string& name, const unsigned char* data, size_t length) {
  if (fd_ < 0 || !IsSafeComponent(name)) return kErrWriteFile;
  if (faccessat(fd_, name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) return kErrFileExists;
  std::string temp;
  if (!WriteTemporary(name, data, length, &temp)) return kErrWriteFile;
  // A link, unlike a rename, never replaces a name that appeared meanwhile.
  if (!Step("rename")) {
    unlinkat(fd_, temp.c_str(), 0);
    return kErrWriteFile;
  }
  if (LinkNew(fd_, temp.c_str(), name.c_str()) == 0) {
    unlinkat(fd_, temp.c_str(), 0);
    return Sync() ? 0 : kErrWriteFile;
  }
  int err = errno;
  if (NoHardLinks(err)) {
    // Without hard links the whole file still appears at once: a rename
    // that refuses to replace anything, a link included.
    if (RenameNoReplace(fd_, temp.c_str(), name.c_str()) == 0) return Sync() ? 0 : kErrWriteFile;
    err = errno;
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
      // The last resort: the name itself is created exclusively (never an
      // existing file, never through a link) and written in place; a write
      // that fails takes it away again.
      unlinkat(fd_, temp.c_str(), 0);
      return CreateNewInPlace(name, data, length);
    }
  }
  unlinkat(fd_, temp.c_str(), 0);
  return err == EEXIST ? kErrFileExists : kErrWriteFile;
}

int Folder::CreateNewInPlace(const std::string& name, const unsigned char* data, size_t length) {
  if (!Step("create")) return kErrWriteFile;
  const int fd = openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? kErrFileExists : kErrWriteFile;
  bool ok = WriteAll(fd, data, length) && Step("fsync") && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (!ok) {
    unlinkat(fd_, name.c_str(), 0);
    return kErrWriteFile;
  }
  return Sync() ? 0 : kErrWriteFile;
}

bool Folder::CopyReplace(const std::string& from, const std::string& to) {
  std::vector<unsigned char> bytes;
  if (Read(from, bytes) != 0) return false;
  const bool ok = WriteReplace(to, bytes.data(), bytes.size());
  explicit_bzero(bytes.data(), bytes.size());
  return ok;
}

bool Folder::RenameReplace(const std::string& from, const std::string& to) {
  if (fd_ < 0 || !IsSafeComponent(from) || !IsSafeComponent(to)) return false;
  if (!Step("rename") || renameat(fd_, from.c_str(), fd_, to.c_str()) != 0) return false;
  return Sync();
}

bool Folder::Remove(const std::string& name, bool syncFolder, bool* removed) {
  if (removed) *removed = false;
  if (fd_ < 0 || !IsSafeComponent(name)) return false;
  struct stat st;
  if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!Step("unlink") || unlinkat(fd_, name.c_str(), 0) != 0) return false;
  if (removed) *removed = true;
  return !syncFolder || Sync();
}

bool Folder::LinkAs(const std::string& from, const std::string& to, size_t* size) {
  struct stat st;
  if (fd_ < 0 || !IsSafeComponent(from) || !IsSafeComponent(to) ||
      fstatat(fd_, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return false;
  if (!Step("link")) return false;
  if (LinkNew(fd_, from.c_str(), to.c_str()) != 0) return NoHardLinks(errno) && CopyAsNew(from, to, size);
  *size = static_cast<size_t>(st.st_size);
  return Sync();
}

bool Folder::CopyAsNew(const std::string& from, const std::string& to, size_t* size) {
  unsigned long long bytes = 0;
  const int source = OpenRegular(fd_, from, &bytes);
  if (source < 0) return false;
  std::string temp;
  bool ok = CopyTemporary(source, bytes, to, &temp);
  if (ok && (!Step("rename") || RenameNoReplace(fd_, temp.c_str(), to.c_str()) != 0)) {
    const int err = errno;
    unlinkat(fd_, temp.c_str(), 0);
    ok = false;
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
      // Nor a rename that never replaces: the name is created exclusively
      // and the copy written in place; a copy that fails takes it away.
      constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
      const int fd = Step("create") ? openat(fd_, to.c_str(), kFlags, 0600) : -1;
      if (fd >= 0) {
        ok = CopyBytes(source, fd, bytes) && Step("fsync") && fsync(fd) == 0;
        ok = (close(fd) == 0) && ok;
        if (!ok) unlinkat(fd_, to.c_str(), 0);
      }
    }
  }
  close(source);
  if (!ok || !Sync()) return false;
  *size = static_cast<size_t>(bytes);
  return true;
}

int Folder::CopyTo(const std::string& from, Folder& into, const std::string& to) const {
  if (fd_ < 0 || !IsSafeComponent(from) || !IsSafeComponent(to)) return kErrOpenFile;
  unsigned long long bytes = 0;
  const int source = OpenRegular(fd_, from, &bytes);
  if (source < 0) return kErrOpenFile;
  std::string temp;
  bool ok = into.CopyTemporary(source, bytes, to, &temp);
  close(source);
  if (ok && (!Step("rename") || renameat(into.fd_, temp.c_str(), into.fd_, to.c_str()) != 0)) {
    unlinkat(into.fd_, temp.c_str(), 0);
    ok = false;
  }
  return ok && into.Sync() ? 0 : kErrSaveFile;
}

const char* const kSetFiles[5] = {"signCert.der", "signPri.key", "kmCert.der", "kmPri.key", "CaPubs"};

namespace {

// Backups are made in this order and removed in the other; the marker is
// written after the last and removed before the first.
constexpr int kMakeOrder[kBackedUpFiles] = {0, 2, 3, 4, 1};
constexpr int kRemoveOrder[kBackedUpFiles] = {1, 0, 2, 3, 4};
constexpr int kSignKey = 1;
constexpr int kKmKey = 3;
constexpr int kCaPubs = 4;
// Marker words in place of a backup's hash: a file that was there empty,
// and one the store could not read, kept by a second name.
constexpr const char* kEmptyFile = "empty";
constexpr const char* kUnreadFile = "unread";
constexpr int kSha256 = 221;
// First line of a marker; a later format gets another.
constexpr const char* kMarkerMagic = "QLWP save 1";
// A marker names four files in a few hundred bytes; anything longer is not one.
constexpr size_t kMaxMarker = 4096;

std::string BackupName(int i) { return std::string(kSetFiles[i]) + kBackupSuffix; }

std::string Sha256Hex(const std::vector<unsigned char>& bytes) {
  QLWPQLToolkit wrapper;
  std::string hex;
  if (wrapper.CRYPT_GenerateHASH_HexString(kSha256, View(bytes), hex) != 0) return std::string();
  for (char& c : hex) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return hex;
}

std::string NewSaveId() {
  static thread_local std::mt19937_64 gen(std::random_device{}());
  char id[33];
  snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(gen()),
           static_cast<unsigned long long>(gen()));
  return id;
}

// One backup a marker names.
struct Named {
  int file;
  size_t size;
  std::string sha256;
};

// Reads the marker: its save id, the backups it names, each of which must
// be there as the save made it, and the files without backups the save
// creates ("new CaPubs" lines of the version before CaPubs had backups of
// its own). False with the reason otherwise.
bool ReadMarker(const Folder& folder, std::string* id, std::vector<Named>* named, std::vector<int>* created,
                std::string* why) {
  std::vector<unsigned char> bytes;
  struct stat st;
  if (fstatat(folder.fd(), kSaveMarker, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<size_t>(st.st_size) > kMaxMarker || folder.Read(kSaveMarker, bytes) != 0) {
    *why = "marker unreadable";
    return false;
  }
  std::vector<std::string> lines;
  std::string line;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty() || lines.size() < 3 || lines[0] != kMarkerMagic || lines.back() != "end" ||
      lines[1].compare(0, 3, "id ") != 0 || lines[1].size() != 35) {
    *why = "not a marker of this system";
    return false;
  }
  *id = lines[1].substr(3);
  bool seen[kBackedUpFiles] = {};
  bool seenNew[5] = {};
  for (size_t k = 2; k + 1 < lines.size(); ++k) {
    if (lines[k].compare(0, 4, "new ") == 0) {
      // Only CaPubs, which that version did not back up.
      const std::string name = lines[k].substr(4);
      const int file = name == kSetFiles[kCaPubs] ? kCaPubs : -1;
      if (file < 0 || seenNew[file]) {
        *why = "marker names " + name;
        return false;
      }
      seenNew[file] = true;
      created->push_back(file);
      continue;
    }
    char name[64] = {}, hash[65] = {};
    unsigned long long size = 0;
    char extra = 0;
    if (sscanf(lines[k].c_str(), "%63s %llu %64s %c", name, &size, hash, &extra) != 3) {
      *why = "marker line unreadable";
      return false;
    }
    int file = -1;
    for (int i = 0; i < kBackedUpFiles; ++i)
      if (BackupName(i) == name) file = i;
    if (file < 0 || seen[file]) {
      *why = std::string("marker names ") + name;
      return false;
    }
    seen[file] = true;
    named->push_back({file, static_cast<size_t>(size), hash});
  }
  if (seenNew[kCaPubs] && seen[kCaPubs]) {
    *why = "marker names CaPubs twice";
    return false;
  }
  // Each named backup is there, whole, as the save wrote it.
  for (const Named& n : *named) {
    const std::string backup = BackupName(n.file);
    std::vector<unsigned char> content;
    if (fstatat(folder.fd(), backup.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<size_t>(st.st_size) != n.size) {
      *why = backup + " missing or changed";
      return false;
    }
    if (n.size != 0 && n.sha256 != kUnreadFile &&
        (folder.Read(backup, content) != 0 || Sha256Hex(content) != n.sha256)) {
      if (!content.empty()) explicit_bzero(content.data(), content.size());
      *why = backup + " changed";
      return false;
    }
    if (!content.empty()) explicit_bzero(content.data(), content.size());
  }
  return true;
}

// The folders (device, inode) that saves of this process are writing.
std::mutex g_savingMutex;
std::multiset<std::pair<unsigned long long, unsigned long long>>& Saving() {
  static std::multiset<std::pair<unsigned long long, unsigned long long>> saving;
  return saving;
}

bool FolderId(const Folder& folder, std::pair<unsigned long long, unsigned long long>* id) {
  struct stat st;
  if (!folder.IsOpen() || fstat(folder.fd(), &st) != 0) return false;
  *id = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  return true;
}

}  // namespace

namespace {

// True when entry is a temporary file name of the store's own writer for
// one of the names it writes in a set folder: "." NAME "." 16 lowercase hex
// digits ".tmp", NAME a set file, a backup or the marker.
bool IsSetTemporary(const std::string& entry) {
  constexpr size_t kRandom = 16;
  const std::string tail = ".tmp";
  if (entry.size() < 1 + 1 + kRandom + tail.size() || entry[0] != '.' ||
      entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const size_t dot = entry.size() - tail.size() - kRandom - 1;
  if (dot < 2 || entry[dot] != '.') return false;
  for (size_t k = dot + 1; k < dot + 1 + kRandom; ++k)
    if (!isdigit(static_cast<unsigned char>(entry[k])) && (entry[k] < 'a' || entry[k] > 'f')) return false;
  const std::string name = entry.substr(1, dot - 1);
  if (name == kSaveMarker) return true;
  for (int i = 0; i < kBackedUpFiles; ++i)
    if (name == kSetFiles[i] || name == BackupName(i)) return true;
  return false;
}

// Removes what a write cut off (a crash, a kill) left in a set folder: the
// store's own temporary files, each a whole or partial copy of a set file,
// possibly a key under a password the set no longer has. Nothing else in
// the folder is touched. Best effort: a file that stays is tried again by
// the next save.
void RemoveSetTemporaries(Folder& folder) {
  const int walk = openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (walk < 0) return;
  DIR* dir = fdopendir(walk);
  if (!dir) {
    close(walk);
    return;
  }
  std::vector<std::string> stale;
  while (struct dirent* e = readdir(dir))
    if (IsSetTemporary(e->d_name)) stale.push_back(e->d_name);
  closedir(dir);
  bool any = false;
  for (const std::string& name : stale) {
    bool removed = false;
    // Only a plain file: a link or a folder under such a name is no file of
    // the writer's.
    if (folder.Exists(name) && folder.Remove(name, false, &removed)) any = any || removed;
  }
  if (any) folder.Sync();
}

}  // namespace

bool HasUncommittedSave(const Folder& folder) { return folder.Exists(kSaveMarker); }

bool HasBackups(const Folder& folder) {
  // A listing asks this of every set: one read of the folder's names
  // instead of a look-up per name. The folder's own descriptor is read from
  // its start; nothing else uses its position.
  const int fd = folder.fd();
  if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) return false;
  alignas(8) char buffer[4096];
  for (;;) {
    const ssize_t n = getdents64(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      if (e->d_reclen == 0) return false;
      at += e->d_reclen;
      const char* name = e->d_name;
      bool wanted = strcmp(name, kSaveMarker) == 0;
      for (int i = 0; i < kBackedUpFiles && !wanted; ++i) {
        const size_t stem = strlen(kSetFiles[i]);
        wanted = strncmp(name, kSetFiles[i], stem) == 0 && strcmp(name + stem, kBackupSuffix) == 0;
      }
      if (!wanted) continue;
      // Only a plain file counts, as for Exists; a file system that does
      // not say what an entry is gets asked.
      if (e->d_type == DT_REG || (e->d_type == DT_UNKNOWN && folder.Exists(name))) return true;
    }
  }
}

int RestoreBackups(Folder& folder, std::string* failed, Rollback* how) {
  Rollback defaults;
  if (!how) how = &defaults;
  how->refused.clear();
  how->kept.clear();
  if (!HasUncommittedSave(folder)) {
    const int rc = RemoveBackups(folder, failed);
    if (rc == 0) RemoveSetTemporaries(folder);
    return rc;
  }
  std::string id;
  std::vector<Named> named;
  std::vector<int> created;
  if (!ReadMarker(folder, &id, &named, &created, &how->refused)) return 0;
  if (!how->saveId.empty() && id != how->saveId) {
    how->refused = "backups of another save";
    return 0;
  }
  if (how->keepReplaced) {
    // What the rollback replaces may be all that is left of newer keys:
    // each such file is copied as it is, whatever its size.
    bool files[5] = {};
    bool any = false;
    std::vector<int> replaced = created;
    for (const Named& n : named) replaced.push_back(n.file);
    for (int file : replaced) {
      if (folder.Exists(kSetFiles[file])) files[file] = any = true;
    }
    const bool keptOk = !any || KeepFilesForRecovery("rolledback", folder, files, &how->kept);
    if (!keptOk) {
      if (failed) *failed = RecoveryRoot();
      return kErrSaveFile;
    }
  }
  for (int i : kMakeOrder) {
    for (const Named& n : named) {
      if (n.file != i) continue;
      bool ok = false;
      if (n.sha256 == kEmptyFile)
        ok = folder.WriteReplace(kSetFiles[i], nullptr, 0);
      else if (n.sha256 == kUnreadFile)
        ok = folder.RenameReplace(BackupName(i), kSetFiles[i]);
      else
        ok = n.size == 0 ? folder.Remove(kSetFiles[i]) : folder.CopyReplace(BackupName(i), kSetFiles[i]);
      if (!ok) {
        if (failed) *failed = kSetFiles[i];
        return kErrDeleteFile;
      }
    }
  }
  // What the save added without a backup goes too: the set is again the
  // files the save found.
  for (int file : created) {
    if (!folder.Remove(kSetFiles[file])) {
      if (failed) *failed = kSetFiles[file];
      return kErrDeleteFile;
    }
  }
  const int rc = RemoveBackups(folder, failed);
  if (rc == 0) RemoveSetTemporaries(folder);
  return rc;
}

int MakeBackups(Folder& folder, std::string* failed, std::string* saveId) {
  return MakeBackupsFor(folder, nullptr, failed, saveId);
}

int MakeBackupsFor(Folder& folder, const SetPart parts[5], std::string* failed, std::string* saveId) {
  // Earlier backups go first (their marker before the rest): a copy cut
  // short would otherwise leave the marker of older backups beside newer
  // copies, and a restore would mix the two sets.
  if (RemoveBackups(folder, failed) != 0) return kErrSaveFile;
  RemoveSetTemporaries(folder);
  // Without a key file there is no old set a password opens, and no
  // marker: an interrupted save is then simply the new set, unfinished.
  const bool oldSet = folder.Exists(kSetFiles[kSignKey]) || folder.Exists(kSetFiles[kKmKey]);
  std::string marker = std::string(kMarkerMagic) + "\n";
  const std::string id = NewSaveId();
  marker += "id " + id + "\n";
  // Each copy is whole (synced) before it takes its name; the names, the
  // marker's included, become durable together with one sync of the
  // folder, before any set file is touched. Should the marker's name
  // outlive a power loss without a backup's, the marker names a backup
  // that is not there as made, and a rollback leaves the untouched set alone.
  bool renamed = false;
  for (int i : kMakeOrder) {
    bool ok = true, made = false;
    std::vector<unsigned char> bytes;
    std::string hash = "-";
    size_t size = 0;
    if (folder.Exists(kSetFiles[i])) {
      made = true;
      const int read = folder.Read(kSetFiles[i], bytes);
      if (read == 0) {
        ok = folder.WriteReplace(BackupName(i), bytes.data(), bytes.size(), false);
        hash = ok ? Sha256Hex(bytes) : std::string();
        size = bytes.size();
      } else if (read == kErrFileStatus) {
        // An empty file is backed up empty, and comes back empty.
        ok = folder.WriteReplace(BackupName(i), nullptr, 0, false);
        hash = kEmptyFile;
      } else {
        // One the store cannot read (too large, not whole, not its own) is
        // kept as it is, by a second name for the same file, so that a save
        // over a damaged set still succeeds and its rollback gives it back.
        ok = folder.LinkAs(kSetFiles[i], BackupName(i), &size);
        hash = kUnreadFile;
      }
    } else if (oldSet && parts && parts[i].data && parts[i].length != 0) {
      ok = folder.WriteReplace(BackupName(i), nullptr, 0, false);
      made = true;
    }
    renamed = renamed || made;
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    if (!ok || hash.empty()) {
      if (failed) *failed = kSetFiles[i];
      return kErrSaveFile;
    }
    if (made) marker += BackupName(i) + " " + std::to_string(size) + " " + hash + "\n";
  }
  marker += "end\n";
  if ((oldSet && !folder.WriteReplace(kSaveMarker, reinterpret_cast<const unsigned char*>(marker.data()),
                                      marker.size(), false)) ||
      ((oldSet || renamed) && !folder.Sync())) {
    if (failed) *failed = kSaveMarker;
    return kErrSaveFile;
  }
  if (saveId) *saveId = oldSet ? id : std::string();
  return 0;
}

SaveMark::SaveMark(const Folder& folder) {
  std::pair<unsigned long long, unsigned long long> id;
  if (!FolderId(folder, &id)) return;
  std::lock_guard<std::mutex> lock(g_savingMutex);
  Saving().insert(id);
  device_ = id.first;
  inode_ = id.second;
  held_ = true;
}

SaveMark::~SaveMark() { Release(); }

SaveMark::SaveMark(SaveMark&& other) noexcept
    : held_(other.held_), device_(other.device_), inode_(other.inode_) {
  other.held_ = false;
}

SaveMark& SaveMark::operator=(SaveMark&& other) noexcept {
  if (this != &other) {
    Release();
    held_ = other.held_;
    device_ = other.device_;
    inode_ = other.inode_;
    other.held_ = false;
  }
  return *this;
}

void SaveMark::Release() {
  if (!held_) return;
  std::lock_guard<std::mutex> lock(g_savingMutex);
  auto& saving = Saving();
  auto it = saving.find({device_, inode_});
  if (it != saving.end()) saving.erase(it);
  held_ = false;
}

bool SaveMark::Marks(const Folder& folder) const {
  std::pair<unsigned long long, unsigned long long> id;
  return held_ && FolderId(folder, &id) && id.first == device_ && id.second == inode_;
}

bool IsBeingSaved(const Folder& folder) {
  std::pair<unsigned long long, unsigned long long> id;
  if (!FolderId(folder, &id)) return false;
  std::lock_guard<std::mutex> lock(g_savingMutex);
  return Saving().count(id) != 0;
}

int WriteSetFiles(Folder& folder, const SetPart parts[5], std::string* failed) {
  const auto fail = [failed](int i) {
    if (failed) *failed = kSetFiles[i];
    return (i == 1 || i == 3) ? kErrSaveKey : kErrSaveCert;
  };
  // Each file is whole under its name at once; the new names become durable
  // together, with one sync of the folder, before the save can be committed.
  int written = -1;
  for (int i = 0; i < 5; ++i) {
    if (!parts[i].data || parts[i].length == 0) continue;
    if (!folder.WriteReplace(kSetFiles[i], parts[i].data, parts[i].length, false)) return fail(i);
    written = i;
  }
  if (written >= 0 && !folder.Sync()) return fail(written);
  return 0;
}

int RemoveBackups(Folder& folder, std::string* failed) {
  // The marker's removal, synced on its own, is the commit.
  if (!folder.Remove(kSaveMarker)) {
    if (failed) *failed = kSaveMarker;
    return kErrDeleteFile;
  }
  // The backups hold the old keys (under the old password): their removal
  // is made durable too, with one sync for all.
  bool any = false;
  for (int i : kRemoveOrder) {
    const std::string backup = BackupName(i);
    bool removed = false;
    if (!folder.Remove(backup, false, &removed)) {
      if (failed) *failed = backup;
      if (any) folder.Sync();
      return kErrDeleteFile;
    }
    any = any || removed;
  }
  if (any && !folder.Sync()) {
    if (failed) *failed = BackupName(kRemoveOrder[kBackedUpFiles - 1]);
    return kErrDeleteFile;
  }
  return 0;
}

// ---- Exchange holds ------------------------------------------------------------

namespace {

std::mutex g_holdsMutex;
std::set<const ExchangeHold*>& Holds() {
  static std::set<const ExchangeHold*> holds;
  return holds;
}

// The path of a folder with its links resolved as far as it exists: the
// part that exists as the system resolves it, the rest with "." parts and
// empty ones dropped and ".." taken back. A folder an exchange has not made
// yet is so told by the folder it will be made in.
std::string ResolvedPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::vector<std::string> parts;
  for (size_t start = 1; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  for (size_t n = parts.size() + 1; n-- > 0;) {
    std::string prefix;
    for (size_t k = 0; k < n; ++k) prefix += "/" + parts[k];
    char resolved[PATH_MAX];
    if (!realpath(prefix.empty() ? "/" : prefix.c_str(), resolved)) continue;
    std::string out = resolved;
    for (size_t k = n; k < parts.size(); ++k) {
      if (parts[k] == "..") {
        const size_t slash = out.rfind('/');
        out.erase(slash == 0 ? 1 : slash);
      } else {
        if (out.back() != '/') out += '/';
        out += parts[k];
      }
    }
    return out;
  }
  return path;
}

// Two path texts name one folder: the same folder (device and inode) when
// both exist, the same resolved path when neither does yet.
bool SameFolder(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa, sb;
  const bool hasA = stat(a.c_str(), &sa) == 0 && S_ISDIR(sa.st_mode);
  const bool hasB = stat(b.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (hasA != hasB) return false;
  return ResolvedPath(a) == ResolvedPath(b);
}

bool HeldLocked(const std::string& path, const ExchangeHold* own, bool writersOnly) {
  for (const ExchangeHold* hold : Holds())
    if (hold != own && (!writersOnly || hold->Writes()) && SameFolder(hold->path(), path)) return true;
  return false;
}

}  // namespace

ExchangeHold::~ExchangeHold() {
  if (!taken_) return;
  std::lock_guard<std::mutex> lock(g_holdsMutex);
  Holds().erase(this);
}

bool ExchangeHold::Take(const std::string& path, bool writes) {
  if (taken_ || path.empty()) return false;
  std::lock_guard<std::mutex> lock(g_holdsMutex);
  if (HeldLocked(path, this, false)) return false;
  path_ = path;
  writes_ = writes;
  Holds().insert(this);
  taken_ = true;
  return true;
}

bool HeldByExchange(const std::string& path, const ExchangeHold* own) {
  std::lock_guard<std::mutex> lock(g_holdsMutex);
  return HeldLocked(path, own, true);
}

// ---- Recovery folder -------------------------------------------------------------

namespace {

bool MakePrivateFolder(Folder& parent, const std::string& name) {
  if (mkdirat(parent.fd(), name.c_str(), 0700) != 0 && errno != EEXIST) return false;
  const int fd = openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // A folder made earlier (or by an older version) is narrowed as well.
  const bool ok = fchmod(fd, 0700) == 0;
  close(fd);
  return ok;
}

}  // namespace

std::string RecoveryRoot() { return quellon::platform::QuellonFolder() + "/recovery"; }

namespace {

// Makes a new recovery folder for label, opened in *set; its path in *path.
bool NewRecoveryFolder(const char* label, Folder* set, std::string* path) {
  static std::atomic<unsigned> counter{0};
  const std::string home = quellon::platform::HomeFolder();
  Folder quellonFolder;
  if (home.empty() || home[0] != '/' || !quellonFolder.Open(home, {"Library", "Quellon"}, true) ||
      !MakePrivateFolder(quellonFolder, "recovery"))
    return false;
  Folder root;
  if (!root.Open(home, {"Library", "Quellon", "recovery"}, false)) return false;
  char stamp[32] = {};
  const time_t now = time(nullptr);
  struct tm utc = {};
  gmtime_r(&now, &utc);
  strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string name = std::string(label) + "-" + stamp + "-" + std::to_string(getpid()) + "-" +
                           std::to_string(counter.fetch_add(1));
  if (!MakePrivateFolder(root, name)) return false;
  if (!set->Open(home, {"Library", "Quellon", "recovery", name}, false)) return false;
  *path = RecoveryRoot() + "/" + name;
  return true;
}

}  // namespace

bool KeepForRecovery(const char* label, const SetPart parts[5], std::string* kept) {
  Folder set;
  std::string path;
  if (!NewRecoveryFolder(label, &set, &path)) return false;
  for (int i = 0; i < 5; ++i) {
    if (!parts[i].data || parts[i].length == 0) continue;
    // Temporary file (0600), sync, rename, folder sync: a copy is whole or absent.
    if (!set.WriteReplace(kSetFiles[i], parts[i].data, parts[i].length)) return false;
  }
  *kept = path;
  return true;
}

bool KeepFilesForRecovery(const char* label, const Folder& from, const bool files[5], std::string* kept) {
  Folder set;
  std::string path;
  if (!NewRecoveryFolder(label, &set, &path)) return false;
  for (int i = 0; i < 5; ++i) {
    if (!files[i]) continue;
    // Copied in pieces, never read whole: a file larger than the store
    // reads is kept all the same.
    const int rc = from.CopyTo(kSetFiles[i], set, kSetFiles[i]);
    if (rc != 0 && rc != kErrOpenFile) return false;
  }
  *kept = path;
  return true;
}

int RemoveFiles(Folder& folder, const std::vector<std::string>& names, std::string* failed) {
  for (const std::string& name : names) {
    if (name.empty()) continue;
    if (!folder.Remove(name)) {
      if (failed) *failed = name;
      return kErrDeleteFile;
    }
  }
  return 0;
}

}  // namespace storefile
}  // namespace qlwtoolkitV2
