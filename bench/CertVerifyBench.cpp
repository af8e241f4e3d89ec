// One-link certificate verification next to OpenSSL in the same run.
//  - RSA-2048/SHA-256: an end-entity certificate under its CA, (1, 2).
//  - P-256/SHA-256: a CA certificate under its root, (2, 3).
// Ours is CtCertificate::VerifyCertificate (decoding, validity, signature,
// key identifiers, key usage, basic constraints, policies); OpenSSL's is
// d2i_X509 of both certificates plus X509_verify with the issuer's key.
// Target: at most 2x OpenSSL. The certificates are made at start-up with
// OpenSSL, in the Korean profile (AKI with key id, issuer and serial).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <string>
#include <vector>

#include <openssl/x509_vfy.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "interface/QLToolkit.h"
#include "rfc3280/CtCertificate.h"

namespace {

template <typename F>
double secondsPerCall(F f, int calls)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / calls;
}

double threadCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Ours over theirs in this thread's CPU time, the two taking turns in short
// rounds: on a shared machine neither side then meets a quieter or busier
// stretch than the other.
template <typename A, typename B>
double cpuRatio(A ours, B theirs, int rounds, int callsPerRound)
{
    double mine = 0, other = 0;
    for (int r = 0; r < rounds; ++r) {
        double t0 = threadCpuSeconds();
        for (int i = 0; i < callsPerRound; ++i)
            ours();
        double t1 = threadCpuSeconds();
        for (int i = 0; i < callsPerRound; ++i)
            theirs();
        mine += t1 - t0;
        other += threadCpuSeconds() - t1;
    }
    return other > 0 ? mine / other : 0;
}

void addExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext != nullptr) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// kind: 3 root (self-signed), 2 CA, 1 end entity.
X509* makeCert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, const char* cn, int kind, long serial)
{
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("KR"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Quellon"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_subject_name(x, name);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509_NAME_free(name);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
    X509_set_pubkey(x, key);
    if (kind >= 2) {
        addExt(x, issuer, NID_basic_constraints, kind == 3 ? "critical,CA:TRUE" : "critical,CA:TRUE,pathlen:0");
        addExt(x, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExt(x, issuer, NID_key_usage, "critical,digitalSignature,nonRepudiation");
    }
    addExt(x, issuer, NID_subject_key_identifier, "hash");
    addExt(x, issuer, NID_authority_key_identifier, "keyid:always,issuer:always");
    X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256());
    return x;
}

std::vector<unsigned char> der(X509* x)
{
    unsigned char* out = nullptr;
    int n = i2d_X509(x, &out);
    std::vector<unsigned char> v;
    if (n > 0)
        v.assign(out, out + n);
    OPENSSL_free(out);
    return v;
}

struct Link {
    std::vector<unsigned char> subject, issuer;
    int subjectType, issuerType;
};

// RSA: the end entity under the CA; EC: the CA under the root.
const Link& link(bool rsa)
{
    static Link links[2];
    static bool made = false;
    if (!made) {
        made = true;
        for (int r = 0; r < 2; ++r) {
            auto gen = [&] { return r ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"); };
            EVP_PKEY* rootKey = gen();
            EVP_PKEY* caKey = gen();
            X509* root = makeCert(rootKey, nullptr, nullptr, "Bench Root", 3, 1);
            X509* ca = makeCert(caKey, root, rootKey, "Bench CA", 2, 2);
            if (r) {
                EVP_PKEY* userKey = gen();
                X509* user = makeCert(userKey, ca, caKey, "Bench User", 1, 3);
                links[r] = {der(user), der(ca), CERTTYPE_END_ENTITY, CERTTYPE_CA};
                X509_free(user);
                EVP_PKEY_free(userKey);
            } else {
                links[r] = {der(ca), der(root), CERTTYPE_CA, CERTTYPE_ROOT_CA};
            }
            X509_free(root);
            X509_free(ca);
            EVP_PKEY_free(rootKey);
            EVP_PKEY_free(caKey);
        }
    }
    return links[rsa ? 1 : 0];
}

std::string nowKst()
{
    time_t t = time(nullptr) + 9 * 3600;
    struct tm g;
    gmtime_r(&t, &g);
    char text[32];
    strftime(text, sizeof text, "%Y%m%d%H%M%S", &g);
    return text;
}

void runLink(benchmark::State& state, bool rsa, bool ours)
{
    const Link& l = link(rsa);
    qltoolkit::OctetArray subject(l.subject.data(), static_cast<int>(l.subject.size()));
    qltoolkit::OctetArray issuer(l.issuer.data(), static_cast<int>(l.issuer.size()));
    std::string now = nowKst();
    int failures = 0;
    auto quellon = [&] {
        CtCertificate v;
        if (v.VerifyCertificate(subject, static_cast<_CertType>(l.subjectType), issuer,
                                static_cast<_CertType>(l.issuerType), &now[0]) != 0)
            ++failures;
    };
    auto openssl = [&] {
        const unsigned char* p = l.subject.data();
        X509* s = d2i_X509(nullptr, &p, static_cast<long>(l.subject.size()));
        p = l.issuer.data();
        X509* i = d2i_X509(nullptr, &p, static_cast<long>(l.issuer.size()));
        if (X509_verify(s, X509_get0_pubkey(i)) != 1)
            ++failures;
        X509_free(s);
        X509_free(i);
    };
    for (auto _ : state) {
        if (ours)
            quellon();
        else
            openssl();
    }
    if (failures != 0) {
        state.SkipWithError("the link did not verify");
        return;
    }
    if (ours) {
        int calls = rsa ? 2000 : 300;
        state.counters["x_openssl"] = secondsPerCall(quellon, calls) / secondsPerCall(openssl, calls);
        state.counters["target_x"] = 2.0;
    }
}

void BM_VerifyLinkRsa2048_Quellon(benchmark::State& s) { runLink(s, true, true); }
void BM_VerifyLinkRsa2048_OpenSSL(benchmark::State& s) { runLink(s, true, false); }
void BM_VerifyLinkP256_Quellon(benchmark::State& s) { runLink(s, false, true); }
void BM_VerifyLinkP256_OpenSSL(benchmark::State& s) { runLink(s, false, false); }

// Whole paths: QLT_CERT_VerifyCertificate kind 1201 (three levels,
// RSA-2048) next to X509_verify_cert with the root trusted and the CA
// untrusted, and kind 1202 with the CRL and ARL in the verify
// environment's cache next to X509_V_FLAG_CRL_CHECK_ALL with both lists.
// The hierarchy is the tests' `openssl ca` fixture, made at start-up. Each
// side keeps what a caller sets once (our context's lists, OpenSSL's store
// and untrusted stack) and per call reads the user certificate and
// verifies the path afresh. x_openssl is the ratio in thread CPU time.
struct Path {
    bool ok = false;
    std::string dir;
    std::vector<unsigned char> root, ca, user, crl, arl;
    ~Path()
    {
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
};

std::vector<unsigned char> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const Path& path()
{
    static Path p = [] {
        Path r;
        char tmpl[] = "/tmp/quellon-bench-path-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return r;
        r.dir = tmpl;
        std::string cmd = std::string("/usr/bin/python3 '") + QUELLON_SOURCE_DIR +
                          "/toolkit/src/interface/testdata/verify_fixture.py' '" + r.dir + "' >/dev/null 2>&1";
        if (system(cmd.c_str()) != 0)
            return r;
        r.root = readAll(r.dir + "/root.der");
        r.ca = readAll(r.dir + "/ca.der");
        r.user = readAll(r.dir + "/u_good.der");
        r.crl = readAll(r.dir + "/crl.der");
        r.arl = readAll(r.dir + "/arl.der");
        std::ofstream(r.dir + "/crl.crl", std::ios::binary)
            .write(reinterpret_cast<const char*>(r.crl.data()), std::streamsize(r.crl.size()));
        std::ofstream(r.dir + "/arl.crl", std::ios::binary)
            .write(reinterpret_cast<const char*>(r.arl.data()), std::streamsize(r.arl.size()));
        r.ok = !r.user.empty() && !r.arl.empty();
        return r;
    }();
    return p;
}

X509* x509(const std::vector<unsigned char>& d)
{
    const unsigned char* p = d.data();
    return d2i_X509(nullptr, &p, static_cast<long>(d.size()));
}

X509_CRL* x509Crl(const std::vector<unsigned char>& d)
{
    const unsigned char* p = d.data();
    return d2i_X509_CRL(nullptr, &p, static_cast<long>(d.size()));
}

void runPath(benchmark::State& state, bool withCrl, bool ours)
{
    const Path& p = path();
    if (!p.ok) {
        state.SkipWithError("the openssl hierarchy could not be made");
        return;
    }
    _QLT_API_CTX* ctx = nullptr;
    QLT_API_InitAPI(&ctx, nullptr);
    std::vector<unsigned char> root = p.root, ca = p.ca, user = p.user;
    QLT_CERT_SetTrustRootCACert(ctx, root.data(), int(root.size()));
    QLT_CERT_SetCACert(ctx, ca.data(), int(ca.size()));
    QLT_CERT_SetCertVerifyEnv(ctx, 1, p.dir.c_str(), int(p.dir.size()));
    int failures = 0;
    auto quellon = [&] {
        if (QLT_CERT_VerifyCertificate(ctx, withCrl ? 1202 : 1201, user.data(), int(user.size())) != 0)
            ++failures;
    };
    X509* r = x509(p.root);
    X509* c = x509(p.ca);
    X509_CRL* crl = x509Crl(p.crl);
    X509_CRL* arl = x509Crl(p.arl);
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, r);
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    sk_X509_push(untrusted, c);
    auto openssl = [&] {
        X509* u = x509(p.user);
        X509_STORE_CTX* vctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(vctx, store, u, untrusted);
        STACK_OF(X509_CRL)* crls = nullptr;
        if (withCrl) {
            crls = sk_X509_CRL_new_null();
            sk_X509_CRL_push(crls, crl);
            sk_X509_CRL_push(crls, arl);
            X509_STORE_CTX_set0_crls(vctx, crls);
            X509_STORE_CTX_set_flags(vctx, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
        }
        if (X509_verify_cert(vctx) != 1)
            ++failures;
        X509_STORE_CTX_free(vctx);
        sk_X509_CRL_free(crls);
        X509_free(u);
    };
    for (auto _ : state) {
        if (ours)
            quellon();
        else
            openssl();
    }
    if (failures == 0 && ours) {
        state.counters["x_openssl"] = cpuRatio(quellon, openssl, 10, 30);
        state.counters["target_x"] = 2.0;
    }
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    X509_CRL_free(crl);
    X509_CRL_free(arl);
    X509_free(r);
    X509_free(c);
    QLT_API_FinishAPI(&ctx);
    if (failures != 0)
        state.SkipWithError("the path did not verify");
}

void BM_VerifyPath1201_Quellon(benchmark::State& s) { runPath(s, false, true); }
void BM_VerifyPath1201_OpenSSL(benchmark::State& s) { runPath(s, false, false); }
void BM_VerifyPath1202_Quellon(benchmark::State& s) { runPath(s, true, true); }
void BM_VerifyPath1202_OpenSSL(benchmark::State& s) { runPath(s, true, false); }

} // namespace

BENCHMARK(BM_VerifyPath1201_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyPath1201_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyPath1202_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyPath1202_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyLinkRsa2048_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyLinkRsa2048_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyLinkP256_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyLinkP256_OpenSSL)->Unit(benchmark::kMicrosecond);
