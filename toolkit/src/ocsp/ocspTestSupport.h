#pragma once
// The test OCSP world (testdata/make-ocsp.sh): a root CA, delegated
// responders, a target and a requestor with its encrypted key, and the
// responder peer testdata/ocsp_peer.py started per test on 127.0.0.1.

#include "ASN1/asnTestSupport.h"
#include "commonasn/structTestSupport.h"
#include "util/NetTestPeer.h"

#include <memory>
#include <string>

namespace ocsptest {

using qltoolkit::OctetArray;

inline std::string dataPath(const std::string& name)
{
    return qltoolkit::asntest::sourcePath("toolkit/src/ocsp/testdata/" + name);
}

// A PEM certificate of testdata as DER.
inline OctetArray certDer(const std::string& name)
{
    return structtest::bytes(structtest::run("openssl x509 -in " + dataPath(name) + " -outform DER"));
}

inline OctetArray fileDer(const std::string& path)
{
    return structtest::bytes(structtest::readFile(path));
}

// The responder in one mode, with its own work folder and index.
struct Peer {
    structtest::TempDir dir;
    std::unique_ptr<qltest::ChildProcess> child;
    int port = -1;

    // `index` is the line of the target in openssl's index ("" for none).
    Peer(const std::string& mode, const std::string& index = "")
    {
        structtest::writeFile(dir.path + "/index.txt", index.empty() ? "" : index + "\n");
        child.reset(new qltest::ChildProcess(
            {structtest::python(), dataPath("ocsp_peer.py"), mode, dir.path, dataPath("")}));
        std::string line = qltest::FirstLine(dir.path + "/port");
        port = line.empty() ? -1 : std::stoi(line);
    }
    std::string file(const std::string& name) const { return dir.path + "/" + name; }
};

// openssl's index line of the target: "V", "R" (no reason) or "R,<reason>".
inline std::string indexLine(const std::string& state)
{
    std::string revoked = state.size() > 1 ? "240102030405Z" + state.substr(1) : "240102030405Z";
    return (state[0] == 'V' ? std::string("V") : std::string("R")) + "\t491231235959Z\t" +
           (state[0] == 'V' ? std::string() : revoked) +
           "\t3001\tunknown\t/C=KR/O=Quellon Test/CN=Quellon Test Target";
}

} // namespace ocsptest
