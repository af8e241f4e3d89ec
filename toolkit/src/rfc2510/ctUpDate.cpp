/*
 * Drives a CMP key update for the holder of an existing certificate. The steps are a general
 * message (genm) that fetches CA certificates, a key update request (kur) signed with the old key,
 * the check of the key update response (kup), and a confirmation (pkiconf). They run in that order
 * and share the object's fields. verifyGenp adopts the reply's nonce and transaction id and keeps
 * the CA certificates. parsingFreetext turns the genp's text into policy_, which picks key types
 * and the key-management mode. verifyKup stores the new certificates only after every check
 * passes. The step methods build the same kur for a caller that signs elsewhere.
 */
#include "rfc2510/ctUpDate.h"

#include "ASN1/asnBitString.h"
#include "ASN1/asnGeneralizedTime.h"
#include "ASN1/asnInteger.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnSequence.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/AlgorithmIdentifier.h"
#include "commonasn/AttributeTypeAndValue.h"
#include "commonasn/StructureSupport.h"
#include "pkcs7/RSAPublicKey.h"
#include "rfc2510/AttributeTypeAndValues.h"
#include "rfc2510/CertResponses.h"
#include "rfc2510/Certificates.h"
#include "rfc2510/CmpReplySupport.h"
#include "rfc2510/CmpRequestSupport.h"
#include "rfc2510/ctMakeNonce.h"
#include "rfc2510/ctPKIProtection.h"
#include "rfc2510/stCertId.h"
#include "rfc2510/stCertOrEncCert.h"
#include "rfc2510/stCertRepMessage.h"
#include "rfc2510/stCertResponse.h"
#include "rfc2510/stCertifiedKeyPair.h"
#include "rfc2510/stEncryptedValue.h"
#include "rfc2510/stErrorMsgContent.h"
#include "rfc2510/stGenMsgContent.h"
#include "rfc2510/stGenRepContent.h"
#include "rfc2510/stInfoTypeAndValue.h"
#include "rfc2510/stPKIBody.h"
#include "rfc2510/stPKIFreeText.h"
#include "rfc2510/stPKIHeader.h"
#include "rfc2510/stPKIMessage.h"
#include "rfc2510/stPKIStatusInfo.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/BasicConstraints.h"
#include "rfc3280/CtCertificate.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/IssuerAndSerialNumber.h"
#include "rfc3280/TBSCertificate.h"
#include "rfc3280/ctVID.h"
#include "util/CComUTIL.h"

#include <cstring>

using qltoolkit::OctetArray;

namespace {

const int BODY_GENM = 21;
const int BODY_GENP = 22;
const int BODY_KUR = 7;
const int BODY_KUP = 8;
const int BODY_PKICONF = 19;
const int MAX_IDN = 20;
const int RANDOM_LENGTH = 20;
const int OID_ROOM = 64;
const char OLD_CERT_ID_OID[] = "1.3.6.1.5.5.7.5.1.5";
const char ENCRYPTED_VID_OID[] = "1.2.410.200004.10.1.1.2";
const char RSA_OID[] = "1.2.840.113549.1.1.1";
const char EC_OID[] = "1.2.840.10045.2.1";
const char SHA1_OID[] = "1.3.14.3.2.26";
const char SHA256_OID[] = "2.16.840.1.101.3.4.2.1";
const char GENM_FN[] = "ctUpDate::makeGenm";
const char GENP_FN[] = "ctUpDate::verifyGenp";
const char KUR_FN[] = "ctUpDate::makeKur";
const char KUP_FN[] = "ctUpDate::verifyKup";
const char CONF_FN[] = "ctUpDate::makeConf";
const char STEP_FN[] = "ctUpDate::makeKur_TbsKurProtection";

void assign(OctetArray& field, const OctetArray& value)
{
    field.clearOctetValue();
    field.setOctetValue(value);
}

OctetArray textBytes(const char* text)
{
    return OctetArray(text, static_cast<int>(std::strlen(text)));
}

// A text shorter than the prefix never matches; an empty prefix matches every text.
bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Two empty arrays count as equal without either buffer being read.
bool sameBytes(const OctetArray& a, const OctetArray& b)
{
    return a.getOctetLength() == b.getOctetLength() &&
           (a.getOctetLength() == 0 ||
            std::memcmp(a.getOctetValue(), b.getOctetValue(), a.getOctetLength()) == 0);
}

// Types 540 to 569 are EC; wherever the engine signs, this decides between a bare digest and a
// DigestInfo.
bool isEcType(int keyType) { return keyType >= 540 && keyType < 570; }

// The named curve of an EC key type, for the template's AlgorithmIdentifier.
const char* curveOid(int keyType)
{
    // Only 543, 544 and 546 have a curve here. For any other type, RSA included, keySequence gets
    // nullptr and writes no curve.
    switch (keyType) {
    case 543:
        return "1.3.132.0.33";
    case 544:
        return "1.2.840.10045.3.1.7";
    case 546:
        return "1.3.132.0.34";
    default:
        return nullptr;
    }
}

// The hash the old certificate's signature algorithm names, and its
// DigestInfo algorithm. MD5 is not offered: the CA's X.509 engine refuses
// it, so no such request could succeed. Whether the digest is signed bare
// follows the signing key: an EC key signs the digest, RSA a DigestInfo.
struct OldHash {
    int hash;
    const char* hashOid;
};

// A known row gives its own hash and DigestInfo OID. An ECDSA-with-SHA-2 OID the table lacks is
// read as SHA-256 (221). Anything else returns false, which makeKur and makeConf report as 3411.
bool oldHash(const std::string& signatureOid, OldHash* out)
{
    const cmppolicy::SignatureHash* row = cmppolicy::signatureHash(signatureOid.c_str());
    if (row != nullptr) {
        out->hash = row->hash;
        out->hashOid = row->hashOid;
        return true;
    }
    if (startsWith(signatureOid, "1.2.840.10045.4.3")) {
        *out = {221, SHA256_OID};
        return true;
    }
    return false;
}

using cmprequest::signedInput;

// An empty input, or a value the encoder refuses, gives an empty array, which callers test as
// their failure signal.
OctetArray bitString(const OctetArray& bytes)
{
    qltoolkit::asnBitString bits;
    if (bytes.getOctetLength() == 0 || bits.setValue(bytes, 0) != 0)
        return OctetArray();
    return OctetArray(bits.doASNEncoding());
}

// SEQUENCE { SEQUENCE { [curve,] algorithm }, BIT STRING }: the CA reads
// the key this way, without NULL parameters and with the curve first.
OctetArray keySequence(const char* curve, const char* algorithm, const OctetArray& bitsDer)
{
    // An empty BIT STRING, or an OID text the encoder rejects, yields an empty result. The curve,
    // when given, is added before the algorithm OID.
    if (bitsDer.getOctetLength() == 0)
        return OctetArray();
    qltoolkit::asnSequence alg;
    if (curve != nullptr) {
        qltoolkit::asnObjectIdentifier c;
        if (c.setOIDValue(curve) != 0)
            return OctetArray();
        alg.addValue(c.doASNEncoding());
    }
    qltoolkit::asnObjectIdentifier a;
    if (a.setOIDValue(algorithm) != 0)
        return OctetArray();
    alg.addValue(a.doASNEncoding());
    qltoolkit::asnSequence seq;
    seq.addValue(alg.doASNEncoding());
    seq.addValue(bitsDer);
    return OctetArray(seq.doASNEncoding());
}

// An empty name gives an empty array rather than an empty [4] wrapper; setSenderRecipient relies
// on that to detect a missing subject or issuer.
OctetArray directoryName(const OctetArray& name)
{
    OctetArray out;
    if (name.getOctetLength() > 0)
        qlstruct::writeTLV(out, 0xA4, name.getOctetValue(), name.getOctetLength());
    return out;
}

// This text goes into freeText_ whenever makeKmcert_ is on, for genm and kur alike, replacing any
// other free text.
OctetArray makeKmcertText()
{
    stPKIFreeText text;
    OctetArray value = textBytes("makekmcert");
    text.setPKIFreeText(value);
    return OctetArray(text.doASNEncoding());
}

// What the engine reads from the old certificate.
struct OldCertificate {
    std::string signatureOid;
    std::string keyOid;
    std::string curve;
    OctetArray issuer;
    OctetArray subject;
    OctetArray serial;
    OctetArray tbs;
    OctetArray signature;
};

// Decodes the certificate, its TBSCertificate and the SubjectPublicKeyInfo; a key info with fewer
// than two elements fails with 3107. out is written only after every decoding passes. The curve is
// read from the key algorithm's parameters when they decode as an OID, and stays empty otherwise,
// as for RSA.
int readCertificate(CToolkitBase& self, const char* fn, OctetArray& der, OldCertificate& out)
{
    Certificate cert;
    int rc = cert.doASNDecoding(der);
    if (rc != 0) {
        self.setDebugMsg(__FILE__, __LINE__, fn, rc, cert.getDebugMsg());
        return rc;
    }
    TBSCertificate tbs;
    rc = tbs.doASNDecoding(cert.getTbsCertificate());
    if (rc != 0) {
        self.setDebugMsg(__FILE__, __LINE__, fn, rc, tbs.getDebugMsg());
        return rc;
    }
    qltoolkit::asnSequence spki;
    rc = spki.doASNDecoding(tbs.getSubjectPublicKeyInfo());
    if (rc == 0 && spki.getCount() < 2)
        rc = 3107;
    AlgorithmIdentifier alg;
    if (rc == 0)
        rc = alg.doASNDecoding(spki.getValue(0));
    if (rc != 0) {
        QL_TRACE(self, fn, rc, "Fail To Decoded SubjectPublicKeyInfo");
        return rc;
    }
    const char* sigOid = cert.getSignatureAlgorithm();
    // Missing OIDs become empty strings, so later comparisons and table lookups see no match
    // instead of a null pointer.
    out.signatureOid = sigOid ? sigOid : "";
    out.keyOid = alg.getAlgorithm() ? alg.getAlgorithm() : "";
    out.curve.clear();
    if (alg.getParametersPresent()) {
        qltoolkit::asnObjectIdentifier named;
        if (named.doASNDecoding(alg.getParameters()) == 0 && named.getOIDValue() != nullptr)
            out.curve = named.getOIDValue();
    }
    assign(out.issuer, tbs.getIssuer());
    assign(out.subject, tbs.getSubject());
    assign(out.serial, tbs.getSerialNumber());
    assign(out.tbs, cert.getTbsCertificate());
    assign(out.signature, cert.getSignatureValue());
    return 0;
}

// The key type of the holder's old key: RSA (the core reads the size from
// the key) or the EC curve its parameters name; 0 when neither.
int oldKeyType(const OldCertificate& old)
{
    // An RSA key returns 512 at once. Any other key OID must first map to an EC type; the curve
    // read from its parameters then decides the actual type. A key with no curve, or one the core
    // does not know, gives 0.
    int type = 0;
    if (old.keyOid == RSA_OID)
        return 512;
    if (qltoolkit::CComUTIL::VX_GetASYMMAlgorithm(old.keyOid.c_str(), 0, &type) != 0 || !isEcType(type))
        return 0;
    // id-ecPublicKey alone names no curve; the parameters do.
    if (qltoolkit::CComUTIL::VX_GetASYMMAlgorithm(old.curve.c_str(), 0, &type) != 0 || !isEcType(type))
        return 0;
    return type;
}

// Builds the Controls list holding one oldCertId attribute, issuer as directoryName and serial as
// INTEGER, naming the certificate being updated. A serial the INTEGER refuses gives an empty
// result, which makeKur reports as 3108.
OctetArray oldCertIdControls(const OctetArray& issuer, const OctetArray& serial)
{
    qltoolkit::asnInteger number;
    if (number.setValue(serial) != 0)
        return OctetArray();
    OctetArray issuerName = directoryName(issuer);
    OctetArray serialDer(number.doASNEncoding());
    stCertId id;
    id.setIssuer(issuerName);
    id.setSerialNumber(serialDer);
    AttributeTypeAndValue attr;
    attr.setType(OLD_CERT_ID_OID);
    attr.setValue(id.doASNEncoding());
    AttributeTypeAndValues controls;
    controls.setAttributeTypeAndValue(attr.doASNEncoding());
    return OctetArray(controls.doASNEncoding());
}

// out must hold OID_ROOM bytes. An OID of 64 characters or more is refused, because the terminator
// is copied with it.
bool copyOid(char* out, const std::string& oid)
{
    if (oid.size() >= static_cast<size_t>(OID_ROOM))
        return false;
    std::memcpy(out, oid.c_str(), oid.size() + 1);
    return true;
}

// The policy's names that the confirmation knows, tried in this order.
struct ConfName {
    const char* name;
    const char* signatureOid;
    int hash;
    const char* hashOid;
};
// confName reads these rows in order; each pairs a policy name with a hash id and DigestInfo OID,
// 220 with SHA-1 and 221 with SHA-256.
const ConfName kConfNames[] = {
    {"sha1WithRSAEncryption", "1.2.840.113549.1.1.5", 220, SHA1_OID},
    {"sha256WithRSAEncryption", "1.2.840.113549.1.1.11", 221, SHA256_OID},
    {"sha1WithECDSA", "1.2.840.10045.4.1", 220, SHA1_OID},
    {"sha256WithECDSA", "1.2.840.10045.4.3.2", 221, SHA256_OID},
};

// A row matches when the policy name is a prefix of the row's name. So "sha256With" selects
// sha256WithRSAEncryption, the earlier of its two matches, and an empty name selects the first
// row.
const ConfName* confName(const std::string& policyName)
{
    for (const ConfName& n : kConfNames)
        if (std::strncmp(n.name, policyName.c_str(), policyName.size()) == 0)
            return &n;
    return nullptr;
}

} // namespace

