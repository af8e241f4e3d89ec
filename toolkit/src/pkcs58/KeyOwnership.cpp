#include "pkcs58/KeyOwnership.h"

#include "QLCrypto/QLCrypto.h"
#include "rfc3280/Certificate.h"

#include <cstring>

using qltoolkit::OctetArray;

namespace {

const char kRsaEncryption[] = "1.2.840.113549.1.1.1";
const char kEcPublicKey[] = "1.2.840.10045.2.1";

// Core ids of the probe signature.
constexpr int kSha256WithRsa = 604;
constexpr int kEcdsaSha256 = 734;
constexpr int kRsaPrivateOp = 31;
constexpr int kRsaPublicOp = 32;

int curveCode(const char* oid)
{
    if (oid == nullptr)
        return 0;
    if (std::strcmp(oid, "1.3.132.0.33") == 0)
        return 38;
    if (std::strcmp(oid, "1.2.840.10045.3.1.7") == 0)
        return 39;
    if (std::strcmp(oid, "1.3.132.0.34") == 0)
        return 47;
    return 0;
}

} // namespace

namespace qlkeyowner {

bool keyMatchesCertificate(OctetArray& certDer, OctetArray& rawKey)
{
    if (rawKey.getOctetLength() <= 0)
        return false;
    Certificate cert;
    if (cert.doASNDecoding(certDer) != 0)
        return false;
    const char* keyOid = cert.getSubjectKeyAlgorithmOID();
    if (keyOid == nullptr)
        return false;
    int sigId = 0, signCode = 0, verifyCode = 0;
    if (std::strcmp(keyOid, kRsaEncryption) == 0) {
        sigId = kSha256WithRsa;
        signCode = kRsaPrivateOp;
        verifyCode = kRsaPublicOp;
    } else if (std::strcmp(keyOid, kEcPublicKey) == 0) {
        sigId = kEcdsaSha256;
        signCode = verifyCode = curveCode(cert.getSubjectKeyAlgorithmEccCurveOID());
        if (signCode == 0)
            return false;
    } else {
        return false;
    }
    static const unsigned char probe[] = "certificate-management key ownership probe";
    const int probeLen = static_cast<int>(sizeof probe - 1);
    int size = 0;
    if (QLC_Sign(sigId, signCode, rawKey.getOctetValue(), rawKey.getOctetLength(), nullptr, 0, probe, probeLen,
                 nullptr, &size, 0) != 0 ||
        size <= 0 || size > 4096)
        return false;
    OctetArray signature;
    if (signature.allocateForWrite(size) == nullptr)
        return false;
    if (QLC_Sign(sigId, signCode, rawKey.getOctetValue(), rawKey.getOctetLength(), nullptr, 0, probe, probeLen,
                 signature.getOctetValue(), &size, 0) != 0)
        return false;
    signature.truncate(size);
    OctetArray& publicKey = cert.getSubjectKey();
    return QLC_Verify(sigId, verifyCode, publicKey.getOctetValue(), publicKey.getOctetLength(), nullptr, 0, probe,
                      probeLen, signature.getOctetValue(), signature.getOctetLength(), 0) == 0;
}

} // namespace qlkeyowner
