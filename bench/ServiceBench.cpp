// The toolkit object's signing next to the PKI toolkit called directly, in
// the same run: MakeP7SignedData of 1 KB with the selected set (a fresh
// wrapper, the signature, its self-check and the Base64 coding) against
// QLT_CMS_SignedData plus QLT_CMS_VerifySignedData on one long-lived
// context; x_time = toolkit object time / direct time, target at most 1.2.
// Times are thread CPU time; nothing here asserts speed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QLToolkit.h"
#include "QLWTAPIs.h"

namespace {

using Bytes = std::vector<unsigned char>;

const char kPassword[] = "bench-password";

double cpuNanos() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

double perIteration(double start, benchmark::State& state) {
  return (cpuNanos() - start) / double(state.iterations() ? state.iterations() : 1);
}

double& directSignVerify() {
  static double t = 0;
  return t;
}

Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Fixture {
  Bytes cert, keyFile, document;
};

const Fixture& fixture() {
  static Fixture f = [] {
    Fixture x;
    std::string d = "/tmp/qlbench_service_" + std::to_string(getpid()) + "/";
    std::string cmd =
        "mkdir -p " + d + " && cd " + d +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj /CN=BenchCA -days 30"
        " -addext basicConstraints=critical,CA:TRUE 2>/dev/null"
        " && openssl req -newkey rsa:2048 -nodes -keyout sign.key -out sign.csr -subj /CN=bench 2>/dev/null"
        " && printf 'keyUsage=critical,digitalSignature,nonRepudiation\\n' > sign.ext"
        " && openssl x509 -req -in sign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile sign.ext"
        " -out sign.pem 2>/dev/null"
        " && openssl x509 -in sign.pem -outform DER -out sign.der"
        " && openssl pkcs8 -topk8 -v2 seed-cbc -v2prf hmacWithSHA1 -provider legacy -provider default"
        " -in sign.key -outform DER -passout pass:" +
        std::string(kPassword) + " -out sign.kf";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot make the bench key file\n");
    x.cert = readAll(d + "sign.der");
    x.keyFile = readAll(d + "sign.kf");
    std::system(("rm -rf " + d).c_str());
    x.document.resize(1024);
    for (size_t i = 0; i < x.document.size(); ++i) x.document[i] = static_cast<unsigned char>(i * 5 + 3);
    return x;
  }();
  return f;
}

void BM_Service_SignedData1K_QLT_SignAndVerify(benchmark::State& state) {
  const Fixture& f = fixture();
  Bytes cert = f.cert, key = f.keyFile, doc = f.document;
  _QLT_API_CTX* c = nullptr;
  QLT_API_InitAPI(&c, nullptr);
  double start = cpuNanos();
  for (auto _ : state) {
    void* out = nullptr;
    unsigned int len = 0;
    int rc = QLT_CMS_SignedData(c, 1100, 70, (unsigned char*)kPassword, int(sizeof kPassword - 1), cert.data(),
                                int(cert.size()), key.data(), int(key.size()), doc.data(), int(doc.size()), &out, &len);
    if (rc != 0) state.SkipWithError("QLT_CMS_SignedData failed");
    void* content = nullptr;
    unsigned int contentLength = 0;
    if (QLT_CMS_VerifySignedData(c, static_cast<unsigned char*>(out), int(len), &content, &contentLength) != 0)
      state.SkipWithError("QLT_CMS_VerifySignedData failed");
    QLT_API_Free(&content);
    QLT_API_Free(&out);
  }
  directSignVerify() = perIteration(start, state);
  QLT_API_FinishAPI(&c);
}

void BM_Service_SignedData1K_MakeP7SignedData(benchmark::State& state) {
  const Fixture& f = fixture();
  qlwtoolkitV2::QLWP_CertList_tag set;
  set.signCert = f.cert;
  set.signKey.Assign(reinterpret_cast<const char*>(f.keyFile.data()), f.keyFile.size());
  g_qlwtoolkit.certInfo().setCurrentUserCert(&set);
  g_qlwtoolkit.certInfo().setPasswd(kPassword);
  double start = cpuNanos();
  for (auto _ : state) {
    const std::string b64 = g_qlwtoolkit.MakeP7SignedData(f.document.data(), int(f.document.size()), 70);
    if (b64.empty()) state.SkipWithError("MakeP7SignedData failed");
    benchmark::DoNotOptimize(b64.data());
  }
  double ours = perIteration(start, state);
  g_qlwtoolkit.certInfo().ClearUserCertInfo();
  if (directSignVerify() > 0) {
    state.counters["x_time"] = ours / directSignVerify();
    state.counters["target_max"] = 1.2;
  }
}

}  // namespace

BENCHMARK(BM_Service_SignedData1K_QLT_SignAndVerify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Service_SignedData1K_MakeP7SignedData)->Unit(benchmark::kMillisecond);
