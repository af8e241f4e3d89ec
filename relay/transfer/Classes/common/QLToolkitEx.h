// The transfer library's way into the PKI toolkit: static wrappers that
// each open a toolkit context of their own, make one or two QLT_ calls and
// close the context again on every path, so nothing outlives a call.
//
// Outputs are copies in new calloc buffers one byte longer than the data;
// the caller releases them with Free, which wipes them first (passwords,
// keys and PFX files pass through here). The toolkit's own buffers are
// wiped before they go back to it.
//
// The transfer password is 32 bits derived from the receiver's machine
// information and the number's prefix. Phones and the peer libraries derive
// it the same way, so it stays as it is, although the relay operator, who
// is sent the machine information and the prefix's SHA-256, can derive it
// too: the keys inside the PFX keep their own PKCS#8 password.
#pragma once

#include <cstddef>

class CQLToolkitEx {
 public:
  // Wipes the first n bytes of a copy this class handed out and frees it.
  static void Free(void* p, size_t n);

  // Opens and closes a context: 0, or -1057 when the toolkit cannot be used.
  static int InitCheck(bool toolkitMode, const char* appId, const char* appKey);

  // Digest by toolkit hash id (220 SHA-1, 221 SHA-256): 0, -1057, -1041.
  static int genHash(bool toolkitMode, const char* appId, const char* appKey, int hashId, unsigned char* data,
                     int len, unsigned char** out, int* outLen);
  // `len` random bytes: 0, -1057, -1040.
  static int genRandom(bool toolkitMode, const char* appId, const char* appKey, int len, unsigned char** out);
  // A PFX under `password` around the already encrypted PKCS#8 keys (the
  // key-management pair may be absent): 0, -1 for a missing password,
  // certificate or key, -1057, -1032.
  static int makePFX(bool toolkitMode, const char* appId, const char* appKey, int cipher, unsigned char* password,
                     int pwLen, unsigned char* cert, int certLen, unsigned char* priKey, int priKeyLen,
                     unsigned char* kmCert, int kmCertLen, unsigned char* kmPriKey, int kmPriKeyLen,
                     unsigned char** out, int* outLen);
  // The four parts of a PFX, the keys still encrypted; an absent
  // key-management part comes as a 1-byte buffer with length 0. 0, -1 for a
  // missing password or PFX, -1057, -1031.
  static int parsePFX(bool toolkitMode, const char* appId, const char* appKey, unsigned char* password, int pwLen,
                      unsigned char* pfx, int pfxLen, unsigned char** cert, int* certLen, unsigned char** priKey,
                      int* priKeyLen, unsigned char** kmCert, int* kmCertLen, unsigned char** kmPriKey,
                      int* kmPriKeyLen);
  // The transfer password (8 lowercase hex characters) from the whole of
  // `info` and `salt` (the number's first 8 characters): 0, -1 for a null
  // argument, -1057, -1030.
  static int getPassword(bool toolkitMode, const char* appId, const char* appKey, const char* info,
                         const char* salt, unsigned char** out, int* outLen);
  // MAC by toolkit MAC id (311 HMAC-SHA1, 313 HMAC-SHA256): 0, -1057, -1042.
  static int genHMAC(bool toolkitMode, const char* appId, const char* appKey, int macId, unsigned char* data,
                     int dataLen, unsigned char* key, int keyLen, unsigned char** out, int* outLen);
  // Lowercase hex of `data` (2 x len characters); needs no context. 0 or -1.
  static int getBinToHexString(unsigned char* data, int len, char** out);
  // CMS SignedData with RSA and SHA-1, the content included: 0, -1057, -1062.
  static int CMSSignedData(bool toolkitMode, const char* appId, const char* appKey, unsigned char* password,
                           int pwLen, unsigned char* cert, int certLen, unsigned char* priKey, int priKeyLen,
                           unsigned char* content, int contentLen, unsigned char** out, int* outLen);

  // A password made from `data`: SHA-256 of (SHA-256 of data, then
  // kPasswordGenText), 32 bytes, in a context the caller opened; the copy
  // goes back with Free. 1008 without a context or data, -1041.
  static constexpr char kPasswordGenText[] = "QuellonRelay#v1";
  static int PasswordGen(void* ctx, unsigned char* data, int len, unsigned char** out, int* outLen);

  // These three ask PasswordGen for a password without giving it data, so
  // once their context is open they answer -1061 (-1057 when it does not
  // open); no relay flow calls them.
  static int PasswordGenOut(bool toolkitMode, const char* appId, const char* appKey, unsigned char* data, int len,
                            unsigned char** out, int* outLen);
  // -1 for a missing password or PFX (or pfxLen < 1), -1057, -1061, -1031.
  static int VeriSign_parsePFX(bool toolkitMode, const char* appId, const char* appKey, unsigned char* password,
                               int pwLen, unsigned char* pfx, int pfxLen, unsigned char** cert, int* certLen,
                               unsigned char** priKey, int* priKeyLen, unsigned char** kmCert, int* kmCertLen,
                               unsigned char** kmPriKey, int* kmPriKeyLen);
  // -1057, -1061, or the toolkit's code.
  static int VeriSignSignedData(bool toolkitMode, const char* appId, const char* appKey, unsigned char* password,
                                int pwLen, unsigned char* cert, int certLen, unsigned char* priKey, int priKeyLen,
                                unsigned char* content, int contentLen, unsigned char** out, int* outLen);
};

