// The certificate-management structures against the vector table: each
// line decodes with the named class, compares the fields, the encoding,
// and decodes that encoding again.

#include "rfc2510/cmpTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::sourcePath;
using qltoolkit::asntest::toHex;

namespace {

// Holds one table line: its line number for failure messages, the class name, the input hex, the
// encoding column and the expected field values by name.
struct Vector {
    int line = 0;
    std::string cls, der, encoding;
    cmptest::Fields expected;
};

// Each line that is not blank and does not start with # has four |-separated columns: class, input
// hex, space-separated name=value pairs, and the encoding column.
std::vector<Vector> readVectors()
{
    std::ifstream in(sourcePath("toolkit/src/rfc2510/testdata/cmp_structures.txt"));
    // A missing file yields no vectors, and the count check in the test then fails as well.
    EXPECT_TRUE(in.good());
    std::vector<Vector> out;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        if (text.empty() || text[0] == '#')
            continue;
        std::stringstream ss(text);
        Vector v;
        v.line = line;
        std::string fields;
        std::getline(ss, v.cls, '|');
        std::getline(ss, v.der, '|');
        std::getline(ss, fields, '|');
        std::getline(ss, v.encoding, '|');
        std::stringstream fs(fields);
        std::string kv;
        while (fs >> kv) {
            size_t eq = kv.find('=');
            v.expected[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        out.push_back(v);
    }
    return out;
}

TEST(CmpStructureVectors, EveryLineDecodesEncodesAndDecodesAgainAsWritten)
{
    std::vector<Vector> vectors = readVectors();
    // At least 100 lines are required, so a truncated or missing table cannot pass quietly.
    ASSERT_GE(vectors.size(), 100u);
    for (const Vector& v : vectors) {
        SCOPED_TRACE("line " + std::to_string(v.line) + " " + v.cls);
        cmptest::Result r;
        ASSERT_TRUE(cmptest::decodeAs(v.cls, fromHex(v.der), &r)) << "unknown class";
        for (const auto& kv : v.expected)
            EXPECT_EQ(kv.second, r.fields[kv.first]) << kv.first;
        // Passing the input through fromHex and toHex puts it in the same hex form as r.encoded.
        std::string input = toHex(fromHex(v.der));
        // In the encoding column, same means the re-encoding must equal the input, - means it is
        // not checked, and anything else is the expected hex; a leading ! keeps that check but
        // skips the second decode.
        bool completes = !v.encoding.empty() && v.encoding[0] == '!';
        std::string encoding = completes ? v.encoding.substr(1) : v.encoding;
        if (encoding == "same") {
            EXPECT_EQ(input, r.encoded);
        } else if (encoding != "-") {
            EXPECT_EQ(toHex(fromHex(encoding)), r.encoded);
        }
        // Only a decode that returned 0, with a non-empty encoding not marked !, is decoded again,
        // and that second pass must give the same fields and the same encoding.
        if (r.fields["rc"] != "0" || r.encoded.empty() || completes)
            continue;
        cmptest::Result again;
        cmptest::decodeAs(v.cls, fromHex(r.encoded), &again);
        for (const auto& kv : v.expected)
            EXPECT_EQ(r.fields[kv.first], again.fields[kv.first]) << "again: " << kv.first;
        EXPECT_EQ(r.encoded, again.encoded);
    }
}

} // namespace
