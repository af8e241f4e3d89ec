// TavroLocalServer: the local signing service. Starts the HTTPS front end,
// then waits on the main thread (which also runs tasks that must happen
// there) until SIGINT or SIGTERM, ends the requests that wait on outside
// servers, stops the server and exits 0. A server that cannot start has
// said why on standard error; the program then exits with status 1.
//
// `TavroLocalServer --home` prints the home folder the service uses (the
// TLS identity, the log and the hard disk's store lie under it) and exits:
// scripts and people ask it instead of guessing from $HOME.
#include <cstdio>
#include <cstring>
#include <string>

#include "AppLoop.h"
#include "CHTTPServer.h"
#include "Platform.h"
#include "QuellonWebToolkitV2.h"
#include "RelayCalls.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--home") == 0) {
    const std::string home = quellon::platform::HomeFolder();
    if (home.empty()) {
      std::fputs("TavroLocalServer: no home folder: the user has no entry in the password database; set QUELLON_HOME\n",
                 stderr);
      return 1;
    }
    std::printf("%s\n", home.c_str());
    return 0;
  }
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
