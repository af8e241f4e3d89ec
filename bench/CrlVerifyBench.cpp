// CRL verification next to OpenSSL in the same run: a 10,000-entry CRL
// made here with OpenSSL under an RSA-2048 CA, the certificate's serial
// near the end of the list. Ours is CtCertificateList::VerifyCertificateList
// (decoding, interval, key identifier, issuer, key usage, signature, the
// entry walk); OpenSSL's is d2i_X509_CRL + X509_CRL_verify +
// X509_CRL_get0_by_serial. Target: at most 2x OpenSSL.
//
// In the same run, the toolkit interface over the engine: QLT_CERT_VerifyCRL
// on the same DER against VerifyCertificateList (target 1.1x), and
// VXST_GetCrlData from a warm cache against reading the file and checking
// its period with ChkCertValidityFromCert (target 1.2x).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interface/QLTCertVerify.h"
#include "interface/QLToolkit.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/CtCertificateList.h"

namespace {

// Times this library's CRL verification against OpenSSL's on one 10,000-entry CRL, and its two
// toolkit wrappers against simpler equivalent work. fixture() uses OpenSSL once to build a root, a
// CA, a user certificate and a CRL signed by the CA, then keeps only their DER. Each benchmark
// runs one side in Google Benchmark's loop and then, if nothing failed, times both sides by wall
// clock with secondsPerCall to set a ratio counter next to its target. A failed check anywhere
// marks the benchmark skipped and leaves out the ratio.
template <typename F>
double secondsPerCall(F f, int calls)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        f();
    // Average wall-clock seconds per call. For example, 100 calls taking 0.05 s give 0.0005.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / calls;
}

void addExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    // With no issuer, the certificate acts as its own issuer, so "keyid" and "issuer" in the
    // authority key identifier can resolve for a self-signed root.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // An extension that fails to build is skipped without an error.
    if (ext != nullptr) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

X509_NAME* nameOf(const char* cn)
{
    // The caller owns the returned name. makeCert frees it after copying it into the certificate.
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("KR"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    return name;
}

X509* makeCert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, const char* cn, bool ca, long serial,
               const char* crlLocation = nullptr)
{
    X509* x = X509_new();
    // Version value 2 encodes an X.509 v3 certificate, which is needed for the extensions added
    // below.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_NAME* name = nameOf(cn);
    X509_set_subject_name(x, name);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509_NAME_free(name);
    // Valid from one hour ago to one year ahead, so the current time is always inside the window.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
    X509_set_pubkey(x, key);
    addExt(x, issuer, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    addExt(x, issuer, NID_subject_key_identifier, "hash");
    addExt(x, issuer, NID_authority_key_identifier, "keyid:always,issuer:always");
    if (crlLocation != nullptr)
        addExt(x, issuer, NID_crl_distribution_points, crlLocation);
    // With no issuer key the certificate signs itself, which is the case for the root.
    X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256());
    return x;
}

template <class T, int (*I2D)(const T*, unsigned char**)>
std::vector<unsigned char> der(const T* x)
{
    unsigned char* out = nullptr;
    // Returns an empty vector if encoding fails. Otherwise the DER bytes are copied and OpenSSL's
    // buffer is freed.
    int n = I2D(x, &out);
    std::vector<unsigned char> v;
    if (n > 0)
        v.assign(out, out + n);
    OPENSSL_free(out);
    return v;
}

struct Fixture {
    std::vector<unsigned char> user, ca, crl;
    long serial = 0;
};

