#include "util/CComUTIL.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "ASN1/OctetArray.h"
#include "ASN1/asnUtil.h"

namespace qltoolkit {
namespace {

constexpr int kBadModulusLength = 3102;
constexpr int kNoKeyType = 3408;
constexpr int kNoSignature = 3409;
constexpr int kNoCipher = 3410;
constexpr int kNoHash = 3411;
constexpr int kNoCipherCode = 3423;

// Whole-OID comparison. A prefix test would let an entry answer for every
// longer arc that shares its digits (…4.2.1 for …4.2.10, …1.1.1 for …1.1.11).
bool sameOid(const char* oid, const char* entry) { return strcmp(oid, entry) == 0; }

template <typename Row, size_t N>
const Row* findOid(const char* oid, const Row (&rows)[N]) {
  if (oid == nullptr) return nullptr;
  for (const Row& r : rows)
    if (sameOid(oid, r.oid)) return &r;
  return nullptr;
}

struct KeyTypeRow {
  const char* oid;
  int keyType;  // 0: RSA, typed by the modulus length
};
const KeyTypeRow kKeyTypes[] = {
    {"1.2.840.113549.1.1.1", 0},  {"1.2.840.113549.1.1.7", 0},  {"1.2.840.113549.1.1.5", 0},
    {"1.2.840.113549.1.1.11", 0}, {"1.2.840.113549.1.1.12", 0}, {"1.2.840.113549.1.1.13", 0},
    {"1.2.840.113549.2.5", 0},    {"1.3.132.0.33", 543},        {"1.2.840.10045.2.1", 543},
    {"1.2.840.10045.4.1", 543},   {"1.2.840.10045.3.1.7", 544}, {"1.2.840.10045.4.3.2", 544},
    {"1.3.132.0.34", 546},  // secp384r1, the curve of the core's P-384 key pairs
};

struct SignOidRow {
  const char* oid;
  int code;
  int signature;
  int scheme;
};
const SignOidRow kSignByOid[] = {
    {"1.2.840.113549.1.1.5", 1100, 602, 32},  {"1.2.840.113549.1.1.5", 1112, 602, 32},
    {"1.2.840.113549.1.1.5", 1113, 604, 32},  {"1.2.840.113549.1.1.5", 1122, 602, 34},
    {"1.2.840.113549.1.1.5", 1123, 604, 34},  {"1.2.840.113549.1.1.11", 1100, 604, 32},
    {"1.2.840.113549.1.1.11", 1112, 602, 32}, {"1.2.840.113549.1.1.11", 1113, 604, 32},
    {"1.2.840.113549.1.1.11", 1122, 602, 34}, {"1.2.840.113549.1.1.11", 1123, 604, 34},
    {"1.2.840.10045.4.1", 732, 732, 0},       {"1.2.840.10045.4.1", 1100, 732, 0},
    {"1.2.840.10045.4.1", 734, 734, 0},       {"1.2.840.10045.4.3.2", 732, 732, 0},
    {"1.2.840.10045.4.3.2", 734, 734, 0},     {"1.2.840.10045.4.3.2", 1100, 734, 0},
};

struct CipherRow {
  const char* oid;
  int cipher, mode, keyBytes, ivBytes;
};
const CipherRow kCiphers[] = {
    {"1.2.410.200004.1.15", 440, 14, 16, 16},   {"1.2.410.200004.1.33", 440, 14, 16, 16},
    {"1.2.410.200004.1.4", 440, 14, 16, 16},    {"1.2.840.113549.1.5.3", 420, 14, 8, 8},
    {"1.2.840.113549.1.5.10", 420, 14, 8, 8},   {"1.3.14.3.2.7", 420, 14, 8, 8},
    {"1.2.410.100001.1.24", 460, 14, 16, 16},   {"1.2.410.100001.1.25", 460, 14, 16, 16},
    {"1.2.410.100001.1.20", 460, 14, 16, 16},   {"1.2.840.113549.3.7", 430, 14, 24, 8},
    {"1.2.840.113549.1.12.1.3", 430, 14, 24, 8}, {"2.16.840.1.101.3.4.1.2", 450, 14, 16, 16},
    {"1.2.410.200004.1.3", 440, 13, 16, 16},    {"1.2.410.100001.1.19", 460, 13, 16, 0},
};

struct HashRow {
  const char* oid;
  int hash, bytes;
};
// The form with a length also knows SHA-224 and the PKCS#12 3DES scheme.
const HashRow kHashesWithLength[] = {
    {"1.3.14.3.2.26", 220, 20},          {"1.2.410.200004.1.15", 220, 20},
    {"1.2.840.113549.1.5.10", 220, 20},  {"1.2.410.100001.1.24", 220, 20},
    {"1.2.840.113549.1.1.5", 220, 20},   {"1.2.410.200004.1.4", 220, 20},
    {"1.2.840.10045.4.1", 220, 20},      {"1.2.840.113549.1.12.1.3", 220, 20},
    {"2.16.840.1.101.3.4.2.4", 231, 28}, {"2.16.840.1.101.3.4.2.1", 221, 32},
    {"1.2.410.200004.1.33", 221, 32},    {"1.2.410.100001.1.25", 221, 32},
    {"1.2.840.113549.1.1.11", 221, 32},  {"1.2.840.10045.4.3.2", 221, 32},
    {"2.16.840.1.101.3.4.2.2", 222, 48}, {"1.2.840.113549.1.1.12", 222, 48},
    {"2.16.840.1.101.3.4.2.3", 223, 64}, {"1.2.840.113549.1.1.13", 223, 64},
    {"1.2.840.113549.1.1.4", 210, 16},   {"1.2.840.113549.1.5.3", 210, 16},
    {"1.2.840.113549.2.5", 210, 16},     {"1.2.410.200004.1.3", 230, 20},
};
const HashRow kHashes[] = {
    {"1.3.14.3.2.26", 220, 0},          {"1.2.410.200004.1.15", 220, 0},
    {"1.2.840.113549.1.5.10", 220, 0},  {"1.2.410.100001.1.24", 220, 0},
    {"1.2.840.113549.1.1.5", 220, 0},   {"1.2.410.200004.1.4", 220, 0},
    {"1.2.840.10045.4.1", 220, 0},      {"2.16.840.1.101.3.4.2.1", 221, 0},
    {"1.2.410.200004.1.33", 221, 0},    {"1.2.410.100001.1.25", 221, 0},
    {"1.2.840.113549.1.1.11", 221, 0},  {"1.2.840.10045.4.3.2", 221, 0},
    {"2.16.840.1.101.3.4.2.2", 222, 0}, {"1.2.840.113549.1.1.12", 222, 0},
    {"2.16.840.1.101.3.4.2.3", 223, 0}, {"1.2.840.113549.1.1.13", 223, 0},
    {"1.2.840.113549.2.5", 210, 0},     {"1.2.840.113549.1.5.3", 210, 0},
    {"1.2.410.200004.1.3", 230, 0},
};
const HashRow kHashOids[] = {
    {"1.2.840.113549.2.5", 210, 0},     {"1.3.14.3.2.26", 220, 0},
    {"2.16.840.1.101.3.4.2.1", 221, 0}, {"2.16.840.1.101.3.4.2.2", 222, 0},
    {"2.16.840.1.101.3.4.2.3", 223, 0}, {"1.2.410.200004.1.3", 230, 0},
};

struct CodeBlock {
  int firstCode;
  int cipher;
  int modes;  // codes firstCode.. in the order ECB, CBC, OFB, CFB, CTR
};
const CodeBlock kCipherCodes[] = {
    {1003, 410, 4}, {1007, 420, 4}, {1011, 430, 4}, {1021, 440, 5}, {1031, 450, 5},
    {1041, 460, 4}, {1045, 461, 4}, {1049, 451, 4}, {1061, 470, 5}, {1071, 471, 5},
    {1081, 472, 5},
};
// CTR arrived after the four classic modes for ARIA and AES-256.
const CodeBlock kCtrCodes[] = {{1053, 460, 1}, {1054, 461, 1}, {1055, 451, 1}};

struct MacRow {
  int mac, bytes;
};
const MacRow kMacLengths[] = {{300, 8},  {310, 16}, {311, 20}, {312, 28},
                              {313, 32}, {314, 48}, {315, 64}, {316, 20}};

}  // namespace

int CComUTIL::VX_GetASYMMAlgorithm(const char* oid, int modulusBytes, int* keyType) {
  const KeyTypeRow* row = findOid(oid, kKeyTypes);
  if (row == nullptr || keyType == nullptr) return kNoKeyType;
  if (row->keyType != 0) {
    *keyType = row->keyType;
    return 0;
  }
  // A modulus with its leading zero byte counts as its bit size.
  switch (modulusBytes) {
    case 128: case 129: *keyType = 511; return 0;
    case 256: case 257: *keyType = 512; return 0;
    case 384: case 385: *keyType = 513; return 0;
    case 512: case 513: *keyType = 514; return 0;
    default: return kBadModulusLength;
  }
}

int CComUTIL::VX_GetSignAlgorithm(int code, int keyType, int* signature, int* scheme) {
  if (signature == nullptr || scheme == nullptr) return kNoSignature;
  *signature = 0;
  *scheme = 0;
  static const int kRsaSignatures[5] = {601, 602, 604, 605, 606};
  if (code == 702 || code == 704 || code == 707) {
    *signature = code;
    *scheme = 32;
    return 0;
  }
  if (code == 732 || code == 734) {
    int curve = keyType == 543 ? 38 : keyType == 544 ? 39 : keyType == 546 ? 47 : 0;
    if (curve == 0) return kNoSignature;
    *signature = code;
    *scheme = curve;
    return 0;
  }
  if (code >= 1111 && code <= 1115) {
    *signature = kRsaSignatures[code - 1111];
    *scheme = 32;
    return 0;
  }
  if (code >= 1121 && code <= 1125) {
    *signature = kRsaSignatures[code - 1121];
    *scheme = 34;
    return 0;
  }
  return kNoSignature;
}

int CComUTIL::VX_GetSignAlgorithm(const char* oid, int code, int* signature, int* scheme) {
  if (signature == nullptr || scheme == nullptr) return kNoSignature;
  *signature = 0;
  *scheme = 0;
  if (oid == nullptr) return kNoSignature;
  for (const SignOidRow& r : kSignByOid) {
    if (r.code == code && sameOid(oid, r.oid)) {
      *signature = r.signature;
      *scheme = r.scheme;
      return 0;
    }
  }
  return kNoSignature;
}

int CComUTIL::VX_GetSYMMAlgorithm(const char* oid, int* cipher, int* mode) {
  const CipherRow* row = findOid(oid, kCiphers);
  if (row == nullptr || cipher == nullptr || mode == nullptr) return kNoCipher;
  *cipher = row->cipher;
  *mode = row->mode;
  return 0;
}

int CComUTIL::VX_GetSYMMAlgorithm(const char* oid, int* cipher, int* mode, int* keyBytes,
                                  int* ivBytes) {
  const CipherRow* row = findOid(oid, kCiphers);
  if (row == nullptr || cipher == nullptr || mode == nullptr || keyBytes == nullptr ||
      ivBytes == nullptr)
    return kNoCipher;
  *cipher = row->cipher;
  *mode = row->mode;
  *keyBytes = row->keyBytes;
  *ivBytes = row->ivBytes;
  return 0;
}

int CComUTIL::VX_GetSymmEncAlgMode(int code, int* cipher, int* mode) {
  if (cipher == nullptr || mode == nullptr) return kNoCipherCode;
  for (const CodeBlock& b : kCipherCodes) {
    if (code >= b.firstCode && code < b.firstCode + b.modes) {
      *cipher = b.cipher;
      *mode = 13 + (code - b.firstCode);
      return 0;
    }
  }
  for (const CodeBlock& b : kCtrCodes) {
    if (code == b.firstCode) {
      *cipher = b.cipher;
      *mode = 17;
      return 0;
    }
  }
  return kNoCipherCode;
}

int CComUTIL::VX_GetHASHAlgorithm(const char* oid, int* hash, int* hashBytes) {
  const HashRow* row = findOid(oid, kHashesWithLength);
  if (row == nullptr || hash == nullptr || hashBytes == nullptr) return kNoHash;
  *hash = row->hash;
  *hashBytes = row->bytes;
  return 0;
}

int CComUTIL::VX_GetHASHAlgorithm(const char* oid, int* hash) {
  const HashRow* row = findOid(oid, kHashes);
  if (row == nullptr || hash == nullptr) return kNoHash;
  *hash = row->hash;
  return 0;
}

int CComUTIL::VX_GetHASHAlgorithm(int hash, char* oid) {
  if (oid == nullptr) return kNoHash;
  for (const HashRow& r : kHashOids) {
    if (r.hash == hash) {
      memcpy(oid, r.oid, strlen(r.oid) + 1);
      return 0;
    }
  }
  return kNoHash;
}

int CComUTIL::VX_GetHASHAlgorithmLength(int mac, int* macBytes) {
  if (macBytes == nullptr) return kNoHash;
  for (const MacRow& r : kMacLengths) {
    if (r.mac == mac) {
      *macBytes = r.bytes;
      return 0;
    }
  }
  *macBytes = 0;
  return kNoHash;
}

long CComUTIL::stringToTime(const char* text) {
  long long seconds = 0;
  if (text == nullptr || !asnUtil::kstShortTextToSeconds(text, &seconds)) return -1;
  return static_cast<long>(seconds);
}

int CComUTIL::GetToCurrentTime(char* out) {
  if (out == nullptr) return -1;
  struct tm kst;
  asnUtil::secondsToKst(static_cast<long long>(time(nullptr)), &kst);
  char text[64];
  snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", kst.tm_year + 1900, kst.tm_mon + 1,
           kst.tm_mday, kst.tm_hour, kst.tm_min, kst.tm_sec);
  memcpy(out, text, 14);
  out[14] = '\0';
  return 0;
}

