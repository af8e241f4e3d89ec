#include "Platform.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#ifndef QUELLON_VERSION_TEXT
#define QUELLON_VERSION_TEXT "0.0.0"
#endif

namespace quellon {
namespace platform {

namespace {

// One field of the real user id's password database entry.
std::string UserEntryField(bool home) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) != 0 || !result) return std::string();
  const char* field = home ? result->pw_dir : result->pw_name;
  return field ? std::string(field) : std::string();
}

}  // namespace

std::string HomeFolder() {
  const char* overridden = getenv("QUELLON_HOME");
  if (overridden && *overridden) return overridden;
  return UserEntryField(true);
}

std::string VolumesFolder() {
  const char* overridden = getenv("QUELLON_VOLUMES");
  if (overridden && *overridden) return overridden;
  const std::string user = UserEntryField(false);
  if (user.empty()) return "/media";
  const std::string media = "/media/" + user;
  struct stat st;
  if (stat(media.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return media;
  return "/run/media/" + user;
}

std::string QuellonFolder() { return HomeFolder() + "/Library/Quellon"; }

std::string ExportFolder() {
  const char* dir = getenv("QUELLON_EXPORT_DIR");
  if (dir && *dir) return dir;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/Downloads";
}

std::string MakeExportFolder() {
  const std::string folder = ExportFolder();
  // Files written there come from pages and from the user's keys: a folder
  // the service makes is the user's alone.
  if (folder.empty() || folder[0] != '/' || !MakeDirectories(folder, 0700)) return std::string();
  return folder;
}

bool MakeDirectories(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  // A failure leaves its cause in errno (ENOTDIR for a file in the way).
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
  if (stat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

const char* VersionText() { return QUELLON_VERSION_TEXT; }

std::string PreferredLanguage() {
  // The first entry of LANGUAGE (a preference list) wins, then the locale
  // variables in the order the C library reads them.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = getenv(name);
    if (!v || !*v) continue;
    std::string lang(v);
    lang = lang.substr(0, lang.find_first_of(":.@"));
    // "C", "C.UTF-8" and "POSIX" name no language.
    if (lang.empty() || lang == "C" || lang == "POSIX") continue;
    // Language tags as desktop systems report them: "ko-KR", not "ko_KR".
    for (char& c : lang)
      if (c == '_') c = '-';
    return lang;
  }
  return std::string();
}

}  // namespace platform
}  // namespace quellon