// The genm's infoType and the MAC salt start at fixed values; every other field starts from its
// declaration.
ctUpDate::ctUpDate() : infoType_("1.3.6.1.5.5.7.4.1"), salt_("tqlmzrkwpd", 10) {}

ctUpDate::~ctUpDate() = default;

// Traces the failure and returns code, so each failing path can end in a single return fail(...).
int ctUpDate::fail(const char* fn, int code, const char* message)
{
    QL_TRACE(*this, fn, code, message);
    return code;
}

// ------------------------------------------------------------ setters

int ctUpDate::setIdn(char* idn)
{
    // idn_ is cleared before the length check, so a refused identity also erases the previous one,
    // and a null pointer only clears it. Example: a 21-character identity returns 1008 and leaves
    // idn_ empty.
    idn_.clear();
    if (idn == nullptr)
        return 0;
    // The identity enters the encrypted VID whole: a longer one is refused
    // rather than cut.
    if (std::strlen(idn) > static_cast<size_t>(MAX_IDN))
        return fail("ctUpDate::setIdn", 1008, "Identity Number Too Long");
    idn_ = idn;
    return 0;
}

void ctUpDate::setCertificate(OctetArray& oldCertificate, OctetArray& oldPrivateKey)
{
    assign(oldCert_, oldCertificate);
    assign(oldPrivate_, oldPrivateKey);
}

namespace {

// A null pointer or a non-positive length returns 1008 and leaves the field as it was; otherwise
// length bytes are copied in.
int setBytes(OctetArray& field, unsigned char* bytes, int length)
{
    if (bytes == nullptr || length <= 0)
        return 1008;
    assign(field, OctetArray(bytes, length));
    return 0;
}

} // namespace

int ctUpDate::setOldSignPrivateKey(unsigned char* b, int n) { return setBytes(oldPrivate_, b, n); }
int ctUpDate::setSignPublicKey(unsigned char* b, int n) { return setBytes(signPublic_, b, n); }
int ctUpDate::setSymmetricKey(unsigned char* b, int n) { return setBytes(symmetricKey_, b, n); }
int ctUpDate::setRandomValue(unsigned char* b, int n) { return setBytes(randomValue_, b, n); }

// Roots and CA certificates accumulate across calls, duplicates included; checkSigner is the only
// reader of either list.
void ctUpDate::addTrustRoot(OctetArray& rootCertificate) { trustRoots_.emplace_back(rootCertificate); }

void ctUpDate::addCACertificate(OctetArray& caCertificate)
{
    caCertificates_.emplace_back(caCertificate);
}

void ctUpDate::setKeys(OctetArray& kmPublicKey, OctetArray& kmPrivateKey, OctetArray& randomValue)
{
    // makeKur and generateKeyPair_km overwrite this pair when the holder makes the key-management
    // key. verifyKup reads kmPublic_ for the decryption key type and to compare against the issued
    // certificate.
    assign(kmPublic_, kmPublicKey);
    assign(kmPrivate_, kmPrivateKey);
    assign(randomValue_, randomValue);
}

// True only when the policy's saveDevice begins with HSM.
bool ctUpDate::getIsSaveDeviceHSM() const { return startsWith(policy_.saveDevice, "HSM"); }

// ------------------------------------------------------------ header

void ctUpDate::setBlankSender()
{
    // rfc822Name " ": the pkiconf's sender.
    assign(sender_, OctetArray(reinterpret_cast<const unsigned char*>("\x81\x01\x20"), 3));
}

int ctUpDate::setSenderRecipient()
{
    const char fn[] = "ctUpDate::setSenderRecipient";
    OldCertificate old;
    int rc = readCertificate(*this, fn, oldCert_, old);
    if (rc != 0)
        return rc;
    // Recorded so that later steps and queries know the old certificate's signature algorithm.
    oldSignatureAlgorithm_ = old.signatureOid;
    // The CA finds the old certificate by its serial in lower-case hex.
    int n = old.serial.getOctetLength();
    OctetArray hex;
    if (n > 0 && hex.allocateForWrite(2 * n + 1) != nullptr) {
        qltoolkit::CComUTIL::lengthCharToHexChar(old.serial.getOctetValue(), n,
                                                 reinterpret_cast<char*>(hex.getOctetValue()));
        hex.truncate(2 * n);
    }
    assign(senderKID_, hex);
    OctetArray sender = directoryName(old.subject);
    if (sender.getOctetLength() == 0)
        return fail(fn, 3108, "Fail To Encoded Sender GeneralName");
    OctetArray recipient = directoryName(old.issuer);
    if (recipient.getOctetLength() == 0)
        return fail(fn, 3108, "Fail To Encoded recipient GeneralName");
    // sender and recipient are stored only after both names encode, so a failure keeps the
    // previous pair.
    assign(sender_, sender);
    assign(recipient_, recipient);
    return 0;
}

