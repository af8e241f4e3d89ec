// CMS EnvelopedData of a 10 MB document (AES-128-CBC, one RSA-2048
// recipient): QLT_CMS_EnvelopedData2 against our own AES-128-CBC of 10 MB
// plus one RSA-2048 public-key operation, and QLT_CMS_DecEnvelopedData
// against opening the key file, one RSA-2048 private-key operation and
// AES-128-CBC decryption of 10 MB (target for both: x_ref at least 0.83,
// within 1.2x). OpenSSL's CMS_encrypt / CMS_decrypt of the same document
// are reported beside. x_ref = reference time / our time, from thread CPU
// time; nothing here asserts speed.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QLCrypto/QLCrypto.h"
#include "interface/QLToolkit.h"
#include "pkcs58/CtEncryptedPrivateKeyInfo.h"
#include "pkcs58/PrivateKeyStructures.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Compares the toolkit's CMS enveloping and opening of a 10 MiB document with a hand-built path of
// the same cipher and key work, and with OpenSSL's CMS calls. Every benchmark shares one lazily
// built fixture: the document, the certificate, the password-protected key file, an OpenSSL key
// and certificate, and an envelope made once by the toolkit for the opening benchmarks. Each
// benchmark measures this thread's CPU time over its whole loop through timed(). A reference
// benchmark stores its per-iteration time in one of two static slots, one for making and one for
// opening. A later benchmark in the same group divides that stored time by its own to report
// x_ref, so each reference has to run before the benchmarks compared against it.
double cpuNanos() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Slot 0 holds the making reference and slot 1 the opening reference. A slot stays 0 until its
// reference has run, and while it is 0 no ratio is reported.
double& referenceTime(bool open) {
    static double t[2] = {0, 0};
    return t[open ? 1 : 0];
}

template <typename F>
void timed(benchmark::State& state, F&& body, bool open, bool isReference, double target) {
    double start = cpuNanos();
    for (auto _ : state) body();
    // The divisor becomes 1 when there were no iterations, which prevents a division by zero.
    double perIter = (cpuNanos() - start) / double(state.iterations() ? state.iterations() : 1);
    if (isReference) {
        // Only a reference writes its slot, so a benchmark that is not a reference never changes
        // the baseline.
        referenceTime(open) = perIter;
    } else if (referenceTime(open) > 0) {
        // For example, a 40 ms reference against our 45 ms gives x_ref 0.889, which is above the
        // 0.83 target.
        state.counters["x_ref"] = referenceTime(open) / perIter;
        // OpenSSL's benchmarks pass 0 here, so they report x_ref with no target beside it.
        if (target > 0) state.counters["target"] = target;
    }
}

const std::string kEnvDir = std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/pkcs7/testdata/env/";

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes, because the stream is opened in binary mode.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Fixture {
    // The 10 MiB buffer is filled with a repeating pattern in the constructor, not left as zeros.
    Bytes document = Bytes(10 * 1024 * 1024);
    Bytes cert = readAll(kEnvDir + "km1.der");
    Bytes keyFile = readAll(kEnvDir + "km1.keyfile");
    Bytes publicKey;  // RSAPublicKey DER
    Bytes envelope;   // ours, AES-128-CBC
    EVP_PKEY* key = nullptr;
    X509* x509 = nullptr;
    Fixture() {
        // Each byte is the low 8 bits of i*131+7. For example, i=2 gives 269, which is stored as
        // 13.
        for (size_t i = 0; i < document.size(); ++i) document[i] = (unsigned char)(i * 131 + 7);
        FILE* f = fopen((kEnvDir + "km1.key").c_str(), "r");
        if (f) {
            key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
            fclose(f);
        }
        const unsigned char* p = cert.data();
        x509 = d2i_X509(nullptr, &p, long(cert.size()));
        unsigned char* der = nullptr;
        // Encodes the key as a bare public key in DER. If the PEM key could not be read, n is 0
        // and publicKey stays empty.
        int n = key ? i2d_PublicKey(key, &der) : 0;
        if (n > 0) publicKey.assign(der, der + n);
        OPENSSL_free(der);
        _QLT_API_CTX* ctx = nullptr;
        // This context exists only for the single envelope below and is finished in the same
        // constructor.
        QLT_API_InitAPI(&ctx, nullptr);
        void* out = nullptr;
        unsigned int outLen = 0;
        // Makes the envelope that the Open benchmarks decrypt. If the call fails, envelope stays
        // empty and Open_Ours skips with an error.
        if (QLT_CMS_EnvelopedData2(ctx, 1032, 0, cert.data(), int(cert.size()), document.data(),
                                   int(document.size()), &out, &outLen) == 0) {
            envelope.assign((unsigned char*)out, (unsigned char*)out + outLen);
            QLT_API_Free(&out);
        }
        QLT_API_FinishAPI(&ctx);
    }
};

