// Test support for the relay channel: certificates made by the openssl
// command line once per test program, and relay peers (our tls_peer.py or
// openssl s_server) run as child processes on 127.0.0.1 at a port they pick
// themselves, read through a pipe and stopped by pid.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace relaytest {

inline std::string SourceDir() { return QUELLON_SOURCE_DIR; }

// The folder of certificates from relay/tests/make_fixtures.sh, made on
// first use; empty when making them failed.
// The folder goes when the test program ends.
inline const std::string& Fixtures() {
  struct Folder {
    std::string made, ready;
    Folder() {
      const char* t = std::getenv("TMPDIR");
      std::string d = std::string(t && *t ? t : "/tmp") + "/quellon_relayXXXXXX";
      if (!mkdtemp(&d[0])) return;
      made = d;
      std::string cmd = "bash " + SourceDir() + "/relay/tests/make_fixtures.sh " + d + " >/dev/null";
      if (std::system(cmd.c_str()) == 0) ready = d;
    }
    ~Folder() {
      std::error_code ignored;
      if (!made.empty()) std::filesystem::remove_all(made, ignored);
    }
  };
  static const Folder folder;
  return folder.ready;
}

inline int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// A child process whose standard output and error we read and whose
// standard input we hold open until it is stopped.
class Peer {
 public:
  Peer() = default;
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() { Stop(); }

  // Starts argv[0] with argv and waits up to 30 s for a line beginning
  // with `ready` ("PORT " for tls_peer.py, "ACCEPT " for s_server); the port
  // is the number after its last ':' or space. False when it did not come.
  bool Start(const std::vector<std::string>& argv, const std::string& ready) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (pipe2(in, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    out_ = out[0];
    in_ = in[1];
    if (pid_ < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      size_t at = output_.find(ready);
      if (at != std::string::npos) {
        size_t eol = output_.find('\n', at);
        if (eol != std::string::npos) {
          std::string line = output_.substr(at, eol - at);
          size_t sep = line.find_last_of(": ");
          port_ = std::atoi(line.c_str() + sep + 1);
          return port_ > 0;
        }
      }
      if (!ReadSome(deadline)) return false;
    }
  }

  // Waits up to `seconds` for the peer to end by itself, then stops it;
  // answers everything it wrote.
  const std::string& Finish(int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (out_ >= 0 && ReadSome(deadline)) {
    }
    Stop();
    return output_;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        usleep(10000);
      }
      pid_ = -1;
    }
    if (out_ >= 0) {
      close(out_);
      out_ = -1;
    }
    if (in_ >= 0) {
      close(in_);
      in_ = -1;
    }
  }

  int Port() const { return port_; }
  const std::string& Output() const { return output_; }

  // Reads on until `count` lines begin with `prefix`; false when they have
  // not come within `seconds`.
  bool Await(const std::string& prefix, int count = 1, int seconds = 30);

 private:
  // Reads what is there before the deadline; false at the end of the
  // output or the deadline.
  bool ReadSome(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) return true;
    if (r <= 0) return false;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) {
      close(out_);
      out_ = -1;
      return false;
    }
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  int port_ = 0;
  std::string output_;
};

// Counts the lines of `text` beginning with `prefix`.
inline int Lines(const std::string& text, const std::string& prefix) {
  int n = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0) ++n;
    at = eol + 1;
  }
  return n;
}

inline bool Peer::Await(const std::string& prefix, int count, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (Lines(output_, prefix) < count) {
    if (!ReadSome(deadline)) return false;
  }
  return true;
}

// A relay address where a connect stays under way: a listener on 127.0.0.1
// (at a free port the transfer library takes, 1024 to 9200) that never
// accepts, its queue filled by connections of its own. The system leaves
// every further SYN unanswered, so a connect to it waits in SYN_SENT until
// its caller's deadline or until its caller is told to give up.
class UnansweredListener {
 public:
  UnansweredListener() = default;
  UnansweredListener(const UnansweredListener&) = delete;
  UnansweredListener& operator=(const UnansweredListener&) = delete;
  ~UnansweredListener() {
    for (int f : fillers_) close(f);
    if (fd_ >= 0) close(fd_);
  }

  // False when no port could be had or the queue did not fill within 30 s.
  bool Start() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> ports;
    for (int p = 1024; p <= 9200; ++p) ports.push_back(p);
    std::shuffle(ports.begin(), ports.end(), std::mt19937(std::random_device()()));
    for (int p : ports) {
      at.sin_port = htons(static_cast<uint16_t>(p));
      if (bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
        port_ = p;
        break;
      }
    }
    if (port_ == 0 || listen(fd_, 1) != 0) return false;
    // Each connect either joins the queue (on the loopback it completes at
    // once) or finds it full: its SYN is dropped. One whose SYN went
    // unanswered twice was refused room that nobody can free (nothing is
    // accepted), so from then on every connect waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fillers_.size() < 64) {
      int f = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (f < 0) return false;
      fillers_.push_back(f);
      if (connect(f, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) continue;
      if (errno != EINPROGRESS) return false;
      for (;;) {
        pollfd p{f, POLLOUT, 0};
        if (poll(&p, 1, 10) > 0) {
          int err = 0;
          socklen_t n = sizeof err;
          if (getsockopt(f, SOL_SOCKET, SO_ERROR, &err, &n) != 0 || err != 0) return false;
          break;
        }
        tcp_info info{};
        socklen_t n = sizeof info;
        if (getsockopt(f, IPPROTO_TCP, TCP_INFO, &info, &n) == 0 && info.tcpi_state == TCP_SYN_SENT &&
            info.tcpi_retransmits >= 2) {
          return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
      }
    }
    return false;
  }

