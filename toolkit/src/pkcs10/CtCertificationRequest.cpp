/*
 * Assembles a PKCS#10 request's DER in two calls around a signature made elsewhere.
 * GenCertificationRequestInfo joins version 0, the subject Name built from DN text, the key info
 * from makeSubjecPubKeyInfo and an empty attribute set. The caller signs those bytes, and
 * GenCertificationRequest wraps them with the signature AlgorithmIdentifier chosen by code and the
 * signature as a BIT STRING. Each call writes out only after every step has succeeded.
 */
#include "pkcs10/CtCertificationRequest.h"

#include "ASN1/asnBitString.h"
#include "ASN1/asnSequence.h"
#include "commonasn/AlgorithmIdentifier.h"
#include "commonasn/StructureSupport.h"
#include "rfc3280/RDNSequence.h"

using qltoolkit::OctetArray;

namespace {

const char kInfo[] = "CtCertificationRequest::GenCertificationRequestInfo";
const char kSpki[] = "CtCertificationRequest::makeSubjecPubKeyInfo";
const char kRequest[] = "CtCertificationRequest::GenCertificationRequest";

struct SignatureOid {
    int code;
    const char* oid;
};

// Looked up by linear search in GenCertificationRequest; a code missing here gives 3409, and a
// code added here is accepted with its OID.
const SignatureOid kSignatureOids[] = {
    {602, "1.2.840.113549.1.1.5"},  // sha1WithRSAEncryption
    {604, "1.2.840.113549.1.1.11"}, // sha256WithRSAEncryption
    {605, "1.2.840.113549.1.1.12"}, // sha384WithRSAEncryption
    {732, "1.2.840.10045.4.1"},     // ecdsa-with-SHA1
    {734, "1.2.840.10045.4.3.2"},   // ecdsa-with-SHA256
    {735, "1.2.840.10045.4.3.3"},   // ecdsa-with-SHA384
};

// Key types 543 and 544 arrive as a whole SubjectPublicKeyInfo and are passed through unchanged.
bool isEcKeyType(int keyType) { return keyType == 543 || keyType == 544; }

OctetArray bitString(const OctetArray& bytes)
{
    // Unused-bits count 0, so the bytes fill the BIT STRING whole; used both for the RSA key and
    // for the signature.
    qltoolkit::asnBitString bits;
    bits.setValue(bytes, 0);
    return OctetArray(bits.doASNEncoding());
}

} // namespace

CtCertificationRequest::CtCertificationRequest() = default;
CtCertificationRequest::~CtCertificationRequest() = default;

int CtCertificationRequest::GenCertificationRequestInfo(OctetArray& publicKey, const char* subjectDN,
                                                        int keyType, OctetArray* out)
{
    // A part the name builder passes over would leave a request for some
    // other subject; such a text is refused instead.
    OctetArray subject;
    // Any non-zero result from the name builder is reported as 1008, and its own code is dropped.
    if (RDNSequence::makeRDNSequence2Whole(subjectDN, &subject) != 0) {
        QL_TRACE(*this, kInfo, 1008, "invalid SubjectDN");
        return 1008;
    }
    OctetArray spki;
    int rc = makeSubjecPubKeyInfo(keyType, publicKey, &spki);
    if (rc != 0)
        return rc;
    // attributes [0] IMPLICIT SET OF Attribute, empty.
    static const unsigned char kNoAttributes[] = {0xA0, 0x00};
    OctetArray attributes(kNoAttributes, 2);
    // Set to 0 on every call, so a value given to setVersion never reaches the output.
    version_.setIntValue(0);
    qltoolkit::asnSequence seq;
    seq.addValue(version_.doASNEncoding());
    seq.addValue(subject);
    seq.addValue(spki);
    seq.addValue(attributes);
    // With out null the request info is still built, then discarded, and 0 is returned.
    if (out)
        qlstruct::assignRaw(*out, seq.doASNEncoding());
    return 0;
}

int CtCertificationRequest::makeSubjecPubKeyInfo(int keyType, OctetArray& publicKey, OctetArray* out)
{
    // An EC SubjectPublicKeyInfo is taken without any check, even when it is empty.
    if (isEcKeyType(keyType)) {
        if (out)
            out->setOctetValue(publicKey);
        return 0;
    }
    OctetArray key = bitString(publicKey);
    // The length check comes before the type check, so an empty key of a type outside 511..514
    // gives 3108, not 3408.
    if (publicKey.getOctetLength() <= 0 || key.getOctetLength() <= 0) {
        QL_TRACE(*this, kSpki, 3108, "invalid PublicKey");
        return 3108;
    }
    if (keyType < 511 || keyType > 514) {
        QL_TRACE(*this, kSpki, 3408, "invalid AssyAlgorithm ");
        return 3408;
    }
    AlgorithmIdentifier rsa;
    rsa.setAlgorithm("1.2.840.113549.1.1.1");
    qltoolkit::asnSequence seq;
    seq.addValue(rsa.doASNEncoding());
    seq.addValue(key);
    if (out)
        qlstruct::assignRaw(*out, seq.doASNEncoding());
    return 0;
}

int CtCertificationRequest::GenCertificationRequest(OctetArray& requestInfo, int signAlgorithm,
                                                    OctetArray& signature, OctetArray* out)
{
    const char* oid = nullptr;
    for (const SignatureOid& s : kSignatureOids)
        if (s.code == signAlgorithm)
            oid = s.oid;
    if (oid == nullptr) {
        QL_TRACE(*this, kRequest, 3409, "not support sign algorithm");
        return 3409;
    }
    AlgorithmIdentifier algorithm;
    algorithm.setAlgorithm(oid);
    qltoolkit::asnSequence seq;
    // The info goes in byte for byte, so it must be the exact DER that was signed.
    seq.addValue(requestInfo);
    seq.addValue(algorithm.doASNEncoding());
    seq.addValue(bitString(signature));
    if (out)
        qlstruct::assignRaw(*out, seq.doASNEncoding());
    return 0;
}
