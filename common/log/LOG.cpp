#include "LOG.h"

namespace {

quellon::LogWriter& Instance() {
  static quellon::LogWriter writer;
  return writer;
}

size_t SizeFor(int n) { return n > 0 ? static_cast<size_t>(n) + 257 : 257; }

}  // namespace

quellon::LogWriter& LOG::Writer() { return Instance(); }

int LOG::Init() {
  Instance().Init();
  return 0;
}

int LOG::Close() {
  Instance().Close();
  return 0;
}

bool LOG::isLogWriteOptionSetted() { return Instance().IsLogOn(); }

void LOG::WriteLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Instance().WriteV(nullptr, kBufferSize, false, format, args);
  va_end(args);
}

void LOG::WritenLog(int n, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Instance().WriteV(nullptr, SizeFor(n), false, format, args);
  va_end(args);
}

void LOG::WriteSessionLog(const char* sessionID, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Instance().WriteV(sessionID ? sessionID : "", kBufferSize, false, format, args);
  va_end(args);
}

void LOG::WriteSessionnLog(const char* sessionID, int n, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Instance().WriteV(sessionID ? sessionID : "", SizeFor(n), false, format, args);
  va_end(args);
}

void LOG::WritePieces(const char* sessionID, int n,
                      const std::function<void(const quellon::LogWriter::Piece& put)>& produce) {
  Instance().WritePieces(sessionID, SizeFor(n), false, produce);
}

void LOG::WriteLogData(const char* text) { Instance().WriteText(nullptr, kBufferSize, false, text); }

void LOG::WriteBinLog(const char* title, const char* name, const char* data, int length) {
  Instance().WriteBin(title, name, data, length);
}