// pvno, sender and recipient are always set. Every other field goes in only when its member is
// non-empty, so clearing a member drops that field from the next header.
int ctUpDate::buildHeader(const char* fn, OctetArray& out)
{
    stPKIHeader header;
    header.setPvno(pvno_);
    header.setSender(sender_);
    header.setRecipient(recipient_);
    if (messageTime_.getOctetLength() > 0)
        header.setMessageTime(messageTime_);
    if (protectionAlg_.getOctetLength() > 0)
        header.setProtectionAlg(protectionAlg_);
    if (senderKID_.getOctetLength() > 0)
        header.setSenderKID(senderKID_);
    if (recipKID_.getOctetLength() > 0)
        header.setRecipKID(recipKID_);
    if (transactionID_.getOctetLength() > 0)
        header.setTransactionID(transactionID_);
    if (senderNonce_.getOctetLength() > 0)
        header.setSenderNonce(senderNonce_);
    if (recipNonce_.getOctetLength() > 0)
        header.setRecipNonce(recipNonce_);
    if (freeText_.getOctetLength() > 0)
        header.setFreeText(freeText_);
    if (generalInfo_.getOctetLength() > 0)
        header.setGeneralInfo(generalInfo_);
    OctetArray& der = header.doASNEncoding();
    if (der.getOctetLength() == 0)
        return fail(fn, 3618, "Fail To Encoded PKIHeader");
    assign(out, der);
    return 0;
}

// Stamps the current time and a fresh senderNonce, turns protection on, and drops senderKID_, so
// kur headers carry no senderKID while the genm's did. On a nonce failure the result is 3422:
// messageTime_ has already changed, but senderNonce_, protect_ and senderKID_ have not.
int ctUpDate::freshHeaderFields(const char* fn)
{
    qltoolkit::asnGeneralizedTime now;
    now.setNonTimeValue();
    assign(messageTime_, now.getValue());
    ctMakeNonce maker;
    OctetArray& nonce = maker.makeNonce(nonceLength_);
    if (nonce.getOctetLength() != nonceLength_)
        return fail(fn, 3422, "Fail To Make Nonce");
    assign(senderNonce_, nonce);
    protect_ = true;
    senderKID_.clearOctetValue();
    return 0;
}

int ctUpDate::setPKIHeaderMessage(OctetArray* out)
{
    // The step forms use this. It sets no sender or recipient of its own, so those must already be
    // filled.
    int rc = freshHeaderFields("ctUpDate::setPKIHeaderMessage");
    OctetArray header;
    if (rc == 0)
        rc = buildHeader("ctUpDate::setPKIHeaderMessage", header);
    if (rc != 0)
        return rc;
    assign(*out, header);
    return 0;
}

// The protection is included only when given. The DER is kept in lastMessage_ and copied to out
// when out is non-null; an encoding failure leaves both untouched.
int ctUpDate::store(OctetArray& header, OctetArray& body, OctetArray* protection, OctetArray* out)
{
    stPKIMessage message;
    message.setHeader(header);
    message.setBody(body);
    if (protection != nullptr)
        message.setProtection(*protection);
    OctetArray& der = message.doASNEncoding();
    if (der.getOctetLength() == 0)
        return fail("ctUpDate::store", 3620, "Fail To Encoded PKIMessage");
    assign(lastMessage_, der);
    if (out != nullptr)
        assign(*out, der);
    return 0;
}

// ------------------------------------------------------------ genm, genp

int ctUpDate::makeGenm(OctetArray* out)
{
    // Sender, recipient and senderKID come from the old certificate; makeKur later reuses the
    // sender and recipient without setting them again.
    int rc = setSenderRecipient();
    if (rc != 0)
        return rc;
    // The low-end marker is written first and replaced when makeKmcert_ is also set, so only one
    // free text goes out.
    if (lowMedia_) {
        stPKIFreeText text;
        OctetArray lowEnd = textBytes("low-end Media");
        text.setPKIFreeText(lowEnd);
        assign(freeText_, text.doASNEncoding());
    }
    if (makeKmcert_)
        assign(freeText_, makeKmcertText());
    // A senderNonce is made only when one already exists. A genm from a fresh object therefore
    // carries none, and verifyGenp then does not require a recipNonce.
    if (senderNonce_.getOctetLength() > 0) {
        ctMakeNonce maker;
        OctetArray& nonce = maker.makeNonce(nonceLength_);
        if (nonce.getOctetLength() != nonceLength_)
            return fail(GENM_FN, 3422, "Fail To Make Nonce");
        assign(senderNonce_, nonce);
    }
    OctetArray header;
    rc = buildHeader(GENM_FN, header);
    if (rc != 0)
        return rc;
    stInfoTypeAndValue itav;
    itav.setInfoType(infoType_.c_str());
    // Without an infoValue the ITAV carries its type alone.
    if (infoValue_.getOctetLength() > 0)
        itav.setInfoValue(infoValue_);
    OctetArray itavDer(itav.doASNEncoding());
    if (itavDer.getOctetLength() == 0)
        return fail(GENM_FN, 3108, "Fail To ENcoded TypeAndValue");
    stGenMsgContent content;
    content.setGenMsgContent(itavDer);
    OctetArray contentDer(content.doASNEncoding());
    if (contentDer.getOctetLength() == 0)
        return fail(GENM_FN, 3108, "Fail To ENcoded TypeAndValue");
    stPKIBody body;
    body.setBodyValue(contentDer, BODY_GENM);
    OctetArray bodyDer(body.doASNEncoding());
    if (bodyDer.getOctetLength() == 0)
        return fail(GENM_FN, 3620, "Fail To Encoded PKIBODY");
    // When protect_ is on, the genm carries a password MAC built from password_, salt_,
    // iterationCount_, owf_ and mac_.
    if (!protect_)
        return store(header, bodyDer, nullptr, out);
    ctPKIProtection protection;
    protection.setPassword(password_);
    protection.setParameter(salt_, iterationCount_);
    protection.setOwfAlgorithmOID(owf_);
    protection.setMacAlgorithmOID(mac_);
    protection.setProtectedPart(header, bodyDer);
    OctetArray mac(protection.makePKIProtectionInfo());
    // An empty MAC, from an unsupported MAC id or a failing step, fails with 3620 instead of
    // sending the genm unprotected.
    if (mac.getOctetLength() == 0)
        return fail(GENM_FN, 3620, "Fail To Make Protection");
    return store(header, bodyDer, &mac, out);
}

int ctUpDate::verifyGenp(OctetArray& reply)
{
    cmpreply::Reply r(*this, GENP_FN);
    int rc = r.readMessage(reply);
    if (rc != 0)
        return rc;
    if (!r.headerRead) {
        // Some CAs answer a refused genm with a bare error body; anything
        // else without a readable header cannot be tied to our genm.
        rc = r.readBody(3107);
        if (rc != 0)
            return rc;
        if (r.body.getBodyType() != cmpreply::BODY_ERROR)
            return fail(GENP_FN, 3107, "Fail To Decoded PKIHeader");
        stErrorMsgContent error;
        stPKIStatusInfo info;
        if (error.doASNDecoding(r.body.getBodyValue()) != 0 ||
            info.doASNDecoding(error.getPKIStatusInfo()) != 0)
            return fail(GENP_FN, 3107, "Fail To Decoded ErrorMsgContent");
        // An error body without text returns 3606; with text, the text goes into errorValue_ and
        // the result is 3604. Neither path touches the nonces or the transaction id.
        if (!info.statusStringPresent)
            return fail(GENP_FN, 3606, "Verify GENP Error");
        rc = cmpreply::takeStatusText(*this, GENP_FN, info, errorValue_);
        return rc != 0 ? rc : fail(GENP_FN, 3604, "Verify GENP Error");
    }
    // The recipNonce is required only when this object sent a senderNonce; the transaction id is
    // compared with the one held now.
    rc = r.checkNonce(senderNonce_, senderNonce_.getOctetLength() > 0);
    if (rc == 0)
        rc = r.checkTransaction(transactionID_);
    if (rc == 0)
        rc = r.readBody(3621);
    if (rc != 0)
        return rc;
    if (r.body.getBodyType() == cmpreply::BODY_ERROR) {
        stErrorMsgContent error;
        stPKIStatusInfo info;
        qltoolkit::asnInteger status;
        if ((rc = error.doASNDecoding(r.body.getBodyValue())) != 0 ||
            (rc = info.doASNDecoding(error.getPKIStatusInfo())) != 0 ||
            (rc = status.doASNDecoding(info.getStatus())) != 0)
            return fail(GENP_FN, rc, "Fail To Decoded ErrorMsgContent");
        // A non-zero status is a refusal: the CA's text goes into errorValue_ and the result is
        // 3604.
        if (!cmpreply::isZeroStatus(info.getStatus())) {
            rc = cmpreply::takeStatusText(*this, GENP_FN, info, errorValue_);
            return rc != 0 ? rc : fail(GENP_FN, 3604, "Error Message");
        }
        // An error body with status 0 is still no general response.
        return fail(GENP_FN, 3107, "Fail To Decoded GenRepContent");
    }
    if (r.body.getBodyType() != BODY_GENP)
        return fail(GENP_FN, 3107, "Not a General Response");
    stGenRepContent content;
    if (content.doASNDecoding(r.body.getBodyValue()) != 0)
        return fail(GENP_FN, 3107, "Fail To Decoded GenRepContent");
    // The first ITAV is required. The second is decoded only when present and non-empty, and its
    // failure returns the decoder's code.
    stInfoTypeAndValue first, second;
    if (first.doASNDecoding(content.getGenRepContent(0)) != 0)
        return fail(GENP_FN, 3107, "Fail To Decoded InfoTypeAndValue");
    bool hasSecond = content.getIndex() >= 1 && content.getGenRepContent(1).getOctetLength() > 0;
    if (hasSecond && (rc = second.doASNDecoding(content.getGenRepContent(1))) != 0)
        return fail(GENP_FN, rc, "Fail To Decoded InfoTypeAndValue");
    // No secret protects an update's genp, so its MAC proves nothing: the
    // CA certificates it brings are data, and the kup's signer is checked
    // against the old certificate's issuer and the caller's roots instead.
    r.adoptNonceAndTransaction(recipNonce_, transactionID_);
    if (r.header.freeTextPresent)
        assign(freeText_, r.header.getFreeText());
    // The first value becomes the CA signing certificate and the second the CA key-management
    // certificate. A non-empty caKmCert_ is what makes makeKur add the encrypted VID.
    assign(caSignCert_, first.getInfoValue());
    if (hasSecond)
        assign(caKmCert_, second.getInfoValue());
    return 0;
}

