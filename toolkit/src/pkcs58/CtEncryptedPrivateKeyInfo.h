#pragma once
// CtEncryptedPrivateKeyInfo: the one engine that opens and writes the
// user's private-key files. It reads three forms of PKCS#8
// EncryptedPrivateKeyInfo:
//  - PBES2 with PBKDF2 (HMAC-SHA1) and any CBC cipher of the symmetric map;
//  - the PBES1-style form, one OID naming hash and cipher: PBKDF1 derives
//    a block, the key is its head and the IV is the digest of its rest;
//  - the legacy bare SEED-CBC form (1.2.410.200004.1.4), PBES1-style with
//    the fixed IV "8642086420864208".
// It writes the PBES1-style form and PBES2. Salts and IVs come from the
// crypto core's DRBG. Passwords, derived blocks, keys and plaintexts live
// in wiping buffers. An engine serves one job on one thread.

#include "ASN1/OctetArray.h"

#include <string>

class CtEncryptedPrivateKeyInfo : public CToolkitBase {
public:
    CtEncryptedPrivateKeyInfo();
    // Reads der at once; without a password that read fails (3119), so
    // callers use the empty constructor.
    explicit CtEncryptedPrivateKeyInfo(qltoolkit::OctetArray& der);
    ~CtEncryptedPrivateKeyInfo() override;

    // A NULL or empty input leaves the password as it was; always 0.
    int setPassword(const char* text);
    int setPassword(const unsigned char* bytes, int len);
    // Salt and count for makeEncryptedPrivateKeyInfo; 3517 " Invalid salt"
    // for a NULL salt or a length below 1.
    int setParameter(const unsigned char* salt, int len, int count);
    int setPBEAlgorithmOID(const char* oid);

    // Opens a key file with the stored password; on success
    // getPrivateKeyInfo() holds the PrivateKeyInfo DER. A failed read
    // leaves an earlier result in place and keeps no plaintext of its own.
    int setEncryptedPrivateKeyInfo(qltoolkit::OctetArray& der);
    // The same read for callers that must leave the thread's crypto mode
    // as they found it: a PBES2 read switches to non-approved mode, and a
    // thread that was in approved mode is put back.
    int openKeepingApprovedMode(qltoolkit::OctetArray& der);
    qltoolkit::OctetArray& getPrivateKeyInfo() { return privateKeyInfo_; }
    // The OID of the last read (the cipher OID after a PBES2 read) or the
    // one set for writing.
    const char* getPBEAlgorithmOID() const { return pbeOid_.c_str(); }
    const qltoolkit::OctetArray& getSalt() const { return salt_; }
    int getIterationCount() const { return iterationCount_; }

    // The PBES1-style form with the stored password, salt, count and OID;
    // the derivation follows the OID's hash as the reader does. A password
    // or count the reader would refuse is refused here (3119, 1008). out is
    // written on success only.
    int makeEncryptedPrivateKeyInfo(qltoolkit::OctetArray& privateKeyInfo, qltoolkit::OctetArray* out);
    // Stores password and OID, draws an 8-byte salt, count 2048, then
    // makeEncryptedPrivateKeyInfo.
    int makeEncryptedPrivateKeyInfo_PBES1(const char* oid, const unsigned char* password, int len,
                                          qltoolkit::OctetArray& privateKeyInfo, qltoolkit::OctetArray* out);
    // PBES2: PBKDF2-HMAC-SHA1 over a fresh 8-byte salt, 2048 iterations, the
    // cipher's key length, a fresh IV; the stored fields are not touched.
    // Passwords longer than the reader takes (100 bytes) give 3119.
    int makeEncryptedPrivateKeyInfo_PBES2(const char* cipherOid, const unsigned char* password, int len,
                                          qltoolkit::OctetArray& privateKeyInfo, qltoolkit::OctetArray* out);

    // The derivations with the engine's trace lines (see pkcs58/Pbkdf.h).
    int VX_PKCS5_PBKDF1(int hashId, const unsigned char* password, int passwordLen, const unsigned char* salt,
                        int saltLen, int count, int dkLen, unsigned char* out);
    int VX_PKCS5_PBKDF2(int macId, const unsigned char* password, int passwordLen, const unsigned char* salt,
                        int saltLen, int count, int dkLen, unsigned char* out);

private:
    int readPbes2(qltoolkit::OctetArray& parameters, qltoolkit::OctetArray& encrypted);
    int readPbes1(qltoolkit::OctetArray& parameters, qltoolkit::OctetArray& encrypted);
    // PBES1-style key and IV of the OID from the password, salt and count.
    int pbes1KeyAndIv(const char* fn, const char* oid, const qltoolkit::OctetArray& salt, int count,
                      qltoolkit::OctetArray& key, qltoolkit::OctetArray& iv, int* cipher, int* mode);

    qltoolkit::OctetArray privateKeyInfo_;
    qltoolkit::OctetArray password_;
    qltoolkit::OctetArray salt_;
    int iterationCount_ = 0;
    std::string pbeOid_;
};
