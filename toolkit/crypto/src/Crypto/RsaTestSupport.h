// Helpers of the RSA and key codec tests: key records on the heap, numbers
// from bytes, DigestInfo prefixes, and the "# Label:" vector files of the
// PKCS#1 example sets (labels followed by hex lines).
#pragma once

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Crypto/BigNum.h"
#include "Crypto/BigNumExp.h"
#include "common/QLCITestUtil.h"
#include "Crypto/RSA.h"
#include "Crypto/SHA1.h"
#include "Crypto/SHA256.h"
#include "Crypto/SHA512.h"

namespace rsatest {

using qlcitest::Bytes;

// QLCI_RSA_KeyDestroy runs on the record first, then std::free returns the block that newKey got
// from calloc. Both steps are needed, in this order.
struct KeyDeleter {
  void operator()(RSA_KEY* k) const {
    QLCI_RSA_KeyDestroy(k);
    std::free(k);
  }
};
typedef std::unique_ptr<RSA_KEY, KeyDeleter> KeyPtr;
// calloc zeroes the record, so any field a test never sets holds zero bytes rather than
// indeterminate values.
inline KeyPtr newKey() { return KeyPtr(static_cast<RSA_KEY*>(std::calloc(1, sizeof(RSA_KEY)))); }

// Converts the bytes into the number with C_U8ToENUM; the size is narrowed to int.
inline void setNum(ENUM* a, const Bytes& b) { C_U8ToENUM(a, b.data(), int(b.size())); }
inline Bytes numBytes(const ENUM* a) {
  // The buffer is sized for the largest number, 4 bytes per word times ENUM_MAX_WORDS, and is then
  // trimmed to the byte count that C_ENUMToU8 returns.
  Bytes b(4 * ENUM_MAX_WORDS);
  b.resize(size_t(C_ENUMToU8(b.data(), a)));
  return b;
}

inline Bytes hashOf(const std::string& alg, const Bytes& m) {
  // Each digest is written into a 64-byte buffer, the largest size here, and then cut to its
  // algorithm's length. An unknown name returns an empty result.
  Bytes out(64);
  const uint8_t* d = m.data();
  uint32_t n = uint32_t(m.size());
  if (alg == "SHA1") { QLCI_SHA1(out.data(), d, n); out.resize(20); }
  else if (alg == "SHA224") { QLCI_SHA224(out.data(), d, n); out.resize(28); }
  else if (alg == "SHA256") { QLCI_SHA256(out.data(), d, n); out.resize(32); }
  else if (alg == "SHA384") { QLCI_SHA384(out.data(), d, n); out.resize(48); }
  else if (alg == "SHA512") { QLCI_SHA512(out.data(), d, n); out.resize(64); }
  else out.clear();
  return out;
}

inline int hashId(const std::string& alg) {
  // Maps each listed algorithm name to a fixed number; any other name gives 0.
  if (alg == "SHA1") return 220;
  if (alg == "SHA224") return 231;
  if (alg == "SHA256") return 221;
  if (alg == "SHA384") return 222;
  if (alg == "SHA512") return 223;
  return 0;
}

// DigestInfo = the published DER prefix of the hash's AlgorithmIdentifier
// followed by the digest.
inline Bytes digestInfo(const std::string& alg, const Bytes& msg) {
  std::string prefix;
  if (alg == "SHA1") prefix = "3021300906052b0e03021a05000414";
  else if (alg == "SHA224") prefix = "302d300d06096086480165030402040500041c";
  else if (alg == "SHA256") prefix = "3031300d060960864801650304020105000420";
  else if (alg == "SHA384") prefix = "3041300d060960864801650304020205000430";
  else if (alg == "SHA512") prefix = "3051300d060960864801650304020305000440";
  Bytes out = qlcitest::fromHex(prefix);
  Bytes h = hashOf(alg, msg);
  out.insert(out.end(), h.begin(), h.end());
  return out;
}

// One item of a vector file: the text between "# " and the trailing colon, plus the bytes from its
// hex lines.
struct Labelled {
  std::string label;
  Bytes value;
};

// "# Label:" lines open an item; the hex lines after it are its value.
inline std::vector<Labelled> readLabelled(const std::string& path) {
  std::vector<Labelled> out;
  std::ifstream in(path);
  std::string line;
  // open is true while the last pushed item is still collecting hex; close() decodes the gathered
  // text into that item.
  bool open = false;
  std::string hexText;
  auto close = [&] {
    if (open) out.back().value = qlcitest::fromHex(hexText);
    open = false;
    hexText.clear();
  };
  // Trailing CR and space characters are trimmed first, so Windows line ends do not break the ':'
  // test.
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Blank, '#' and '=' lines all end the current item; only a '#' line ending in ':' starts a
    // new one.
    if (line.empty() || line[0] == '#' || line[0] == '=') {
      close();
      if (line.size() > 2 && line[0] == '#' && line.back() == ':') {
        // Drops the first two characters and the colon: "# Modulus:" has 10 characters, so
        // substr(2, 7) gives "Modulus".
        out.push_back(Labelled{line.substr(2, line.size() - 3), Bytes()});
        open = true;
      }
      continue;
    }
    // Hex lines that come before any label are dropped, and spaces inside a line are removed.
    if (open)
      for (char c : line)
        if (c != ' ') hexText += c;
  }
  // Flushes the item still open at end of file.
  close();
  return out;
}

