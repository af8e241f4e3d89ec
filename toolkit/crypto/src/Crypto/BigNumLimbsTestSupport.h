// Helpers of the fixed-size Montgomery kernel tests: numbers as vectors of
// little-endian 64-bit limbs, crossed to and from the big-number library,
// and the library's own modular arithmetic as the reference.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Crypto/BigNum.h"
#include "Crypto/BigNumUtil.h"

namespace limbtest {

typedef std::vector<uint64_t> Limbs;

inline std::unique_ptr<ENUM> num(const Limbs& v) {
  std::unique_ptr<ENUM> r(new ENUM);
  std::memset(r.get(), 0, sizeof(ENUM));
  fromLimbs(r.get(), v.data(), (int)v.size());
  return r;
}

inline Limbs limbs(const ENUM* a, int n) {
  Limbs v(n);
  toLimbs(v.data(), n, a);
  return v;
}

inline int bitLen(const Limbs& e) {
  for (int i = (int)e.size() - 1; i >= 0; --i)
    if (e[i]) return 64 * i + 64 - __builtin_clzll(e[i]);
  return 0;
}

// 2^bits mod m, as many limbs as m.
inline Limbs powerOfTwoMod(int bits, const Limbs& m) {
  std::unique_ptr<ENUM> t(new ENUM), r(new ENUM);
  std::memset(t.get(), 0, sizeof(ENUM));
  std::memset(r.get(), 0, sizeof(ENUM));
  EXPECT_EQ(0, C_NUM_BitSet(t.get(), bits));
  EXPECT_EQ(1, C_Mod(r.get(), t.get(), num(m).get()));  // 1: done
  return limbs(r.get(), (int)m.size());
}

// x^e mod m by plain square-and-multiply over C_MulMod, as many limbs as m.
inline Limbs libraryPow(const Limbs& x, const Limbs& e, const Limbs& m) {
  auto mm = num(m), xx = num(x);
  std::unique_ptr<ENUM> acc(new ENUM), tmp(new ENUM);
  std::memset(acc.get(), 0, sizeof(ENUM));
  std::memset(tmp.get(), 0, sizeof(ENUM));
  acc->len = 1;
  acc->data[0] = 1;
  for (int i = bitLen(e) - 1; i >= 0; --i) {
    EXPECT_EQ(0, C_MulMod(tmp.get(), acc.get(), acc.get(), mm.get()));
    C_NUM_Copy(acc.get(), tmp.get());
    if ((e[i / 64] >> (i % 64)) & 1) {
      EXPECT_EQ(0, C_MulMod(tmp.get(), acc.get(), xx.get(), mm.get()));
      C_NUM_Copy(acc.get(), tmp.get());
    }
  }
  return limbs(acc.get(), (int)m.size());
}

}  // namespace limbtest
