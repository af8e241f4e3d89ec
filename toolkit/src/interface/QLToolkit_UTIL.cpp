// The utilities of the interface: buffer release, version text, Base64 and
// hex, whole files, the HTTP download and the directory fetch, upper-casing
// and the CP949/UTF-8 conversion. They take no context and keep no state;
// each reports by its result alone.

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SocketWait.h"
#include "interface/QLTContext.h"
#include "interface/QLToolkit.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/KeyUsage.h"
#include "rfc3280/TBSCertificate.h"
#include "util/CEncodeUtilToolkit.h"
#include "util/HTTPResponse.h"
#include "util/NetUtil.h"
#include "util/vxldap.h"

namespace {

constexpr int kCannotOpen = 3216;
constexpr int kEmptyFile = 3217;
constexpr int kShortRead = 3202;
constexpr int kShortWrite = 3218;

constexpr int kNotDecoded = 3107;
constexpr int kKeyUsageUnknown = 3066;
constexpr int kNoDirectoryHandle = 3704;
constexpr int kDirectoryBindFailed = 3705;
constexpr int kDirectorySearchFailed = 3707;
constexpr int kNothingTaken = 3708;
constexpr int kHTTPConnectFailed = 3714;
constexpr int kHTTPSendFailed = 3715;
constexpr int kHTTPBadResponse = 3716;

// Limits of the download's request: longer parts are refused, not cut.
constexpr size_t kMaxHostPart = 127;
constexpr size_t kMaxPortText = 9;
constexpr size_t kMaxEncodedPath = 511;

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 decoding values: 0..63 for the alphabet, kPad for "=", kSkip for
// every other byte (line breaks and the like are skipped).
constexpr uint8_t kPad = 64;
constexpr uint8_t kSkip = 65;

struct DecodeTable {
  uint8_t v[256];
  DecodeTable() {
    for (int i = 0; i < 256; ++i) v[i] = kSkip;
    for (int i = 0; i < 64; ++i) v[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    v[static_cast<uint8_t>('=')] = kPad;
  }
};
const DecodeTable kDecode;

// Hex digit values; 0xFF for anything else.
struct HexTable {
  uint8_t v[256];
  HexTable() {
    for (int i = 0; i < 256; ++i) v[i] = 0xFF;
    for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
      v['a' + i] = static_cast<uint8_t>(10 + i);
      v['A' + i] = static_cast<uint8_t>(10 + i);
    }
  }
};
const HexTable kHex;

size_t encodeBase64(const unsigned char* in, size_t n, char* out) {
  char* w = out;
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
    w[0] = kAlphabet[v >> 18];
    w[1] = kAlphabet[(v >> 12) & 63];
    w[2] = kAlphabet[(v >> 6) & 63];
    w[3] = kAlphabet[v & 63];
    w += 4;
  }
  size_t rest = n - i;
  if (rest) {
    uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
    w[0] = kAlphabet[v >> 18];
    w[1] = kAlphabet[(v >> 12) & 63];
    w[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    w[3] = '=';
    w += 4;
  }
  return size_t(w - out);
}

// Decodes into out (room for 3/4 of the text). Returns the byte count, or
// -1 when the text ends on a lone character of a group.
long decodeBase64(const unsigned char* t, size_t len, unsigned char* out) {
  const uint8_t* d = kDecode.v;
  unsigned char* w = out;
  size_t p = 0;
  for (;;) {
    // Whole groups of four alphabet characters, the common case.
    while (p + 4 <= len) {
      uint8_t a = d[t[p]], b = d[t[p + 1]], c = d[t[p + 2]], e = d[t[p + 3]];
      if ((a | b | c | e) & 0xC0) break;
      w[0] = uint8_t(a << 2 | b >> 4);
      w[1] = uint8_t(b << 4 | c >> 2);
      w[2] = uint8_t(c << 6 | e);
      w += 3;
      p += 4;
    }
    // A group with padding or skipped bytes in it, or the end of the text.
    uint8_t g[4];
    int k = 0;
    while (k < 4 && p < len) {
      uint8_t v = d[t[p++]];
      if (v != kSkip) g[k++] = v;
    }
    if (k == 0) return long(w - out);  // nothing but skipped bytes left
    if (k < 4) {
      // The last group, unpadded or partly padded: its characters up to
      // the first "=" carry its bytes.
      int chars = 0;
      while (chars < k && g[chars] != kPad) ++chars;
      if (chars == 1) return -1;
      if (chars >= 2) *w++ = uint8_t(g[0] << 2 | g[1] >> 4);
      if (chars == 3) *w++ = uint8_t(g[1] << 4 | g[2] >> 2);
      return long(w - out);
    }
    if (g[0] != kPad && g[1] != kPad) {
      *w++ = uint8_t(g[0] << 2 | g[1] >> 4);
      if (g[2] != kPad) {
        *w++ = uint8_t(g[1] << 4 | g[2] >> 2);
        if (g[3] != kPad) *w++ = uint8_t(g[2] << 6 | g[3]);
      }
    }
    if (g[3] == kPad) return long(w - out);  // a padded group ends the data
  }
}

// Letters and the bytes from the double quote to "9" stay; every other
// byte (space, CR, LF, "?", "=" among them) becomes "%" and two lower-case
// hex digits, so no text of the URL can end the request line.
std::string UrlEncode(const char* in) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in); *p != 0; ++p) {
    unsigned char c = *p;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x22 && c <= 0x39)) {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0x0F]);
    }
    if (out.size() > kMaxEncodedPath) break;  // refused by the caller
  }
  return out;
}

