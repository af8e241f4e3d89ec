// HMAC over every hash: RFC 2202 and RFC 4231 vectors, HMAC-HAS-160 built
// from rhash digests, key-length boundaries, aliasing of the one-shot
// HMAC-SHA-512, streaming against one-shot, the MAC selector and the QLC_
// MAC codes.
#include <gtest/gtest.h>

#include <cstring>

#include "common/QLCITestUtil.h"
#include "Crypto/HMAC.h"
#include "Crypto/MacContext.h"
#include "QLCrypto/DigestMacLayer.h"
#include "QLCrypto/QLCrypto.h"

using namespace qlcitest;

namespace {

const int kMacIds[] = {QLC_MAC_DES_CBC,     QLC_MAC_HMAC_MD5,    QLC_MAC_HMAC_SHA1,   QLC_MAC_HMAC_SHA224,
                       QLC_MAC_HMAC_SHA256, QLC_MAC_HMAC_SHA384, QLC_MAC_HMAC_SHA512, QLC_MAC_HMAC_HAS160};

// The layer's one-shot MAC (accepts any key length the selector allows).
Bytes mac(int id, const Bytes& key, const Bytes& msg) {
    uint8_t out[64];
    int n = sizeof out;
    static const uint8_t empty = 0;
    int rc = QLCI_GenerateMAC(id, key.empty() ? &empty : key.data(), int(key.size()),
                              msg.empty() ? &empty : msg.data(), int(msg.size()), out, &n);
    EXPECT_EQ(rc, 0) << "MAC " << id;
    return Bytes(out, out + (rc == 0 ? n : 0));
}

}  // namespace

TEST(HmacKnownAnswers, Rfc2202AndRfc4231Reproduce) {
    struct File {
        int id;
        const char* path;
    } files[] = {
        {QLC_MAC_HMAC_MD5, "HMAC/rfc-2202-md5.txt"},       {QLC_MAC_HMAC_SHA1, "HMAC/rfc-2202-sha1.txt"},
        {QLC_MAC_HMAC_SHA224, "HMAC/rfc-4231-sha224.txt"}, {QLC_MAC_HMAC_SHA256, "HMAC/rfc-4231-sha256.txt"},
        {QLC_MAC_HMAC_SHA384, "HMAC/rfc-4231-sha384.txt"}, {QLC_MAC_HMAC_SHA512, "HMAC/rfc-4231-sha512.txt"},
    };
    for (const auto& f : files) {
        auto recs = readRecords(vectorsDir() + "/" + f.path);
        ASSERT_FALSE(recs.empty()) << "missing vector file " << f.path;
        int n = 0;
        for (const auto& r : recs) {
            if (!r.has("Key") || !r.has("MD")) continue;
            EXPECT_EQ(toHex(mac(f.id, fromHex(r.at("Key")), fromHex(r.at("Msg")))), r.at("MD"))
                << f.path << " key " << r.at("Key").substr(0, 16);
            ++n;
        }
        EXPECT_GE(n, 6) << f.path;
    }
}

TEST(HmacKnownAnswers, HmacHas160EqualsDefinitionOverRhashDigests) {
    ASSERT_FALSE(run("rhash --version 2>/dev/null").empty()) << "rhash (Debian package rhash) must be installed";
    auto rhash = [](const Bytes& data) {
        std::string path = tempPath("hmac_has160");
        writeFile(path, data);
        std::string out = run("rhash --has160 --simple " + path + " 2>/dev/null");
        std::remove(path.c_str());
        return fromHex(out.substr(0, 40));
    };
    std::mt19937 rng(316);
    for (size_t keyLen : {size_t(10), size_t(20), size_t(64), size_t(65), size_t(100)}) {
        Bytes key = randomBytes(rng, keyLen);
        Bytes msg = randomBytes(rng, rng() % 300);
        Bytes k = key.size() > 64 ? rhash(key) : key;
        k.resize(64, 0);
        Bytes inner(64), outer(64);
        for (int i = 0; i < 64; ++i) {
            inner[i] = k[i] ^ 0x36;
            outer[i] = k[i] ^ 0x5c;
        }
        inner.insert(inner.end(), msg.begin(), msg.end());
        Bytes ih = rhash(inner);
        outer.insert(outer.end(), ih.begin(), ih.end());
        EXPECT_EQ(toHex(mac(QLC_MAC_HMAC_HAS160, key, msg)), toHex(rhash(outer))) << "key length " << keyLen;
    }
}

