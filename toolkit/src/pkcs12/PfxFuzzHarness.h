#pragma once
// Drives the PFX readers over one input: the input is read as a PFX with a
// fixed password by ParsePFXEx, both forms of ParsePFX, the MAC check and
// the two reading functions of the interface. A reader that succeeds must
// hand out a signing key that opens under the key password; a failing one
// must hand out nothing. Shared by the libFuzzer target and the test that
// replays its corpus; a broken invariant aborts so the fuzzer reports it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "QLCrypto/QLCrypto.h"
#include "interface/QLToolkit.h"
#include "pkcs12/CtPFX.h"
#include "pkcs58/CtEncryptedPrivateKeyInfo.h"

namespace pfxfuzz {

// The password of the corpus files.
constexpr char kPassword[] = "cryptography";
constexpr char kKeyPassword[] = "renewed";

inline void require(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "PFX invariant broken: %s\n", what);
        abort();
    }
}

inline void checkKey(qltoolkit::OctetArray& file, int form)
{
    CtEncryptedPrivateKeyInfo engine;
    engine.setPassword(kKeyPassword);
    require(engine.setEncryptedPrivateKeyInfo(file) == 0,
            form == 0 ? "a returned key file opens (ParsePFXEx)" : "a returned key file opens (ParsePFX)");
}

inline void run(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        QLC_Initialize();
        // Keep a crafted iteration count from stalling the run.
        setenv("QUELLON_PFX_MAX_ITERATIONS", "4096", 1);
        return true;
    }();
    (void)ready;
    if (size > (1u << 20))
        return;
    qltoolkit::OctetArray der(data, static_cast<int>(size));
    const unsigned char* kp = reinterpret_cast<const unsigned char*>(kKeyPassword);
    for (int form = 0; form < 2; ++form) {
        CtPFX e;
        e.setPFXPasswd(kPassword);
        qltoolkit::OctetArray sk, sc, kk, kc, ca;
        int rc = form == 0 ? e.ParsePFXEx(kp, 7, der, &sk, &sc, &kk, &kc, &ca, 1)
                           : e.ParsePFX(kp, 7, der, &sk, &sc, &kk, &kc, &ca, 2);
        if (rc != 0) {
            require(sk.getOctetLength() == 0 && sc.getOctetLength() == 0 && kk.getOctetLength() == 0 &&
                        kc.getOctetLength() == 0 && ca.getOctetLength() == 0,
                    "a failed read hands out nothing");
            continue;
        }
        if (sk.getOctetLength() > 0)
            checkKey(sk, form);
        if (kk.getOctetLength() > 0)
            checkKey(kk, form);
    }
    {
        CtPFX e;
        e.setPFXPasswd(kPassword);
        qltoolkit::OctetArray sk, sc, kk, kc, spare;
        if (e.ParsePFX(der, &sk, &sc, &kk, &kc, &spare) != 0)
            require(sk.getOctetLength() == 0 && sc.getOctetLength() == 0, "a failed read hands out nothing");
        require(spare.getOctetLength() == 0, "the spare output stays empty");
    }
    {
        CtPFX e;
        e.setPFXPasswd(kPassword);
        e.PKCS12VerifyMacData(der);
    }
    _QLT_API_CTX* ctx = nullptr;
    if (QLT_API_InitAPI(&ctx, nullptr) != 0)
        return;
    unsigned char *sc = nullptr, *sk = nullptr, *kc = nullptr, *kk = nullptr, *ca = nullptr;
    int scl = 0, skl = 0, kcl = 0, kkl = 0, cal = 0;
    int rc = QLT_PKCS12_GetCertAndCaPubsWithPFXEx(ctx, der.getOctetValue(), der.getOctetLength(),
                                                  (unsigned char*)kPassword, 12, (unsigned char*)kKeyPassword, 7,
                                                  &sc, &scl, &sk, &skl, &kc, &kcl, &kk, &kkl, &ca, &cal);
    require(rc != 0 || (scl > 0 && skl > 0), "success carries the signing pair");
    for (unsigned char** p : {&sc, &sk, &kc, &kk, &ca}) {
        void* v = *p;
        QLT_API_Free(&v);
        *p = nullptr;
    }
    rc = QLT_PKCS12_GetCertWithPFX_ENCPKCS8(ctx, der.getOctetValue(), der.getOctetLength(), (unsigned char*)kPassword,
                                            12, &sc, &scl, &sk, &skl, &kc, &kcl, &kk, &kkl);
    require(rc != 0 || (scl > 0 && skl > 0), "success carries the signing pair");
    for (unsigned char** p : {&sc, &sk, &kc, &kk}) {
        void* v = *p;
        QLT_API_Free(&v);
    }
    QLT_API_FinishAPI(&ctx);
}

} // namespace pfxfuzz
