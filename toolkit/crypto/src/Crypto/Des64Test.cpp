// DES and triple DES through the context and QLC_ interface: FIPS 81
// examples, the NIST TDEA/DES known-answer and multi-block files (ECB,
// CBC, CFB-64, OFB), openssl CLI cross-checks, key properties, chaining
// across calls and the wiping of the schedules after the final step.
#include <gtest/gtest.h>

#include <cstring>

#include "common/OpensslCliTestUtil.h"
#include "common/QLCITestUtil.h"
#include "Crypto/DES.h"
#include "QLCrypto/QLCrypto.h"
#include "QLCrypto/SymmetricContext.h"
#include "QLCrypto/SymmetricStream.h"

using namespace qlcitest;

namespace {

Bytes crypt(bool enc, int cipher, int mode, int pad, const Bytes& key, const Bytes& iv, const Bytes& in) {
    Bytes out(in.size() + 64);
    int n = int(out.size());
    static const uint8_t empty = 0;
    int rc = (enc ? QLC_Encrypt : QLC_Decrypt)(cipher, mode, pad, key.data(), int(key.size()),
                                               iv.empty() ? nullptr : iv.data(), int(iv.size()),
                                               in.empty() ? &empty : in.data(), int(in.size()), out.data(), &n);
    EXPECT_EQ(rc, 0) << (enc ? "encrypt" : "decrypt") << " cipher " << cipher << " mode " << mode;
    out.resize(rc == 0 ? size_t(n) : 0);
    return out;
}

const char* modeName(int mode) {
    switch (mode) {
        case QLC_MODE_ECB: return "ecb";
        case QLC_MODE_CBC: return "cbc";
        case QLC_MODE_OFB: return "ofb";
        default: return "cfb";
    }
}

}  // namespace

TEST(DesKnownAnswers, Fips81ExamplesInEveryMode) {
    Bytes key = fromHex("0123456789abcdef"), iv = fromHex("1234567890abcdef");
    std::string text = "Now is the time for all ";
    Bytes pt(text.begin(), text.end());
    for (const auto& r : readRecords(dataDir() + "/des_fips81.txt")) {
        int mode = std::stoi(r.at("Mode"));
        Bytes useIv = mode == QLC_MODE_ECB ? Bytes() : iv;
        EXPECT_EQ(toHex(crypt(true, QLC_CIPHER_DES, mode, QLC_PAD_NONE, key, useIv, pt)), r.at("Ciphertext"))
            << modeName(mode);
        EXPECT_EQ(crypt(false, QLC_CIPHER_DES, mode, QLC_PAD_NONE, key, useIv, fromHex(r.at("Ciphertext"))), pt);
    }
}

TEST(DesKnownAnswers, NistTdeaFilesReproduce) {
    struct Family {
        const char* dir;
        const char* prefix;
        int mode;
    } families[] = {{"ECB", "TECB", QLC_MODE_ECB},
                    {"CBC", "TCBC", QLC_MODE_CBC},
                    {"CFB", "TCFB64", QLC_MODE_CFB},
                    {"OFB", "TOFB", QLC_MODE_OFB}};
    const char* kinds[] = {"MMT1", "MMT2", "MMT3", "invperm", "permop", "subtab", "varkey", "vartext"};
    int total = 0;
    for (const auto& fam : families) {
        for (const char* kind : kinds) {
            std::string path = vectorsDir() + "/ciphers/3DES/" + fam.dir + "/" + fam.prefix + kind + ".rsp";
            auto recs = readRecords(path);
            ASSERT_FALSE(recs.empty()) << "missing vector file " << path;
            for (const auto& r : recs) {
                if (!r.has("PLAINTEXT") || !r.has("CIPHERTEXT")) continue;
                Bytes key;
                bool single = r.has("KEYs");
                if (single) {
                    Bytes k = fromHex(r.at("KEYs"));
                    key = k;
                    key.insert(key.end(), k.begin(), k.end());
                    key.insert(key.end(), k.begin(), k.end());
                } else {
                    for (const char* f : {"KEY1", "KEY2", "KEY3"}) {
                        Bytes k = fromHex(r.at(f));
                        key.insert(key.end(), k.begin(), k.end());
                    }
                }
                Bytes iv = r.has("IV") ? fromHex(r.at("IV")) : Bytes();
                Bytes pt = fromHex(r.at("PLAINTEXT")), ct = fromHex(r.at("CIPHERTEXT"));
                bool enc = r.section == "ENCRYPT";
                Bytes got = crypt(enc, QLC_CIPHER_3DES, fam.mode, QLC_PAD_NONE, key, iv, enc ? pt : ct);
                ASSERT_EQ(toHex(got), toHex(enc ? ct : pt)) << path << " " << r.section << " COUNT " << r.at("COUNT");
                if (single) {
                    // Equal keys make triple DES single DES: the DES known answers.
                    Bytes k8(key.begin(), key.begin() + 8);
                    ASSERT_EQ(toHex(crypt(enc, QLC_CIPHER_DES, fam.mode, QLC_PAD_NONE, k8, iv, enc ? pt : ct)),
                              toHex(enc ? ct : pt))
                        << path << " DES COUNT " << r.at("COUNT");
                }
                ++total;
            }
        }
    }
    EXPECT_GT(total, 2000);
}

