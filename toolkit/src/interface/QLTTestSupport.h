// Helpers of the interface tests (header only, never in the library): hex,
// a context that closes itself, the last error of a context, temporary
// files, and the outside answers of testdata/qlt_reference.py, openssl and
// rhash. A tool that does not run fails the test that needs it.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "TestTempFolder.h"
#include "interface/QLToolkit.h"

namespace qlttest {

using Bytes = std::vector<unsigned char>;

inline std::string hex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }
inline std::string hex(const std::string& s) {
  return hex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

inline Bytes fromHex(const std::string& h) {
  Bytes out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back((unsigned char)std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// A short DER writer for building test structures: one TLV (lengths up to
// 65535), parts back to back, an OBJECT IDENTIFIER from its dotted text.
inline Bytes tlv(int tag, const Bytes& body) {
  Bytes out{(unsigned char)tag};
  size_t n = body.size();
  if (n < 0x80) {
    out.push_back((unsigned char)n);
  } else if (n < 0x100) {
    out.push_back(0x81);
    out.push_back((unsigned char)n);
  } else {
    out.push_back(0x82);
    out.push_back((unsigned char)(n >> 8));
    out.push_back((unsigned char)n);
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes oidDer(const std::string& text) {
  std::vector<unsigned long> arcs;
  size_t start = 0;
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string::npos) dot = text.size();
    arcs.push_back(std::stoul(text.substr(start, dot - start)));
    start = dot + 1;
  }
  Bytes body{(unsigned char)(arcs[0] * 40 + arcs[1])};
  for (size_t i = 2; i < arcs.size(); ++i) {
    Bytes chunk;
    unsigned long a = arcs[i];
    chunk.push_back(a & 0x7f);
    while (a >>= 7) chunk.push_back(0x80 | (a & 0x7f));
    body.insert(body.end(), chunk.rbegin(), chunk.rend());
  }
  return tlv(6, body);
}

inline Bytes pseudoRandom(unsigned seed, size_t n) {
  Bytes b(n);
  unsigned long long s = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (auto& x : b) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    x = (unsigned char)(s >> 24);
  }
  return b;
}

// A context for one test, released at its end.
struct Ctx {
  _QLT_API_CTX* c = nullptr;
  Ctx() { EXPECT_EQ(QLT_API_InitAPI(&c, nullptr), 0); }
  ~Ctx() { QLT_API_FinishAPI(&c); }
  operator _QLT_API_CTX*() const { return c; }
};

struct LastError {
  int code;
  std::string message;
  std::string trace;  // "(none)" when the context holds no trace
};

inline LastError lastError(_QLT_API_CTX* ctx) {
  LastError e;
  char* msg = nullptr;
  e.code = QLT_API_GetLastError(ctx, &msg);
  e.message = msg ? msg : "(null)";
  QLT_API_Free(reinterpret_cast<void**>(&msg));
  char* trace = nullptr;
  QLT_API_GetLastDebugError(ctx, &trace);
  e.trace = trace ? trace : "(none)";
  QLT_API_Free(reinterpret_cast<void**>(&trace));
  return e;
}

// The two zero bytes every output carries after its data (an output
// allocated too short shows under the address sanitizer).
inline bool endsInTwoZeros(const void* p, int len) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return b != nullptr && len >= 0 && b[len] == 0 && b[len + 1] == 0;
}

// A path in the test program's own temporary folder, removed when it ends.
inline std::string tempPath(const std::string& name) {
  static const std::string folder = quellontest::MakeTempFolder("qlt_");
  return folder + "/" + name;
}

inline void writeFile(const std::string& path, const Bytes& b) {
  std::ofstream o(path, std::ios::binary);
  o.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard output of a shell command; a failing command fails the test.
inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run: " << cmd;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  if (status != 0) ADD_FAILURE() << "failed (" << status << "): " << cmd;
  return out;
}

// A folder of fixtures made by `command` (which gets the folder as its last
// argument), shared by every test program of this build. CTest starts one
// process per test, so a fixture made "once per program" would be remade for
// each test; here it is made once and kept for `maxAgeSeconds`, after which
// it is remade (fixtures with times relative to the clock stay valid that
// long). `script` is hashed into the folder name, so an edited script makes
// a fresh folder. Concurrent test processes wait on one lock file.
inline std::string sharedFixtureDir(const std::string& name, const std::string& script,
                                    const std::string& command, long maxAgeSeconds = 900) {
  std::ifstream in(script, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string base = std::string(QUELLON_BINARY_DIR) + "/test-fixtures";
  ::mkdir(base.c_str(), 0700);
  std::string dir = base + "/" + name + "_" + std::to_string(std::hash<std::string>()(text));
  int lock = ::open((dir + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    ADD_FAILURE() << "cannot lock " << dir;
    if (lock >= 0) ::close(lock);
    return dir;
  }
  struct stat st {};
  bool fresh = ::stat((dir + "/.done").c_str(), &st) == 0 &&
               std::time(nullptr) - st.st_mtime < maxAgeSeconds;
  if (!fresh) {
    run("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    run(command + " '" + dir + "'");
    std::ofstream(dir + "/.done") << "made\n";
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return dir;
}

// Answers of the Python reference, one per request line.
inline std::vector<std::string> reference(const std::vector<std::string>& requests) {
  std::string in = tempPath("ref_requests.txt");
  {
    std::ofstream o(in);
    for (const auto& r : requests) o << r << "\n";
  }
  std::string out = run(std::string(QUELLON_PYTHON) + " " + QUELLON_SOURCE_DIR +
                        "/toolkit/src/interface/testdata/qlt_reference.py < " + in);
  ::unlink(in.c_str());
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] == '\n') {
      lines.push_back(out.substr(start, i - start));
      start = i + 1;
    }
  EXPECT_EQ(lines.size(), requests.size()) << "the reference answered too few requests";
  lines.resize(requests.size());
  return lines;
}

}  // namespace qlttest