// The key-usage text of a certificate: a fixed text in *text, or none (a
// certificate without a keyUsage extension). 0, 3107 for what does not
// decode, 3066 for a key usage of another class.
int GetCertKeyUsageFromCert(const unsigned char* cert, int len, const char** text) {
  *text = nullptr;
  qltoolkit::OctetArray der(cert, len);
  Certificate c;
  TBSCertificate tbs;
  if (c.doASNDecoding(der) != 0 || tbs.doASNDecoding(c.getTbsCertificate()) != 0) return kNotDecoded;
  if (!tbs.getExtensionsPresent()) return 0;
  Extensions exts;
  if (exts.doASNDecoding(tbs.getExtensions()) != 0) return kNotDecoded;
  for (int i = 0; i < exts.getCounter(); ++i) {
    Extension e;
    if (e.doASNDecoding(exts.getExtension(i)) != 0) return kNotDecoded;
    if (strcmp(e.getExtnID(), "2.5.29.15") != 0) continue;
    KeyUsage ku;
    if (ku.doASNDecoding(e.getExtnValue()) != 0) return kNotDecoded;
    switch (ku.getKeyUsageValue()) {
      case KeyUsage_signature:
        *text = "digitalSignature,nonRepudiation";
        return 0;
      case KeyUsage_CA:
        *text = "keyCertSign,cRLSign";
        return 0;
      case KeyUsage_encipherment:
        *text = "keyEncipherment";
        return 0;
      default:
        return kKeyUsageUnknown;
    }
  }
  return 0;
}

// The attribute a directory fetch asks for, and the key-usage text a
// certificate value must have (types 91 and 92); no attribute: all.
struct DirectoryType {
  int type;
  const char* attribute;
  const char* keyUsage;
};
const DirectoryType kDirectoryTypes[] = {
    {91, "userCertificate", "digitalSignature,nonRepudiation"},
    {92, "userCertificate", "keyEncipherment"},
    {93, "caCertificate", nullptr},
    {94, "certificateRevocationList", nullptr},
    {95, "authorityRevocationList", nullptr},
};

// Replaces *out by a copy of the value (2 spare zero bytes); false when
// memory ran out.
bool TakeValue(const berval* v, unsigned char** out, int* outLen) {
  if (v->bv_len > size_t(INT_MAX) - 2) return false;
  unsigned char* b = static_cast<unsigned char*>(calloc(size_t(v->bv_len) + 2, 1));
  if (b == nullptr) return false;
  if (v->bv_len > 0) memcpy(b, v->bv_val, size_t(v->bv_len));
  free(*out);
  *out = b;
  *outLen = int(v->bv_len);
  return true;
}

}  // namespace

