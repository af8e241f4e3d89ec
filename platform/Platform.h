// Stand-ins for the desktop services the system expects from its platform:
// the user's home folder, the product version text, the preferred language
// and folder creation.
#pragma once

#include <string>
#include <sys/types.h>

namespace quellon {
namespace platform {

// The home folder of the real user id (password database entry). The
// setting QUELLON_HOME overrides it, so tests and portable installs never
// touch the real home.
std::string HomeFolder();

// Home folder followed by "/Library/Quellon": the log and settings folder.
std::string QuellonFolder();

// The folder whose entries are the mounted removable volumes. The setting
// QUELLON_VOLUMES names it; otherwise /media/<user> when it exists, else
// /run/media/<user> (where desktop systems mount the user's media).
std::string VolumesFolder();

// Creates a folder and any missing parents. True when it exists afterwards.
bool MakeDirectories(const std::string& path, mode_t mode = 0755);

// The output folder: where exported PFX files and every file a page asks to
// be written land. QUELLON_EXPORT_DIR, else <home>/Downloads.
std::string ExportFolder();
// The output folder, made private (0700) when it is missing; empty when it
// cannot be made or is no folder.
std::string MakeExportFolder();

// The product's short version text (set once at build time).
const char* VersionText();

// The user's first preferred language as a language tag ("ko-KR", "en",
// ...), from LANGUAGE, LC_ALL, LC_MESSAGES or LANG; empty when none names one.
std::string PreferredLanguage();

}  // namespace platform
}  // namespace quellon
