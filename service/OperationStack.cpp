#include "OperationStack.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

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

namespace quellon {
namespace service {

namespace {

// The operation runs on the worker's own thread, only on another stack:
// what the toolkit and the handlers keep per thread (lock counts, the
// handler's lock, deadlines) stays with the thread that took the request,
// and no other thread has to be woken for it, which on a loaded machine
// costs milliseconds per request.
struct Switch {
  void (*work)(void*);
  void* arg;
  ucontext_t worker;
  ucontext_t operation;
  unsigned char* stack;
  size_t size;
#ifdef QUELLON_ASAN_FIBERS
  void* workerFakeStack = nullptr;
  const void* workerBottom = nullptr;
  size_t workerSize = 0;
#endif
};

// makecontext passes int arguments only: the pointer goes in two halves.
void Enter(unsigned high, unsigned low) {
  auto* s = reinterpret_cast<Switch*>((static_cast<uintptr_t>(high) << 32) | low);
#ifdef QUELLON_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &s->workerBottom, &s->workerSize);
#endif
  s->work(s->arg);
#ifdef QUELLON_ASAN_FIBERS
  // The operation is over: its frames kept off the stack go with it.
  __sanitizer_start_switch_fiber(nullptr, s->workerBottom, s->workerSize);
#endif
  swapcontext(&s->operation, &s->worker);
}

// Runs the operation on its stack and comes back; kept apart so that the
// locals of the caller do not live across the context switch.
__attribute__((noinline)) bool SwitchAndBack(Switch* s) {
  if (getcontext(&s->operation) != 0) return false;
  s->operation.uc_stack.ss_sp = s->stack;
  s->operation.uc_stack.ss_size = s->size;
  s->operation.uc_link = nullptr;
  const uintptr_t self = reinterpret_cast<uintptr_t>(s);
  makecontext(&s->operation, reinterpret_cast<void (*)()>(&Enter), 2, static_cast<unsigned>(self >> 32),
              static_cast<unsigned>(self & 0xFFFFFFFFu));
#ifdef QUELLON_ASAN_FIBERS
  __sanitizer_start_switch_fiber(&s->workerFakeStack, s->stack, s->size);
#endif
  const int switched = swapcontext(&s->worker, &s->operation);
#ifdef QUELLON_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(s->workerFakeStack, nullptr, nullptr);
#endif
  return switched == 0;
}

#ifdef QUELLON_TEST_HOOKS
// Test builds can report how deep each operation went: the stack is filled
// with a pattern before the operation, and afterwards the lowest byte that
// no longer holds it marks the deepest point reached. The file named by
// QUELLON_TEST_STACK_REPORT gets one line per operation: the bytes used
// and the stack size.
constexpr unsigned char kPaint = 0xA5;

const char* StackReportFile() {
  const char* file = getenv("QUELLON_TEST_STACK_REPORT");
  return file && *file ? file : nullptr;
}

void Report(const char* file, const unsigned char* stack, size_t size) {
  size_t untouched = 0;
  while (untouched < size && stack[untouched] == kPaint) ++untouched;
  if (FILE* f = fopen(file, "a")) {
    fprintf(f, "%zu %zu\n", size - untouched, size);
    fclose(f);
  }
}
#endif

// Each worker maps its operation stack once, on its first request, and
// unmaps it when it ends: mapping and unmapping per request would cost
// more than the request itself (unmapping stops every core the process
// runs on).
struct OwnStack {
  unsigned char* region = nullptr;
  unsigned char* stack = nullptr;
  size_t page = 0;

  ~OwnStack() {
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
    return true;
  }

  // The operation left passwords and keys in its frames: they are cleared
  // before the worker waits for another request. Only the pages ever
  // touched hold anything, from the deepest one up to the top.
  void Wipe() {
    constexpr size_t kPages = kOperationStackBytes / 4096 + 1;
    unsigned char resident[kPages];
    const size_t pages = kOperationStackBytes / page;
    size_t from = 0;
    if (pages <= kPages && mincore(stack, kOperationStackBytes, resident) == 0) {
      while (from < pages && !(resident[from] & 1)) ++from;
    }
    explicit_bzero(stack + from * page, kOperationStackBytes - from * page);
  }
};

thread_local OwnStack t_stack;

}  // namespace

bool RunOnOperationStack(void (*work)(void*), void* arg) {
  OwnStack& own = t_stack;
  if (!own.Map()) return false;
  // Cleared, the worker's saved context included: the sanitizer reads the
  // stack a context names when switching to it.
  Switch s{};
  s.work = work;
  s.arg = arg;
  s.stack = own.stack;
  s.size = kOperationStackBytes;
#ifdef QUELLON_TEST_HOOKS
  const char* report = StackReportFile();
  if (report) memset(s.stack, kPaint, s.size);
#endif
  const bool ran = SwitchAndBack(&s);
#ifdef QUELLON_ASAN_FIBERS
  // The frames left on the stack keep their marks; the next operation on
  // it must not inherit them.
  ASAN_UNPOISON_MEMORY_REGION(s.stack, s.size);
#endif
#ifdef QUELLON_TEST_HOOKS
  if (ran && report) Report(report, s.stack, s.size);
#endif
  own.Wipe();
  return ran;
}

}  // namespace service
}  // namespace quellon