extern "C" {

QL_EXPORT int QLT_API_Free(void** p) {
  if (p == nullptr) return 0;
  free(*p);
  *p = nullptr;
  return 0;
}

QL_EXPORT int QLT_API_GetInfo(char** out) {
  if (out == nullptr || *out != nullptr) return qlt::kInvalidInput;
  char* b = static_cast<char*>(calloc(10, 1));
  if (b == nullptr) return qlt::kNoMemory;
  memcpy(b, "V2.0.3.0", 8);
  *out = b;
  return 0;
}

QL_EXPORT int QLT_UTIL_Base64Encode(const unsigned char* data, int len, char** out) {
  if (data == nullptr || len <= 0 || out == nullptr) return qlt::kInvalidInput;
  size_t n = size_t(len);
  size_t text = (n + 2) / 3 * 4;
  size_t size = 2 * n + 2;
  if (size < text + 2) size = text + 2;
  char* b = static_cast<char*>(calloc(size, 1));
  if (b == nullptr) return qlt::kNoMemory;
  encodeBase64(data, n, b);
  *out = b;
  return 0;
}

QL_EXPORT int QLT_UTIL_Base64Decode(const char* text, unsigned char** out, int* outLen) {
  if (text == nullptr || out == nullptr || outLen == nullptr) return qlt::kInvalidInput;
  size_t len = strlen(text);
  if (len > size_t(INT_MAX) - 3) return qlt::kInvalidInput;
  unsigned char* b = static_cast<unsigned char*>(calloc(len + 3, 1));
  if (b == nullptr) return qlt::kNoMemory;
  *out = b;
  long n = decodeBase64(reinterpret_cast<const unsigned char*>(text), len, b);
  if (n < 0) return -1;
  *outLen = int(n);
  return 0;
}

QL_EXPORT int QLT_UTIL_HexStringToBin(const char* hex, unsigned char** out, int* outLen) {
  if (hex == nullptr) return -1;
  if (out == nullptr || outLen == nullptr) return qlt::kInvalidInput;
  size_t len = strlen(hex);
  if (len > size_t(INT_MAX) - 1) return -1;
  size_t n = (len + 1) / 2;
  const uint8_t* h = kHex.v;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(hex);
  unsigned char* b = static_cast<unsigned char*>(calloc(n + 2, 1));
  if (b == nullptr) return qlt::kNoMemory;
  // Text of odd length reads as if it began with a "0".
  size_t i = 0, o = 0;
  uint8_t bad = 0;
  if (len & 1) {
    bad |= h[t[0]];
    b[o++] = h[t[0]];
    i = 1;
  }
  for (; i < len; i += 2) {
    uint8_t hi = h[t[i]], lo = h[t[i + 1]];
    bad |= hi | lo;
    b[o++] = uint8_t(hi << 4 | (lo & 0x0F));
  }
  if (bad & 0xF0) {
    free(b);
    return -1;
  }
  *out = b;
  *outLen = int(n);
  return 0;
}

QL_EXPORT int QLT_UTIL_BinToHexString(const unsigned char* data, int len, char** out) {
  if (out == nullptr || len < 0 || (data == nullptr && len > 0)) return qlt::kInvalidInput;
  size_t n = size_t(len);
  char* b = static_cast<char*>(calloc(2 * n + 5, 1));
  if (b == nullptr) return qlt::kNoMemory;
  // Indexed in size_t: 2 x len passes INT_MAX from 1 GiB of input on.
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    b[2 * i] = kDigits[data[i] >> 4];
    b[2 * i + 1] = kDigits[data[i] & 0x0F];
  }
  *out = b;
  return 0;
}

