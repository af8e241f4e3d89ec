#include "SavePanel.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "AppLoop.h"
#include "Platform.h"

namespace quellon {
namespace platform {
namespace {

// Panels of one process show one at a time; without a running loop callers
// would otherwise reach the shared panel from several threads.
std::mutex& PanelMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string Extension(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash)) return std::string();
  return name.substr(dot + 1);
}

}  // namespace

const char* SavePanelFormatExtension(int index) {
  if (index == 0) return "p12";
  if (index == 1) return "pfx";
  return nullptr;
}

std::string NameWithFormat(const std::string& name, int index) {
  const char* ext = SavePanelFormatExtension(index);
  if (!ext) return name;
  const std::string current = Extension(name);
  const std::string stem = current.empty() ? name : name.substr(0, name.size() - current.size() - 1);
  return stem + "." + ext;
}

SavePanel& SavePanel::Shared() {
  static SavePanel panel;
  return panel;
}

void SavePanel::Prepare(const std::string& defaultName) {
  allowedTypes_ = {"p12", "pfx"};
  title_ = "Save Image";
  nameField_ = defaultName;
  selected_ = 0;
}

void SavePanel::SelectFormat(int index) {
  const char* ext = SavePanelFormatExtension(index);
  if (!ext) return;
  selected_ = index;
  nameField_ = NameWithFormat(nameField_, index);
  allowedTypes_ = {ext};
}

std::string SavePanel::RunModal() {
  lastThread_ = std::this_thread::get_id();
  std::string name = nameField_;
  // A name comes from the certificate; it must stay a name inside the folder.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  if (name.empty() || name == "." || name == "..") return std::string();
  bool allowed = false;
  const std::string ext = Extension(name);
  for (const std::string& type : allowedTypes_) allowed = allowed || strcasecmp(type.c_str(), ext.c_str()) == 0;
  if (!allowed && !allowedTypes_.empty()) name += "." + allowedTypes_.front();

  const std::string folder = MakeExportFolder();
  if (folder.empty()) return std::string();
  const std::string path = folder + "/" + name;
  // Replacing a file needs the user's consent, which the stand-in cannot
  // ask for: it cancels instead.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return std::string();
  return path;
}

std::string saveFileDefault(const char* defaultName) {
  std::lock_guard<std::mutex> lock(PanelMutex());
  SavePanel& panel = SavePanel::Shared();
  panel.Prepare(defaultName ? defaultName : "");
  return panel.RunModal();
}

std::string SaveFileOnMainThread(const char* defaultName) {
  std::string path;
  AppLoop::RunOnMainAndWait([&] { path = saveFileDefault(defaultName); });
  return path;
}

}  // namespace platform
}  // namespace quellon