Fixture& fx() {
    // Built on the first call from any benchmark, and that call comes before timed() starts its
    // clock, so the file reads and key loading are never counted.
    static Fixture f;
    return f;
}

// A fixed content key and IV for the reference path. The IV must match between its encryption and
// decryption.
const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char kIv[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

void BM_CmsEnvelope10MB_Make_Reference_Aes128PlusRsaPublic(benchmark::State& s) {
    Fixture& f = fx();
    timed(s,
          [&] {
              unsigned char wrapped[512];
              int wl = sizeof wrapped;
              // Wraps the 16-byte content key under the RSA public key once per iteration, as
              // enveloping must do for one recipient.
              QLC_AsymmEncrypt(512, 32, f.publicKey.data(), int(f.publicKey.size()), kKey, 16, wrapped,
                               &wl, 0);
              int n = 0;
              // The first call, with a null output buffer, only reports the needed length in n.
              // The second call fills a buffer of n+2 bytes.
              QLC_Encrypt(450, 14, 23, kKey, 16, kIv, 16, f.document.data(), int(f.document.size()),
                          nullptr, &n);
              Bytes out(size_t(n) + 2);
              QLC_Encrypt(450, 14, 23, kKey, 16, kIv, 16, f.document.data(), int(f.document.size()),
                          out.data(), &n);
              benchmark::DoNotOptimize(out.data());
          },
          false, true, 0);
}

void BM_CmsEnvelope10MB_Make_Ours(benchmark::State& s) {
    Fixture& f = fx();
    _QLT_API_CTX* ctx = nullptr;
    // One context for the whole benchmark, so its set-up and teardown stay outside the timing.
    QLT_API_InitAPI(&ctx, nullptr);
    bool made = true;
    auto body = [&] {
              void* out = nullptr;
              unsigned int outLen = 0;
              int rc = QLT_CMS_EnvelopedData2(ctx, 1032, 0, f.cert.data(), int(f.cert.size()),
                                              f.document.data(), int(f.document.size()), &out, &outLen);
              // A call counts as good only if it succeeds and its output is longer than the
              // document, since the envelope holds the whole ciphertext plus headers.
              made = made && rc == 0 && outLen > f.document.size();
              benchmark::DoNotOptimize(out);
              QLT_API_Free(&out);
          };
    timed(s, body, false, false, 0.83);
    // Checked after timed() returns, so a failing run still ran to completion but is marked
    // skipped.
    if (!made) s.SkipWithError("QLT_CMS_EnvelopedData2 failed");
    QLT_API_FinishAPI(&ctx);
}

void BM_CmsEnvelope10MB_Make_OpenSSL(benchmark::State& s) {
    Fixture& f = fx();
    timed(s,
          [&] {
              BIO* in = BIO_new_mem_buf(f.document.data(), int(f.document.size()));
              // A new certificate stack is built each iteration. sk_X509_free frees only the
              // stack, so the shared f.x509 stays alive.
              STACK_OF(X509)* certs = sk_X509_new_null();
              sk_X509_push(certs, f.x509);
              // CMS_BINARY keeps the bytes unchanged instead of applying text canonicalisation.
              // Serialising to DER makes the output comparable to ours.
              CMS_ContentInfo* cms = CMS_encrypt(certs, in, EVP_aes_128_cbc(), CMS_BINARY);
              unsigned char* der = nullptr;
              int n = i2d_CMS_ContentInfo(cms, &der);
              benchmark::DoNotOptimize(n);
              OPENSSL_free(der);
              CMS_ContentInfo_free(cms);
              sk_X509_free(certs);
              BIO_free(in);
          },
          false, false, 0);
}

void BM_CmsEnvelope10MB_Open_Reference_KeyFileRsaPrivateAes128(benchmark::State& s) {
    Fixture& f = fx();
    int n0 = 0;
    // The ciphertext and the wrapped key are made once, outside the timing, so the loop measures
    // only the opening side.
    QLC_Encrypt(450, 14, 23, kKey, 16, kIv, 16, f.document.data(), int(f.document.size()), nullptr, &n0);
    Bytes ciphertext(size_t(n0) + 2);
    QLC_Encrypt(450, 14, 23, kKey, 16, kIv, 16, f.document.data(), int(f.document.size()),
                ciphertext.data(), &n0);
    unsigned char wrapped[512];
    int wl = sizeof wrapped;
    QLC_AsymmEncrypt(512, 32, f.publicKey.data(), int(f.publicKey.size()), kKey, 16, wrapped, &wl, 0);
    bool opened = false;
    auto body = [&] {
              // Each iteration decrypts the key file with the password and decodes the private key
              // again, as our call must also do.
              CtEncryptedPrivateKeyInfo keys;
              keys.setPassword(reinterpret_cast<const unsigned char*>("qwer1234"), 8);
              qltoolkit::OctetArray file(f.keyFile.data(), int(f.keyFile.size()));
              keys.setEncryptedPrivateKeyInfo(file);
              PrivateKeyInfo info;
              info.doASNDecoding(keys.getPrivateKeyInfo());
              qltoolkit::OctetArray& pk = info.getPrivateKey();
              unsigned char cek[512];
              int cl = sizeof cek;
              QLC_AsymmDecrypt(512, 31, pk.getOctetValue(), pk.getOctetLength(), wrapped, wl, cek, &cl);
              int n = 0;
              // The same two-call pattern as encryption: the first call gets the length, the
              // second decrypts. The 16-byte key comes from the RSA unwrap.
              QLC_Decrypt(450, 14, 23, cek, 16, kIv, 16, ciphertext.data(), n0, nullptr, &n);
              Bytes out(size_t(n) + 2);
              int rc = QLC_Decrypt(450, 14, 23, cek, 16, kIv, 16, ciphertext.data(), n0, out.data(), &n);
              opened = rc == 0 && size_t(n) == f.document.size();
              benchmark::DoNotOptimize(out.data());
          };
    // Runs once untimed to prove the path works. On failure the benchmark returns before timed(),
    // so slot 1 stays 0 and Open_Ours reports no ratio.
    body();
    if (!opened) {
        s.SkipWithError("the reference did not open its own message");
        return;
    }
    timed(s, body, true, true, 0);
}

void BM_CmsEnvelope10MB_Open_Ours(benchmark::State& s) {
    Fixture& f = fx();
    _QLT_API_CTX* ctx = nullptr;
    QLT_API_InitAPI(&ctx, nullptr);
    // The document itself is compared once, outside the timing.
    bool opened = false;
    {
        void* out = nullptr;
        unsigned int outLen = 0;
        // Checks the whole decrypted document byte for byte once. The loop below then checks only
        // the return code, so comparing 10 MiB is never timed.
        opened = QLT_CMS_DecEnvelopedData(ctx, f.envelope.data(), int(f.envelope.size()),
                                          (unsigned char*)"qwer1234", 8, f.cert.data(), int(f.cert.size()),
                                          f.keyFile.data(), int(f.keyFile.size()), &out, &outLen) == 0 &&
                 outLen == f.document.size() && memcmp(out, f.document.data(), outLen) == 0;
        QLT_API_Free(&out);
    }
    if (!opened) {
        s.SkipWithError("QLT_CMS_DecEnvelopedData did not open the document");
        // The context is released on this early-return path too.
        QLT_API_FinishAPI(&ctx);
        return;
    }
    timed(s,
          [&] {
              void* out = nullptr;
              unsigned int outLen = 0;
              int rc = QLT_CMS_DecEnvelopedData(ctx, f.envelope.data(), int(f.envelope.size()),
                                                (unsigned char*)"qwer1234", 8, f.cert.data(),
                                                int(f.cert.size()), f.keyFile.data(), int(f.keyFile.size()),
                                                &out, &outLen);
              // Once any iteration fails, opened stays false for the rest of the run.
              opened = opened && rc == 0;
              benchmark::DoNotOptimize(rc);
              QLT_API_Free(&out);
          },
          true, false, 0.83);
    if (!opened) s.SkipWithError("QLT_CMS_DecEnvelopedData failed");
    QLT_API_FinishAPI(&ctx);
}

void BM_CmsEnvelope10MB_Open_OpenSSL(benchmark::State& s) {
    Fixture& f = fx();
    timed(s,
          [&] {
              const unsigned char* p = f.envelope.data();
              // Parses the toolkit's own envelope, so OpenSSL opens the same bytes that ours does.
              CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, long(f.envelope.size()));
              BIO* out = BIO_new(BIO_s_mem());
              // The result goes to DoNotOptimize so the call is not removed.
              int ok = CMS_decrypt(cms, f.key, f.x509, nullptr, out, CMS_BINARY);
              benchmark::DoNotOptimize(ok);
              BIO_free(out);
              CMS_ContentInfo_free(cms);
          },
          true, false, 0);
}

}  // namespace

// Registration order puts each reference ahead of the benchmarks that read its slot.
BENCHMARK(BM_CmsEnvelope10MB_Make_Reference_Aes128PlusRsaPublic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmsEnvelope10MB_Make_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmsEnvelope10MB_Make_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmsEnvelope10MB_Open_Reference_KeyFileRsaPrivateAes128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmsEnvelope10MB_Open_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmsEnvelope10MB_Open_OpenSSL)->Unit(benchmark::kMillisecond);
