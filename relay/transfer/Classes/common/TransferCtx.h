// The transfer context: one relay connection with its TLS session and what
// the session operations keep about the transfer. Allocated zeroed (value
// initialised); text fields are cut to their room less the terminator,
// except the two information texts, whose longer values are refused.
#pragma once

#include <condition_variable>
#include <mutex>

#include "vxssl.h"

struct _Transfer_Ctx;

// How a session reaches the relay: the TLS channel when a context names
// none; a stand-in lets the session logic run without a relay.
struct CTransferChannel {
  int (*send)(_Transfer_Ctx* ctx, const char* msg, int len);
  int (*recv)(_Transfer_Ctx* ctx, char** body, int* bodyLen, short* type, int timeoutSeconds);
  // Ends a receive waiting on the context from another thread; `all` also
  // ends a send.
  void (*wake)(_Transfer_Ctx* ctx, bool all);
};

// One operation at a time per context. The relay client's Stop may end a
// context from another thread while an operation waits: it wakes the wait
// and lets the operation return before it touches the TLS session.
struct CTransferGate {
  std::mutex lock;
  std::condition_variable idle;
  bool busy = false;
  // Set by the first ending call: an operation that claims the context
  // after the relay was told of the end (its caller raced a Stop) is
  // refused at once instead of waiting for a relay that has gone.
  bool ended = false;
};

struct _Transfer_Ctx {
  int socket;        // TCP descriptor; greater than 0 while connected
  VXSSL* ssl;        // made by the handshake
  VXSSL_ENV* env;    // made before connecting
  // Version 2 sender: this PC's machine info; version 1: the phone's device
  // info. Both sides derive the transfer password from the whole text, so
  // it is never cut.
  char deviceInfo[256];
  char certNum[14];  // 13 characters and a terminator
  char appId[128];
  char appKey[128];
  char relayId[128];
  unsigned char toolkitMode;
  // Version 2: the receiving PC's machine info, the password's input.
  char receiverMachineInfo[256];
  const CTransferChannel* channel;  // null: the TLS channel
  CTransferGate gate;
};
