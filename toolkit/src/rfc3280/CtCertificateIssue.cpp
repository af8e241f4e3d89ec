// The issuance side of CtCertificate: a version-3 TBSCertificate built from
// parameters, one builder per extension, and the signed certificate.

#include "rfc3280/CtCertificate.h"

#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnUTCTime.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/AlgorithmIdentifier.h"
#include "pkcs7/RSAPrivateKey.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/KeyUsage.h"
#include "rfc3280/RDNSequence.h"
#include "rfc3280/derWalk.h"
#include "util/CComUTIL.h"

#include <cstdarg>
#include <string>
#include <vector>

using derwalk::arrayOf;
using derwalk::bytesOf;
using derwalk::tlv;
using qltoolkit::OctetArray;

namespace {

// kAkiFn labels the trace lines of both key-identifier builders.
const char kAkiFn[] = "CtCertificate::setExtensions_AuthorityKeyIdentifier";
const char kMakeFn[] = "CtCertificate::makeCertificate";

// Gives the DER of a dotted OID text, or an empty string when text is null or setOIDValue rejects
// it, so the surrounding concatenation then carries no OID element.
std::string oidDer(const char* text)
{
    qltoolkit::asnObjectIdentifier oid;
    if (text == nullptr || oid.setOIDValue(text) != 0)
        return std::string();
    return bytesOf(oid.doASNEncoding());
}

// Builds one Extension SEQUENCE of extnID, the critical BOOLEAN TRUE only when critical is set
// (DER leaves out a field equal to its DEFAULT FALSE), and value wrapped as the extnValue OCTET
// STRING; a non-critical value V becomes 30 { OID, 04 { V } }.
OctetArray extension(const char* oid, bool critical, const std::string& value)
{
    std::string body = oidDer(oid);
    if (critical)
        body += std::string("\x01\x01\xFF", 3);
    body += tlv(0x04, value);
    return arrayOf(tlv(0x30, body));
}

// Gives UTCTime DER for a 14-digit Korean-time text, or an empty string when kst is null or
// getTimeSeconds reports failure, in which case the validity SEQUENCE lacks that time.
std::string utcTime(const char* kst)
{
    if (kst == nullptr)
        return std::string();
    qltoolkit::asnUTCTime t;
    t.setTimeValue(kst);
    long long seconds = 0;
    if (t.getTimeSeconds(&seconds) != 0)
        return std::string();
    return bytesOf(t.doASNEncoding());
}

// Gives Name DER built by makeRDNSequence from DN text in DER order; a null dn gives an empty
// string.
std::string nameDer(char* dn)
{
    OctetArray out;
    if (dn != nullptr)
        RDNSequence::makeRDNSequence(dn, &out);
    return bytesOf(out);
}

// Gets the digest with two calls: the first, with no buffer, yields the length in n and the second
// fills a buffer of that size. A length outside 1..64 gives 3429 before any allocation.
int sha1(const OctetArray& data, std::string& out)
{
    int n = 0;
    int rc = QLC_Digest(220, data.getOctetValue(), data.getOctetLength(), nullptr, &n);
    if (rc != 0)
        return rc;
    if (n <= 0 || n > 64)
        return 3429;
    std::vector<unsigned char> buf(static_cast<size_t>(n));
    if ((rc = QLC_Digest(220, data.getOctetValue(), data.getOctetLength(), buf.data(), &n)) != 0)
        return rc;
    out.assign(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(n));
    return 0;
}

// UTF-8 text as a BMPString's UTF-16BE content (characters of the BMP).
std::string bmp(const char* text)
{
    std::string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (p != nullptr && *p) {
        unsigned cp = *p;
        // The lead byte sets the continuation count: 0xC0-0xDF one, 0xE0-0xEF two, 0xF0 and up
        // three, with mask 0x3F >> extra keeping its payload bits; C3 A9 gives 0x03, then (0x03 <<
        // 6) | 0x29 = 0xE9, written as 00 E9.
        int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        if (extra > 0)
            cp &= 0x3F >> extra;
        ++p;
        // Stops at the first byte that is not a continuation, so a cut-short sequence keeps the
        // bits gathered so far and the next pass starts at that byte.
        for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p)
            cp = (cp << 6) | (*p & 0x3F);
        // A code point above the BMP has no single UTF-16 unit, so it becomes U+FFFD.
        if (cp > 0xFFFF)
            cp = 0xFFFD;
        out += static_cast<char>(cp >> 8);
        out += static_cast<char>(cp & 0xFF);
    }
    return out;
}

