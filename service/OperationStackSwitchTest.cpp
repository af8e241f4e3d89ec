// The switch onto a worker's operation stack, on a thread with a stack as
// small as the web server gives its workers.
#include "OperationStack.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ADDRESS_SANITIZER)
#define ADDRESS_SANITIZER 1
#endif

namespace {

using quellon::service::kOperationStackBytes;
using quellon::service::RunOnOperationStack;

thread_local int t_locks = 0;

// Goes about bytes deep in frames of 4 KiB, each touched.
__attribute__((noinline)) size_t Deep(size_t bytes) {
  volatile char frame[4096];
  memset(const_cast<char*>(frame), 1, sizeof frame);
  if (bytes <= sizeof frame) return frame[0];
  return frame[100] + Deep(bytes - sizeof frame);
}

// Runs body on a thread of its own with a 128 KiB stack, as a worker.
void OnSmallWorker(const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(0, pthread_attr_init(&attr));
  ASSERT_EQ(0, pthread_attr_setstacksize(&attr, 128 * 1024));
  pthread_t thread;
  auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(0, pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)));
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

struct Seen {
  pthread_t thread{};
  int locksInside = -1;
  size_t depth = 0;
};

TEST(OperationStackSwitch, OperationsRunOnTheWorkersOwnThreadOnAStackFarLargerThanItsOwn) {
  struct Case {
    const char* what;
    size_t depth;  // bytes of frames the operation goes down
  };
  const Case cases[] = {
      {"a shallow operation", 4096},
      {"eight times the worker's stack", 1024 * 1024},
      {"half the operation stack", kOperationStackBytes / 2},
      {"a shallow one after the deep ones", 4096},
  };
  OnSmallWorker([&] {
    for (const Case& c : cases) {
      Seen seen;
      seen.depth = c.depth;
      t_locks = 3;
      const bool ran = RunOnOperationStack(
          [](void* p) {
            auto* s = static_cast<Seen*>(p);
            s->thread = pthread_self();
            s->locksInside = t_locks;
            ++t_locks;  // what the operation sets per thread
            Deep(s->depth);
          },
          &seen);
      EXPECT_TRUE(ran) << c.what;
      EXPECT_TRUE(pthread_equal(seen.thread, pthread_self())) << c.what << ": ran on another thread";
      EXPECT_EQ(3, seen.locksInside) << c.what << ": per-thread state not the caller's";
      EXPECT_EQ(4, t_locks) << c.what << ": per-thread state set inside is lost";
    }
  });
}

TEST(OperationStackSwitch, AnExceptionOfTheOperationReachesTheCallerOnItsOwnStack) {
  OnSmallWorker([] {
    for (int round = 0; round < 3; ++round) {
      std::string caught;
      try {
        RunOnOperationStack([](void*) { throw std::runtime_error("thrown on the operation stack"); }, nullptr);
      } catch (const std::runtime_error& e) {
        caught = e.what();
      }
      EXPECT_EQ("thrown on the operation stack", caught) << "round " << round;
      // The stack serves the next operation as before.
      int ran = 0;
      EXPECT_TRUE(RunOnOperationStack([](void* p) { ++*static_cast<int*>(p); }, &ran));
      EXPECT_EQ(1, ran) << "round " << round;
    }
  });
}

// The bytes an operation leaves in its frame: words no other code writes,
// each told apart by its place.
constexpr uint64_t kSecret = 0x5EC2E7D0C0FFEE11ULL;
constexpr size_t kSecretWords = 512;

struct Secret {
  size_t depth = 0;  // bytes of frames above the one holding it
  bool thrown = false;
  const volatile uint64_t* at = nullptr;
};

#if defined(__clang__) || defined(__GNUC__)
// The stack is read as the bytes it holds: the frames that were there are
// gone, and the sanitizers may still mark them.
#define NOT_CHECKED __attribute__((no_sanitize_address, no_sanitize_thread, noinline))
#else
#define NOT_CHECKED
#endif

// Words of the secret within [from, to).
NOT_CHECKED size_t SecretWordsIn(uintptr_t from, uintptr_t to) {
  size_t found = 0;
  for (uintptr_t p = from; p + sizeof(uint64_t) <= to; p += sizeof(uint64_t)) {
    if ((*reinterpret_cast<const volatile uint64_t*>(p) ^ kSecret) < kSecretWords) ++found;
  }
  return found;
}

