// The building side of the CRL engine: a version-2 CRL with its
// authority key identifier, CRL number, issuing distribution point and
// revoked entries, signed with an RSA private key.

#include "rfc3280/CtCertificateList.h"

#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnUTCTime.h"
#include "QLCrypto/QLCrypto.h"
#include "pkcs7/RSAPrivateKey.h"
#include "rfc3280/CertificateList.h"
#include "rfc3280/Extension.h"
#include "rfc3280/RDNSequence.h"
#include "rfc3280/derWalk.h"
#include "util/CComUTIL.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using qltoolkit::OctetArray;
using derwalk::arrayOf;
using derwalk::bytesOf;
using derwalk::tlv;

namespace {

// Function names passed to QL_TRACE, so a trace names the public method that failed rather than
// the helper where the failure happened.
const char kAkiFn[] = "CtCertificateList::setExtensions_AuthorityKeyIdentifier";
const char kMakeFn[] = "CtCertificateList::makeCertificateList";

// Returns the DER TLV of a dotted OID text, or an empty string when the text is null or does not
// parse. Callers concatenate the result as it is.
std::string oidDer(const char* text)
{
    qltoolkit::asnObjectIdentifier oid;
    if (text == nullptr || oid.setOIDValue(text) != 0)
        return std::string();
    return bytesOf(oid.doASNEncoding());
}

// Extension ::= SEQUENCE { extnID, critical BOOLEAN DEFAULT FALSE, extnValue }
OctetArray extension(const char* oid, bool critical, const std::string& value)
{
    std::string body = oidDer(oid);
    // Because critical is DEFAULT FALSE, the BOOLEAN is written only when true, as a TRUE value; a
    // false flag leaves the field out of the DER.
    if (critical)
        body += std::string("\x01\x01\xFF", 3);
    // extnValue is an OCTET STRING wrapping the value, which the caller has already encoded.
    body += tlv(0x04, value);
    return arrayOf(tlv(0x30, body));
}

// A UTCTime TLV of a 14-digit Korean-time text; empty when it does not read.
std::string utcTime(const char* kst)
{
    // The text is parsed and then checked through getTimeSeconds; its encoding is returned only
    // when that check succeeds.
    if (kst == nullptr)
        return std::string();
    qltoolkit::asnUTCTime t;
    t.setTimeValue(kst);
    long long seconds = 0;
    if (t.getTimeSeconds(&seconds) != 0)
        return std::string();
    return bytesOf(t.doASNEncoding());
}

// A GeneralizedTime TLV (YYYYMMDDhhmmssZ) of a 14-digit Korean-time text.
std::string generalizedTime(const char* kst)
{
    // StrTime2Timet turns the text into epoch seconds, and gmtime_r breaks those seconds into UTC
    // fields. The printed text is 14 digits plus Z, 15 bytes in all, so tlv writes a one-byte
    // length.
    unsigned long long at = 0;
    if (kst == nullptr || qltoolkit::CComUTIL::StrTime2Timet(kst, &at) != 0)
        return std::string();
    time_t t = static_cast<time_t>(at);
    struct tm utc;
    if (gmtime_r(&t, &utc) == nullptr)
        return std::string();
    char text[32];
    snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
             utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return tlv(0x18, text);
}

// GeneralNames with one directoryName.
std::string directoryNames(const OctetArray& name)
{
    // The [4] directoryName tag wraps the Name DER, and the outer SEQUENCE makes it a GeneralNames
    // with a single entry.
    return tlv(0x30, tlv(0xA4, bytesOf(name)));
}

}  // namespace

// Call this before setExtensions_AuthorityKeyIdentifier, which reads issuerName_.
// signatureAlgorithm_ is kept because makeCertificateList reuses it for the outer
// signatureAlgorithm and to choose the signing id. setVersion(1) is the DER value for v2. The
// method returns 0 in every case.
long CtCertificateList::setParametersForTBSCertList(char* signatureAlgorithmOid, char* issuerDn,
                                                   char* thisUpdate, char* nextUpdate)
{
    tbsCertList_.setVersion(1);
    signatureAlgorithm_ = signatureAlgorithmOid ? signatureAlgorithmOid : "";
    tbsCertList_.setSignature(signatureAlgorithm_.c_str());
    // The name is cleared first, so a null issuerDn leaves an empty issuer instead of the previous
    // one.
    issuerName_.clearOctetValue();
    if (issuerDn != nullptr)
        RDNSequence::makeRDNSequence(issuerDn, &issuerName_);
    tbsCertList_.setIssuer(issuerName_);
    // A time that cannot be read becomes an empty array, not an error.
    OctetArray from = arrayOf(utcTime(thisUpdate));
    OctetArray to = arrayOf(utcTime(nextUpdate));
    tbsCertList_.setThisUpdate(from);
    tbsCertList_.setNextUpdate(to);
    return 0;
}

