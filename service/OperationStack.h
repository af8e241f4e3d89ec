// The stack the operations run on. The web server's workers have a small
// fixed stack (Debian's civetweb gives each 100 KiB and has no option to
// change it), while an operation may go deep: a certificate issue checks
// the CA's RSA signature through the big-number division, whose numbers
// live on the stack, and sanitizer builds need several times more. So each
// operation runs on a thread of the service's own with a stack chosen
// here, while the worker that read the request waits for its answer.
#pragma once

#include <cstddef>

namespace quellon {
namespace service {

// Every operation's deepest path takes well under 100 KiB in an optimised
// build and some 300 KiB under AddressSanitizer; this leaves at least four
// times that either way. The memory is reserved, not used: only the pages
// an operation touches are ever backed.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kOperationStackBytes = 8u * 1024u * 1024u;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kOperationStackBytes = 8u * 1024u * 1024u;
#else
constexpr size_t kOperationStackBytes = 2u * 1024u * 1024u;
#endif
#else
constexpr size_t kOperationStackBytes = 2u * 1024u * 1024u;
#endif

// Runs work(arg) on a thread of its own with kOperationStackBytes of stack
// and returns when it has finished. Everything the operation keeps per
// thread (the toolkit's lock count, the handler's lock) is set and cleared
// on that one thread. False, with work not run, when no thread could be
// started.
bool RunOnOperationStack(void (*work)(void*), void* arg);

}  // namespace service
}  // namespace quellon
