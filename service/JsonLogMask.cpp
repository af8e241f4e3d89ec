#include "JsonLogMask.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace quellon {
namespace service {
namespace {

const char* const kSecretNames[] = {"pwd",    "oldpwd", "newpwd", "newrepwd", "pin",          "pfxpwd", "pfx",
                                    "pri",    "kmpri",  "ssn",    "appkey",   "RValue",       "securefileld",
                                    "symmkey", "refnum", "authcode"};

class Scanner {
 public:
  Scanner(const char* text, size_t length) : p_(text), end_(text + length) {}

  bool AtEnd() const { return p_ >= end_; }
  char Peek() const { return *p_; }
  const char* Pos() const { return p_; }

  // Skips a string token starting at the opening quote; collects its text
  // with the simple escapes undone (enough to recognise a member name
  // however the page spelt it).
  void SkipString(std::string* decoded) {
    ++p_;
    while (p_ < end_ && *p_ != '"') {
      if (*p_ == '\\' && p_ + 1 < end_) {
        char e = p_[1];
        p_ += 2;
        if (e == 'u') {
          unsigned v = 0;
          int digits = 0;
          while (digits < 4 && p_ < end_ && IsHex(*p_)) {
            v = v * 16 + HexValue(*p_);
            ++p_;
            ++digits;
          }
          if (decoded) decoded->push_back(v < 0x80 ? static_cast<char>(v) : '\x01');
        } else if (decoded) {
          decoded->push_back(e);
        }
        continue;
      }
      if (decoded) decoded->push_back(*p_);
      ++p_;
    }
    if (p_ < end_) ++p_;
  }

  // Skips blanks and comments.
  void SkipSpace() {
    while (p_ < end_) {
      char c = *p_;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++p_;
      } else if (c == '/' && p_ + 1 < end_ && p_[1] == '/') {
        // A line comment ends at either line-break byte, as the parser has it.
        while (p_ < end_ && *p_ != '\n' && *p_ != '\r') ++p_;
      } else if (c == '/' && p_ + 1 < end_ && p_[1] == '*') {
        p_ += 2;
        while (p_ < end_ && !(*p_ == '*' && p_ + 1 < end_ && p_[1] == '/')) ++p_;
        p_ = (p_ < end_) ? p_ + 2 : end_;
      } else {
        break;
      }
    }
  }

  // Skips one value: a string, a bracketed value with everything inside it,
  // or a bare word up to the next delimiter.
  void SkipValue() {
    if (p_ >= end_) return;
    char c = *p_;
    if (c == '"') {
      SkipString(nullptr);
    } else if (c == '{' || c == '[') {
      size_t depth = 0;
      while (p_ < end_) {
        char d = *p_;
        if (d == '"') {
          SkipString(nullptr);
          continue;
        }
        if (d == '/' && p_ + 1 < end_ && (p_[1] == '/' || p_[1] == '*')) {
          SkipSpace();
          continue;
        }
        ++p_;
        if (d == '{' || d == '[') ++depth;
        if ((d == '}' || d == ']') && --depth == 0) break;
      }
    } else {
      while (p_ < end_ && !strchr(",}] \t\r\n/", *p_)) ++p_;
    }
  }

  void Advance() { ++p_; }

  // At a "/": skips the comment it starts, or the lone character.
  void SkipSlash() {
    const char* before = p_;
    SkipSpace();
    if (p_ == before) ++p_;
  }

 private:
  static bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
  static unsigned HexValue(char c) {
    return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
  }

  const char* p_;
  const char* end_;
};

// The further names a manager masks besides the common ones.
using Extra = std::initializer_list<const char*>;

bool IsSecret(const std::string& name, Extra extra) {
  for (const char* s : kSecretNames) {
    if (name == s) return true;
  }
  for (const char* s : extra) {
    if (s != nullptr && name == s) return true;
  }
  return false;
}

}  // namespace

std::string MaskSecretMembers(const char* text, size_t length, const char* extraName) {
  return MaskSecretMembers(text, length, Extra{extraName});
}

