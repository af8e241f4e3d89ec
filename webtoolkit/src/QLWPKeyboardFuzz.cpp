// Protected password fields come from pages: both openers take any bytes.
#include "QLWPKeyboardFuzzHarness.h"

// The installation's keyboard key pair is made on first use (an RSA-2048
// key generation); make it here so no fuzz input is charged with it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const uint8_t warm[] = {'x'};
  keyboardfuzz::run(warm, sizeof warm);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return keyboardfuzz::run(data, size); }
