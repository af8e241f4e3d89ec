// The relay manager's fuzz harness, shared by the fuzz target and the test
// that replays its corpus: any body gets one well-formed HTTP answer, and
// every text the relay client handed out goes back to it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "RelayCallsStandIn.h"
#include "TAVROOPERMGR.h"

namespace tavrofuzz {

inline int run(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  RelayCalls::Install(&relaystandin::Calls());
  auto& st = relaystandin::state();
  st.calls.clear();
  st.outstanding = 0;
  st.script = {};
  st.script.rc = size % 3 == 0 ? 0 : -1207;
  st.script.msg = size % 2 ? "ok" : "\xC4\xC1\xC5\xD8\xBD\xBA\xC6\xAE";  // CP949 text
  for (const char* n : {"senderInfo", "certnum", "qr", "deviceinfo", "devicename", "pfxpwd", "cert", "pri", "kmcert",
                        "kmpri", "pfx"}) {
    st.script.out[n] = std::string("out-") + n;
  }
  std::string body(reinterpret_cast<const char*>(data), size);
  char* response = nullptr;
  TAVROOPERMGR::HandleOperation(nullptr, body.c_str(), static_cast<int>(size), &response);
  if (response == nullptr) abort();
  static const char kHeader[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ";
  if (strncmp(response, kHeader, sizeof kHeader - 1) != 0) abort();
  const char* blank = strstr(response, "\r\n\r\n");
  if (blank == nullptr) abort();
  if (strtoul(response + sizeof kHeader - 1, nullptr, 10) != strlen(blank + 4)) abort();
  free(response);
  if (st.outstanding != 0) abort();
  if (st.calls.size() > 1) abort();
  RelayCalls::Install(nullptr);
  return 0;
}

}  // namespace tavrofuzz