std::string MaskSecretMembers(const char* text, size_t length, Extra extraName) {
  std::string out;
  if (text == nullptr) return out;
  out.reserve(length);
  MaskSecretMembersTo(text, length, extraName, [&out](const char* piece, size_t n) { out.append(piece, n); });
  return out;
}

void MaskSecretMembersTo(const char* text, size_t length, Extra extraName, const MaskedPiece& put) {
  if (text == nullptr) return;
  // A name is never longer than its text between the quotes, and one
  // character takes at most six there (\uXXXX): a longer string cannot be a
  // secret name, and a document's Base64 is not copied to find that out.
  size_t longest = 0;
  for (const char* n : kSecretNames) longest = std::max(longest, strlen(n));
  for (const char* n : extraName)
    if (n != nullptr) longest = std::max(longest, strlen(n));
  const char* run = text;
  Scanner s(text, length);
  while (!s.AtEnd()) {
    const char* start = s.Pos();
    char c = s.Peek();
    if (c == '"') {
      s.SkipString(nullptr);
      const char* end = s.Pos();
      s.SkipSpace();
      if (s.AtEnd() || s.Peek() != ':' || static_cast<size_t>(end - start) > 6 * longest + 2) continue;
      std::string name;
      Scanner(start, static_cast<size_t>(end - start)).SkipString(&name);
      if (!IsSecret(name, extraName)) continue;
      s.Advance();
      s.SkipSpace();
      put(run, static_cast<size_t>(s.Pos() - run));
      s.SkipValue();
      put("\"***\"", 5);
      run = s.Pos();
    } else if (c == '/') {
      s.SkipSlash();
    } else {
      s.Advance();
    }
  }
  if (s.Pos() > run) put(run, static_cast<size_t>(s.Pos() - run));
}

namespace {

void WipeText(const Json::Value& v) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (v.isString() && v.getString(&begin, &end) && begin != nullptr && end > begin) {
    // The value's own heap copy of the text; only its bytes are cleared.
    explicit_bzero(const_cast<char*>(begin), static_cast<size_t>(end - begin));
  }
}

// Every text inside a secret member, whatever its inner members are called
// (a typed number comes as {"type":0,"value":...}).
void WipeAllTexts(const Json::Value& value, int depth) {
  if (depth > 256) return;
  if (value.isObject() || value.isArray()) {
    for (Json::Value::const_iterator it = value.begin(); it != value.end(); ++it) WipeAllTexts(*it, depth + 1);
  } else {
    WipeText(value);
  }
}

void WipeSecrets(Json::Value& value, Extra extraName, int depth) {
  if (depth > 256) return;
  if (value.isObject()) {
    for (Json::Value::iterator it = value.begin(); it != value.end(); ++it) {
      if (IsSecret(it.name(), extraName)) {
        WipeAllTexts(*it, depth + 1);
      } else {
        WipeSecrets(*it, extraName, depth + 1);
      }
    }
  } else if (value.isArray()) {
    for (Json::Value& element : value) WipeSecrets(element, extraName, depth + 1);
  }
}

}  // namespace

void WipeSecretMembers(Json::Value& value, const char* extraName) { WipeSecrets(value, Extra{extraName}, 0); }

void WipeSecretMembers(Json::Value& value, Extra extraNames) { WipeSecrets(value, extraNames, 0); }

bool JsonNestingAbove(const char* text, size_t length, int limit) {
  if (text == nullptr) return false;
  Scanner s(text, length);
  int depth = 0;
  while (!s.AtEnd()) {
    char c = s.Peek();
    if (c == '"') {
      s.SkipString(nullptr);
    } else if (c == '/') {
      s.SkipSlash();
    } else {
      s.Advance();
      if (c == '{' || c == '[') {
        if (++depth > limit) return true;
      } else if ((c == '}' || c == ']') && depth > 0) {
        --depth;
      }
    }
  }
  return false;
}