TEST(DesCrossCheck, TripleDesAndDesAgreeWithOpensslCli) {
    std::mt19937 rng(430);
    for (int mode : {QLC_MODE_ECB, QLC_MODE_CBC, QLC_MODE_CFB, QLC_MODE_OFB}) {
        for (int cipher : {QLC_CIPHER_3DES, QLC_CIPHER_DES}) {
            Bytes key = randomBytes(rng, cipher == QLC_CIPHER_DES ? 8 : 24);
            Bytes iv = mode == QLC_MODE_ECB ? Bytes() : randomBytes(rng, 8);
            Bytes pt = randomBytes(rng, 1 + rng() % 200);
            bool stream = mode == QLC_MODE_CFB || mode == QLC_MODE_OFB;
            // openssl pads ECB and CBC with PKCS#7 (our 23); CFB and OFB it
            // runs unpadded, so give it the same padded plaintext.
            Bytes ours = crypt(true, cipher, mode, QLC_PAD_PKCS5, key, iv, pt);
            Bytes input = pt;
            if (stream) {
                size_t n = 8 - pt.size() % 8;
                input.insert(input.end(), n, uint8_t(n));
            }
            std::string name = std::string(cipher == QLC_CIPHER_DES ? "des-" : "des-ede3-") + modeName(mode);
            if (cipher == QLC_CIPHER_3DES && mode == QLC_MODE_ECB) name = "des-ede3";
            OpensslRun theirs = opensslEnc(name, key, iv, input, !stream);
            ASSERT_TRUE(theirs.ok) << theirs.error;
            EXPECT_EQ(toHex(ours), toHex(theirs.out)) << name << " length " << pt.size();
            EXPECT_EQ(crypt(false, cipher, mode, QLC_PAD_PKCS5, key, iv, ours), pt) << name;
        }
    }
}

TEST(DesProperties, ParityBitsAreIgnoredAndWeakKeysAccepted) {
    Bytes key = fromHex("133457799bbcdff1"), flipped = key;
    for (auto& b : flipped) b ^= 1;
    Bytes pt = fromHex("0123456789abcdef");
    EXPECT_EQ(crypt(true, QLC_CIPHER_DES, QLC_MODE_ECB, QLC_PAD_NONE, key, {}, pt),
              crypt(true, QLC_CIPHER_DES, QLC_MODE_ECB, QLC_PAD_NONE, flipped, {}, pt));
    Bytes weak = fromHex("0101010101010101");
    Bytes once = crypt(true, QLC_CIPHER_DES, QLC_MODE_ECB, QLC_PAD_NONE, weak, {}, pt);
    EXPECT_EQ(crypt(true, QLC_CIPHER_DES, QLC_MODE_ECB, QLC_PAD_NONE, weak, {}, once), pt)
        << "a weak key's encryption is its own inverse";
    std::mt19937 rng(1);
    Bytes k = randomBytes(rng, 8), k3 = k, data = randomBytes(rng, 64), iv = randomBytes(rng, 8);
    k3.insert(k3.end(), k.begin(), k.end());
    k3.insert(k3.end(), k.begin(), k.end());
    EXPECT_EQ(crypt(true, QLC_CIPHER_3DES, QLC_MODE_CBC, QLC_PAD_NONE, k3, iv, data),
              crypt(true, QLC_CIPHER_DES, QLC_MODE_CBC, QLC_PAD_NONE, k, iv, data));
}

