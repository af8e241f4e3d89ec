#include "ASN1/asnInteger.h"
#include "ASN1/asnSequence.h"
#include "ASN1/asnSet.h"
#include "ASN1/asnTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qltoolkit;
using asntest::fromHex;
using asntest::toHex;

namespace {

bool traceHas(const asnObject& o, const char* text)
{
    return o.peekDebugMsg() && strstr(o.peekDebugMsg(), text);
}

TEST(asnSequence, AddedElementsAreWrittenCountedAndFetched)
{
    asnSequence s;
    ASSERT_EQ(0, s.addValue(fromHex("020105")));
    ASSERT_EQ(0, s.addValue(fromHex("0400")));
    OctetArray der = s.doASNEncoding();
    EXPECT_EQ("3005020105" "0400", toHex(der));
    asnSequence r;
    ASSERT_EQ(0, r.doASNDecoding(der));
    EXPECT_EQ(2, r.getCount());
    EXPECT_EQ("020105", toHex(r.getValue(0)));
    EXPECT_EQ("0400", toHex(r.getValue(1)));
    EXPECT_EQ("0400", toHex(r.getValue(5))) << "an index past the end gives the last element";
    EXPECT_EQ("0400", toHex(r.getValue(-1))) << "a negative index leaves the buffer";
    EXPECT_EQ("0201050400", toHex(r.getTotalValue()));
    EXPECT_EQ("3005020105" "0400", toHex(r.doASNEncoding())) << "writing refills the buffer";
}

TEST(asnSequence, TwoZeroBytesEndTheWalk)
{
    asnSequence s;
    s.setValue(fromHex("0201050000020106"));
    EXPECT_EQ(1, s.getCount());
    EXPECT_EQ("020105", toHex(s.getValue(1)));
}

TEST(asnSequence, EmptyAndUncountableContentsReadButCountZero)
{
    asnSequence e;
    OctetArray empty = fromHex("3000");
    ASSERT_EQ(0, e.doASNDecoding(empty));
    EXPECT_EQ(0, e.getCount());
    EXPECT_TRUE(traceHas(e, "ErrorCode(5002)"));

    asnSequence u;
    OctetArray bad = fromHex("3003070100");
    ASSERT_EQ(0, u.doASNDecoding(bad));
    EXPECT_EQ(0, u.getCount());
    EXPECT_TRUE(traceHas(u, "ErrorCode(3113)"));
    EXPECT_EQ("070100", toHex(u.getValue(0))) << "fetching does not look at tags";
}

TEST(asnSequence, CountRefusesElementsThatDoNotFit)
{
    const char* contents[] = {
        "0205010203",       // element runs past the content
        "0484000001",       // length bytes beyond the content
        "0485000000000100", // five length bytes
        "048002010500",     // indefinite length
        ("020105" "30"),    // a lone tag byte at the end
    };
    for (const char* c : contents) {
        asnSequence s;
        s.setValue(fromHex(c));
        EXPECT_EQ(0, s.getCount()) << c;
        EXPECT_TRUE(traceHas(s, "ErrorCode(5001)")) << c;
    }
}

TEST(asnSequence, FetchStopsAtTheLastWholeElement)
{
    asnSequence s;
    s.setValue(fromHex("020105" "0205010203"));
    EXPECT_EQ("020105", toHex(s.getValue(1)));
    asnSequence none;
    none.setValue(fromHex("0205010203"));
    EXPECT_EQ(0, none.getValue(0).getOctetLength()) << "nothing copied leaves the buffer as it was";
}

TEST(asnSequence, AddingAnEmptyElementIsRefused)
{
    asnSequence s;
    s.addValue(fromHex("0500"));
    OctetArray empty;
    EXPECT_EQ(5002, s.addValue(empty));
    EXPECT_EQ(1, s.getCount());
}

TEST(asnSequence, IndefiniteElementMarksTheEmptiedBufferForASetReader)
{
    asnSequence s;
    s.setValue(fromHex("020105" "318002010500"));
    OctetArray& e = s.getValue(1);
    EXPECT_EQ(0, e.getOctetLength());
    EXPECT_EQ(7002, e.getErrorCode());
    EXPECT_TRUE(traceHas(s, "ErrorCode(7002)"));
    asnSet set;
    EXPECT_EQ(7002, set.doASNDecoding(e));
    EXPECT_TRUE(traceHas(set, "asnSet::doASNDecoding:ErrorCode(7002)"));
    EXPECT_EQ("020105", toHex(s.getValue(0))) << "the mark goes with the next fetched element";
    EXPECT_EQ(0, s.getValue(0).getErrorCode());
    OctetArray plainEmpty;
    EXPECT_EQ(-1, set.doASNDecoding(plainEmpty));
}

TEST(asnSet, KeepsInsertionOrderAndIgnoresEmptyElements)
{
    asnSet s;
    s.addValue(fromHex("040102"));
    OctetArray empty;
    EXPECT_EQ(0, s.addValue(empty));
    s.addValue(fromHex("040101"));
    EXPECT_EQ("3106040102040101", toHex(s.doASNEncoding()));
    EXPECT_EQ(0, s.checkASNType());
}

TEST(asnSet, EmptyOrUncountableSetIsRefused)
{
    for (const char* der : {"3100", "3103070100"}) {
        asnSet s;
        OctetArray in = fromHex(der);
        EXPECT_EQ(5002, s.doASNDecoding(in)) << der;
        EXPECT_TRUE(traceHas(s, "asnSet::doASNDecoding:ErrorCode(5002)")) << der;
    }
    asnSet empty;
    EXPECT_EQ(-1, empty.checkASNType());
    asnSet tagged;
    tagged.setValue(fromHex("a0020500"));
    EXPECT_EQ(3, tagged.checkASNType());
}

// A CRL holds tens of thousands of entries: reading every element once must
// cost one walk of the content and one copy of each element.
TEST(asnSequence, ReadingAllOfManyElementsIsLinear)
{
    const int n = 100000;
    asnSequence build;
    asnInteger i;
    for (int k = 0; k < n; ++k) {
        i.setIntValue(k);
        ASSERT_EQ(0, build.addValue(i.doASNEncoding()));
    }
    OctetArray der = build.doASNEncoding();
    asnSequence s;
    ASSERT_EQ(0, s.doASNDecoding(der));

    asnWalkCounters& c = asnWalkCountersForThread();
    c = asnWalkCounters();
    ASSERT_EQ(n, s.getCount());
    long long sum = 0;
    for (int k = 0; k < s.getCount(); ++k) {
        asnInteger e;
        ASSERT_EQ(0, e.doASNDecoding(s.getValue(k)));
        sum += e.getIntValue();
    }
    EXPECT_EQ(static_cast<long long>(n) * (n - 1) / 2, sum);
    EXPECT_EQ(static_cast<uint64_t>(n), c.headersRead) << "one header read per element";
    EXPECT_EQ(static_cast<uint64_t>(s.getTotalValue().getOctetLength()), c.bytesCopied)
        << "each element copied once";

    s.addValue(fromHex("0500"));   // a change of content re-indexes
    EXPECT_EQ(n + 1, s.getCount());
    EXPECT_EQ("0500", toHex(s.getValue(n)));
}

} // namespace
