/*
 * Builds the parts of an OCSP request for one target certificate and signs the request with an RSA
 * requestor key. The setters read the target, requestor and CA certificates, and
 * setServerPrivateKey decrypts the requestor's key with the password set before it. makeRequestor
 * hashes the target's issuer name and the CA key into a CertID, wraps it as the single request,
 * and adds a fresh 8-byte nonce and an acceptable-responses extension. makeTBSRequest assembles
 * those stored pieces, leaving out empty optional ones, and makeOptionalSignature hashes and signs
 * the resulting bytes. Calls must follow this order, because each step reads fields that an
 * earlier one stored.
 */
#include "ocsp/ctTBSRequest.h"

#include "ASN1/asnInteger.h"
#include "ASN1/asnObjectIdentifier.h"
#include "ASN1/asnSequence.h"
#include "QLCrypto/QLCrypto.h"
#include "commonasn/DigestInfo.h"
#include "ocsp/OCSPLists.h"
#include "ocsp/ocspSupport.h"
#include "ocsp/stCertInfo.h"
#include "ocsp/stRequest.h"
#include "ocsp/stSignature.h"
#include "ocsp/stTBSRequest.h"
#include "pkcs58/CtEncryptedPrivateKeyInfo.h"
#include "pkcs58/PrivateKeyStructures.h"
#include "pkcs7/RSAPrivateKey.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/Extension.h"
#include "rfc3280/GeneralName.h"
#include "rfc3280/SubjectPublicKeyInfo.h"
#include "rfc3280/TBSCertificate.h"

#include <cstring>

namespace qltoolkit {

namespace {
const char kSign[] = "ctTBSRequest.makeOptionalSignature";
const char kSignKey[] = "ctTBSRequest::makeOptionalSignature";
const char kMakeDigest[] = "CtDigestedData::makeDigestedData";
const char kRequestor[] = "ctTBSRequest::makeRequestor";
// The hash algorithm written into every CertID; it must agree with id 220, which makeRequestor
// uses for both hashes.
const char kSha1Oid[] = "1.3.14.3.2.26";
const char kNonceOid[] = "1.3.6.1.5.5.7.48.1.2";
// The OID of the acceptable-responses extension; its value is a sequence that holds kBasicOid.
const char kAcceptableOid[] = "1.3.6.1.5.5.7.48.1.4";
const char kBasicOid[] = "1.3.6.1.5.5.7.48.1.1";

struct SignatureHash {
    const char* signature;
    int hashId;
    const char* digest;
};
// Maps a signature algorithm OID to the hash id applied to the TBS bytes and to the digest OID
// written into the DigestInfo; makeOptionalSignature accepts only these rows.
const SignatureHash kSignatureHashes[] = {
    {"1.2.840.113549.1.1.5", 220, "1.3.14.3.2.26"},
    {"1.2.840.113549.1.1.11", 221, "2.16.840.1.101.3.4.2.1"},
    {"1.2.840.113549.1.1.12", 222, "2.16.840.1.101.3.4.2.2"},
    {"1.2.840.113549.1.1.13", 223, "2.16.840.1.101.3.4.2.3"},
};

// Encodes one Extension without setting a critical flag; the value is copied because setExtnValue
// takes a non-const reference.
OctetArray extension(const char* oid, const OctetArray& value)
{
    Extension ext;
    ext.setExtnID(oid);
    OctetArray v(value);
    ext.setExtnValue(v);
    return OctetArray(ext.doASNEncoding());
}
} // namespace

ctTBSRequest::ctTBSRequest() = default;
ctTBSRequest::~ctTBSRequest() = default;

int ctTBSRequest::setPassword(char* password)
{
    // Only the pointer is stored, so the password must stay alive until setServerPrivateKey has
    // run.
    password_ = password;
    return 0;
}

// The serial is re-encoded as a full DER INTEGER, and the other outputs are raw DER copies. A
// failure in the SubjectPublicKeyInfo step still leaves serial, issuer, subject and keyInfo set.
int ctTBSRequest::readCertificate(OctetArray& der, OctetArray& serial, OctetArray& issuer,
                                  OctetArray& subject, OctetArray& keyInfo, OctetArray& key,
                                  const char* fn)
{
    Certificate cert;
    int rc = cert.doASNDecoding(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, 3107, cert, "Invalid Certificate");
        return 3107;
    }
    TBSCertificate tbs;
    rc = tbs.doASNDecoding(cert.getTbsCertificate());
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, tbs, "Invalid TBSCertificate");
        return rc;
    }
    asnInteger number;
    number.setValue(tbs.getSerialNumber());
    qlstruct::assignRaw(serial, number.doASNEncoding());
    qlstruct::assignRaw(issuer, tbs.getIssuer());
    qlstruct::assignRaw(subject, tbs.getSubject());
    qlstruct::assignRaw(keyInfo, tbs.getSubjectPublicKeyInfo());
    SubjectPublicKeyInfo spki;
    rc = spki.doASNDecoding(keyInfo);
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, spki, "Invalid SubjectPublicKeyInfo");
        return rc;
    }
    qlstruct::assignRaw(key, spki.getSubjectPublicKey());
    return 0;
}