// Must run after verifyGenp and before makeKur. It parses the first free-text string adopted from
// the genp into policy_, and then clears freeText_ so the next header does not echo the CA's text.
// A decoding failure leaves freeText_ and policy_ as they were.
int ctUpDate::parsingFreetext()
{
    stPKIFreeText text;
    int rc = text.doASNDecoding(freeText_);
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, "ctUpDate::parsingFreetext", rc, text.getDebugMsg());
        return rc;
    }
    OctetArray& first = text.getPKIFreeText(0);
    cmppolicy::parse(std::string(reinterpret_cast<const char*>(first.getOctetValue()),
                                 static_cast<size_t>(first.getOctetLength())),
                     policy_);
    freeText_.clearOctetValue();
    return 0;
}

// ------------------------------------------------------------ kur

namespace {

// The new signing key's type: RSA by the policy's key size, EC by the
// policy's curve code (12 P-224, 14 P-256) or else the old key's curve.
int newKeyType(const OldCertificate& old, int oldType, int policySize, int* type)
{
    // The core maps the old key OID and policySize/8 to a type; for an RSA policy of 2048 it is
    // given 256. An EC result is then narrowed: code 12 gives 543, code 14 gives 544, any other
    // code keeps the old key's type, and an old key that is not EC gives 3408.
    int t = 0;
    if (qltoolkit::CComUTIL::VX_GetASYMMAlgorithm(old.keyOid.c_str(), policySize / 8, &t) != 0)
        return 3408;
    if (!isEcType(t)) {
        *type = t;
        return 0;
    }
    if (policySize == 12 || policySize == 14)
        *type = policySize == 12 ? 543 : 544;
    else if (isEcType(oldType))
        *type = oldType;
    else
        return 3408;
    return 0;
}

// The full-length rule holds for the two RSA names of the policy (and for
// an empty name, which both begin with).
int fullBits(const cmppolicy::Policy& p)
{
    // Example: an ECDSA policy name passes 0 to generatePair instead of the policy's key size.
    const std::string& name = p.signAlgorithm;
    bool rsa = std::strncmp("sha1WithRSAEncryption", name.c_str(), name.size()) == 0 ||
               std::strncmp("sha256WithRSAEncryption", name.c_str(), name.size()) == 0;
    return rsa ? p.signKeySize : 0;
}

} // namespace

int ctUpDate::makeKur(OctetArray* out)
{
    // sender_ and recipient_ are not set here: they come from the setSenderRecipient that makeGenm
    // (or the caller) ran, and the header is built before the old certificate is read.
    int rc = freshHeaderFields(KUR_FN);
    if (rc != 0)
        return rc;
    if (makeKmcert_)
        assign(freeText_, makeKmcertText());
    OctetArray header;
    if ((rc = buildHeader(KUR_FN, header)) != 0)
        return rc;

    OldCertificate old;
    if ((rc = readCertificate(*this, KUR_FN, oldCert_, old)) != 0)
        return rc;
    oldSignatureAlgorithm_ = old.signatureOid;
    // The new key type is worked out before the old key and hash are validated. An unusable old
    // key can therefore surface as 3408 from newKeyType, as 3411 from the hash, or as 3408 from
    // oldType being 0.
    int oldType = oldKeyType(old);
    int keyType = 0;
    if (newKeyType(old, oldType, policy_.signKeySize, &keyType) != 0)
        return fail(KUR_FN, 3408, "Not Support Key Algorithm");
    OldHash h;
    if (!oldHash(old.signatureOid, &h))
        return fail(KUR_FN, 3411, "Invalid DigestAlgorithms_OID");
    if (oldType == 0)
        return fail(KUR_FN, 3408, "Not Support Key Algorithm");

    if ((rc = cmprequest::generatePair(*this, KUR_FN, keyType, fullBits(policy_), signPublic_,
                                       signPrivate_)) != 0)
        return rc;
    // The template key carries the curve for EC types; popKey below is the same key without it.
    OctetArray bitsDer = bitString(signPublic_);
    if (bitsDer.getOctetLength() == 0)
        return fail(KUR_FN, 3108, "Fail to Encoded Publickey");
    OctetArray spki = keySequence(curveOid(keyType), old.keyOid.c_str(), bitsDer);
    OctetArray controls = oldCertIdControls(old.issuer, old.serial);
    if (spki.getOctetLength() == 0 || controls.getOctetLength() == 0)
        return fail(KUR_FN, 3108, "Fail to Encoded Publickey");
    OctetArray signReq = cmprequest::certRequest(0, spki, &controls);

    OctetArray popKey = keySequence(nullptr, old.keyOid.c_str(), bitsDer);
    OctetArray input = cmprequest::popInput(recipient_, popKey);
    ctMakeNonce maker;
    // Twenty random bytes are made on every kur, but they reach randomValue_ only when the VID
    // attribute is built.
    OctetArray random(maker.makeNonce(RANDOM_LENGTH));
    if (random.getOctetLength() != RANDOM_LENGTH)
        return fail(KUR_FN, 3422, "Fail To Make Nonce");
    OctetArray toSign, signature;
    // The POP is signed with the new private key, hashed as the old certificate's algorithm names,
    // and bare only for an EC new key.
    if ((rc = signedInput(h.hash, h.hashOid, isEcType(keyType), input, toSign)) != 0)
        return fail(KUR_FN, rc, "Fail to digest POPOSign");
    // Each signature is typed by the key that makes it.
    if (cmprequest::privateKeyOperation(keyType, signPrivate_, toSign, signature) != 0)
        return fail(KUR_FN, 3413, "Fail to Encrypt POPOSign");
    OctetArray signPop =
        cmprequest::proofOfPossession(input, old.signatureOid.c_str(), signature);
    if (signPop.getOctetLength() == 0)
        return fail(KUR_FN, 3108, "Fail to Encoded POPOSigningKey");

    OctetArray regInfo;
    // regInfo stays empty when verifyGenp brought no CA key-management certificate.
    if (caKmCert_.getOctetLength() > 0) {
        assign(randomValue_, random);
        OctetArray attribute;
        if ((rc = encryptedVidAttribute(KUR_FN, attribute)) != 0)
            return rc;
        AttributeTypeAndValues attrs;
        attrs.setAttributeTypeAndValue(attribute);
        assign(regInfo, attrs.doASNEncoding());
    }

    OctetArray kmReq, kmPop;
    // Only when kmKeyGen begins with user does the holder make the key-management pair. Its type
    // follows the same rule as the signing key's, and its key info carries no curve.
    if (startsWith(policy_.kmKeyGen, "user")) {
        int kmType = 0;
        if (newKeyType(old, oldType, policy_.signKeySize, &kmType) != 0)
            return fail(KUR_FN, 3408, "Not Support Key Algorithm");
        if ((rc = cmprequest::generatePair(*this, KUR_FN, kmType, fullBits(policy_), kmPublic_,
                                           kmPrivate_)) != 0)
            return rc;
        OctetArray kmSpki = keySequence(nullptr, old.keyOid.c_str(), bitString(kmPublic_));
        if (kmSpki.getOctetLength() == 0)
            return fail(KUR_FN, 3108, "Fail to Encoded Publickey");
        kmReq = cmprequest::certRequest(1, kmSpki);
        const cmppolicy::SignatureHash* row = cmppolicy::signatureHash(old.signatureOid.c_str());
        // The key-management POP is an RSA private-key operation.
        if (row == nullptr || row->rsaKeyType == 0)
            return fail(KUR_FN, 3326, "Not Support Algorithm");
        OctetArray kmInput = cmprequest::popInput(recipient_, kmSpki);
        OctetArray kmToSign, kmSignature;
        // The key-management POP is always a DigestInfo, never bare, and an EC row or unknown
        // algorithm has already failed with 3326.
        if ((rc = signedInput(row->hash, row->hashOid, false, kmInput, kmToSign)) != 0)
            return fail(KUR_FN, rc, "Fail to digest POPOSign");
        if (cmprequest::privateKeyOperation(kmType, kmPrivate_, kmToSign, kmSignature) != 0)
            return fail(KUR_FN, 3413, "Fail to Encrypt POPOSign");
        kmPop = cmprequest::proofOfPossession(kmInput, old.signatureOid.c_str(), kmSignature);
        if (kmPop.getOctetLength() == 0)
            return fail(KUR_FN, 3108, "Fail to Encoded POPOSigningKey");
    }

    OctetArray body;
    if ((rc = cmprequest::requestBody(*this, KUR_FN, BODY_KUR, signReq, signPop, regInfo, kmReq, kmPop, body)) != 0)
        return rc;
    OctetArray protection;
    // The protection covers header and body and is signed with the old private key, typed by the
    // old key; a signing failure reports 3413.
    if ((rc = signWithOldKey(KUR_FN, h.hashOid, h.hash, oldType, 3413, header, body, protection)) != 0)
        return rc;
    return store(header, body, &protection, out);
}

