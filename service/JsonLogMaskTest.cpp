// Secrets must not reach the log: the masking of request and reply texts.
#include <gtest/gtest.h>

#include <string>

#include "JsonLogMask.h"

namespace {

using quellon::service::JsonNestingAbove;
using quellon::service::MaskSecretMembers;
using quellon::service::MaskSecretMembersTo;
using quellon::service::ParseJsonText;

// One masking case: the input text, the text expected back, and one further secret member name, or
// nullptr when only the built-in names apply.
struct MaskCase {
  const char* in;
  const char* out;
  const char* extra;
};

// Google Test prints a parameter with this in a failure message; only the input is shown, since
// the expected text differs from it only at the marks.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.in; }

class LogMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(LogMask, SecretValuesAreWrittenAsStars) {
  const MaskCase& c = GetParam();
  // c.extra goes straight to the one-name overload, so a nullptr here means no further name.
  EXPECT_EQ(MaskSecretMembers(c.in, strlen(c.in), c.extra), c.out);
}

// The pieces make the same text, and every piece but a mark is a run of
// the input itself: a large body is logged without a copy of it.
TEST_P(LogMask, PiecesAreRunsOfTheInputAndMarks) {
  const MaskCase& c = GetParam();
  const size_t n = strlen(c.in);
  std::string joined;
  // The list holds c.extra even when it is nullptr, and the same expected text is required, so a
  // nullptr entry must add no name.
  MaskSecretMembersTo(c.in, n, {c.extra}, [&](const char* piece, size_t length) {
    const std::string text(piece, length);
    joined += text;
    // Only the quoted mark may come from outside the input. Every other piece must lie within
    // [c.in, c.in + n), so no piece is a copy.
    if (text != "\"***\"") {
      EXPECT_TRUE(piece >= c.in && piece + length <= c.in + n) << text;
    }
  });
  EXPECT_EQ(joined, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    JsonLogMask, LogMask,
    ::testing::Values(
        MaskCase{R"({"operation":"CheckPassword","pwd":"hunter2"})", R"({"operation":"CheckPassword","pwd":"***"})",
                 nullptr},
        MaskCase{R"({"oldpwd" : "a", "newpwd":"b","newrepwd":"c","pin":1234})",
                 R"({"oldpwd" : "***", "newpwd":"***","newrepwd":"***","pin":"***"})", nullptr},
        MaskCase{R"({"pfx":"MII\"x","pfxpwd":"p","pri":"k","kmpri":"k2","ssn":"900101"})",
                 R"({"pfx":"***","pfxpwd":"***","pri":"***","kmpri":"***","ssn":"***"})", nullptr},
        MaskCase{R"({"appkey":"a","RValue":"r","securefileld":"s","symmkey":"k","index":1})",
                 R"({"appkey":"***","RValue":"***","securefileld":"***","symmkey":"***","index":1})", nullptr},
        MaskCase{R"({"pwd":{"value":{"pageID":"p","inputID":"i"}},"x":2})", R"({"pwd":"***","x":2})", nullptr},
        MaskCase{R"({"options":{"pwd":"nested"}})", R"({"options":{"pwd":"***"}})", nullptr},
        MaskCase{R"({"p\u0077d":"escaped name"})", R"({"p\u0077d":"***"})", nullptr},
        // The longest name written with an escape for every letter.
        MaskCase{R"({"\u0073\u0065\u0063\u0075\u0072\u0065\u0066\u0069\u006c\u0065\u006c\u0064":"s"})",
                 R"({"\u0073\u0065\u0063\u0075\u0072\u0065\u0066\u0069\u006c\u0065\u006c\u0064":"***"})",
                 nullptr},
        MaskCase{R"({"\u0070\u006c\u0061\u0069\u006e\u0074\u0065\u0078\u0074":"opened"})",
                 R"({"\u0070\u006c\u0061\u0069\u006e\u0074\u0065\u0078\u0074":"***"})", "plaintext"},
        MaskCase{"{\"pwd\" /* c */ : // c\n \"x\"}", "{\"pwd\" /* c */ : // c\n \"***\"}", nullptr},
        MaskCase{"//\r{\"pwd\":\"x\"}", "//\r{\"pwd\":\"***\"}", nullptr},
        MaskCase{R"({"note":"pwd","pwdmin":8})", R"({"note":"pwd","pwdmin":8})", nullptr},
        MaskCase{R"({"plaintext":"secret data"})", R"({"plaintext":"***"})", "plaintext"},
        MaskCase{R"({"plaintext":"not masked here"})", R"({"plaintext":"not masked here"})", nullptr},
        MaskCase{R"({"pwd":"unterminated)", R"({"pwd":"***")", nullptr},
        MaskCase{R"({"pwd":)", R"({"pwd":"***")", nullptr}, MaskCase{"", "", nullptr}));

// Text in the writer's layout, with tabs, newlines and " : " around the colon, is masked the same
// way.
TEST(LogMask, ReplyTextInWriterFormatIsMasked) {
  std::string reply = "{\n\t\"RValue\" : \"0a0b\",\n\t\"resultCode\" : 0\n}";
  EXPECT_EQ(MaskSecretMembers(reply.data(), reply.size()), "{\n\t\"RValue\" : \"***\",\n\t\"resultCode\" : 0\n}");
}

TEST(LogMask, NestingIsMeasuredOutsideStringsAndComments) {
  std::string deep(65, '[');
  // 65 opening brackets with a limit of 64 is above it; the first 64 alone reach the limit
  // exactly, which is not above it.
  EXPECT_TRUE(JsonNestingAbove(deep.data(), deep.size(), 64));
  EXPECT_FALSE(JsonNestingAbove(deep.data(), 64, 64));
  std::string quoted = "{\"a\":\"" + std::string(100, '[') + "\"} /* [[[[[[[[ */";
  // The 100 brackets inside the string and the 8 inside the block comment do not count, so the
  // depth stays 1.
  EXPECT_FALSE(JsonNestingAbove(quoted.data(), quoted.size(), 2));
  std::string balanced;
  for (int i = 0; i < 100; ++i) balanced += "[]";
  // The 100 pairs never nest deeper than 1, so depth is measured at each bracket, not as a running
  // total of opens.
  EXPECT_FALSE(JsonNestingAbove(balanced.data(), balanced.size(), 1));
}

TEST(LogMask, SecretTextsOfAParsedRequestAreZeroedInPlace) {
  Json::Value v;
  ASSERT_TRUE(Json::Reader().parse(
      R"({"pwd":"hunter2","index":1,"options":{"pin":"1234"},"list":[{"pfxpwd":"x"}],"note":"kept"})", v));
  const char* begin = nullptr;
  const char* end = nullptr;
  // These pointers reach the string's own bytes. They are taken before the wipe, so the check
  // below proves the bytes were overwritten in place rather than the value replaced.
  ASSERT_TRUE(v["pwd"].getString(&begin, &end));
  quellon::service::WipeSecretMembers(v);
  // The length is kept: "hunter2" becomes 7 zero bytes.
  EXPECT_EQ(std::string(begin, end), std::string(7, '\0'));
  EXPECT_EQ(v["options"]["pin"].asString(), std::string(4, '\0'));
  EXPECT_EQ(v["list"][0]["pfxpwd"].asString(), std::string(1, '\0'));
  // A member that is not secret keeps its text, and the integer index keeps its value.
  EXPECT_EQ(v["note"].asString(), "kept");
  EXPECT_EQ(v["index"].asInt(), 1);
}

// A relay page sends its typed number as an object ({"type":0,"value":...}
// or the secure-keyboard fields): every text inside a secret member goes,
// whatever the inner members are called.
TEST(LogMask, TextsInsideASecretObjectAreZeroedToo) {
  Json::Value v;
  ASSERT_TRUE(Json::Reader().parse(
      R"({"certnum":{"type":0,"value":"1234567812345","inputID":{"num1":"1234"},"list":["ab"]},"note":"kept"})", v));
  // certnum counts as secret only through the extra name. Its inner members value, num1 and the
  // array element are zeroed although their own names are not secret, while the integer type stays
  // 0.
  quellon::service::WipeSecretMembers(v, "certnum");
  EXPECT_EQ(v["certnum"]["value"].asString(), std::string(13, '\0'));
  EXPECT_EQ(v["certnum"]["inputID"]["num1"].asString(), std::string(4, '\0'));
  EXPECT_EQ(v["certnum"]["list"][0].asString(), std::string(2, '\0'));
  EXPECT_EQ(v["certnum"]["type"].asInt(), 0);
  EXPECT_EQ(v["note"].asString(), "kept");
}

}  // namespace