QL_EXPORT int QLT_UTIL_ReadFile(const char* path, unsigned char** out, int* outLen) {
  if (path == nullptr || out == nullptr || outLen == nullptr) return qlt::kInvalidInput;
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return kCannotOpen;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(f);
    return kCannotOpen;
  }
  if (st.st_size > off_t(INT_MAX) - 2) {  // lengths cross the interface as int
    fclose(f);
    return kShortRead;
  }
  int size = int(st.st_size);
  *outLen = size;
  if (size == 0) {
    fclose(f);
    return kEmptyFile;
  }
  unsigned char* b = static_cast<unsigned char*>(calloc(size_t(size) + 2, 1));
  if (b == nullptr) {
    fclose(f);
    return qlt::kNoMemory;
  }
  *out = b;
  size_t got = fread(b, 1, size_t(size), f);
  fclose(f);
  return got == size_t(size) ? 0 : kShortRead;
}

QL_EXPORT int QLT_UTIL_WriteFile(const char* path, const unsigned char* data, int len) {
  if (path == nullptr || len < 0 || (data == nullptr && len > 0)) return qlt::kInvalidInput;
  FILE* f = fopen(path, "wb");
  if (f == nullptr) return kCannotOpen;
  size_t put = len > 0 ? fwrite(data, 1, size_t(len), f) : 0;
  int closed = fclose(f);
  return put == size_t(len) && closed == 0 ? 0 : kShortWrite;
}

QL_EXPORT int QLT_UTIL_RemoveFile(const char* path) {
  if (path == nullptr) return qlt::kInvalidInput;
  if (unlink(path) == 0 || errno == ENOENT) return 0;
  return kCannotOpen;
}

QL_EXPORT int QLT_UTIL_HTTPDownloadFile(const char* url, unsigned char** out, int* outLen) {
  if (url == nullptr || out == nullptr || outLen == nullptr) return qlt::kInvalidInput;
  const char* scheme = strstr(url, "://");
  if (scheme == nullptr) return qlt::kInvalidInput;
  const char* hostStart = scheme + 3;
  const char* slash = strchr(hostStart, '/');
  if (slash == nullptr || size_t(slash - hostStart) > kMaxHostPart) return qlt::kInvalidInput;
  std::string host(hostStart, size_t(slash - hostStart));
  int port = 80;
  size_t colon = host.find(':');
  if (colon != std::string::npos) {
    std::string digits = host.substr(colon + 1);
    if (digits.empty() || digits.size() > kMaxPortText || digits.find_first_not_of("0123456789") != std::string::npos)
      return qlt::kInvalidInput;
    long p = strtol(digits.c_str(), nullptr, 10);
    if (p < 1 || p > 65535) return qlt::kInvalidInput;
    port = int(p);
    host.resize(colon);
  }
  const char* path = slash + 1;
  std::string encoded = UrlEncode(path);
  if (encoded.size() > kMaxEncodedPath) return qlt::kInvalidInput;
  std::string request = std::string("GET ") + (path[0] == '/' ? "" : "/") + encoded + " HTTP/1.0\n\n";

  int sock = -1;
  if (qltoolkit::CNetUtil::Connect(&sock, &host[0], port) != 0) return kHTTPConnectFailed;
  if (qltoolkit::CNetUtil::Send(&sock, &request[0], int(request.size())) < 0) {
    qltoolkit::CNetUtil::Close(&sock);
    return kHTTPSendFailed;
  }
  qltoolkit::CSocketSource src(sock);
  unsigned char* body = nullptr;
  size_t length = 0;
  int r = qltoolkit::CHTTPResponse::Read(src, &body, &length);
  qltoolkit::CNetUtil::Close(&sock);
  if (r != 0) return kHTTPBadResponse;
  *out = body;
  *outLen = int(length);
  return 0;
}

