// The PKI toolkit work of the certificate stores, the lists and the secure
// keyboard, each a short session wrapper of its own (QLWPQLToolkit): reading a certificate's facts,
// testing a key file's password, opening a PFX, Base64, and the key-pair,
// RSA, SEED and envelope steps of the keyboard fields. Failures hand back
// the PKI toolkit's own code and English text, which callers record.
#pragma once

#include <string>
#include <vector>

#include "QLWPSecureText.h"

namespace qlwtoolkitV2 {
namespace storepki {

// A failure inside the PKI toolkit: its code and message.
struct PKIError {
  int code = 0;
  std::string text;
};

// What the store and the lists read of a certificate. DNs are UTF-8.
struct CertFacts {
  std::string subjectDN;
  std::string issuerDN;
  std::string serial;
  std::string policy;
  std::string notBefore;
  std::string notAfter;
  int expireDays = 0;
};

// Parses the certificate and reads every fact; 0 or the PKI toolkit's code.
int ReadCertFacts(const std::vector<unsigned char>& der, CertFacts& out, PKIError& err);

// The subject DN alone; 0 or the PKI toolkit's code.
int ReadSubjectDN(const std::vector<unsigned char>& der, std::string& dn, PKIError& err);

// What the CA lookups read of a certificate: the authority key identifier
// and the authority certificate serial number as CA files are named after
// them, and the policy text that gives the CA code.
struct AuthorityFacts {
  std::string keyId;
  std::string serial;
  std::string policy;
};
// 0 or the PKI toolkit's code; *parsed tells whether the certificate itself
// could be read (a failure after that is one of the getters'). The policy is
// read only withPolicy.
int ReadAuthorityFacts(const std::vector<unsigned char>& der, bool withPolicy, AuthorityFacts& out, bool* parsed,
                       PKIError& err);

// The certificate of the CA that issued userCert, or with wantRoot of its
// root CA, from the directory server; 0 or the PKI toolkit's code.
int FetchCACertificate(bool wantRoot, const std::vector<unsigned char>& userCert, std::vector<unsigned char>& out,
                       PKIError& err);

// True when der is one whole DER certificate that the PKI toolkit reads,
// with nothing after it.
bool IsWholeCertificate(const std::vector<unsigned char>& der);

// Opens the key file with the password and drops the key at once; 0 or the
// PKI toolkit's code (a wrong password among them).
int TestKeyPassword(const std::string& password, const std::string& keyFile, PKIError& err);

// The parts of a PFX, the keys as key files under the PFX password.
struct PfxParts {
  std::vector<unsigned char> signCert;
  std::vector<unsigned char> kmCert;
  QLWPSecureText signKey;
  QLWPSecureText kmKey;
};
// 0, 43010000 for a wrong password, 44060000 for any other failure (the
// PKI toolkit's code and text in err).
int OpenPfx(const std::vector<unsigned char>& pfx, const std::string& password, PfxParts& out, PKIError& err);

// Standard Base64 (characters outside the alphabet skipped); false when no
// bytes come out.
bool Base64Decode(const std::string& text, std::vector<unsigned char>& out);
std::string Base64Encode(const unsigned char* data, size_t length);

// ---- Secure keyboard ------------------------------------------------------

// A new RSA-2048 pair: the RSAPrivateKey and RSAPublicKey DER.
int GenerateRsa2048(QLWPSecureText& privateKey, std::vector<unsigned char>& publicKey, PKIError& err);
// RSA PKCS#1 v1.5 with SHA-256 over data.
int SignSha256(const QLWPSecureText& privateKey, const std::vector<unsigned char>& publicKey,
               const std::vector<unsigned char>& data, std::vector<unsigned char>& signature, PKIError& err);
// The key as a PKCS#8 key file: PBES2, PBKDF2-HMAC-SHA1, 3DES-CBC.
int WriteKeyFile3DES(const std::string& password, const QLWPSecureText& privateKey, std::vector<unsigned char>& out,
                     PKIError& err);
// The RSAPrivateKey DER inside a key file.
int OpenKeyFile(const std::string& password, const std::vector<unsigned char>& keyFile, QLWPSecureText& privateKey,
                PKIError& err);
// RSAES-PKCS1-v1_5 decryption of one block.
int RsaDecrypt(const QLWPSecureText& privateKey, const std::vector<unsigned char>& publicKey,
               const unsigned char* block, size_t length, QLWPSecureText& plain, PKIError& err);
// SEED-CBC with PKCS#5 padding.
int SeedCbcDecrypt(const unsigned char key[16], const unsigned char iv[16], const unsigned char* data, size_t length,
                   QLWPSecureText& plain, PKIError& err);

// The content of a CMS EnvelopedData (Base64 text) addressed to the
// certificate whose private key is the key file.
int OpenEnvelope(const std::string& envelopedB64, const std::string& password,
                 const std::vector<unsigned char>& certificate, const std::vector<unsigned char>& keyFile,
                 QLWPSecureText& content, PKIError& err);

}  // namespace storepki
}  // namespace qlwtoolkitV2
