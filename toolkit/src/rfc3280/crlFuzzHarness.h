#pragma once
// Drives the CRL engine and the virtual-ID structures over one input: the
// input as a CRL checked against a fixed certificate and CRL issuer (the
// "Quellon CA1" certificate of the certificate harness as both), as a
// revoked list walked for a serial number, and as a VID, identityData,
// EncryptedVID and KCAC_EncryptedContent. CRLs come from the network and
// cache files: nothing here may read or write outside its buffers, leak or
// hang. A broken invariant aborts. Shared by the libFuzzer target and the
// replay test.

#include "ASN1/asnFuzzHarness.h"
#include "rfc3280/CertificateList.h"
#include "rfc3280/CtCertificateList.h"
#include "rfc3280/TBSCertList.h"
#include "rfc3280/certFuzzHarness.h"
#include "rfc3280/ctVID.h"
#include "pkcs8/VID.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace crlfuzz {

using qltoolkit::OctetArray;
using qltoolkit::asnfuzz::require;

inline void lookup(CtCertificateList& engine, OctetArray& list, const unsigned char* serial, int n)
{
    int found = engine.findRevokedEntry(list, serial, n);
    require(found == 0 || found == 1 || found == 3107, "lookup result outside its codes");
    require((found == 1) == (engine.getrevocationDate()->getOctetLength() > 0),
            "a match without its date, or a date without a match");
    require(engine.getCrlReasonCode()->getOctetLength() == 0 || found == 1,
            "a reason code without a match");
}

template <class T>
void reencode(OctetArray& in)
{
    T value;
    if (value.doASNDecoding(in) != 0)
        return;
    OctetArray once(value.doASNEncoding());
    T again;
    require(again.doASNDecoding(once) == 0, "an encoding does not decode");
}

inline void run(const uint8_t* data, size_t size)
{
    static std::vector<unsigned char> issuer = certfuzz::fromHexText(certfuzz::issuerHex());
    OctetArray in(data, static_cast<int>(size));
    OctetArray fixed(issuer.data(), static_cast<int>(issuer.size()));
    {
        CtCertificateList engine;
        int reason = 12345;
        char now12[] = "260115000000";
        char now14[] = "20260115000000";
        unsigned int rc = engine.VerifyCertificateList(fixed, in, fixed, now12, &reason);
        require(reason == 12345 || (rc >= 3900 && rc <= 3999), "reason written without revocation");
        engine.CheckRevokedCertByCRL(fixed, in, now14, &reason);
        engine.CheckCRLType(fixed, in, fixed);
        int count = engine.printRevokedCertificatesCount(in);
        require(count >= 0 && static_cast<size_t>(count) <= size / 2, "more entries than bytes");
    }
    {
        // The walk over the input's own list and over the raw input, for
        // the fixed serial and for leading input bytes.
        CtCertificateList engine;
        static const unsigned char serial[] = {0x10, 0x01};
        CertificateList crl;
        if (crl.doASNDecoding(in) == 0) {
            TBSCertList tbs;
            if (tbs.doASNDecoding(crl.getTbsCertList()) == 0)
                lookup(engine, tbs.getSEQUENCEOFRevokedCertificates(), serial, 2);
        }
        lookup(engine, in, serial, 2);
        if (size > 4)
            lookup(engine, in, data + 4, static_cast<int>(size < 8 ? size - 4 : 4));
    }
    {
        ctVID v;
        bool matched = false;
        OctetArray r(reinterpret_cast<const unsigned char*>("0123456789abcdef"), 16);
        char idn[] = "8001011234567";
        int rc = v.verifyVID(in, idn, r, &matched);
        require(rc != 0 || matched, "a VID verified without a match");
        reencode<VID>(in);
        reencode<identityData>(in);
        reencode<EncryptedVID>(in);
        reencode<KCAC_EncryptedContent>(in);
    }
}

}  // namespace crlfuzz
