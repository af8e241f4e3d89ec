// Field products (multiply, then the fixed reduction, as the binary curves
// take them) and inversions in GF(2^163) and GF(2^233), on the carry-less
// multiply and on the portable path, next to OpenSSL's BN_GF2m_mod_mul and
// BN_GF2m_mod_inv on the same operands. "x_openssl" is our time over
// OpenSSL's (below 1 is faster).
#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <chrono>
#include <random>
#include <vector>

#include "Crypto/GF2m.h"

namespace {

struct Field {
  int m;
  std::vector<int> terms;  // every exponent of the field polynomial
  int (*reduce)(ENUM*, const ENUM*);
};

const Field kF163 = {163, {163, 7, 6, 3, 0}, gf2m_reduction_163};
const Field kF233 = {233, {233, 74, 0}, gf2m_reduction_233};

struct Operands {
  ENUM a, b, f, r;
  BIGNUM *ba, *bb, *bf, *br;
  BN_CTX* ctx;
};

void randomElement(ENUM* e, BIGNUM* b, int m, std::mt19937* rng) {
  BN_zero(b);
  for (int i = 0; i < m; ++i)
    if ((*rng)() & 1) BN_set_bit(b, i);
  BN_set_bit(b, 0);
  std::vector<unsigned char> buf(BN_num_bytes(b));
  BN_bn2bin(b, buf.data());
  C_U8ToENUM(e, buf.data(), (int)buf.size());
}

Operands* make(const Field& f) {
  std::mt19937 rng(163);
  auto* o = new Operands;
  o->ctx = BN_CTX_new();
  o->ba = BN_new();
  o->bb = BN_new();
  o->bf = BN_new();
  o->br = BN_new();
  randomElement(&o->a, o->ba, f.m, &rng);
  randomElement(&o->b, o->bb, f.m, &rng);
  o->f.len = 0;
  o->f.sign = 0;
  for (int t : f.terms) {
    C_NUM_BitSet(&o->f, t);
    BN_set_bit(o->bf, t);
  }
  return o;
}

void release(Operands* o) {
  BN_free(o->ba);
  BN_free(o->bb);
  BN_free(o->bf);
  BN_free(o->br);
  BN_CTX_free(o->ctx);
  delete o;
}

template <typename F>
double secondsPerCall(F f, int calls) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / calls;
}

// The four limbs of an element, as the curve code holds a coordinate.
void toLimbs(uint64_t* r, const ENUM* a) {
  for (int i = 0; i < 4; ++i)
    r[i] = (2 * i < a->len ? a->data[2 * i] : 0) | (uint64_t)(2 * i + 1 < a->len ? a->data[2 * i + 1] : 0) << 32;
}

void run(benchmark::State& state, const Field& f, bool invert, QLCI_GF2M_Impl impl, bool limbs = false) {
  if (QLCI_GF2M_ForceImpl(impl) != impl) {
    state.SkipWithError("carry-less multiply not available");
    return;
  }
  Operands* o = make(f);
  uint64_t la[4], lb[4], lr[4];
  toLimbs(la, &o->a);
  toLimbs(lb, &o->b);
  auto quellon = [&] {
    if (limbs) {
      if (invert) gf2m233_inv(lr, la);
      else gf2m233_mul(lr, la, lb);
      for (int i = 0; i < 4; ++i) {
        o->r.data[2 * i] = (uint32_t)lr[i];
        o->r.data[2 * i + 1] = (uint32_t)(lr[i] >> 32);
      }
      o->r.len = 8;
      while (o->r.len > 0 && o->r.data[o->r.len - 1] == 0) --o->r.len;
    } else if (invert) {
      gf2m_inv_mod_element(&o->r, &o->a, &o->f);
    } else {
      gf2m_mult_fast(&o->r, &o->a, &o->b);
      f.reduce(&o->r, &o->r);
    }
  };
  auto openssl = [&] {
    if (invert) BN_GF2m_mod_inv(o->br, o->ba, o->bf, o->ctx);
    else BN_GF2m_mod_mul(o->br, o->ba, o->bb, o->bf, o->ctx);
  };
  quellon();
  openssl();
  std::vector<unsigned char> buf(BN_num_bytes(o->br));
  BN_bn2bin(o->br, buf.data());
  ENUM check;
  C_U8ToENUM(&check, buf.data(), (int)buf.size());
  if (C_NUM_UComp(&check, &o->r) != 0) state.SkipWithError("results differ from OpenSSL");
  for (auto _ : state) quellon();
  const int calls = invert ? 2000 : 200000;
  const double theirs = secondsPerCall(openssl, calls);
  const double mine = secondsPerCall(quellon, calls);
  state.counters["x_openssl"] = mine / theirs;
  QLCI_GF2M_ForceImpl(QLCI_GF2M_IMPL_AUTO);
  release(o);
}

void BM_GF2m163_MulMod_Clmul(benchmark::State& s) { run(s, kF163, false, QLCI_GF2M_IMPL_CLMUL); }
void BM_GF2m163_MulMod_Portable(benchmark::State& s) { run(s, kF163, false, QLCI_GF2M_IMPL_PORTABLE); }
void BM_GF2m163_Inv_Clmul(benchmark::State& s) { run(s, kF163, true, QLCI_GF2M_IMPL_CLMUL); }
void BM_GF2m163_Inv_Portable(benchmark::State& s) { run(s, kF163, true, QLCI_GF2M_IMPL_PORTABLE); }
void BM_GF2m233_MulMod_Clmul(benchmark::State& s) { run(s, kF233, false, QLCI_GF2M_IMPL_CLMUL); }
void BM_GF2m233_MulMod_Portable(benchmark::State& s) { run(s, kF233, false, QLCI_GF2M_IMPL_PORTABLE); }
void BM_GF2m233_Inv_Clmul(benchmark::State& s) { run(s, kF233, true, QLCI_GF2M_IMPL_CLMUL); }
void BM_GF2m233_Inv_Portable(benchmark::State& s) { run(s, kF233, true, QLCI_GF2M_IMPL_PORTABLE); }
void BM_GF2m233_MulModLimbs_Clmul(benchmark::State& s) { run(s, kF233, false, QLCI_GF2M_IMPL_CLMUL, true); }
void BM_GF2m233_MulModLimbs_Portable(benchmark::State& s) { run(s, kF233, false, QLCI_GF2M_IMPL_PORTABLE, true); }
void BM_GF2m233_InvLimbs_Clmul(benchmark::State& s) { run(s, kF233, true, QLCI_GF2M_IMPL_CLMUL, true); }

}  // namespace

BENCHMARK(BM_GF2m163_MulMod_Clmul)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_GF2m163_MulMod_Portable)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_GF2m163_Inv_Clmul)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GF2m163_Inv_Portable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GF2m233_MulMod_Clmul)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_GF2m233_MulMod_Portable)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_GF2m233_Inv_Clmul)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GF2m233_Inv_Portable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GF2m233_MulModLimbs_Clmul)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_GF2m233_MulModLimbs_Portable)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_GF2m233_InvLimbs_Clmul)->Unit(benchmark::kMicrosecond);
