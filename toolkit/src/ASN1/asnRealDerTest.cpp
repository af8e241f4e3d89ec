#include "ASN1/asnFuzzHarness.h"
#include "ASN1/asnTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace qltoolkit;

namespace {

std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return out;
}

OctetArray readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return OctetArray(s.data(), static_cast<int>(s.size()));
}

long opensslTlvCount(const std::string& path)
{
    std::string cmd = "openssl asn1parse -inform DER -in '" + path + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -2;
    long lines = 0;
    char buf[4096];
    bool error = false;
    while (fgets(buf, sizeof buf, p)) {
        if (strstr(buf, "Error") || strstr(buf, "error"))
            error = true;
        if (strchr(buf, '\n'))
            ++lines;
    }
    int rc = pclose(p);
    return rc == 0 && !error ? lines : -1;
}

// Real certificates, CRLs, requests and OCSP messages: our walk finds the
// same elements as `openssl asn1parse`.
TEST(asnRealDer, CertificatesAndCrlsWalkLikeOpensslAsn1parse)
{
    auto files = filesIn(asntest::sourcePath("toolkit/src/ASN1/asnObjectFuzz_corpus"));
    ASSERT_GE(files.size(), 30u);
    int compared = 0;
    for (const auto& f : files) {
        OctetArray der = readFile(f);
        long ours = asnfuzz::walkTree(der, 0);
        long theirs = opensslTlvCount(f);
        if (theirs < 0)
            continue;   // openssl refuses it too
        EXPECT_EQ(theirs, ours) << f;
        ++compared;
    }
    EXPECT_GE(compared, 30);
}

// The CRL of almost 10,000 entries from python3-cryptography-vectors: all
// entries are fetched with one header read each.
TEST(asnRealDer, CrlOfTenThousandEntriesIsWalkedOnce)
{
    const char* pem = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/custom/crl_almost_10k.pem";
    FILE* f = fopen(pem, "r");
    ASSERT_TRUE(f) << "python3-cryptography-vectors must be installed";
    fclose(f);
    std::string cmd = std::string("openssl crl -in ") + pem + " -outform DER 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        bytes.append(buf, n);
    pclose(p);
    OctetArray der(bytes.data(), static_cast<int>(bytes.size()));

    asnSequence crl, tbs, revoked;
    ASSERT_EQ(0, crl.doASNDecoding(der));
    ASSERT_EQ(3, crl.getCount());
    ASSERT_EQ(0, tbs.doASNDecoding(crl.getValue(0)));
    int count = tbs.getCount();
    ASSERT_GE(count, 6);
    // version, signature, issuer, thisUpdate, nextUpdate, revokedCertificates
    ASSERT_EQ(0, revoked.doASNDecoding(tbs.getValue(5)));
    asnWalkCounters& c = asnWalkCountersForThread();
    c = asnWalkCounters();
    int entries = revoked.getCount();
    EXPECT_GT(entries, 9000);
    for (int i = 0; i < entries; ++i) {
        asnSequence entry;
        ASSERT_EQ(0, entry.doASNDecoding(revoked.getValue(i))) << "entry " << i;
        asnInteger serial;
        ASSERT_EQ(0, serial.doASNDecoding(entry.getValue(0))) << "entry " << i;
    }
    EXPECT_LE(c.headersRead, static_cast<uint64_t>(entries) * 3 + 8);
}

// Inputs found by the fuzzer, and hand-made ones at the bounds of the
// reader, replayed under the sanitizers with every test run.
TEST(asnRealDer, FuzzRegressionInputsRunClean)
{
    // A moved or emptied folder must fail here rather than replay nothing.
    auto files = filesIn(asntest::sourcePath("toolkit/src/ASN1/testdata/asnFuzzRegressions"));
    ASSERT_GE(files.size(), 2u);
    for (const auto& f : files) {
        OctetArray in = readFile(f);
        EXPECT_GT(in.getOctetLength(), 0) << f;
        asnfuzz::run(in.getOctetValue(), static_cast<size_t>(in.getOctetLength()));
    }
}

} // namespace