// Builds GeneralNames holding one otherName [0]: the type OID, then an explicit [0] around a
// SEQUENCE of the real name as UTF8String followed by userInfo, which may be empty; a null
// realName gives an empty UTF8String.
std::string identityRecord(char* realName, const std::string& userInfo)
{
    std::string body = tlv(0x0C, realName ? realName : "");
    body += userInfo;
    std::string other = oidDer("1.2.410.200004.10.1") + tlv(0xA0, tlv(0x30, body));
    return tlv(0x30, tlv(0xA0, other));
}

}  // namespace

// Stores the DER pieces that makeCertificate joins later, checks nothing and returns 0. It must
// run before setExtensions_SubjectKeyIdentifier, which hashes the subjectPublicKey_ kept here. It
// overwrites issuer_ and subject_, which getIssuer and getSubject also report.
int CtCertificate::setParametersForTBSCertificate(OctetArray& serialNumber,
                                                  char* signatureAlgorithmOid, char* issuerDn,
                                                  char* notBefore, char* notAfter,
                                                  char* subjectDn, char* publicKeyAlgorithmOid,
                                                  OctetArray& publicKey)
{
    issuingSerial_ = serialNumber;
    tbsSignatureAlgorithm_ = signatureAlgorithmOid ? signatureAlgorithmOid : "";
    issuer_ = arrayOf(nameDer(issuerDn));
    subject_ = arrayOf(nameDer(subjectDn));
    issuingValidity_ = arrayOf(tlv(0x30, utcTime(notBefore) + utcTime(notAfter)));
    AlgorithmIdentifier keyAlg;
    keyAlg.setAlgorithm(publicKeyAlgorithmOid ? publicKeyAlgorithmOid : "");
    // BIT STRING content starts with its unused-bits count, zero here because the key is whole
    // bytes.
    std::string bits(1, '\0');
    bits += bytesOf(publicKey);
    issuingSpki_ = arrayOf(tlv(0x30, bytesOf(keyAlg.doASNEncoding()) + tlv(0x03, bits)));
    subjectPublicKey_ = publicKey;
    return 0;
}

int CtCertificate::setExtensions_AuthorityKeyIdentifier(OctetArray& issuerPublicKey,
                                                        char* issuerDn,
                                                        OctetArray& issuerSerialNumber,
                                                        bool critical)
{
    // Puts the crypto library into state 2 when it reports another state, before the digest is
    // taken.
    if (QLC_CheckState() != 2)
        QLC_ChangeState(2);
    std::string id;
    int rc = sha1(issuerPublicKey, id);
    if (rc != 0) {
        QL_TRACE(*this, kAkiFn, rc, "Fail To Generate MD");
        return rc;
    }
    // keyIdentifier [0] is the digest of issuerPublicKey, authorityCertIssuer [1] holds the issuer
    // name as directoryName [4], explicit because Name is a CHOICE, and [2] takes the serial
    // number content.
    std::string body = tlv(0x80, id) + tlv(0xA1, tlv(0xA4, nameDer(issuerDn))) +
                       tlv(0x82, bytesOf(issuerSerialNumber));
    authorityKeyIdentifier_.value = extension("2.5.29.35", critical, tlv(0x30, body));
    authorityKeyIdentifier_.present = true;
    return 0;
}

int CtCertificate::setExtensions_SubjectKeyIdentifier()
{
    if (QLC_CheckState() != 2)
        QLC_ChangeState(2);
    std::string id;
    // Hashes subjectPublicKey_, so setParametersForTBSCertificate must have set the new key first.
    int rc = sha1(subjectPublicKey_, id);
    if (rc != 0) {
        QL_TRACE(*this, kAkiFn, rc, "Fail To Generate MD");
        return rc;
    }
    // Never critical; the identifier sits in its own OCTET STRING inside extnValue.
    subjectKeyIdentifier_.value = extension("2.5.29.14", false, tlv(0x04, id));
    subjectKeyIdentifier_.present = true;
    return 0;
}

int CtCertificate::setExtensions_KeyUsage(_CertType type, bool critical)
{
    std::string value;
    KeyUsage usage;
    switch (type) {
    case CERTTYPE_END_ENTITY:
    case CERTTYPE_OCSP:
    case CERTTYPE_TSA:
        usage.setKeyUsageValue(KeyUsage_signature);
        value = bytesOf(usage.doASNEncoding());
        break;
    case CERTTYPE_CA:
    case CERTTYPE_ROOT_CA:
        usage.setKeyUsageValue(KeyUsage_CA);
        value = bytesOf(usage.doASNEncoding());
        break;
    case CERTTYPE_END_ENTITY_SIGN_ENC:
        // digitalSignature and keyEncipherment: bits 0 and 2, five unused.
        value = std::string("\x03\x02\x05\xA0", 4);
        break;
    case CERTTYPE_END_ENTITY_ENC:
        usage.setKeyUsageValue(KeyUsage_encipherment);
        value = bytesOf(usage.doASNEncoding());
        break;
    default:
        QL_TRACE(*this, "CtCertificate::setExtensions_KeyUsage", 3047, "Not Supported CertType");
        return 3047;
    }
    // Each builder replaces its slot, so a later call, here with another type, wins.
    keyUsage_.value = extension("2.5.29.15", critical, value);
    keyUsage_.present = true;
    return 0;
}

