// Names from DNs, CA names, certificates and pages reach the store's checks.
#include "QLWPStoreFileFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return storefilefuzz::run(data, size); }
