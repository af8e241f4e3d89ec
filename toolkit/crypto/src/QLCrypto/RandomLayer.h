// The random layer of the context record: one request to the generator an
// id selects, through a temporary buffer that is wiped before release.
#pragma once

#include <stdint.h>

// Fills out with length bytes from the generator of id (QLCI_GetRandomContext)
// and stores length in *outLen. 0, QLC_ERR_RAND_NULL_OUTPUT,
// QLC_ERR_MISSING_INPUT (negative length), QLC_ERR_ALLOC or the generator's
// code; out is left untouched on failure.
int QLCI_GenerateRandom(int id, int length, uint8_t* out, int* outLen, int testFlag);
// The same with test flag 0.
int QLCI_GenerateKey(int id, int length, uint8_t* out, int* outLen);
// Refreshes the generators' shared seed state; returns 0.
int QLCI_GenSeedKeyRandom();
