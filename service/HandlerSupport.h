// Small pieces the signing manager's handlers share: wiping a password read
// from a request once the handler is done with it, the keyboard vendor read
// from `options`, and the name-list loop of the media queries.
#pragma once

#include <string>
#include <string.h>

#include <json/json.h>

namespace quellon {
namespace service {

// Clears the string's bytes when the handler returns, so a password does not
// linger in freed heap memory.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& s) : s_(s) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() {
    if (!s_.empty()) explicit_bzero(&s_[0], s_.size());
    s_.clear();
  }

 private:
  std::string& s_;
};

// Copies a char** output of the toolkit into reply[member] and releases it.
void TakeText(const char* member, char*& text, Json::Value& reply);

// `options`.`seckeyboard` when `options` is an object; `fallback` otherwise.
int KeyboardVendor(Json::Value& request, int fallback);

// Calls count() and then name(i, buffer) for i = 1..n, appending each name
// to a list stored as reply[member] (null when nothing was appended). The
// result is 0, the first failing name call's code, or the toolkit's last
// error when the count is below 1.
int CollectNames(const char* sessionID, const char* member, int count, int (*name)(int, char*),
                 Json::Value& reply);

// The connection failures a request that may not wait on its outside
// server (the share is full) is answered with at once: the issuing CA, its
// directory, the time server, and any other host (a revocation list's).
enum class OutsideServer { kCA, kDirectory, kTimeServer, kHost };
// Sets resultCode and resultMessage to that failure and returns the code.
int OutsideShareFull(const char* sessionID, const char* operation, OutsideServer server, Json::Value& reply);

}  // namespace service
}  // namespace quellon
