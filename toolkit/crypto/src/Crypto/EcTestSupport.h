// Helpers of the elliptic-curve tests (header only, never in the library):
// curve names of the published vector files and OpenSSL, hex to scalars
// and points, and signing and verifying on bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Crypto/BigNum.h"
#include "Crypto/ecc.h"
#include "Crypto/ecdsa.h"
#include "QLCrypto/DigestMacLayer.h"
#include "common/QLCITestUtil.h"

namespace ectest {

using qlcitest::Bytes;

struct CurveName {
  int id;
  const char* cavp;     // name in the CAVP files
  const char* openssl;  // OpenSSL's short name
};

constexpr CurveName kCurveNames[] = {
    {1, "", "secp160r1"},    {2, "P-192", "prime192v1"}, {3, "P-224", "secp224r1"},  {4, "P-256", "prime256v1"},
    {5, "B-163", "sect163r2"}, {6, "B-233", "sect233r1"}, {8, "K-163", "sect163k1"}, {9, "K-233", "sect233k1"},
    {11, "", "c2pnb163v1"},  {12, "P-384", "secp384r1"},
};

inline int idForCavp(const std::string& name) {
  for (const auto& c : kCurveNames)
    if (*c.cavp && name == c.cavp) return c.id;
  return 0;
}

inline const char* opensslName(int id) {
  for (const auto& c : kCurveNames)
    if (c.id == id) return c.openssl;
  return "";
}

// Hash id of a CAVP hash name ("SHA-256"), 0 when unknown.
inline int hashIdFor(const std::string& name) {
  if (name == "SHA-1") return 220;
  if (name == "SHA-224") return 231;
  if (name == "SHA-256") return 221;
  if (name == "SHA-384") return 222;
  if (name == "SHA-512") return 223;
  return 0;
}

inline Bytes digest(int hashId, const Bytes& msg) {
  uint8_t out[64];
  int n = 0;
  EXPECT_EQ(0, QLCI_DigestData(hashId, msg.data(), int(msg.size()), out, &n));
  return Bytes(out, out + n);
}

// Heap ENUM (4 KB each), wiped on release.
struct Num {
  std::unique_ptr<ENUM> p{new ENUM()};
  ENUM* operator->() { return p.get(); }
  ENUM* get() { return p.get(); }
  const ENUM* get() const { return p.get(); }
};

inline Num numHex(const std::string& hex) {
  Num n;
  std::string h = hex.size() % 2 ? "0" + hex : hex;
  Bytes b = qlcitest::fromHex(h);
  C_U8ToENUM(n.get(), b.data(), int(b.size()));
  return n;
}

inline std::string numToHex(const ENUM* a, int bytes) {
  Bytes b(size_t(4 * ENUM_MAX_WORDS));
  int n = C_ENUMToU8(b.data(), a);
  Bytes out(size_t(bytes), 0);
  if (n > bytes) return "overflow";
  std::memcpy(out.data() + (bytes - n), b.data(), size_t(n));
  return qlcitest::toHex(out);
}

// Hex as exactly `bytes` bytes; false when the value does not fit.
inline bool fixedHex(Bytes* out, std::string hex, int bytes) {
  while (hex.size() > 1 && hex[0] == '0' && int(hex.size()) > 2 * bytes) hex.erase(0, 1);
  if (hex.size() % 2) hex = "0" + hex;
  Bytes b = qlcitest::fromHex(hex);
  if (int(b.size()) > bytes) return false;
  out->assign(size_t(bytes - int(b.size())), 0);
  out->insert(out->end(), b.begin(), b.end());
  return true;
}

// X || Y from hex coordinates; false when either is longer than the field.
inline bool xyHex(Bytes* xy, const std::string& qx, const std::string& qy, const ECC_CURVE* C) {
  Bytes x, y;
  if (!fixedHex(&x, qx, C->fieldBytes) || !fixedHex(&y, qy, C->fieldBytes)) return false;
  *xy = x;
  xy->insert(xy->end(), y.begin(), y.end());
  return true;
}

inline std::string pointHex(const ECC_POINT& P, const ECC_CURVE* C) {
  if (P.infinity) return "infinity";
  Bytes xy(size_t(2 * C->fieldBytes));
  ecc_point_to_bytes(xy.data(), &P, C);
  return qlcitest::toHex(xy);
}

// An instantiated generator for the curve.
struct Drbg {
  DRBG_CTX ctx;
  explicit Drbg(const ECC_CURVE* C) { EXPECT_EQ(0, QLCI_EC_SeedDrbg(&ctx, C)); }
  ~Drbg() { QLCI_DRBG_CTX_QLCI_SecureZeroMemory(&ctx); }
};

}  // namespace ectest
