// Entry of quellon_bench: every *Bench.cpp here registers its benchmarks.
// "--openssl-rsa-sign-child KEYFILE" is the bench re-running itself to time
// OpenSSL under another OPENSSL_ia32cap (RsaBench.cpp).
#include <benchmark/benchmark.h>

#include <cstring>

int QLBench_OpensslRsaSignChild(const char* keyFile);

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--openssl-rsa-sign-child") == 0) return QLBench_OpensslRsaSignChild(argv[2]);
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