TEST(DesModes, ChainingCarriesAcrossCallsAndIvHoldsLastBlock) {
    std::mt19937 rng(2);
    Bytes key = randomBytes(rng, 24), iv = randomBytes(rng, 8), pt = randomBytes(rng, 16);
    uint32_t ks[96];
    QLCI_DES3_KeySchedule(reinterpret_cast<uint8_t*>(ks), key.data());
    const uint8_t* s = reinterpret_cast<const uint8_t*>(ks);
    Bytes one(16), two(16), iv1 = iv, iv2 = iv;
    QLCI_DES3_CBC_Encrypt(pt.data(), one.data(), s, 16, iv1.data());
    QLCI_DES3_CBC_Encrypt(pt.data(), two.data(), s, 8, iv2.data());
    QLCI_DES3_CBC_Encrypt(pt.data() + 8, two.data() + 8, s, 8, iv2.data());
    EXPECT_EQ(one, two);
    EXPECT_EQ(Bytes(one.begin() + 8, one.end()), iv1);
    EXPECT_EQ(iv1, iv2);
    // OFB over zeros yields the keystream E(IV), E(E(IV)).
    Bytes zeros(16, 0), ks2(16), ivo = iv;
    QLCI_DES3_OFB_Encrypt(zeros.data(), ks2.data(), s, 64, 16, ivo.data());
    Bytes e1 = iv;
    QLCI_DES3_ECB_Encrypt(e1.data(), e1.data(), s, 8);
    Bytes e2 = e1;
    QLCI_DES3_ECB_Encrypt(e2.data(), e2.data(), s, 8);
    e1.insert(e1.end(), e2.begin(), e2.end());
    EXPECT_EQ(ks2, e1);
}

TEST(DesContext, FinalEncryptionWipesTheSchedulesAndModeCtrIsRefused) {
    for (auto c : {std::make_pair(QLC_CIPHER_DES, 128), std::make_pair(QLC_CIPHER_3DES, 384)}) {
        CRYPTO_CTX* ctx = nullptr;
        ASSERT_EQ(initCryptoCtx(&ctx), 0);
        Bytes key(size_t(c.first == QLC_CIPHER_DES ? 8 : 24), 0x5a), iv(8, 1), data(21, 3), out(64);
        ASSERT_EQ(QLCI_EncryptData_Init(ctx, c.first, QLC_MODE_CBC, QLC_PAD_PKCS5, key.data(), int(key.size()),
                                        iv.data(), 8),
                  0);
        EXPECT_NE(Bytes(ctx->keyRecord, ctx->keyRecord + c.second), Bytes(size_t(c.second), 0));
        int n = 0, m = 0;
        ASSERT_EQ(QLCI_EncryptData_Update(ctx, data.data(), 21, out.data(), &n), 0);
        ASSERT_EQ(QLCI_EncryptData_Final(ctx, out.data() + n, &m), 0);
        EXPECT_EQ(n + m, 24);
        EXPECT_EQ(Bytes(ctx->keyRecord, ctx->keyRecord + c.second), Bytes(size_t(c.second), 0));
        EXPECT_EQ(ctx->isFinal, 0);
        finalCryptoCtx(&ctx);
    }
    for (int cipher : {QLC_CIPHER_RC2, QLC_CIPHER_RC5, QLC_CIPHER_DES, QLC_CIPHER_3DES}) {
        CRYPTO_CTX* ctx = nullptr;
        ASSERT_EQ(initCryptoCtx(&ctx), 0);
        EXPECT_EQ(QLCI_GetSymmetricContext(ctx, cipher, QLC_MODE_CTR), QLC_ERR_SYM_MODE);
        EXPECT_EQ(QLCI_GetSymmetricContext(ctx, cipher, QLC_MODE_ECB), 0);
        EXPECT_EQ(ctx->ivLen, 0);
        EXPECT_EQ(QLCI_GetSymmetricContext(ctx, cipher, QLC_MODE_OFB), 0);
        EXPECT_EQ(ctx->ivLen, 8);
        EXPECT_EQ(ctx->blockLen, 8);
        finalCryptoCtx(&ctx);
    }
}
