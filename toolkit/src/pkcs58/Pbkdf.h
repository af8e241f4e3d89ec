#pragma once
// Password-based key derivation of PKCS#5 (RFC 8018) over the crypto
// core's hash and MAC ids. Both write dkLen bytes into out on success only
// and wipe every intermediate value.

namespace qlpbkdf {

// PBKDF1 with hash 210 MD5, 220 SHA-1, 230 HAS-160, 221 SHA-256,
// 222 SHA-384 or 223 SHA-512. 0; 3426 for another hash or a dkLen above
// the digest length; 1008 for count or dkLen below 1; a digest's code.
int pbkdf1(int hashId, const unsigned char* password, int passwordLen, const unsigned char* salt,
           int saltLen, int count, int dkLen, unsigned char* out);

// PBKDF2 with the HMAC of macId (311 HMAC-SHA1 and 313 HMAC-SHA256 keep the
// keyed inner and outer hash states, so each iteration costs two
// compressions; other MAC ids go through the core's MAC call). 0; 3411 for
// a MAC id without a length; 1008 for count or dkLen below 1; a MAC's code.
int pbkdf2(int macId, const unsigned char* password, int passwordLen, const unsigned char* salt,
           int saltLen, int count, int dkLen, unsigned char* out);

} // namespace qlpbkdf
