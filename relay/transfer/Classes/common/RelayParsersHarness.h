#pragma once
// Drives the codecs' readers of relay bodies over one input: its first byte
// picks the reader (SessionStatus with and without device buffers,
// RelayAuthCode, ErrorMessage, RepMobileInfo) and the rest is the body, in
// a heap block of exactly its size so a read past it is seen. Shared by the
// libFuzzer target and the test that replays its corpus; a broken
// invariant aborts so the fuzzer reports it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CertCourierProtocol.h"
#include "CertCourierProtocol2.h"

namespace relayfuzz {

inline void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "relay codec invariant broken: %s\n", what);
    abort();
  }
}

inline int relayParsers(const uint8_t* data, size_t size) {
  if (size < 1 || size > 70000) return 0;
  int reader = data[0] % 5;
  size_t n = size - 1;
  char* body = static_cast<char*>(malloc(n ? n : 1));
  if (!body) return 0;
  if (n) memcpy(body, data + 1, n);
  int len = int(n);
  switch (reader) {
    case 0:
    case 1: {
      // One guard byte after each 256-byte buffer's 255 usable bytes.
      char info[257], name[257];
      memset(info, 0, sizeof info);
      memset(name, 0, sizeof name);
      int type = -1, os = -1;
      bool buffers = reader == 0;
      int rc = CCertCourierProtocol2::ParseSessionStatus(body, len, &type, buffers ? info : nullptr,
                                                         buffers ? name : nullptr, &os);
      check(rc == 0 || rc == -1051, "SessionStatus gives 0 or -1051");
      check(info[255] == 0 && info[256] == 0 && name[255] == 0 && name[256] == 0, "device fields within 255 bytes");
      if (rc == 0) {
        check(type == 0x10 || type == 0x20, "TransType 0x10 or 0x20");
        if (type == 0x20) check(os >= 0x10 && os <= 0x60, "device OS 0x10 to 0x60");
      }
      break;
    }
    case 2: {
      char code[5] = {0, 0, 0, 0, 0};
      int rc = CCertCourierProtocol2::ParseRelayAuthCode(body, len, code);
      check(rc == 0 || rc == -1051, "RelayAuthCode gives 0 or -1051");
      if (rc == 0) {
        check(len == 9, "a code body is 9 bytes");
        for (int i = 0; i < 4; ++i) check(code[i] >= 0x21 && code[i] <= 0x7E, "code printable");
      } else {
        check(code[0] == 0, "nothing written for a refused code");
      }
      break;
    }
    case 3: {
      int code = 1;
      int rc = CCertCourierProtocol2::ParseErrorMessage(body, len, &code);
      if (len >= 9 && body[0] == 0x10) check(rc == code, "the code is the result");
      else check(rc == -1051 && code == 1, "a short body gives -1051 and no code");
      break;
    }
    default: {
      _transferInfo info{nullptr, nullptr, 0, 0};
      int rc = CCertCourierProtocol::ParseRecvedData(body, len, &info);
      check(rc == 0 || rc == -1010 || rc == -1044, "RepMobileInfo gives 0 or -1010");
      if (info.text) check(strlen(info.text) <= n, "text within the body");
      if (info.deviceInfo) check(strlen(info.deviceInfo) <= n, "device info within the body");
      free(info.text);
      free(info.deviceInfo);
      break;
    }
  }
  free(body);
  return 0;
}

}  // namespace relayfuzz
