// Opening a PFX next to OpenSSL in the same run: an RSA-2048 key and two
// certificates, 3DES key bag and certificate container and an HMAC-SHA1 MAC,
// all at 2048 iterations, made once by `openssl pkcs12 -export`. Our
// CtPFX::ParsePFXEx (MAC, containers, key bag, and the key written back as
// a key file) against PKCS12_parse (target: x_ref at least 0.8);
// QLT_PKCS12_GetCertAndCaPubsWithPFXEx and QLT_PKCS12_MakePFX are reported
// alone. x_ref = reference time / our time, from thread CPU time; nothing
// here asserts speed.
#include <benchmark/benchmark.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SigningBenchFixture.h"
#include "interface/QLToolkit.h"
#include "pkcs12/CtPFX.h"

namespace {

using Bytes = benchfx::Bytes;
using benchfx::CpuNanos;
using benchfx::ReadAll;

// Mean CPU nanoseconds per PKCS12_parse call, set by the OpenSSL benchmark and read by
// ParsePFXEx's. It stays 0 until that benchmark runs, and then x_ref is not reported.
double& referenceTime() {
    static double t = 0;
    return t;
}

// Used for the PFX, its MAC and the key file alike. sizeof kPassword - 1 is 14, the length without
// the trailing NUL.
const char kPassword[] = "bench-password";

// The PFX, the signing certificate and our key file of the same key.
struct Fixture {
    Bytes pfx, cert, keyFile;
};

// The lambda runs on the first call. It makes a per-process directory, runs
// benchfx::kMakeCaAndSigningCert there, exports the PFX, and writes a PKCS#8 key file, also at
// 2048 iterations. It then reads the three files and removes the directory.
const Fixture& fixture() {
    static Fixture f = [] {
        Fixture x;
        std::string d = "/tmp/qlbench_p12_" + std::to_string(getpid()) + "/";
        std::string cmd =
            "mkdir -p " + d + " && cd " + d +
            benchfx::kMakeCaAndSigningCert +
            " && openssl pkcs12 -export -inkey sign.key -in sign.pem -certfile ca.pem -keypbe PBE-SHA1-3DES"
            " -certpbe PBE-SHA1-3DES -macalg sha1 -iter 2048 -maciter -passout pass:" +
            std::string(kPassword) +
            " -out bench.p12"
            " && openssl pkcs8 -topk8 -v2 des3 -v2prf hmacWithSHA1 -iter 2048 -in sign.key -outform DER -passout pass:" + kPassword +
            " -out sign.kf";
        // A failing command only prints a warning; the fixture is still read and returned.
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot make the bench PFX\n");
        x.pfx = ReadAll(d + "bench.p12");
        x.cert = ReadAll(d + "sign.der");
        x.keyFile = ReadAll(d + "sign.kf");
        std::system(("rm -rf " + d).c_str());
        return x;
    }();
    return f;
}

void BM_PFX_Open_OpenSSL_PKCS12_parse(benchmark::State& state) {
    const Fixture& f = fixture();
    // CpuNanos is read around the whole loop and divided by the iteration count. The ternary keeps
    // a zero count from dividing by zero.
    double start = CpuNanos();
    for (auto _ : state) {
        const unsigned char* p = f.pfx.data();
        // Decoding the DER is inside the loop, so both sides pay for parsing the same bytes.
        PKCS12* p12 = d2i_PKCS12(nullptr, &p, long(f.pfx.size()));
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* ca = nullptr;
        int ok = PKCS12_parse(p12, kPassword, &key, &cert, &ca);
        benchmark::DoNotOptimize(ok);
        EVP_PKEY_free(key);
        X509_free(cert);
        // Frees the CA stack together with each certificate in it.
        sk_X509_pop_free(ca, X509_free);
        PKCS12_free(p12);
    }
    referenceTime() = (CpuNanos() - start) / double(state.iterations() ? state.iterations() : 1);
}

void BM_PFX_Open_Ours_ParsePFXEx(benchmark::State& state) {
    const Fixture& f = fixture();
    double start = CpuNanos();
    for (auto _ : state) {
        // Fresh output arrays and a fresh CtPFX each iteration keep any state from carrying over
        // between opens.
        qltoolkit::OctetArray der(f.pfx.data(), int(f.pfx.size())), sk, sc, kk, kc, ca;
        CtPFX e;
        e.setPFXPasswd(kPassword);
        // The password is given to setPFXPasswd and also passed as its 14 bytes with the DER.
        int rc = e.ParsePFXEx(reinterpret_cast<const unsigned char*>(kPassword), int(sizeof kPassword - 1), der, &sk,
                              &sc, &kk, &kc, &ca, 1);
        if (rc != 0) state.SkipWithError("ParsePFXEx failed");
    }
    double ours = (CpuNanos() - start) / double(state.iterations() ? state.iterations() : 1);
    if (referenceTime() > 0) {
        // For example, 800 µs for PKCS12_parse against 1000 µs here gives 0.8, exactly the target.
        // Values above it mean this side is closer to the reference.
        state.counters["x_ref"] = referenceTime() / ours;
        state.counters["target"] = 0.8;
    }
}

void BM_PFX_QLT_GetCertAndCaPubsWithPFXEx(benchmark::State& state) {
    const Fixture& f = fixture();
    _QLT_API_CTX* c = nullptr;
    QLT_API_InitAPI(&c, nullptr);
    // The copy gives the call a non-const buffer.
    Bytes in = f.pfx;
    for (auto _ : state) {
        unsigned char *sc = nullptr, *sk = nullptr, *kc = nullptr, *kk = nullptr, *ca = nullptr;
        int scl = 0, skl = 0, kcl = 0, kkl = 0, cal = 0;
        // The password is passed twice: first with length 0, then with its 14 bytes.
        int rc = QLT_PKCS12_GetCertAndCaPubsWithPFXEx(c, in.data(), int(in.size()), (unsigned char*)kPassword, 0,
                                                      (unsigned char*)kPassword, int(sizeof kPassword - 1), &sc, &scl,
                                                      &sk, &skl, &kc, &kcl, &kk, &kkl, &ca, &cal);
        if (rc != 0) state.SkipWithError("QLT_PKCS12_GetCertAndCaPubsWithPFXEx failed");
        // QLT_API_Free takes void**, so each output pointer is copied into a void* first. Outputs
        // that are still null are passed as well.
        for (unsigned char* p : {sc, sk, kc, kk, ca}) {
            void* v = p;
            QLT_API_Free(&v);
        }
    }
    QLT_API_FinishAPI(&c);
}

void BM_PFX_QLT_MakePFX(benchmark::State& state) {
    const Fixture& f = fixture();
    _QLT_API_CTX* c = nullptr;
    QLT_API_InitAPI(&c, nullptr);
    // The copies give the call non-const pointers to the signing certificate DER and the PKCS#8
    // key file.
    Bytes cert = f.cert, key = f.keyFile;
    for (auto _ : state) {
        unsigned char* out = nullptr;
        int len = 0;
        // The two nullptr, 0 pairs pass no further input.
        int rc = QLT_PKCS12_MakePFX(c, 0, 52, (unsigned char*)kPassword, int(sizeof kPassword - 1),
                                    (unsigned char*)kPassword, int(sizeof kPassword - 1), cert.data(), int(cert.size()),
                                    key.data(), int(key.size()), nullptr, 0, nullptr, 0, &out, &len);
        if (rc != 0) state.SkipWithError("QLT_PKCS12_MakePFX failed");
        void* v = out;
        QLT_API_Free(&v);
    }
    QLT_API_FinishAPI(&c);
}

}  // namespace

BENCHMARK(BM_PFX_Open_OpenSSL_PKCS12_parse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PFX_Open_Ours_ParsePFXEx)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PFX_QLT_GetCertAndCaPubsWithPFXEx)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PFX_QLT_MakePFX)->Unit(benchmark::kMicrosecond);
