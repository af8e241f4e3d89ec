#include "OperationStack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/detail/fcontext.hpp>
#include <cstdint>
#include <cstring>
#include <exception>

#ifdef QUELLON_TEST_HOOKS
#include <cstdio>
#include <cstdlib>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELLON_ASAN_FIBERS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QUELLON_ASAN_FIBERS)
#define QUELLON_ASAN_FIBERS 1
#endif
#ifdef QUELLON_ASAN_FIBERS
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

// ThreadSanitizer keeps its own record of each stack a thread runs on: it is
// told of every switch, or it reads the operation's frames as the worker's.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUELLON_TSAN_FIBERS 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(QUELLON_TSAN_FIBERS)
#define QUELLON_TSAN_FIBERS 1
#endif
#ifdef QUELLON_TSAN_FIBERS
#include <sanitizer/tsan_interface.h>
// The sanitizer's own call at a function's return, which its build puts at
// the end of every function.
extern "C" void __tsan_func_exit(void);
#endif

#if defined(__clang__) || defined(__GNUC__)
#define QUELLON_NO_ASAN __attribute__((no_sanitize_address, noinline))
#else
#define QUELLON_NO_ASAN
#endif

namespace quellon {
namespace service {

namespace {

namespace ctx = boost::context::detail;

// One trip of an operation onto the stack and back. The switch itself
// (Boost.Context's fcontext) saves and restores only the registers a call
// keeps, with no system call: the signal mask is the thread's throughout.
struct Switch {
  void (*work)(void*);
  void* arg;
  ctx::fcontext_t worker;
  std::exception_ptr error;
#ifdef QUELLON_ASAN_FIBERS
  void* workerFakeStack = nullptr;
  const void* workerBottom = nullptr;
  size_t workerSize = 0;
#endif
#ifdef QUELLON_TSAN_FIBERS
  void* workerFiber = nullptr;
#endif
};

// The operation stack's first frame. It never returns (there is nothing
// beneath it to return to): it jumps back to the worker, and the next
// operation starts afresh at the top. No exception leaves it, as none can
// be unwound across the switch. Not instrumented: a frame that never
// returns would leave its marks for the sanitizer behind on the stack.
QUELLON_NO_ASAN void Enter(ctx::transfer_t from) {
  auto* s = static_cast<Switch*>(from.data);
  s->worker = from.fctx;
#ifdef QUELLON_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &s->workerBottom, &s->workerSize);
#endif
  try {
    s->work(s->arg);
  } catch (...) {
    s->error = std::current_exception();
  }
#ifdef QUELLON_ASAN_FIBERS
  // This stack is left for good: its fake frames go with it.
  __sanitizer_start_switch_fiber(nullptr, s->workerBottom, s->workerSize);
#endif
#ifdef QUELLON_TSAN_FIBERS
  // The sanitizer entered this frame on its record of the stack, and as it
  // never returns, it would never leave it: the record would grow by a frame
  // per operation, the memory it keeps for the stacks of allocations and
  // locks with it, until the record overflows and the sanitizer crashes.
  // The frame is left here, before the switch.
  void* workerFiber = s->workerFiber;
  __tsan_func_exit();
  __tsan_switch_to_fiber(workerFiber, 0);
#endif
  ctx::jump_fcontext(s->worker, nullptr);
}

// Kept apart so that no local of the caller lives across the switch.
QUELLON_NO_ASAN void SwitchAndBack(Switch* s, unsigned char* stack, size_t size, void* fiber) {
  ctx::fcontext_t operation = ctx::make_fcontext(stack + size, size, &Enter);
#ifdef QUELLON_ASAN_FIBERS
  __sanitizer_start_switch_fiber(&s->workerFakeStack, stack, size);
#endif
#ifdef QUELLON_TSAN_FIBERS
  s->workerFiber = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(fiber, 0);
#else
  (void)fiber;
#endif
  ctx::jump_fcontext(operation, s);
#ifdef QUELLON_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(s->workerFakeStack, nullptr, nullptr);
#endif
}

#ifdef QUELLON_TEST_HOOKS
// Test builds can report how deep each operation went: the stack is filled
// with a pattern before the operation, and afterwards the lowest word that
// no longer holds it marks the deepest point reached. The file named by
// QUELLON_TEST_STACK_REPORT gets one line per operation: the bytes used
// from the top of the stack, and the stack size.
constexpr uintptr_t kPaint = static_cast<uintptr_t>(0x5AC3A55A5AC3A55AULL);

const char* StackReportFile() {
  const char* file = getenv("QUELLON_TEST_STACK_REPORT");
  return file && *file ? file : nullptr;
}

// The painted words are below every frame, where the sanitizer may keep
// marks of frames long gone; its checks must not look at them.
QUELLON_NO_ASAN void Paint(volatile uintptr_t* low, volatile uintptr_t* high) {
  for (volatile uintptr_t* p = low; p < high; ++p) *p = kPaint;
}

QUELLON_NO_ASAN size_t Untouched(volatile uintptr_t* low, volatile uintptr_t* high) {
  volatile uintptr_t* p = low;
  while (p < high && *p == kPaint) ++p;
  return static_cast<size_t>(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(low));
}

void Report(const char* file, unsigned char* stack, size_t size) {
  const size_t untouched = Untouched(reinterpret_cast<volatile uintptr_t*>(stack),
                                     reinterpret_cast<volatile uintptr_t*>(stack + size));
  if (FILE* f = fopen(file, "a")) {
    fprintf(f, "%zu %zu\n", size - untouched, size);
    fclose(f);
  }
}
#endif

// Each worker maps its operation stack once, on its first request, and
// unmaps it when it ends: mapping and unmapping per request would cost
// more than many a request itself (an unmap stops every core the process
// runs on).
struct OwnStack {
  unsigned char* region = nullptr;
  unsigned char* stack = nullptr;
  size_t page = 0;
  size_t reached = 0;     // the deepest page an operation has reached (an index; the top when none)
  void* fiber = nullptr;  // the sanitizer's record of the stack, where it keeps one