TEST(HmacKeys, KeyOfBlockLengthIsUsedAsIsAndOneMoreIsHashed) {
    // With a key of exactly B bytes HMAC uses it directly; with B + 1 bytes
    // it uses the key's digest, so that digest as a key gives the same MAC.
    Bytes msg = {1, 2, 3};
    for (auto idb : {std::make_pair(QLC_MAC_HMAC_SHA256, std::make_pair(QLC_HASH_SHA256, 64)),
                     std::make_pair(QLC_MAC_HMAC_SHA384, std::make_pair(QLC_HASH_SHA384, 128))}) {
        int macId = idb.first, hashId = idb.second.first, block = idb.second.second;
        Bytes longKey(size_t(block + 1), 0xa5);
        uint8_t d[64];
        int n = sizeof d;
        ASSERT_EQ(QLC_Digest(hashId, longKey.data(), int(longKey.size()), d, &n), 0);
        EXPECT_EQ(toHex(mac(macId, longKey, msg)), toHex(mac(macId, Bytes(d, d + n), msg)));
        Bytes exact(size_t(block), 0xa5);
        Bytes padded = Bytes(size_t(block - 1), 0xa5);
        EXPECT_NE(toHex(mac(macId, exact, msg)), toHex(mac(macId, padded, msg)));
    }
    // A 65-byte key is hashed for HMAC-SHA-256 but not for HMAC-SHA-384.
    Bytes k65(65, 0x11);
    uint8_t d[32];
    int n = sizeof d;
    ASSERT_EQ(QLC_Digest(QLC_HASH_SHA384, k65.data(), 65, nullptr, &n), 0);
    uint8_t d384[48];
    n = 48;
    ASSERT_EQ(QLC_Digest(QLC_HASH_SHA384, k65.data(), 65, d384, &n), 0);
    EXPECT_NE(toHex(mac(QLC_MAC_HMAC_SHA384, k65, msg)), toHex(mac(QLC_MAC_HMAC_SHA384, Bytes(d384, d384 + 48), msg)));
    (void)d;
}

TEST(HmacOneShot, Sha512OutputMayAliasKeyOrData) {
    std::mt19937 rng(3);
    Bytes key = randomBytes(rng, 64), data = randomBytes(rng, 64);
    uint8_t expect[64];
    QLCI_SHA512_HMAC(expect, key.data(), 64, data.data(), 64);
    Bytes k2 = key;
    QLCI_SHA512_HMAC(k2.data(), k2.data(), 64, data.data(), 64);
    EXPECT_EQ(toHex(k2), toHex(expect, 64));
    Bytes d2 = data;
    QLCI_SHA512_HMAC(d2.data(), key.data(), 64, d2.data(), 64);
    EXPECT_EQ(toHex(d2), toHex(expect, 64));
}

TEST(MacStreaming, RandomSplitsEqualOneShotForEveryMac) {
    std::mt19937 rng(99);
    for (int id : kMacIds) {
        for (int t = 0; t < 15; ++t) {
            Bytes key = randomBytes(rng, 32 + rng() % 150);
            Bytes msg = randomBytes(rng, 1 + rng() % 1200);
            CRYPTO_CTX* h = nullptr;
            ASSERT_EQ(QLC_GenerateMACInit(&h, id, key.data(), int(key.size())), 0) << "MAC " << id;
            size_t pos = 0;
            while (pos < msg.size()) {
                size_t piece = std::min<size_t>(msg.size() - pos, 1 + rng() % 140);
                ASSERT_EQ(QLC_GenerateMACUpdate(h, msg.data() + pos, int(piece)), 0);
                pos += piece;
            }
            uint8_t out[64];
            int n = sizeof out;
            ASSERT_EQ(QLC_GenerateMACFinal(&h, out, &n), 0);
            EXPECT_EQ(h, nullptr);
            uint8_t one[64];
            int m = sizeof one;
            ASSERT_EQ(QLC_GenerateMAC(id, key.data(), int(key.size()), msg.data(), int(msg.size()), one, &m), 0);
            ASSERT_EQ(toHex(out, size_t(n)), toHex(one, size_t(m))) << "MAC " << id << " length " << msg.size();
            EXPECT_EQ(QLC_VerifyMAC(id, key.data(), int(key.size()), msg.data(), int(msg.size()), one, m), 0);
            if (id != QLC_MAC_DES_CBC) {
                ASSERT_EQ(QLC_VerifyMACInit(&h, id, key.data(), int(key.size())), 0);
                ASSERT_EQ(QLC_VerifyMACUpdate(h, msg.data(), int(msg.size())), 0);
                ASSERT_EQ(QLC_VerifyMACFinal(&h, one, m), 0);
                EXPECT_EQ(h, nullptr);
            }
        }
    }
}

TEST(MacSelector, UnknownIdAndLengths) {
    CRYPTO_CTX* ctx = nullptr;
    ASSERT_EQ(initCryptoCtx(&ctx), 0);
    EXPECT_EQ(QLCI_GetMacContext(ctx, 305), QLC_ERR_MAC_UNKNOWN);
    EXPECT_EQ(ctx->macId, 305);
    EXPECT_EQ(ctx->blockLen, 0);
    EXPECT_EQ(ctx->macInit, nullptr);
    ctx->digestLen = 77;
    ASSERT_EQ(QLCI_GetMacContext(ctx, QLC_MAC_DES_CBC), 0);
    EXPECT_EQ(ctx->blockLen, 8);
    EXPECT_EQ(ctx->digestLen, 77) << "the DES CBC-MAC leaves the digest length alone";
    EXPECT_EQ(ctx->keyLen, 8) << "the DES CBC-MAC needs the 8 key bytes it reads";
    for (int id = QLC_MAC_HMAC_MD5; id <= QLC_MAC_HMAC_HAS160; ++id) {
        ASSERT_EQ(QLCI_GetMacContext(ctx, id), 0);
        EXPECT_EQ(ctx->keyLen, 0);
        EXPECT_EQ(ctx->blockLen, ctx->digestLen);
        EXPECT_EQ(ctx->blockLen, QLCI_MacLength(id));
    }
    finalCryptoCtx(&ctx);
}

