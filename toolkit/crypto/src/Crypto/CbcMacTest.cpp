// DES CBC-MAC: the FIPS 113 example, the final zero block of aligned
// messages, independence from the split, agreement with DES-CBC of the
// openssl CLI, and the refusal of keys shorter than the 8 bytes it reads.
#include <gtest/gtest.h>

#include "common/OpensslCliTestUtil.h"
#include "common/QLCITestUtil.h"
#include "Crypto/DES.h"
#include "QLCrypto/DigestMacLayer.h"
#include "QLCrypto/QLCrypto.h"

using namespace qlcitest;

namespace {

Bytes cbcMac(const Bytes& key, const Bytes& msg) {
    uint8_t out[8];
    int n = 8;
    static const uint8_t empty = 0;
    EXPECT_EQ(QLCI_GenerateMAC(QLC_MAC_DES_CBC, key.data(), int(key.size()), msg.empty() ? &empty : msg.data(),
                               int(msg.size()), out, &n),
              0);
    return Bytes(out, out + 8);
}

Bytes desEcb(const Bytes& key, Bytes block) {
    uint32_t ks[32];
    QLCI_DES_GenerateKey(ks, key.data());
    QLCI_DES_ECB_Encrypt(ks, block.data(), block.data(), 8);
    return block;
}

}  // namespace

TEST(DesCbcMac, Fips113ExampleReproduces) {
    for (const auto& r : readRecords(dataDir() + "/des_cbcmac.txt"))
        EXPECT_EQ(toHex(cbcMac(fromHex(r.at("Key")), fromHex(r.at("Msg")))), r.at("MAC"));
}

TEST(DesCbcMac, AlignedMessagesEndWithAZeroBlock) {
    Bytes key = fromHex("133457799bbcdff1");
    // Empty message: DES of eight zero bytes.
    EXPECT_EQ(toHex(cbcMac(key, {})), toHex(desEcb(key, Bytes(8, 0))));
    // 8 bytes M: DES(DES(M)) -- two encryptions, the second over zeros.
    Bytes m = fromHex("0123456789abcdef");
    EXPECT_EQ(toHex(cbcMac(key, m)), toHex(desEcb(key, desEcb(key, m))));
    // 7 bytes: one encryption of the zero-padded block.
    Bytes m7(m.begin(), m.begin() + 7);
    Bytes p7 = m7;
    p7.push_back(0);
    EXPECT_EQ(toHex(cbcMac(key, m7)), toHex(desEcb(key, p7)));
    // 9 bytes: two encryptions.
    Bytes m9 = m;
    m9.push_back(0x42);
    Bytes second = desEcb(key, m);
    second[0] ^= 0x42;
    EXPECT_EQ(toHex(cbcMac(key, m9)), toHex(desEcb(key, second)));
}

TEST(DesCbcMac, AgreesWithOpensslDesCbcOverZeroPaddedMessage) {
    std::mt19937 rng(113);
    for (int t = 0; t < 6; ++t) {
        Bytes key = randomBytes(rng, 8), msg = randomBytes(rng, 1 + rng() % 100);
        Bytes padded = msg;
        padded.resize((msg.size() / 8 + 1) * 8, 0);  // always one more block, zero filled
        OpensslRun theirs = opensslEnc("des-cbc", key, Bytes(8, 0), padded, false);
        ASSERT_TRUE(theirs.ok) << theirs.error;
        ASSERT_EQ(theirs.out.size(), padded.size());
        EXPECT_EQ(toHex(cbcMac(key, msg)), toHex(theirs.out.data() + theirs.out.size() - 8, 8))
            << "length " << msg.size();
    }
}

TEST(DesCbcMac, SplitDoesNotChangeTheMac) {
    std::mt19937 rng(5);
    Bytes key = randomBytes(rng, 8), msg = randomBytes(rng, 77);
    Bytes whole = cbcMac(key, msg);
    for (int t = 0; t < 20; ++t) {
        CRYPTO_CTX* h = nullptr;
        ASSERT_EQ(QLC_GenerateMACInit(&h, QLC_MAC_DES_CBC, key.data(), 8), 0);
        size_t pos = 0;
        while (pos < msg.size()) {
            size_t piece = std::min<size_t>(msg.size() - pos, 1 + rng() % 11);
            ASSERT_EQ(QLC_GenerateMACUpdate(h, msg.data() + pos, int(piece)), 0);
            pos += piece;
        }
        uint8_t out[8];
        int n = 8;
        ASSERT_EQ(QLC_GenerateMACFinal(&h, out, &n), 0);
        EXPECT_EQ(toHex(out, 8), toHex(whole));
    }
}

TEST(DesCbcMac, KeysShorterThanEightBytesAreRefused) {
    Bytes key(8, 0x31), msg(16, 2);
    uint8_t out[8];
    for (int len = 4; len < 8; ++len) {
        int n = 8;
        EXPECT_EQ(QLC_GenerateMAC(QLC_MAC_DES_CBC, key.data(), len, msg.data(), 16, out, &n), QLC_ERR_MAC_KEY_LEN)
            << "key length " << len;
        EXPECT_EQ(QLC_VerifyMAC(QLC_MAC_DES_CBC, key.data(), len, msg.data(), 16, out, 8), QLC_ERR_MAC_KEY_LEN);
        CRYPTO_CTX* h = nullptr;
        EXPECT_EQ(QLC_GenerateMACInit(&h, QLC_MAC_DES_CBC, key.data(), len), QLC_ERR_MAC_KEY_LEN);
        EXPECT_EQ(h, nullptr);
        n = 8;
        EXPECT_EQ(QLCI_GenerateMAC(QLC_MAC_DES_CBC, key.data(), len, msg.data(), 16, out, &n), QLC_ERR_MAC_KEY_LEN);
    }
    EXPECT_EQ(QLC_GenerateMAC(QLC_MAC_DES_CBC, key.data(), 3, msg.data(), 16, out, nullptr), QLC_ERR_MAC_KEY_SHORT);
    int n = 8;
    EXPECT_EQ(QLC_GenerateMAC(QLC_MAC_DES_CBC, key.data(), 8, msg.data(), 16, out, &n), 0);
}
