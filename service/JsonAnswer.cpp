#include "JsonAnswer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace quellon {
namespace service {
namespace {

// A text this long (a signed document's Base64, say) is not handed to the
// writer, whose text and stream would hold it twice more; it is copied
// once, straight into the answer.
constexpr size_t kLargeText = 64 * 1024;

Json::StreamWriterBuilder Writer() {
  Json::StreamWriterBuilder builder;
  // Pages read the replies as UTF-8; only quotes, backslashes and control
  // characters are escaped.
  builder["emitUTF8"] = true;
  return builder;
}

using Piece = std::pair<const char*, size_t>;

// The header and the pieces of the JSON text, in one calloc'd block.
char* Frame(const std::vector<Piece>& pieces) {
  size_t size = 0;
  for (const Piece& p : pieces) size += p.second;
  char header[128];
  int h = snprintf(header, sizeof header,
                   "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %zu\r\n\r\n", size);
  char* out = static_cast<char*>(calloc(static_cast<size_t>(h) + size + 1, 1));
  if (!out) return nullptr;
  memcpy(out, header, static_cast<size_t>(h));
  char* at = out + h;
  for (const Piece& p : pieces) {
    if (p.second > 0) memcpy(at, p.first, p.second);
    at += p.second;
  }
  return out;
}

// True when the writer puts the text out as it stands: printable ASCII
// without quotes or backslashes.
bool WrittenAsItStands(const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p) {
    if (*p < 0x20 || *p > 0x7E || *p == '"' || *p == '\\') return false;
  }
  return true;
}

// A large text lent out of the reply while the rest is written; a short
// mark stands in its slot meanwhile.
struct Lent {
  Json::Value* slot;
  Json::Value text;
};

void LendLargeTexts(Json::Value& value, std::vector<Lent>& lent) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (value.isString()) {
    if (value.getString(&begin, &end) && begin != nullptr && static_cast<size_t>(end - begin) >= kLargeText &&
        WrittenAsItStands(begin, end)) {
      // A control character makes the mark's written form an escape no
      // text written as it stands can contain.
      // Only the text moves: a comment the value carries stays in place and
      // is written around the mark as it would be around the text.
      Json::Value mark("\x01" + std::to_string(lent.size()));
      lent.push_back({&value, Json::Value()});
      lent.back().text.swapPayload(value);
      value.swapPayload(mark);
    }
  } else if (value.isObject() || value.isArray()) {
    for (Json::Value& member : value) LendLargeTexts(member, lent);
  }
}

}  // namespace

char* FrameJsonAnswer(const Json::Value& reply) {
  const std::string text = Json::writeString(Writer(), reply);
  return Frame({{text.data(), text.size()}});
}

char* FrameJsonAnswer(Json::Value& reply) {
  std::vector<Lent> lent;
  LendLargeTexts(reply, lent);
  if (lent.empty()) return FrameJsonAnswer(static_cast<const Json::Value&>(reply));
  const Json::StreamWriterBuilder builder = Writer();
  const std::string shell = Json::writeString(builder, reply);
  std::vector<Piece> pieces;
  size_t from = 0;
  bool found = true;
  for (Lent& l : lent) {
    // Each mark is found once, after the one before it (the writer keeps
    // the order in which they were lent); anything else writes the reply
    // the plain way.
    const char* markBegin = nullptr;
    const char* markEnd = nullptr;
    l.slot->getString(&markBegin, &markEnd);
    const std::string mark = Json::writeString(builder, Json::Value(markBegin, markEnd));
    const size_t at = shell.find(mark, from);
    if (at == std::string::npos || shell.find(mark, at + 1) != std::string::npos) {
      found = false;
      break;
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    l.text.getString(&begin, &end);
    pieces.push_back({shell.data() + from, at - from + 1});
    pieces.push_back({begin, static_cast<size_t>(end - begin)});
    from = at + mark.size() - 1;
  }
  char* out = nullptr;
  if (found) {
    pieces.push_back({shell.data() + from, shell.size() - from});
    out = Frame(pieces);
  }
  for (Lent& l : lent) l.slot->swapPayload(l.text);
  if (!found) return FrameJsonAnswer(static_cast<const Json::Value&>(reply));
  return out;
}

char* ResultAnswer(int code, const char* message) {
  Json::Value reply(Json::objectValue);
  reply["resultCode"] = code;
  reply["resultMessage"] = message ? message : "";
  return FrameJsonAnswer(reply);
}

}  // namespace service
}  // namespace quellon
