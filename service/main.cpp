// TavroLocalServer: the local signing service. Starts the HTTPS front end,
// then waits on the main thread (which also runs tasks that must happen
// there) until SIGINT or SIGTERM, stops the server and exits 0. A server
// that cannot start has said why on standard error; the program then exits
// with status 1.
#include "AppLoop.h"
#include "CHTTPServer.h"

int main(int, char**) {
  quellon::platform::AppLoop::Prepare();
  CHTTPServer server;
  if (server.onStart() != 0) return 1;
  quellon::platform::AppLoop::Run();
  server.onStop();
  return 0;
}
