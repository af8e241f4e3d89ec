// RC2 and RC5: RFC 2268 and RFC 2040 vectors, RC2-40-CBC against the openssl
// CLI (legacy provider), the fixed 40 effective bits and 16 rounds of the
// context binding, and RC5 ciphertexts of whole 8-byte blocks at QLC_Decrypt.
#include <gtest/gtest.h>

#include <cstring>

#include "common/OpensslCliTestUtil.h"
#include "common/QLCITestUtil.h"
#include "Crypto/RC2.h"
#include "Crypto/RC5.h"
#include "QLCrypto/QLCrypto.h"
#include "QLCrypto/SymmetricStream.h"

using namespace qlcitest;

// Each record gives a key, an effective-bit count, one 8-byte plaintext and its ciphertext. The
// schedule expands the key into the 128-byte table L for that bit count, and the block is then
// decrypted in place to check the inverse.
TEST(Rc2KnownAnswers, Rfc2268VectorsReproduce) {
    auto recs = readRecords(dataDir() + "/rc2_rfc2268.txt");
    // The count pins the vector file to eight records, so a truncated or misparsed file fails here
    // instead of passing with fewer checks.
    ASSERT_EQ(recs.size(), 8u);
    for (const auto& r : recs) {
        Bytes key = fromHex(r.at("Key")), pt = fromHex(r.at("Plaintext")), out(8);
        uint8_t L[128];
        QLCI_RC2_KeySchedule(L, key.data(), long(key.size()), unsigned(std::stoi(r.at("Bits"))));
        QLCI_RC2_ECB_Encrypt(pt.data(), out.data(), L, 8);
        EXPECT_EQ(toHex(out), r.at("Ciphertext")) << "key " << r.at("Key") << " bits " << r.at("Bits");
        QLCI_RC2_ECB_Decrypt(out.data(), out.data(), L, 8);
        EXPECT_EQ(out, pt);
    }
}

TEST(Rc2Context, EveryKeyIsExpandedWithFortyEffectiveBits) {
    // A 16-byte key through the context gives RC2 with that key and 40 bits.
    Bytes key = fromHex("88bca90e90875a7f0f79c384627bafb2"), pt(16, 0x42);
    // The expected bytes come straight from a 40-bit schedule of the same 16-byte key, two ECB
    // blocks.
    uint8_t L[128];
    QLCI_RC2_KeySchedule(L, key.data(), 16, 40);
    Bytes expect(16);
    QLCI_RC2_ECB_Encrypt(pt.data(), expect.data(), L, 16);
    Bytes out(64);
    int n = int(out.size());
    // With QLC_PAD_NONE and no IV, the context call must return the same 16 bytes as the direct
    // 40-bit schedule, and n must shrink to that length.
    ASSERT_EQ(QLCI_EncryptData(QLC_CIPHER_RC2, QLC_MODE_ECB, QLC_PAD_NONE, key.data(), 16, nullptr, 0, pt.data(), 16,
                               out.data(), &n),
              0);
    EXPECT_EQ(toHex(out.data(), size_t(n)), toHex(expect));
}

// There are six random cases. Five-byte keys match openssl's rc2-40-cbc, and plaintext lengths run
// from 0 to 99, so PKCS#5 adds 1 to 8 bytes (13 bytes become 16). The buffer leaves 16 spare
// bytes.
TEST(Rc2CrossCheck, Rc2_40CbcAgreesWithOpensslCli) {
    std::mt19937 rng(410);
    for (int t = 0; t < 6; ++t) {
        Bytes key = randomBytes(rng, 5), iv = randomBytes(rng, 8), pt = randomBytes(rng, rng() % 100);
        Bytes out(pt.size() + 16);
        int n = int(out.size());
        // An empty vector's data() may be null, so this static byte gives a non-null pointer while
        // the length passed stays 0.
        static const uint8_t empty = 0;
        ASSERT_EQ(QLC_Encrypt(QLC_CIPHER_RC2, QLC_MODE_CBC, QLC_PAD_PKCS5, key.data(), 5, iv.data(), 8,
                              pt.empty() ? &empty : pt.data(), int(pt.size()), out.data(), &n),
                  0);
        OpensslRun theirs = opensslEnc("rc2-40-cbc", key, iv, pt);
        ASSERT_TRUE(theirs.ok) << theirs.error;
        EXPECT_EQ(toHex(out.data(), size_t(n)), toHex(theirs.out)) << "length " << pt.size();
        // Decryption takes the ciphertext length n and reports the unpadded length in m, and the
        // first m bytes must equal the plaintext.
        Bytes back(out.size());
        int m = int(back.size());
        ASSERT_EQ(QLC_Decrypt(QLC_CIPHER_RC2, QLC_MODE_CBC, QLC_PAD_PKCS5, key.data(), 5, iv.data(), 8, out.data(), n,
                              back.data(), &m),
                  0);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + m), pt);
    }
}

