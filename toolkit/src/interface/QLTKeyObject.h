// The key object of the cryptography family: a symmetric key with its IV
// and cipher settings, a key pair, or both, held between calls. Every
// buffer is a heap copy with two spare zero bytes owned by the object and
// wiped when it is replaced or released.
#pragma once

struct _KEY_OBJECT {
  unsigned char* privateKey = nullptr;   // crypto core DER form
  int privateKeyLength = 0;
  unsigned char* publicKey = nullptr;
  int publicKeyLength = 0;
  unsigned char* domainParams = nullptr;  // KCDSA parameters
  int domainParamsLength = 0;
  unsigned char* symmetricKey = nullptr;
  int symmetricKeyLength = 0;
  unsigned char* iv = nullptr;
  int ivLength = 0;
  int cipherId = 0;      // core cipher id; 0: no symmetric key
  int modeId = 0;        // core mode id 13..17
  int paddingId = 0;     // core padding id
  int keyPairType = 0;   // toolkit key-pair type; 0: no key pair
  int signatureId = 0;   // of the last sign, verify or key agreement
  int schemeOrCurve = 0;
  int asymMode = 0;      // of the last public-key encryption
};

namespace qlt {

// Wipes and frees one field, leaving it NULL with length 0.
void dropKeyField(unsigned char*& field, int& length);
// Replaces a field with a copy of n bytes (plus two zero bytes); false
// when memory runs out (the field is then empty).
bool setKeyField(unsigned char*& field, int& length, const unsigned char* data, int n);
// Wipes every field and frees the object.
void destroyKeyObject(_KEY_OBJECT* key);

}  // namespace qlt
