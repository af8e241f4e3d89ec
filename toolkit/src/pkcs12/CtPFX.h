#pragma once
// CtPFX: the PKCS#12 engine. It makes PFX files from the user's key files
// and certificates (password integrity with HMAC-SHA1, keys as plain or
// 3DES-shrouded bags, certificates in a 3DES or RC2-40 container) and reads
// them back: the MAC is checked first whenever the file has one, then the
// containers are opened, every key is paired with the certificate of equal
// localKeyId, and the keys are handed back as the user's key files.
//
// One engine serves one call on one thread; all derived keys, IVs, MAC keys
// and plaintext PrivateKeyInfo live in wiping buffers.

#include "ASN1/OctetArray.h"

#include <vector>

class SafeBag;

// The password as a BMPString: each byte becomes 00 byte, then 00 00. len -1
// takes the text's length. Returns a new block of 2*len + 2 bytes (also put
// in *out and *outLen when given), or null; the caller wipes and frees it.
unsigned char* VX_asc2uni(const char* text, int len, unsigned char** out, int* outLen);

// The PKCS#12 derivation (SHA-1, u 20, v 64) of n bytes for id 1 (key),
// 2 (IV) or 3 (MAC key) over BMP password bytes; any input length. 0, or
// 3523 when an input is out of range or a buffer cannot be had.
int VX_PKCS12_key_gen_uni(const unsigned char* password, int passwordLen, const unsigned char* salt,
                          int saltLen, int id, int iterations, int n, unsigned char* out);

// Diagnostics: the bytes as "%02X" each on standard error, then a newline.
// Returns 0; nothing is written for a null or non-positive length but the
// newline.
int h__dump(unsigned char* data, int len);

class CtPFX : public CToolkitBase {
public:
    CtPFX();
    ~CtPFX() override;

    // A NULL password is refused with 3518; 0 otherwise.
    int setPFXPasswd(const char* password);

    // Key-file form: each key file opens with keyPassword; kind 0 writes
    // plain key bags, any other kind 3DES-shrouded ones. kmKey and kmCert may
    // be empty. out is written on success only.
    int MakePFX(int kind, const char* keyPassword, qltoolkit::OctetArray& signKey,
                qltoolkit::OctetArray& signCert, qltoolkit::OctetArray& kmKey, qltoolkit::OctetArray& kmCert,
                qltoolkit::OctetArray& spare, qltoolkit::OctetArray* out);
    // ENCPKCS8 form: the encrypted key files travel unchanged; the
    // certificates go into an RC2-40 container.
    int MakePFX(qltoolkit::OctetArray& signKey, qltoolkit::OctetArray& signCert, qltoolkit::OctetArray& kmKey,
                qltoolkit::OctetArray& kmCert, qltoolkit::OctetArray* out);

    int PKCS12MakeKeyBag(int kind, const char* keyPassword, qltoolkit::OctetArray& keyFile, bool second,
                         qltoolkit::OctetArray* out);
    int PKCS12MakeCertBag(qltoolkit::OctetArray& signCert, qltoolkit::OctetArray& kmCert, qltoolkit::OctetArray* out);
    // n bytes of the derivation from a NUL-terminated password (null: no
    // password bytes). 0, 3521 (no memory for the BMP form) or 3520.
    int PKCS12_Key_Generation(int id, const char* password, const unsigned char* salt, int saltLen,
                              int iterations, int n, unsigned char* out);
    // HMAC-SHA1 of data; 0 or 3420.
    int PKCS12MakeHMAC(qltoolkit::OctetArray& data, const unsigned char* key, int keyLen,
                       qltoolkit::OctetArray* out);
    // len bytes from the crypto core's DRBG; 0 or the core's code.
    int GenSalt(int len, unsigned char* buf);

