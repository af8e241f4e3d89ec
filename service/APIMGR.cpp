#include "APIMGR.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "UTIL.h"

namespace {
constexpr size_t kMaxCallbackName = 64;
}

bool APIMGR::IsSafeCallbackName(const char* name) {
  if (!name) return false;
  size_t n = 0;
  for (const char* p = name; *p; ++p, ++n) {
    if (n >= kMaxCallbackName) return false;
    char c = *p;
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '.' || c == '$';
    if (!ok) return false;
  }
  return n > 0;
}

void APIMGR::GetCurrentVersion(const char* callback, char* out) {
  const char* name = IsSafeCallbackName(callback) ? callback : "callback";
  char version[256] = {0};
  // Bounded so the answer always fits its 256 bytes whole: the name has at
  // most 64 characters and a version text is far shorter than 160.
  if (UTIL::getFileVersion(nullptr, nullptr, version) == 0)
    snprintf(out, 256, "%.64s('current version : %.160s')", name, version);
  else
    snprintf(out, 256, "%.64s('current version : error')", name);
}

void APIMGR::GetCurTime() {
  char buf[64];
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  snprintf(buf, sizeof buf, "%d-%02d-%02d %02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
           t.tm_hour, t.tm_min, t.tm_sec);
}
