#include "OperationStack.h"

#include <pthread.h>

#ifdef QUELLON_TEST_HOOKS
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#endif

namespace quellon {
namespace service {

namespace {

struct Job {
  void (*work)(void*);
  void* arg;
};

#ifdef QUELLON_TEST_HOOKS
// Test builds can report how deep each operation went: the unused part of
// the stack is filled with a pattern before the operation, and afterwards
// the lowest word that no longer holds it marks the deepest point reached.
// The file named by QUELLON_TEST_STACK_REPORT gets one line per operation:
// the bytes used from the top of the stack block, and the stack size.
constexpr uintptr_t kPaint = static_cast<uintptr_t>(0x5AC3A55A5AC3A55AULL);

// The painted words lie below the caller's frame, where the sanitizer
// tracks nothing of ours; its checks must not look at them.
#if defined(__clang__) || defined(__GNUC__)
#define QUELLON_NO_ASAN __attribute__((no_sanitize_address, noinline))
#else
#define QUELLON_NO_ASAN
#endif

QUELLON_NO_ASAN void Paint(volatile uintptr_t* low, volatile uintptr_t* high) {
  for (volatile uintptr_t* p = low; p < high; ++p) *p = kPaint;
}

QUELLON_NO_ASAN uintptr_t LowestTouched(volatile uintptr_t* low, volatile uintptr_t* high) {
  volatile uintptr_t* p = low;
  while (p < high && *p == kPaint) ++p;
  return reinterpret_cast<uintptr_t>(p);
}

void MeasuredRun(const Job& job, const char* reportFile) {
  pthread_attr_t attr;
  void* base = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) {
    job.work(job.arg);
    return;
  }
  pthread_attr_getstack(&attr, &base, &size);
  pthread_attr_destroy(&attr);
  const uintptr_t low = reinterpret_cast<uintptr_t>(base);
  const uintptr_t top = low + size;
  // Leave this frame and what Paint itself needs below it alone. (The frame
  // address, not a local's: a sanitizer may keep locals off the stack.)
  const uintptr_t limit =
      (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 4096) & ~static_cast<uintptr_t>(7);
  auto* from = reinterpret_cast<volatile uintptr_t*>(low);
  auto* to = reinterpret_cast<volatile uintptr_t*>(limit);
  Paint(from, to);
  job.work(job.arg);
  const uintptr_t deepest = LowestTouched(from, to);
  if (FILE* f = fopen(reportFile, "a")) {
    fprintf(f, "%zu %zu\n", static_cast<size_t>(top - deepest), size);
    fclose(f);
  }
}
#endif

void* Run(void* p) {
  const Job& job = *static_cast<Job*>(p);
#ifdef QUELLON_TEST_HOOKS
  if (const char* report = getenv("QUELLON_TEST_STACK_REPORT")) {
    if (*report) {
      MeasuredRun(job, report);
      return nullptr;
    }
  }
#endif
  job.work(job.arg);
  return nullptr;
}

}  // namespace

bool RunOnOperationStack(void (*work)(void*), void* arg) {
  Job job{work, arg};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  bool started = pthread_attr_setstacksize(&attr, kOperationStackBytes) == 0 &&
                 pthread_create(&thread, &attr, &Run, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace service
}  // namespace quellon
