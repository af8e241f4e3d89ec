// Pages send the documents the XML signer canonicalises, cuts and inserts
// into.
#include "QLWTXmlDsigFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return xmldsigfuzz::run(data, size); }
