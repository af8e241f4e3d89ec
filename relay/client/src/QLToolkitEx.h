// The relay client's way into the PKI toolkit: static wrappers that each
// open a toolkit context, make one or two QLT_ calls and close the context
// on every path. Results are 0 or the toolkit's code unless a wrapper says
// otherwise; -1063 is an empty input (a null pointer or a length below 1).
//
// Outputs are the toolkit's own buffers. Passwords, keys and PFX files are
// released with Free, which wipes them before the toolkit frees them; other
// outputs may go to QLT_API_Free directly.
//
// The transfer password is 32 bits derived from this machine's information
// and the number's prefix, as the phones and the peer libraries derive it;
// the relay operator, who sees both, can derive it as well, which is why
// the keys inside the PFX keep their own PKCS#8 password.
#pragma once

class QLTEX {
 public:
  // Wipes `len` bytes of a buffer a wrapper handed out (the whole text when
  // `len` is below 1) and gives it back to the toolkit; *p becomes null.
  static void Free(void** p, int len);

  static int GenHash(int hashId, unsigned char* data, int len, unsigned char** out, int* outLen);
  // The transfer password: PBKDF2-HMAC-SHA1 over at most 255 characters of
  // `info`, salted with the first 8 characters of `certNum`, 512
  // iterations, 4 bytes as 8 lowercase hex characters.
  static int GetPassword(const char* info, const char* certNum, char** out, int* outLen);
  // A PFX around the already encrypted PKCS#8 keys, SEED for the
  // certificates' bag; the key-management pair may be null.
  static int MakePFX(unsigned char* password, int pwLen, unsigned char* cert, int certLen, unsigned char* priKey,
                     int priKeyLen, unsigned char* kmCert, int kmCertLen, unsigned char* kmPriKey, int kmPriKeyLen,
                     unsigned char** out, int* outLen);
  static int ParsePFX(unsigned char* pfx, int pfxLen, unsigned char* password, int pwLen, unsigned char** cert,
                      int* certLen, unsigned char** priKey, int* priKeyLen, unsigned char** kmCert, int* kmCertLen,
                      unsigned char** kmPriKey, int* kmPriKeyLen);
  // -1300 when the toolkit fails.
  static int GetBase64Encode(unsigned char* data, int len, char** out);
  // -1301 when the toolkit fails.
  static int GetBase64Decode(char* text, unsigned char** out, int* outLen);
  static int GetBinToHexString(unsigned char* data, int len, char** out);
  // The QR check key: PBKDF2-HMAC-SHA1, 16 iterations, 8 bytes.
  static int CreatePBKDF(char* password, int pwLen, unsigned char* salt, int saltLen, unsigned char** out,
                         int* outLen);
  // -1 for empty data.
  static int GenerateMac(int macId, char* data, int dataLen, unsigned char* key, int keyLen, unsigned char** out,
                         int* outLen);
  static int GetRandom(int len, unsigned char** out);
  // CMS SignedData of `content` signed with the certificate and its
  // encrypted private key under `password` (QLT_CMS_SignedData's algorithm
  // and type codes); -1063 when any of the four inputs is empty.
  static int GetSignedData(int signAlg, int type, const unsigned char* cert, int certLen,
                           const unsigned char* priKey, int priKeyLen, const unsigned char* password, int pwLen,
                           const unsigned char* content, int contentLen, unsigned char** out, int* outLen);
  // Decrypts `data` with the cipher id's key and IV, PKCS#7 padding
  // removed; the plaintext goes back with Free.
  static int BlockDecrypt(int cipherId, unsigned char* key, int keyLen, unsigned char* iv, int ivLen, char* data,
                          int dataLen, char** out, int* outLen);
};

