#pragma once
// The test time-stamp authority: `openssl ts -reply` over the root and TSA
// certificates in testdata (made by testdata/make-tsa.sh), with a
// configuration written into a temporary folder, and small DER builders.

#include "ASN1/asnTestSupport.h"
#include "commonasn/structTestSupport.h"
#include "rfc3280/derWalk.h"

#include <string>

namespace tsatest {

using qltoolkit::OctetArray;
using structtest::run;
using structtest::str;

inline std::string dataPath(const std::string& name)
{
    return qltoolkit::asntest::sourcePath("toolkit/src/rfc3161/testdata/" + name);
}

inline std::string hex(const std::string& bytes)
{
    return qltoolkit::asntest::toHex(reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
}

inline std::string unhex(const std::string& h)
{
    return str(qltoolkit::asntest::fromHex(h));
}

using derwalk::tlv;

struct Tsa {
    structtest::TempDir dir;
    std::string cnf;

    // Sections: "full" (accuracy, ordering, TSA name) and "plain" (none).
    // `serialHex` is the first serial number the authority gives.
    explicit Tsa(const std::string& serialHex = "0102030405060708")
    {
        structtest::writeFile(dir.path + "/serial", serialHex + "\n");
        cnf = dir.path + "/tsa.cnf";
        std::string common = "serial = " + dir.path + "/serial\n" +
                             "crypto_device = builtin\n"
                             "signer_cert = " + dataPath("tsa.pem") + "\n" +
                             "certs = " + dataPath("root.pem") + "\n" +
                             "signer_key = " + dataPath("tsa.key") + "\n" +
                             "signer_digest = sha256\n"
                             "default_policy = 1.2.3.4.1\n"
                             "other_policies = 1.2.3.4.5\n"
                             "digests = sha1, sha256, sha384, sha512\n"
                             "ess_cert_id_alg = sha256\n"
                             "ess_cert_id_chain = no\n";
        structtest::writeFile(cnf, "[ tsa ]\ndefault_tsa = full\n"
                                   "[ full ]\n" + common +
                                   "accuracy = secs:1, millisecs:500, microsecs:100\n"
                                   "ordering = yes\ntsa_name = yes\n"
                                   "[ plain ]\n" + common + "ordering = no\ntsa_name = no\n");
    }

    std::string file(const std::string& name) const { return dir.path + "/" + name; }

    // `openssl ts -query` over the data; extra options such as -no_nonce,
    // -cert, -tspolicy.
    std::string query(const std::string& data, const std::string& digest,
                      const std::string& extra = "") const
    {
        structtest::writeFile(file("data"), data);
        int status = 0;
        run("openssl ts -query -data " + file("data") + " -" + digest + " " + extra + " -out " +
                file("q.der") + " 2>&1",
            &status);
        EXPECT_EQ(0, status);
        return structtest::readFile(file("q.der"));
    }

    // `openssl ts -reply` to a request; the whole TimeStampResp, or with
    // tokenOut the token alone.
    std::string reply(const std::string& request, const std::string& section = "full",
                      bool tokenOut = false, int* status = nullptr) const
    {
        structtest::writeFile(file("rq.der"), request);
        int rc = 0;
        std::string log = run("openssl ts -reply -config " + cnf + " -section " + section +
                                  " -queryfile " + file("rq.der") + " -chain " +
                                  dataPath("root.pem") + (tokenOut ? " -token_out" : "") +
                                  " -out " + file("r.der") + " 2>&1",
                              &rc);
        if (status)
            *status = rc;
        else
            EXPECT_EQ(0, rc) << log;
        return structtest::readFile(file("r.der"));
    }

    // `openssl ts -verify` of a token over the data against the test root.
    bool verifies(const std::string& token, const std::string& data) const
    {
        structtest::writeFile(file("vt.der"), token);
        structtest::writeFile(file("vd"), data);
        int rc = 0;
        run("openssl ts -verify -token_in -in " + file("vt.der") + " -data " + file("vd") +
                " -CAfile " + dataPath("root.pem") + " 2>&1",
            &rc);
        return rc == 0;
    }
};

} // namespace tsatest