// The operation stack that holds address: the mapping of /proc/self/maps
// that holds it begins at the stack's lowest byte (the guard page beneath
// is mapped apart), and the stack is kOperationStackBytes long.
std::pair<uintptr_t, uintptr_t> StackHolding(const volatile void* address) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    uintptr_t low = 0, high = 0;
    if (sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &low, &high) != 2) continue;
    if (low <= a && a < high) return {low, std::min(high, low + kOperationStackBytes)};
  }
  return {0, 0};
}

// Leaves the secret in a frame depth bytes below its own and returns to
// the top (or throws from there). Its frames are the stack's own, never
// ones AddressSanitizer keeps apart.
NOT_CHECKED size_t LeaveSecret(Secret* s, size_t depth) {
  if (depth >= 4096) {
    volatile char frame[4096];
    memset(const_cast<char*>(frame), 1, sizeof frame);
    return frame[100] + LeaveSecret(s, depth - 4096);
  }
  volatile uint64_t words[kSecretWords];
  for (size_t i = 0; i < kSecretWords; ++i) words[i] = kSecret ^ i;
  s->at = words;
  if (s->thrown) throw std::runtime_error("after the secret");
  return words[7] & 1;
}

TEST(OperationStackSwitch, NothingAnOperationLeftInItsFramesStaysOnTheStack) {
  struct Case {
    const char* what;
    size_t depth;
    bool thrown;
  };
  const Case cases[] = {
      {"in the operation's first frames", 0, false},
      {"deeper than the worker's own stack", 512 * 1024, false},
      {"before an exception", 64 * 1024, true},
      {"in the first frames again, after deeper ones", 0, false},
  };
  OnSmallWorker([&] {
    for (const Case& c : cases) {
      Secret secret;
      secret.depth = c.depth;
      secret.thrown = c.thrown;
      bool threw = false;
      try {
        RunOnOperationStack([](void* p) {
          auto* s = static_cast<Secret*>(p);
          LeaveSecret(s, s->depth);
        }, &secret);
      } catch (const std::runtime_error&) {
        threw = true;
      }
      EXPECT_EQ(c.thrown, threw) << c.what;
      ASSERT_NE(nullptr, secret.at) << c.what;
      const auto stack = StackHolding(secret.at);
      ASSERT_LT(stack.first, stack.second) << c.what << ": the stack is not mapped";
      EXPECT_EQ(0u, SecretWordsIn(stack.first, stack.second))
          << c.what << ": the operation's bytes are still on its stack";
    }
  });
}

// What a request's operation does that has ThreadSanitizer record the stack
// it runs on: it takes a lock and allocates.
std::mutex g_lock;
void* volatile g_kept = nullptr;

void LockAndAllocate(void* count) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::unique_ptr<std::string> text(new std::string(100, 'x'));
  g_kept = &(*text)[0];
  ++*static_cast<int*>(count);
}

// The memory the process holds.
size_t Resident() {
  std::ifstream statm("/proc/self/statm");
  size_t size = 0, pages = 0;
  statm >> size >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A worker serves request after request for as long as the service runs:
// its memory stays the same however many operations it has run, under
// ThreadSanitizer too, whose record of the stack an operation's first
// frame (one that never returns) must not outlast.
TEST(OperationStackSwitch, AWorkerRunsOperationAfterOperationInBoundedMemory) {
  constexpr int kFirst = 2000;       // before the memory is measured
  constexpr int kBatch = 2000;       // between two measures
  constexpr int kOperations = 200000;
  constexpr size_t kAllowed = 32u << 20;
#ifdef ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer holds freed memory back from reuse, so the memory grows with every allocation";
#endif
  OnSmallWorker([&] {
    int ran = 0, count = 0;
    size_t before = 0, grown = 0;
    while (ran < kOperations && RunOnOperationStack(LockAndAllocate, &count)) {
      ++ran;
      if (ran == kFirst) before = Resident();
      if (ran > kFirst && ran % kBatch == 0) {
        const size_t now = Resident();
        grown = now > before ? now - before : 0;
        if (grown > kAllowed) break;
      }
    }
    EXPECT_EQ(kOperations, ran) << "stopped after " << ran << " operations, the memory grown by " << (grown >> 20)
                                << " MiB";
    EXPECT_EQ(ran, count);
    EXPECT_LE(grown, kAllowed);
  });
}

}  // namespace
