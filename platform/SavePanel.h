// Stand-in for the desktop save panel that asks where an exported PFX goes.
// The panel keeps the desktop's behaviour that callers rely on: it runs on
// the main thread (workers hand it over and wait), offers the extensions
// p12 and pfx through a "Format:" pop-up, and answers empty for a cancel.
// Without a desktop the "user" accepts the proposed name in the export
// output folder (ExportFolder(): QUELLON_EXPORT_DIR, default
// <home>/Downloads, created 0700 if missing), and cancels rather than
// replace a file that already exists.
#pragma once

#include <string>
#include <thread>
#include <vector>

namespace quellon {
namespace platform {

// Extension of a pop-up item: 0 "p12", 1 "pfx"; null for any other index.
const char* SavePanelFormatExtension(int index);
// The name field after choosing a format: the name without its extension,
// ".", and the chosen extension.
std::string NameWithFormat(const std::string& name, int index);

class SavePanel {
 public:
  // The one panel of the process, made on first use.
  static SavePanel& Shared();

  // Settings made on every showing: both types allowed, the title, the
  // default name in the name field, the pop-up on its first item.
  void Prepare(const std::string& defaultName);
  // The pop-up's action: renames to the chosen extension and allows only it.
  void SelectFormat(int index);
  // The stand-in's answer: the full path, or empty (cancel).
  std::string RunModal();

  const std::vector<std::string>& AllowedTypes() const { return allowedTypes_; }
  const std::string& Title() const { return title_; }
  const std::string& NameField() const { return nameField_; }
  int SelectedFormat() const { return selected_; }
  // The thread the panel last ran on (the main thread when a loop runs).
  std::thread::id LastThread() const { return lastThread_; }

 private:
  std::vector<std::string> allowedTypes_;
  std::string title_;
  std::string nameField_;
  int selected_ = 0;
  std::thread::id lastThread_;
};

// Shows the panel with the default name (UTF-8) and returns the chosen path,
// or empty when cancelled. Must run on the main thread.
std::string saveFileDefault(const char* defaultName);
// Hands saveFileDefault to the main thread's loop and waits for its answer.
std::string SaveFileOnMainThread(const char* defaultName);

}  // namespace platform
}  // namespace quellon
