// The key-file engine on files built here with OpenSSL's PBKDF2 and the
// core's ciphers: password limits, PBES2 parameter rules, the bare
// SEED-CBC form's length field, derivation counts, and what a failed read
// leaves behind.

#include "QLCrypto/QLCrypto.h"
#include "commonasn/structTestSupport.h"
#include "pkcs58/CtEncryptedPrivateKeyInfo.h"
#include "pkcs58/PrivateKeyStructures.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::toHex;

namespace {

// The password for every file built here; readers must set the same one.
const char kPassword[] = "engine-pass";
// A PrivateKeyInfo over a 300-byte key body (the SEQUENCE length takes
// two bytes, as the bare SEED-CBC form needs).
std::string pkiHex()
{
    // 600 'a' hex digits give 300 key bytes, and 3 + 15 + 4 + 300 = 322 content bytes, which
    // matches the 0142 length.
    std::string body(300 * 2, 'a');
    return "3082" "0142" "020100" "300d06092a864886f70d0101010500" "0482012c" + body;
}

std::string tlv(const std::string& tag, const std::string& bodyHex)
{
    // Half the hex length is the body's byte count.
    size_t n = bodyHex.size() / 2;
    char len[24];
    // Picks the DER length form: under 128, one byte; under 256, "81" plus one byte; else "82"
    // plus two, e.g. 300 bytes give "82012c".
    if (n < 0x80)
        snprintf(len, sizeof len, "%02zx", n);
    else if (n < 0x100)
        snprintf(len, sizeof len, "81%02zx", n);
    else
        snprintf(len, sizeof len, "82%04zx", n);
    return tag + len + bodyHex;
}

std::string encrypt(int cipher, int mode, const OctetArray& key, const OctetArray& iv, const OctetArray& plain)
{
    unsigned char out[2048];
    int n = sizeof out;
    // Padding 23 matches the engine's crypt, so the engine can strip it on reading.
    EXPECT_EQ(0, QLC_Encrypt(cipher, mode, 23, key.getOctetValue(), key.getOctetLength(), iv.getOctetValue(),
                             iv.getOctetLength(), plain.getOctetValue(), plain.getOctetLength(), out, &n));
    return toHex(out, n);
}

// A PBES2 file over 3DES; kdfExtra goes behind salt and count.
std::string pbes2File(const std::string& plainHex, const std::string& kdfExtra, int count = 2048,
                      const EVP_MD* prf = EVP_sha1())
{
    // A fixed salt and IV keep each file reproducible, so only the key depends on count and prf.
    const std::string salt = "0102030405060708", iv = "1112131415161718";
    unsigned char key[24];
    OctetArray s = fromHex(salt);
    // OpenSSL gets count 1 when count is not positive, while the file still records the given
    // count, so the engine meets the bad count itself.
    PKCS5_PBKDF2_HMAC(kPassword, static_cast<int>(strlen(kPassword)), s.getOctetValue(), 8, count > 0 ? count : 1,
                      prf, 24, key);
    char countHex[16];
    // Four hex digits, so the count is written as a two-byte INTEGER after "0202"; 2048 gives
    // "0800".
    snprintf(countHex, sizeof countHex, "%04x", count);
    // kdfExtra, e.g. a keyLength or a prf, is appended inside the PBKDF2 parameters after the
    // count.
    std::string kdf = tlv("30", "06092a864886f70d01050c" + tlv("30", tlv("04", salt) + "0202" + countHex + kdfExtra));
    std::string scheme = tlv("30", "06082a864886f70d0307" + tlv("04", iv));
    std::string alg = tlv("30", "06092a864886f70d01050d" + tlv("30", kdf + scheme));
    OctetArray k(key, 24), ivBytes = fromHex(iv), plain = fromHex(plainHex);
    // The key is always 24 bytes, the length the engine derives for this scheme whatever keyLength
    // kdfExtra carries.
    return tlv("30", alg + tlv("04", encrypt(430, 14, k, ivBytes, plain)));
}

// A bare SEED-CBC file (PBKDF1-SHA1, fixed IV) over the given plaintext.
std::string seedCbcFile(const std::string& plainHex)
{
    const std::string salt = "0102030405060708";
    OctetArray s = fromHex(salt);
    unsigned char t[20];
    unsigned int n = 0;
    std::string input = std::string(kPassword) + std::string(reinterpret_cast<const char*>(s.getOctetValue()), 8);
    // PBKDF1 by hand: SHA-1 of the password then the salt, then 63 more hashes of the digest, 64
    // rounds in all to match the count the file records.
    EVP_Digest(input.data(), input.size(), t, &n, EVP_sha1(), nullptr);
    for (int i = 1; i < 64; ++i)
        EVP_Digest(t, 20, t, &n, EVP_sha1(), nullptr);
    // The key is the first 16 bytes of the 20-byte digest, and the IV is the engine's fixed text.
    OctetArray key(t, 16), iv("8642086420864208", 16), plain = fromHex(plainHex);
    std::string alg = tlv("30", "06082a831a8c9a440104" + tlv("30", tlv("04", salt) + "020140"));
    return tlv("30", alg + tlv("04", encrypt(440, 14, key, iv, plain)));
}

int readWith(CtEncryptedPrivateKeyInfo& e, const std::string& fileHex)
{
    OctetArray der = fromHex(fileHex);
    return e.setEncryptedPrivateKeyInfo(der);
}

class KeyFileEngine : public ::testing::Test {
protected:
    // Each test starts from a fresh initialise in state 3, so the PBES2 test can see the change to
    // 2.
    void SetUp() override { ASSERT_EQ(0, QLC_Initialize()); ASSERT_EQ(3, QLC_CheckState()); }
};

TEST_F(KeyFileEngine, PasswordLengthsAndSaltArguments)
{
    std::string file = pbes2File(pkiHex(), "");
    struct Case {
        std::string password;
        int rc;
    };
    // An empty password is never stored, so both it and 101 bytes stop at the length check; 100
    // bytes passes that check and then fails on the wrong key.
    const Case cases[] = {{"", 3119}, {std::string(101, 'x'), 3119}, {std::string(100, 'x'), 3107}};
    for (const auto& c : cases) {
        CtEncryptedPrivateKeyInfo e;
        e.setPassword(c.password.c_str());
        int rc = readWith(e, file);
        if (c.rc == 3107)
            EXPECT_NE(3119, rc) << "a 100-byte password is taken";
        else
            EXPECT_EQ(c.rc, rc) << c.password.size();
    }
    CtEncryptedPrivateKeyInfo e;
    unsigned char salt[8] = {1};
    // setParameter refuses a null salt and a zero length.
    EXPECT_EQ(3517, e.setParameter(nullptr, 5, 10));
    EXPECT_EQ(3517, e.setParameter(salt, 0, 10));
    EXPECT_EQ(0, e.setParameter(salt, 8, 10));
    OctetArray empty;
    // The empty-input check comes before the password check, so this gives 1008 even with no
    // password set.
    EXPECT_EQ(1008, e.setEncryptedPrivateKeyInfo(empty));
}

TEST_F(KeyFileEngine, Pbes2KeyLengthRulesAndTheModuleState)
{
    struct Case {
        const char* what;
        std::string extra;
        int rc;
    };
    const Case cases[] = {
        {"no keyLength", "", 0},
        {"keyLength 16 still derives the 3DES key", "020110", 0},
        {"keyLength 24", "020118", 3125},
        {"prf HMAC-SHA256 is not followed", "020110" "300c06082a864886f70d02090500", -1},
    };
    for (const auto& c : cases) {
        CtEncryptedPrivateKeyInfo e;
        e.setPassword(kPassword);
        // Cases with a negative rc build the file with HMAC-SHA256, which the engine does not
        // follow, so only a failure is required.
        int rc = readWith(e, pbes2File(pkiHex(), c.extra, 2048, c.rc < 0 ? EVP_sha256() : EVP_sha1()));
        if (c.rc < 0) {
            EXPECT_NE(0, rc) << c.what;
        } else {
            EXPECT_EQ(c.rc, rc) << c.what;
        }
        if (c.rc == 0) {
            EXPECT_EQ(pkiHex(), toHex(e.getPrivateKeyInfo())) << c.what;
            EXPECT_STREQ("1.2.840.113549.3.7", e.getPBEAlgorithmOID());
            // A successful PBES2 read leaves the core in state 2 and reports the cipher OID.
            EXPECT_EQ(2, QLC_CheckState());
        }
    }
}

TEST_F(KeyFileEngine, AFailedReadKeepsTheEarlierResultAndNoPlaintext)
{
    CtEncryptedPrivateKeyInfo e;
    e.setPassword(kPassword);
    ASSERT_EQ(0, readWith(e, pbes2File(pkiHex(), "")));
    // Decrypts with the right key but is no PrivateKeyInfo.
    const std::string notKey = "0401" "ff";
    // It decrypts cleanly but begins with 0x04, not SEQUENCE, so isPrivateKeyInfo refuses it and
    // the earlier result stays.
    EXPECT_EQ(3107, readWith(e, pbes2File(notKey, "")));
    EXPECT_EQ(pkiHex(), toHex(e.getPrivateKeyInfo()));
    CtEncryptedPrivateKeyInfo fresh;
    fresh.setPassword(kPassword);
    EXPECT_EQ(3107, readWith(fresh, pbes2File(notKey, "")));
    // A fresh engine holds no plaintext after the same failure.
    EXPECT_EQ(0, fresh.getPrivateKeyInfo().getOctetLength());
}

TEST_F(KeyFileEngine, BareSeedCbcLengthField)
{
    struct Case {
        const char* what;
        std::string plain;
        int rc;
        std::string read;
    };
    // Trailing bytes are trimmed by the 0x82 length; the 0x81 form, a 0xffff length beyond the
    // plaintext and a two-byte plaintext each give 3126.
    const Case cases[] = {
        {"bytes behind the DER are dropped", pkiHex() + "deadbeef", 0, pkiHex()},
        {"one-byte length form", "30" "81ff" + pkiHex().substr(8), 3126, ""},
        {"length past the plaintext", "3082ffff" + pkiHex().substr(8), 3126, ""},
        {"too short to hold a length", "3082", 3126, ""},
    };
    for (const auto& c : cases) {
        CtEncryptedPrivateKeyInfo e;
        e.setPassword(kPassword);
        EXPECT_EQ(c.rc, readWith(e, seedCbcFile(c.plain))) << c.what;
        if (c.rc == 0) {
            EXPECT_EQ(c.read, toHex(e.getPrivateKeyInfo())) << c.what;
        }
    }
}

TEST_F(KeyFileEngine, CountsBelowOneAndLongOidsAreRefused)
{
    CtEncryptedPrivateKeyInfo e;
    e.setPassword(kPassword);
    // Count 0 passes the cap, but pbkdf2 refuses it; the PBES2 path reports 3124 and keeps the
    // count message.
    EXPECT_EQ(3124, readWith(e, pbes2File(pkiHex(), "", 0)));
    EXPECT_NE(nullptr, strstr(e.peekDebugMsg(), "invalid input KDF count"));
    // Counts above the setting are refused before any derivation.
    setenv("QUELLON_KEYFILE_MAX_ITERATIONS", "2047", 1);
    // Cap 2047 refuses the PBES2 file's 2048 with 3124 but lets the SEED-CBC file's 64 through;
    // cap 63 then refuses that one with the PBES1 code 1008.
    EXPECT_EQ(3124, readWith(e, pbes2File(pkiHex(), "")));
    EXPECT_EQ(0, readWith(e, seedCbcFile(pkiHex()))) << "64 iterations are within it";
    setenv("QUELLON_KEYFILE_MAX_ITERATIONS", "63", 1);
    EXPECT_EQ(1008, readWith(e, seedCbcFile(pkiHex())));
    // Unsetting the variable restores the default cap.
    unsetenv("QUELLON_KEYFILE_MAX_ITERATIONS");
    EXPECT_EQ(0, readWith(e, pbes2File(pkiHex(), "")));

    // A PBES1-style file whose OID runs far past any fixed text field.
    std::string arcs;
    // Eighty arc bytes give an OID string longer than 100 characters, which pbeOid_ holds whole.
    for (int i = 0; i < 40; ++i)
        arcs += "8f7f";
    std::string alg = tlv("30", tlv("06", "2a" + arcs + "01") + tlv("30", "04080102030405060708" "020101"));
    std::string file = tlv("30", alg + tlv("04", std::string(32, 'a')));
    // The hash lookup of the unknown OID fails first, giving 3411.
    EXPECT_EQ(3411, readWith(e, file));
    EXPECT_GT(strlen(e.getPBEAlgorithmOID()), 100u);

    unsigned char out[32];
    memset(out, 0x5a, sizeof out);
    unsigned char pw[2] = {'p', 'w'};
    // Each refused derivation must leave out as it was; the loop checks that all 32 bytes keep
    // their 0x5a fill.
    EXPECT_EQ(3426, e.VX_PKCS5_PBKDF1(220, pw, 2, pw, 2, 5, 21, out));
    EXPECT_EQ(1008, e.VX_PKCS5_PBKDF1(220, pw, 2, pw, 2, 0, 20, out));
    EXPECT_EQ(1008, e.VX_PKCS5_PBKDF2(311, pw, 2, pw, 2, 0, 20, out));
    EXPECT_EQ(3411, e.VX_PKCS5_PBKDF2(999, pw, 2, pw, 2, 1, 20, out));
    for (unsigned char b : out)
        EXPECT_EQ(0x5a, b);
}

TEST_F(KeyFileEngine, WritersRefuseWhatTheReaderCannotOpen)
{
    OctetArray pki = fromHex(pkiHex());
    OctetArray out = fromHex("01");
    CtEncryptedPrivateKeyInfo e;
    const unsigned char* pw = reinterpret_cast<const unsigned char*>(kPassword);
    int len = static_cast<int>(strlen(kPassword));
    // 24-byte key from a 20-byte block; 3DES without a hash.
    EXPECT_EQ(3410, e.makeEncryptedPrivateKeyInfo_PBES1("1.2.840.113549.1.12.1.3", pw, len, pki, &out));
    EXPECT_EQ(3411, e.makeEncryptedPrivateKeyInfo_PBES1("1.2.840.113549.3.7", pw, len, pki, &out));
    // ECB has no IV to store.
    EXPECT_EQ(1008, e.makeEncryptedPrivateKeyInfo_PBES2("1.2.410.100001.1.19", pw, len, pki, &out));
    // The unknown cipher OID returns the lookup's 3410 before any argument check.
    EXPECT_EQ(3410, e.makeEncryptedPrivateKeyInfo_PBES2("1.2.3.4", pw, len, pki, &out));
    // Passwords the reader refuses (above 100 bytes) are never written;
    // 100 bytes still are (below).
    const std::string longPw(101, 'p');
    const unsigned char* lp = reinterpret_cast<const unsigned char*>(longPw.data());
    EXPECT_EQ(3119, e.makeEncryptedPrivateKeyInfo_PBES1("1.2.410.200004.1.15", lp, 101, pki, &out));
    EXPECT_EQ(3119, e.makeEncryptedPrivateKeyInfo_PBES2("1.2.410.200004.1.4", lp, 101, pki, &out));
    // Nor is a count above the reader's cap, nor a write without a password
    // of its own on an engine that holds one.
    unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CtEncryptedPrivateKeyInfo stored;
    stored.setPassword(kPassword);
    stored.setPBEAlgorithmOID("1.2.410.200004.1.15");
    ASSERT_EQ(0, stored.setParameter(salt, 8, 1000001));
    // 1000001 is one above the default cap, so the write is refused.
    EXPECT_EQ(1008, stored.makeEncryptedPrivateKeyInfo(pki, &out));
    // A null password is refused even though stored already holds one.
    EXPECT_EQ(1008, stored.makeEncryptedPrivateKeyInfo_PBES1("1.2.410.200004.1.15", nullptr, 0, pki, &out));
    // out still holds its starting 01 byte, because failed writes never touch it.
    EXPECT_EQ("01", toHex(out));
    for (bool pbes2 : {false, true}) {
        const std::string maxPw(100, 'm');
        const unsigned char* mp = reinterpret_cast<const unsigned char*>(maxPw.data());
        OctetArray file;
        // A 100-byte password, the reader's limit, is written in both forms and must reopen.
        ASSERT_EQ(0, pbes2 ? e.makeEncryptedPrivateKeyInfo_PBES2("1.2.410.200004.1.4", mp, 100, pki, &file)
                           : e.makeEncryptedPrivateKeyInfo_PBES1("1.2.410.200004.1.15", mp, 100, pki, &file));
        CtEncryptedPrivateKeyInfo r;
        r.setPassword(maxPw.c_str());
        EXPECT_EQ(0, r.setEncryptedPrivateKeyInfo(file)) << pbes2;
    }

    // PBES1 under .15: 8-byte salt, 2048 iterations, reads back.
    ASSERT_EQ(0, e.makeEncryptedPrivateKeyInfo_PBES1("1.2.410.200004.1.15", pw, len, pki, &out));
    // The written file is decoded to check the recorded OID, the 8-byte salt and count 2048.
    EncryptedPrivateKeyInfo file(out);
    EncryptionAlgorithmIdentifier alg;
    ASSERT_EQ(0, alg.doASNDecoding(file.getEncryptionAlgorithm()));
    EXPECT_STREQ("1.2.410.200004.1.15", alg.getAlgorithm());
    PBEParameter pbe(alg.getParameters());
    EXPECT_EQ(8, pbe.getSalt().getOctetLength());
    EXPECT_EQ(2048, pbe.getIterationCountInt());
    CtEncryptedPrivateKeyInfo reader;
    reader.setPassword(kPassword);
    ASSERT_EQ(0, reader.setEncryptedPrivateKeyInfo(out));
    EXPECT_EQ(pkiHex(), toHex(reader.getPrivateKeyInfo()));
    CtEncryptedPrivateKeyInfo wrong;
    wrong.setPassword("other");
    // A different password must not open the file, whichever check catches it.
    EXPECT_NE(0, wrong.setEncryptedPrivateKeyInfo(out));
}

} // namespace
