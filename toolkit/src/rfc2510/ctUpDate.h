#pragma once
// The key-update engine: renews a certificate pair while the old signing
// certificate and its key are still valid. A general message (genm) built
// from the old certificate asks for the CA's certificates and policy, the
// general response (genp) brings them, the key update request (kur) signed
// with the old key carries the new public keys, the key update response
// (kup) brings the new certificates, and a confirmation (pkiconf) ends it.
// The engine builds and checks DER only; the driver does the TCP exchange.
//
// The genp is not authenticated (no secret is shared for an update), so
// nothing it or the kup's caPubs carry is trusted: the kup counts only when
// it is signed by the old certificate's issuer, or by a CA certificate that
// a trust root handed in by the caller (addTrustRoot) has signed. Secrets
// (old and new private keys, symmetric key, random value) are wiped on
// release.

#include "ASN1/OctetArray.h"
#include "rfc2510/CmpPolicy.h"

#include <string>
#include <vector>

class ctUpDate : public CToolkitBase {
public:
    ctUpDate();
    ~ctUpDate() override;
    ctUpDate(const ctUpDate&) = delete;
    ctUpDate& operator=(const ctUpDate&) = delete;

    // 0, or 1008 for an identity of more than 20 characters (kept empty).
    int setIdn(char* idn);
    // The certificate being renewed and its private key (crypto-core DER).
    void setCertificate(qltoolkit::OctetArray& oldCertificate, qltoolkit::OctetArray& oldPrivateKey);
    // Each 0, or 1008 for a null pointer or a length of 0 or less (the field
    // stays as it was).
    int setOldSignPrivateKey(unsigned char* bytes, int length);
    int setSignPublicKey(unsigned char* bytes, int length);
    int setSymmetricKey(unsigned char* bytes, int length);
    int setRandomValue(unsigned char* bytes, int length);
    void setHsmLowMedia() { lowMedia_ = true; }
    void setMakeKmcert() { makeKmcert_ = true; }

    // Certificates from the caller's own lists, never from a reply: a trust
    // root, and a CA certificate that may stand between a root and the
    // kup's signer. Each call adds one.
    void addTrustRoot(qltoolkit::OctetArray& rootCertificate);
    void addCACertificate(qltoolkit::OctetArray& caCertificate);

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
    const cmppolicy::Policy& getPolicy() const { return policy_; }
    bool getIsSaveDeviceHSM() const;

    // The genm from the old certificate; 0 or an error code.
    int makeGenm(qltoolkit::OctetArray* out);
    // 0 when the genp is accepted; 3604/3606 for an error reply, 3107 for an
    // unreadable reply or another body, 3621, 3622 for a nonce.
    int verifyGenp(qltoolkit::OctetArray& reply);
    int parsingFreetext();

    // The kur with new key pairs, signed with the old key; 0 or an error
    // code (3108, 3115, 3326, 3408, 3411, 3413, 3422, 3618, 3620, the
    // decoders' and the core's codes).
    int makeKur(qltoolkit::OctetArray* out);
    // 0 when the kup is accepted; 3604 error reply, 3615 refused, 3622
    // nonce, 3107 unreadable or no caPubs, 3411 unknown protection hash,
    // 3624 a protection that is not the trusted CA's signature.
    int verifyKup(qltoolkit::OctetArray& reply);

    // The pkiconf, signed with the old key while the protection flag is set;
    // 0 or the core's code.
    int makeConf(qltoolkit::OctetArray* out);
    void setProtectionExist(bool on) { protect_ = on; }

    // Step form: the new signing key lives outside the engine; the caller
    // supplies its public key (setSignPublicKey) and signatures.
    int makeKur_TbsKurProtection(unsigned char* signature, int length, qltoolkit::OctetArray* toSign,
                                 qltoolkit::OctetArray* header, qltoolkit::OctetArray* body);
    int makeKur_input(unsigned char* signature, int length, qltoolkit::OctetArray* toSign,
                      qltoolkit::OctetArray* header, qltoolkit::OctetArray* body);
    int makeKur_input2(qltoolkit::OctetArray& header, qltoolkit::OctetArray& body,
                       qltoolkit::OctetArray& signature, qltoolkit::OctetArray* out);
    void setKeys(qltoolkit::OctetArray& kmPublicKey, qltoolkit::OctetArray& kmPrivateKey,
                 qltoolkit::OctetArray& randomValue);
    // 0 with the signature OID text of the policy (room for 22 characters),
    // or -1 with the buffer unchanged.
    int getSignatureAlgorithmOID(char* oid);

