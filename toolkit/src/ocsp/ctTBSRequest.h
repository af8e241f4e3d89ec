#pragma once
// ctTBSRequest: computes the pieces of a client's OCSP request for one
// target certificate: the CertID (SHA-1 of the target's issuer Name and of
// the CA's key bits, the target's serial), the requestor's name, a fresh
// 8-byte nonce, the acceptable response types, and the PKCS#1 v1.5
// signature with the requestor's private key. The decrypted key lives in a
// wiping buffer and is dropped with forgetPrivateKey().

#include "ASN1/OctetArray.h"

namespace qltoolkit {

class ctTBSRequest : public CToolkitBase {
public:
    ctTBSRequest();
    ~ctTBSRequest() override;

    // 3107 when the certificate does not decode, or the decoders' codes.
    int setUserCertificate(OctetArray& der);
    int setServerCertificate(OctetArray& der);
    // 3107 when the CA certificate does not decode or has no key.
    int setCaCertificate(OctetArray& der);
    // Opens the EncryptedPrivateKeyInfo with the password set before.
    int setServerPrivateKey(OctetArray& der);
    int setPassword(char* password);
    // CertID, requestList, requestorName (only with a requestor certificate,
    // which `needRequestor` demands: 1008 without), nonce and extensions.
    int makeRequestor(bool needRequestor = true);
    // The same with the requestor demanded; the text is not read.
    int makeRequestor(char*) { return makeRequestor(true); }
    int makeTBSRequest(OctetArray* out);
    // The Signature DER over `tbs` with the requestor key. 3411 for a
    // signature algorithm outside the RSA table, 3409 for a key that is not
    // RSA-1024 or RSA-2048; a key that is no RSA key writes nothing and
    // returns 0.
    int makeOptionalSignature(OctetArray& tbs, const char* signatureAlgorithm, OctetArray* out);
    void forgetPrivateKey() { privateKey_.clearOctetValue(); }

    OctetArray& getCertID() { return certID_; }
    OctetArray& getRandomNumber() { return nonce_; }
    OctetArray& getName() { return requestorName_; }
    OctetArray& getList() { return requestList_; }
    OctetArray& getRequest() { return requestExtensions_; }

private:
    int readCertificate(OctetArray& der, OctetArray& serial, OctetArray& issuer, OctetArray& subject,
                        OctetArray& keyInfo, OctetArray& key, const char* fn);

    OctetArray targetSerial_, requestorSerial_;
    OctetArray targetIssuer_, requestorIssuer_;
    OctetArray targetSubject_, requestorSubject_;
    OctetArray targetKeyInfo_, requestorKeyInfo_;
    OctetArray targetKey_, requestorKey_;
    OctetArray certID_;
    OctetArray requestorCertificate_;
    OctetArray encryptedKey_;
    OctetArray privateKey_;
    OctetArray caKey_;
    OctetArray nonce_;
    OctetArray version_;
    OctetArray requestorName_;
    OctetArray requestList_;
    OctetArray requestExtensions_;
    OctetArray tbsRequest_;
    char* password_ = nullptr;
};

} // namespace qltoolkit
