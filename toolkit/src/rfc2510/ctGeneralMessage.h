#pragma once
// The issue engine: obtains a new certificate pair from a certification
// authority. A general message (genm) asks for the CA's certificates and
// policy, the general response (genp) brings them, the initialization
// request (ir) carries the new public keys, the initialization response
// (ip) the issued certificates, and a confirmation (pkiconf) ends it. The
// engine builds and checks DER only; the driver does the TCP exchange.
//
// Nothing a CA sends is taken unless the reply carries the MAC keyed by the
// authorisation code and answers this exchange (nonces, transaction id);
// a refused reply leaves nothing for the getters. Secrets (authorisation
// code, private keys, symmetric key, random value) are wiped on release.

#include "ASN1/OctetArray.h"
#include "rfc2510/CmpPolicy.h"

#include <string>

class ctGeneralMessage : public CToolkitBase {
public:
    ctGeneralMessage();
    ~ctGeneralMessage() override;
    ctGeneralMessage(const ctGeneralMessage&) = delete;
    ctGeneralMessage& operator=(const ctGeneralMessage&) = delete;

    // 0, or 1008 for an identity of more than 20 characters (kept empty).
    int setIdn(char* idn);
    void setIdAndPassword(char* id, char* password);
    void setNfcCardInfo(char* info);
    void setRandomValue(unsigned char* bytes, int length);
    void setHsmLowMedia() { lowMedia_ = true; }
    void setSymmetricKey(unsigned char* bytes, int length);
    void setIsKmKeyGen() { policy_.kmKeyGen = "user"; }
    void setSignPublicKey(unsigned char* bytes, int length);

    qltoolkit::OctetArray& getRootCertificate() { return rootCert_; }
    qltoolkit::OctetArray& getSignCertificate() { return signCert_; }
    qltoolkit::OctetArray& getKeyCertificate() { return kmCert_; }
    qltoolkit::OctetArray& getKeyPublicKey() { return kmPublic_; }
    qltoolkit::OctetArray& getKeyPrivateKey() { return kmPrivate_; }
    qltoolkit::OctetArray& getSignPublicKey() { return signPublic_; }
    qltoolkit::OctetArray& getSignPrivateKey() { return signPrivate_; }
    qltoolkit::OctetArray& getCASignCertificate() { return caSignCert_; }
    qltoolkit::OctetArray& getCAKeyCertificate() { return caKmCert_; }
    qltoolkit::OctetArray& getSymmetricKey() { return symmetricKey_; }
    qltoolkit::OctetArray& getCaPubs() { return caPubs_; }
    qltoolkit::OctetArray& getErrorValue() { return errorValue_; }
    qltoolkit::OctetArray& getRandomValue() { return randomValue_; }
    // The exchange's transactionID (empty when the CA set none). A deferred
    // confirmation, built by a later engine, must repeat it.
    qltoolkit::OctetArray& getTransactionID() { return transactionID_; }
    void setTransactionID(const qltoolkit::OctetArray& id);
    const cmppolicy::Policy& getPolicy() const { return policy_; }

    int getIsKmKeyGen() const;
    bool getIsSaveDeviceHSM() const;
    int getAssyAlgorithm() const;
    int getHashAlgorithm() const;

    int makeGenm(qltoolkit::OctetArray* out);
    // 0 when the genp is an answer to the genm protected by the MAC of the
    // authorisation code; 3604/3606 for an error reply, 3107 for another
    // body type, 3419 for a missing or wrong MAC, 3622 for a nonce.
    int verifyGenp(qltoolkit::OctetArray& reply);
    int parsingFreetext();

    int makeIr(qltoolkit::OctetArray* out);
    // 0 when accepted; -1 when the authority's status is not 0; 3604 for an
    // error reply; 3107, 3419, 3622 as for the genp; 3624 when the issued
    // certificate is not for the requested key or not signed by the CA.
    int verifyIp(qltoolkit::OctetArray& reply);

    // The pkiconf; 0, 3618 or 3620 when a part comes out empty.
    int makeConf(qltoolkit::OctetArray* out);
    int makeConf_input(qltoolkit::OctetArray* out);
    int setBlankSenderRecipient();

