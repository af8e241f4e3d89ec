// Request bodies from any web page reach the signing manager; none of them
// may crash it, leak, or make it answer with anything but one well-formed
// HTTP answer. The web toolkit stays the real one, working in a scratch
// home folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "JsonLogMask.h"
#include "VXSIGNOPERMGR.h"

namespace {

char g_home[] = "/tmp/quellon-fuzz-XXXXXX";

void RemoveHome() {
  std::error_code ec;
  std::filesystem::remove_all(g_home, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (mkdtemp(g_home) != nullptr) {
    setenv("QUELLON_HOME", g_home, 1);
    atexit(RemoveHome);
  }
  // A password check makes the installation's keyboard key pair on first
  // use (an RSA-2048 key generation); make it here so no input is charged
  // with it against the time limit.
  static const char kWarm[] = R"({"operation":"CheckPasswdCombination","pwd":"x","options":{"seckeyboard":0}})";
  char* response = nullptr;
  VXSIGNOPERMGR::HandleOperation(nullptr, kWarm, static_cast<int>(sizeof kWarm - 1), &response);
  free(response);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::string body(reinterpret_cast<const char*>(data), size);
  char* response = nullptr;
  VXSIGNOPERMGR::HandleOperation(nullptr, body.c_str(), static_cast<int>(size), &response);
  if (response == nullptr) abort();
  static const char kHeader[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ";
  if (strncmp(response, kHeader, sizeof kHeader - 1) != 0) abort();
  const char* blank = strstr(response, "\r\n\r\n");
  if (blank == nullptr) abort();
  if (strtoul(response + sizeof kHeader - 1, nullptr, 10) != strlen(blank + 4)) abort();
  free(response);
  // The log masking reads the same text when logging is on: a password
  // sent plainly in a body that parses must never survive it.
  Json::Value request;
  if (Json::Reader().parse(body.c_str(), request, true) && request.isObject() && request["pwd"] == "hunter2") {
    std::string masked = quellon::service::MaskSecretMembers(body.c_str(), strlen(body.c_str()), "plaintext");
    if (masked.find("hunter2") != std::string::npos && body.find("hunter2") == body.rfind("hunter2")) abort();
  }
  return 0;
}
