// Request bodies from any web page reach the relay manager; none of them
// may crash it, leak a text the relay client handed out, or make it answer
// with anything but one well-formed HTTP answer. The relay client is the
// recording stand-in, so no input reaches a relay.
#include "TAVROOPERMGRFuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return tavrofuzz::run(data, size); }
