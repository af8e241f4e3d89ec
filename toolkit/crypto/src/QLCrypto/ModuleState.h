// Module state of the crypto core, kept per thread: each server worker
// switches between approved (3) and non-approved (2) mode for its own
// operations, so one worker's switch never changes what another may do.
#pragma once

#define QLC_STATE_UNINITIALISED 1
#define QLC_STATE_NON_APPROVED 2
#define QLC_STATE_APPROVED 3
#define QLC_STATE_ERROR 4
#define QLC_STATE_ERROR2 5

// The calling thread's state: what it set itself, or else the start state
// (1 until some thread calls QLC_Initialize, 3 afterwards).
int QLCI_ModuleState();

// The 39-character message the pairwise tests of key-pair generation sign
// and encrypt, followed by at least six zero bytes (45 bytes are readable).
#define QLC_SELF_PLAIN_LEN 39
#define QLC_SELF_PLAIN_AREA 48
extern const unsigned char QLC_SELF_PLAIN[QLC_SELF_PLAIN_AREA];