// Encodes header and body as the ProtectedPart, makes a bare digest or DigestInfo by key type, and
// signs with oldPrivate_. A non-zero signFailure replaces the core's code; makeConf passes 0 to
// keep it. An empty signature gives an empty protection with result 0.
int ctUpDate::signWithOldKey(const char* fn, const char* hashOid, int hash, int keyType,
                             int signFailure, OctetArray& header, OctetArray& body,
                             OctetArray& protection)
{
    ctPKIProtection part;
    part.setProtectedPart(header, body);
    OctetArray toSign, signature;
    int rc = signedInput(hash, hashOid, isEcType(keyType), part.getProtectedPart(), toSign);
    if (rc != 0)
        return fail(fn, rc, "Fail to digest PKIProtection");
    rc = cmprequest::privateKeyOperation(keyType, oldPrivate_, toSign, signature);
    if (rc != 0)
        return fail(fn, signFailure != 0 ? signFailure : rc, "Fail To Asymmencrypt");
    assign(protection, bitString(signature));
    return 0;
}

// ------------------------------------------------------------ kup

namespace {

int failOn(CToolkitBase& self, int code, const char* message)
{
    QL_TRACE(self, KUP_FN, code, message);
    return code;
}

int verifyProtection(CToolkitBase& self, cmpreply::Reply& r, Certificate& ca, OctetArray& caSpki)
{
    // A missing protection fails with 3624, so an unprotected kup is never accepted.
    if (!r.message.protectionPresent)
        return failOn(self, 3624, "Fail to Validation of protection");
    qltoolkit::asnBitString signature;
    int rc = signature.doASNDecoding(r.message.getProtection());
    if (rc != 0)
        return failOn(self, rc, "Fail To Decoded protection");
    ctPKIProtection part;
    part.setProtectedPart(r.message.getHeader(), r.message.getBody());
    // The algorithm follows the CA's key, not the length of its encoding:
    // RSA with the hash the header names, ECDSA with SHA-256.
    const char* keyOid = ca.getSubjectKeyAlgorithmOID();
    std::string signatureOid;
    // For an RSA CA, the header's protectionAlg must name a hash the core knows and one of the
    // four rows below; for example, hash 221 selects 1.2.840.113549.1.1.11. An EC CA is always
    // checked as ECDSA with SHA-256, ignoring protectionAlg. Any other key fails with 1008.
    if (keyOid != nullptr && std::strcmp(keyOid, RSA_OID) == 0) {
        AlgorithmIdentifier alg;
        int hash = 0;
        if (!r.header.protectionAlgPresent || alg.doASNDecoding(r.header.getProtectionAlg()) != 0 ||
            qltoolkit::CComUTIL::VX_GetHASHAlgorithm(alg.getAlgorithm(), &hash) != 0)
            return failOn(self, 3411, "Not Support MD");
        static const struct {
            int hash;
            const char* oid;
        } kRsa[] = {{220, "1.2.840.113549.1.1.5"},
                    {221, "1.2.840.113549.1.1.11"},
                    {222, "1.2.840.113549.1.1.12"},
                    {223, "1.2.840.113549.1.1.13"}};
        for (const auto& row : kRsa)
            if (row.hash == hash)
                signatureOid = row.oid;
        if (signatureOid.empty())
            return failOn(self, 3411, "Not Support MD");
    } else if (keyOid != nullptr && std::strcmp(keyOid, EC_OID) == 0) {
        signatureOid = "1.2.840.10045.4.3.2";
    } else {
        return failOn(self, 1008, "Not Support CA Key");
    }
    CtCertificate checker;
    if (checker.VerifySignatureVal(part.getProtectedPart(), signatureOid.c_str(), caSpki,
                                   signature.getValue()) != 0)
        return failOn(self, 3624, "Fail to Validation of protection");
    return 0;
}

} // namespace


namespace {

// Whether a certificate says it is a CA (basicConstraints cA TRUE): a root
// signs its subscribers' certificates too, and none of those may answer for
// the CA.
bool isCaCertificate(OctetArray& der)
{
    // Only the first basicConstraints extension decides. A certificate that does not decode, has
    // no extensions or lacks basicConstraints is not a CA; so is one whose earlier extension fails
    // to decode.
    Certificate cert;
    TBSCertificate tbs;
    Extensions exts;
    if (cert.doASNDecoding(der) != 0 || tbs.doASNDecoding(cert.getTbsCertificate()) != 0 ||
        !tbs.getExtensionsPresent() || exts.doASNDecoding(tbs.getExtensions()) != 0)
        return false;
    for (int i = 0; i < exts.getCounter(); ++i) {
        Extension ext;
        if (ext.doASNDecoding(exts.getExtension(i)) != 0)
            return false;
        const char* id = ext.getExtnID();
        if (id == nullptr || std::strcmp(id, "2.5.29.19") != 0)
            continue;
        BasicConstraints bc;
        return bc.doASNDecoding(ext.getExtnValue()) == 0 && bc.getCA();
    }
    return false;
}

} // namespace

int ctUpDate::checkSigner(OctetArray& signer)
{
    // The signer is trusted when it issued the old certificate, is one of
    // the caller's roots, or is a CA certificate signed by one (directly or
    // through a CA certificate of the caller's). caPubs and the genp vouch
    // for nothing.
    Certificate cert;
    TBSCertificate tbs;
    // A signer that does not decode fails at once with 3624.
    if (cert.doASNDecoding(signer) != 0 || tbs.doASNDecoding(cert.getTbsCertificate()) != 0)
        return 3624;
    OctetArray& signerSpki = tbs.getSubjectPublicKeyInfo();
    OldCertificate old;
    // A failure to read the old certificate only skips this test.
    if (readCertificate(*this, KUP_FN, oldCert_, old) == 0) {
        CtCertificate checker;
        if (checker.VerifySignatureVal(old.tbs, old.signatureOid.c_str(), signerSpki,
                                       old.signature) == 0)
            return 0;
    }
    // A certificate that fails to decode gives no key and is skipped by the loops below.
    auto spkiOf = [](OctetArray& der, OctetArray& spki) {
        Certificate c;
        TBSCertificate t;
        if (c.doASNDecoding(der) != 0 || t.doASNDecoding(c.getTbsCertificate()) != 0)
            return false;
        assign(spki, t.getSubjectPublicKeyInfo());
        return true;
    };
    // spki and key only receive signedBy's outputs; nothing here reads them.
    OctetArray spki, key;
    for (OctetArray& root : trustRoots_)
        if (sameBytes(root, signer))
            return 0;
    // An exact copy of a root passes without the cA check; any other signer must itself claim to
    // be a CA.
    if (!isCaCertificate(signer))
        return 3624;
    for (OctetArray& root : trustRoots_) {
        OctetArray rootSpki;
        if (spkiOf(root, rootSpki) && cmprequest::signedBy(signer, rootSpki, spki, key))
            return 0;
    }
    // The chain has at most one intermediate: a signer two CA certificates below a root is
    // refused.
    for (OctetArray& ca : caCertificates_) {
        OctetArray caSpki;
        if (!spkiOf(ca, caSpki) || !cmprequest::signedBy(signer, caSpki, spki, key))
            continue;
        bool caIsRoot = false;
        for (OctetArray& root : trustRoots_)
            caIsRoot = caIsRoot || sameBytes(root, ca);
        // An intermediate counts only when it is a root itself or claims to be a CA.
        if (!caIsRoot && !isCaCertificate(ca))
            continue;
        for (OctetArray& root : trustRoots_) {
            OctetArray rootSpki;
            if (sameBytes(root, ca) ||
                (spkiOf(root, rootSpki) && cmprequest::signedBy(ca, rootSpki, spki, key)))
                return 0;
        }
    }
    return 3624;
}