const Fixture& fixture()
{
    static Fixture f;
    static bool made = false;
    if (made)
        return f;
    // The flag is set before building, so any later call returns the same DER.
    made = true;
    EVP_PKEY* rootKey = EVP_RSA_gen(2048);
    EVP_PKEY* caKey = EVP_RSA_gen(2048);
    X509* root = makeCert(rootKey, nullptr, nullptr, "Bench Root", true, 1);
    X509* ca = makeCert(caKey, root, rootKey, "Bench CA", true, 2);
    // Serials run from 1000000 to 1009999, so 1009990 is the tenth entry from the end of the
    // sorted list.
    f.serial = 1000000 + 9990;   // near the end of the sorted list
    // The location is never asked: the cache is warm before the timing.
    X509* user = makeCert(caKey, ca, caKey, "Bench User", false, f.serial, "URI:ldap://127.0.0.1:1/cn=BenchCRL");
    X509_CRL* crl = X509_CRL_new();
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca));
    // lastUpdate is one day ago and nextUpdate is seven days ahead. The same ASN1_TIME is reused
    // for both, and each set1 call copies it.
    ASN1_TIME* t = ASN1_TIME_adj(nullptr, time(nullptr), -1, 0);
    X509_CRL_set1_lastUpdate(crl, t);
    ASN1_TIME_adj(t, time(nullptr), 7, 0);
    X509_CRL_set1_nextUpdate(crl, t);
    ASN1_TIME_free(t);
    for (long i = 0; i < 10000; ++i) {
        X509_REVOKED* r = X509_REVOKED_new();
        ASN1_INTEGER* s = ASN1_INTEGER_new();
        ASN1_INTEGER_set(s, 1000000 + i);
        X509_REVOKED_set_serialNumber(r, s);
        ASN1_INTEGER_free(s);
        // Every entry is dated two days back, before the CRL's own lastUpdate.
        ASN1_TIME* d = ASN1_TIME_adj(nullptr, time(nullptr), -2, 0);
        X509_REVOKED_set_revocationDate(r, d);
        ASN1_TIME_free(d);
        ASN1_ENUMERATED* e = ASN1_ENUMERATED_new();
        ASN1_ENUMERATED_set(e, 1);
        X509_REVOKED_add1_ext_i2d(r, NID_crl_reason, e, 0, 0);
        ASN1_ENUMERATED_free(e);
        X509_CRL_add0_revoked(crl, r);
    }
    X509V3_CTX ctx;
    // Uses the CA as the issuer so the CRL's key identifier matches the CA's subject key
    // identifier.
    X509V3_set_ctx(&ctx, ca, nullptr, nullptr, crl, 0);
    X509_EXTENSION* aki = X509V3_EXT_conf_nid(nullptr, &ctx, NID_authority_key_identifier,
                                              "keyid:always,issuer:always");
    X509_CRL_add_ext(crl, aki, -1);
    X509_EXTENSION_free(aki);
    // Sorting must come before signing, because it changes the encoded entry list that the
    // signature covers.
    X509_CRL_sort(crl);
    X509_CRL_sign(crl, caKey, EVP_sha256());
    f.user = der<X509, i2d_X509>(user);
    f.ca = der<X509, i2d_X509>(ca);
    f.crl = der<X509_CRL, i2d_X509_CRL>(crl);
    X509_CRL_free(crl);
    X509_free(user);
    X509_free(ca);
    X509_free(root);
    EVP_PKEY_free(rootKey);
    EVP_PKEY_free(caKey);
    return f;
}

std::string nowKst12()
{
    // The current UTC time shifted nine hours ahead and formatted as twelve digits: two each for
    // year, month, day, hour, minute and second.
    time_t t = time(nullptr) + 9 * 3600;
    struct tm g;
    gmtime_r(&t, &g);
    char text[32];
    strftime(text, sizeof text, "%y%m%d%H%M%S", &g);
    return text;
}

void runCrl(benchmark::State& state, bool ours)
{
    const Fixture& f = fixture();
    qltoolkit::OctetArray user(f.user.data(), static_cast<int>(f.user.size()));
    qltoolkit::OctetArray ca(f.ca.data(), static_cast<int>(f.ca.size()));
    qltoolkit::OctetArray crlDer(f.crl.data(), static_cast<int>(f.crl.size()));
    std::string now = nowKst12();
    int failures = 0;
    // A new engine each call, so object construction is part of what is measured. Any result other
    // than 3901 counts as a failure.
    auto quellon = [&] {
        CtCertificateList engine;
        int reason = 0;
        // &now[0] passes a writable pointer into the string's own buffer.
        if (engine.VerifyCertificateList(user, crlDer, ca, &now[0], &reason) != 3901)
            ++failures;
    };
    const unsigned char* cp = f.ca.data();
    X509* caCert = d2i_X509(nullptr, &cp, static_cast<long>(f.ca.size()));
    ASN1_INTEGER* serial = ASN1_INTEGER_new();
    ASN1_INTEGER_set(serial, f.serial);
    auto openssl = [&] {
        const unsigned char* p = f.crl.data();
        X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(f.crl.size()));
        X509_REVOKED* entry = nullptr;
        // OpenSSL must decode the CRL, accept its signature under the CA key, and find the serial.
        // Any step that fails counts as a failure.
        if (crl == nullptr || X509_CRL_verify(crl, X509_get0_pubkey(caCert)) != 1 ||
            X509_CRL_get0_by_serial(crl, &entry, serial) != 1)
            ++failures;
        X509_CRL_free(crl);
    };
    for (auto _ : state) {
        if (ours)
            quellon();
        else
            openssl();
    }
    // Only the Quellon run computes the ratio, timing both sides afresh. For example, 2.0 ms
    // against 1.2 ms gives 1.67, which is within the target of 2.
    if (failures == 0 && ours) {
        state.counters["x_openssl"] = secondsPerCall(quellon, 100) / secondsPerCall(openssl, 100);
        state.counters["target_x"] = 2.0;
    }
    ASN1_INTEGER_free(serial);
    X509_free(caCert);
    if (failures != 0)
        state.SkipWithError("the CRL did not verify or list the certificate");
}

