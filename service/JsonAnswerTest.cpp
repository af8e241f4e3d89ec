// The managers' answers: a reply with large texts is written byte for byte
// as the JSON writer writes it, and the reply is left as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "JsonAnswer.h"

namespace {

using quellon::service::FrameJsonAnswer;

std::string Plain(const Json::Value& reply) {
  char* a = FrameJsonAnswer(static_cast<const Json::Value&>(reply));
  std::string out = a ? a : "";
  free(a);
  return out;
}

TEST(JsonAnswer, LargeTextsAreWrittenAsTheWriterWritesThem) {
  const std::string b64 = std::string(70000, 'M') + "+/09az==";
  struct Case {
    const char* name;
    Json::Value reply;
  };
  Json::Value one(Json::objectValue);
  one["resultCode"] = 0;
  one["signeddata"] = b64;
  one["cert"] = "MIIB";
  Json::Value array(Json::objectValue);
  array["signeddata"].append(b64);
  array["signeddata"].append("");
  array["signeddata"].append(b64 + "x");
  array["label"] = b64 + "y";
  Json::Value quoted(Json::objectValue);
  quoted["text"] = b64 + "\"\\\x01";
  quoted["other"] = b64;
  Json::Value utf8(Json::objectValue);
  utf8["text"] = b64 + "\xed\x95\x9c";
  // A page's own text shaped like the writer's stand-in for a large text.
  Json::Value lookalike(Json::objectValue);
  lookalike["sessionID"] = "\x01" "0";
  lookalike["signeddata"] = b64;
  Json::Value nested(Json::objectValue);
  nested["a"]["b"][0]["c"] = b64;
  nested["a"]["\x01" "1"] = "\x01" "1";
  // A value copied from a parsed request keeps the page's comments, which
  // the writer puts out beside the text.
  Json::Value commented(Json::objectValue);
  Json::Value withComment(b64);
  withComment.setComment(std::string("// before"), Json::commentBefore);
  withComment.setComment(std::string("// after"), Json::commentAfterOnSameLine);
  commented["signeddata"] = withComment;
  commented["list"].append(withComment);
  const Case cases[] = {{"one", one},           {"array", array},         {"escapes", quoted},
                        {"utf-8", utf8},        {"lookalike", lookalike}, {"nested", nested},
                        {"comments", commented}, {"small", Json::Value(Json::objectValue)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value reply = c.reply;
    const std::string expected = Plain(reply);
    char* got = FrameJsonAnswer(reply);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), expected);
    free(got);
    EXPECT_TRUE(reply == c.reply);
    EXPECT_EQ(Plain(reply), expected);
  }
}

}  // namespace