int ctUpDate::verifyKup(OctetArray& reply)
{
    cmpreply::Reply r(*this, KUP_FN);
    int rc = r.readMessage(reply);
    if (rc != 0)
        return rc;
    if (!r.headerRead)
        return fail(KUP_FN, r.headerCode, "Fail To Decoded PKIHeader");
    // Only an answer to this request counts: anyone on the path could
    // otherwise replay an earlier acceptance.
    rc = r.checkNonce(senderNonce_, true);
    // The transaction id is checked after the nonce; both must match before the body is read.
    if (rc == 0)
        rc = r.checkTransaction(transactionID_);
    if (rc == 0)
        rc = r.readBody(3107);
    if (rc != 0)
        return rc;
    if (r.body.getBodyType() == cmpreply::BODY_ERROR) {
        rc = r.takeError(errorValue_);
        return rc != 0 ? rc : fail(KUP_FN, 3604, "Error Message");
    }
    if (r.body.getBodyType() != BODY_KUP)
        return fail(KUP_FN, 3107, "Not a Key Update Response");
    stCertRepMessage rep;
    if (rep.doASNDecoding(r.body.getBodyValue()) != 0)
        return fail(KUP_FN, 3107, "Fail To Decoded CertRepMessage");
    CertResponses responses;
    stCertResponse first;
    stPKIStatusInfo info;
    qltoolkit::asnInteger status;
    if ((rc = responses.doASNDecoding(rep.getResponse())) != 0 ||
        (rc = first.doASNDecoding(responses.getCertResponses(0))) != 0 ||
        (rc = info.doASNDecoding(first.getStatus())) != 0 ||
        (rc = status.doASNDecoding(info.getStatus())) != 0)
        return fail(KUP_FN, rc, "Fail To Decoded CertResponse");
    // A refused signing request returns with the CA's text in errorValue_, before any signature
    // check, and changes nothing else.
    if (!cmpreply::isZeroStatus(info.getStatus())) {
        rc = cmpreply::takeStatusText(*this, KUP_FN, info, errorValue_);
        return rc != 0 ? rc : fail(KUP_FN, 3615, "Refused");
    }
    // Everything is collected first and kept only when the whole answer
    // passes.
    OctetArray signCert;
    if (first.certifiedKeyPairPresent) {
        stCertifiedKeyPair pair;
        stCertOrEncCert certOrEnc;
        if ((rc = pair.doASNDecoding(first.getCertifiedKeyPair())) != 0 ||
            (rc = certOrEnc.doASNDecoding(pair.getCertOrEncCert())) != 0)
            return fail(KUP_FN, rc, "Fail To Decoded CertifiedKeyPair");
        if (certOrEnc.getCertOrEncCertType() == 0)
            assign(signCert, certOrEnc.getCertOrEncCertValue());
    }
    // The first response must answer request 0 with a plain certificate. An encrypted certificate,
    // or no certificate at all, fails with 3624.
    if (first.getCertReqId() != 0 || signCert.getOctetLength() == 0)
        return fail(KUP_FN, 3624, "Not the Requested Certificate");

    OctetArray kmCert, symmetricKey;
    // When the holder made the key-management pair, the second response is read. An encrypted
    // certificate there must answer request 1 and is decrypted with kmPrivate_ into the
    // certificate and symmetric key. A plain or missing certificate leaves kmCert empty, and the
    // later key check is skipped.
    if (startsWith(policy_.kmKeyGen, "user")) {
        stCertResponse second;
        if ((rc = second.doASNDecoding(responses.getCertResponses(1))) != 0)
            return fail(KUP_FN, rc, "Fail To Decoded CertResponse");
        if (second.certifiedKeyPairPresent) {
            stCertifiedKeyPair pair;
            stCertOrEncCert certOrEnc;
            if ((rc = pair.doASNDecoding(second.getCertifiedKeyPair())) != 0 ||
                (rc = certOrEnc.doASNDecoding(pair.getCertOrEncCert())) != 0)
                return fail(KUP_FN, rc, "Fail To Decoded CertifiedKeyPair");
            if (certOrEnc.getCertOrEncCertType() == 1) {
                if (second.getCertReqId() != 1)
                    return fail(KUP_FN, 3624, "Not the Requested Certificate");
                stEncryptedValue enc;
                if ((rc = enc.doASNDecoding(certOrEnc.getCertOrEncCertValue())) != 0)
                    return fail(KUP_FN, rc, "Fail To Decoded EncryptedValue");
                // The key type follows the key-management key's own modulus,
                // so every size the policy allows decrypts.
                int kmType = 0;
                // When kmPublic_ does not decode as RSAPublicKey, kmType stays 0 and the
                // decryption is given that type.
                RSAPublicKey kmKey;
                if (kmKey.doASNDecoding(kmPublic_) == 0)
                    qltoolkit::CComUTIL::VX_GetASYMMAlgorithm(
                        RSA_OID, kmKey.getModulus()->getOctetLength(), &kmType);
                const char* failure = "";
                if ((rc = cmprequest::decryptKmCertificate(enc, kmType, kmPrivate_, symmetricKey,
                                                           kmCert, &failure)) != 0)
                    return fail(KUP_FN, rc, failure);
            }
        }
    }

    Certificates caPubs;
    // caPubs must be present; its entry 0 becomes rootCert_ once everything passes.
    if (!rep.caPubsPresent || caPubs.doASNDecoding(rep.getCaPubs()) != 0)
        return fail(KUP_FN, 3107, "Fail To Decoded caPubs");
    OctetArray signer(caSignCert_);
    bool signerFromCaPubs = signer.getOctetLength() == 0;
    // With no CA signing certificate from the genp, the signer is taken from caPubs entry 1. It
    // must still pass checkSigner, since caPubs alone vouch for nothing.
    if (signerFromCaPubs)
        assign(signer, caPubs.getIndex() >= 1 ? caPubs.getCertificates(1) : OctetArray());
    Certificate ca;
    TBSCertificate caTbs;
    if ((rc = ca.doASNDecoding(signer)) != 0 || (rc = caTbs.doASNDecoding(ca.getTbsCertificate())) != 0)
        return fail(KUP_FN, rc, "Fail To Decoded CA Certificate");
    if (checkSigner(signer) != 0)
        return fail(KUP_FN, 3624, "Fail to Validation of protection");
    if ((rc = verifyProtection(*this, r, ca, caTbs.getSubjectPublicKeyInfo())) != 0)
        return rc;

    // The issued certificates must carry the keys we asked for under the
    // signer's signature.
    OctetArray spki, key;
    // signedBy checks that the certificate is signed under the signer's key and returns its key in
    // key, which must equal signPublic_ byte for byte; kmCert is held to kmPublic_ the same way.
    if (!cmprequest::signedBy(signCert, caTbs.getSubjectPublicKeyInfo(), spki, key) ||
        !sameBytes(key, signPublic_))
        return fail(KUP_FN, 3624, "Not the Requested Certificate");
    if (kmCert.getOctetLength() > 0 &&
        (!cmprequest::signedBy(kmCert, caTbs.getSubjectPublicKeyInfo(), spki, key) ||
         !sameBytes(key, kmPublic_)))
        return fail(KUP_FN, 3624, "Not the Requested Certificate");

    // Only here, with every check passed, are the nonce, transaction id, caPubs, root, signer and
    // new certificates stored; any earlier failure leaves all of them as before.
    r.adoptNonceAndTransaction(recipNonce_, transactionID_);
    assign(caPubs_, rep.getCaPubs());
    assign(rootCert_, caPubs.getCertificates(0));
    if (signerFromCaPubs)
        assign(caSignCert_, signer);
    assign(signCert_, signCert);
    if (kmCert.getOctetLength() > 0) {
        assign(kmCert_, kmCert);
        assign(symmetricKey_, symmetricKey);
    }
    return 0;
}

// ------------------------------------------------------------ pkiconf

int ctUpDate::makeConf(OctetArray* out)
{
    // The header reuses the kur's time, senderNonce and transaction id, the recipNonce adopted by
    // verifyKup, and a blank sender; no new nonce is made.
    setBlankSender();
    OctetArray header;
    int rc = buildHeader(CONF_FN, header);
    if (rc != 0)
        return rc;
    stPKIBody body;
    OctetArray null(reinterpret_cast<const unsigned char*>("\x05\x00"), 2);
    body.setBodyValue(null, BODY_PKICONF);
    OctetArray bodyDer(body.doASNEncoding());
    if (bodyDer.getOctetLength() == 0)
        return fail(CONF_FN, 3620, "Fail To Encoded PKIBODY");
    if (!protect_)
        return store(header, bodyDer, nullptr, out);
    // The signing key is the old one, typed by its own key; the hash is the
    // policy's when it names one of the four, else the old certificate's.
    OldCertificate old;
    if ((rc = readCertificate(*this, CONF_FN, oldCert_, old)) != 0)
        return rc;
    // Example: a policy of sha256WithECDSA with an RSA old key hashes with SHA-256 but signs a
    // DigestInfo, because the bare choice follows the key type (512 here), not the policy name.
    int keyType = oldKeyType(old);
    if (keyType == 0)
        return fail(CONF_FN, 3408, "Not Support Key Algorithm");
    int hash = 0;
    const char* hashOid = nullptr;
    if (const ConfName* n = confName(policy_.signAlgorithm)) {
        hash = n->hash;
        hashOid = n->hashOid;
    } else {
        OldHash h;
        if (!oldHash(old.signatureOid, &h))
            return fail(CONF_FN, 3411, "Invalid DigestAlgorithms_OID");
        hash = h.hash;
        hashOid = h.hashOid;
    }
    OctetArray protection;
    if ((rc = signWithOldKey(CONF_FN, hashOid, hash, keyType, 0, header, bodyDer, protection)) != 0)
        return rc;
    return store(header, bodyDer, &protection, out);
}

// ------------------------------------------------------------ encrypted VID

int ctUpDate::encryptedVidAttribute(const char* fn, OctetArray& attribute)
{
    // Needs caKmCert_ from verifyGenp, plus idn_ and randomValue_ set beforehand. The CA
    // certificate's issuer and serial identify the encrypting key.
    Certificate ca;
    int rc = ca.doASNDecoding(caKmCert_);
    TBSCertificate tbs;
    if (rc == 0)
        rc = tbs.doASNDecoding(ca.getTbsCertificate());
    if (rc != 0)
        return fail(fn, rc, "Fail To decode CaCert ");
    IssuerAndSerialNumber certId;
    certId.setIssuer(tbs.getIssuer());
    certId.setSerialNumber(tbs.getSerialNumber());
    OctetArray certIdDer(certId.doASNEncoding());
    // The VID is encrypted under the CA's key-management key, so it takes
    // that key's algorithm, whatever the holder's own key is.
    const char* caKeyOid = ca.getSubjectKeyAlgorithmOID();
    std::string keyOid = caKeyOid ? caKeyOid : "";
    // The identity and key OID are copied into local strings because makeEncryptedVID takes
    // non-const char pointers; the hash is always SHA-1.
    std::string idn = idn_;
    char sha1[] = "1.3.14.3.2.26";
    CtEncrypedVID vid;
    OctetArray encrypted;
    rc = vid.makeEncryptedVID(&idn[0], randomValue_, certIdDer, ca.getSubjectKey(), &keyOid[0], sha1,
                              &encrypted);
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, fn, rc, vid.getDebugMsg());
        return rc;
    }
    AttributeTypeAndValue attr;
    attr.setType(ENCRYPTED_VID_OID);
    attr.setValue(encrypted);
    assign(attribute, attr.doASNEncoding());
    return 0;
}

