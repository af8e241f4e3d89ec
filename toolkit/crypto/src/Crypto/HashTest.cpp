// Known answers for the seven hashes (FIPS 180-4 examples, NIST CAVP files,
// RFC 1321, HAS-160 against rhash), both SHA-1/SHA-256 compression paths,
// streaming against one-shot, and the hash selector and QLC_ digest codes.
#include <gtest/gtest.h>

#include <cstring>

#include "common/QLCITestUtil.h"
#include "Crypto/HashBytes.h"
#include "Crypto/HashContext.h"
#include "Crypto/SHA1.h"
#include "Crypto/SHA256.h"
#include "Crypto/SHA512.h"
#include "QLCrypto/DigestMacLayer.h"
#include "QLCrypto/QLCrypto.h"

using namespace qlcitest;

namespace {

const int kHashIds[] = {QLC_HASH_MD5,    QLC_HASH_SHA1,   QLC_HASH_SHA256, QLC_HASH_SHA384,
                        QLC_HASH_SHA512, QLC_HASH_HAS160, QLC_HASH_SHA224};

Bytes digest(int id, const Bytes& m) {
    uint8_t out[64];
    int outLen = sizeof out;
    static const uint8_t empty = 0;
    int rc = QLC_Digest(id, m.empty() ? &empty : m.data(), int(m.size()), out, &outLen);
    EXPECT_EQ(rc, 0) << "hash " << id;
    return Bytes(out, out + (rc == 0 ? outLen : 0));
}

// Full SHA-1 / SHA-256 over one compression path, padding done here.
template <int Words>
Bytes hashWithPath(void (*blocks)(uint32_t*, const uint8_t*, size_t), const uint32_t* iv, const Bytes& m) {
    uint32_t st[8];
    std::memcpy(st, iv, Words * 4);
    Bytes p = m;
    uint64_t bits = uint64_t(m.size()) * 8;
    p.push_back(0x80);
    while (p.size() % 64 != 56) p.push_back(0);
    for (int i = 7; i >= 0; --i) p.push_back(uint8_t(bits >> (8 * i)));
    blocks(st, p.data(), p.size() / 64);
    Bytes out;
    for (int i = 0; i < Words; ++i)
        for (int j = 3; j >= 0; --j) out.push_back(uint8_t(st[i] >> (8 * j)));
    return out;
}

const uint32_t kSha1Iv[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u};
const uint32_t kSha256Iv[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                               0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

Bytes exampleMessage(const Record& r) {
    std::string text = r.at("Msg");
    int repeat = r.has("Repeat") ? std::stoi(r.at("Repeat")) : 1;
    Bytes m;
    for (int i = 0; i < repeat; ++i) m.insert(m.end(), text.begin(), text.end());
    return m;
}

}  // namespace

TEST(HashKnownAnswers, Fips180ExamplesMatchOnEveryPath) {
    auto recs = readRecords(dataDir() + "/fips180_examples.txt");
    ASSERT_GE(recs.size(), 12u);
    for (const auto& r : recs) {
        int id = std::stoi(r.at("Hash"));
        Bytes m = exampleMessage(r);
        EXPECT_EQ(toHex(digest(id, m)), r.at("MD")) << "hash " << id << " msg " << r.at("Msg");
        if (id == QLC_HASH_SHA1) {
            EXPECT_EQ(toHex(hashWithPath<5>(QLCI_SHA1_BlocksPortable, kSha1Iv, m)), r.at("MD")) << "portable SHA-1";
            if (QLCI_SHA1_HasAccel()) {
                EXPECT_EQ(toHex(hashWithPath<5>(QLCI_SHA1_BlocksAccel, kSha1Iv, m)), r.at("MD")) << "SHA-NI SHA-1";
            }
        }
        if (id == QLC_HASH_SHA256) {
            EXPECT_EQ(toHex(hashWithPath<8>(QLCI_SHA256_BlocksPortable, kSha256Iv, m)), r.at("MD"))
                << "portable SHA-256";
            if (QLCI_SHA256_HasAccel()) {
                EXPECT_EQ(toHex(hashWithPath<8>(QLCI_SHA256_BlocksAccel, kSha256Iv, m)), r.at("MD"))
                    << "SHA-NI SHA-256";
            }
        }
    }
}

TEST(HashKnownAnswers, NistCavpAndRfc1321FilesReproduce) {
    struct File {
        int id;
        const char* path;
    } files[] = {
        {QLC_HASH_MD5, "hashes/MD5/rfc-1321.txt"},
        {QLC_HASH_SHA1, "hashes/SHA1/SHA1ShortMsg.rsp"},     {QLC_HASH_SHA1, "hashes/SHA1/SHA1LongMsg.rsp"},
        {QLC_HASH_SHA224, "hashes/SHA2/SHA224ShortMsg.rsp"}, {QLC_HASH_SHA224, "hashes/SHA2/SHA224LongMsg.rsp"},
        {QLC_HASH_SHA256, "hashes/SHA2/SHA256ShortMsg.rsp"}, {QLC_HASH_SHA256, "hashes/SHA2/SHA256LongMsg.rsp"},
        {QLC_HASH_SHA384, "hashes/SHA2/SHA384ShortMsg.rsp"}, {QLC_HASH_SHA384, "hashes/SHA2/SHA384LongMsg.rsp"},
        {QLC_HASH_SHA512, "hashes/SHA2/SHA512ShortMsg.rsp"}, {QLC_HASH_SHA512, "hashes/SHA2/SHA512LongMsg.rsp"},
    };
    for (const auto& f : files) {
        auto recs = readRecords(vectorsDir() + "/" + f.path);
        ASSERT_FALSE(recs.empty()) << "missing vector file " << f.path;
        int n = 0;
        for (const auto& r : recs) {
            if (!r.has("Len") || !r.has("MD")) continue;
            Bytes m = fromHex(r.at("Msg"));
            m.resize(std::stoul(r.at("Len")) / 8);
            ASSERT_EQ(toHex(digest(f.id, m)), r.at("MD")) << f.path << " Len " << r.at("Len");
            ++n;
        }
        EXPECT_GT(n, 4) << f.path;
    }
}

TEST(HashKnownAnswers, PortableAndAcceleratedPathsAgreeOnRandomBlocks) {
    std::mt19937 rng(7);
    for (int t = 0; t < 50; ++t) {
        Bytes data = randomBytes(rng, 64 * (1 + t % 9));
        uint32_t a[8], b[8];
        for (int i = 0; i < 8; ++i) a[i] = b[i] = rng();
        QLCI_SHA256_BlocksPortable(a, data.data(), data.size() / 64);
        QLCI_SHA256_BlocksAccel(b, data.data(), data.size() / 64);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "SHA-256 paths differ";
        QLCI_SHA1_BlocksPortable(a, data.data(), data.size() / 64);
        QLCI_SHA1_BlocksAccel(b, data.data(), data.size() / 64);
        ASSERT_EQ(0, std::memcmp(a, b, 20)) << "SHA-1 paths differ";
        uint64_t c[8], d[8];
        for (int i = 0; i < 8; ++i) c[i] = d[i] = (uint64_t(rng()) << 32) | rng();
        QLCI_SHA512_BlocksPortable(c, data.data(), data.size() / 128);
        QLCI_SHA512_BlocksAccel(d, data.data(), data.size() / 128);
        ASSERT_EQ(0, std::memcmp(c, d, sizeof c)) << "SHA-512 paths differ over " << data.size() / 128 << " blocks";
    }
}

TEST(HashKnownAnswers, Has160MatchesRhashOverEdgeAndRandomLengths) {
    ASSERT_FALSE(run("rhash --version 2>/dev/null").empty()) << "rhash (Debian package rhash) must be installed";
    std::mt19937 rng(160);
    std::vector<size_t> lengths = {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129, 1000000};
    for (int i = 0; i < 6; ++i) lengths.push_back(rng() % 5000);
    std::string cmd = "rhash --has160 --simple";
    std::vector<std::pair<std::string, Bytes>> cases;
    for (size_t i = 0; i < lengths.size(); ++i) {
        std::string path = tempPath("has160_" + std::to_string(i));
        Bytes m = randomBytes(rng, lengths[i]);
        writeFile(path, m);
        cases.push_back({path, m});
        cmd += " " + path;
    }
    std::istringstream out(run(cmd + " 2>/dev/null"));
    std::map<std::string, std::string> expected;
    std::string h, p;
    while (out >> h >> p) expected[p] = h;
    for (auto& c : cases) {
        ASSERT_TRUE(expected.count(c.first)) << "rhash gave no digest for " << c.first;
        EXPECT_EQ(toHex(digest(QLC_HASH_HAS160, c.second)), expected[c.first]) << "length " << c.second.size();
        std::remove(c.first.c_str());
    }
}

TEST(HashStreaming, RandomSplitsEqualOneShotForEveryHash) {
    std::mt19937 rng(42);
    for (int id : kHashIds) {
        for (int t = 0; t < 20; ++t) {
            Bytes m = randomBytes(rng, rng() % 1500);
            CRYPTO_CTX* h = nullptr;
            ASSERT_EQ(QLC_DigestInit(&h, id), 0);
            size_t pos = 0;
            while (pos < m.size()) {
                size_t piece = std::min<size_t>(m.size() - pos, rng() % 130);
                if (piece == 0) {
                    // zero-length pieces are legal inside the layer
                    ASSERT_EQ(QLCI_DigestData_Update(h, m.data() + pos, 0), 0);
                    continue;
                }
                ASSERT_EQ(QLC_DigestUpdate(h, m.data() + pos, int(piece)), 0);
                pos += piece;
            }
            uint8_t out[64];
            int outLen = sizeof out;
            ASSERT_EQ(QLC_DigestFinal(&h, out, &outLen), 0);
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(toHex(out, size_t(outLen)), toHex(digest(id, m))) << "hash " << id << " length " << m.size();
        }
    }
}

TEST(HashSelector, UnknownIdKeepsLengthAndSlotsButRecordsTheId) {
    for (int bad : {211, 224, 209, 232}) {
        CRYPTO_CTX* ctx = nullptr;
        ASSERT_EQ(initCryptoCtx(&ctx), 0);
        EXPECT_EQ(QLCI_GetHashContext(ctx, bad), QLC_ERR_HASH_UNKNOWN);
        EXPECT_EQ(ctx->hashId, bad);
        EXPECT_EQ(ctx->digestLen, 0);
        EXPECT_EQ(ctx->digestInit, nullptr);
        finalCryptoCtx(&ctx);
    }
}

TEST(HashSelector, FinalSlotReportsEachDigestLength) {
    const std::pair<int, int> expected[] = {{210, 16}, {220, 20}, {231, 28}, {221, 32},
                                            {222, 48}, {223, 64}, {230, 20}};
    for (auto e : expected) {
        CRYPTO_CTX* ctx = nullptr;
        ASSERT_EQ(initCryptoCtx(&ctx), 0);
        ASSERT_EQ(QLCI_GetHashContext(ctx, e.first), 0);
        EXPECT_EQ(ctx->digestLen, e.second);
        uint8_t out[64];
        int n = 0;
        ctx->digestInit(ctx);
        ctx->digestFinal(ctx, out, &n);
        EXPECT_EQ(n, e.second) << "hash " << e.first;
        finalCryptoCtx(&ctx);
    }
}

TEST(QlcDigest, ArgumentCodesAndSizeQuery) {
    uint8_t data[1] = {0}, out[64];
    int n = sizeof out;
    EXPECT_EQ(QLC_Digest(QLC_HASH_SHA256, data, 0, out, &n), 0);
    EXPECT_EQ(toHex(out, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(QLC_Digest(QLC_HASH_SHA256, data, -1, out, &n), QLC_ERR_HASH_DATA_LEN);
    EXPECT_EQ(QLC_Digest(QLC_HASH_SHA256, nullptr, 1, out, &n), QLC_ERR_HASH_NULL_DATA);
    EXPECT_EQ(QLC_Digest(224, data, 1, out, &n), QLC_ERR_UNKNOWN_HASH_ID);
    n = 0;
    EXPECT_EQ(QLC_Digest(QLC_HASH_SHA384, data, 1, nullptr, &n), 0);
    EXPECT_EQ(n, 48);
    n = 47;
    EXPECT_EQ(QLC_Digest(QLC_HASH_SHA384, data, 1, out, &n), QLC_ERR_OUTPUT_SIZE);

    CRYPTO_CTX* h = nullptr;
    EXPECT_EQ(QLC_DigestInit(&h, 225), QLC_ERR_UNKNOWN_HASH_ID);
    ASSERT_EQ(QLC_DigestInit(&h, QLC_HASH_SHA1), 0);
    EXPECT_EQ(QLC_DigestUpdate(h, data, 0), QLC_ERR_HASH_DATA_LEN);
    EXPECT_EQ(QLC_DigestUpdate(nullptr, data, 1), QLC_ERR_NULL_CTX);
    n = 19;
    EXPECT_EQ(QLC_DigestFinal(&h, out, &n), QLC_ERR_OUTPUT_SIZE);
    EXPECT_NE(h, nullptr) << "a refused final keeps the handle";
    n = 0;
    EXPECT_EQ(QLC_DigestFinal(&h, nullptr, &n), 0);
    EXPECT_EQ(n, 20);
    n = 20;
    EXPECT_EQ(QLC_DigestFinal(&h, out, &n), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(toHex(out, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(HashOneShot, OutputMayAliasInput) {
    Bytes m(200, 0x61);
    uint8_t buf[200];
    std::memcpy(buf, m.data(), m.size());
    uint8_t expect[32];
    QLCI_SHA256(expect, m.data(), 200);
    QLCI_SHA256(buf, buf, 200);
    EXPECT_EQ(0, std::memcmp(buf, expect, 32));
}

TEST(HashBitCount, CarriesIntoTheHighWords) {
    // Messages past 2^32 bits (512 MiB) must carry into the next count word.
    uint32_t c2[2] = {0xfffffff8u, 0};
    qlhash::add_bits(c2, 2, 1);
    EXPECT_EQ(c2[0], 0u);
    EXPECT_EQ(c2[1], 1u);
    uint32_t big[2] = {0, 0};
    qlhash::add_bits(big, 2, 0xffffffffu);
    EXPECT_EQ(big[0], 0xfffffff8u);
    EXPECT_EQ(big[1], 7u);
    uint32_t c4[4] = {0xfffffff8u, 0xffffffffu, 0xffffffffu, 0};
    qlhash::add_bits(c4, 4, 1);
    EXPECT_EQ(c4[0], 0u);
    EXPECT_EQ(c4[1], 0u);
    EXPECT_EQ(c4[2], 0u);
    EXPECT_EQ(c4[3], 1u);
}