TEST(QlcMac, ArgumentAndVerifyCodes) {
    Bytes key(32, 7), msg(10, 1);
    uint8_t out[64];
    int n = sizeof out;
    EXPECT_EQ(QLC_GenerateMAC(QLC_MAC_HMAC_SHA256, key.data(), 15, msg.data(), 10, out, &n), QLC_ERR_MAC_KEY_SHORT);
    EXPECT_EQ(QLC_GenerateMAC(QLC_MAC_HMAC_SHA256, key.data(), 16, msg.data(), 10, out, &n), 0);
    EXPECT_EQ(n, 32);
    EXPECT_EQ(QLC_GenerateMAC(QLC_MAC_HMAC_SHA256, key.data(), 16, nullptr, 10, out, &n), QLC_ERR_MAC_NULL_DATA);
    EXPECT_EQ(QLC_GenerateMAC(QLC_MAC_HMAC_SHA256, key.data(), 16, msg.data(), 0, out, &n), QLC_ERR_MAC_DATA_LEN);
    EXPECT_EQ(QLC_GenerateMAC(309, key.data(), 16, msg.data(), 10, out, &n), QLC_ERR_UNKNOWN_MAC_ID);
    EXPECT_EQ(QLC_GenerateMAC(QLC_MAC_HMAC_SHA256, nullptr, 16, msg.data(), 10, out, &n), QLC_ERR_MAC_FAILED);
    n = 0;
    EXPECT_EQ(QLC_GenerateMAC(QLC_MAC_HMAC_SHA512, key.data(), 32, msg.data(), 10, nullptr, &n), 0);
    EXPECT_EQ(n, 64);
    n = 63;
    EXPECT_EQ(QLC_GenerateMAC(QLC_MAC_HMAC_SHA512, key.data(), 32, msg.data(), 10, out, &n), QLC_ERR_OUTPUT_SIZE);

    n = sizeof out;
    ASSERT_EQ(QLC_GenerateMAC(QLC_MAC_HMAC_SHA256, key.data(), 16, msg.data(), 10, out, &n), 0);
    out[5] ^= 1;
    EXPECT_EQ(QLC_VerifyMAC(QLC_MAC_HMAC_SHA256, key.data(), 16, msg.data(), 10, out, 32), 0x1300000C);
    EXPECT_EQ(QLC_VerifyMAC(QLC_MAC_HMAC_SHA256, key.data(), 16, msg.data(), 10, out, 31), QLC_ERR_MAC_TAG_LEN);
    EXPECT_EQ(QLC_VerifyMAC(QLC_MAC_HMAC_SHA256, nullptr, 16, msg.data(), 10, out, 32), QLC_ERR_MAC_NULL_KEY);
    EXPECT_EQ(QLC_VerifyMAC(QLC_MAC_HMAC_SHA256, key.data(), 0, msg.data(), 10, out, 32), QLC_ERR_MAC_KEY_LEN);
    EXPECT_EQ(QLC_VerifyMAC(QLC_MAC_HMAC_SHA256, key.data(), 16, msg.data(), 10, nullptr, 32), QLC_ERR_MAC_NULL_TAG);
    const std::pair<int, int> failCodes[] = {{300, 0x13000011}, {310, 0x1300000F}, {311, 0x1300000A},
                                             {312, 0x1300000B}, {313, 0x1300000C}, {314, 0x1300000D},
                                             {315, 0x1300000E}, {316, 0x13000010}};
    for (auto fc : failCodes) {
        Bytes tag(size_t(QLCI_MacLength(fc.first)), 0);
        EXPECT_EQ(QLC_VerifyMAC(fc.first, key.data(), 32, msg.data(), 10, tag.data(), int(tag.size())), fc.second);
    }

    CRYPTO_CTX* h = nullptr;
    EXPECT_EQ(QLC_VerifyMACInit(&h, QLC_MAC_DES_CBC, key.data(), 8), QLC_ERR_UNKNOWN_MAC_ID);
    EXPECT_EQ(QLC_GenerateMACInit(&h, QLC_MAC_HMAC_SHA512, key.data(), 31), QLC_ERR_MAC_KEY_SHORT);
    ASSERT_EQ(QLC_VerifyMACInit(&h, QLC_MAC_HMAC_SHA1, key.data(), 20), 0);
    ASSERT_EQ(QLC_VerifyMACUpdate(h, msg.data(), 10), 0);
    Bytes bad(20, 0);
    EXPECT_EQ(QLC_VerifyMACFinal(&h, bad.data(), 20), 0x1300000A);
    EXPECT_NE(h, nullptr) << "a mismatch keeps the handle";
    finalCryptoCtx(&h);
}
