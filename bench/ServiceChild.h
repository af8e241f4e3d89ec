// The service program itself as a child of the bench: a temporary home
// with a signing set, the program started on a free loopback port and
// stopped by its pid, and what a page sends it.
#pragma once

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "SigningBenchFixture.h"

namespace benchsvc {

const char kPassword[] = "bench-password";

inline std::string Base64(const unsigned char* p, size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int w = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), p, int(n));
  out.resize(size_t(w));
  return out;
}

inline std::string Base64(const std::string& s) { return Base64(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

// One request on a fresh TLS connection; the whole answer, empty on failure.
inline std::string Exchange(SSL_CTX* ctx, int port, const std::string& request, int timeoutSeconds) {
  int fd = benchfx::ConnectLoopback(port, timeoutSeconds);
  if (fd < 0) return std::string();
  std::string answer;
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  bool ok = SSL_connect(ssl) == 1;
  for (size_t at = 0; ok && at < request.size();) {
    int n = SSL_write(ssl, request.data() + at, int(std::min<size_t>(request.size() - at, 1 << 30)));
    if (n <= 0) ok = false;
    else at += size_t(n);
  }
  size_t headerEnd = std::string::npos, total = 0;
  std::vector<char> buf(1 << 16);
  while (ok && (headerEnd == std::string::npos || answer.size() < total)) {
    int n = SSL_read(ssl, buf.data(), int(buf.size()));
    if (n <= 0) {
      // GET answers end with the connection.
      if (headerEnd == std::string::npos || total != 0) ok = false;
      break;
    }
    answer.append(buf.data(), size_t(n));
    if (headerEnd == std::string::npos && (headerEnd = answer.find("\r\n\r\n")) != std::string::npos) {
      const char* field = strcasestr(answer.c_str(), "\r\nContent-Length:");
      if (field && size_t(field - answer.c_str()) < headerEnd)
        total = headerEnd + 4 + std::strtoul(field + 17, nullptr, 10);
    }
  }
  if (!ok) answer.clear();
  SSL_free(ssl);
  close(fd);
  return answer;
}

inline std::string BodyOf(const std::string& answer) {
  size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

inline std::string Post(const std::string& body) {
  return "POST /vxsign HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A temporary home with the bench's signing set in the NPKI store, removed
// afterwards.
struct Home {
  std::string path;
  Home() {
    char tmpl[] = "/tmp/qlbench_large_XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
  }
  ~Home() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  // The marker file that turns the service's log on.
  bool LogOn() {
    const std::string folder = path + "/Library/Quellon";
    return std::system(("mkdir -p '" + folder + "' && touch '" + folder + "/quellon.log'").c_str()) == 0;
  }
  // count sets of the one signing identity, each in a folder of its own.
  bool AddSigningSet(int count = 1) {
    benchfx::SigningIdentity id = benchfx::MakeSigningIdentity("large", kPassword);
    if (id.cert.empty() || id.keyFile.empty()) return false;
    for (int i = 0; i < count; ++i) {
      const std::string set = path + "/Library/Preferences/NPKI/BenchCA/USER/cn=bench" + (i ? std::to_string(i) : "");
      if (std::system(("mkdir -p '" + set + "'").c_str()) != 0) return false;
      std::ofstream(set + "/signCert.der", std::ios::binary)
          .write(reinterpret_cast<const char*>(id.cert.data()), std::streamsize(id.cert.size()));
      std::ofstream(set + "/signPri.key", std::ios::binary)
          .write(reinterpret_cast<const char*>(id.keyFile.data()), std::streamsize(id.keyFile.size()));
    }
    return true;
  }
};

// The service program itself on a free port, with the given home; stopped
// by its pid.
struct Service {
  pid_t pid = -1;
  int port = -1;

  // program: the service program to start (another build's, for a side by
  // side run).
  bool Start(const std::string& home, const std::string& program = TAVRO_SERVER_PATH) {
    port = benchfx::FreeLoopbackPort();
    if (port <= 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      setenv("QUELLON_HOME", home.c_str(), 1);
      setenv("QUELLON_LISTEN", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
      setenv("QUELLON_EXPORT_DIR", (home + "/out").c_str(), 1);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 600; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return false;
      }
      int fd = benchfx::ConnectLoopback(port, 1);
      if (fd >= 0) {
        close(fd);
        return true;
      }
      usleep(100000);
    }
    return false;
  }
  // VmHWM in bytes; -1 when it cannot be read.
  double Hwm() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.compare(0, 6, "VmHWM:") == 0) return double(std::atol(line.c_str() + 6)) * 1024;
    return -1;
  }
  ~Service() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(100000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
};

// The page's vendor-1 keyboard field for the password, under the key the
// service gives out; empty on failure.
inline std::string KeyboardField(SSL_CTX* ctx, const Service& service, const std::string& home,
                                 const std::string& password = kPassword) {
  const std::string key = BodyOf(Exchange(
      ctx, service.port,
      Post(R"({"sessionID":"bench","operation":"GetCertForKeyboardEncrypt","options":{"seckeyboard":1}})"), 60));
  Json::Value keyReply;
  Json::Reader().parse(key, keyReply, false);
  std::ofstream(home + "/keyboard.pem") << keyReply["pub"].asString();
  std::string field;
  const std::string command = std::string("/usr/bin/python3 ") + QUELLON_SOURCE_DIR +
                              "/webtoolkit/testdata/keyboard_field.py rsa " + home + "/keyboard.pem " + password;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) field.append(buf, n);
    pclose(p);
  }
  while (!field.empty() && (field.back() == '\n' || field.back() == '\r')) field.pop_back();
  return field;
}

}  // namespace benchsvc