    // Reads every layout the toolkit knows; keys come back as key files under
    // keyPassword (scheme 1 the PBES1-style SEED form, else PBES2 SEED-CBC).
    int ParsePFXEx(const unsigned char* keyPassword, int keyPasswordLen, qltoolkit::OctetArray& pfx,
                   qltoolkit::OctetArray* signKey, qltoolkit::OctetArray* signCert, qltoolkit::OctetArray* kmKey,
                   qltoolkit::OctetArray* kmCert, qltoolkit::OctetArray* caPubs, unsigned int scheme);
    // The ENCPKCS8 form: keys as they stand in the shrouded bags. The sixth
    // argument is not written.
    int ParsePFX(qltoolkit::OctetArray& pfx, qltoolkit::OctetArray* signKey, qltoolkit::OctetArray* signCert,
                 qltoolkit::OctetArray* kmKey, qltoolkit::OctetArray* kmCert, qltoolkit::OctetArray* spare);
    // As ParsePFXEx, with two id-data containers read as the KOSCOM layout.
    int ParsePFX(const unsigned char* keyPassword, int keyPasswordLen, qltoolkit::OctetArray& pfx,
                 qltoolkit::OctetArray* signKey, qltoolkit::OctetArray* signCert, qltoolkit::OctetArray* kmKey,
                 qltoolkit::OctetArray* kmCert, qltoolkit::OctetArray* caPubs, unsigned int scheme);
    // 0 when the MAC is right or absent; 3419 when it differs.
    int PKCS12VerifyMacData(qltoolkit::OctetArray& pfx);

    // One certificate or key found in a container.
    struct Item {
        qltoolkit::OctetArray der;    // certificate, PrivateKeyInfo or key file
        qltoolkit::OctetArray keyId;  // localKeyId value, empty when absent
        int cls = 0;                  // certificate class
    };
    struct Found {
        std::vector<Item> keys;
        std::vector<Item> certs;
    };
    struct ReaderRow;

    // The containers' decryption: an EncryptedData TLV to its plaintext.
    int PKCS12DecryptSafeContents(qltoolkit::OctetArray& encryptedData, qltoolkit::OctetArray* plain);
    // The signing and key-management certificates of a certificate
    // container (an EncryptedData TLV of one to four certificate bags); a
    // later certificate of a class replaces an earlier one, CA certificates
    // are passed over. An output without a certificate of its class is left
    // as it was.
    int PKCS12DeriveCertFromBag(qltoolkit::OctetArray& encryptedData, qltoolkit::OctetArray* signCert,
                                qltoolkit::OctetArray* kmCert);

private:
    int parse(int form, const unsigned char* keyPassword, int keyPasswordLen, qltoolkit::OctetArray& pfx,
              qltoolkit::OctetArray* signKey, qltoolkit::OctetArray* signCert, qltoolkit::OctetArray* kmKey,
              qltoolkit::OctetArray* kmCert, qltoolkit::OctetArray* caPubs, unsigned int scheme);
    int openAuthSafe(qltoolkit::OctetArray& pfx, qltoolkit::OctetArray* authSafeDer, bool* macPresent);
    int readContainer(const ReaderRow& row, qltoolkit::OctetArray& safeContents, Found& found);
    int openShrouded(const ReaderRow& row, qltoolkit::OctetArray& epki, qltoolkit::OctetArray& info);
    int readCertBag(const ReaderRow& row, SafeBag& bag, Found& found);
    int keyFile(qltoolkit::OctetArray& info, const unsigned char* password, int len, unsigned int scheme,
                qltoolkit::OctetArray& out);
    int certContainer(const char* fn, unsigned char cipherTag, qltoolkit::OctetArray& certs,
                      qltoolkit::OctetArray& contentInfo);
    int finishMake(qltoolkit::OctetArray& keyBags, qltoolkit::OctetArray& certContainerInfo, const char* emptyMsg,
                   qltoolkit::OctetArray* out);

    qltoolkit::OctetArray password_;
    bool passwordSet_ = false;
};