namespace {

TEST(JsonText, LargeStringsParseAsTheReaderParsesThem) {
  const std::string big(70000, 'A');
  // Each string here is 70000 bytes long. The cases cover an escape or a raw tab after it, quotes
  // inside comments, a multibyte character at the end, and an unterminated or comma-less text.
  // ParseJsonText must succeed or fail exactly as the reader does.
  const std::string cases[] = {
      R"({"a":")" + big + R"(","b":1})",
      R"({")" + big + R"(":1})",
      R"({"a":[")" + big + R"(","x",")" + big + "B" + R"("]})",
      R"({"a":")" + big + R"(\n"})",
      "{\"a\":\"" + big + "\tx\"}",
      R"(/* ")" + big + R"(" */ {"a":1})",
      "// \"" + big + "\"\n{\"a\":\"" + big + "\"}",
      R"({"a":  ")" + big + R"("  ,"b":{"c":")" + big + "\xed\x95\x9c" + R"("}})",
      R"({"a":")" + big + R"(")",
      R"({"a":")" + big,
      R"({"a":")" + big + R"(" "b":1})",
  };
  for (const std::string& text : cases) {
    // Only the head and the tail are traced, since each text runs to about 70 KB.
    SCOPED_TRACE(text.substr(0, 40) + " ... " + text.substr(text.size() - 20));
    Json::Value reader, ours;
    const bool readerOk = Json::Reader().parse(text.data(), text.data() + text.size(), reader, true);
    const bool oursOk = ParseJsonText(text.data(), text.size(), ours);
    EXPECT_EQ(oursOk, readerOk);
    if (readerOk && oursOk) {
      EXPECT_TRUE(ours == reader);
      const Json::StreamWriterBuilder w;
      // The written form is compared as well as the values, so the comments collected with the
      // value must match too.
      EXPECT_EQ(Json::writeString(w, ours), Json::writeString(w, reader));
    }
  }
}

