#include "ASN1/asnTimeText.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "ASN1/asnUtil.h"

namespace qltoolkit {
namespace asntime {
namespace {
bool digits(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}
}  // namespace

bool isTimeContent(const unsigned char* content, int length, int yearDigits) {
  if (content == nullptr || length <= 0) return false;
  const char* text = reinterpret_cast<const char*>(content);
  size_t n = static_cast<size_t>(length);
  struct tm fields;
  size_t used = 0;
  int read = asnUtil::readTimeFields(text, n, yearDigits, &fields, &used);
  if (read < (yearDigits == 2 ? 5 : 4)) return false;
  const char* rest = text + used;
  size_t left = n - used;
  if (yearDigits == 4 && left > 0 && (rest[0] == '.' || rest[0] == ',')) {
    size_t k = 1;
    while (k < left && rest[k] >= '0' && rest[k] <= '9') ++k;
    if (k == 1) return false;
    rest += k;
    left -= k;
  }
  if (left == 0) return true;
  if (left == 1) return rest[0] == 'Z';
  if (rest[0] != '+' && rest[0] != '-') return false;
  return (left == 5 && digits(rest + 1, 4)) || (yearDigits == 4 && left == 3 && digits(rest + 1, 2));
}

bool contentSeconds(const unsigned char* content, int length, int yearDigits, long long* seconds) {
  if (content == nullptr || length <= 0) return false;
  struct tm fields;
  size_t used = 0;
  const char* text = reinterpret_cast<const char*>(content);
  size_t n = static_cast<size_t>(length);
  if (asnUtil::readTimeFields(text, n, yearDigits, &fields, &used) <= 0) return false;
  *seconds = asnUtil::utcSeconds(&fields);
  // A text with an offset names local time there: the instant is that
  // time less the offset, or it would be off by hours.
  if (yearDigits == 4 && used < n && (text[used] == '.' || text[used] == ',')) {
    ++used;
    while (used < n && text[used] >= '0' && text[used] <= '9') ++used;
  }
  if (used < n && (text[used] == '+' || text[used] == '-')) {
    size_t left = n - used - 1;
    const char* p = text + used + 1;
    if ((left == 4 || left == 2) && digits(p, left)) {
      long long offset = ((p[0] - '0') * 10 + (p[1] - '0')) * 3600LL;
      if (left == 4) offset += ((p[2] - '0') * 10 + (p[3] - '0')) * 60LL;
      *seconds += text[used] == '+' ? -offset : offset;
    }
  }
  return true;
}

int utcText(long long seconds, int yearDigits, char* out) {
  struct tm t;
  asnUtil::utcFields(seconds, &t);
  long long year = t.tm_year + 1900LL;
  char text[64];
  int n = yearDigits == 2
              ? snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", static_cast<int>(year % 100),
                         t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)
              : snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", static_cast<int>(year),
                         t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  if (n < 0 || n > 15) n = 0;
  memcpy(out, text, static_cast<size_t>(n));
  out[n] = '\0';
  return n;
}

}  // namespace asntime
}  // namespace qltoolkit
