// Operation requests of the front-end tests: one JSON request on /vxsign over
// a connection of its own, and a password protected with the service's
// keyboard key as a page's keyboard module sends it.
#pragma once

#include <json/json.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <string>

#include "../../webtoolkit/src/StoreTestSupport.h"
#include "tests/ServiceTestSupport.h"

namespace svctest {

// The key request of keyboard vendor 1, its option where pages put it.
constexpr char kKeyboardKeyRequest[] =
    R"({"sessionID":"s","operation":"GetCertForKeyboardEncrypt","options":{"seckeyboard":1}})";

inline Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v, false);
  return v;
}

inline std::string CompactJson(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, v);
}

// The answer to one request body; null when none came. `waitSeconds`
// replaces the client's usual read wait (for operations that make an RSA
// key, which a sanitizer build on a loaded machine takes longer over).
inline Json::Value AskOperation(int port, const std::string& body, int waitSeconds = 0) {
  TlsClient c;
  if (!c.Connect(port)) return Json::Value();
  if (waitSeconds > 0) {
    timeval wait{waitSeconds, 0};
    setsockopt(c.Fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  if (!c.Send(Post("/vxsign", body))) return Json::Value();
  return ParseJson(BodyOf(c.ReadResponse()));
}

inline Json::Value AskOperation(int port, const Json::Value& request, int waitSeconds = 0) {
  return AskOperation(port, CompactJson(request), waitSeconds);
}

// `text` protected for keyboard vendor 1 with the service's key (by
// webtoolkit/testdata/keyboard_field.py), the key kept in `keyFile`. The
// first key request makes the installation's key pair, which can take longer
// than the client waits on a loaded machine: the request is asked again.
inline std::string KeyboardField(int port, const std::string& keyFile, const std::string& text,
                                 const std::string& keyRequest = kKeyboardKeyRequest) {
  Json::Value key;
  for (int attempt = 0; attempt < 4 && !key.isMember("pub"); ++attempt) key = AskOperation(port, keyRequest);
  EXPECT_EQ(0, key["resultCode"].asInt()) << key.toStyledString();
  qlwtoolkitV2::storetest::Spit(keyFile, key["pub"].asString());
  return qlwtoolkitV2::storetest::Shell(std::string(QUELLON_PYTHON) + " " + QUELLON_SOURCE_DIR +
                                        "/webtoolkit/testdata/keyboard_field.py rsa " + keyFile + " '" + text + "'");
}

}  // namespace svctest
