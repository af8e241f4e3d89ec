#include "ASN1/OctetArray.h"
#include "ASN1/asnTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using qltoolkit::OctetArray;
using qltoolkit::asntest::toHex;

namespace {

std::string text(const OctetArray& a)
{
    return a.getOctetValue() ? reinterpret_cast<const char*>(a.getOctetValue()) : "<null>";
}

TEST(OctetArray, DataIsFollowedByTwoZeroBytes)
{
    const unsigned char three[] = {1, 2, 3};
    OctetArray a(three, 3);
    ASSERT_EQ(3, a.getOctetLength());
    EXPECT_EQ(0, a.getOctetValue()[3]);
    EXPECT_EQ(0, a.getOctetValue()[4]);
    OctetArray t;
    EXPECT_EQ(0, t.setOctetValue("abc"));
    EXPECT_STREQ("abc", reinterpret_cast<char*>(t.getOctetValue()));
}

TEST(OctetArray, EmptyInputsAreRefusedWith1008AndLeaveContents)
{
    OctetArray a;
    a.setOctetValue("abc");
    EXPECT_EQ(1008, a.setOctetValue(static_cast<const unsigned char*>(nullptr), 3));
    EXPECT_EQ(1008, a.setOctetValue(reinterpret_cast<const unsigned char*>("x"), 0));
    EXPECT_EQ(1008, a.setOctetValue(""));
    EXPECT_EQ(1008, a.setOctetValue(static_cast<const char*>(nullptr)));
    OctetArray empty;
    EXPECT_EQ(1008, a.setOctetValue(empty));
    EXPECT_EQ("abc", text(a));
    EXPECT_NE(nullptr, strstr(a.peekDebugMsg(), "OctetArray::setOctetValue:ErrorCode(1008)"));
    EXPECT_EQ(0, strncmp(a.peekDebugMsg(), " invalid Input\n", 15));
}

TEST(OctetArray, AssigningEmptyKeepsTargetAndRecords1008)
{
    OctetArray a, empty;
    a.setOctetValue("abc");
    a = empty;
    EXPECT_EQ(3, a.getOctetLength());
    EXPECT_EQ("abc", text(a));
    EXPECT_NE(nullptr, strstr(a.peekDebugMsg(), "ErrorCode(1008)"));
}

TEST(OctetArray, AdditionAppendsInPlaceAndReturnsTarget)
{
    OctetArray a, b, empty;
    a.setOctetValue("abc");
    b.setOctetValue("de");
    EXPECT_EQ(&a, &(a + empty));
    EXPECT_EQ("abc", text(a));
    EXPECT_EQ(&a, &(a + b));
    EXPECT_EQ("abcde", text(a));
    EXPECT_EQ(nullptr, a.peekDebugMsg());
}

TEST(OctetArray, SelfAssignmentAndSelfAppendKeepBytes)
{
    OctetArray a;
    a.setOctetValue("ab");
    const OctetArray& same = a; // the assignment is to itself on purpose
    a = same;
    EXPECT_EQ("ab", text(a));
    a + a;
    EXPECT_EQ("abab", text(a));
    a.setOctetValue(a.getOctetValue() + 1, 2);
    EXPECT_EQ("ba", text(a));
}

TEST(OctetArray, ClearEmptiesAndCopiesAreDeep)
{
    OctetArray a;
    a.setOctetValue("xyz");
    OctetArray b(a);
    a.clearOctetValue();
    EXPECT_EQ(nullptr, a.getOctetValue());
    EXPECT_EQ(0, a.getOctetLength());
    EXPECT_EQ("xyz", text(b));
    OctetArray c(static_cast<const char*>(nullptr), 4), d("q", 0);
    EXPECT_EQ(nullptr, c.getOctetValue());
    EXPECT_EQ(nullptr, d.getOctetValue());
}

TEST(OctetArray, TruncateKeepsThePrefixAndZeroesWhatFollows)
{
    OctetArray a;
    unsigned char* w = a.allocateForWrite(6);
    ASSERT_NE(nullptr, w);
    memcpy(w, "abcdef", 6);
    struct {
        int length;
        std::string left;
    } rows[] = {{7, "abcdef"}, {-1, "abcdef"}, {6, "abcdef"}, {2, "ab"}};
    for (const auto& r : rows) {
        a.truncate(r.length);
        EXPECT_EQ(r.left, text(a)) << r.length;
        EXPECT_EQ(int(r.left.size()), a.getOctetLength());
    }
    // The cut bytes and the two behind the data are zero.
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(0, w[i]) << i;
    a.truncate(0);
    EXPECT_EQ(nullptr, a.getOctetValue());
    EXPECT_EQ(0, a.getOctetLength());
}

TEST(OctetArray, SwapExchangesBlocksWithoutCopying)
{
    OctetArray a, b, empty;
    a.setOctetValue("abc");
    b.setOctetValue("de");
    const unsigned char* blockA = a.getOctetValue();
    a.swap(b);
    EXPECT_EQ("de", text(a));
    EXPECT_EQ("abc", text(b));
    EXPECT_EQ(blockA, b.getOctetValue());
    b.swap(empty);
    EXPECT_EQ(nullptr, b.getOctetValue());
    EXPECT_EQ("abc", text(empty));
}

TEST(OctetArray, DebugFileHolderRefusesNullPath)
{
    qltoolkit::CDebug d;
    EXPECT_EQ(1008, d.setDebugFile(nullptr));
    EXPECT_EQ(0, d.setDebugFile("/tmp/x.log"));
    EXPECT_STREQ("/tmp/x.log", d.getDebugFile());
    d.setDebugLevel(3);
    EXPECT_EQ(3, d.getDebugLevel());
}

} // namespace
