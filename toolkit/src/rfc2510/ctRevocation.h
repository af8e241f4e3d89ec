#pragma once
// The revocation engine: builds the revocation request (rr) for the user's
// signing certificate and an optional second certificate, signs it with the
// user's own key, and checks the authority's revocation response (rp). The
// driver does the TCP exchange; the engine handles DER only.
//
// A reply counts only when it answers this request (its recipNonce equals
// the senderNonce sent); an acceptance only when its protection is the
// issuing CA's signature (the driver hands over the CA's certificate).

#include "ASN1/OctetArray.h"

class ctRevocation : public CToolkitBase {
public:
    ctRevocation();
    ~ctRevocation() override;
    ctRevocation(const ctRevocation&) = delete;
    ctRevocation& operator=(const ctRevocation&) = delete;

    // Signing certificate, second certificate (may be empty), private key
    // (DER as carried in the PrivateKeyInfo; empty for the step forms).
    void setRr(qltoolkit::OctetArray& signCert, qltoolkit::OctetArray& secondCert,
               qltoolkit::OctetArray& privateKey);
    // The issuing CA's certificate: a protected rp must carry its signature.
    void setCACertificate(qltoolkit::OctetArray& caCert);

    // Builds, signs and keeps the rr; 0 or an error code.
    int makeRr(char* reason, qltoolkit::OctetArray* out);
    // 0 when the authority accepted the revocation; 3622 for a missing or
    // different recipNonce; 3107 for a body other than rp or error; 3617
    // for an acceptance without the CA's signature as its protection; 5002
    // for a refusal, protected or not (the CA's first text in
    // getErrorValue); the decoders' codes.
    int verifyRp(qltoolkit::OctetArray& reply);
    qltoolkit::OctetArray& getErrorValue() { return errorValue_; }

    // Step forms for a caller that makes the signature itself.
    int setBlankSenderRecipient();
    int setPKIHeaderMessage(qltoolkit::OctetArray* header);
    int makeRevDetails(char* reason, qltoolkit::OctetArray& serial, qltoolkit::OctetArray* first,
                       qltoolkit::OctetArray* second);
    int makeDigestInfo(char* signatureOid, qltoolkit::OctetArray& data, qltoolkit::OctetArray* out);
    int makeRr_inputPlain(char* reason, qltoolkit::OctetArray* protectedPart,
                          qltoolkit::OctetArray* header, qltoolkit::OctetArray* body);
    int makeRr_input(char* reason, qltoolkit::OctetArray* toSign, qltoolkit::OctetArray* header,
                     qltoolkit::OctetArray* body);
    int makeRr_input2(qltoolkit::OctetArray& header, qltoolkit::OctetArray& body,
                      qltoolkit::OctetArray& signature, qltoolkit::OctetArray* out);

private:
    int readSigner();
    int fail(const char* fn, int code, const char* message);

    int pvno_ = 0;
    qltoolkit::OctetArray sender_;
    qltoolkit::OctetArray recipient_;
    qltoolkit::OctetArray senderNonce_;
    qltoolkit::OctetArray recipNonce_;
    qltoolkit::OctetArray errorValue_;
    qltoolkit::OctetArray signCert_;
    qltoolkit::OctetArray secondCert_;
    qltoolkit::OctetArray privateKey_;
    qltoolkit::OctetArray caCert_;
    qltoolkit::OctetArray signSerial_;
    int nonceLength_ = 128;
    qltoolkit::OctetArray rr_;
};

// Hash and key type for a signature algorithm OID text (matched as its
// beginning): hash id, digest length, digest OID text (room for 32
// characters) and key type; an unknown OID gives SHA-256 and 512. Returns
// the key type.
int getHashAlgorithm(char* signatureOid, int* hash, int* digestLength, char* digestOid,
                     int* keyType);
