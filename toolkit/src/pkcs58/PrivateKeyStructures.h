#pragma once
// The structures of the user's private-key file and its PKCS#5 parameters:
// EncryptedPrivateKeyInfo and PrivateKeyInfo (PKCS#8), PBES2-params,
// PBKDF2-params and PBEParameter, and the AlgorithmIdentifier kind that
// names a key file's cipher or PBE scheme. Complex members are kept as the
// raw DER read or set; decoders return 0, 3107 (an element does not read)
// or 3114 "Wrong asnSequence count" and extend the object's trace.

#include "ASN1/asnInteger.h"
#include "ASN1/asnOctetString.h"
#include "commonasn/AlgorithmIdentifier.h"

#include <string>

// The cipher or PBE scheme of a key file.
class EncryptionAlgorithmIdentifier : public AlgorithmIdentifier {
public:
    EncryptionAlgorithmIdentifier() = default;
    ~EncryptionAlgorithmIdentifier() override = default;
};

// SEQUENCE { encryptionAlgorithm AlgorithmIdentifier, encryptedData OCTET STRING }
class EncryptedPrivateKeyInfo : public CToolkitBase {
public:
    EncryptedPrivateKeyInfo();
    explicit EncryptedPrivateKeyInfo(qltoolkit::OctetArray& der);
    ~EncryptedPrivateKeyInfo() override;

    // The algorithm is kept raw; elements after the second are ignored.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setEncryptionAlgorithm(qltoolkit::OctetArray& der);
    void setEncryptedData(qltoolkit::OctetArray& bytes) { encryptedData_.setValue(bytes); }
    qltoolkit::OctetArray& getEncryptionAlgorithm() { return encryptionAlgorithm_; }
    qltoolkit::OctetArray& getEncryptedData() { return encryptedData_.getValue(); }

private:
    qltoolkit::OctetArray encryptionAlgorithm_;
    qltoolkit::asnOctetString encryptedData_;
    qltoolkit::OctetArray encoded_;
};

// SEQUENCE { version INTEGER, privateKeyAlgorithm AlgorithmIdentifier,
//            privateKey OCTET STRING, attributes [0] IMPLICIT SET OF Attribute OPTIONAL }
class PrivateKeyInfo : public CToolkitBase {
public:
    PrivateKeyInfo();
    explicit PrivateKeyInfo(qltoolkit::OctetArray& der);
    ~PrivateKeyInfo() override;

    // Three or four elements (3114 otherwise); a fourth is kept raw
    // whatever its tag.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setVersion(int v) { version_.setIntValue(v); }
    // Appends to the algorithm DER held (empty after construction).
    void setPrivateKeyAlgorithm(qltoolkit::OctetArray& der);
    void setPrivateKey(qltoolkit::OctetArray& keyDer) { privateKey_.setValue(keyDer); }
    // The raw [0] element.
    void setAttributes(qltoolkit::OctetArray& der);
    // Kept for callers; the encoder writes attributes whenever some are held.
    void setattributesExist(bool exist) { attributesExist_ = exist; }
    int getVersion() const { return version_.getIntValue(); }
    qltoolkit::OctetArray& getPrivateKeyAlgorithm() { return privateKeyAlgorithm_; }
    // The inner key DER (RSAPrivateKey or ECPrivateKey).
    qltoolkit::OctetArray& getPrivateKey() { return privateKey_.getValue(); }
    qltoolkit::OctetArray& getAttributes() { return attributes_; }

private:
    qltoolkit::asnInteger version_;
    qltoolkit::OctetArray privateKeyAlgorithm_;
    qltoolkit::asnOctetString privateKey_;
    qltoolkit::OctetArray attributes_;
    bool attributesExist_ = false;
    qltoolkit::OctetArray encoded_;
};

