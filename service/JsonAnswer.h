// Frames a JSON reply as the managers' complete HTTP answer: status 200,
// application/json, the exact Content-Length, and the writer's default
// layout (tab indentation, members in name order).
#pragma once

#include <json/json.h>

namespace quellon {
namespace service {

// A calloc'd, zero-terminated answer that the caller frees; null when out
// of memory.
char* FrameJsonAnswer(const Json::Value& reply);
// The same answer, written without a whole copy of a large text (a signed
// document's Base64) beside the reply: such texts are lent out of the reply
// while the rest is written and put back before it returns.
char* FrameJsonAnswer(Json::Value& reply);
// An answer with only resultCode and resultMessage.
char* ResultAnswer(int code, const char* message);

}  // namespace service
}  // namespace quellon
