#pragma once
// Virtual ID: VID = H(H(DER of HashContent { idn, randomNum })), carried in
// a certificate's subjectAltName as the identityData of an otherName, and
// sent encrypted to a CA in certificate requests (EncryptedVID).

#include "ASN1/OctetArray.h"
#include "commonasn/AlgorithmIdentifier.h"

#include <string>

// The hash algorithm of a VID.
class VIDHashAlgorithm : public AlgorithmIdentifier {
public:
    VIDHashAlgorithm() = default;
    ~VIDHashAlgorithm() override = default;
};

// The encryption algorithm of an EncryptedVID.
class VIDEncryptionAlgorithm : public AlgorithmIdentifier {
public:
    VIDEncryptionAlgorithm() = default;
    ~VIDEncryptionAlgorithm() override = default;
};

// identityData ::= SEQUENCE { realName UTF8String, userInfo ANY OPTIONAL }
class identityData : public CToolkitBase {
public:
    identityData() = default;
    explicit identityData(qltoolkit::OctetArray& der) { doASNDecoding(der); }
    ~identityData() override;

    // 0, or 3107 unless the input is a SEQUENCE led by a UTF8String. The
    // second element is kept as userInfo when there are exactly two.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();
    void setRealName(const char* text) { realName_ = text ? text : ""; }
    void setUserInfo(qltoolkit::OctetArray& der);
    const char* getRealName() const { return realName_.c_str(); }
    qltoolkit::OctetArray& getUserInfo() { return userInfo_; }
    bool getUserInfoPresent() const { return userInfoPresent_; }

private:
    std::string realName_;   // UTF-8
    qltoolkit::OctetArray userInfo_;
    bool userInfoPresent_ = false;
    qltoolkit::OctetArray encoded_;
};

class ctVID : public CToolkitBase {
public:
    ctVID() = default;
    ~ctVID() override = default;

    // The DER of a VID for idn and R with the hash named by hashOid (a hash
    // or hash-based signature OID). 0, 3411 for an unknown OID, or the
    // digest's code; out is untouched on failure.
    int makeVID(char* idn, qltoolkit::OctetArray& randomNum, char* hashOid,
                qltoolkit::OctetArray* vid);
    // 0 with *matched true when vid's virtualID equals H(H(idn, R)) (same
    // length and bytes), 3417 with *matched false otherwise; 5002 for an
    // empty R, 3411 for an unknown hash, decoder or digest codes (then
    // *matched is not written).
    int verifyVID(qltoolkit::OctetArray& vid, char* idn, qltoolkit::OctetArray& randomNum,
                  bool* matched);

private:
    qltoolkit::OctetArray work_;
};

// H(H(DER HashContent { idn, R })) with the core hash id. 0 or the digest's
// code; the hash input is wiped.
int vidDoubleHash(int hashId, const char* idn, qltoolkit::OctetArray& randomNum,
                  qltoolkit::OctetArray& out);

// KCAC_EncryptedContent ::= SEQUENCE { vid VID, randomNum BIT STRING }
class KCAC_EncryptedContent : public CToolkitBase {
public:
    KCAC_EncryptedContent() = default;
    explicit KCAC_EncryptedContent(qltoolkit::OctetArray& der) { doASNDecoding(der); }
    ~KCAC_EncryptedContent() override;

    // 0, or 3107 unless a SEQUENCE of two elements whose second is a BIT
    // STRING of whole bytes.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();
    void setVid(qltoolkit::OctetArray& der) { vid_ = der; }
    void setRandomNum(qltoolkit::OctetArray& bytes) { randomNum_ = bytes; }
    qltoolkit::OctetArray& getVid() { return vid_; }
    qltoolkit::OctetArray& getRandomNum() { return randomNum_; }

private:
    qltoolkit::OctetArray vid_;
    qltoolkit::OctetArray randomNum_;
    qltoolkit::OctetArray encoded_;
};

// EncryptedVID ::= SEQUENCE { version [0] INTEGER, vidHashAlg [1]
//   AlgorithmIdentifier, vidEncAlg [2], certID [3] SEQUENCE, encryptedVID
//   [4] OCTET STRING }, all EXPLICIT. The encoder writes the form the CA
// takes, [2], [3] and [4] only.
class EncryptedVID : public CToolkitBase {
public:
    EncryptedVID() = default;
    explicit EncryptedVID(qltoolkit::OctetArray& der) { doASNDecoding(der); }
    ~EncryptedVID() override = default;

    // Reads the five-element form and the three-element form the encoder
    // writes (version and hash algorithm then absent). 0, 3107 for another
    // element count or an element that does not read.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setVersion(int version) { version_ = version; }
    int setVidHashAlg(const char* oid, qltoolkit::OctetArray* parameters);
    int setVidEncAlg(const char* oid, qltoolkit::OctetArray* parameters);
    void setCertID(qltoolkit::OctetArray& der) { certID_ = der; }
    void setencryptedVID(qltoolkit::OctetArray& bytes) { encryptedVID_ = bytes; }
    int getVersion() const { return version_; }
    bool getVidHashAlgPresent() const { return vidHashAlgPresent_; }
    char* getVidHashAlg() { return vidHashAlg_.getAlgorithm(); }
    char* getVidEncAlg() { return vidEncAlg_.getAlgorithm(); }
    qltoolkit::OctetArray& getotVidHashAlg() { return vidHashAlg_.doASNEncoding(); }
    qltoolkit::OctetArray& getotVidEncAlg() { return vidEncAlg_.doASNEncoding(); }
    qltoolkit::OctetArray& getCertID() { return certID_; }
    qltoolkit::OctetArray& getEncryptedVID() { return encryptedVID_; }

private:
    int version_ = 0;
    VIDHashAlgorithm vidHashAlg_;
    bool vidHashAlgPresent_ = false;
    VIDEncryptionAlgorithm vidEncAlg_;
    qltoolkit::OctetArray certID_;
    qltoolkit::OctetArray encryptedVID_;
    qltoolkit::OctetArray encoded_;
};

class CtEncrypedVID : public CToolkitBase {
public:
    CtEncrypedVID() = default;
    ~CtEncrypedVID() override = default;

    // An EncryptedVID of idn and R for the CA whose RSA public key DER
    // (RSAPublicKey) is caPublicKey: the VID and R, PKCS#1 v1.5-encrypted.
    // 0, 3406 unknown hash, 3408 encAlgOid not rsaEncryption, or the core's
    // code; out is untouched on failure.
    int makeEncryptedVID(char* idn, qltoolkit::OctetArray& randomNum,
                         qltoolkit::OctetArray& certID, qltoolkit::OctetArray& caPublicKey,
                         char* encAlgOid, char* hashOid, qltoolkit::OctetArray* out);
    // The CA side: key is the CA's RSAPrivateKey DER. 0 with *matched set
    // to whether the decrypted VID belongs to idn and the decrypted R, or
    // a code (*matched not written): decoder codes, 3408, 3411, the core's.
    int verifyEncryptedVID(qltoolkit::OctetArray& encryptedVid, char* idn,
                           qltoolkit::OctetArray& key, bool* matched);

private:
    qltoolkit::OctetArray work_;
};
