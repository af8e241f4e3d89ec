// CtCertificationRequest: builds a PKCS#10 certification request (RFC 2986)
// in two steps around a signature made elsewhere (a key object or an HSM):
// first the CertificationRequestInfo from a public key and a subject DN
// text, then the CertificationRequest from that info, the signature
// algorithm and the finished signature value. It does no cryptography.
#pragma once

#include "ASN1/OctetArray.h"
#include "ASN1/asnInteger.h"

class CtCertificationRequest : public CToolkitBase {
public:
    CtCertificationRequest();
    ~CtCertificationRequest() override;

    // Key types 511..514 take a bare RSAPublicKey DER, 543 and 544 a whole
    // SubjectPublicKeyInfo. 0, 1008 when the DN text does not name its
    // subject exactly (a part with an unknown label or a value that cannot
    // be written), 3108 or 3408 from makeSubjecPubKeyInfo. out is written
    // only on success.
    int GenCertificationRequestInfo(qltoolkit::OctetArray& publicKey, const char* subjectDN,
                                    int keyType, qltoolkit::OctetArray* out);
    // 0, 3108 for an empty RSA key, 3408 for another key type.
    int makeSubjecPubKeyInfo(int keyType, qltoolkit::OctetArray& publicKey,
                             qltoolkit::OctetArray* out);
    // Signature codes 602, 604, 605, 732, 734, 735; any other 3409. The
    // request info and the signature are taken as given.
    int GenCertificationRequest(qltoolkit::OctetArray& requestInfo, int signAlgorithm,
                                qltoolkit::OctetArray& signature, qltoolkit::OctetArray* out);
    // Kept for callers that set it; requests are always written as version 0.
    void setVersion(int version) { version_.setIntValue(version); }

private:
    qltoolkit::asnInteger version_;
};
