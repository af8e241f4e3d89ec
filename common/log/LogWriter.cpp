#include "LogWriter.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "Platform.h"

namespace quellon {
namespace {

// Paths are cut to this many bytes, as the folder and file names have always been.
constexpr size_t kMaxPath = 255;

std::string FormatLocal(time_t t, const char* fmt) {
  struct tm tmv;
  localtime_r(&t, &tmv);
  char buf[64];
  size_t n = strftime(buf, sizeof buf, fmt, &tmv);
  return std::string(buf, n);
}

std::string Cut(std::string s) {
  if (s.size() > kMaxPath) s.resize(kMaxPath);
  return s;
}

// Opens the day's file for appending, readable by the user alone. A folder
// or file that others could read (made by hand, or before logs were kept
// private) is tightened here, before another line goes into it; a file
// that cannot be tightened gets no line, and a link in its place is not
// followed.
FILE* OpenPrivate(const std::string& folder, const std::string& name) {
  chmod(folder.c_str(), 0700);
  int fd = open(name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0)) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "a+");
  if (!f) close(fd);
  return f;
}

}  // namespace

std::string LogDate(time_t t) { return FormatLocal(t, "%Y-%m-%d"); }
std::string LogTime(time_t t) { return FormatLocal(t, "%Y/%m/%d %H:%M:%S"); }

LogWriter::~LogWriter() {
  if (file_) fclose(file_);
}

void LogWriter::Init() {
  std::lock_guard<std::mutex> lock(mutex_);
  file_ = nullptr;
}

void LogWriter::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) fclose(file_);
  file_ = nullptr;
  fileName_.clear();
}

void LogWriter::SetClock(Clock clock) {
  std::lock_guard<std::mutex> lock(mutex_);
  clock_ = clock;
}

time_t LogWriter::Now() const { return clock_ ? clock_() : time(nullptr); }

bool LogWriter::EnsureFolderLocked() {
  if (folder_.empty()) folder_ = Cut(platform::QuellonFolder());
  // Made on every write, whether logging is on or not; ~/Library may be
  // missing on Linux, so the parents are made too. The lines carry signed
  // documents and signatures: only the user may read them.
  return platform::MakeDirectories(folder_, 0700);
}

bool LogWriter::MarkerPresentLocked() {
  if (!EnsureFolderLocked()) return false;
  std::string marker = Cut(folder_ + "/quellon.log");
  FILE* f = fopen(marker.c_str(), "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

bool LogWriter::OpenTodayLocked(time_t now) {
  std::string name = Cut(folder_ + "/qls" + "_" + LogDate(now) + ".log");
  if (strcasecmp(name.c_str(), fileName_.c_str()) != 0) {
    // A file that cannot be opened is not retried until the date changes.
    fileName_ = name;
    if (file_) fclose(file_);
    file_ = OpenPrivate(folder_, name);
  }
  return file_ != nullptr;
}

bool LogWriter::IsLogOn() {
  std::lock_guard<std::mutex> lock(mutex_);
  return MarkerPresentLocked();
}

std::string LogWriter::Folder() {
  std::lock_guard<std::mutex> lock(mutex_);
  EnsureFolderLocked();
  return folder_;
}

std::string LogWriter::CurrentFileName() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fileName_;
}

void LogWriter::WriteText(const char* sessionID, size_t bufferSize, bool always, const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (always ? !EnsureFolderLocked() : !MarkerPresentLocked()) return;
  time_t now = Now();
  if (!OpenTodayLocked(now)) return;
  std::string msg(text);
  if (bufferSize > 0 && msg.size() >= bufferSize) msg.resize(bufferSize - 1);
  std::string line = LogTime(now) + " | PID:[" + std::to_string(static_cast<unsigned long>(getpid())) + "] | ";
  if (sessionID) line += std::string("TID:[") + sessionID + "] | ";
  line += msg;
  if (bufferSize > 0 && line.size() >= bufferSize) line.resize(bufferSize - 1);
  fprintf(file_, " %s\n", line.c_str());
  fflush(file_);
}

void LogWriter::WritePieces(const char* sessionID, size_t bufferSize, bool always,
                            const std::function<void(const Piece& put)>& produce) {
  if (bufferSize == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (always ? !EnsureFolderLocked() : !MarkerPresentLocked()) return;
  time_t now = Now();
  if (!OpenTodayLocked(now)) return;
  std::string head = LogTime(now) + " | PID:[" + std::to_string(static_cast<unsigned long>(getpid())) + "] | ";
  if (sessionID) head += std::string("TID:[") + sessionID + "] | ";
  size_t room = bufferSize - 1;
  // A zero byte ends the text, as it ends a formatted line.
  bool ended = false;
  auto put = [&](const char* text, size_t length) {
    if (ended || room == 0 || text == nullptr) return;
    const void* zero = memchr(text, 0, length);
    if (zero) {
      length = static_cast<size_t>(static_cast<const char*>(zero) - text);
      ended = true;
    }
    if (length > room) length = room;
    fwrite(text, 1, length, file_);
    room -= length;
  };
  fputc(' ', file_);
  put(head.data(), head.size());
  produce(put);
  fputc('\n', file_);
  fflush(file_);
}

void LogWriter::WriteV(const char* sessionID, size_t bufferSize, bool always, const char* format,
                       va_list args) {
  if (!format || bufferSize == 0) return;
  std::vector<char> msg(bufferSize);
  vsnprintf(msg.data(), msg.size(), format, args);
  WriteText(sessionID, bufferSize, always, msg.data());
}

void LogWriter::WriteBin(const char* title, const char* name, const char* data, int length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!MarkerPresentLocked()) return;
  if (!OpenTodayLocked(Now())) return;
  FILE* f = file_;
  if (title) fprintf(f, "   %s\n", title);
  fprintf(f, "     Variable Name : %s, Address : %p, Length : %d\n", name ? name : "(null)",
          static_cast<const void*>(data), length);
  if (!data || length <= 0) {
    fprintf(f, "   [[[[[[[[[[[[[  %s is null  ]]]]]]]]]]]]]\n", title ? title : "NoTitle");
    fflush(f);
    return;
  }
  fprintf(f, "     ================== BINARY HEX ================= ==== ASCII =====\n");
  fprintf(f, "     00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 0123456789ABCDEF\n");
  fprintf(f, "     ----------------------------------------------- ----------------\n");
  fprintf(f, "     ");
  auto ascii = [&](int from, int count) {
    for (int k = 0; k < count; ++k) {
      unsigned char c = static_cast<unsigned char>(data[from + k]);
      fputc((c >= 0x20 && c < 0x7F) ? c : '.', f);
    }
  };
  for (int i = 0; i < length; ++i) {
    fprintf(f, "%02x ", static_cast<unsigned char>(data[i]));
    if ((i + 1) % 16 == 0) {
      ascii(i - 15, 16);
      fprintf(f, " \n     ");
    }
  }
  int rest = length % 16;
  if (rest) {
    for (int k = rest; k < 16; ++k) fprintf(f, "   ");
    ascii(length - rest, rest);
    fprintf(f, "\n");
  }
  fprintf(f, "     ----------------------------------------------- ----------------\n");
  fflush(f);
}

}  // namespace quellon
