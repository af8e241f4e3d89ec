// The transfer context: one relay connection with its TLS session and what
// the session operations keep about the transfer. Allocated zeroed; every
// text field holds at most 127 characters and a terminator.
#pragma once

#include "vxssl.h"

struct _Transfer_Ctx {
  int socket;        // TCP descriptor; greater than 0 while connected
  VXSSL* ssl;        // made by the handshake
  VXSSL_ENV* env;    // made before connecting
  char deviceInfo[128];
  char certNum[14];  // 13 characters and a terminator
  char appId[128];
  char appKey[128];
  char relayId[128];
  unsigned char toolkitMode;
  char receiverMachineInfo[128];
};
