// Protected password fields come from pages: both openers take any bytes.
#include "QLWPKeyboardFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return keyboardfuzz::run(data, size); }
