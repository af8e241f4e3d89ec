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
        int bag = 0;                  // a key's index in its SafeContents
        bool shrouded = false;        // a key from a pkcs8ShroudedKeyBag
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

    // Each container reader on its own, as the layouts use it. Keys come
    // back as the user's key files under keyPassword (scheme 1 the PBES1
    // SEED form, else PBES2 SEED-CBC), placed by their bag's index in its
    // SafeContents: index 0 to the signing (or first) output, later ones to
    // the key-management (or second) output (the single-data layout places
    // shrouded keys otherwise, see there).
    // Certificates: the last of each class; CA certificates are dropped
    // except where caPubs is an output, which is then written (SEQUENCE of
    // the last root, then up to five CA certificates in file order) only
    // when one was found. An output with nothing for it is left as it was;
    // a reader that fails part way leaves what it wrote before.
    //
    // data: an id-data content (OCTET STRING TLV holding a SafeContents) of
    // plain or 3DES-shrouded key bags.
    int PKCS12DeriveKeyFromBag(qltoolkit::OctetArray& data, const unsigned char* keyPassword, int keyPasswordLen,
                               int scheme, qltoolkit::OctetArray* key0, qltoolkit::OctetArray* key1);
    // An EncryptedData TLV of one to four certificate bags; a version-1
    // certificate is taken as the signing one.
    int PKCS12DeriveCertAndCaPubsFromBag(qltoolkit::OctetArray& encryptedData, qltoolkit::OctetArray* signCert,
                                         qltoolkit::OctetArray* kmCert, qltoolkit::OctetArray* caPubs);
    // A decrypted SafeContents of one or two shrouded key bags; the keys
    // come back as PBES2 SEED-CBC key files under the PFX password (3518
    // when none is set).
    int PKCS12GetKeyFromSafeContents(qltoolkit::OctetArray& safeContents, qltoolkit::OctetArray* key0,
                                     qltoolkit::OctetArray* key1);
    // A decrypted SafeContents of one to four certificate bags; a version-1
    // certificate goes to caPubs.
    int PKCS12GetCertAndCaPubsFromSafeContents(qltoolkit::OctetArray& safeContents, qltoolkit::OctetArray* signCert,
                                               qltoolkit::OctetArray* kmCert, qltoolkit::OctetArray* caPubs);
    // The single-encrypted layout: an EncryptedData TLV of one to four plain
    // key and certificate bags; a container that does not open gives 3109.
    int IsAuthcateSafeOnlyOne(qltoolkit::OctetArray& encryptedData, int scheme, const unsigned char* keyPassword,
                              int keyPasswordLen, qltoolkit::OctetArray* signCert, qltoolkit::OctetArray* signKey,
                              qltoolkit::OctetArray* kmCert, qltoolkit::OctetArray* kmKey);
    // The single-data layout: a SafeContents DER of one to four key and
    // certificate bags. A shrouded key at index 1 is the signing key and
    // one at any other index the key-management key; a plain key bag
    // signs at index 0.
    int IsAuthcateSafeDataType(qltoolkit::OctetArray& safeContents, int scheme, const unsigned char* keyPassword,
                               int keyPasswordLen, qltoolkit::OctetArray* signCert, qltoolkit::OctetArray* signKey,
                               qltoolkit::OctetArray* kmCert, qltoolkit::OctetArray* kmKey);
    // The data-only layout: dataCount id-data contents, empty ones passed
    // over. Keys of the first content are signing keys; a key of a later
    // content is the key-management key unless its localKeyId is that of a
    // signing certificate and of no key-management certificate.
    int PKCS12GetKeyAndCert(qltoolkit::OctetArray* data, int dataCount, int scheme, const unsigned char* keyPassword,
                            int keyPasswordLen, qltoolkit::OctetArray* signCert, qltoolkit::OctetArray* signKey,
                            qltoolkit::OctetArray* kmCert, qltoolkit::OctetArray* kmKey);
    // The KOSCOM layout: two id-data contents read in turn, keys placed by
    // their index within each (so a key at index 0 of data2 replaces that
    // of data1).
    int IsKOSCOMTrue(qltoolkit::OctetArray& data1, qltoolkit::OctetArray& data2, int scheme,
                     const unsigned char* keyPassword, int keyPasswordLen, qltoolkit::OctetArray* signCert,
                     qltoolkit::OctetArray* signKey, qltoolkit::OctetArray* kmCert, qltoolkit::OctetArray* kmKey);

private:
    int parse(int form, const unsigned char* keyPassword, int keyPasswordLen, qltoolkit::OctetArray& pfx,
              qltoolkit::OctetArray* signKey, qltoolkit::OctetArray* signCert, qltoolkit::OctetArray* kmKey,
              qltoolkit::OctetArray* kmCert, qltoolkit::OctetArray* caPubs, unsigned int scheme);
    int openAuthSafe(qltoolkit::OctetArray& pfx, qltoolkit::OctetArray* authSafeDer, bool* macPresent);
    int readContainer(const ReaderRow& row, qltoolkit::OctetArray& safeContents, Found& found);
    int readDataContent(const ReaderRow& row, qltoolkit::OctetArray& content, Found& found);
    int putKey(Item& key, const unsigned char* password, int len, unsigned int scheme, qltoolkit::OctetArray* out);
    int putKeys(const ReaderRow& row, Found& found, size_t from, const unsigned char* password, int len,
                unsigned int scheme, qltoolkit::OctetArray* key0, qltoolkit::OctetArray* key1);
    void putCerts(const Found& found, qltoolkit::OctetArray* signCert, qltoolkit::OctetArray* kmCert,
                  qltoolkit::OctetArray* caPubs);
    int readCertContents(const ReaderRow& row, qltoolkit::OctetArray& safeContents, qltoolkit::OctetArray* signCert,
                         qltoolkit::OctetArray* kmCert, qltoolkit::OctetArray* caPubs);
    int readKeysAndCerts(const ReaderRow& row, qltoolkit::OctetArray& safeContents, int scheme,
                         const unsigned char* keyPassword, int keyPasswordLen, qltoolkit::OctetArray* signCert,
                         qltoolkit::OctetArray* signKey, qltoolkit::OctetArray* kmCert, qltoolkit::OctetArray* kmKey);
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
