// Shared set-up of the signing benches (ServiceBench.cpp, WrapperBench.cpp,
// LargeRequestBench.cpp, and the certificate part for Pkcs12Bench.cpp):
// thread CPU time per iteration, a free port on 127.0.0.1 for a server of
// the bench's own, and an RSA-2048 signing certificate with its key file
// (PKCS#8, SEED-CBC PBES2) made by the openssl command under a CA of its
// own.
#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace benchfx {

using Bytes = std::vector<unsigned char>;

inline double CpuNanos() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

inline double PerIteration(double start, benchmark::State& state) {
  return (CpuNanos() - start) / double(state.iterations() ? state.iterations() : 1);
}

inline int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

// A socket connected to 127.0.0.1:port whose reads and writes give up
// after timeoutSeconds; -1 when it cannot connect.
inline int ConnectLoopback(int port, int timeoutSeconds) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval tv{timeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Shell commands, run in a scratch folder, that make a CA (ca.key, ca.pem)
// and an RSA-2048 signing certificate under it (sign.key, sign.pem, and
// sign.der).
const std::string kMakeCaAndSigningCert =
    " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj /CN=BenchCA -days 30"
    " -addext basicConstraints=critical,CA:TRUE 2>/dev/null"
    " && openssl req -newkey rsa:2048 -nodes -keyout sign.key -out sign.csr -subj /CN=bench 2>/dev/null"
    " && printf 'keyUsage=critical,digitalSignature,nonRepudiation\\n' > sign.ext"
    " && openssl x509 -req -in sign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile sign.ext"
    " -out sign.pem 2>/dev/null"
    " && openssl x509 -in sign.pem -outform DER -out sign.der";

struct SigningIdentity {
  Bytes cert;     // DER
  Bytes keyFile;  // encrypted PKCS#8 DER under the given password
};

// Made in a scratch folder named after the tag and the process, removed
// afterwards.
inline SigningIdentity MakeSigningIdentity(const std::string& tag, const std::string& password) {
  SigningIdentity x;
  std::string d = "/tmp/qlbench_" + tag + "_" + std::to_string(getpid()) + "/";
  std::string cmd =
      "mkdir -p " + d + " && cd " + d +
      kMakeCaAndSigningCert +
      " && openssl pkcs8 -topk8 -v2 seed-cbc -v2prf hmacWithSHA1 -provider legacy -provider default"
      " -in sign.key -outform DER -passout pass:" +
      password + " -out sign.kf";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot make the bench key file\n");
  x.cert = ReadAll(d + "sign.der");
  x.keyFile = ReadAll(d + "sign.kf");
  std::system(("rm -rf " + d).c_str());
  return x;
}

}  // namespace benchfx
