// One instance of the system's diagnostic log: lines go to one file a day,
// "<folder>/qls_YYYY-MM-DD.log", under the folder <home>/Library/Quellon, and
// only while the marker file "<folder>/quellon.log" exists. The folder is
// kept 0700 and the files 0600: lines carry signed documents and signatures.
// Every library keeps its own writer (own lock, own open file); all of them
// append to the same daily file. The facades (the service's and relay client's LOG, the
// web toolkit's LOG) decide buffer sizes and which lines bypass the marker.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

namespace quellon {

class LogWriter {
 public:
  using Clock = time_t (*)();

  LogWriter() = default;
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;
  ~LogWriter();

  void Init();
  void Close();

  // Writes " <time> | PID:[pid] | [TID:[session] | ]<text>\n". The text is
  // formatted into a buffer of bufferSize bytes (cut to fit), the line into
  // another of the same size. With always set, the marker file is not asked
  // (the folder is still worked out once).
  void WriteV(const char* sessionID, size_t bufferSize, bool always, const char* format, va_list args);
  // The text as it is, no formatting.
  void WriteText(const char* sessionID, size_t bufferSize, bool always, const char* text);
  // The text handed over in pieces by `produce` (which may be called more
  // than once) and written as they come, the line cut as WriteText cuts it:
  // a request or answer of many megabytes goes to the file without copies.
  using Piece = std::function<void(const char* text, size_t length)>;
  void WritePieces(const char* sessionID, size_t bufferSize, bool always,
                   const std::function<void(const Piece& put)>& produce);
  // A hex dump 16 bytes a row with an ASCII column, without a time stamp.
  void WriteBin(const char* title, const char* name, const char* data, int length);

  // The marker test, creating the folder (and its parents) on the way.
  bool IsLogOn();
  std::string Folder();
  std::string CurrentFileName();

  // Tests inject the clock to cross a date change.
  void SetClock(Clock clock);

 private:
  bool EnsureFolderLocked();
  bool MarkerPresentLocked();
  bool OpenTodayLocked(time_t now);
  time_t Now() const;

  std::mutex mutex_;
  std::string folder_;
  std::string fileName_;
  FILE* file_ = nullptr;
  Clock clock_ = nullptr;
};

// Formats "%Y-%m-%d" and "%Y/%m/%d %H:%M:%S" of a local time.
std::string LogDate(time_t t);
std::string LogTime(time_t t);

}  // namespace quellon
