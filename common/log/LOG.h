// The service's log (the relay client links its own copy): diagnostic lines
// in the daily file while the marker file exists. Static functions over one
// LogWriter per library.
#pragma once

#include "LogWriter.h"

class LOG {
 public:
  static int Init();
  static int Close();
  static void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void WritenLog(int n, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void WriteSessionLog(const char* sessionID, const char* format, ...)
      __attribute__((format(printf, 2, 3)));
  static void WriteSessionnLog(const char* sessionID, int n, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  static void WriteLogData(const char* text);
  // A line of n bytes of text (cut as the "n" writers cut it) handed over in
  // pieces and written without a copy; no session part when sessionID is null.
  static void WritePieces(const char* sessionID, int n,
                          const std::function<void(const quellon::LogWriter::Piece& put)>& produce);
  static void WriteBinLog(const char* title, const char* name, const char* data, int length);

  static bool isLogWriteOptionSetted();
  static quellon::LogWriter& Writer();

  // Buffer size of the fixed writers; the "n" writers use n + 257.
  static constexpr size_t kBufferSize = 4028;
};
