#include "util/HTTPResponse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using qltoolkit::CHTTPResponse;
using qltoolkit::CMemorySource;

namespace {

// Header shapes over memory (a source that ends like a server's close);
// the live cases run against a responder in the fetch tests.
TEST(HTTPResponseTest, HeaderShapes) {
  const std::string longLine = "X-Pad: " + std::string(1100, 'a') + "\r\n";
  std::string manyLines;
  for (int i = 0; i < 30; ++i) manyLines += "X-Line-" + std::to_string(i) + ": " + std::string(70, 'b') + "\r\n";
  struct Row {
    std::string wire;
    int rc;
    std::string body;
  } rows[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", 0, "abc"},  // bytes past the length ignored
      {"HTTP/1.0 200 OK\r\ncontent-length :  3  \r\n\r\nabc", 0, "abc"},
      {"HTTP/1.0 200\r\n\r\nxyz", 0, "xyz"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 0, ""},
      {"HTTP/1.0 200 OK\r\n", 0, ""},            // closed inside the header: empty body
      {"HTTP/1.0 200 OK", 0, ""},
      {"HTTP/1.0 200 OK\r\nContent-Lengths: 3\r\n\r\nabcd", 0, "abcd"},  // another header
      {"HTTP/1.0 2000 OK\r\n\r\n", -1, ""},
      {"HTTP/1.0 404 Not Found\r\n\r\n", -1, ""},
      {"HTTP/1.0 OK 200\r\n\r\n", -1, ""},
      {"http/1.0 200 OK\r\n\r\n", -2, ""},
      {"", -2, ""},
      {"HTTP/1.0 200 OK\r\nContent-Length:\r\n\r\n", -3, ""},
      {"HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n", -3, ""},
      {"HTTP/1.0 200 OK\r\nContent-Length: 12345678901234567890\r\n\r\n", -3, ""},
      {"HTTP/1.0 200 OK\r\nContent-Length: 4 5\r\n\r\n", -3, ""},
      {"HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nabc", -3, ""},
      {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcdef", -3, ""},
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\ncontent-length: 3\r\n\r\nabcdef", -3, ""},
      {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabcdef", 0, "abc"},
      {"HTTP/1.0 200 OK\r\n" + longLine + "\r\nabc", -3, ""},
      {"HTTP/1.0 200 OK\r\n" + manyLines + "\r\nabc", -3, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.wire.substr(0, 60));
    CMemorySource src(r.wire.data(), r.wire.size());
    unsigned char* body = nullptr;
    size_t len = 0;
    EXPECT_EQ(r.rc, CHTTPResponse::Read(src, &body, &len));
    if (r.rc == 0) {
      ASSERT_NE(nullptr, body);
      EXPECT_EQ(r.body, std::string(reinterpret_cast<char*>(body), len));
      EXPECT_EQ(0, body[len]);
      EXPECT_EQ(0, body[len + 1]);
    } else {
      EXPECT_EQ(nullptr, body);
    }
    free(body);
  }
}

}  // namespace
