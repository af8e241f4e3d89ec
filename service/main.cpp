// TavroLocalServer: the local signing service. Starts the HTTPS front end,
// then waits on the main thread (which also runs tasks that must happen
// there) until SIGINT or SIGTERM, ends the requests that wait on outside
// servers, stops the server and exits 0. A server that cannot start has
// said why on standard error; the program then exits with status 1.
#include "AppLoop.h"
#include "CHTTPServer.h"
#include "QuellonWebToolkitV2.h"
#include "RelayCalls.h"

int main(int, char**) {
  quellon::platform::AppLoop::Prepare();
  CHTTPServer server;
  if (server.onStart() != 0) return 1;
  quellon::platform::AppLoop::Run();
  // The server's stop waits for every request under way. Those waiting on a
  // CA, a directory, a time server or the relay end now, each as after a
  // connection that broke (a renewal puts the old set back and keeps its
  // new keys in the recovery folder), instead of each sitting out its
  // deadline.
  QLWT_EndOutsideWaits();
  char relayMessage[256] = {};
  RelayCalls::Current().Stop("stop", 0, relayMessage);
  server.onStop();
  return 0;
}
