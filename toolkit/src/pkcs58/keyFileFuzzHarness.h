#pragma once
// Drives the key-file engine over one input: the input is read as a key
// file with a fixed password, and as a PrivateKeyInfo and PBKDF2-params.
// A file that opens is re-encrypted in its own scheme and must open again
// to the same PrivateKeyInfo. Shared by the libFuzzer target and the test
// that replays its corpus; a broken invariant aborts so the fuzzer reports
// it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pkcs58/CtEncryptedPrivateKeyInfo.h"
#include "pkcs58/PrivateKeyStructures.h"

namespace keyfilefuzz {

// The password of every corpus file.
constexpr char kPassword[] = "fuzz-pass";

inline void require(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "key-file invariant broken: %s\n", what);
        abort();
    }
}

inline bool same(qltoolkit::OctetArray& a, qltoolkit::OctetArray& b)
{
    return a.getOctetLength() == b.getOctetLength() &&
           (a.getOctetLength() == 0 ||
            memcmp(a.getOctetValue(), b.getOctetValue(), static_cast<size_t>(a.getOctetLength())) == 0);
}

inline void reopen(CtEncryptedPrivateKeyInfo& engine, const std::string& pbeOid)
{
    qltoolkit::OctetArray info(engine.getPrivateKeyInfo());
    qltoolkit::OctetArray again;
    const unsigned char* pw = reinterpret_cast<const unsigned char*>("renewed");
    int rc;
    if (pbeOid == "1.2.840.113549.1.5.13") {
        rc = engine.makeEncryptedPrivateKeyInfo_PBES2(engine.getPBEAlgorithmOID(), pw, 7, info, &again);
    } else {
        unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        engine.setPassword(pw, 7);
        engine.setParameter(salt, 8, 16);
        if (pbeOid == "1.2.410.200004.1.4")
            engine.setPBEAlgorithmOID("1.2.410.200004.1.15");
        rc = engine.makeEncryptedPrivateKeyInfo(info, &again);
    }
    // ECB ciphers cannot be written as PBES2; everything else can.
    if (rc != 0)
        return;
    CtEncryptedPrivateKeyInfo reader;
    reader.setPassword("renewed");
    require(reader.setEncryptedPrivateKeyInfo(again) == 0, "a re-encrypted file opens");
    require(same(reader.getPrivateKeyInfo(), info), "a re-encrypted file gives the same PrivateKeyInfo");
}

inline void run(const uint8_t* data, size_t size)
{
    // Corpus files ask for a few thousand iterations at most; the cap
    // keeps crafted counts from timing out.
    setenv("QUELLON_KEYFILE_MAX_ITERATIONS", "4096", 1);
    if (size == 0 || size > 1 << 16)
        return;
    qltoolkit::OctetArray der(data, static_cast<int>(size));

    {
        CtEncryptedPrivateKeyInfo engine;
        engine.setPassword(kPassword);
        int rc = engine.setEncryptedPrivateKeyInfo(der);
        if (rc == 0) {
            PrivateKeyInfo info;
            require(engine.getPrivateKeyInfo().getOctetLength() > 0, "an opened file has a PrivateKeyInfo");
            require(info.doASNDecoding(engine.getPrivateKeyInfo()) == 0, "an opened file holds a PrivateKeyInfo");
            EncryptedPrivateKeyInfo file(der);
            EncryptionAlgorithmIdentifier alg;
            alg.doASNDecoding(file.getEncryptionAlgorithm());
            reopen(engine, alg.getAlgorithm());
        } else {
            require(engine.peekDebugMsg() != nullptr, "a failed read leaves a trace");
        }
    }
    {
        PrivateKeyInfo info;
        if (info.doASNDecoding(der) == 0) {
            qltoolkit::OctetArray encoded(info.doASNEncoding());
            PrivateKeyInfo back;
            require(back.doASNDecoding(encoded) == 0, "an encoded PrivateKeyInfo decodes");
            require(same(back.getPrivateKey(), info.getPrivateKey()), "the private key survives");
            require(same(back.getAttributes(), info.getAttributes()), "the attributes survive");
        }
    }
    {
        PBKDF2_params params;
        if (params.doASNDecoding(der) == 0) {
            qltoolkit::OctetArray encoded(params.doASNEncoding());
            PBKDF2_params back;
            require(back.doASNDecoding(encoded) == 0, "encoded PBKDF2-params decode");
            require(same(back.getSalt(), params.getSalt()), "the salt survives");
            require(back.getIterationCountInt() == params.getIterationCountInt(), "the count survives");
            require(back.getKeyLengthPresent() == params.getKeyLengthPresent(), "the keyLength flag survives");
        }
    }
}

} // namespace keyfilefuzz
