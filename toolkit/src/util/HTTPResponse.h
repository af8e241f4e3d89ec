// The toolkit's reader of one HTTP/1.0 response to a download: the status
// line, the header lines up to the first empty line, and the body by its
// Content-Length or, without one, up to the server's close. It takes a
// byte source, so the fuzzer and the tests feed it from memory.
#pragma once

#include <cstddef>

#include "util/NetUtil.h"

namespace qltoolkit {

class CHTTPResponse {
 public:
  enum {
    kNotHTTP = -2,       // the response does not begin with "HTTP/"
    kNotOK = -1,         // a status other than 200
    kBadResponse = -3,   // a malformed or over-long header, a cut body, a
                         // body over the cap, or a silent server
  };
  // A longer line or header is no answer of a file server.
  static constexpr size_t kMaxLine = 1023;
  static constexpr size_t kMaxHeader = 2047;

  // 0 with the body in *body (zeroed, 2 spare zero bytes, released with
  // free()) and its length in *length, or one of the codes above.
  static int Read(CByteSource& src, unsigned char** body, size_t* length);
  // The same with a smaller cap on the body (the status answers of OCSP).
  static int Read(CByteSource& src, size_t maxBody, unsigned char** body, size_t* length);
  // The largest body accepted: 256 MiB.
  static size_t MaxBody();
};

#ifdef QUELLON_TEST_HOOKS
namespace httptest {
// A smaller body cap for the tests; 0 restores 256 MiB.
void SetMaxBody(size_t bytes);
}  // namespace httptest
#endif

}  // namespace qltoolkit