    void setBlankSender();
    int setSenderRecipient();
    int setPKIHeaderMessage(qltoolkit::OctetArray* out);
    // Key type and hash id the policy names; see the source for the tables.
    int getAsymmAlgorithm();
    const char* getAsymmAlgorithmOID() const { return policy_.signAlgorithm.c_str(); }
    int getHashAlgorithm();
    int makePOPOSigningKeyInput(int keyType, qltoolkit::OctetArray& publicKey,
                                qltoolkit::OctetArray* out);
    int makePOPDigestInfo(int keyType, int hash, qltoolkit::OctetArray& publicKey,
                          qltoolkit::OctetArray* out);
    int makeDigestInfo(int keyType, int hash, qltoolkit::OctetArray& data, qltoolkit::OctetArray* out);
    int makeASNSequencePubKey(int keyType, qltoolkit::OctetArray& publicKey, qltoolkit::OctetArray* out);
    // signatureOid and keyOid need room for 64 characters; a longer OID in
    // the certificate is refused (3409).
    int getSignatureAlgorithm(qltoolkit::OctetArray& certificate, char* signatureOid, char* keyOid,
                              qltoolkit::OctetArray* issuer, qltoolkit::OctetArray* serial);
    int makeCertASNSequence(int keyType, char* keyOid, qltoolkit::OctetArray& bitString,
                            qltoolkit::OctetArray* out);
    int makeAttributeTypeAndValue(qltoolkit::OctetArray& serial, qltoolkit::OctetArray& issuer,
                                  qltoolkit::OctetArray* out);
    // hashOid needs room for 32 characters.
    int getHashAlgorithm(char* signatureOid, int* hash, int* length, char* hashOid);
    int getAsymmAlgorithm(char* signatureOid, int* keyType);
    int getEncryptedVID(char* unused, char* keyOid, qltoolkit::OctetArray* regInfo);
    int generateKeyPair_km();
    int makeAsymmEncrypt(int keyType, qltoolkit::OctetArray& data, qltoolkit::OctetArray& privateKey,
                         qltoolkit::OctetArray* out);
    int makePOPValue_km(char* signatureOid, char* keyOid, int hash, qltoolkit::OctetArray* certReq,
                        qltoolkit::OctetArray* pop);
    int makePKIProtectionDigestInfo(char* signatureOid, char* hashOid, int hash,
                                    qltoolkit::OctetArray& data, qltoolkit::OctetArray* out);

private:
    int fail(const char* fn, int code, const char* message);
    int buildHeader(const char* fn, qltoolkit::OctetArray& out);
    int freshHeaderFields(const char* fn);
    // The core's code on a failed signature unless signFailure is set.
    int signWithOldKey(const char* fn, const char* hashOid, int hash, int keyType, int signFailure,
                       qltoolkit::OctetArray& header, qltoolkit::OctetArray& body,
                       qltoolkit::OctetArray& protection);
    int encryptedVidAttribute(const char* fn, qltoolkit::OctetArray& attribute);
    int store(qltoolkit::OctetArray& header, qltoolkit::OctetArray& body,
              qltoolkit::OctetArray* protection, qltoolkit::OctetArray* out);
    int checkSigner(qltoolkit::OctetArray& signer);

    int pvno_ = 0;
    qltoolkit::OctetArray sender_;
    qltoolkit::OctetArray recipient_;
    qltoolkit::OctetArray messageTime_;
    qltoolkit::OctetArray protectionAlg_;
    qltoolkit::OctetArray senderKID_;
    qltoolkit::OctetArray recipKID_;
    qltoolkit::OctetArray transactionID_;
    qltoolkit::OctetArray senderNonce_;
    qltoolkit::OctetArray recipNonce_;
    qltoolkit::OctetArray errorValue_;
    qltoolkit::OctetArray generalInfo_;
    int nonceLength_ = 128;
    std::string infoType_;
    qltoolkit::OctetArray infoValue_;
    qltoolkit::OctetArray password_;
    qltoolkit::OctetArray salt_;
    int iterationCount_ = 2;
    int owf_ = 220;
    int mac_ = 300;
    bool protect_ = false;
    qltoolkit::OctetArray oldCert_;
    qltoolkit::OctetArray rootCert_;
    qltoolkit::OctetArray caSignCert_;
    qltoolkit::OctetArray caKmCert_;
    qltoolkit::OctetArray caPubs_;
    qltoolkit::OctetArray signCert_;
    qltoolkit::OctetArray kmCert_;
    qltoolkit::OctetArray signPrivate_;
    qltoolkit::OctetArray signPublic_;
    qltoolkit::OctetArray kmPrivate_;
    qltoolkit::OctetArray kmPublic_;
    qltoolkit::OctetArray symmetricKey_;
    qltoolkit::OctetArray oldPrivate_;
    qltoolkit::OctetArray lastMessage_;
    qltoolkit::OctetArray freeText_;
    std::string idn_;
    qltoolkit::OctetArray randomValue_;
    bool lowMedia_ = false;
    bool makeKmcert_ = false;
    cmppolicy::Policy policy_;
    std::string oldSignatureAlgorithm_;
    std::vector<qltoolkit::OctetArray> trustRoots_;
    std::vector<qltoolkit::OctetArray> caCertificates_;
};
