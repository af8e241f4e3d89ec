// Inside the relay codecs only: a message written front to back into a new
// zeroed buffer one byte longer than it, handed to the caller whole or
// freed. Elements are a tag, a big-endian length of 4 bytes (version 2) or
// 2 bytes (version 1) and the value.
#pragma once

#include <climits>
#include <cstdlib>
#include <cstring>

#include "CertCourierProtocol2.h"
#include "Util.h"

class CRelayMessageWriter {
 public:
  // Text arguments go by their terminator; a null one is empty.
  static size_t TextLen(const char* s) { return s ? strlen(s) : 0; }
  // A byte argument with its length; null or a length below 1 is empty.
  static size_t Len(const char* p, int n) { return p && n > 0 ? size_t(n) : 0; }

  CRelayMessageWriter(size_t total, int lengthWidth) : width_(lengthWidth) {
    if (total <= size_t(INT_MAX) - 1) p_ = static_cast<char*>(calloc(1, total + 1));
    if (p_) total_ = total;
  }
  ~CRelayMessageWriter() { free(p_); }
  CRelayMessageWriter(const CRelayMessageWriter&) = delete;
  CRelayMessageWriter& operator=(const CRelayMessageWriter&) = delete;

  bool ok() const { return p_ != nullptr; }
  void Header(char version, short type) {
    CCertCourierProtocol2::MakeHeader(version, type, int(total_) - CCertCourierProtocol2::kHeaderLen, p_);
    at_ = CCertCourierProtocol2::kHeaderLen;
  }
  void Raw(const char* value, size_t len) {
    if (len) memcpy(p_ + at_, value, len);
    at_ += len;
  }
  void Element(char tag, const char* value, size_t len) {
    p_[at_] = tag;
    CUtil::HostNumToNetStr(unsigned(len), width_, p_ + at_ + 1);
    at_ += 1 + size_t(width_);
    Raw(value, len);
  }
  void Byte(char tag, int value) {
    char v = static_cast<char>(value);
    Element(tag, &v, 1);
  }
  int Give(char** out, int* outLen) {
    if (out) {
      *out = p_;
      p_ = nullptr;
    }
    if (outLen) *outLen = int(total_);
    return 0;
  }

 private:
  char* p_ = nullptr;
  size_t total_ = 0;
  size_t at_ = 0;
  int width_;
};
