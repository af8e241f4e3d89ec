// CMS SignedData of a 10 MB attached document (RSA-2048, SHA-256):
// QLT_CMS_SignedData2 against our own SHA-256 of 10 MB plus one RSA-2048
// signature, and QLT_CMS_VerifySignedData2 against SHA-256 plus one
// verification (target for both: x_ref at least 0.83, within 1.2x).
// OpenSSL's CMS_sign / CMS_verify of the same document are reported beside.
// x_ref = reference time / our time, from thread CPU time; nothing here
// asserts speed.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "QLCrypto/QLCrypto.h"
#include "interface/QLToolkit.h"

namespace {

using Bytes = std::vector<unsigned char>;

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

Bytes readAll(const std::string& name) {
    std::ifstream in(std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/pkcs7/testdata/cms/" + name,
                     std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Fixture {
    Bytes document = Bytes(10 * 1024 * 1024);
    Bytes cert = readAll("signer1.der");
    Bytes keyFile = readAll("signer1.keyfile");
    Bytes pkcs1;        // RSAPrivateKey DER
    Bytes publicKey;    // RSAPublicKey DER
    Bytes signedData;   // our attached message
    EVP_PKEY* key = nullptr;
    X509* x509 = nullptr;
    Fixture() {
        for (size_t i = 0; i < document.size(); ++i) document[i] = (unsigned char)(i * 131 + 7);
        std::string keyPem = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/pkcs7/testdata/cms/signer1.key";
        FILE* f = fopen(keyPem.c_str(), "r");
        if (f) {
            key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
            fclose(f);
        }
        const unsigned char* p = cert.data();
        x509 = d2i_X509(nullptr, &p, long(cert.size()));
        unsigned char* der = nullptr;
        int n = key ? i2d_PrivateKey(key, &der) : 0;  // PKCS#1 for RSA
        if (n > 0) pkcs1.assign(der, der + n);
        OPENSSL_free(der);
        der = nullptr;
        n = key ? i2d_PublicKey(key, &der) : 0;
        if (n > 0) publicKey.assign(der, der + n);
        OPENSSL_free(der);
        _QLT_API_CTX* ctx = nullptr;
        QLT_API_InitAPI(&ctx, nullptr);
        void* out = nullptr;
        unsigned int outLen = 0;
        if (QLT_CMS_SignedData2(ctx, 1113, 70, 0, (unsigned char*)"qwer1234", 8, cert.data(),
                                int(cert.size()), keyFile.data(), int(keyFile.size()),
                                document.data(), int(document.size()), &out, &outLen) == 0) {
            signedData.assign((unsigned char*)out, (unsigned char*)out + outLen);
            QLT_API_Free(&out);
        }
        QLT_API_FinishAPI(&ctx);
    }
};

Fixture& fx() {
    static Fixture f;
    return f;
}

// A DigestInfo for SHA-256 (fixed prefix) around a digest.
Bytes digestInfo(const unsigned char* digest) {
    static const unsigned char prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                                           0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    Bytes b(prefix, prefix + sizeof prefix);
    b.insert(b.end(), digest, digest + 32);
    return b;
}

void BM_Cms10MB_Sign_Reference_Sha256PlusRsaSign(benchmark::State& s) {
    Fixture& f = fx();
    timed(s,
          [&] {
              unsigned char d[64];
              int dl = sizeof d;
              QLC_Digest(221, f.document.data(), int(f.document.size()), d, &dl);
              Bytes di = digestInfo(d);
              unsigned char sig[512];
              int sl = sizeof sig;
              QLC_AsymmEncrypt(512, 31, f.pkcs1.data(), int(f.pkcs1.size()), di.data(), int(di.size()),
                               sig, &sl, 0);
              benchmark::DoNotOptimize(sig);
          },
          "sign", true, 0);
}

void BM_Cms10MB_Sign_Ours(benchmark::State& s) {
    Fixture& f = fx();
    _QLT_API_CTX* ctx = nullptr;
    QLT_API_InitAPI(&ctx, nullptr);
    timed(s,
          [&] {
              void* out = nullptr;
              unsigned int outLen = 0;
              QLT_CMS_SignedData2(ctx, 1113, 70, 0, (unsigned char*)"qwer1234", 8, f.cert.data(),
                                  int(f.cert.size()), f.keyFile.data(), int(f.keyFile.size()),
                                  f.document.data(), int(f.document.size()), &out, &outLen);
              benchmark::DoNotOptimize(out);
              QLT_API_Free(&out);
          },
          "sign", false, 0.83);
    QLT_API_FinishAPI(&ctx);
}

void BM_Cms10MB_Sign_OpenSSL(benchmark::State& s) {
    Fixture& f = fx();
    timed(s,
          [&] {
              BIO* in = BIO_new_mem_buf(f.document.data(), int(f.document.size()));
              CMS_ContentInfo* cms = CMS_sign(f.x509, f.key, nullptr, in, CMS_BINARY | CMS_NOSMIMECAP);
              unsigned char* der = nullptr;
              int n = i2d_CMS_ContentInfo(cms, &der);
              benchmark::DoNotOptimize(n);
              OPENSSL_free(der);
              CMS_ContentInfo_free(cms);
              BIO_free(in);
          },
          "sign", false, 0);
}

void BM_Cms10MB_Verify_Reference_Sha256PlusRsaVerify(benchmark::State& s) {
    Fixture& f = fx();
    unsigned char d0[64];
    int dl0 = sizeof d0;
    QLC_Digest(221, f.document.data(), int(f.document.size()), d0, &dl0);
    unsigned char sig[512];
    int sl = sizeof sig;
    QLC_Sign(604, 31, f.pkcs1.data(), int(f.pkcs1.size()), nullptr, 0, d0, 32, sig, &sl, 0);
    timed(s,
          [&] {
              unsigned char d[64];
              int dl = sizeof d;
              QLC_Digest(221, f.document.data(), int(f.document.size()), d, &dl);
              int rc = QLC_Verify(604, 32, f.publicKey.data(), int(f.publicKey.size()), nullptr, 0, d0, 32,
                                  sig, sl, 0);
              benchmark::DoNotOptimize(rc);
          },
          "verify", true, 0);
}

void BM_Cms10MB_Verify_Ours(benchmark::State& s) {
    Fixture& f = fx();
    _QLT_API_CTX* ctx = nullptr;
    QLT_API_InitAPI(&ctx, nullptr);
    timed(s,
          [&] {
              void* content = nullptr;
              unsigned int n = 0;
              int rc = QLT_CMS_VerifySignedData2(ctx, f.signedData.data(), int(f.signedData.size()),
                                                 &content, &n, nullptr, nullptr, nullptr, nullptr);
              benchmark::DoNotOptimize(rc);
              QLT_API_Free(&content);
          },
          "verify", false, 0.83);
    QLT_API_FinishAPI(&ctx);
}

void BM_Cms10MB_Verify_OpenSSL(benchmark::State& s) {
    Fixture& f = fx();
    timed(s,
          [&] {
              const unsigned char* p = f.signedData.data();
              CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, long(f.signedData.size()));
              BIO* out = BIO_new(BIO_s_mem());
              int ok = CMS_verify(cms, nullptr, nullptr, nullptr, out, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY);
              benchmark::DoNotOptimize(ok);
              BIO_free(out);
              CMS_ContentInfo_free(cms);
          },
          "verify", false, 0);
}

}  // namespace

BENCHMARK(BM_Cms10MB_Sign_Reference_Sha256PlusRsaSign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cms10MB_Sign_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cms10MB_Sign_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cms10MB_Verify_Reference_Sha256PlusRsaVerify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cms10MB_Verify_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cms10MB_Verify_OpenSSL)->Unit(benchmark::kMillisecond);
