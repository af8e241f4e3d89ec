// The time server of webtoolkit/testdata as the network tests' peer:
// started with the tests' Python at a free port on 127.0.0.1 and stopped by
// its pid when the object goes.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "util/NetTestPeer.h"

namespace qlwtoolkitV2 {
namespace nettest {

class TimeServerPeer {
 public:
  // args: the mode and its bytes (see time_server.py).
  explicit TimeServerPeer(const std::vector<std::string>& args)
      : out_(dir_.path() + "/out.txt"), child_(Argv(args), out_) {
    const std::string line = qltest::FirstLine(out_);
    port_ = line.empty() ? -1 : atoi(line.c_str());
  }
  int port() const { return port_; }
  void Stop() { child_.Stop(); }

  // The connections the server took, once its log shows at least
  // `expected` of them (or 10 s passed).
  int Accepted(int expected) const {
    int n = 0;
    for (int tries = 0; tries < 200; ++tries) {
      const std::string log = qltest::ReadText(out_);
      n = 0;
      for (size_t at = log.find("accepted"); at != std::string::npos; at = log.find("accepted", at + 1)) ++n;
      if (n >= expected) break;
      usleep(50 * 1000);
    }
    return n;
  }

 private:
  static std::vector<std::string> Argv(const std::vector<std::string>& args) {
    std::vector<std::string> v = {QUELLON_PYTHON, qltest::SourcePath("webtoolkit/testdata/time_server.py")};
    v.insert(v.end(), args.begin(), args.end());
    return v;
  }
  qltest::TempDir dir_;
  std::string out_;
  qltest::ChildProcess child_;
  int port_ = -1;
};

}  // namespace nettest
}  // namespace qlwtoolkitV2
