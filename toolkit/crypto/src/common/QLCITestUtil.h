// Helpers shared by the crypto core's tests (header only; never part of the
// library): hex conversion, vector files in the "Key = value" record format,
// test-data paths and temporary files, running the outside tools the tests
// compare with, and a name table of the ciphers.
#pragma once

#include <stdint.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "QLCrypto/QLCrypto.h"
#include "TestTempFolder.h"

namespace qlcitest {

using Bytes = std::vector<uint8_t>;

inline Bytes fromHex(const std::string& hex) {
  Bytes out;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back((uint8_t)(nib(hex[i]) << 4 | nib(hex[i + 1])));
  return out;
}

inline std::string toHex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }

inline std::string sourcePath(const std::string& rel) {
  const char* env = std::getenv("QUELLON_SOURCE_DIR");
  std::string root = env ? env : QUELLON_SOURCE_DIR;
  return root + "/" + rel;
}

// The root of Debian's python3-cryptography-vectors.
inline std::string vectorsDir() {
  const char* env = std::getenv("QUELLON_CRYPTO_VECTORS");
  return env ? env : "/usr/lib/python3/dist-packages/cryptography_vectors";
}

inline std::string dataDir() { return sourcePath("toolkit/crypto/src/Crypto/testdata"); }

// A path in the test program's own temporary folder, removed when it ends.
inline std::string tempPath(const std::string& name) {
  static const std::string folder = quellontest::MakeTempFolder("qlcore_");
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

// Runs a shell command and returns its standard output (empty on failure).
inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

#ifdef QUELLON_PYTHON
// Python's standard output for a script given one data file (empty on
// failure); both files live in the temporary folder while it runs.
inline std::string runPython(const std::string& name, const std::string& script, const std::string& data) {
  const std::string dataPath = tempPath(name + ".txt"), scriptPath = tempPath(name + ".py");
  writeFile(dataPath, Bytes(data.begin(), data.end()));
  writeFile(scriptPath, Bytes(script.begin(), script.end()));
  const std::string out = run(std::string(QUELLON_PYTHON) + " " + scriptPath + " " + dataPath);
  std::remove(dataPath.c_str());
  std::remove(scriptPath.c_str());
  return out;
}
#endif

inline Bytes randomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// One record of a vector file: its fields and the [SECTION] it is in.
struct Record {
  std::string section;
  std::map<std::string, std::string> f;
  bool has(const std::string& k) const { return f.count(k) != 0; }
  const std::string& at(const std::string& k) const { return f.at(k); }
};

// Reads "Name = value" lines; a blank line ends a record; "[X]" starts a
// section; "#" lines are comments.
inline std::vector<Record> readRecords(const std::string& path) {
  std::vector<Record> out;
  std::ifstream in(path);
  std::string line, section;
  Record cur;
  auto flush = [&] {
    if (!cur.f.empty()) out.push_back(cur);
    cur = Record();
    cur.section = section;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) { flush(); continue; }
    if (line[0] == '#') continue;
    if (line[0] == '[') {
      flush();
      section = line.substr(1, line.find(']') - 1);
      cur.section = section;
      continue;
    }
    size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    cur.f[line.substr(0, eq)] = line.substr(eq + 3);
  }
  flush();
  return out;
}

struct CipherName {
  const char* name;
  int id;
  int keyLen;
};
constexpr CipherName kCipherNames[] = {
    {"SEED", QLC_CIPHER_SEED, 16},       {"AES128", QLC_CIPHER_AES128, 16},
    {"AES256", QLC_CIPHER_AES256, 32},   {"ARIA128", QLC_CIPHER_ARIA128, 16},
    {"ARIA256", QLC_CIPHER_ARIA256, 32}, {"LEA128", QLC_CIPHER_LEA128, 16},
    {"LEA192", QLC_CIPHER_LEA192, 24},   {"LEA256", QLC_CIPHER_LEA256, 32},
};

inline int cipherId(const std::string& name) {
  for (const auto& c : kCipherNames)
    if (name == c.name) return c.id;
  return 0;
}

inline int modeId(const std::string& m) {
  if (m == "ECB") return QLC_MODE_ECB;
  if (m == "CBC") return QLC_MODE_CBC;
  if (m == "OFB") return QLC_MODE_OFB;
  if (m == "CFB") return QLC_MODE_CFB;
  if (m == "CTR") return QLC_MODE_CTR;
  return 0;
}

// Deterministic pseudo-random bytes for reproducible cases.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  Bytes bytes(size_t n) {
    Bytes b(n);
    for (auto& x : b) x = (uint8_t)next();
    return b;
  }
  int below(int n) { return (int)(next() % (uint64_t)n); }
};

}  // namespace qlcitest
