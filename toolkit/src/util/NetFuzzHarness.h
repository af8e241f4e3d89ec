#pragma once
// Drives the readers of peer bytes over one input from memory: the
// time-stamp, certificate-management and BER frame readers, the directory
// client's element reader with its entry, attribute and value walk, and
// the HTTP response reader. Shared by the libFuzzer targets and the test
// that replays their corpora; a broken invariant aborts so the fuzzer
// reports it.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/HTTPResponse.h"
#include "util/NetUtil.h"
#include "util/vxldap.h"

namespace netfuzz {

inline void require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "reader invariant broken: %s\n", what);
    abort();
  }
}

// The first byte picks the framing; the frames follow it back to back.
inline void frames(const unsigned char* data, size_t size) {
  if (size == 0) return;
  qltoolkit::CMemorySource src(data + 1, size - 1);
  for (int i = 0; i < 4; ++i) {
    char* m = nullptr;
    int len = -1;
    int r = data[0] % 3 == 0   ? qltoolkit::CNetUtil::ReadTSA(src, &m, &len)
            : data[0] % 3 == 1 ? qltoolkit::CNetUtil::ReadCMP(src, &m, &len)
                               : qltoolkit::CNetUtil::ReadASN(src, &m, &len);
    if (r < 0) {
      require(m == nullptr, "nothing handed out on failure");
      return;
    }
    require(m != nullptr && len >= 0 && size_t(len) <= size, "a frame is no longer than the input");
    require(m[len] == 0 && m[len + 1] == 0, "two zero bytes after the frame");
    free(m);
  }
}

// The input as a received LDAP message, walked as the directory fetch does.
inline void ldapMessage(const unsigned char* data, size_t size) {
  if (size >= 5) {
    unsigned len = 0;
    unsigned char head[5];
    memcpy(head, data, 5);
    unsigned h = VX_GetAsn(head, &len, 0);
    require(h == 0 || (h >= 2 && h <= 5), "header size");
  }
  ldapmsg* res = VX_ldap_msg_from(data, size);
  if (res == nullptr) return;
  int entries = 0;
  for (ldapmsg* e = VX_ldap_first_entry(nullptr, res); e != nullptr && entries < 64;
       e = VX_ldap_next_entry(nullptr, e), ++entries) {
    berelement* ber = nullptr;
    int attrs = 0;
    for (char* a = VX_ldap_first_attribute(nullptr, e, &ber); a != nullptr && attrs < 256;
         a = VX_ldap_next_attribute(nullptr, e, ber), ++attrs) {
      berval** v = VX_ldap_get_values_len(nullptr, e, a);
      int n = 0;
      for (; v != nullptr && v[n] != nullptr; ++n) {
        require(v[n]->bv_len <= size, "a value lies inside the message");
        require(v[n]->bv_val[v[n]->bv_len] == 0, "zero after a value");
      }
      require(n <= VX_LDAP_MAX_VALUES, "at most 15 values");
      VX_ldap_value_free_len(v);
      VX_ldap_memfree(a);
    }
    VX_ber_free(ber, 0);
  }
  VX_ldap_msgfree(res);
}

inline void httpResponse(const unsigned char* data, size_t size) {
  qltoolkit::CMemorySource src(data, size);
  unsigned char* body = nullptr;
  size_t len = 0;
  int r = qltoolkit::CHTTPResponse::Read(src, &body, &len);
  if (r != 0) {
    require(body == nullptr, "no body on failure");
    return;
  }
  require(body != nullptr && len <= size, "the body is no longer than the input");
  require(body[len] == 0 && body[len + 1] == 0, "two zero bytes after the body");
  free(body);
}

}  // namespace netfuzz