    // Step form: the signing key lives outside the engine; the caller
    // supplies its public key (setSignPublicKey) and the POP signature.
    int setPKIHeaderMessage(qltoolkit::OctetArray* out);
    int makeIr_input(unsigned char* signature, int length, qltoolkit::OctetArray* out);
    // Hash id and OID text (room for 32 characters) of the policy's
    // algorithm name; returns the digest length (20 or 32).
    int getHashAlgorithmOID(int* hash, char* oid);
    // 0 with the signature OID text (room for 32 characters), or -1.
    int getSignatureAlgorithmOID(char* oid);
    // Hash id, key type and hash OID for a signature OID; 0 or 3409.
    int getSignatureAlgorithm(char* oid, int* hash, int* keyType, char* hashOid);
    int getCAKeyCertificate(qltoolkit::OctetArray* algorithm, qltoolkit::OctetArray* publicKey,
                            qltoolkit::OctetArray* issuer, qltoolkit::OctetArray* serial);
    // algorithmOid needs room for 64 characters.
    int getEncryptedVID(char* hashOid, char* algorithmOid, qltoolkit::OctetArray* regInfo);
    int makeASNSequenceSignPubKey(char* algorithmOid, qltoolkit::OctetArray* out);
    int makeASNSequencePubKey(int keyType, qltoolkit::OctetArray& publicKey,
                              qltoolkit::OctetArray* out);
    int makePOPOSigningKeyInput(int keyType, int hash, qltoolkit::OctetArray& publicKey,
                                qltoolkit::OctetArray* out);
    int makePOPDigestInfo(int keyType, int hash, qltoolkit::OctetArray& spki,
                          qltoolkit::OctetArray* out);
    int makePOPOSigningKeyPlainData(int keyType, qltoolkit::OctetArray& publicKey,
                                    qltoolkit::OctetArray* out);
    int makePOPPlainData(qltoolkit::OctetArray& spki, qltoolkit::OctetArray* out);
    int generateKeyPair_km();
    int makePOPValue_km(char* signatureOid, char* unused, qltoolkit::OctetArray* certRequest,
                        qltoolkit::OctetArray* pop);

private:
    int signKm(int keyType, qltoolkit::OctetArray& toSign, qltoolkit::OctetArray& signature);
    int assembleIr(const char* fn, qltoolkit::OctetArray& header, qltoolkit::OctetArray& signReq,
                   qltoolkit::OctetArray& signPop, qltoolkit::OctetArray& regInfo,
                   qltoolkit::OctetArray& kmReq, qltoolkit::OctetArray& kmPop,
                   qltoolkit::OctetArray* out);
    int buildHeader(const char* fn, bool withNonce, qltoolkit::OctetArray& out);
    int assemble(const char* fn, qltoolkit::OctetArray& header, qltoolkit::OctetArray& body,
                 const qltoolkit::OctetArray& secret, qltoolkit::OctetArray* out);
    int checkReply(const char* fn, qltoolkit::OctetArray& reply, int bodyType,
                   qltoolkit::OctetArray& body, bool nonceRequired);
    int generatePair(const char* fn, int keyType, bool fullLength, qltoolkit::OctetArray& pub,
                     qltoolkit::OctetArray& priv);
    int makeKmRequest(const char* keyAlgOid, const char* signatureOid,
                      qltoolkit::OctetArray& certReq, qltoolkit::OctetArray& pop);
    int fail(const char* fn, int code, const char* message);

    int pvno_ = 0;
    qltoolkit::OctetArray sender_;
    qltoolkit::OctetArray recipient_;
    qltoolkit::OctetArray messageTime_;
    qltoolkit::OctetArray senderKID_;
    qltoolkit::OctetArray transactionID_;
    qltoolkit::OctetArray senderNonce_;
    qltoolkit::OctetArray recipNonce_;
    qltoolkit::OctetArray freeText_;
    int nonceLength_ = 128;
    qltoolkit::OctetArray salt_;
    int iterationCount_ = 2;
    int owf_ = 220;
    int mac_ = 300;
    qltoolkit::OctetArray errorValue_;
    qltoolkit::OctetArray password_;
    bool protect_ = false;
    qltoolkit::OctetArray caSignCert_;
    qltoolkit::OctetArray rootCert_;
    qltoolkit::OctetArray caKmCert_;
    qltoolkit::OctetArray signCert_;
    qltoolkit::OctetArray kmCert_;
    qltoolkit::OctetArray caPubs_;
    qltoolkit::OctetArray lastMessage_;
    std::string idn_;
    bool lowMedia_ = false;
    qltoolkit::OctetArray nfcCardInfo_;
    qltoolkit::OctetArray signPrivate_;
    qltoolkit::OctetArray signPublic_;
    qltoolkit::OctetArray kmPrivate_;
    qltoolkit::OctetArray kmPublic_;
    qltoolkit::OctetArray symmetricKey_;
    qltoolkit::OctetArray randomValue_;
    // The SubjectPublicKeyInfo requested for the signing key, which the
    // issued certificate must carry.
    qltoolkit::OctetArray requestedKey_;
    qltoolkit::OctetArray requestedKmKey_;
    cmppolicy::Policy policy_;
};
