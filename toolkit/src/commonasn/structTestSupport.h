#pragma once
// Helpers of the structure tests: outside tools (openssl, python3) run
// through the shell, and files read whole. A missing tool fails the test.

#include "ASN1/OctetArray.h"
#include "ASN1/asnTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace structtest {

// Output of a shell command; `status` gets its exit status.
inline std::string run(const std::string& cmd, int* status = nullptr)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int rc = pclose(p);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline qltoolkit::OctetArray bytes(const std::string& s)
{
    return qltoolkit::OctetArray(s.data(), static_cast<int>(s.size()));
}

inline std::string str(const qltoolkit::OctetArray& a)
{
    return std::string(reinterpret_cast<const char*>(a.getOctetValue()), static_cast<size_t>(a.getOctetLength()));
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

inline const char* python()
{
#ifdef QUELLON_PYTHON
    return QUELLON_PYTHON;
#else
    return "python3";
#endif
}

// `openssl asn1parse` of DER bytes (through a temporary file).
inline std::string asn1parse(const qltoolkit::OctetArray& der, const std::string& extra = "")
{
    char name[] = "/tmp/qlasn1XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        return "";
    close(fd);
    writeFile(name, str(der));
    int status = 0;
    std::string out = run("openssl asn1parse -inform DER " + extra + " -in " + name + " 2>&1", &status);
    remove(name);
    EXPECT_EQ(0, status) << "openssl asn1parse failed: " << out;
    return out;
}

// Fresh temporary folder, removed by the destructor.
struct TempDir {
    std::string path;
    TempDir()
    {
        char name[] = "/tmp/qlx509XXXXXX";
        if (mkdtemp(name))
            path = name;
    }
    ~TempDir()
    {
        if (!path.empty())
            run("rm -rf '" + path + "'");
    }
};

} // namespace structtest
