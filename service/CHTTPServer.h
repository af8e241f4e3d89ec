// The service's HTTPS front end: starts the embedded web server on the
// loopback address with the local TLS identity, answers the fixed GET
// resources and the bridging page itself, and hands every POST body to the
// signing or relay manager, whose complete answer it writes back.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct mg_connection;
struct mg_context;

namespace quellon {
namespace service {
class TlsIdentity;
}
}  // namespace quellon

class CHTTPServer {
 public:
  CHTTPServer();
  virtual ~CHTTPServer();
  CHTTPServer(const CHTTPServer&) = delete;
  CHTTPServer& operator=(const CHTTPServer&) = delete;

  // 0 when the server runs (also when it already ran), -1 otherwise.
  int onStart();
  // Stops a running server; always 0.
  int onStop();

  // The web server's begin-request callback: 1 when the answer was written
  // here, 0 when the web server answers.
  static int begin_request_handler(mg_connection* conn);

  // The web server's options for the given listening ports and document
  // root, as name/value pairs.
  static std::vector<std::string> ServerOptions(const std::string& ports, const std::string& documentRoot);

#ifdef QUELLON_TEST_HOOKS
  // Test seam: a stand-in that takes every POST body in place of the two
  // managers (same arguments and answer as theirs, plus the path); null
  // puts the managers back.
  using DispatchFn = int (*)(const char* uri, const char* body, int length, char** response);
  static void SetDispatchForTest(DispatchFn dispatch);
#endif

 private:
  static int init_ssl(void* sslContext, void* userData);

  mg_context* context_ = nullptr;
  std::unique_ptr<quellon::service::TlsIdentity> identity_;
  std::string documentRoot_;
  size_t maxBody_ = 0;
};
