#include "pkcs58/KeyOwnership.h"

#include "ASN1/asnInteger.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/StructureSupport.h"
#include "pkcs58/PrivateKeyStructures.h"
#include "pkcs7/RSAPublicKey.h"
#include "rfc3280/Certificate.h"

#include <cstring>

using qltoolkit::OctetArray;

namespace qlkeyowner {

namespace {

const char kRsaEncryption[] = "1.2.840.113549.1.1.1";
const char kEcPublicKey[] = "1.2.840.10045.2.1";
// KCDSA keys are published under both identifiers; older certificates
// carry the first.
const char kKcdsaOld[] = "1.2.410.200004.1.1";
const char kKcdsa[] = "1.2.410.200004.1.21";

// Core ids of the probe signature: SHA-256 in every family.
constexpr int kSha256WithRsa = 604;
constexpr int kKcdsaSha256 = 704;
constexpr int kEcdsaSha256 = 734;
constexpr int kPrivateOp = 31;
constexpr int kPublicOp = 32;

// The core's curve codes of the named curves it computes on.
int curveCode(const char* oid)
{
    static const struct {
        const char* oid;
        int code;
    } kCurves[] = {
        {"1.3.132.0.8", 36},          // P-160
        {"1.2.840.10045.3.1.1", 37},  // P-192
        {"1.3.132.0.33", 38},         // P-224
        {"1.2.840.10045.3.1.7", 39},  // P-256
        {"1.3.132.0.15", 40},         // B-163
        {"1.3.132.0.27", 41},         // B-233
        {"1.3.132.0.1", 43},          // K-163
        {"1.3.132.0.26", 44},         // K-233
        {"1.2.840.10045.3.0.1", 46},  // c2pnb163v1
        {"1.3.132.0.34", 47},         // P-384
    };
    if (oid == nullptr)
        return 0;
    for (const auto& c : kCurves)
        if (std::strcmp(oid, c.oid) == 0)
            return c.code;
    return 0;
}

// Bytes of an INTEGER's content without its leading zero octets.
int magnitude(const unsigned char* p, int n)
{
    while (n > 0 && *p == 0) {
        ++p;
        --n;
    }
    return n;
}

// The length of p in DER domain parameters SEQUENCE { p, q, g }, 0 when
// they do not read so.
int kcdsaModulusBytes(const OctetArray& params)
{
    const unsigned char* der = params.getOctetValue();
    unsigned char tag = 0;
    int header = 0, total = 0;
    if (der == nullptr || !qlstruct::firstTLV(der, params.getOctetLength(), &tag, &header, &total) ||
        tag != 0x30)
        return 0;
    const unsigned char* inner = der + header;
    const int innerLength = total - header;
    int intHeader = 0, intTotal = 0;
    if (!qlstruct::firstTLV(inner, innerLength, &tag, &intHeader, &intTotal) || tag != 0x02)
        return 0;
    return magnitude(inner + intHeader, intTotal - intHeader);
}

bool rsaSizeSigned(OctetArray& subjectKey)
{
    RSAPublicKey pub;
    if (pub.doASNDecoding(subjectKey) != 0)
        return true;   // undecodable: left to the probe, which refuses it
    const OctetArray& n = *pub.getModulus();
    const int bytes = magnitude(n.getOctetValue(), n.getOctetLength());
    return bytes == 128 || bytes == 256 || bytes == 384 || bytes == 512;
}

// How the core signs with the key of a certificate.
struct Probe {
    int sigId = 0;
    int signCode = 0;
    int verifyCode = 0;
    bool kcdsa = false;
    OctetArray params;
};

// False when the core signs with no key of the certificate's kind.
bool probeFor(Certificate& cert, Probe& probe)
{
    const char* keyOid = cert.getSubjectKeyAlgorithmOID();
    if (keyOid == nullptr)
        return false;
    if (std::strcmp(keyOid, kRsaEncryption) == 0) {
        if (!rsaSizeSigned(cert.getSubjectKey()))
            return false;
        probe.sigId = kSha256WithRsa;
        probe.signCode = kPrivateOp;
        probe.verifyCode = kPublicOp;
        return true;
    }
    if (std::strcmp(keyOid, kEcPublicKey) == 0) {
        probe.sigId = kEcdsaSha256;
        probe.signCode = probe.verifyCode = curveCode(cert.getSubjectKeyAlgorithmEccCurveOID());
        return probe.signCode != 0;
    }
    if (std::strcmp(keyOid, kKcdsa) == 0 || std::strcmp(keyOid, kKcdsaOld) == 0) {
        qlstruct::assignRaw(probe.params, cert.getSubjectKeyAlgorithmParams());
        const int p = kcdsaModulusBytes(probe.params);
        if (p != 128 && p != 256)
            return false;
        probe.sigId = kKcdsaSha256;
        probe.signCode = kPrivateOp;
        probe.verifyCode = kPublicOp;
        probe.kcdsa = true;
        return true;
    }
    return false;
}

bool proves(Certificate& cert, const Probe& probe, OctetArray& coreKey)
{
    if (coreKey.getOctetLength() <= 0)
        return false;
    static const unsigned char message[] = "certificate-management key ownership probe";
    const int messageLength = static_cast<int>(sizeof message - 1);
    const unsigned char* params = probe.params.getOctetLength() > 0 ? probe.params.getOctetValue() : nullptr;
    const int paramsLength = probe.params.getOctetLength();
    int size = 0;
    if (QLC_Sign(probe.sigId, probe.signCode, coreKey.getOctetValue(), coreKey.getOctetLength(), params,
                 paramsLength, message, messageLength, nullptr, &size, 0) != 0 ||
        size <= 0 || size > 4096)
        return false;
    OctetArray signature;
    if (signature.allocateForWrite(size) == nullptr)
        return false;
    if (QLC_Sign(probe.sigId, probe.signCode, coreKey.getOctetValue(), coreKey.getOctetLength(), params,
                 paramsLength, message, messageLength, signature.getOctetValue(), &size, 0) != 0)
        return false;
    signature.truncate(size);
    OctetArray& publicKey = cert.getSubjectKey();
    return QLC_Verify(probe.sigId, probe.verifyCode, publicKey.getOctetValue(), publicKey.getOctetLength(), params,
                      paramsLength, message, messageLength, signature.getOctetValue(), signature.getOctetLength(),
                      0) == 0;
}

} // namespace

Ownership keyOwnership(OctetArray& certDer, PrivateKeyInfo& key)
{
    Certificate cert;
    if (cert.doASNDecoding(certDer) != 0)
        return Ownership::NotOwned;
    Probe probe;
    if (!probeFor(cert, probe))
        return Ownership::Undecided;
    OctetArray& inner = key.getPrivateKey();
    if (inner.getOctetLength() <= 0)
        return Ownership::NotOwned;
    OctetArray coreKey;
    if (probe.kcdsa) {
        // The core takes a KCDSA key as SEQUENCE { version, x }, the form
        // the signing functions hand it, so a key proven here signs there.
        qltoolkit::asnInteger version;
        version.setIntValue(key.getVersion());
        OctetArray content;
        qlstruct::assignRaw(content, version.doASNEncoding());
        content + inner;
        qlstruct::writeTLV(coreKey, 0x30, content.getOctetValue(), content.getOctetLength());
    } else {
        qlstruct::assignRaw(coreKey, inner);
    }
    return proves(cert, probe, coreKey) ? Ownership::Owned : Ownership::NotOwned;
}

bool keyMatchesCertificate(OctetArray& certDer, OctetArray& rawKey)
{
    Certificate cert;
    if (cert.doASNDecoding(certDer) != 0)
        return false;
    Probe probe;
    if (!probeFor(cert, probe) || probe.kcdsa)
        return false;
    if (probe.sigId == kEcdsaSha256 && probe.signCode != 38 && probe.signCode != 39 && probe.signCode != 47)
        return false;
    return proves(cert, probe, rawKey);
}

} // namespace qlkeyowner
