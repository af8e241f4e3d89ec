// OCSP response and time-stamp token checks of the toolkit interface next
// to OpenSSL in the same run.
//
// QLT_OCSP_Verify_OCSPResponse on an `openssl ocsp` answer (RSA-2048
// delegated responder) to our request, against d2i_OCSP_RESPONSE +
// OCSP_basic_verify + OCSP_resp_find_status: target at most 2x.
// QLT_TSA_VerifyTimeStampTokenWithHash on an `openssl ts -reply` token
// (RSA-2048 authority under a trusted root), against d2i_PKCS7 +
// TS_RESP_verify_token with signer, chain and imprint checks: target at
// most 2x. Both of ours include the trust decision on the signer.
#include <benchmark/benchmark.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interface/QLToolkit.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string source(const std::string& rel) { return std::string(QUELLON_SOURCE_DIR) + "/" + rel; }

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector, and an empty
// response or token then leaves World::ok false.
Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// True only when the shell command exits 0. Commands chained with && fail as a whole if any step
// fails.
bool sh(const std::string& cmd) { return system(cmd.c_str()) == 0; }

// Returns nullptr for a missing file or one with no PEM certificate. The caller owns a non-null
// result.
X509* loadPem(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return nullptr;
  X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
  fclose(f);
  return x;
}

// Builds every input once in a fresh temporary directory: a toolkit OCSP request, an `openssl
// ocsp` answer to it, and a time-stamp token with the SHA-256 of its data. Any failed step returns
// early with ok left false, and runChecks then skips.
struct World {
  std::string dir;
  bool ok = false;
  Bytes request, response, rootDer, token, hash, tsaRootDer;
  X509 *root = nullptr, *target = nullptr, *tsaRoot = nullptr;

  World() {
    char tmpl[] = "/tmp/quellon-ocsptsa-bench-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so tmpl then names the directory it created.
    if (mkdtemp(tmpl) == nullptr) return;
    dir = tmpl;
    std::string data = source("toolkit/src/ocsp/testdata/");
    root = loadPem(data + "root.pem");
    target = loadPem(data + "target.pem");
    if (!sh("openssl x509 -in " + data + "root.pem -outform DER -out " + dir + "/root.der && openssl x509 -in " +
            data + "target.pem -outform DER -out " + dir + "/target.der"))
      return;
    rootDer = readAll(dir + "/root.der");
    Bytes targetDer = readAll(dir + "/target.der");
    _QLT_API_CTX* ctx = nullptr;
    // This context is used only to make the request. Each check object creates its own context.
    QLT_API_InitAPI(&ctx, nullptr);
    unsigned char* req = nullptr;
    int reqLen = 0;
    int rc = QLT_OCSP_Make_OCSPRequest(ctx, targetDer.data(), int(targetDer.size()), rootDer.data(),
                                       int(rootDer.size()), 0, nullptr, nullptr, 0, nullptr, 0, &req, &reqLen);
    QLT_API_FinishAPI(&ctx);
    if (rc != 0) return;
    // The toolkit allocates the request, so it is copied into request before being released with
    // QLT_API_Free.
    request.assign(req, req + reqLen);
    QLT_API_Free(reinterpret_cast<void**>(&req));
    writeAll(dir + "/req.der", request);
    // One record in the index format that `openssl ocsp -index` reads, with status V, for the
    // target's subject. OcspChecks::openssl() later requires the answer for the target to be good.
    std::ofstream(dir + "/index.txt") << "V\t491231235959Z\t\t3001\tunknown\t/C=KR/O=Quellon Test/CN=Quellon Test Target\n";
    // -rsigner and -rkey name a responder certificate separate from the -CA root, which makes this
    // a delegated-responder answer. It is written as DER to resp.der.
    if (!sh("openssl ocsp -index " + dir + "/index.txt -CA " + data + "root.pem -rsigner " + data +
            "responder.pem -rkey " + data + "responder.key -reqin " + dir + "/req.der -respout " + dir +
            "/resp.der -ndays 1 >/dev/null 2>&1"))
      return;
    response = readAll(dir + "/resp.der");

    std::string t = dir + "/tsa";
    // An external script fills t with the TSA's files. The steps below read tsa.pem, tsa.key and
    // root.pem from it.
    if (!sh("mkdir -p " + t + " && /usr/bin/python3 " + source("toolkit/src/interface/testdata/tsa_trust_fixture.py") +
            " " + t))
      return;
    std::ofstream(t + "/serial") << "01\n";
    // A minimal configuration for `openssl ts -reply`: signer certificate and key, SHA-256
    // digests, a policy, and a serial file that starts at 01.
    std::ofstream(t + "/tsa.cnf") << "[ tsa ]\ndefault_tsa = s\n[ s ]\nserial = " << t
                                  << "/serial\ncrypto_device = builtin\nsigner_cert = " << t
                                  << "/tsa.pem\nsigner_key = " << t
                                  << "/tsa.key\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                                     "digests = sha256\ness_cert_id_alg = sha256\ness_cert_id_chain = no\n";
    std::ofstream(t + "/data") << "bench data";
    // In order: a SHA-256 query over data, the reply written as a bare token, the binary SHA-256
    // of the same data (the imprint both sides compare), and the TSA root in DER for the toolkit's
    // trust store.
    if (!sh("openssl ts -query -data " + t + "/data -sha256 -cert -out " + t + "/q.der && openssl ts -reply -config " +
            t + "/tsa.cnf -queryfile " + t + "/q.der -token_out -out " + t + "/tok.der 2>/dev/null && openssl dgst " +
            "-sha256 -binary -out " + t + "/h " + t + "/data && openssl x509 -in " + t + "/root.pem -outform DER -out " +
            t + "/root.der"))
      return;
    token = readAll(t + "/tok.der");
    hash = readAll(t + "/h");
    tsaRootDer = readAll(t + "/root.der");
    tsaRoot = loadPem(t + "/root.pem");
    // ok requires all three certificates to load and both the response and the token to be
    // non-empty.
    ok = root && target && tsaRoot && !response.empty() && !token.empty();
  }
  // X509_free accepts null, so a partly built World is torn down as well. The directory is removed
  // only when mkdtemp succeeded.
  ~World() {
    X509_free(root);
    X509_free(target);
    X509_free(tsaRoot);
    if (!dir.empty()) sh("rm -rf '" + dir + "'");
  }
};

