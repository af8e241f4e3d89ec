#pragma once
// The certificate-management driver: runs one operation with a CA over one
// TCP connection (RFC 2510 TCP framing, message type 0): an initial issue,
// a key update, a revocation, or the confirmation that ends an issue or
// update whose confirmation was deferred. The engines build and check the
// messages; the driver owns the connection, wraps the private keys that
// come back under the user's password and keeps the results for its
// caller. One object serves one operation on one thread.
//
// The user's own key is opened and matched with the certificate before
// anything is sent: only the key's owner may renew or revoke, and a wrong
// password never costs the CA a transaction. A deferred operation leaves
// its connection open; the object never closes it, the caller's session
// does (issue_Conf, update_Conf).

#include "ASN1/OctetArray.h"
#include "rfc2510/ctGeneralMessage.h"
#include "rfc2510/ctRevocation.h"
#include "rfc2510/ctUpDate.h"

#include <vector>

class mainRFC2510 : public CToolkitBase {
public:
    mainRFC2510();
    ~mainRFC2510() override;
    mainRFC2510(const mainRFC2510&) = delete;
    mainRFC2510& operator=(const mainRFC2510&) = delete;

    // 0; 1008 for a text of more than 20 characters (the field stays empty).
    int setIdn(const char* idn);
    int setIPAndPort(const char* host, int port);
    int setIterationCountAndSalt(const unsigned char* salt, int length, int count);
    // The certificates the caller trusts to have issued the user's
    // certificate (its CA list) and its trust roots. A CA's signed reply
    // (rp, kup) counts only under one of these; certificates the CA sends
    // are never added to them.
    void setTrustedCertificates(const std::vector<qltoolkit::OctetArray>& caCerts,
                                const std::vector<qltoolkit::OctetArray>& roots);

    int makeCertificate(const char* referenceNumber, const char* authCode,
                        const unsigned char* password, int passwordLength, const char* pbeOid,
                        int medium, int deferred);
    int remakeCertificate(qltoolkit::OctetArray& oldCert, qltoolkit::OctetArray& encryptedKey,
                          const unsigned char* password, int passwordLength, const char* pbeOid,
                          int mode, int deferred);
    int revocationCertificate(qltoolkit::OctetArray& signCert, qltoolkit::OctetArray& kmCert,
                              qltoolkit::OctetArray& encryptedKey, const unsigned char* password,
                              int passwordLength, const char* reason);
    // transactionId: the exchange's transactionID, repeated in the
    // confirmation (may be empty).
    int issue_Conf(int sock, const char* referenceNumber, const char* authCode,
                   const unsigned char* symmetricKey, int keyLength, int kmKeyGen,
                   const qltoolkit::OctetArray& transactionId);
    int update_Conf(int sock, const unsigned char* conf, int length);
    int close_socket(int sock);

    qltoolkit::OctetArray& getSignCert() { return signCert_; }
    qltoolkit::OctetArray& getKmCert() { return kmCert_; }
    qltoolkit::OctetArray& getSignPriKey() { return signKey_; }
    qltoolkit::OctetArray& getKmPriKey() { return kmKey_; }
    qltoolkit::OctetArray& getCaPubs() { return caPubs_; }
    qltoolkit::OctetArray& getRecvMsg() { return recvMsg_; }
    qltoolkit::OctetArray& getTransactionID() { return transactionId_; }
    qltoolkit::OctetArray& getRandomValue() { return randomValue_; }
    qltoolkit::OctetArray& getUTF8Error() { return utf8Error_; }
    int getSocketId() const { return sock_; }
    int getIsKmkeygen() const { return kmKeyGen_; }
    int getAsymmAlgorithm() const { return asymmAlgorithm_; }
    int getHashAlgorithm() const { return hashAlgorithm_; }

    // Whether the PBE OID is one the key wrapping knows (the two PBES2
    // ciphers or the older scheme).
    static bool isWrappingOid(const char* oid);

private:
    struct HostRelease;
    int connect(const char* fn, const char* failText);
    // Sends one request and receives the reply's DER (type byte dropped).
    int exchange(const char* fn, qltoolkit::OctetArray& request, qltoolkit::OctetArray& reply,
                 const char* readFailText);
    int sendFrame(const char* fn, qltoolkit::OctetArray& request);
    // The CA's refusal: 3604 with its text as message, else ownCode.
    int refused(const char* fn, int line, CToolkitBase& engine, qltoolkit::OctetArray& errorText,
                int ownCode);
    // Records code with the engine's trace under this object's line (the
    // short text when the engine left none).
    int failEngine(const char* fn, int line, int code, CToolkitBase& engine, const char* trace);
    int fail(const char* fn, int line, int code, const char* trace, const char* message = nullptr);
    void closeConnection();
    void releaseHost();
    // Opens the user's key file and checks that it is the certificate's
    // key: 0 with the raw key, 3101 or 3613.
    int openOwnKey(const char* fn, qltoolkit::OctetArray& cert, qltoolkit::OctetArray& encryptedKey,
                   const unsigned char* password, int passwordLength, qltoolkit::OctetArray& rawKey);
    // The issuing CA of cert among the trusted certificates (empty when none).
    qltoolkit::OctetArray issuerOf(qltoolkit::OctetArray& cert);
    // Wraps one returned private key under the password: the PrivateKeyInfo
    // (with the identity random as attribute when there is one) encrypted
    // with the PBE OID's scheme, into out.
    int wrapKey(const char* fn, qltoolkit::OctetArray& rawKey, qltoolkit::OctetArray& signRawKey,
                int keyType, const qltoolkit::OctetArray& identityRandom,
                const unsigned char* password, int passwordLength, const char* pbeOid,
                qltoolkit::OctetArray& out);

    ctGeneralMessage issue_;
    ctUpDate update_;
    ctRevocation revocation_;
    qltoolkit::OctetArray host_;
    int port_ = 0;
    char idn_[21] = {};
    qltoolkit::OctetArray signCert_;
    qltoolkit::OctetArray kmCert_;
    qltoolkit::OctetArray kmKey_;
    qltoolkit::OctetArray signKey_;
    qltoolkit::OctetArray caPubs_;
    qltoolkit::OctetArray salt_;
    int iterationCount_ = 0;
    int sock_ = 0;
    int asymmAlgorithm_ = 0;
    int hashAlgorithm_ = 0;
    int kmKeyGen_ = 0;
    qltoolkit::OctetArray recvMsg_;
    qltoolkit::OctetArray transactionId_;
    qltoolkit::OctetArray randomValue_;
    qltoolkit::OctetArray utf8Error_;
    std::vector<qltoolkit::OctetArray> caCerts_;
    std::vector<qltoolkit::OctetArray> roots_;
    // The connection of the running flow (-1 when none); kept in sock_
    // only by a deferred flow.
    int conn_ = -1;
};