QL_EXPORT int QLT_UTIL_GetDataFromLDAP(const char* host, int port, int type, const char* dn, unsigned char** out,
                                       int* outLen) {
  if (host == nullptr || out == nullptr || outLen == nullptr) return qlt::kInvalidInput;
  const DirectoryType* want = nullptr;
  for (const DirectoryType& t : kDirectoryTypes)
    if (t.type == type) want = &t;
  char* one[2] = {want != nullptr ? const_cast<char*>(want->attribute) : nullptr, nullptr};
  char** attrs = want != nullptr ? one : nullptr;

  ldap* ld = VX_ldap_init(const_cast<char*>(host), port);
  if (ld == nullptr) return kNoDirectoryHandle;
  if (VX_ldap_simple_bind_s(ld, nullptr, nullptr) != 0) {
    VX_ldap_unbind(ld);
    return kDirectoryBindFailed;
  }
  // The entry is named in UTF-8 on the wire. A DN that does not convert is
  // no search at all: an empty base would read the server's root entry.
  unsigned char* base = nullptr;
  int baseLen = 0;
  if (dn == nullptr || dn[0] == 0 || qltoolkit::CEncodeUtil::encodeUTF8(dn, &base, &baseLen) != 0 || baseLen <= 0) {
    free(base);
    VX_ldap_unbind(ld);
    return kDirectorySearchFailed;
  }
  ldapmsg* res = nullptr;
  char filter[] = "(objectclass=*)";
  int rc = VX_ldap_search_s(ld, reinterpret_cast<char*>(base), 0, filter, attrs, 0, &res);
  free(base);
  if (rc != 0) {
    VX_ldap_msgfree(res);
    VX_ldap_unbind(ld);
    return kDirectorySearchFailed;
  }
  bool taken = false, noMemory = false;
  for (ldapmsg* e = VX_ldap_first_entry(ld, res); e != nullptr && !noMemory; e = VX_ldap_next_entry(ld, e)) {
    berelement* ber = nullptr;
    for (char* a = VX_ldap_first_attribute(ld, e, &ber); a != nullptr; a = VX_ldap_next_attribute(ld, e, ber)) {
      berval** vals = VX_ldap_get_values_len(ld, e, a);
      VX_ldap_memfree(a);
      for (int i = 0; vals != nullptr && vals[i] != nullptr; ++i) {
        const berval* v = vals[i];
        if (v->bv_len == 4 && memcmp(v->bv_val, "NULL", 4) == 0) continue;
        if (want != nullptr && want->keyUsage != nullptr) {
          const char* ku = nullptr;
          if (v->bv_len > size_t(INT_MAX) ||
              GetCertKeyUsageFromCert(reinterpret_cast<const unsigned char*>(v->bv_val), int(v->bv_len), &ku) != 0 ||
              ku == nullptr || strcmp(ku, want->keyUsage) != 0)
            continue;
        }
        if (!TakeValue(v, out, outLen)) {
          noMemory = true;
        } else {
          taken = true;
        }
        break;
      }
      VX_ldap_value_free_len(vals);
      if (noMemory) break;
    }
    VX_ber_free(ber, 0);
  }
  VX_ldap_msgfree(res);
  VX_ldap_unbind(ld);
  if (noMemory) return qlt::kNoMemory;
  return taken ? 0 : kNothingTaken;
}

QL_EXPORT void QLT_UTIL_EndNetworkWaits(void) { quellon::net::EndWaits(); }

QL_EXPORT char* QLT_UTIL_UPPERSTRING(const char* text) {
  if (text == nullptr) return nullptr;
  size_t n = strlen(text);
  char* b = static_cast<char*>(calloc(n + 2, 1));
  if (b == nullptr) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    b[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  }
  return b;
}

QL_EXPORT int QLT_UTIL_EncodeUTF8(const char* text, unsigned char** out, int* outLen) {
  if (text == nullptr) return -1;
  return qltoolkit::CEncodeUtil::encodeUTF8(text, out, outLen);
}

QL_EXPORT int QLT_UTIL_DecodeUTF8(const unsigned char* data, int len, char** out) {
  if (data == nullptr || len <= 0) return -1;
  return qltoolkit::CEncodeUtil::decodeUTF8(data, len, out);
}

}  // extern "C"
