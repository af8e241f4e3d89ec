// A recording stand-in for the relay client, for the relay manager's tests
// and its fuzz target: each call is written down with its arguments, answers
// the result and message set in Script(), and hands out calloc'd copies of
// the scripted outputs, which the manager must give back through Free.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "RelayCalls.h"

namespace relaystandin {

struct Call {
  std::string name, tid;
  std::vector<std::string> texts;  // string arguments in order
  std::vector<int> ints;           // int arguments in order
  // Copied only by the calls that pass a typed number (VerifyCertNum, SendReceiverInfo,
  // ConnectSmartphone); for the others it stays value-initialized.
  encTextInfo info{};              // the typed number, when the call takes one
};

// What every call answers until a test changes it: Answer returns rc and copies msg into the
// caller's message buffer.
struct Script {
  int rc = 0;
  std::string msg = "ok";
  // Out looks the output name up here; for a name not present it writes nothing, so the caller's
  // pointer keeps whatever it held before the call.
  std::map<std::string, std::string> out;  // output name -> text (absent: left null)
  // Written into the out-parameters: transType and deviceOs by AsyncWaitForReceiver, phoneKind and
  // direction by ConnectSmartphone.
  int transType = 0, deviceOs = 0, phoneKind = 0, direction = 0;
  std::string password;  // copied into ImportCert2's buffer
};

struct State {
  Script script;
  std::vector<Call> calls;
  // Out raises it for each buffer it allocates, and Free lowers it only for a non-null pointer, so
  // after the manager has given back every output a test can expect 0.
  int outstanding = 0;  // handed out and not yet freed
};

inline State& state() {
  static State s;
  return s;
}

// Records the call before answering, so a call is listed even when rc is a failure; a null tid is
// recorded as an empty string.
inline int Answer(const char* name, const char* tid, char* msg, std::vector<std::string> texts = {},
                  std::vector<int> ints = {}, const encTextInfo* info = nullptr) {
  Call c;
  c.name = name;
  c.tid = tid ? tid : "";
  c.texts = std::move(texts);
  c.ints = std::move(ints);
  if (info) c.info = *info;
  state().calls.push_back(c);
  if (msg) {
    // Copies at most 255 bytes of the scripted message into the caller's buffer.
    std::strncpy(msg, state().script.msg.c_str(), 255);
  }
  return state().script.rc;
}

// Allocates one byte more than the text and zeroes it all, so the copy is terminated; "abc", for
// example, gets 4 bytes with the last one zero.
inline void Out(const char* name, char** p) {
  auto it = state().script.out.find(name);
  if (!p || it == state().script.out.end()) return;
  *p = static_cast<char*>(calloc(it->second.size() + 1, 1));
  std::memcpy(*p, it->second.data(), it->second.size());
  ++state().outstanding;
}

// Capture-free lambdas convert to plain function pointers, so they can fill the table; they must
// stay in the same order as the RelayCalls fields.
inline const RelayCalls& Calls() {
  static const RelayCalls calls = {
      [](const char* tid, const char* host, int port, const char* id, const char* key, char* msg) {
        return Answer("Initialize", tid, msg, {host, id, key}, {port});
      },
      [](const char* tid, char* msg) { return Answer("Finalize", tid, msg); },
      [](const char* tid, int mode, char* msg) { return Answer("Stop", tid, msg, {}, {mode}); },
      [](const char*, int code, char* dst) { std::snprintf(dst, 256, "text of %d", code); },
      [](const char*, void** p, int) {
        // Sets the pointer to null after freeing it, so a second Free of the same pointer does
        // nothing and does not lower the count twice.
        if (p && *p) {
          std::free(*p);
          *p = nullptr;
          --state().outstanding;
        }
      },
      [](const char* tid, char** info, char* msg) {
        Out("senderInfo", info);
        return Answer("GetSenderInfoMsg", tid, msg);
      },
      [](const char* tid, const std::string& info, char** num, char* msg) {
        Out("certnum", num);
        return Answer("GetCertNum", tid, msg, {info});
      },
      [](const char* tid, const std::string& num, char** qr, char* msg) {
        Out("qr", qr);
        return Answer("GetQRCodeData", tid, msg, {num});
      },
      [](const char* tid, int* type, int* os, char** info, char** name, char* msg) {
        *type = state().script.transType;
        *os = state().script.deviceOs;
        Out("deviceinfo", info);
        Out("devicename", name);
        return Answer("AsyncWaitForReceiver", tid, msg);
      },
      [](const char* tid, const std::string& cert, const std::string& pri, const std::string& kmcert,
         std::string& kmpri, char* msg) { return Answer("ExportCert", tid, msg, {cert, pri, kmcert, kmpri}); },
      [](int version, const char* tid, const std::string& pw, const std::string& pfx, char* msg) {
        return Answer("ExportCert2", tid, msg, {pw, pfx}, {version});
      },
      [](const char* tid, char** pw, char* msg) {
        Out("pfxpwd", pw);
        return Answer("GetPassword", tid, msg);
      },
      [](const char* tid, encTextInfo& info, char* msg) { return Answer("VerifyCertNum", tid, msg, {}, {}, &info); },
      [](const char* tid, int type, encTextInfo& info, char* msg) {
        return Answer("SendReceiverInfo", tid, msg, {}, {type}, &info);
      },
      [](const char* tid, char** cert, char** pri, char** kmcert, char** kmpri, char* msg) {
        Out("cert", cert);
        Out("pri", pri);
        Out("kmcert", kmcert);
        Out("kmpri", kmpri);
        return Answer("ImportCert", tid, msg);
      },
      [](int version, const char* tid, char** pfx, char* pw, char* msg) {
        Out("pfx", pfx);
        // Copies at most 255 bytes of the scripted password into the caller's pfxPasswordB64
        // buffer, then records the call.
        std::strncpy(pw, state().script.password.c_str(), 255);
        return Answer("ImportCert2", tid, msg, {}, {version});
      },
      [](const char* tid, encTextInfo& info, int* kind, int* direction, int*, char* msg) {
        *kind = state().script.phoneKind;
        *direction = state().script.direction;
        return Answer("ConnectSmartphone", tid, msg, {}, {}, &info);
      },
  };
  return calls;
}

}  // namespace relaystandin