// Both text parameters are ignored. Without a CA key-management certificate it returns 0 and
// leaves regInfo untouched. Otherwise regInfo holds the VID attribute followed by a second
// attribute with a NULL value, which makeKur's own regInfo does not include.
int ctUpDate::getEncryptedVID(char*, char*, OctetArray* regInfo)
{
    if (caKmCert_.getOctetLength() == 0)
        return 0;
    OctetArray attribute;
    int rc = encryptedVidAttribute("ctUpDate::getEncryptedVID", attribute);
    if (rc != 0)
        return rc;
    AttributeTypeAndValue flag;
    OctetArray null(reinterpret_cast<const unsigned char*>("\x05\x00"), 2);
    flag.setType("1.2.410.200004.10.1.2");
    flag.setValue(null);
    AttributeTypeAndValues attrs;
    attrs.setAttributeTypeAndValue(attribute);
    attrs.setAttributeTypeAndValue(flag.doASNEncoding());
    assign(*regInfo, attrs.doASNEncoding());
    return 0;
}

// ------------------------------------------------------------ policy queries

namespace {

// The policy's algorithm names as the issue engine reads them, less the
// one only the issue request knows.
const cmppolicy::Algorithm* policyName(const std::string& name)
{
    const cmppolicy::Algorithm* a = cmppolicy::findAlgorithm(name, false);
    if (a == nullptr || std::strcmp(a->name, "sha256WithAnsix9p256r1") == 0)
        return nullptr;
    return a;
}

} // namespace

// Returns 0 for a name the policy table lacks. An EC name with no matching type returns 3408 as
// the value itself, which generateKeyPair_km tests for alongside 0.
int ctUpDate::getAsymmAlgorithm()
{
    const cmppolicy::Algorithm* a = policyName(policy_.signAlgorithm);
    if (a == nullptr)
        return 0;
    int type = cmppolicy::keyType(policy_.signAlgorithm, policy_.signKeySize);
    if (type == 0 && a->family == cmppolicy::EC)
        return fail("ctUpDate::getAsymmAlgorithm", 3408, "Not Support ECC Algorithm");
    return type;
}

int ctUpDate::getHashAlgorithm()
{
    // 0 for a name policyName rejects; otherwise the policy's hash id for the sign algorithm.
    return policyName(policy_.signAlgorithm) == nullptr ? 0 : cmppolicy::hashOf(policy_.signAlgorithm);
}

int ctUpDate::getSignatureAlgorithmOID(char* oid)
{
    // Returns -1 for a rejected name; otherwise the signature OID is copied with its terminator
    // into oid, which the caller sizes.
    const cmppolicy::Algorithm* a = policyName(policy_.signAlgorithm);
    if (a == nullptr)
        return -1;
    std::memcpy(oid, a->signatureOid, std::strlen(a->signatureOid) + 1);
    return 0;
}

int ctUpDate::getHashAlgorithm(char* signatureOid, int* hash, int* length, char* hashOid)
{
    // The row of 1.2.840.113549.1.1.11 also replaces every row with hash 221, so an
    // ECDSA-with-SHA-256 OID reports that row's length and DigestInfo OID. hashOid receives the
    // terminator too; the step forms give it 32 bytes.
    const cmppolicy::SignatureHash* row = cmppolicy::signatureHash(signatureOid);
    // Every other text hashes with SHA-256.
    if (row == nullptr || row->hash == 221)
        row = cmppolicy::signatureHash("1.2.840.113549.1.1.11");
    *hash = row->hash;
    *length = row->length;
    std::memcpy(hashOid, row->hashOid, std::strlen(row->hashOid) + 1);
    return 0;
}

int ctUpDate::getAsymmAlgorithm(char* signatureOid, int* keyType)
{
    std::string oid = signatureOid ? signatureOid : "";
    // Matched by prefix: the two listed RSA OIDs give 511, the ECDSA OIDs give 543, and every
    // other text, including an empty or null one, gives 512.
    if (startsWith(oid, "1.2.840.113549.1.1.5") || startsWith(oid, "1.2.840.113549.2.5"))
        *keyType = 511;
    else if (startsWith(oid, "1.2.840.10045.4.1") || startsWith(oid, "1.2.840.10045.4.3"))
        *keyType = 543;
    else
        *keyType = 512;
    return 0;
}

// ------------------------------------------------------------ step operations

int ctUpDate::makeDigestInfo(int keyType, int hash, OctetArray& data, OctetArray* out)
{
    // Hash 221 selects SHA-256 and any other id SHA-1; for example, hash 222 is digested with
    // SHA-1. The digest is bare only for an EC key type.
    bool sha256 = hash == 221;
    OctetArray result;
    int rc = signedInput(sha256 ? 221 : 220, sha256 ? SHA256_OID : SHA1_OID, isEcType(keyType), data,
                         result);
    if (rc != 0)
        return fail("ctUpDate::makeDigestInfo", rc, "Fail to digest");
    assign(*out, result);
    return 0;
}

int ctUpDate::makeASNSequencePubKey(int keyType, OctetArray& publicKey, OctetArray* out)
{
    const char fn[] = "ctUpDate::makeASNSequencePubKey";
    OctetArray bitsDer = bitString(publicKey);
    if (bitsDer.getOctetLength() == 0)
        return fail(fn, 3108, "Fail to Encoded Publickey");
    AlgorithmIdentifier alg;
    // An EC type with a known curve gets an AlgorithmIdentifier of the EC OID with the curve as
    // parameters. RSA types 511 to 514 get the OID alone, without NULL. Anything else, including
    // an EC type without a curve here, fails with 3408.
    if (isEcType(keyType) && curveOid(keyType) != nullptr) {
        alg.setAlgorithm(EC_OID);
        qltoolkit::asnObjectIdentifier curve;
        curve.setOIDValue(curveOid(keyType));
        alg.setParameters(curve.doASNEncoding());
    } else if (keyType >= 511 && keyType <= 514) {
        qltoolkit::asnSequence rsa;
        qltoolkit::asnObjectIdentifier oid;
        oid.setOIDValue(RSA_OID);
        rsa.addValue(oid.doASNEncoding());
        qltoolkit::asnSequence seq;
        seq.addValue(rsa.doASNEncoding());
        seq.addValue(bitsDer);
        assign(*out, seq.doASNEncoding());
        return 0;
    } else {
        return fail(fn, 3408, "invalid AssyAlgorithm ");
    }
    qltoolkit::asnSequence seq;
    seq.addValue(alg.doASNEncoding());
    seq.addValue(bitsDer);
    assign(*out, seq.doASNEncoding());
    return 0;
}

int ctUpDate::makePOPOSigningKeyInput(int keyType, OctetArray& publicKey, OctetArray* out)
{
    OctetArray key;
    // An RSA key is wrapped into the key sequence. An EC key must already be a whole
    // SubjectPublicKeyInfo and is used as given.
    if (keyType >= 511 && keyType <= 514) {
        key = keySequence(nullptr, RSA_OID, bitString(publicKey));
        if (key.getOctetLength() == 0)
            return fail("ctUpDate::makePOPOSigningKeyInput", 3108, "Fail to Encoded Publickey");
    } else if (isEcType(keyType)) {
        assign(key, publicKey);
    } else {
        return fail("ctUpDate::makePOPOSigningKeyInput", 3408, "invalid AssyAlgorithm ");
    }
    assign(*out, cmprequest::popInput(recipient_, key));
    return 0;
}

int ctUpDate::makePOPDigestInfo(int keyType, int hash, OctetArray& publicKey, OctetArray* out)
{
    const char fn[] = "ctUpDate::makePOPDigestInfo";
    // The CA reads an EC key here under its curve's identifier.
    const char* oid = keyType >= 511 && keyType <= 514 ? RSA_OID : curveOid(keyType);
    if (oid == nullptr)
        return fail(fn, 3408, "invalid AssyAlgorithm ");
    OctetArray key = keySequence(nullptr, oid, bitString(publicKey));
    if (key.getOctetLength() == 0)
        return fail(fn, 3108, "Fail to Encoded Publickey");
    OctetArray input = cmprequest::popInput(recipient_, key);
    int rc = makeDigestInfo(keyType, hash, input, out);
    if (rc != 0)
        return fail(fn, rc, "Fail To make pop digest info");
    return 0;
}

int ctUpDate::getSignatureAlgorithm(OctetArray& certificate, char* signatureOid, char* keyOid,
                                    OctetArray* issuer, OctetArray* serial)
{
    const char fn[] = "ctUpDate::getSignatureAlgorithm";
    OldCertificate cert;
    int rc = readCertificate(*this, fn, certificate, cert);
    if (rc != 0)
        return rc;
    // signatureOid and keyOid each need OID_ROOM bytes. An OID too long for that fails with 3409
    // before issuer and serial are written.
    if (!copyOid(signatureOid, cert.signatureOid) || !copyOid(keyOid, cert.keyOid))
        return fail(fn, 3409, "Not Support Algorithm");
    assign(*issuer, cert.issuer);
    assign(*serial, cert.serial);
    return 0;
}