unsigned int CtCertificateList::setExtensions_AuthorityKeyIdentifier(OctetArray& issuerPublicKey,
                                                                     OctetArray& issuerSerialNumber)
{
    // Two-call pattern: the first call passes a null output to learn the digest length n. Only a
    // length from 1 to 64 is accepted. A call that succeeds but gives a length outside that range
    // is reported as 3429.
    int n = 0;
    int rc = QLC_Digest(220, issuerPublicKey.getOctetValue(), issuerPublicKey.getOctetLength(),
                        nullptr, &n);
    if (rc != 0 || n <= 0 || n > 64) {
        QL_TRACE(*this, kAkiFn, rc != 0 ? rc : 3429, "Fail To Generate MD");
        return static_cast<unsigned int>(rc != 0 ? rc : 3429);
    }
    std::vector<unsigned char> digest(static_cast<size_t>(n));
    if ((rc = QLC_Digest(220, issuerPublicKey.getOctetValue(), issuerPublicKey.getOctetLength(),
                         digest.data(), &n)) != 0) {
        QL_TRACE(*this, kAkiFn, rc, "Fail To Generate MD");
        return static_cast<unsigned int>(rc);
    }
    // AuthorityKeyIdentifier ::= SEQUENCE { [0] keyIdentifier,
    //   [1] authorityCertIssuer GeneralNames, [2] authorityCertSerialNumber }
    std::string body = tlv(0x80, std::string(reinterpret_cast<char*>(digest.data()),
                                             static_cast<size_t>(n)));
    // authorityCertIssuer is [1] around a [4] directoryName of issuerName_, so the issuer must
    // already be set.
    body += tlv(0xA1, tlv(0xA4, bytesOf(issuerName_)));
    // The serial bytes are used as they are, as the contents of the implicitly tagged [2] INTEGER.
    body += tlv(0x82, bytesOf(issuerSerialNumber));
    authorityKeyIdentifierExtension_ = extension("2.5.29.35", false, tlv(0x30, body));
    // This flag lets makeCertificateList pass its first required check.
    authorityKeyIdentifierSet_ = true;
    return 0;
}

long CtCertificateList::setExtensions_CRLNumber(OctetArray& number)
{
    // The number's bytes become the INTEGER contents unchanged, so the caller must supply a
    // correct INTEGER body.
    crlNumberExtension_ = extension("2.5.29.20", false, tlv(0x02, bytesOf(number)));
    crlNumberSet_ = true;
    return 0;
}

long CtCertificateList::setExtensions_issuingDistributionPoint(char* uri, bool indirectCRL)
{
    // IssuingDistributionPoint ::= SEQUENCE { [0] distributionPoint
    //   { [0] fullName { [6] uniformResourceIdentifier } }, [4] indirectCRL }
    std::string body = tlv(0xA0, tlv(0xA0, tlv(0x86, uri ? uri : "")));
    if (indirectCRL)
        body += std::string("\x84\x01\xFF", 3);
    // This extension is marked critical. The [4] indirectCRL TRUE is added only when requested. A
    // null uri gives an empty URI.
    issuingDistributionPointExtension_ = extension("2.5.29.28", true, tlv(0x30, body));
    issuingDistributionPointSet_ = true;
    return 0;
}

long CtCertificateList::setRevokedCertificates(OctetArray& serialNumber, char* revocationDate,
                                               _CRLREASON reason, char* holdInstructionOid,
                                               char* invalidityDate, char* certificateIssuerDn)
{
    // The entry starts with the serial INTEGER and the revocationDate. A date that cannot be read
    // adds nothing, so the date field is simply absent.
    std::string entry = tlv(0x02, bytesOf(serialNumber)) + utcTime(revocationDate);
    std::string exts;
    CRLReason code;
    // reasonCode is always added. The hold instruction, the invalidity date and the certificate
    // issuer are added only for non-null arguments.
    code.setCRLReason(static_cast<int>(reason));
    exts += bytesOf(extension("2.5.29.21", false, bytesOf(code.doASNEncoding())));
    if (holdInstructionOid != nullptr)
        exts += bytesOf(extension("2.5.29.23", false, oidDer(holdInstructionOid)));
    if (invalidityDate != nullptr)
        exts += bytesOf(extension("2.5.29.24", false, generalizedTime(invalidityDate)));
    if (certificateIssuerDn != nullptr) {
        OctetArray name;
        RDNSequence::makeRDNSequence(certificateIssuerDn, &name);
        // certificateIssuer is the one entry extension marked critical.
        exts += bytesOf(extension("2.5.29.29", true, directoryNames(name)));
    }
    // crlEntryExtensions is always present, because it always holds at least the reasonCode.
    entry += tlv(0x30, exts);
    // Each call appends one encoded entry. Serials are not checked against earlier entries, so a
    // repeated serial gives two entries.
    revoked_.push_back(arrayOf(tlv(0x30, entry)));
    return 0;
}