namespace {

// A string value this long is copied straight from the body into the
// parsed request: the parser would first collect it and then copy it into
// the value, holding a large request three times.
constexpr size_t kLargeText = 64 * 1024;

// True when the parser takes the string's bytes as they stand: no escapes
// and no control characters.
bool PlainText(const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == '\\') return false;
  }
  return true;
}

using LargeTexts = std::map<ptrdiff_t, std::pair<const char*, size_t>>;

// Puts each large text where its empty stand-in was parsed (found by the
// stand-in's offset, which no other value shares).
void PutLargeTexts(Json::Value& value, const LargeTexts& large) {
  if (value.isString()) {
    LargeTexts::const_iterator it = large.find(value.getOffsetStart());
    if (it != large.end()) {
      Json::Value text(it->second.first, it->second.first + it->second.second);
      value.swapPayload(text);
    }
  } else if (value.isObject() || value.isArray()) {
    for (Json::Value& member : value) PutLargeTexts(member, large);
  }
}

// The members of every object in `value`, at all depths, as parsed: a name
// given twice counts once.
size_t MembersIn(const Json::Value& value) {
  size_t n = value.isObject() ? value.size() : 0;
  if (value.isObject() || value.isArray()) {
    for (const Json::Value& member : value) n += MembersIn(member);
  }
  return n;
}

// True when the parsed text gives a member name twice in one object. The
// reader keeps the last of them, so a request would not be what a log or a
// reader of the text takes it for. Each member of the text has one name
// separator (a ':' outside strings and comments); the parsed value holds
// fewer members exactly when a name was given twice.
bool RepeatsAName(const char* text, size_t length, const Json::Value& parsed) {
  size_t begin = static_cast<size_t>(parsed.getOffsetStart());
  size_t end = static_cast<size_t>(parsed.getOffsetLimit());
  // The parsed value's own text: whatever the reader left after it is not
  // part of the request.
  if (end > length || begin >= end) {
    begin = 0;
    end = length;
  }
  size_t separators = 0;
  Scanner s(text + begin, end - begin);
  while (!s.AtEnd()) {
    const char c = s.Peek();
    if (c == '"') {
      s.SkipString(nullptr);
    } else if (c == '/') {
      s.SkipSlash();
    } else {
      if (c == ':') ++separators;
      s.Advance();
    }
  }
  return separators != MembersIn(parsed);
}

}  // namespace

bool ParseJsonText(const char* text, size_t length, Json::Value& out) {
  if (text == nullptr) return false;
  // The text with every large plain string value written as "".
  std::string shell;
  LargeTexts large;
  const char* copied = text;
  Scanner s(text, length);
  while (!s.AtEnd()) {
    char c = s.Peek();
    if (c == '"') {
      const char* start = s.Pos();
      s.SkipString(nullptr);
      const char* end = s.Pos();
      if (static_cast<size_t>(end - start) < kLargeText + 2 || end[-1] != '"') continue;
      s.SkipSpace();
      const bool name = !s.AtEnd() && s.Peek() == ':';
      if (name || !PlainText(start + 1, end - 1)) continue;
      if (shell.empty()) shell.reserve(4096);
      shell.append(copied, start);
      large[static_cast<ptrdiff_t>(shell.size())] = {start + 1, static_cast<size_t>(end - start - 2)};
      shell.append("\"\"");
      copied = end;
    } else if (c == '/') {
      s.SkipSlash();
    } else {
      s.Advance();
    }
  }
  Json::Reader reader;
  // A refused text leaves what was read in `out`, as a failed parse does,
  // for the caller to wipe.
  if (large.empty()) return reader.parse(text, text + length, out, true) && !RepeatsAName(text, length, out);
  shell.append(copied, text + length);
  if (!reader.parse(shell.data(), shell.data() + shell.size(), out, true)) return false;
  if (RepeatsAName(shell.data(), shell.size(), out)) return false;
  PutLargeTexts(out, large);
  return true;
}

}  // namespace service
}  // namespace quellon
