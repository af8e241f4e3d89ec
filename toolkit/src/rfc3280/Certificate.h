#pragma once
// Certificate: the TBSCertificate DER exactly as signed, the signature
// algorithm and the signature bits; with the getters the signing and
// enveloping code uses to reach the subject's key, and the validity check
// of OCSP responder certificates.

#include "ASN1/asnBitString.h"
#include "commonasn/AlgorithmIdentifier.h"

class Certificate : public CToolkitBase {
public:
    Certificate();
    explicit Certificate(qltoolkit::OctetArray& der);
    ~Certificate() override;

    // 0, 3107 unless the input is a SEQUENCE of three elements, or the code
    // of the algorithm or BIT STRING reader.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    qltoolkit::OctetArray& getTbsCertificate() { return tbsCertificate_; }
    char* getSignatureAlgorithm() { return signatureAlgorithm_.getAlgorithm(); }
    qltoolkit::OctetArray& getSignatureValue() { return signatureValue_.getValue(); }
    void setTbsCertificate(qltoolkit::OctetArray& der);
    int setSignatureAlgorithm(const char* oid) { return signatureAlgorithm_.setAlgorithm(oid); }
    int setSignatureValue(qltoolkit::OctetArray& bytes) { return signatureValue_.setValue(bytes, 0); }

    // The subject's public key as the key algorithms take it: the whole
    // SubjectPublicKeyInfo for an EC key, else the BIT STRING's bytes (for
    // RSA the RSAPublicKey DER). Empty when the certificate does not decode.
    qltoolkit::OctetArray& getSubjectKey();
    // The key algorithm's dotted text; also keeps the named curve of an EC
    // key and the parameters of a KCDSA key for the two getters below.
    char* getSubjectKeyAlgorithmOID();
    char* getSubjectKeyAlgorithmEccCurveOID();
    qltoolkit::OctetArray& getSubjectKeyAlgorithmParams() { return keyParameters_; }

    // 0 when now lies within the validity (both ends count), 3005 outside
    // it, 3056 when the validity does not read. Compares instants, so the
    // host's time zone does not matter; both time forms are read.
    int verifyOCSPServer();
    // The same check against the given instant (seconds since 1970 UTC).
    int verifyOCSPServerAt(long long now);

private:
    qltoolkit::OctetArray tbsCertificate_;
    AlgorithmIdentifier signatureAlgorithm_;
    qltoolkit::asnBitString signatureValue_;
    // OID texts have no length limit, so they are held as dynamic text.
    qltoolkit::OctetArray keyAlgorithmText_;
    qltoolkit::OctetArray curveText_;
    qltoolkit::OctetArray keyParameters_;
    qltoolkit::OctetArray encoded_;
};

// The certificate alternative of a CMS certificate set.
class ExtendedCertificateOrCertificate : public Certificate {
public:
    ExtendedCertificateOrCertificate();
    ~ExtendedCertificateOrCertificate() override;
};
