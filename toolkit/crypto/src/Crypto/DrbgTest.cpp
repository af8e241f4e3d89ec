// HMAC-DRBG over HMAC-SHA-512 checked against a short independent
// reference written here in Python (its hmac module), plus the refusals
// and limits of instantiate, generate and reseed.
#include <gtest/gtest.h>

#include <cstring>

#include "common/QLCITestUtil.h"
#include "Crypto/HMACDRBG.h"

using namespace qlcitest;

namespace {

// SP 800-90A HMAC_DRBG with HMAC-SHA-512, no derivation function. Reads
// commands from argv and prints one hex line per generate.
const char* kReference = R"PY(
import hmac, hashlib, sys
def H(k, d): return hmac.new(k, d, hashlib.sha512).digest()
K = V = None
def upd(d, force=False):
    global K, V
    K = H(K, V + b'\x00' + d); V = H(K, V)
    if d or force:
        K = H(K, V + b'\x01' + d); V = H(K, V)
def gen(nbits, add):
    global V
    if add: upd(add)
    out = b''
    for _ in range((nbits + 511) // 512):
        V = H(K, V); out += V
    o = bytearray(out[:(nbits + 7) // 8])
    if nbits % 8 and o: o[0] &= (1 << (nbits % 8)) - 1
    upd(add)
    print(o.hex())
args = sys.argv[1:]
i = 0
while i < len(args):
    op = args[i]
    if op == 'init':
        K = b'\x00' * 64; V = b'\x01' * 64
        n = args[i + 2]; upd(bytes.fromhex(args[i + 1]) + bytes.fromhex('' if n == '-' else n), True); i += 3
    elif op == 'gen':
        a = args[i + 2]; gen(int(args[i + 1]), bytes.fromhex('' if a == '-' else a)); i += 3
    elif op == 'reseed':
        a = args[i + 2]; upd(bytes.fromhex(args[i + 1]) + bytes.fromhex('' if a == '-' else a), True); i += 3
)PY";

std::vector<std::string> reference(const std::string& args) {
    std::string script = tempPath("drbg_ref.py");
    std::ofstream(script) << kReference;
    std::string out = run(std::string(QUELLON_PYTHON) + " " + script + " " + args);
    std::remove(script.c_str());
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    return lines;
}

Bytes generate(DRBG_CTX* s, int nbits, const Bytes& add, int strength = 128) {
    Bytes out(size_t((nbits + 7) / 8));
    EXPECT_EQ(QLCI_DRBG(out.data(), nbits, add.empty() ? nullptr : add.data(), int(add.size()), strength, s), 0);
    return out;
}

}  // namespace

TEST(HmacDrbg, MatchesIndependentReference) {
    std::mt19937 rng(90);
    Bytes ent = randomBytes(rng, 32), nonce = randomBytes(rng, 32), add = randomBytes(rng, 32);
    Bytes ent2 = randomBytes(rng, 20), add2 = randomBytes(rng, 32), reseedAdd = randomBytes(rng, 32);
    DRBG_CTX s;
    std::memset(&s, 0, sizeof s);
    ASSERT_EQ(QLCI_DRBG_init(ent.data(), 32, nonce.data(), 32, 256, &s), 0);
    std::vector<std::string> got;
    got.push_back(toHex(generate(&s, 512, {}, 256)));   // one block, no additional input
    got.push_back(toHex(generate(&s, 1000, add, 256)));  // two blocks, with additional input
    got.push_back(toHex(generate(&s, 233, {}, 256)));    // partial byte
    // Reseed with new entropy and additional input.
    ASSERT_EQ(QLCI_DRBG_update(ent2.data(), 20, add2.data(), 32, &s), 0);
    EXPECT_EQ(s.reseedCounter, 1);
    got.push_back(toHex(generate(&s, 5000, {}, 256)));
    // At the reseed interval the additional input becomes the entropy input.
    s.reseedCounter = 0x40000000;
    got.push_back(toHex(generate(&s, 256, reseedAdd, 256)));
    EXPECT_EQ(s.reseedCounter, 2);

    auto want = reference("init " + toHex(ent) + " " + toHex(nonce) + " gen 512 - gen 1000 " + toHex(add) +
                          " gen 233 - reseed " + toHex(ent2) + " " + toHex(add2) + " gen 5000 - reseed " +
                          toHex(reseedAdd) + " - gen 256 -");
    ASSERT_EQ(want.size(), got.size()) << "reference did not run (" << QUELLON_PYTHON << ")";
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "output " << i;
}

TEST(HmacDrbg, MatchesReferenceWithoutNonceAsTheCurveCodeUsesIt) {
    std::mt19937 rng(91);
    Bytes ent = randomBytes(rng, 20);
    DRBG_CTX s;
    std::memset(&s, 0, sizeof s);
    ASSERT_EQ(QLCI_DRBG_init(ent.data(), 20, nullptr, 0, 160, &s), 0);
    EXPECT_EQ(s.strength, 192);
    std::string a = toHex(generate(&s, 256, {}, 160)), b = toHex(generate(&s, 521, {}, 160));
    auto want = reference("init " + toHex(ent) + " - gen 256 - gen 521 -");
    ASSERT_EQ(want.size(), 2u);
    EXPECT_EQ(a, want[0]);
    EXPECT_EQ(b, want[1]);
}

TEST(HmacDrbg, RequestLimitsAndPartialBytes) {
    Bytes ent(32, 1);
    DRBG_CTX s;
    std::memset(&s, 0, sizeof s);
    ASSERT_EQ(QLCI_DRBG_init(ent.data(), 32, nullptr, 0, 128, &s), 0);
    Bytes out(626, 0xAA);
    EXPECT_EQ(QLCI_DRBG(out.data(), 5000, nullptr, 0, 128, &s), 0);
    Bytes untouched(626, 0xAA);
    EXPECT_EQ(QLCI_DRBG(untouched.data(), 5001, nullptr, 0, 128, &s), 1);
    EXPECT_EQ(untouched, Bytes(626, 0xAA));
    for (int t = 0; t < 20; ++t) {
        Bytes o(30);
        ASSERT_EQ(QLCI_DRBG(o.data(), 233, nullptr, 0, 128, &s), 0);
        EXPECT_LT(o[0], 2);
    }
    uint8_t V[64], K[64];
    std::memcpy(V, s.V, 64);
    std::memcpy(K, s.K, 64);
    int counter = s.reseedCounter;
    EXPECT_EQ(QLCI_DRBG(nullptr, 0, nullptr, 0, 128, &s), 0);
    EXPECT_NE(0, std::memcmp(V, s.V, 64));
    EXPECT_NE(0, std::memcmp(K, s.K, 64));
    EXPECT_EQ(s.reseedCounter, counter + 1);
}

TEST(HmacDrbg, InstantiateRefusals) {
    Bytes ent(32, 2), nonce(301, 3);
    DRBG_CTX s;
    std::memset(&s, 0, sizeof s);
    EXPECT_EQ(QLCI_DRBG_init(ent.data(), 32, nonce.data(), 300, 256, &s), 0);
    std::memset(&s, 0, sizeof s);
    EXPECT_EQ(QLCI_DRBG_init(ent.data(), 32, nonce.data(), 301, 256, &s), 1);
    EXPECT_EQ(s.reseedCounter, 0);
    EXPECT_EQ(QLCI_DRBG_init(ent.data(), 32, nullptr, 0, 257, &s), 1);
    EXPECT_EQ(QLCI_DRBG_init(ent.data(), 32, nullptr, 0, 160, nullptr), 1);
    Bytes big(257, 4);
    EXPECT_EQ(QLCI_DRBG_init(big.data(), 257, nullptr, 0, 128, &s), 1) << "more entropy than the record holds";
    ASSERT_EQ(QLCI_DRBG_init(ent.data(), 32, nullptr, 0, 160, &s), 0);
    uint8_t o[32];
    EXPECT_EQ(QLCI_DRBG(o, 256, nullptr, 0, 256, &s), 1) << "strength 192 cannot serve 256";
    EXPECT_EQ(QLCI_DRBG(o, 256, nullptr, 0, 192, &s), 0);
}

TEST(HmacDrbg, UninstantiatedOrWipedStateRefusesToGenerate) {
    DRBG_CTX s;
    std::memset(&s, 0, sizeof s);
    uint8_t o[8];
    EXPECT_EQ(QLCI_DRBG(o, 64, nullptr, 0, 112, &s), 1);
    Bytes ent(32, 5);
    ASSERT_EQ(QLCI_DRBG_init(ent.data(), 32, nullptr, 0, 112, &s), 0);
    EXPECT_EQ(QLCI_DRBG_CTX_QLCI_SecureZeroMemory(&s), 0);
    EXPECT_EQ(s.reseedCounter, 0);
    EXPECT_EQ(s.maxStrength, 0);
    EXPECT_EQ(Bytes(s.K, s.K + 128), Bytes(128, 0));
    EXPECT_EQ(QLCI_DRBG(o, 64, nullptr, 0, 112, &s), 1);
    EXPECT_EQ(QLCI_DRBG_CTX_QLCI_SecureZeroMemory(nullptr), 0);
}

TEST(HmacDrbg, ReseedIntervalNeedsAdditionalInput) {
    Bytes ent(32, 6), add(32, 7);
    DRBG_CTX s;
    std::memset(&s, 0, sizeof s);
    ASSERT_EQ(QLCI_DRBG_init(ent.data(), 32, nullptr, 0, 256, &s), 0);
    s.reseedCounter = 0x40000000;
    uint8_t o[16];
    EXPECT_EQ(QLCI_DRBG(o, 128, nullptr, 0, 256, &s), 1);
    EXPECT_EQ(QLCI_DRBG(o, 128, add.data(), 32, 256, &s), 0);
    EXPECT_EQ(s.reseedCounter, 2);
    EXPECT_EQ(QLCI_DRBG_update(nullptr, 0, add.data(), 513, &s), 1);
}

// At the interval the additional input reseeds; an input the reseed cannot
// take as entropy (over 256 bytes) is refused with no output, and the
// state stays where it was, still due for its reseed.
TEST(HmacDrbg, FailedReseedAtTheIntervalGivesNoOutput) {
    struct Row {
        int addinLen;
        int rc;
    } rows[] = {{256, 0}, {257, 1}, {512, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.addinLen);
        Bytes ent(32, 6), add(size_t(r.addinLen), 7);
        DRBG_CTX s;
        std::memset(&s, 0, sizeof s);
        ASSERT_EQ(QLCI_DRBG_init(ent.data(), 32, nullptr, 0, 256, &s), 0);
        s.reseedCounter = 0x40000000;
        Bytes k(s.K, s.K + sizeof s.K), v(s.V, s.V + sizeof s.V);
        uint8_t o[16] = {0};
        EXPECT_EQ(QLCI_DRBG(o, 128, add.data(), r.addinLen, 256, &s), r.rc);
        if (r.rc == 0) {
            EXPECT_EQ(s.reseedCounter, 2);
        } else {
            EXPECT_EQ(s.reseedCounter, 0x40000000);
            EXPECT_EQ(Bytes(s.K, s.K + sizeof s.K), k);
            EXPECT_EQ(Bytes(s.V, s.V + sizeof s.V), v);
            EXPECT_EQ(Bytes(o, o + sizeof o), Bytes(sizeof o, 0));
        }
    }
}