// Walks a PKCS#1 example file: calls onCase(key, items of the case) for
// every case, with the key it belongs to loaded (CRT values included).
template <typename F>
int forEachCase(const std::string& path, const std::string& lastLabel, F onCase) {
  std::vector<Labelled> items = readLabelled(path);
  // One record is reused for every case. The pointer handed to onCase is valid only during that
  // call, because later items overwrite its fields.
  KeyPtr key = newKey();
  // Tells the two kinds of "Exponent" apart: one seen before "Public exponent" fills e, and one
  // seen after it fills d.
  bool pubExpSeen = false;
  std::vector<Labelled> pending;
  int cases = 0;
  for (const Labelled& it : items) {
    const std::string& l = it.label;
    if (l == "Modulus") {
      // A modulus that differs from the current one starts a new key: the old contents are
      // destroyed and pubExpSeen is reset. Repeating the same modulus keeps the key.
      if (numBytes(&key->n) != it.value) {
        QLCI_RSA_KeyDestroy(key.get());
        pubExpSeen = false;
      }
      setNum(&key->n, it.value);
    } else if (l == "Public exponent") {
      setNum(&key->e, it.value);
      pubExpSeen = true;
    } else if (l == "Exponent") {
      setNum(pubExpSeen ? &key->d : &key->e, it.value);
    } else if (l == "Prime 1") setNum(&key->p, it.value);
    else if (l == "Prime 2") setNum(&key->q, it.value);
    else if (l == "Prime exponent 1") setNum(&key->dP, it.value);
    else if (l == "Prime exponent 2") setNum(&key->dQ, it.value);
    else if (l == "Coefficient") setNum(&key->qInv, it.value);
    else {
      // Any other label belongs to the current case. The case is delivered when the lastLabel item
      // arrives, so items after the final lastLabel are never passed on.
      pending.push_back(it);
      if (l == lastLabel) {
        onCase(key.get(), pending);
        ++cases;
        pending.clear();
      }
    }
  }
  return cases;
}

inline const Bytes& field(const std::vector<Labelled>& items, const std::string& label) {
  // Returns the first item with a matching label, or a static empty value if none matches. The
  // returned reference stays valid only as long as items does.
  static const Bytes none;
  for (const Labelled& it : items)
    if (it.label == label) return it.value;
  return none;
}

inline std::string rsaVectors() { return qlcitest::vectorsDir() + "/asymmetric/RSA"; }

#ifdef QUELLON_TEST_HOOKS
// The exponentiation kernels this processor runs, portable first, for
// tests that repeat their checks on each.
inline std::vector<QLCI_BigNumPath> exponentiationPaths() {
  std::vector<QLCI_BigNumPath> out;
  // Keeps each kernel that ForcePath accepts, in the order listed.
  for (QLCI_BigNumPath p : {QLCI_BIGNUM_PATH_PORTABLE, QLCI_BIGNUM_PATH_MULX, QLCI_BIGNUM_PATH_IFMA})
    if (QLCI_BigNumTest_ForcePath(p)) out.push_back(p);
  // Resets to AUTO so the caller is not left on the last kernel probed.
  QLCI_BigNumTest_ForcePath(QLCI_BIGNUM_PATH_AUTO);
  return out;
}

// Forces one kernel for the object's lifetime and restores AUTO in the destructor, including
// during stack unwinding.
struct ForceExpPath {
  explicit ForceExpPath(QLCI_BigNumPath p) { QLCI_BigNumTest_ForcePath(p); }
  ~ForceExpPath() { QLCI_BigNumTest_ForcePath(QLCI_BIGNUM_PATH_AUTO); }
};
#endif

}  // namespace rsatest