int CtCertificate::setExtensions_certificatePolicies(char* policyOid, char* cpsUri,
                                                     char* userNoticeText, bool critical)
{
    // Builds one PolicyInformation with the policy OID and, when cpsUri or userNoticeText is
    // given, a qualifier SEQUENCE holding a CPS pointer as IA5String and a user notice whose
    // explicitText is a BMPString; with neither given, the qualifiers field is left out.
    std::string info = oidDer(policyOid);
    std::string qualifiers;
    if (cpsUri != nullptr)
        qualifiers += tlv(0x30, oidDer("1.3.6.1.5.5.7.2.1") + tlv(0x16, cpsUri));
    if (userNoticeText != nullptr)
        qualifiers += tlv(0x30, oidDer("1.3.6.1.5.5.7.2.2") +
                                    tlv(0x30, tlv(0x1E, bmp(userNoticeText))));
    if (!qualifiers.empty())
        info += tlv(0x30, qualifiers);
    certificatePolicies_.value = extension("2.5.29.32", critical, tlv(0x30, tlv(0x30, info)));
    certificatePolicies_.present = true;
    return 0;
}

int CtCertificate::setExtensions_SubjectAltName(char* realName, OctetArray& vid, bool critical)
{
    std::string userInfo =
        tlv(0x30, tlv(0x30, oidDer("1.2.410.200004.10.1.1.1") + bytesOf(vid)));
    subjectAltName_.value = extension("2.5.29.17", critical, identityRecord(realName, userInfo));
    subjectAltName_.present = true;
    return 0;
}

int CtCertificate::setExtensions_SubjectAltName(char* realName, bool critical)
{
    subjectAltName_.value = extension("2.5.29.17", critical, identityRecord(realName, ""));
    subjectAltName_.present = true;
    return 0;
}

int CtCertificate::setExtensions_BasicConstraints(_CertType type, bool critical)
{
    std::string body;
    // A root gets cA TRUE with no path length, and a CA gets cA TRUE with pathLenConstraint 0, so
    // no CA certificate may follow it in a path; every other type, end entities included, is
    // refused with 3047.
    if (type == CERTTYPE_ROOT_CA) {
        body = std::string("\x01\x01\xFF", 3);
    } else if (type == CERTTYPE_CA) {
        body = std::string("\x01\x01\xFF\x02\x01\x00", 6);
    } else {
        QL_TRACE(*this, "CtCertificate::setExtensions_BasicConstraints", 3047,
                 "Not Supported CertType");
        return 3047;
    }
    basicConstraints_.value = extension("2.5.29.19", critical, tlv(0x30, body));
    basicConstraints_.present = true;
    return 0;
}

int CtCertificate::setExtensions_PolicyConstraints(bool critical)
{
    // Encodes requireExplicitPolicy [0] with a skip count of 0.
    policyConstraints_.value =
        extension("2.5.29.36", critical, tlv(0x30, std::string("\x80\x01\x00", 3)));
    policyConstraints_.present = true;
    return 0;
}

int CtCertificate::setExtensions_ExtKeyUsageSyntax(char* keyPurposeOid, ...)
{
    // Always marked critical, with keyPurposeOid in the KeyPurposeId SEQUENCE.
    extKeyUsage_.value = extension("2.5.29.37", true, tlv(0x30, oidDer(keyPurposeOid)));
    extKeyUsage_.present = true;
    return 0;
}

int CtCertificate::setExtensions_CRLDistributionPoints(char* uri, _ReasonFlagsValue reason,
                                                       bool critical)
{
    // Builds a DistributionPoint whose distributionPoint [0] fullName [0] holds one URI
    // GeneralName [6]; a null uri gives an empty URI.
    std::string point = tlv(0xA0, tlv(0xA0, tlv(0x86, uri ? uri : "")));
    int bit = static_cast<int>(reason);
    // The reasons field [1] is added only for reason values 1 to 8; any other value leaves it out.
    if (bit > 0 && bit <= 8) {
        // One named bit: as many bytes as it needs, the rest unused.
        std::string bits(1, static_cast<char>(7 - bit % 8));
        if (bit >= 8)
            bits += '\0';
        bits += static_cast<char>(0x80 >> (bit % 8));
        point += tlv(0x81, bits);
    }
    cRLDistributionPoints_.value = extension("2.5.29.31", critical, tlv(0x30, tlv(0x30, point)));
    cRLDistributionPoints_.present = true;
    return 0;
}

