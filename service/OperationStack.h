// The stack the operations run on. The web server's workers have a small
// fixed stack (Debian's civetweb gives each 100 KiB and has no option to
// change it), while an operation may go deep: a certificate issue checks
// the CA's RSA signature through the big-number division, whose numbers
// live on the stack, and with the worker's own frames beneath it that no
// longer fits under the sanitizer, nor with any room to spare. So the
// worker runs each operation on a stack of its own, kept from one request
// to the next, and comes back to its own stack for the answer. The thread
// stays the same and no other thread is woken: what the toolkit and the
// handlers keep per thread is set and cleared on the thread that took the
// request.
#pragma once

#include <cstddef>

namespace quellon {
namespace service {

// The deepest operation (a certificate issue) reaches some 73 KiB in an
// optimised build and 84 KiB under AddressSanitizer; this leaves some 25
// times that, so unoptimised and sanitizer builds fit as well. The memory
// is reserved, not used: only the pages an operation touches are backed.
constexpr size_t kOperationStackBytes = 2u * 1024u * 1024u;

// Runs work(arg) on the calling thread, on that thread's operation stack of
// kOperationStackBytes (mapped on its first use with a guard page below it,
// what an operation leaves on it wiped after each use), and returns when it
// has finished and the stack is wiped. An exception work lets out is caught
// on the operation stack and thrown again here, on the caller's own stack.
// False, with work not run, when no such stack could be mapped.
// then(thenArg), when given, runs on the caller's own stack once work has
// returned (not when it threw) and the part of the stack earlier operations
// reached is wiped; the pages this operation was the first to reach are
// found and wiped after it. A worker writes its answer there: the answer
// does not wait for the system call that finds them.
bool RunOnOperationStack(void (*work)(void*), void* arg, void (*then)(void*) = nullptr, void* thenArg = nullptr);

}  // namespace service
}  // namespace quellon