int ctTBSRequest::setUserCertificate(OctetArray& der)
{
    return readCertificate(der, targetSerial_, targetIssuer_, targetSubject_, targetKeyInfo_, targetKey_,
                           "ctTBSRequest::setUserCertificate");
}

int ctTBSRequest::setServerCertificate(OctetArray& der)
{
    // The whole certificate is kept for the certs field of the signature, even when decoding it
    // fails.
    qlstruct::assignRaw(requestorCertificate_, der);
    return readCertificate(der, requestorSerial_, requestorIssuer_, requestorSubject_, requestorKeyInfo_,
                           requestorKey_, "ctTBSRequest::setServerCertificate");
}

int ctTBSRequest::setCaCertificate(OctetArray& der)
{
    Certificate cert;
    // Only the CA's subject key is kept; makeRequestor hashes it into the CertID's issuerKeyHash.
    if (cert.doASNDecoding(der) != 0 || cert.getSubjectKey().getOctetLength() <= 0) {
        QL_TRACE_FROM(*this, "ctTBSRequest::setCaCertificate", 3107, cert, "Invalid CA Certificate");
        return 3107;
    }
    qlstruct::assignRaw(caKey_, cert.getSubjectKey());
    return 0;
}

int ctTBSRequest::setServerPrivateKey(OctetArray& der)
{
    const char fn[] = "ctTBSRequest::setServerPrivateKey";
    qlstruct::assignRaw(encryptedKey_, der);
    // The previous plain key is dropped first, so a failed decrypt leaves privateKey_ empty rather
    // than holding an older key.
    privateKey_.clearOctetValue();
    CtEncryptedPrivateKeyInfo epki;
    epki.setPassword(password_);
    int rc = epki.setEncryptedPrivateKeyInfo(der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, epki, "Fail to decrypt the private key");
        return rc;
    }
    PrivateKeyInfo info;
    rc = info.doASNDecoding(epki.getPrivateKeyInfo());
    if (rc != 0) {
        QL_TRACE_FROM(*this, fn, rc, info, "Invalid PrivateKeyInfo");
        return rc;
    }
    qlstruct::assignRaw(privateKey_, info.getPrivateKey());
    return 0;
}

// With no requestor subject, the request carries no requestorName when needRequestor is false, and
// the call returns 1008 when it is true.
int ctTBSRequest::makeRequestor(bool needRequestor)
{
    requestorName_.clearOctetValue();
    if (requestorSubject_.getOctetLength() > 0) {
        GeneralName name;
        name.setChoiceValue(requestorSubject_, directoryName);
        qlstruct::assignRaw(requestorName_, name.doASNEncoding());
    } else if (needRequestor) {
        QL_TRACE(*this, kRequestor, 1008, "Invaild Input Data(otServerSubject)");
        return 1008;
    }
    asnObjectIdentifier sha1;
    sha1.setOIDValue(kSha1Oid);
    asnSequence algorithm;
    algorithm.addValue(sha1.doASNEncoding());
    OctetArray hashAlgorithm(algorithm.doASNEncoding());

    OctetArray nameHash, keyHash;
    // Both hashes use id 220 to match the algorithm written above: nameHash covers the target's
    // issuer DER, and keyHash covers the CA's subject key.
    int rc = qlocsp::digest(220, targetIssuer_.getOctetValue(), targetIssuer_.getOctetLength(), &nameHash);
    if (rc == 0)
        rc = qlocsp::digest(220, caKey_.getOctetValue(), caKey_.getOctetLength(), &keyHash);
    if (rc != 0) {
        QL_TRACE(*this, kRequestor, rc, "Fail to Generate MD");
        return rc;
    }
    stCertInfo certID;
    certID.setHashAlgorithm(hashAlgorithm);
    certID.setIssuerNameHash(nameHash);
    certID.setIssuerKeyHash(keyHash);
    certID.setSerialNumber(targetSerial_);
    qlstruct::assignRaw(certID_, certID.doASNEncoding());

    stRequest request;
    request.setReqCert(certID_);
    RequestList list;
    OctetArray requestDer(request.doASNEncoding());
    list.setRequestList(requestDer);
    qlstruct::assignRaw(requestList_, list.doASNEncoding());

    unsigned char random[10] = {0};
    // Only the first 8 bytes of the buffer are generated, and those become the nonce.
    rc = QLC_GenRandom(103, 8, random);
    nonce_.setOctetValue(random, 8);
    if (rc != 0)
        return 16777232;

    // The nonce goes out as the 8 bytes themselves inside extnValue, which
    // the responders this client meets echo back unchanged.
    asnObjectIdentifier basic;
    basic.setOIDValue(kBasicOid);
    asnSequence types;
    types.addValue(basic.doASNEncoding());
    OctetArray typesDer(types.doASNEncoding());
    asnSequence extensions;
    extensions.addValue(extension(kNonceOid, nonce_));
    extensions.addValue(extension(kAcceptableOid, typesDer));
    qlstruct::assignRaw(requestExtensions_, extensions.doASNEncoding());
    return 0;
}