int CtCertificate::setExtensions_AuthorityInfoAccessSyntax(char* accessMethodOid, char* uri,
                                                           bool critical)
{
    // Builds an AccessDescription of accessMethodOid and a URI location [6]; a null uri gives an
    // empty URI.
    std::string description = oidDer(accessMethodOid) + tlv(0x86, uri ? uri : "");
    authorityInfoAccess_.value =
        extension("1.3.6.1.5.5.7.1.1", critical, tlv(0x30, tlv(0x30, description)));
    authorityInfoAccess_.present = true;
    return 0;
}

int CtCertificate::makeCertificate(OctetArray& key, OctetArray* certificate)
{
    // All checks come before any building: subject key identifier present (3703), then a known
    // hash for the signature OID (3403), then a key that decodes as RSAPrivateKey and a sign id
    // within 601..606 (3327).
    if (!subjectKeyIdentifier_.present) {
        QL_TRACE(*this, kMakeFn, 3703, "Invalid Input Data");
        return 3703;
    }
    int hashId = 0;
    if (qltoolkit::CComUTIL::VX_GetHASHAlgorithm(tbsSignatureAlgorithm_.c_str(), &hashId) != 0) {
        QL_TRACE(*this, kMakeFn, 3403, "Invalid Signature Algorithm_OID");
        return 3403;
    }
    int sigId = 0, scheme = 0;
    RSAPrivateKey rsa;
    if (rsa.doASNDecoding(key) != 0 ||
        qltoolkit::CComUTIL::VX_GetSignAlgorithm(tbsSignatureAlgorithm_.c_str(), 1100, &sigId,
                                                 &scheme) != 0 ||
        sigId < 601 || sigId > 606) {
        QL_TRACE(*this, kMakeFn, 3327, "Invalid Signature Algorithm_OID");
        return 3327;
    }
    std::string exts;
    // Extensions go out in this fixed order, whatever order the builders ran in, and absent slots
    // are skipped; the subject key identifier check keeps the list non-empty.
    const Slot* order[] = {&authorityInfoAccess_, &authorityKeyIdentifier_, &subjectKeyIdentifier_,
                           &keyUsage_,            &certificatePolicies_,    &subjectAltName_,
                           &basicConstraints_,    &policyConstraints_,      &extKeyUsage_,
                           &cRLDistributionPoints_};
    for (const Slot* slot : order)
        if (slot->present)
            exts += bytesOf(slot->value);
    AlgorithmIdentifier alg;
    alg.setAlgorithm(tbsSignatureAlgorithm_.c_str());
    std::string algDer = bytesOf(alg.doASNEncoding());
    // A0 03 02 01 02 is version [0] INTEGER 2, that is v3. The serial content gets its INTEGER tag
    // here, and the same AlgorithmIdentifier DER is used again for the outer signatureAlgorithm.
    std::string body = std::string("\xA0\x03\x02\x01\x02", 5) + tlv(0x02, bytesOf(issuingSerial_)) +
                       algDer + bytesOf(issuer_) + bytesOf(issuingValidity_) + bytesOf(subject_) +
                       bytesOf(issuingSpki_) + tlv(0xA3, tlv(0x30, exts));
    // Kept for getIssuedTbsCertificate even when signing then fails.
    issuedTbs_ = arrayOf(tlv(0x30, body));
    int n = 0;
    // Finds the signature length with no output buffer; n must fall in 1..8192, and a zero return
    // with an unusable n still yields 3327.
    int rc = QLC_Sign(sigId, 31, key.getOctetValue(), key.getOctetLength(), nullptr, 0,
                      issuedTbs_.getOctetValue(), issuedTbs_.getOctetLength(), nullptr, &n, 0);
    if (rc != 0 || n <= 0 || n > 8192) {
        QL_TRACE(*this, kMakeFn, rc != 0 ? rc : 3327, "Fail to Signature Data");
        return rc != 0 ? rc : 3327;
    }
    std::vector<unsigned char> signature(static_cast<size_t>(n));
    if ((rc = QLC_Sign(sigId, 31, key.getOctetValue(), key.getOctetLength(), nullptr, 0,
                       issuedTbs_.getOctetValue(), issuedTbs_.getOctetLength(), signature.data(),
                       &n, 0)) != 0) {
        QL_TRACE(*this, kMakeFn, rc, "Fail to Signature Data");
        return rc;
    }
    // The Certificate is tbsCertificate, signatureAlgorithm and the signature as a BIT STRING with
    // zero unused bits; with a null certificate the signature is made and not returned.
    std::string bits(1, '\0');
    bits.append(reinterpret_cast<char*>(signature.data()), static_cast<size_t>(n));
    std::string cert = tlv(0x30, bytesOf(issuedTbs_) + algDer + tlv(0x03, bits));
    if (certificate != nullptr)
        *certificate = arrayOf(cert);
    return 0;
}