// There are 25 records, each with its own round count. S holds 35 words whatever the count.
TEST(Rc5KnownAnswers, Rfc2040VectorsReproduce) {
    auto recs = readRecords(dataDir() + "/rc5_rfc2040.txt");
    ASSERT_EQ(recs.size(), 25u);
    for (const auto& r : recs) {
        Bytes key = fromHex(r.at("Key")), iv = fromHex(r.at("IV")), pt = fromHex(r.at("Plaintext")), out(8);
        uint32_t S[35];
        QLCI_RC5_KeySchedule(S, key.data(), long(key.size()), unsigned(std::stoi(r.at("Rounds"))));
        Bytes ivc = iv;
        QLCI_RC5_CBC_Encrypt(pt.data(), out.data(), S, 8, ivc.data());
        EXPECT_EQ(toHex(out), r.at("Ciphertext")) << "key " << r.at("Key") << " rounds " << r.at("Rounds");
        ivc = iv;
        QLCI_RC5_CBC_Decrypt(out.data(), out.data(), S, 8, ivc.data());
        EXPECT_EQ(out, pt);
    }
}

TEST(Rc5Context, ScheduleRunsSixteenRoundsWithThirtyTwoByteKeys) {
    std::mt19937 rng(411);
    Bytes key = randomBytes(rng, 32), iv = randomBytes(rng, 32), pt = randomBytes(rng, 40);
    uint32_t S[35];
    // The schedule is asked for 40 rounds, yet S[34] must read 16. Sixteen rounds use 2*(16+1) =
    // 34 subkey words, S[0..33].
    QLCI_RC5_KeySchedule(S, key.data(), 32, 40);
    EXPECT_EQ(S[34], 16u);
    // The context uses the whole key, 16 rounds and the first 8 IV bytes.
    Bytes expect(40), ivc(iv.begin(), iv.begin() + 8);
    QLCI_RC5_CBC_Encrypt(pt.data(), expect.data(), S, 40, ivc.data());
    Bytes out(64);
    int n = int(out.size());
    // The full 32-byte key and a 32-byte IV go to the context. The 40-byte, five-block result must
    // match the direct encryption that used only the first 8 IV bytes.
    ASSERT_EQ(QLC_Encrypt(QLC_CIPHER_RC5, QLC_MODE_CBC, QLC_PAD_NONE, key.data(), 32, iv.data(), 32, pt.data(), 40,
                          out.data(), &n),
              0);
    EXPECT_EQ(toHex(out.data(), size_t(n)), toHex(expect));
}