// Built on first use and shared by all four benchmarks, so the openssl commands run once per
// process.
World& world() {
  static World w;
  return w;
}

// Average wall seconds per call; for example, 100 calls in 0.02 s give 0.0002 s.
template <typename F>
double secondsPerCall(F f, int calls) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / calls;
}

// One check each way; false when it did not pass.
struct OcspChecks {
  World& w;
  _QLT_API_CTX* ctx = nullptr;
  // The trust store for OCSP_basic_verify holds only root.
  X509_STORE* store = X509_STORE_new();
  // The SHA-1 certificate ID of target under root, which OCSP_resp_find_status looks up. It is
  // made once and freed in the destructor.
  OCSP_CERTID* id;
  explicit OcspChecks(World& world) : w(world), id(OCSP_cert_to_id(EVP_sha1(), w.target, w.root)) {
    QLT_API_InitAPI(&ctx, nullptr);
    // The toolkit context trusts the same root that the store holds, so both sides decide on the
    // responder with the same anchor.
    QLT_CERT_SetTrustRootCACert(ctx, w.rootDer.data(), int(w.rootDer.size()));
    X509_STORE_add_cert(store, w.root);
  }
  ~OcspChecks() {
    QLT_API_FinishAPI(&ctx);
    OCSP_CERTID_free(id);
    X509_STORE_free(store);
  }
  bool ours() {
    int reason = -1;
    char* time = nullptr;
    // Passes when the call returns 0. The reason and time outputs are not examined.
    return QLT_OCSP_Verify_OCSPResponse(ctx, w.request.data(), int(w.request.size()), w.response.data(),
                                        int(w.response.size()), &reason, &time) == 0;
  }
  // Each call reparses the DER, verifies the basic response against store, looks up the target's
  // status, and requires good. Decoding is therefore part of the timed cost on this side too.
  bool openssl() {
    const unsigned char* p = w.response.data();
    OCSP_RESPONSE* resp = d2i_OCSP_RESPONSE(nullptr, &p, long(w.response.size()));
    // The get1 call hands back its own reference, so basic is freed separately from resp.
    OCSP_BASICRESP* basic = resp ? OCSP_response_get1_basic(resp) : nullptr;
    int status = -1, reason = -1;
    bool good = basic && OCSP_basic_verify(basic, nullptr, store, 0) == 1 &&
                OCSP_resp_find_status(basic, id, &status, &reason, nullptr, nullptr, nullptr) == 1 &&
                status == V_OCSP_CERTSTATUS_GOOD;
    OCSP_BASICRESP_free(basic);
    OCSP_RESPONSE_free(resp);
    return good;
  }
};

