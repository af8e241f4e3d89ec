// The CA policy text and the algorithm name table the issue engines read.

#include "rfc2510/CmpPolicy.h"

#include <gtest/gtest.h>

using cmppolicy::Policy;

namespace {

// Parses text into a fresh, default Policy, so no field carries over between cases; the code
// returned by parse is not checked here.
Policy parsed(const std::string& text)
{
    Policy p;
    cmppolicy::parse(text, p);
    return p;
}

} // namespace

TEST(CmpPolicy, ThreeTokensGiveKeyTypeHashAndClientKeyGeneration)
{
    // Tokens are split on '$'. The key type is derived from the algorithm name together with the
    // key size, while the hash comes from the name alone.
    Policy p = parsed("key_size=2048$algorithm=sha256WithRSAEncryption$km_key_gen=user");
    EXPECT_EQ(512, cmppolicy::keyType(p.signAlgorithm, p.signKeySize));
    EXPECT_EQ(221, cmppolicy::hashOf(p.signAlgorithm));
    EXPECT_EQ("user", p.kmKeyGen);
}

TEST(CmpPolicy, BlanksEqualsSignsAndEmptyTokensReadLikePlainTokens)
{
    // Each spelling must read exactly like plain "key_size=1024": blanks around '=', leading
    // blanks and a backslash, empty tokens between '$' separators, and a doubled '='.
    for (const char* text : {"key_size=1024", "key_size = 1024", "  \t\\key_size=1024",
                             "$$key_size=1024$", "key_size\t==  1024"}) {
        Policy p = parsed(text);
        EXPECT_EQ(1024, p.signKeySize) << text;
        EXPECT_TRUE(p.keySizeSeen) << text;
    }
}

TEST(CmpPolicy, LaterKeySizesAndAlgorithmsGoToTheSecondFields)
{
    // The first key_size fills signKeySize and the next fills secondKeySize. signature_algorithm
    // and algorithm share one slot pair: the first of either fills signAlgorithm and the next
    // fills secondAlgorithm.
    Policy p = parsed("key_size=2048$key_size=1024$signature_algorithm=sha1WithRSAEncryption"
                      "$algorithm=sha256WithECDSA");
    EXPECT_EQ(2048, p.signKeySize);
    EXPECT_EQ(1024, p.secondKeySize);
    EXPECT_EQ("sha1WithRSAEncryption", p.signAlgorithm);
    EXPECT_EQ("sha256WithECDSA", p.secondAlgorithm);
}

TEST(CmpPolicy, UnknownKeysAndKeyBeginningsAreIgnored)
{
    // Keys match only as whole names. "key" and "key_sizes" leave signKeySize at 0 and keySizeSeen
    // false, and an unknown "foo" is dropped without disturbing the tokens after it.
    Policy p = parsed("key=77$key_sizes=99$foo=bar$passwd_len=12$passwd_num_len=3"
                      "$passwd_alpha_len=4$save_device=HSM$allow_suspend=Y");
    EXPECT_EQ(0, p.signKeySize);
    EXPECT_FALSE(p.keySizeSeen);
    EXPECT_EQ(12, p.passwordLength);
    EXPECT_EQ(3, p.passwordDigits);
    EXPECT_EQ(4, p.passwordLetters);
    EXPECT_EQ("HSM", p.saveDevice);
    EXPECT_EQ("Y", p.allowSuspend);
}

TEST(CmpPolicy, LongValuesAreKeptWhole)
{
    // A 3000-byte notice and 100-byte addresses must come back byte for byte, so none of these
    // fields is cut to a fixed length.
    std::string notice(3000, 'n');
    std::string addr(100, 'a');
    Policy p = parsed("user_notice=" + notice + "$dir_server_addr=" + addr +
                      "$protect_algorithm=" + addr);
    EXPECT_EQ(notice, p.userNotice);
    EXPECT_EQ(addr, p.dirServerAddr);
    EXPECT_EQ(addr, p.protectAlgorithm);
}

TEST(CmpPolicy, KeyTypeAndHashByNameAndSize)
{
    struct Case {
        const char* name;
        int size;
        int keyType;
        int hash;
    } cases[] = {
        {"", 1024, 511, 220},
        {"", 4096, 514, 220},
        {"sha1WithRSAEncryption", 3072, 513, 220},
        {"sha256WithRSAEncryption", 1000, 0, 221},
        {"sha256WithECDSA", 14, 544, 221},
        {"sha256WithECDSA", 256, 0, 221},
        {"sha256WithAnsix9p224r1", 12, 543, 221},
        {"sha1WithAnsix9p224r1", 12, 543, 220},
        {"sha1WithAnsix9p256r1", 14, 0, 0},
        {"md5WithRSAEncryption", 2048, 0, 0},
    };
    // Key type 0 means the name and size give no known type (RSA at 1000, sha256WithECDSA at 256).
    // Hash 0 marks names such as md5WithRSAEncryption. An empty name shares the hash of the sha1
    // names.
    for (const Case& c : cases) {
        EXPECT_EQ(c.keyType, cmppolicy::keyType(c.name, c.size)) << c.name << " " << c.size;
        EXPECT_EQ(c.hash, cmppolicy::hashOf(c.name)) << c.name;
    }
    // Although keyType and hashOf both give 0 for sha1WithAnsix9p256r1, findAlgorithm with true
    // still returns its table entry, and the entry's signatureOid is read from it.
    const cmppolicy::Algorithm* a = cmppolicy::findAlgorithm("sha1WithAnsix9p256r1", true);
    ASSERT_NE(nullptr, a);
    EXPECT_STREQ("1.2.840.10045.4.1", a->signatureOid);
}
