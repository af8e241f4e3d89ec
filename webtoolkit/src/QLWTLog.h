// The web toolkit's own log, beside the service's: same folder, marker file,
// daily file and line layout, but its own lock and open file, since the
// library keeps its own copy of the writer. The trace writers bypass the
// marker: certificate issue and renewal keep a record of their messages
// whether or not the user switched logging on. Nothing else uses them: the
// other lines name the user's sets and files, and are the user's to allow.
#pragma once

#include "LogWriter.h"

namespace qlwtoolkitV2 {

class LOG {
 public:
  static void Init();
  static void Close();
  static void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void WritenLog(int size, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void WriteTraceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void WriteTracenLog(int size, const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Adds ", errorcode:[errno]\n" of the calling thread to the text.
  static void WriteLastErrorLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

  static quellon::LogWriter& Writer();

  // The fixed writers format into 1024 bytes; the "n" writers into size + 258.
  static constexpr size_t kBufferSize = 1024;
};

}  // namespace qlwtoolkitV2
