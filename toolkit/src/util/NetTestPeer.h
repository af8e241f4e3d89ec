// Test peers on 127.0.0.1 for the network clients' tests (header only; no
// library links it): an in-process TCP peer that runs a script on one
// accepted connection, and a child process (slapd, a Python server)
// started by the test at a free port and stopped by its pid.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "util/NetUtil.h"

extern char** environ;

namespace qltest {

inline long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline int PortOf(int sock) {
  struct sockaddr_in sa;
  socklen_t len = sizeof sa;
  if (getsockname(sock, reinterpret_cast<struct sockaddr*>(&sa), &len) != 0) return -1;
  return ntohs(sa.sin_port);
}

// A port on 127.0.0.1 that was free a moment ago (for servers that must be
// told their port).
inline int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = -1;
  if (bind(s, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) == 0) port = PortOf(s);
  close(s);
  return port;
}

// Writes all bytes (blocking); false when the client went away.
inline bool SendRaw(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

inline bool SendRaw(int fd, const std::vector<unsigned char>& v) { return SendRaw(fd, v.data(), v.size()); }

// One byte per segment, so that every header arrives split.
inline bool SendBytewise(int fd, const std::vector<unsigned char>& v) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  for (unsigned char c : v) {
    if (!SendRaw(fd, &c, 1)) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Reads up to n bytes, or until the client closes or 60 s pass.
inline std::vector<unsigned char> RecvRaw(int fd, size_t n) {
  std::vector<unsigned char> out;
  long long end = NowMs() + 60000;
  unsigned char buf[65536];
  while (out.size() < n && NowMs() < end) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
    ssize_t r = recv(fd, buf, want, 0);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

// Stays silent until the client closes (at most 60 s).
inline void WaitForClose(int fd) { RecvRaw(fd, size_t(-1)); }

// Runs script on the first connection to 127.0.0.1:port() in a thread of
// its own; the destructor waits for it.
class LoopbackPeer {
 public:
  using Script = std::function<void(int fd)>;
  explicit LoopbackPeer(Script script) {
    char addr[] = "127.0.0.1";
    if (qltoolkit::CNetUtil::Bind(&listen_, addr, 0) != 0) return;
    port_ = PortOf(listen_);
    thread_ = std::thread([this, s = std::move(script)] {
      struct pollfd p = {listen_, POLLIN, 0};
      if (poll(&p, 1, 60000) != 1) return;
      int c = accept(listen_, nullptr, nullptr);
      if (c < 0) return;
      s(c);
      close(c);
    });
  }
  ~LoopbackPeer() {
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) close(listen_);
  }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;
  int port() const { return port_; }
  // A connected client socket, or -1.
  int Connect() const {
    int s = -1;
    char host[] = "127.0.0.1";
    return qltoolkit::CNetUtil::Connect(&s, host, port_) == 0 ? s : -1;
  }

 private:
  int listen_ = -1;
  int port_ = -1;
  std::thread thread_;
};

// A child process, stopped by its pid (SIGTERM, then SIGKILL) when the
// object goes. Its standard output goes to outPath when given.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::string& outPath = "") {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!outPath.empty())
      posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  pid_t pid() const { return pid_; }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// True once 127.0.0.1:port accepts a connection (within timeoutMs).
inline bool WaitForListener(int port, long long timeoutMs = 20000) {
  long long end = NowMs() + timeoutMs;
  while (NowMs() < end) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) == 0;
    close(s);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The first line a child wrote to path (a port number, say), waiting up to
// timeoutMs for it.
inline std::string FirstLine(const std::string& path, long long timeoutMs = 20000) {
  long long end = NowMs() + timeoutMs;
  while (NowMs() < end) {
    FILE* f = fopen(path.c_str(), "r");
    if (f != nullptr) {
      char line[256] = {};
      bool got = fgets(line, sizeof line, f) != nullptr && strchr(line, '\n') != nullptr;
      fclose(f);
      if (got) return std::string(line, strcspn(line, "\r\n"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

}  // namespace qltest