  ~OwnStack() {
#ifdef QUELLON_TSAN_FIBERS
    if (fiber) __tsan_destroy_fiber(fiber);
#endif
    if (region) munmap(region, page + kOperationStackBytes);
  }

  bool Map() {
    if (region) return true;
    page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // A guard page below the stack: running past its end faults at once
    // instead of writing over whatever lies beneath.
    void* r = mmap(nullptr, page + kOperationStackBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (r == MAP_FAILED) return false;
    if (mprotect(r, page, PROT_NONE) != 0) {
      munmap(r, page + kOperationStackBytes);
      return false;
    }
    region = static_cast<unsigned char*>(r);
    stack = region + page;
    reached = kOperationStackBytes / page;
#ifdef QUELLON_TSAN_FIBERS
    fiber = __tsan_create_fiber(0);
#endif
    return true;
  }

  // The operation left passwords and keys in its frames: they are cleared
  // before the worker waits for another request. Only the pages ever
  // touched hold anything. Every page from the deepest one an operation
  // has reached up to the top is backed (the wipe itself writes them), so
  // that part is cleared without asking anything (WipeReached); only pages
  // below it, which an operation backs the first time it goes that deep,
  // take a question to the kernel (WipeNewlyReached). That question is a
  // system call on every request, and the costliest part of the switch
  // when other work has run on the core in between: the worker asks it
  // once its answer has gone out, while the next request is on its way.
  QUELLON_NO_ASAN void WipeReached() {
    explicit_bzero(stack + reached * page, kOperationStackBytes - reached * page);
  }

  QUELLON_NO_ASAN void WipeNewlyReached() {
    if (reached == 0) return;
    constexpr size_t kMaxPages = kOperationStackBytes / 4096;
    unsigned char resident[kMaxPages];
    size_t from = 0;  // all of it when the kernel cannot say
    if (reached <= kMaxPages && mincore(stack, reached * page, resident) == 0) {
      from = reached;
      for (size_t i = 0; i < reached; ++i) {
        if (resident[i] & 1) {
          from = i;
          break;
        }
      }
    }
    if (from == reached) return;
    explicit_bzero(stack + from * page, (reached - from) * page);
    reached = from;
  }
};

thread_local OwnStack t_stack;

#ifdef QUELLON_ASAN_FIBERS
// What the sanitizer may still mark on the stack after an operation (a
// frame left by a jump rather than a return) lies within the part the
// deepest operations reach: only that part's marks are cleared, 32 KiB of
// them rather than 256 KiB. (The sanitizer's handling of swapcontext
// clears the marks of the whole stack on every switch and hands their
// pages back to the system, which made its build over twice as slow under
// concurrent signing; the switch here is not one it intercepts.)
constexpr size_t kClearedOnReturn = 256u * 1024u;
#endif

}  // namespace

bool RunOnOperationStack(void (*work)(void*), void* arg, void (*then)(void*), void* thenArg) {
  OwnStack& own = t_stack;
  if (!own.Map()) return false;
  Switch s{};
  s.work = work;
  s.arg = arg;
#ifdef QUELLON_TEST_HOOKS
  const char* report = StackReportFile();
  if (report) {
    Paint(reinterpret_cast<volatile uintptr_t*>(own.stack),
          reinterpret_cast<volatile uintptr_t*>(own.stack + kOperationStackBytes));
  }
#endif
  SwitchAndBack(&s, own.stack, kOperationStackBytes, own.fiber);
#ifdef QUELLON_ASAN_FIBERS
  ASAN_UNPOISON_MEMORY_REGION(own.stack + kOperationStackBytes - kClearedOnReturn, kClearedOnReturn);
#endif
#ifdef QUELLON_TEST_HOOKS
  if (report) Report(report, own.stack, kOperationStackBytes);
#endif
  own.WipeReached();
  // The pages this operation was the first to reach are cleared last, and
  // also when then throws.
  struct Last {
    OwnStack& own;
    ~Last() { own.WipeNewlyReached(); }
  } last{own};
  if (s.error) std::rethrow_exception(s.error);
  if (then) then(thenArg);
  return true;
}

}  // namespace service
}  // namespace quellon