int ctTBSRequest::makeTBSRequest(OctetArray* out)
{
    stTBSRequest tbs;
    // Version and extensions are written only when non-empty; requestList_ is written whatever it
    // holds, so makeRequestor must run first.
    if (version_.getOctetLength() > 0)
        tbs.setVersion(version_);
    if (requestorName_.getOctetLength() > 0)
        tbs.setRequestorName(requestorName_);
    tbs.setRequestList(requestList_);
    if (requestExtensions_.getOctetLength() > 0)
        tbs.setRequestExtensions(requestExtensions_);
    qlstruct::assignRaw(tbsRequest_, tbs.doASNEncoding());
    if (out)
        qlstruct::assignRaw(*out, tbsRequest_);
    return 0;
}

int ctTBSRequest::makeOptionalSignature(OctetArray& tbs, const char* signatureAlgorithm, OctetArray* out)
{
    const SignatureHash* row = nullptr;
    // The OIDs in the table are distinct, so at most one row matches; a null or unlisted algorithm
    // gives 3411.
    for (const auto& r : kSignatureHashes)
        if (signatureAlgorithm && strcmp(signatureAlgorithm, r.signature) == 0)
            row = &r;
    if (!row) {
        QL_TRACE(*this, kMakeDigest, 3411, "Not Support Algorithm");
        return 3411;
    }
    OctetArray hash;
    int rc = qlocsp::digest(row->hashId, tbs.getOctetValue(), tbs.getOctetLength(), &hash);
    if (rc != 0) {
        QL_TRACE(*this, kSign, rc, "Fail to Generate MD");
        return rc;
    }
    // The hash is wrapped in a DigestInfo that names its digest OID, and that encoding is what
    // gets signed.
    DigestInfo info;
    info.setDigestAlgorithm(row->digest);
    info.setDigest(hash);
    OctetArray digestInfo(info.doASNEncoding());

    RSAPrivateKey key;
    if (key.doASNDecoding(privateKey_) != 0) {
        QL_TRACE(*this, kSignKey, 0, "Faile to Generate MD");
        return 0;
    }
    // The key size is chosen from the modulus byte length: 128 bytes is 1024 bits and 256 bytes is
    // 2048. The 129 and 257 cases allow for the leading zero byte that a DER INTEGER carries when
    // its top bit is set.
    int modulus = key.getModulus()->getOctetLength();
    int keyType = 0;
    if (modulus == 128 || modulus == 129)
        keyType = 511;
    else if (modulus == 256 || modulus == 257)
        keyType = 512;
    else {
        QL_TRACE(*this, "ctTBSRequest.makeOptionalSignature(CtDigestedData::makeDigestedData)", 3409,
                 "Not Support Algorithm");
        return 3409;
    }
    int length = 0;
    // The first call, with a null buffer, only sets length; the second signs into a buffer of that
    // size and may lower length, hence the truncate.
    rc = QLC_AsymmEncrypt(keyType, 31, privateKey_.getOctetValue(), privateKey_.getOctetLength(),
                          digestInfo.getOctetValue(), digestInfo.getOctetLength(), nullptr, &length, 0);
    OctetArray signature;
    if (rc == 0 && length > 0) {
        unsigned char* p = signature.allocateForWrite(length);
        rc = p ? QLC_AsymmEncrypt(keyType, 31, privateKey_.getOctetValue(), privateKey_.getOctetLength(),
                                  digestInfo.getOctetValue(), digestInfo.getOctetLength(), p, &length, 0)
               : 1004;
        if (rc == 0)
            signature.truncate(length);
    }
    if (rc != 0 || length <= 0) {
        rc = rc != 0 ? rc : 0x15000012;
        QL_TRACE(*this, kSign, rc, "Fail To Generate Signature");
        return rc;
    }
    AlgorithmIdentifier algorithm;
    algorithm.setAlgorithm(signatureAlgorithm);
    stSignature sig;
    OctetArray algorithmDer(algorithm.doASNEncoding());
    sig.setSignatureAlgorithm(algorithmDer);
    sig.setSignature(signature);
    // The requestor's certificate travels in certs alongside the signature.
    sig.setCerts(requestorCertificate_);
    if (out)
        qlstruct::assignRaw(*out, sig.doASNEncoding());
    return 0;
}

} // namespace qltoolkit
