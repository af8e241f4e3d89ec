// Opens password fields that pages protect before posting them. Vendor 0
// fields are CMS EnvelopedData to the keyboard certificate; vendor 1 fields
// are an RSA-2048 block carrying a SEED key and IV followed by SEED-CBC
// data. The key pair behind both is this installation's own: made on first
// use, kept under Library/Quellon/keyboard (files 0600, written whole), its
// private key a PKCS#8 PBES2 3DES key file under a random password. A key
// built into the program would open every installation's fields.
//
// Opened fields come back in wiping texts and are never logged.
#pragma once

#include <string>
#include <vector>

#include "QLWPError.h"
#include "QLWPSecureText.h"

namespace qlwtoolkitV2 {

class QLWPKeyboard : public QLWPError {
 public:
  QLWPKeyboard() = default;
  ~QLWPKeyboard() override;

  // The public key for vendor 1 pages: the PKCS#1 RSAPublicKey as one PEM
  // line (markers and Base64 without line breaks); empty on failure.
  std::string GetEncryptKey_RSA();
  // The keyboard certificate for vendor 0 pages, as one PEM line.
  std::string GetCertificatePEM();

  // Vendor 1, one field (the private key opened for this field only).
  void Decrypt_RSA(const char* field, QLWPSecureText& out);
  // Vendor 1, several fields on one object: the private key is opened once.
  void Decrypt_RSA_Multi(const char* field, QLWPSecureText& out);
  // Vendor 0.
  void DeEnvelopKeyboardData(const char* field, QLWPSecureText& out);

  // The keyboard folder below Library/Quellon and its files.
  static std::string Folder();

  // The step both vendor 1 forms share: an RSA block and SEED-CBC data.
  void DecryptRsaField(const QLWPSecureText& privateKey, const std::string& field, QLWPSecureText& out);

 private:
  // Loads (or on first use makes) the key material; 0 or a code.
  int Load();
  // The RSAPrivateKey DER of the keyboard pair.
  int Decrypt_RSAPriKey(QLWPSecureText& out);

  bool loaded_ = false;
  std::vector<unsigned char> certificate_;
  std::vector<unsigned char> publicKey_;
  QLWPSecureText keyFile_;
  QLWPSecureText password_;
  QLWPSecureText cachedKey_;
};

}  // namespace qlwtoolkitV2