// SEQUENCE { keyDerivationFunc AlgorithmIdentifier, encryptionScheme AlgorithmIdentifier }
class PBES2_params : public CToolkitBase {
public:
    PBES2_params();
    explicit PBES2_params(qltoolkit::OctetArray& der);
    ~PBES2_params() override;

    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    int setKeyDerivationFunc_Algorithm(const char* oid) { return kdf_.setAlgorithm(oid); }
    void setKeyDerivationFunc_Parameters(qltoolkit::OctetArray& der) { kdf_.setParameters(der); }
    int setEncryptionScheme_Algorithm(const char* oid) { return scheme_.setAlgorithm(oid); }
    void setEncryptionScheme_Parameters(qltoolkit::OctetArray& der) { scheme_.setParameters(der); }
    char* getKeyDerivationFunc_Algorithm() { return kdf_.getAlgorithm(); }
    qltoolkit::OctetArray& getKeyDerivationFunc_Parameters() { return kdf_.getParameters(); }
    char* getEncryptionScheme_Algorithm() { return scheme_.getAlgorithm(); }
    qltoolkit::OctetArray& getEncryptionScheme_Parameters() { return scheme_.getParameters(); }

private:
    AlgorithmIdentifier kdf_;
    AlgorithmIdentifier scheme_;
    qltoolkit::OctetArray encoded_;
};

// SEQUENCE { salt OCTET STRING, iterationCount INTEGER,
//            keyLength INTEGER OPTIONAL, prf AlgorithmIdentifier OPTIONAL }
class PBKDF2_params : public CToolkitBase {
public:
    PBKDF2_params();
    explicit PBKDF2_params(qltoolkit::OctetArray& der);
    ~PBKDF2_params() override;

    // -1 (no trace line) unless the SEQUENCE holds 2 to 4 elements; a third
    // element is always read as the keyLength, so a prf alone is refused.
    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setSalt(qltoolkit::OctetArray& salt) { salt_.setValue(salt); }
    void setIterationCount(int count) { iterationCount_.setIntValue(count); }
    void setKeyLength(int length);
    void setPrf(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getSalt() { return salt_.getValue(); }
    int getIterationCountInt() const { return iterationCount_.getIntValue(); }
    int getKeyLength() const { return keyLength_.getIntValue(); }
    bool getKeyLengthPresent() const { return keyLengthPresent_; }
    qltoolkit::OctetArray& getPrf() { return prf_; }
    bool getPrfPresent() const { return prfPresent_; }

private:
    qltoolkit::asnOctetString salt_;
    qltoolkit::asnInteger iterationCount_;
    qltoolkit::asnInteger keyLength_;
    bool keyLengthPresent_ = false;
    qltoolkit::OctetArray prf_;
    bool prfPresent_ = false;
    qltoolkit::OctetArray encoded_;
};

// SEQUENCE { salt OCTET STRING, iterationCount INTEGER }
class PBEParameter : public CToolkitBase {
public:
    PBEParameter();
    explicit PBEParameter(qltoolkit::OctetArray& der);
    ~PBEParameter() override;

    int doASNDecoding(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& doASNEncoding();

    void setSalt(qltoolkit::OctetArray& salt) { salt_.setValue(salt); }
    void setIterationCount(int count) { iterationCount_.setIntValue(count); }
    qltoolkit::OctetArray& getSalt() { return salt_.getValue(); }
    int getIterationCountInt() const { return iterationCount_.getIntValue(); }

private:
    qltoolkit::asnOctetString salt_;
    qltoolkit::asnInteger iterationCount_;
    qltoolkit::OctetArray encoded_;
};

// Wraps a raw RSA or EC private key into PrivateKeyInfo DER, optionally
// with the identity-check random value as an attribute.
class CtPrivateKeyInfo : public CToolkitBase {
public:
    CtPrivateKeyInfo();
    ~CtPrivateKeyInfo() override;

    // oid "1.3.132.0.33", "1.2.840.10045.3.1.7" or "1.3.132.0.34" names an
    // EC curve (the algorithm becomes id-ecPublicKey on it); any other OID
    // is the key algorithm with a NULL parameter. The random value, when
    // given, becomes attribute 1.2.410.200004.10.1.1.3 { BIT STRING }.
    qltoolkit::OctetArray& MakePrivateKeyInfo(const char* oid, qltoolkit::OctetArray& keyDer,
                                              const unsigned char* random, int randomLen);
    // The first element of the key's SEQUENCE as an integer: 0 for a PKCS#1
    // RSAPrivateKey, 1 for an ECPrivateKey; the decoder's code when the
    // input is not a SEQUENCE.
    int GetPriKeyAlgoInfo(qltoolkit::OctetArray& keyDer);
    // The curve OID of an ECPrivateKey: its [0] parameters when present,
    // else by the length of d (up to 28 bytes P-224, 32 P-256, 48 P-384);
    // "1.3.132.0.33" when nothing tells.
    static std::string CurveOfEcPrivateKey(qltoolkit::OctetArray& keyDer);

private:
    qltoolkit::OctetArray result_;
};