  int Port() const { return port_; }

  // Waits up to `seconds` for a connect to the listener that is under way
  // and was not reported before (its socket's inode), 0 when none came.
  unsigned long AwaitConnect(int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      for (unsigned long inode : Connecting()) {
        if (reported_.insert(inode).second) return inode;
      }
      if (std::chrono::steady_clock::now() > deadline) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Waits up to `seconds` until the connect `inode` is no longer under way.
  bool AwaitEnded(unsigned long inode, int seconds = 10) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      if (!Connecting().count(inode)) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  // The sockets (by inode) the system lists in SYN_SENT towards the
  // listener, its own fillers left out.
  std::set<unsigned long> Connecting() const {
    char to[32];
    snprintf(to, sizeof to, "%08X:%04X", static_cast<unsigned>(htonl(INADDR_LOOPBACK)), port_);
    std::set<unsigned long> own, found;
    for (int f : fillers_) {
      struct stat st {};
      if (fstat(f, &st) == 0) own.insert(static_cast<unsigned long>(st.st_ino));
    }
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);  // the column names
    while (std::getline(tcp, line)) {
      std::istringstream f(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (remote == to && state == "02" && inode != 0 && !own.count(inode)) found.insert(inode);
    }
    return found;
  }

  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
  std::set<unsigned long> reported_;
};

// Runs `command` (a shell command line) with `input` on its standard input
// and gives its standard output, one string a line; `ok` is false when it
// did not exit with 0.
inline std::vector<std::string> RunLines(const std::string& command, const std::string& input, bool* ok = nullptr) {
  std::vector<std::string> lines;
  const char* t = std::getenv("TMPDIR");
  std::string path = std::string(t && *t ? t : "/tmp") + "/quellon_relay_inXXXXXX";
  int fd = mkstemp(&path[0]);
  if (fd < 0) {
    if (ok) *ok = false;
    return lines;
  }
  size_t done = 0;
  while (done < input.size()) {
    ssize_t n = write(fd, input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  FILE* p = popen(("(" + command + ") < " + path).c_str(), "r");
  std::string out;
  if (p) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  }
  int status = p ? pclose(p) : -1;
  unlink(path.c_str());
  if (ok) *ok = status == 0 && done == input.size();
  size_t at = 0;
  while (at < out.size()) {
    size_t eol = out.find('\n', at);
    if (eol == std::string::npos) eol = out.size();
    lines.push_back(out.substr(at, eol - at));
    at = eol + 1;
  }
  return lines;
}

inline std::string Hex(const void* data, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

inline std::string Hex(const std::string& s) { return Hex(s.data(), s.size()); }

inline std::string Unhex(const std::string& hex) {
  std::string s;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) s += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return s;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A user's certificates as the relay moves them, made by the openssl command
// line into `dir`: leaves of a CA with the key usages the toolkit sorts PFX
// certificates by, signing (sign.der, sign.crt) and key management (km.der,
// km.crt), each with its PKCS#8 key file encrypted under "keypw" with the
// PBKDF2 PRF the toolkit reads, HMAC-SHA1 (sign.key,
// km.key) and its plain PEM key (sign.pem, km.pem). False when openssl failed.
inline bool MakeUserCertificates(const std::string& dir) {
  std::string script =
      "set -e; mkdir -p " + dir + "; cd " + dir + "; "
      "{ openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.pem -out ca.crt -days 30 -subj /CN=relay-ca; "
      "echo keyUsage=critical,digitalSignature,nonRepudiation > sign.ext; "
      "echo keyUsage=critical,keyEncipherment > km.ext; "
      "for n in sign km; do "
      "openssl req -newkey rsa:2048 -nodes -keyout $n.pem -out $n.csr -subj /CN=$n; "
      "openssl x509 -req -in $n.csr -CA ca.crt -CAkey ca.pem -CAcreateserial -days 30 -extfile $n.ext -out $n.crt; "
      "openssl x509 -in $n.crt -outform DER -out $n.der; "
      "openssl pkcs8 -topk8 -in $n.pem -outform DER -out $n.key -v2 aes-128-cbc -v2prf hmacWithSHA1 -passout pass:keypw; "
      "done; } >/dev/null 2>&1";
  return std::system(("bash -c '" + script + "'").c_str()) == 0;
}

}  // namespace relaytest
