#include "QLWPError.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QLWPEncodeUtil.h"

namespace qlwtoolkitV2 {

QLWPError::~QLWPError() = default;

size_t UTF8Prefix(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t cut = limit;
  // Step back over continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

size_t CopyUTF8Bounded(const std::string& text, char* dst, size_t size) {
  if (!dst || size == 0) return 0;
  const size_t n = UTF8Prefix(text, size - 1);
  memcpy(dst, text.data(), n);
  dst[n] = '\0';
  return n;
}

void QLWPError::clearLastError() {
  code_ = 0;
  message_.clear();
  englishNote_.clear();
}

void QLWPError::takeLastErrorFrom(QLWPError& source) {
  code_ = source.code_;
  message_ = source.message_;
  englishNote_ = source.englishNote_;
  source.clearLastError();
}

void QLWPError::Append(const char* text) {
  if (!text) return;
  if (!message_.empty()) message_ += " \n";
  message_ += text;
}

void QLWPError::AppendDetail(const char* detail) {
  if (detail) {
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(detail);
    if (QLWPEncodeUtil::IsUTF8(raw)) {
      message_ += " : ";
      message_ += detail;
    } else {
      // A detail in EUC-KR (a file name, a PKI toolkit subject) is brought
      // to UTF-8; one that converts in neither direction is left out rather
      // than spoil the whole message.
      unsigned char* utf8 = nullptr;
      int length = 0;
      if (QLWPEncodeUtil::EncodeANSItoUTF8(detail, &utf8, &length) == 0) {
        message_ += " : ";
        message_.append(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
      }
      free(utf8);
    }
  }
  message_ += " \n";
}

void QLWPError::Replace(const char* text, int detail) {
  std::string composed;
  if (code_ != 0 && text) {
    const std::string t(text);
    if (t.size() <= kReplaceBound) {
      composed = t + " (" + std::to_string(detail) + ")";
      composed.resize(UTF8Prefix(composed, kReplaceBound - 1));
    } else {
      composed = t.substr(0, UTF8Prefix(t, kReplaceBound - 2));
    }
  }
  message_ = composed;
}

void QLWPError::setLastError(int code, const char* text) {
  code_ = code;
  Append(text);
  SimsaLog(text);
}

void QLWPError::setLastError(int code, const char* text, const char* detail) {
  code_ = code;
  Append(text);
  AppendDetail(detail);
  SimsaLog(message_.c_str());
}

void QLWPError::setLastError(int code, const char* text, int detail) {
  code_ = code;
  Replace(text, detail);
  SimsaLog(message_.c_str());
}

void QLWPError::setLastError(int code, const char* text, const char* file, int line, const char* function) {
  code_ = code;
  Append(text);
  SimsaDebugLog(file, line, function, 0, message_.c_str());
}

void QLWPError::setLastError(int code, const char* text, const char* detail, const char* file, int line,
                             const char* function) {
  code_ = code;
  Append(text);
  AppendDetail(detail);
  SimsaDebugLog(file, line, function, 0, message_.c_str());
}

void QLWPError::setLastError(int code, const char* text, int detail, const char* file, int line,
                             const char* function) {
  code_ = code;
  Replace(text, detail);
  SimsaDebugLog(file, line, function, 0, message_.c_str());
}

}  // namespace qlwtoolkitV2
