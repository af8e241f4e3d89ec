// The last-error record of a toolkit object: a code and a UTF-8 message that
// callers read right after a failure. Entries of one operation are appended
// (" \n" between them); the numeric-detail form replaces the message. The
// whole message stays UTF-8, so the service never has to guess its encoding.
#pragma once

#include <string>

#include "QLWPFileLog.h"

namespace qlwtoolkitV2 {

class QLWPError : public QLWPFileLog {
 public:
  QLWPError() = default;
  ~QLWPError() override;

  void setLastError(int code, const char* text);
  void setLastError(int code, const char* text, const char* detail);
  void setLastError(int code, const char* text, int detail);
  void setLastError(int code, const char* text, const char* file, int line, const char* function);
  void setLastError(int code, const char* text, const char* detail, const char* file, int line,
                    const char* function);
  void setLastError(int code, const char* text, int detail, const char* file, int line, const char* function);

  // Every operation starts with this, so the record belongs to the latest one.
  void clearLastError();
  // Takes over another record (a finder's, the XML signer's) and empties it.
  void takeLastErrorFrom(QLWPError& source);

  int getLastErrorCode() const { return code_; }
  const std::string& getLastErrorMessage() const { return message_; }
  // What a page showing English texts reads after the code's own English
  // text, where the code alone would not tell the user what happened.
  void setEnglishNote(const char* note) { englishNote_ = note ? note : ""; }
  const std::string& getEnglishNote() const { return englishNote_; }

  // A success the user must still hear of (where the old files of a set
  // were kept) leaves a note: text as the message, english for the pages
  // that show messages in English, which otherwise get a fixed text by code
  // and so nothing for a success.
  void setNote(const std::string& text, const std::string& english);

  // The replacing form's bound, terminator included.
  static constexpr size_t kReplaceBound = 512;

 private:
  void Append(const char* text);
  void AppendDetail(const char* detail);
  void Replace(const char* text, int detail);

  int code_ = 0;
  std::string message_;
  std::string englishNote_;
};

// Copies text into dst (which holds size bytes) cut at a UTF-8 character
// boundary, always zero-terminated. Returns the bytes copied.
size_t CopyUTF8Bounded(const std::string& text, char* dst, size_t size);
// The longest prefix of text within limit bytes that ends on a character boundary.
size_t UTF8Prefix(const std::string& text, size_t limit);

}  // namespace qlwtoolkitV2