int CComUTIL::StrTime2Timet(const char* text, unsigned long long* out) {
  long long seconds = 0;
  if (text == nullptr || out == nullptr || strnlen(text, 15) != 14) return -1;
  size_t used = 0;
  struct tm fields;
  if (asnUtil::readTimeFields(text, 14, 4, &fields, &used) != 6 || used != 14) return -1;
  if (!asnUtil::kstTextToSeconds(text, 14, 4, &seconds)) return -1;
  *out = static_cast<unsigned long long>(seconds);
  return 0;
}

int CComUTIL::lengthCharToHexChar(const unsigned char* bytes, int n, char* out) {
  static const char kHex[] = "0123456789abcdef";
  if (out == nullptr) return 0;
  if (bytes == nullptr || n <= 0) {
    out[0] = '\0';
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 0x0F];
  }
  out[2 * n] = '\0';
  return n;
}

int CComUTIL::lengthHexToInt(const unsigned char* bytes, int n, int* out) {
  if (bytes == nullptr || n <= 0) return 0;
  unsigned int v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | bytes[i];
  if (out != nullptr) *out = static_cast<int>(v);
  return static_cast<int>(v);
}

void CComUTIL::WritetoLog(OctetArray& data, const char* folder, const char*, int) {
  if (folder == nullptr) return;
  time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return;
  char path[4096];
  int n = snprintf(path, sizeof path, "%s/%d%02d%02d-%02d%02d%02d.log", folder,
                   local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return;
  FILE* f = fopen(path, "a");
  if (f == nullptr) return;
  const unsigned char* bytes = data.getOctetValue();
  for (int i = 0; bytes != nullptr && i < data.getOctetLength(); ++i) fprintf(f, "%02X", bytes[i]);
  fputc('\n', f);
  fclose(f);
}

int CComUTIL::RemoveSpace(char* text) {
  if (text == nullptr) return -1;
  // Compacting in place never grows the text, so no bounded work area is
  // needed whatever the length.
  size_t w = 0;
  bool pendingBlank = false;
  for (size_t r = 0; text[r] != '\0'; ++r) {
    char c = text[r];
    if (c == '\\') continue;
    if (c == ' ') {
      pendingBlank = w > 0;
      continue;
    }
    if (pendingBlank) text[w++] = ' ';
    pendingBlank = false;
    text[w++] = c;
  }
  text[w] = '\0';
  return 0;
}

}  // namespace qltoolkit

int VX_MakeDirectory(char*) { return 0; }
void _VX_SimsaLog(char*, ...) {}
void _VX_SimsaBinLog(char*, char*, char*, int) {}
void _VX_SimsaBerLog(char*, char*, int) {}