TEST(Rc5Interface, DecryptAcceptsWholeEightByteBlocks) {
    std::mt19937 rng(8);
    Bytes key = randomBytes(rng, 32), iv = randomBytes(rng, 32);
    // ECB gets a null IV of length 0, and the other modes get the 32-byte IV. PKCS#5 rounds each
    // length up to the next multiple of 8 strictly above it: 0 and 1 give 8, 20 gives 24, 31 gives
    // 32, 33 gives 40.
    for (int mode : {QLC_MODE_ECB, QLC_MODE_CBC, QLC_MODE_OFB, QLC_MODE_CFB}) {
        for (size_t len : {size_t(0), size_t(1), size_t(20), size_t(31), size_t(33)}) {
            Bytes pt = randomBytes(rng, len), ct(len + 40), back(len + 40);
            int n = int(ct.size()), m = int(back.size());
            const uint8_t* ivp = mode == QLC_MODE_ECB ? nullptr : iv.data();
            int ivl = mode == QLC_MODE_ECB ? 0 : 32;
            static const uint8_t empty = 0;
            ASSERT_EQ(QLC_Encrypt(QLC_CIPHER_RC5, mode, QLC_PAD_PKCS5, key.data(), 32, ivp, ivl,
                                  pt.empty() ? &empty : pt.data(), int(len), ct.data(), &n),
                      0);
            EXPECT_EQ(n % 8, 0);
            // Its own ciphertexts (24, 40 bytes...) decrypt, 32-byte multiple or not.
            ASSERT_EQ(QLC_Decrypt(QLC_CIPHER_RC5, mode, QLC_PAD_PKCS5, key.data(), 32, ivp, ivl, ct.data(), n,
                                  back.data(), &m),
                      0)
                << "mode " << mode << " length " << len;
            EXPECT_EQ(Bytes(back.begin(), back.begin() + m), pt);
        }
    }
    // Twelve bytes are not a whole number of 8-byte blocks, so decryption must return
    // QLC_ERR_SYM_NOT_BLOCKS.
    Bytes twelve(12, 1), out(64);
    int n = int(out.size());
    EXPECT_EQ(QLC_Decrypt(QLC_CIPHER_RC5, QLC_MODE_CBC, QLC_PAD_PKCS5, key.data(), 32, iv.data(), 32, twelve.data(),
                          12, out.data(), &n),
              QLC_ERR_SYM_NOT_BLOCKS);
}

// Splitting a CFB or OFB run over two calls must give the same output and leave the same IV buffer
// as one call, so that buffer carries the stream position between calls. RC2 splits at 16 bytes
// and RC5 at 8.
TEST(Rc64Modes, SeveralCallsEqualOneCall) {
    std::mt19937 rng(64);
    Bytes key = randomBytes(rng, 16), iv = randomBytes(rng, 8), pt = randomBytes(rng, 48);
    uint8_t L[128];
    uint32_t S[35];
    QLCI_RC2_KeySchedule(L, key.data(), 16, 40);
    QLCI_RC5_KeySchedule(S, key.data(), 16, 16);
    typedef void (*Rc2Mode)(const uint8_t*, uint8_t*, const uint8_t*, int, int, uint8_t*);
    typedef void (*Rc5Mode)(const uint8_t*, uint8_t*, const uint32_t*, int, int, uint8_t*);
    for (Rc2Mode f : {QLCI_RC2_CFB_Encrypt, QLCI_RC2_OFB_Encrypt}) {
        Bytes a(48), b(48), ia = iv, ib = iv;
        f(pt.data(), a.data(), L, 64, 48, ia.data());
        f(pt.data(), b.data(), L, 64, 16, ib.data());
        f(pt.data() + 16, b.data() + 16, L, 64, 32, ib.data());
        EXPECT_EQ(a, b);
        EXPECT_EQ(ia, ib);
    }
    for (Rc5Mode f : {QLCI_RC5_CFB_Encrypt, QLCI_RC5_OFB_Encrypt}) {
        Bytes a(48), b(48), ia = iv, ib = iv;
        f(pt.data(), a.data(), S, 64, 48, ia.data());
        f(pt.data(), b.data(), S, 64, 8, ib.data());
        f(pt.data() + 8, b.data() + 8, S, 64, 40, ib.data());
        EXPECT_EQ(a, b);
        EXPECT_EQ(ia, ib);
    }
    // For CBC, two 24-byte calls must equal one 48-byte call, and the IV buffer must end as the
    // final ciphertext block a[40..47].
    Bytes a(48), ia = iv, ib = iv, b(48);
    QLCI_RC2_CBC_Encrypt(pt.data(), a.data(), L, 48, ia.data());
    QLCI_RC2_CBC_Encrypt(pt.data(), b.data(), L, 24, ib.data());
    QLCI_RC2_CBC_Encrypt(pt.data() + 24, b.data() + 24, L, 24, ib.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(Bytes(a.end() - 8, a.end()), ia);
}
