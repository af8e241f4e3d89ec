// The interface's own routines: how a result text reaches the caller and the
// two shared input checks. Internal to the library.
#pragma once

#include <cstddef>
#include <string>

namespace qlwtoolkitV2 {

// Capacities the callers' buffers are documented to hold, terminator included.
constexpr size_t kNameCapacity = 256;
constexpr size_t kPathCapacity = 1024;
// QLWT_GetLastErrorMessage copies at most this many bytes and a terminator;
// the service reads the message into 256 bytes.
constexpr size_t kMessageCopyLimit = 255;

// Empty text: the output is left as it was and the current last error code
// is returned. Otherwise *out receives a calloc'd copy (two zero bytes after
// the text) and the result is 0.
int QLWT_GetReturnValue(const std::string& text, char** out);
// As above into a caller's buffer of capacity bytes; a text that does not fit
// is refused with 40040000 instead of overrunning the buffer.
int QLWT_GetReturnValue(const std::string& text, char* dst, size_t capacity);
// As the char** form for a text that holds opened data: once copied (or on
// failure) the text's bytes are cleared, so the library keeps no copy of it
// in freed memory.
int QLWT_GetSecretReturnValue(std::string& text, char** out);

// 0 when the inputs pass, 40030000 otherwise (nothing is recorded).
int QLWT_IsValidInput(int medium, int index, const std::string& password, const std::string& pin);
int QLWT_IsValidInput(int index, const std::string& password);

}  // namespace qlwtoolkitV2