// A member name given twice in one object fails as malformed JSON does,
// however it is spelt and wherever it is; what the reader takes today
// without one still parses as the reader parses it.
TEST(JsonText, AMemberNameGivenTwiceFails) {
  const std::string big(70000, 'A');
  const struct {
    std::string text;
    bool repeats;
  } cases[] = {
      {R"({"operation":"GetVersion","operation":"DeleteCert"})", true},
      {R"({"operation":"GetVersion","operation":"GetVersion"})", true},
      {R"({"op":"x","\u006fp":"y"})", true},
      {R"({"a":{"b":1,"b":2}})", true},
      {R"([{"a":1},{"b":1,"b":1}])", true},
      {R"({"a":")" + big + R"(","a":"y"})", true},
      {R"({"a":"y","a":")" + big + R"("})", true},
      {R"({"a":{"b":1},"b":{"a":{"b":2}}})", false},
      {R"({"a:b":"c:d", /* e:f */ "g":[{"h":1},{"h":2}] // i:j
         })", false},
      {R"({"a":[],"b":{},"c":")" + big + R"("})", false},
      {R"({"a":1} {"a":2,"a":3})", false},
      {"[1,2]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    Json::Value reader, ours;
    // The reader accepts every text here, repeats included, so a failure of ParseJsonText can come
    // only from the repeated name.
    ASSERT_TRUE(Json::Reader().parse(c.text.data(), c.text.data() + c.text.size(), reader, true));
    // The last cases repeat a name only in the object after the first value. The reader's result
    // shows that object is not part of the parse, so it must not fail here either.
    EXPECT_EQ(!c.repeats, ParseJsonText(c.text.data(), c.text.size(), ours));
    if (!c.repeats) {
      EXPECT_TRUE(ours == reader);
    }
  }
}

}  // namespace
