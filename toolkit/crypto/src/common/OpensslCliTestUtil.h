// The openssl command line as the crypto core's tests run it (header only;
// never part of the library): bytes in, bytes out, and a failure the test
// reports when the tool cannot do what was asked. The test setup installs
// openssl with its legacy provider, so a missing tool or provider is a
// fault of the machine the test must not hide.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/QLCITestUtil.h"

namespace qlcitest {

struct OpensslRun {
  bool ok = false;    // openssl ran and exited with 0
  Bytes out;          // what it wrote
  std::string error;  // the command, its exit status and its messages when not ok
};

// Runs "openssl <args> -in <input> -out <output>" with the bytes in a
// private temporary folder.
inline OpensslRun openssl(const std::string& args, const Bytes& input) {
  OpensslRun r;
  const char* t = std::getenv("TMPDIR");
  std::string dir = std::string(t && *t ? t : "/tmp") + "/qlcore_opensslXXXXXX";
  if (!::mkdtemp(&dir[0])) {
    r.error = "no temporary folder for openssl";
    return r;
  }
  const std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
  writeFile(in, input);
  const std::string cmd = "openssl " + args + " -in " + in + " -out " + out + " 2>" + err + " </dev/null";
  int status = std::system(cmd.c_str());
  r.ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.out = readFile(out);
  if (!r.ok) {
    Bytes messages = readFile(err);
    r.error = "`openssl " + args + "` failed (status " + std::to_string(status) + "): " +
              std::string(messages.begin(), messages.end());
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(err.c_str());
  ::rmdir(dir.c_str());
  return r;
}

// "openssl enc" encrypting with a cipher by its openssl name ("des-ede3-cbc",
// "rc2-40-cbc"), key and IV in hex (no IV for ECB), PKCS#7 padding unless
// told otherwise, and the legacy provider loaded where the cipher needs it.
inline OpensslRun opensslEnc(const std::string& cipher, const Bytes& key, const Bytes& iv, const Bytes& input,
                             bool pad = true, bool legacy = true) {
  std::string args = "enc -" + cipher + " -K " + toHex(key);
  if (!iv.empty()) args += " -iv " + toHex(iv);
  if (!pad) args += " -nopad";
  if (legacy) args += " -provider legacy -provider default";
  return openssl(args, input);
}

}  // namespace qlcitest
