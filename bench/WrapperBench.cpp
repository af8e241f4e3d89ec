// The web toolkit's session wrapper next to the PKI toolkit called
// directly, in the same run:
// - CMS SignedData of 1 KB with an RSA-2048 key file (SEED-CBC PBES2, made by
//   openssl): a fresh QLWPQLToolkit per signature (context opened and closed,
//   output Base64-encoded) against QLT_CMS_SignedData on one long-lived
//   context; x_time = wrapper time / direct time, target at most 1.05.
// - SHA-256 of 100 MB: CRYPT_GenerateMassHash (pieces of 10240 bytes)
//   against one QLT_CRYPT_GenerateHASH call, and OpenSSL's EVP_Digest for
//   reference; x_ref = direct time / wrapper time, target at least 0.95.
// Times are thread CPU time; nothing here asserts speed.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "QLWPQLToolkit.h"
#include "SigningBenchFixture.h"

namespace {

using benchfx::Bytes;
using benchfx::CpuNanos;
using benchfx::PerIteration;
using qlwtoolkitV2::_UString;
using qlwtoolkitV2::QLWPQLToolkit;

// Encrypts the key file in fixture() and is passed to both signing calls; sizeof minus 1 leaves
// out the terminating null.
const char kPassword[] = "bench-password";

// The direct call's CPU time per signature. It stays 0, and no ratio is reported, unless the
// long-lived-context benchmark runs before the wrapper one, as the registration order below
// arranges.
double& signReference() {
  static double t = 0;
  return t;
}

// The same pairing for hashing: set by the GenerateHASH benchmark and read by GenerateMassHash,
// which is registered after it.
double& hashReference() {
  static double t = 0;
  return t;
}

struct Fixture {
  Bytes cert, keyFile, document, mass;
};

// Built on first use and shared by every benchmark, so the openssl commands and the 100 MB fill
// run once per process, before any timing starts.
const Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    benchfx::SigningIdentity id = benchfx::MakeSigningIdentity("wrap", kPassword);
    x.cert = id.cert;
    x.keyFile = id.keyFile;
    x.document.resize(1024);
    // Byte i is i*7+1 truncated to 8 bits, e.g. byte 36 is 253.
    for (size_t i = 0; i < x.document.size(); ++i) x.document[i] = static_cast<unsigned char>(i * 7 + 1);
    x.mass.resize(100u * 1024 * 1024);
    // Byte i is i ^ (i >> 9) truncated, e.g. i = 512 gives 513, stored as 1.
    for (size_t i = 0; i < x.mass.size(); ++i) x.mass[i] = static_cast<unsigned char>(i ^ (i >> 9));
    return x;
  }();
  return f;
}

// Borrows the vector's storage without copying it, so b must outlive the returned _UString;
// const_cast is needed because the field is non-const.
_UString view(const Bytes& b) {
  _UString u;
  u.data = const_cast<unsigned char*>(b.data());
  u.length = static_cast<uint32_t>(b.size());
  return u;
}

void BM_Wrapper_SignedData1K_QLT_LongLivedContext(benchmark::State& state) {
  const Fixture& f = fixture();
  // Local copies give the direct call non-const pointers.
  Bytes cert = f.cert, key = f.keyFile, doc = f.document;
  _QLT_API_CTX* c = nullptr;
  QLT_API_InitAPI(&c, nullptr);
  double start = CpuNanos();
  for (auto _ : state) {
    void* out = nullptr;
    unsigned int len = 0;
    // Passes the same 1113 and 70 as the wrapper benchmark, so both do the same signing work.
    int rc = QLT_CMS_SignedData(c, 1113, 70, (unsigned char*)kPassword, int(sizeof kPassword - 1), cert.data(),
                                int(cert.size()), key.data(), int(key.size()), doc.data(), int(doc.size()), &out, &len);
    if (rc != 0) state.SkipWithError("QLT_CMS_SignedData failed");
    // The output is freed on every iteration, including after a failure.
    QLT_API_Free(&out);
  }
  signReference() = PerIteration(start, state);
  QLT_API_FinishAPI(&c);
}

void BM_Wrapper_SignedData1K_FreshWrapper(benchmark::State& state) {
  const Fixture& f = fixture();
  _UString password;
  password.data = (unsigned char*)kPassword;
  password.length = sizeof kPassword - 1;
  double start = CpuNanos();
  for (auto _ : state) {
    // Constructed inside the loop, so each signature also pays for opening and closing the
    // context.
    QLWPQLToolkit w;
    std::string b64;
    if (w.CMS_SignedData(1113, 70, password, view(f.cert), view(f.keyFile), view(f.document), b64) != 0)
      state.SkipWithError("CMS_SignedData failed");
    benchmark::DoNotOptimize(b64.data());
  }
  double ours = PerIteration(start, state);
  if (signReference() > 0) {
    // For example, 10.4 ms against 10.0 ms gives 1.04, within the 1.05 limit.
    state.counters["x_time"] = ours / signReference();
    state.counters["target_max"] = 1.05;
  }
}

void BM_Wrapper_SHA256_100MB_OpenSSL_EVP_Digest(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    unsigned char md[32];
    unsigned int n = 0;
    // Reference figure only; no ratio is derived from it.
    EVP_Digest(f.mass.data(), f.mass.size(), md, &n, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.mass.size()));
}

void BM_Wrapper_SHA256_100MB_QLT_GenerateHASH(benchmark::State& state) {
  const Fixture& f = fixture();
  _QLT_API_CTX* c = nullptr;
  QLT_API_InitAPI(&c, nullptr);
  double start = CpuNanos();
  for (auto _ : state) {
    unsigned char* out = nullptr;
    int len = 0;
    // A single call covers the whole buffer; its 104,857,600 bytes fit in an int.
    if (QLT_CRYPT_GenerateHASH(c, 221, f.mass.data(), int(f.mass.size()), &out, &len) != 0)
      state.SkipWithError("QLT_CRYPT_GenerateHASH failed");
    void* v = out;
    QLT_API_Free(&v);
  }
  hashReference() = PerIteration(start, state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.mass.size()));
  QLT_API_FinishAPI(&c);
}

void BM_Wrapper_SHA256_100MB_GenerateMassHash(benchmark::State& state) {
  const Fixture& f = fixture();
  double start = CpuNanos();
  for (auto _ : state) {
    QLWPQLToolkit w;
    _UString out;
    if (w.CRYPT_GenerateMassHash(221, view(f.mass), &out) != 0) state.SkipWithError("CRYPT_GenerateMassHash failed");
    out.Release();
  }
  double ours = PerIteration(start, state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.mass.size()));
  if (hashReference() > 0) {
    // Inverted against x_time: direct divided by wrapper, so 300 ms direct and 310 ms wrapper give
    // 0.97, which meets 0.95.
    state.counters["x_ref"] = hashReference() / ours;
    state.counters["target"] = 0.95;
  }
}

}  // namespace

// The order matters: each direct benchmark must run before the wrapper benchmark that reads its
// reference.
BENCHMARK(BM_Wrapper_SignedData1K_QLT_LongLivedContext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wrapper_SignedData1K_FreshWrapper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wrapper_SHA256_100MB_OpenSSL_EVP_Digest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wrapper_SHA256_100MB_QLT_GenerateHASH)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wrapper_SHA256_100MB_GenerateMassHash)->Unit(benchmark::kMillisecond);