void BM_VerifyCrl10k_Quellon(benchmark::State& s) { runCrl(s, true); }
void BM_VerifyCrl10k_OpenSSL(benchmark::State& s) { runCrl(s, false); }

// QLT_CERT_VerifyCRL against the engine call it makes, on the same DER.
void BM_VerifyCrl10k_Interface(benchmark::State& state)
{
    const Fixture& f = fixture();
    _QLT_API_CTX* ctx = nullptr;
    QLT_API_InitAPI(&ctx, nullptr);
    // The copies give the interface and the engine lambdas the same buffers to read.
    std::vector<unsigned char> user = f.user, ca = f.ca, crl = f.crl;
    int failures = 0;
    auto viaInterface = [&] {
        if (QLT_CERT_VerifyCRL(ctx, user.data(), int(user.size()), ca.data(), int(ca.size()), crl.data(),
                               int(crl.size())) != 3017)
            ++failures;
    };
    std::string now = nowKst12();
    // The engine as a caller holding the three DER buffers calls it.
    auto engineOnly = [&] {
        // Wrapping the three buffers is repeated each call, as a caller holding raw DER would have
        // to do.
        qltoolkit::OctetArray u(user.data(), int(user.size())), c(ca.data(), int(ca.size())),
            l(crl.data(), int(crl.size()));
        CtCertificateList engine;
        int reason = 0;
        if (engine.VerifyCertificateList(u, l, c, &now[0], &reason) != 3901)
            ++failures;
    };
    for (auto _ : state)
        viaInterface();
    if (failures == 0) {
        // Interleaved, so that both meet the same heap.
        double ours = 0, engineTime = 0;
        // Five rounds of 20 calls each, and the ratio is the sum of our time over the sum of the
        // engine's. For example, 5.5 ms against 5.0 ms gives 1.1.
        for (int round = 0; round < 5; ++round) {
            ours += secondsPerCall(viaInterface, 20);
            engineTime += secondsPerCall(engineOnly, 20);
        }
        state.counters["x_engine"] = ours / engineTime;
        state.counters["target_x"] = 1.1;
    } else {
        state.SkipWithError("the interface did not report the listed certificate");
    }
    QLT_API_FinishAPI(&ctx);
}

// VXST_GetCrlData answered from a warm cache, against reading the same
// file and checking its period.
void BM_CrlFromWarmCache(benchmark::State& state)
{
    const Fixture& f = fixture();
    // The process id keeps concurrent runs out of each other's folders.
    std::string folder = "/tmp/quellon_bench_crl_" + std::to_string(getpid());
    VXST_MakeDirectory(folder.c_str());
    // The file name uses the same cn=BenchCRL that ends the user certificate's distribution-point
    // URI.
    std::string file = folder + "/cn=BenchCRL.crl";
    VXST_WriteFile(file.c_str(), f.crl.data(), int(f.crl.size()));
    int failures = 0;
    auto cached = [&] {
        unsigned char* out = nullptr;
        int len = 0;
        // Counts as answered only on a zero return with exactly the CRL's length. The returned
        // buffer is released with free after each call.
        if (VXST_GetCrlData(f.user.data(), int(f.user.size()), folder.c_str(), f.ca.data(), int(f.ca.size()), &out,
                            &len) != 0 ||
            len != int(f.crl.size()))
            ++failures;
        free(out);
    };
    auto reference = [&] {
        FILE* in = fopen(file.c_str(), "rb");
        // Two spare bytes of capacity, while at most the CRL's size is read. If the file is
        // missing, got is 0.
        std::vector<unsigned char> data(f.crl.size() + 2);
        size_t got = in ? fread(data.data(), 1, f.crl.size(), in) : 0;
        if (in)
            fclose(in);
        // The reference reads the file and checks the CRL's validity period, and it must return 0.
        if (CCertUtil::ChkCertValidityFromCert(data.data(), int(got), 1) != 0)
            ++failures;
    };
    for (auto _ : state)
        cached();
    if (failures == 0) {
        double ours = 0, referenceTime = 0;
        for (int round = 0; round < 5; ++round) {
            ours += secondsPerCall(cached, 40);
            referenceTime += secondsPerCall(reference, 40);
        }
        // Our time over the read-and-check time, so 1.2 or less meets target_x.
        state.counters["x_file_read"] = ours / referenceTime;
        state.counters["target_x"] = 1.2;
    } else {
        state.SkipWithError("the cached CRL was not answered");
    }
    // Removes the file and then its folder, which must already be empty for rmdir to succeed.
    unlink(file.c_str());
    rmdir(folder.c_str());
}

} // namespace

BENCHMARK(BM_VerifyCrl10k_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyCrl10k_Interface)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrlFromWarmCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyCrl10k_OpenSSL)->Unit(benchmark::kMicrosecond);