unsigned int CtCertificateList::makeCertificateList(OctetArray& rsaPrivateKey, OctetArray* crl)
{
    // Both the AKI and the CRL number must have been set before building. Either one missing
    // returns 1008.
    if (!authorityKeyIdentifierSet_) {
        QL_TRACE(*this, kMakeFn, 1008, "AuthorityKeyIdentifier Must be Inserted.");
        return 1008;
    }
    if (!crlNumberSet_) {
        QL_TRACE(*this, kMakeFn, 1008, "CRLNumber Must be Inserted.");
        return 1008;
    }
    // Extension order: AKI, then CRL number, then the IDP when it was set.
    std::string exts = bytesOf(authorityKeyIdentifierExtension_) + bytesOf(crlNumberExtension_);
    if (issuingDistributionPointSet_)
        exts += bytesOf(issuingDistributionPointExtension_);
    OctetArray extensions = arrayOf(tlv(0x30, exts));
    tbsCertList_.setCrlExtensions(extensions);
    // With no revoked entries, revokedCertificates is left unset instead of being written as an
    // empty SEQUENCE.
    if (!revoked_.empty()) {
        std::string list;
        for (const OctetArray& e : revoked_)
            list += bytesOf(e);
        OctetArray entries = arrayOf(tlv(0x30, list));
        tbsCertList_.setSEQUENCEOFRevokedCertificates(entries);
    }
    // The TBS is encoded once, and the same bytes are both signed and embedded, so the signature
    // covers exactly what is emitted.
    OctetArray tbs(tbsCertList_.doASNEncoding());

    RSAPrivateKey key;
    int sigId = 0, scheme = 0;
    // The key must decode, and the algorithm must map to a signing id from 601 to 606. Every
    // failure here is reported as 3327.
    if (key.doASNDecoding(rsaPrivateKey) != 0 ||
        qltoolkit::CComUTIL::VX_GetSignAlgorithm(signatureAlgorithm_.c_str(), 1100, &sigId,
                                                 &scheme) != 0 ||
        sigId < 601 || sigId > 606) {
        QL_TRACE(*this, kMakeFn, 3327, "Invalid Signature Algorithm_OID");
        return 3327;
    }
    int n = 0;
    // Same size-query pattern as the digest. A signature length outside 1 to 8192 is rejected.
    int rc = QLC_Sign(sigId, 31, rsaPrivateKey.getOctetValue(), rsaPrivateKey.getOctetLength(),
                      nullptr, 0, tbs.getOctetValue(), tbs.getOctetLength(), nullptr, &n, 0);
    if (rc != 0 || n <= 0 || n > 8192) {
        QL_TRACE(*this, kMakeFn, rc != 0 ? rc : 3327, "Fail to Signature Data");
        return static_cast<unsigned int>(rc != 0 ? rc : 3327);
    }
    std::vector<unsigned char> signature(static_cast<size_t>(n));
    if ((rc = QLC_Sign(sigId, 31, rsaPrivateKey.getOctetValue(), rsaPrivateKey.getOctetLength(),
                       nullptr, 0, tbs.getOctetValue(), tbs.getOctetLength(), signature.data(), &n,
                       0)) != 0) {
        QL_TRACE(*this, kMakeFn, rc, "Fail to Signature Data");
        return static_cast<unsigned int>(rc);
    }
    CertificateList out;
    out.setTbsCertList(tbs);
    out.setSignatureAlgorithm(signatureAlgorithm_.c_str());
    OctetArray sig(signature.data(), n);
    out.setSignatureValue(sig);
    // With a null crl the list is still built and signed, but the result is discarded and 0 is
    // returned.
    if (crl != nullptr)
        *crl = out.doASNEncoding();
    return 0;
}
