// Certificate and CRL decoding next to OpenSSL in the same run.
//  - cryptography.io.pem: Certificate, TBSCertificate, Extensions and each
//    Extension, against d2i_X509 and a walk over its extensions (OID,
//    critical flag, value). Target: at most 2x OpenSSL.
//  - custom/crl_almost_10k.pem (9,999 entries): CertificateList,
//    TBSCertList, the entry list and each entry, against d2i_X509_CRL.
//    Target: at most 2x OpenSSL.
// Each of our benchmarks reports "x_openssl" (time ratio) and "target_x".
#include <benchmark/benchmark.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "rfc3280/Certificate.h"
#include "rfc3280/CertificateList.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/RevokedCertificates.h"
#include "rfc3280/SEQUENCEOFRevokedCertificates.h"
#include "rfc3280/TBSCertList.h"
#include "rfc3280/TBSCertificate.h"

namespace {

// A missing file makes pemToDer() return an empty vector, and the benchmarks then skip with an
// error.
const char kVectors[] = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/";

// The DER of the first certificate or CRL of a PEM file.
std::vector<unsigned char> pemToDer(const char* name, bool crl)
{
    // Stays empty when the file is missing or the PEM does not parse; re-encoding with i2d gives
    // the DER that both decoders read.
    std::vector<unsigned char> der;
    FILE* f = fopen((std::string(kVectors) + name).c_str(), "r");
    if (!f)
        return der;
    unsigned char* out = nullptr;
    int n = 0;
    if (crl) {
        X509_CRL* c = PEM_read_X509_CRL(f, nullptr, nullptr, nullptr);
        // With out null, i2d allocates the buffer itself; it is freed below after the copy.
        n = c ? i2d_X509_CRL(c, &out) : 0;
        X509_CRL_free(c);
    } else {
        X509* c = PEM_read_X509(f, nullptr, nullptr, nullptr);
        n = c ? i2d_X509(c, &out) : 0;
        X509_free(c);
    }
    fclose(f);
    if (n > 0)
        der.assign(out, out + n);
    OPENSSL_free(out);
    return der;
}

// Times f over a fixed number of calls outside Google Benchmark's loop and returns the mean
// seconds per call.
template <typename F>
double secondsPerCall(F f, int calls)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / calls;
}

void runCertificate(benchmark::State& state, bool ours)
{
    // Read and converted again in each run, before the timed loop.
    std::vector<unsigned char> der = pemToDer("cryptography.io.pem", false);
    if (der.empty()) {
        state.SkipWithError("python3-cryptography-vectors not installed");
        return;
    }
    qltoolkit::OctetArray in(der.data(), static_cast<int>(der.size()));
    size_t seen = 0;
    // Each level is decoded from its parent's raw field. seen sums the value lengths and critical
    // flags so the compiler cannot drop the work.
    auto quellon = [&] {
        Certificate cert;
        cert.doASNDecoding(in);
        TBSCertificate tbs;
        tbs.doASNDecoding(cert.getTbsCertificate());
        Extensions exts;
        exts.doASNDecoding(tbs.getExtensions());
        for (int i = 0; i < exts.getCounter(); ++i) {
            Extension e;
            e.doASNDecoding(exts.getExtension(i));
            seen += static_cast<size_t>(e.getExtnValue().getOctetLength()) + e.getCritical();
        }
    };
    // Walks the same data: the OID is fetched but discarded, and the value length and flag go into
    // seen.
    auto openssl = [&] {
        const unsigned char* p = der.data();
        X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        for (int i = 0; i < X509_get_ext_count(x); ++i) {
            X509_EXTENSION* e = X509_get_ext(x, i);
            X509_EXTENSION_get_object(e);
            seen += static_cast<size_t>(ASN1_STRING_length(X509_EXTENSION_get_data(e))) +
                    X509_EXTENSION_get_critical(e);
        }
        X509_free(x);
    };
    for (auto _ : state) {
        if (ours)
            quellon();
        else
            openssl();
    }
    // Keeps the accumulated total, and the loop that built it, from being optimised away.
    benchmark::DoNotOptimize(seen);
    if (ours) {
        // Both sides are timed here in the same process, independently of the OpenSSL benchmark;
        // e.g. 6 µs against 4 µs gives 1.5, within 2.0.
        state.counters["x_openssl"] = secondsPerCall(quellon, 3000) / secondsPerCall(openssl, 3000);
        state.counters["target_x"] = 2.0;
    }
}

void runCrl(benchmark::State& state, bool ours)
{
    std::vector<unsigned char> der = pemToDer("custom/crl_almost_10k.pem", true);
    if (der.empty()) {
        state.SkipWithError("python3-cryptography-vectors not installed");
        return;
    }
    qltoolkit::OctetArray in(der.data(), static_cast<int>(der.size()));
    size_t seen = 0;
    // Decodes every entry and sums the lengths of the serial numbers.
    auto quellon = [&] {
        CertificateList crl;
        crl.doASNDecoding(in);
        TBSCertList tbs;
        tbs.doASNDecoding(crl.getTbsCertList());
        SEQUENCEOFRevokedCertificates list;
        list.doASNDecoding(tbs.getSEQUENCEOFRevokedCertificates());
        for (int i = 0; i < list.getCounter(); ++i) {
            RevokedCertificates entry;
            entry.doASNDecoding(list.getRevokedCertificates(i));
            seen += static_cast<size_t>(entry.getUserCertificate().getOctetLength());
        }
    };
    // d2i_X509_CRL parses all the entries; only their count is read afterwards.
    auto openssl = [&] {
        const unsigned char* p = der.data();
        X509_CRL* c = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
        seen += static_cast<size_t>(sk_X509_REVOKED_num(X509_CRL_get_REVOKED(c)));
        X509_CRL_free(c);
    };
    for (auto _ : state) {
        if (ours)
            quellon();
        else
            openssl();
    }
    benchmark::DoNotOptimize(seen);
    if (ours) {
        // Only 20 calls, because each decode of almost 10,000 entries takes milliseconds.
        state.counters["x_openssl"] = secondsPerCall(quellon, 20) / secondsPerCall(openssl, 20);
        state.counters["target_x"] = 2.0;
    }
}

// Plain functions so that BENCHMARK can register each variant.
void BM_CertificateDecode_Quellon(benchmark::State& s) { runCertificate(s, true); }
void BM_CertificateDecode_OpenSSL(benchmark::State& s) { runCertificate(s, false); }
void BM_Crl10kDecode_Quellon(benchmark::State& s) { runCrl(s, true); }
void BM_Crl10kDecode_OpenSSL(benchmark::State& s) { runCrl(s, false); }

} // namespace

BENCHMARK(BM_CertificateDecode_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CertificateDecode_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Crl10kDecode_Quellon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crl10kDecode_OpenSSL)->Unit(benchmark::kMillisecond);