int ctUpDate::makeCertASNSequence(int keyType, char* keyOid, OctetArray& bitString, OctetArray* out)
{
    // Always returns 0; an empty result from keySequence comes back as an empty out.
    assign(*out, keySequence(curveOid(keyType), keyOid, bitString));
    return 0;
}

int ctUpDate::makeAttributeTypeAndValue(OctetArray& serial, OctetArray& issuer, OctetArray* out)
{
    // Always returns 0; a serial the INTEGER refuses comes back as an empty out.
    assign(*out, oldCertIdControls(issuer, serial));
    return 0;
}

int ctUpDate::generateKeyPair_km()
{
    const char fn[] = "ctUpDate::generateKeyPair_km";
    // getAsymmAlgorithm returns 0 for an unknown name and 3408 for an EC name without a type; both
    // become 3327 here.
    int keyType = getAsymmAlgorithm();
    if (keyType == 0 || keyType == 3408)
        return fail(fn, 3327, "invalid AssyAlgorithm ");
    return cmprequest::generatePair(*this, fn, keyType, fullBits(policy_), kmPublic_, kmPrivate_);
}

int ctUpDate::makeAsymmEncrypt(int keyType, OctetArray& data, OctetArray& privateKey, OctetArray* out)
{
    OctetArray result;
    int rc = cmprequest::privateKeyOperation(keyType, privateKey, data, result);
    if (rc != 0)
        return fail("ctUpDate::makeAsymmEncrypt", rc, "Fail to AsymmEncrypt");
    assign(*out, result);
    return 0;
}

int ctUpDate::makePOPValue_km(char* signatureOid, char* keyOid, int hash, OctetArray* certReq,
                              OctetArray* pop)
{
    const char fn[] = "ctUpDate::makePOPValue_km";
    int rc = generateKeyPair_km();
    if (rc != 0)
        return rc;
    // The key info uses the caller's key OID without a curve, while the digest and signature use
    // the policy's key type from getAsymmAlgorithm.
    OctetArray spki = keySequence(nullptr, keyOid, bitString(kmPublic_));
    if (spki.getOctetLength() == 0)
        return fail(fn, 3108, "Fail to Encoded Publickey");
    assign(*certReq, cmprequest::certRequest(1, spki));
    OctetArray input = cmprequest::popInput(recipient_, spki);
    int keyType = getAsymmAlgorithm();
    OctetArray toSign, signature;
    if ((rc = makeDigestInfo(keyType, hash, input, &toSign)) != 0 ||
        (rc = makeAsymmEncrypt(keyType, toSign, kmPrivate_, &signature)) != 0)
        return rc;
    assign(*pop, cmprequest::proofOfPossession(input, signatureOid, signature));
    if (pop->getOctetLength() == 0)
        return fail(fn, 3108, "Fail to Encoded POPOSigningKey");
    return 0;
}

int ctUpDate::makePKIProtectionDigestInfo(char* signatureOid, char* hashOid, int hash,
                                          OctetArray& data, OctetArray* out)
{
    std::string oid = signatureOid ? signatureOid : "";
    // The digest is bare for the ECDSA OIDs, recognized by prefix; every other OID, RSA ones
    // included, gets a DigestInfo.
    bool bare = startsWith(oid, "1.2.840.10045.4.3.2") || startsWith(oid, "1.2.840.10045.4.1");
    OctetArray result;
    int rc = signedInput(hash, hashOid, bare, data, result);
    if (rc != 0)
        return fail("ctUpDate::makePKIProtectionDigestInfo", rc, "Fail to digest PKIProtection");
    assign(*out, result);
    return 0;
}

int ctUpDate::makeKur_TbsKurProtection(unsigned char* signatureBytes, int length, OctetArray* toSign,
                                       OctetArray* headerOut, OctetArray* bodyOut)
{
    // The kmcert text is set before the header is built, so the header carries it.
    if (makeKmcert_)
        assign(freeText_, makeKmcertText());
    // Sender and recipient are rebuilt from the old certificate. The header gets a fresh nonce, so
    // each call makes replies to the previous request fail verifyKup.
    int rc = setSenderRecipient();
    if (rc != 0)
        return fail(STEP_FN, rc, "Fail To Encoded Sender and Recipient GeneralName");
    OctetArray header;
    if ((rc = setPKIHeaderMessage(&header)) != 0)
        return fail(STEP_FN, rc, "Fail To Encoded PKIHeader");
    char signatureOid[OID_ROOM], keyOid[OID_ROOM], hashOid[32];
    OctetArray issuer, serial;
    if ((rc = getSignatureAlgorithm(oldCert_, signatureOid, keyOid, &issuer, &serial)) != 0)
        return rc;
    int keyType = 0, hash = 0, hashLength = 0;
    int size = policy_.signKeySize;
    // The old key OID and the policy's size pick the key type; for EC the policy codes 12 and 14
    // become 1 here.
    if (qltoolkit::CComUTIL::VX_GetASYMMAlgorithm(keyOid, size / 8, &keyType) != 0)
        return fail(STEP_FN, 3408, "Not Support Key Algorithm");
    getHashAlgorithm(signatureOid, &hash, &hashLength, hashOid);

    // An outside EC key comes as its whole SubjectPublicKeyInfo.
    bool ecKey = size == 12 || size == 14;
    OctetArray templateKey, popKey;
    if (ecKey) {
        assign(templateKey, signPublic_);
        assign(popKey, signPublic_);
    } else {
        OctetArray bitsDer = bitString(signPublic_);
        if (bitsDer.getOctetLength() == 0)
            return fail(STEP_FN, 3108, "Fail to Encoded Publickey");
        makeCertASNSequence(keyType, keyOid, bitsDer, &templateKey);
        assign(popKey, keySequence(nullptr, keyOid, bitsDer));
    }
    OctetArray controls;
    makeAttributeTypeAndValue(serial, issuer, &controls);
    OctetArray signReq = cmprequest::certRequest(0, templateKey, &controls);

    // A random value set by the caller is kept; only a missing one is made here.
    if (randomValue_.getOctetLength() == 0) {
        ctMakeNonce maker;
        OctetArray& random = maker.makeNonce(RANDOM_LENGTH);
        if (random.getOctetLength() != RANDOM_LENGTH)
            return fail(STEP_FN, 3422, "Fail To Make Nonce");
        assign(randomValue_, random);
    }
    OctetArray regInfo;
    // The caller's key OID plays no part here; getEncryptedVID only checks caKmCert_.
    if ((rc = getEncryptedVID(nullptr, keyOid, &regInfo)) != 0)
        return rc;

    OctetArray input = cmprequest::popInput(recipient_, popKey);
    OctetArray signature;
    // The POP signature must already have been made by the caller over popInput of recipient_ and
    // the key; an empty one is refused only now, after the header's nonce has been replaced.
    if (signatureBytes == nullptr || length <= 0)
        return fail(STEP_FN, 1008, "Empty POP Signature");
    signature.setOctetValue(signatureBytes, length);
    OctetArray signPop = cmprequest::proofOfPossession(input, signatureOid, signature);
    if (signPop.getOctetLength() == 0)
        return fail(STEP_FN, 3108, "Fail to Encoded POPOSigningKey");

    OctetArray kmReq, kmPop;
    if (startsWith(policy_.kmKeyGen, "user") &&
        (rc = makePOPValue_km(signatureOid, keyOid, hash, &kmReq, &kmPop)) != 0)
        return rc;
    OctetArray body;
    if ((rc = cmprequest::requestBody(*this, STEP_FN, BODY_KUR, signReq, signPop, regInfo, kmReq, kmPop, body)) != 0)
        return rc;
    // The outputs are written only when protection is on; setPKIHeaderMessage has just turned it
    // on through freshHeaderFields.
    if (protect_) {
        ctPKIProtection part;
        part.setProtectedPart(header, body);
        assign(*toSign, part.getProtectedPart());
        assign(*headerOut, header);
        assign(*bodyOut, body);
    }
    return 0;
}

int ctUpDate::makeKur_input(unsigned char* signature, int length, OctetArray* toSign,
                            OctetArray* header, OctetArray* body)
{
    OctetArray part;
    int rc = makeKur_TbsKurProtection(signature, length, &part, header, body);
    if (rc != 0)
        return rc;
    // The old certificate is read a second time for its signature OID, which picks the hash and
    // whether the ProtectedPart is digested bare.
    char signatureOid[OID_ROOM], keyOid[OID_ROOM], hashOid[32];
    OctetArray issuer, serial;
    if ((rc = getSignatureAlgorithm(oldCert_, signatureOid, keyOid, &issuer, &serial)) != 0)
        return rc;
    int hash = 0, hashLength = 0;
    getHashAlgorithm(signatureOid, &hash, &hashLength, hashOid);
    if (!protect_)
        return 0;
    // toSign receives the digest or DigestInfo of the ProtectedPart, not the ProtectedPart itself.
    return makePKIProtectionDigestInfo(signatureOid, hashOid, hash, part, toSign);
}

int ctUpDate::makeKur_input2(OctetArray& header, OctetArray& body, OctetArray& signature,
                             OctetArray* out)
{
    // This only refreshes the sender, recipient and senderKID fields; the header passed in is
    // stored as given, with the signature wrapped as a BIT STRING.
    setSenderRecipient();
    OctetArray protection = bitString(signature);
    return store(header, body, &protection, out);
}
