// The stack the operations run on. The web server's workers have a small
// fixed stack (Debian's civetweb gives each 100 KiB and has no option to
// change it), while an operation may go deep: a certificate issue checks
// the CA's RSA signature through the big-number division, whose numbers
// live on the stack, and with the worker's own frames beneath it that no
// longer fits under the sanitizer, nor with any room to spare. So each
// operation runs on a thread of the service's own with a stack chosen
// here, while the worker that read the request waits for its answer.
#pragma once

#include <cstddef>

namespace quellon {
namespace service {

// The deepest operation (a certificate issue) reaches some 73 KiB in an
// optimised build and 84 KiB under AddressSanitizer; this leaves some 25
// times that, so unoptimised and sanitizer builds fit as well. The memory
// is reserved, not used: only the pages an operation touches are backed.
constexpr size_t kOperationStackBytes = 2u * 1024u * 1024u;

// Runs work(arg) on a thread of its own with kOperationStackBytes of stack
// and returns when it has finished. Everything the operation keeps per
// thread (the toolkit's lock count, the handler's lock) is set and cleared
// on that one thread. False, with work not run, when no thread could be
// started.
bool RunOnOperationStack(void (*work)(void*), void* arg);

}  // namespace service
}  // namespace quellon
