// Helpers of the front-end tests: the real TavroLocalServer started on a
// free loopback port with its own QUELLON_HOME, and a small TLS client that
// shows the exact bytes the service sends.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace svctest {

inline int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// A TCP connection to an IPv4 or IPv6 literal; -1 when refused. Reads and
// writes time out so a broken service fails a test instead of hanging it.
inline int ConnectTcp(const char* host, int port, int timeoutSeconds = 10) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  int family = strchr(host, ':') ? AF_INET6 : AF_INET;
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host, &a->sin_addr) != 1) return -1;
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET6, host, &a->sin6_addr) != 1) return -1;
    len = sizeof *a;
  }
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval tv{timeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the process holds a listening TCP socket on 127.0.0.1:port.
inline bool ListensOn(pid_t pid, int port) {
  char want[32];
  snprintf(want, sizeof want, "%08X:%04X", static_cast<unsigned>(htonl(INADDR_LOOPBACK)), port);
  std::set<std::string> sockets;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the column names
  while (std::getline(tcp, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (local == want && state == "0A") sockets.insert("socket:[" + inode + "]");
  }
  if (sockets.empty()) return false;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code linkError;
    const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), linkError);
    if (!linkError && sockets.count(target.string())) return true;
  }
  return false;
}

// The real program, with a temporary home and a free port.
class ServerProcess {
 public:
  explicit ServerProcess(std::map<std::string, std::string> env = {}) : env_(std::move(env)) {
    char tmpl[] = "/tmp/quellon-svc-XXXXXX";
    home_ = mkdtemp(tmpl) ? tmpl : "";
  }
  ~ServerProcess() {
    Stop();
    std::error_code ec;
    if (!home_.empty()) std::filesystem::remove_all(home_, ec);
  }

  const std::string& Home() const { return home_; }
  std::string Folder() const { return home_ + "/Library/Quellon"; }
  int Port() const { return port_; }
  bool Running() const { return pid_ > 0; }

  // Starts the program and waits until it listens. Another program may
  // grab the chosen port first (with many tests starting servers at once,
  // even as the source port of some connection), so a few ports are tried,
  // and the listening socket must be the program's own: a connection that
  // merely succeeds may have reached whoever took the port.
  bool Start() {
    for (int attempt = 0; attempt < 4; ++attempt) {
      port_ = FreeLoopbackPort();
      if (port_ <= 0) continue;
      if (Launch()) return true;
    }
    return false;
  }

  // SIGTERM, then the exit status (-1 when it had to be killed or died
  // from a signal).
  int Stop() {
    if (pid_ <= 0) return exitStatus_;
    kill(pid_, SIGTERM);
    exitStatus_ = Reap(std::chrono::seconds(30));
    pid_ = -1;
    return exitStatus_;
  }

 private:
  bool Launch() {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      setenv("QUELLON_HOME", home_.c_str(), 1);
      std::string listen = "127.0.0.1:" + std::to_string(port_);
      setenv("QUELLON_LISTEN", listen.c_str(), 1);
      for (auto& kv : env_) setenv(kv.first.c_str(), kv.second.c_str(), 1);
      execl(TAVRO_SERVER_PATH, TAVRO_SERVER_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
    pid_ = pid;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
        return false;
      }
      if (ListensOn(pid_, port_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    Reap(std::chrono::seconds(5));
    pid_ = -1;
    return false;
  }

  int Reap(std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::map<std::string, std::string> env_;
  std::string home_;
  int port_ = -1;
  pid_t pid_ = -1;
  int exitStatus_ = -1;
};

// One TLS connection. Without a root file the server's certificate is not
// checked; with one it must chain to that root and name 127.0.0.1.
class TlsClient {
 public:
  TlsClient() = default;
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;
  ~TlsClient() { Close(); }

  bool Connect(int port, const std::string& rootFile = std::string()) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) return false;
    if (!rootFile.empty()) {
      if (SSL_CTX_load_verify_locations(ctx_, rootFile.c_str(), nullptr) != 1) return false;
      SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    }
    fd_ = ConnectTcp("127.0.0.1", port);
    if (fd_ < 0) return false;
    ssl_ = SSL_new(ctx_);
    if (!rootFile.empty()) X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), "127.0.0.1");
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) {
      ERR_clear_error();
      return false;
    }
    return true;
  }

  bool Send(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      int n = SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Everything until the server closes (or the read times out: then
  // closed is false).
  std::string ReadAll(bool* closed = nullptr) {
    std::string out = pending_;
    pending_.clear();
    char buf[16384];
    bool eof = false;
    for (;;) {
      int n = SSL_read(ssl_, buf, sizeof buf);
      if (n > 0) {
        out.append(buf, static_cast<size_t>(n));
        continue;
      }
      int e = SSL_get_error(ssl_, n);
      // A close without the TLS closing alert is still a close; only a
      // read that timed out leaves the connection open.
      const bool unexpectedEof =
          e == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
      eof = e == SSL_ERROR_ZERO_RETURN || unexpectedEof ||
            (e == SSL_ERROR_SYSCALL && errno != EAGAIN && errno != EWOULDBLOCK);
      ERR_clear_error();
      break;
    }
    if (closed) *closed = eof;
    return out;
  }

  // One answer framed by its Content-Length; empty on failure.
  std::string ReadResponse() {
    std::string data = pending_;
    pending_.clear();
    char buf[16384];
    size_t headerEnd;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
      int n = SSL_read(ssl_, buf, sizeof buf);
      if (n <= 0) return std::string();
      data.append(buf, static_cast<size_t>(n));
    }
    std::string head = data.substr(0, headerEnd + 4);
    size_t cl = head.find("Content-Length: ");
    if (cl == std::string::npos) return std::string();
    size_t length = strtoul(head.c_str() + cl + 16, nullptr, 10);
    while (data.size() < headerEnd + 4 + length) {
      int n = SSL_read(ssl_, buf, sizeof buf);
      if (n <= 0) return std::string();
      data.append(buf, static_cast<size_t>(n));
    }
    pending_ = data.substr(headerEnd + 4 + length);
    return data.substr(0, headerEnd + 4 + length);
  }

  // The connection's socket, to watch for the server's end of it.
  int Fd() const { return fd_; }

  void Close() {
    if (ssl_) SSL_free(ssl_);
    if (fd_ >= 0) close(fd_);
    if (ctx_) SSL_CTX_free(ctx_);
    ssl_ = nullptr;
    fd_ = -1;
    ctx_ = nullptr;
  }

 private:
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
  std::string pending_;
};

// True when the peer ended the connection before the deadline. Whatever it
// still sends (a TLS alert, session tickets) is read and dropped.
inline bool ClosedBy(int fd, std::chrono::steady_clock::time_point deadline) {
  char buf[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    const ssize_t got = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (got == 0) return true;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;  // reset
  }
}

inline std::string Post(const std::string& path, const std::string& body, const std::string& extra = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

inline std::string Get(const std::string& path, const std::string& method = "GET") {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
}

inline std::string BodyOf(const std::string& response) {
  size_t p = response.find("\r\n\r\n");
  return p == std::string::npos ? std::string() : response.substr(p + 4);
}

inline std::string StatusLineOf(const std::string& response) { return response.substr(0, response.find("\r\n")); }

}  // namespace svctest
