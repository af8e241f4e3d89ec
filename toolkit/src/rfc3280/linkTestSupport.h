#pragma once
// Helpers of the link-verification tests: the certificates of
// testdata/link_hierarchy.py (openssl-made), generated once per build tree
// and script version, since every test runs in a process of its own.

#include "commonasn/structTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace linktest {

inline std::string scriptPath()
{
    return std::string(QUELLON_SOURCE_DIR) + "/toolkit/src/rfc3280/testdata/link_hierarchy.py";
}

// The folder of the certificates; empty when the script failed (a missing
// openssl or Python cryptography fails the tests that need them).
inline const std::string& fixtures()
{
    static const std::string dir = [] {
        std::string script = structtest::readFile(scriptPath());
        if (script.empty())
            return std::string();
        std::string final = std::string(QUELLON_BINARY_DIR) + "/testdata/link_" +
                            std::to_string(std::hash<std::string>()(script));
        if (access((final + "/DONE").c_str(), F_OK) == 0)
            return final;
        structtest::run("mkdir -p '" + std::string(QUELLON_BINARY_DIR) + "/testdata'");
        std::string tmp = final + ".tmp" + std::to_string(getpid());
        int status = -1;
        std::string out = structtest::run(std::string(structtest::python()) + " '" + scriptPath() +
                                              "' '" + tmp + "' 2>&1 && touch '" + tmp + "/DONE'",
                                          &status);
        if (status != 0) {
            ADD_FAILURE() << "link_hierarchy.py failed: " << out;
            structtest::run("rm -rf '" + tmp + "'");
            return std::string();
        }
        // Parallel tests may have made it meanwhile: the first one stays.
        if (rename(tmp.c_str(), final.c_str()) != 0)
            structtest::run("rm -rf '" + tmp + "'");
        return final;
    }();
    return dir;
}

inline qltoolkit::OctetArray cert(const std::string& name)
{
    return structtest::bytes(structtest::readFile(fixtures() + "/" + name + ".der"));
}

// 1 when `openssl verify` accepts subject with the chain given, else 0.
inline int opensslVerify(const std::string& anchor, const std::string& untrusted,
                         const std::string& subject)
{
    const std::string& d = fixtures();
    std::string cmd = "openssl verify -purpose any -CAfile '" + d + "/" + anchor + ".pem'";
    if (!untrusted.empty())
        cmd += " -untrusted '" + d + "/" + untrusted + ".pem'";
    cmd += " '" + d + "/" + subject + ".pem' 2>&1";
    int status = -1;
    structtest::run(cmd, &status);
    return status == 0 ? 1 : 0;
}

} // namespace linktest