// Same shape as OcspChecks for time-stamp tokens. The toolkit context trusts the TSA root, while
// openssl() builds a fresh verify context on every call.
struct TsaChecks {
  World& w;
  _QLT_API_CTX* ctx = nullptr;
  explicit TsaChecks(World& world) : w(world) {
    QLT_API_InitAPI(&ctx, nullptr);
    QLT_CERT_SetTrustRootCACert(ctx, w.tsaRootDer.data(), int(w.tsaRootDer.size()));
  }
  ~TsaChecks() { QLT_API_FinishAPI(&ctx); }
  bool ours() {
    return QLT_TSA_VerifyTimeStampTokenWithHash(ctx, w.hash.data(), int(w.hash.size()), w.token.data(),
                                                int(w.token.size())) == 0;
  }
  bool openssl() {
    // The context owns its store and imprint, so each check builds one.
    TS_VERIFY_CTX* v = TS_VERIFY_CTX_new();
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, w.tsaRoot);
    TS_VERIFY_CTX_set_store(v, store);
    unsigned char* imprint = static_cast<unsigned char*>(OPENSSL_malloc(w.hash.size()));
    std::copy(w.hash.begin(), w.hash.end(), imprint);
    TS_VERIFY_CTX_set_imprint(v, imprint, long(w.hash.size()));
    // Asks TS_RESP_verify_token to check the token version, the signature and signer against the
    // store, and that the message imprint equals hash.
    TS_VERIFY_CTX_set_flags(v, TS_VFY_VERSION | TS_VFY_SIGNER | TS_VFY_IMPRINT);
    const unsigned char* p = w.token.data();
    PKCS7* token = d2i_PKCS7(nullptr, &p, long(w.token.size()));
    // A token that fails to parse is treated as rc 0, which counts as a failed check.
    int rc = token ? TS_RESP_verify_token(v, token) : 0;
    PKCS7_free(token);
    TS_VERIFY_CTX_free(v);
    return rc == 1;
  }
};

// Times one side of a check pair, chosen by ours. Failures are counted and reported only after the
// loop, so the timed loop itself does no extra work on failure.
template <typename Checks>
void runChecks(benchmark::State& state, bool ours) {
  World& w = world();
  // Skips before constructing Checks, so no context is made over an incomplete fixture.
  if (!w.ok) return state.SkipWithError("the fixture could not be made");
  Checks c(w);
  int failures = 0;
  for (auto _ : state)
    if (!(ours ? c.ours() : c.openssl())) ++failures;
  if (failures != 0) return state.SkipWithError("the check did not pass");
  if (ours) {
    // Only the toolkit run adds x_openssl, from 100 untimed calls on each side. For example, 300
    // µs against 150 µs gives 2.0, exactly target_x.
    state.counters["x_openssl"] = secondsPerCall([&] { c.ours(); }, 100) / secondsPerCall([&] { c.openssl(); }, 100);
    state.counters["target_x"] = 2.0;
  }
}

void BM_OcspVerifyResponse_Quellon(benchmark::State& s) { runChecks<OcspChecks>(s, true); }
void BM_OcspVerifyResponse_OpenSSL(benchmark::State& s) { runChecks<OcspChecks>(s, false); }
void BM_TsaVerifyTokenWithHash_Quellon(benchmark::State& s) { runChecks<TsaChecks>(s, true); }
void BM_TsaVerifyTokenWithHash_OpenSSL(benchmark::State& s) { runChecks<TsaChecks>(s, false); }

}  // namespace

BENCHMARK(BM_OcspVerifyResponse_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OcspVerifyResponse_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TsaVerifyTokenWithHash_Quellon)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TsaVerifyTokenWithHash_OpenSSL)->Unit(benchmark::kMicrosecond);
