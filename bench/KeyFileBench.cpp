// Password-based key derivation and key-file opening next to OpenSSL in
// the same run. PBKDF2-HMAC-SHA1 and -SHA256 with 100,000 iterations
// against PKCS5_PBKDF2_HMAC (target: x_ref at least 0.8), and opening a
// PBES2 3DES key file (2048 iterations) against PKCS8_decrypt; opening a
// PBES1-style SEED file, which OpenSSL cannot read, is reported alone.
// x_ref = reference time / our time, from thread CPU time; nothing here
// asserts speed.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "interface/QLToolkit.h"

namespace {

std::map<std::string, double>& referenceTimes() {
    static std::map<std::string, double> t;
    return t;
}

double cpuNanos() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

template <typename F>
void timed(benchmark::State& state, F&& body, const std::string& ref, bool isReference, double target) {
    double start = cpuNanos();
    for (auto _ : state) body();
    double perIter = (cpuNanos() - start) / double(state.iterations() ? state.iterations() : 1);
    if (isReference) {
        referenceTimes()[ref] = perIter;
    } else if (referenceTimes().count(ref)) {
        state.counters["x_ref"] = referenceTimes()[ref] / perIter;
        if (target > 0) state.counters["target"] = target;
    }
}

const char kPassword[] = "bench-password";
const unsigned char kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr int kIterations = 100000;

struct Context {
    _QLT_API_CTX* c = nullptr;
    Context() { QLT_API_InitAPI(&c, nullptr); }
    ~Context() { QLT_API_FinishAPI(&c); }
};

void pbkdfOpenssl(benchmark::State& state, const EVP_MD* md, int len, const char* ref) {
    unsigned char out[32];
    timed(state,
          [&] {
              PKCS5_PBKDF2_HMAC(kPassword, int(sizeof kPassword - 1), kSalt, 8, kIterations, md, len, out);
              benchmark::DoNotOptimize(out);
          },
          ref, true, 0);
}

void pbkdfOurs(benchmark::State& state, int kdf, int len, const char* ref) {
    Context ctx;
    timed(state,
          [&] {
              char* out = nullptr;
              QLT_PKCS5_PBKDF(ctx.c, kdf, (unsigned char*)kPassword, int(sizeof kPassword - 1),
                              (unsigned char*)kSalt, 8, kIterations, len, &out);
              benchmark::DoNotOptimize(out);
              QLT_API_Free((void**)&out);
          },
          ref, false, 0.8);
}

void BM_PBKDF2_SHA1_100k_OpenSSL(benchmark::State& s) { pbkdfOpenssl(s, EVP_sha1(), 20, "pbkdf2-sha1"); }
void BM_PBKDF2_SHA1_100k_Ours(benchmark::State& s) { pbkdfOurs(s, 62, 20, "pbkdf2-sha1"); }
void BM_PBKDF2_SHA256_100k_OpenSSL(benchmark::State& s) { pbkdfOpenssl(s, EVP_sha256(), 32, "pbkdf2-sha256"); }
void BM_PBKDF2_SHA256_100k_Ours(benchmark::State& s) { pbkdfOurs(s, 63, 32, "pbkdf2-sha256"); }

// An RSA-2048 PrivateKeyInfo made by OpenSSL, encrypted by the toolkit.
struct KeyFiles {
    std::vector<unsigned char> pkcs8, pbes2Des3, pbes1Seed;
    KeyFiles() {
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
        PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
        unsigned char* der = nullptr;
        int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
        pkcs8.assign(der, der + n);
        OPENSSL_free(der);
        PKCS8_PRIV_KEY_INFO_free(p8);
        EVP_PKEY_free(key);
        Context ctx;
        void* out = nullptr;
        unsigned int len = 0;
        QLT_CERT_EncPrivateKeyInfo(ctx.c, 430, (unsigned char*)kPassword, int(sizeof kPassword - 1), pkcs8.data(),
                                   int(pkcs8.size()), &out, &len);
        pbes2Des3.assign((unsigned char*)out, (unsigned char*)out + len);
        QLT_API_Free(&out);
        // The PBES1-style form of the same key: open the PBES2 file to its
        // inner key and write it under 1.2.410.200004.1.15.
        QLT_CERT_DecryptPrikey(ctx.c, (unsigned char*)kPassword, int(sizeof kPassword - 1), pbes2Des3.data(),
                               int(pbes2Des3.size()), &out, &len);
        std::vector<unsigned char> inner((unsigned char*)out, (unsigned char*)out + len);
        QLT_API_Free(&out);
        QLT_CERT_EncryptPrikey(ctx.c, 440, 1, (unsigned char*)kPassword, int(sizeof kPassword - 1), inner.data(),
                               int(inner.size()), nullptr, 0, &out, &len);
        pbes1Seed.assign((unsigned char*)out, (unsigned char*)out + len);
        QLT_API_Free(&out);
    }
};

const KeyFiles& files() {
    static KeyFiles f;
    return f;
}

void BM_OpenKeyFile_PBES2_3DES_OpenSSL(benchmark::State& s) {
    const auto& f = files();
    timed(s,
          [&] {
              const unsigned char* p = f.pbes2Des3.data();
              X509_SIG* sig = d2i_X509_SIG(nullptr, &p, long(f.pbes2Des3.size()));
              PKCS8_PRIV_KEY_INFO* info = PKCS8_decrypt(sig, kPassword, int(sizeof kPassword - 1));
              benchmark::DoNotOptimize(info);
              PKCS8_PRIV_KEY_INFO_free(info);
              X509_SIG_free(sig);
          },
          "open-pbes2", true, 0);
}

void openOurs(benchmark::State& s, const std::vector<unsigned char>& file, const char* ref) {
    Context ctx;
    std::vector<unsigned char> in = file;
    timed(s,
          [&] {
              void* out = nullptr;
              unsigned int len = 0;
              QLT_CERT_PKCS8PrikeyInfo(ctx.c, (unsigned char*)kPassword, int(sizeof kPassword - 1), in.data(),
                                       int(in.size()), &out, &len);
              benchmark::DoNotOptimize(out);
              QLT_API_Free(&out);
          },
          ref, false, 0);
}

void BM_OpenKeyFile_PBES2_3DES_Ours(benchmark::State& s) { openOurs(s, files().pbes2Des3, "open-pbes2"); }
void BM_OpenKeyFile_PBES1_SEED_Ours(benchmark::State& s) { openOurs(s, files().pbes1Seed, "open-pbes1"); }

}  // namespace

BENCHMARK(BM_PBKDF2_SHA1_100k_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PBKDF2_SHA1_100k_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PBKDF2_SHA256_100k_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PBKDF2_SHA256_100k_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenKeyFile_PBES2_3DES_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenKeyFile_PBES2_3DES_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenKeyFile_PBES1_SEED_Ours)->Unit(benchmark::kMicrosecond);
