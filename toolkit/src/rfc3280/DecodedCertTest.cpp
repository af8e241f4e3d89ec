// The per-call memo of decoded certificates: an entry is found only by the
// whole DER, lives as long as the outermost scope, and belongs to its thread.

#include "rfc3280/DecodedCert.h"

#include "rfc3280/linkTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

using qltoolkit::OctetArray;

namespace {

// The decoded certificate of der, or null when it does not decode; own
// holds it when the memo does not.
DecodedCert* readOf(const OctetArray& der, std::unique_ptr<DecodedCert>& own)
{
    DecodedCert* d = nullptr;
    return DecodedCert::read(der.getOctetValue(), der.getOctetLength(), own, &d) == 0 ? d : nullptr;
}

bool holds(const DecodedCert* d, const OctetArray& der)
{
    return d != nullptr && d->der.getOctetLength() == der.getOctetLength() &&
           memcmp(d->der.getOctetValue(), der.getOctetValue(), size_t(der.getOctetLength())) == 0;
}

TEST(DecodedCert, EntriesAreFoundByTheWholeDerOnly)
{
    OctetArray root = linktest::cert("root");
    OctetArray ca = linktest::cert("ca");
    ASSERT_GT(root.getOctetLength(), 0);
    ASSERT_GT(ca.getOctetLength(), 0);
    DecodedCert::Scope scope;
    std::unique_ptr<DecodedCert> own;
    DecodedCert* first = readOf(root, own);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(nullptr, own.get()) << "kept by the scope";

    OctetArray copy(root.getOctetValue(), root.getOctetLength());
    EXPECT_EQ(first, readOf(copy, own)) << "the same bytes elsewhere are the same entry";

    // The same bytes with one more behind, and the same length with the
    // signature's last byte changed: never the first entry.
    OctetArray longer(root);
    longer + OctetArray("\x00", 1);
    OctetArray changed(root);
    changed.getOctetValue()[changed.getOctetLength() - 1] ^= 0x01;
    for (const OctetArray* other : {&longer, &changed, &ca}) {
        std::unique_ptr<DecodedCert> mine;
        DecodedCert* d = readOf(*other, mine);
        EXPECT_NE(first, d);
        if (d != nullptr) {
            EXPECT_TRUE(holds(d, *other));
        }
    }
    EXPECT_TRUE(holds(first, root));

    // DER that does not decode is refused each time, never kept.
    OctetArray cut(root.getOctetValue(), root.getOctetLength() / 2);
    std::unique_ptr<DecodedCert> none;
    EXPECT_EQ(nullptr, readOf(cut, none));
    EXPECT_EQ(nullptr, readOf(cut, none));
}

TEST(DecodedCert, MemoLivesForTheOutermostScopeOfItsThread)
{
    OctetArray root = linktest::cert("root");
    ASSERT_GT(root.getOctetLength(), 0);
    std::unique_ptr<DecodedCert> own;
    {
        DecodedCert::Scope outer;
        DecodedCert* kept = readOf(root, own);
        ASSERT_NE(nullptr, kept);
        {
            DecodedCert::Scope inner;
            EXPECT_EQ(kept, readOf(root, own));
        }
        EXPECT_EQ(kept, readOf(root, own)) << "a nested scope leaves the outer memo";
        EXPECT_EQ(nullptr, own.get());

        // Another thread has no memo of its own here and never sees this one.
        std::thread other([&] {
            std::unique_ptr<DecodedCert> theirs;
            DecodedCert* d = readOf(root, theirs);
            EXPECT_NE(kept, d);
            EXPECT_EQ(theirs.get(), d);
        });
        other.join();
    }
    // After the scope every read decodes afresh into the caller's hands.
    DecodedCert* fresh = readOf(root, own);
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(own.get(), fresh);
    EXPECT_TRUE(holds(fresh, root));
}

}  // namespace
