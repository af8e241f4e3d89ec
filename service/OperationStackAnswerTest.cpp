// The answer a worker writes once its operation is done: it is written from
// the worker's own stack as soon as the part of the operation stack that
// earlier operations reached is wiped, without waiting for the kernel to say
// which pages the operation was the first to reach; those are wiped before
// the call returns.
#include "OperationStack.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

// Each question this program asks the kernel about which of its pages are
// backed is counted: the operation stack is the only part of the program
// that asks.
static std::atomic<int> g_residencyQuestions{0};

extern "C" int mincore(void* start, size_t length, unsigned char* vec) noexcept {
  g_residencyQuestions.fetch_add(1);
  return static_cast<int>(syscall(SYS_mincore, start, length, vec));
}

namespace {

using quellon::service::RunOnOperationStack;

constexpr unsigned char kSecret = 0xA5;

// Where an operation's frames lay, from the lowest byte to the highest.
struct Frames {
  uintptr_t low = UINTPTR_MAX;
  uintptr_t high = 0;
};

// Goes about bytes deep in frames of 4 KiB, each filled with kSecret. Not
// instrumented, so that the frames lie on the stack itself.
__attribute__((noinline, no_sanitize_address)) unsigned char Fill(Frames& f, size_t bytes) {
  volatile unsigned char frame[4096];
  for (volatile unsigned char& b : frame) b = kSecret;
  const uintptr_t at = reinterpret_cast<uintptr_t>(&frame[0]);
  f.low = std::min(f.low, at);
  f.high = std::max(f.high, at + sizeof frame);
  if (bytes <= sizeof frame) return frame[0];
  return static_cast<unsigned char>(frame[100] + Fill(f, bytes - sizeof frame));
}

// Bytes in [from, to) that still hold something.
__attribute__((no_sanitize_address)) size_t Left(uintptr_t from, uintptr_t to) {
  size_t left = 0;
  for (uintptr_t p = from; p < to; ++p) left += *reinterpret_cast<volatile const unsigned char*>(p) != 0;
  return left;
}

// Runs body on a thread of its own with a 128 KiB stack, as a worker, and
// gives it that stack's bounds.
void OnSmallWorker(const std::function<void(uintptr_t low, uintptr_t high)>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(0, pthread_attr_init(&attr));
  ASSERT_EQ(0, pthread_attr_setstacksize(&attr, 128 * 1024));
  pthread_t thread;
  auto run = [](void* p) -> void* {
    pthread_attr_t own;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &own) == 0) {
      pthread_attr_getstack(&own, &base, &size);
      pthread_attr_destroy(&own);
    }
    const uintptr_t low = reinterpret_cast<uintptr_t>(base);
    (*static_cast<const std::function<void(uintptr_t, uintptr_t)>*>(p))(low, low + size);
    return nullptr;
  };
  ASSERT_EQ(0, pthread_create(&thread, &attr, run, const_cast<std::function<void(uintptr_t, uintptr_t)>*>(&body)));
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

struct Round {
  size_t depth;
  Frames frames;
  // Seen when the answer was written:
  bool answered = false;
  int questionsBefore = -1;  // questions asked since the operation began
  bool onWorkerStack = false;
  size_t leftInReachedPart = SIZE_MAX;
  uintptr_t reachedFrom = 0;  // the lowest page earlier rounds reached
  uintptr_t workerLow = 0, workerHigh = 0;
  int questionsAtStart = 0;
};

TEST(OperationStackAnswer, TheAnswerIsWrittenBeforeTheKernelIsAskedAndEveryFrameIsWipedOnReturn) {
  struct Case {
    const char* what;
    size_t depth;
  };
  const Case cases[] = {
      {"a first operation, every page it reaches new", 8 * 1024},
      {"a shallower one", 4 * 1024},
      {"one deeper than any before", 96 * 1024},
      {"a shallow one after the deep one", 4 * 1024},
  };
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  OnSmallWorker([&](uintptr_t workerLow, uintptr_t workerHigh) {
    uintptr_t reached = 0;  // the lowest page the rounds so far reached; 0 before the first
    for (const Case& c : cases) {
      Round r;
      r.depth = c.depth;
      r.reachedFrom = reached;
      r.workerLow = workerLow;
      r.workerHigh = workerHigh;
      r.questionsAtStart = g_residencyQuestions.load();
      const bool ran = RunOnOperationStack(
          [](void* p) {
            Round& r = *static_cast<Round*>(p);
            Fill(r.frames, r.depth);
          },
          &r,
          [](void* p) {
            Round& r = *static_cast<Round*>(p);
            int here = 0;
            const uintptr_t at = reinterpret_cast<uintptr_t>(&here);
            r.answered = true;
            r.questionsBefore = g_residencyQuestions.load() - r.questionsAtStart;
            r.onWorkerStack = at >= r.workerLow && at < r.workerHigh;
            if (r.reachedFrom != 0) {
              r.leftInReachedPart = Left(std::max(r.frames.low, r.reachedFrom), r.frames.high);
            }
          },
          &r);
      EXPECT_TRUE(ran) << c.what;
      EXPECT_TRUE(r.answered) << c.what;
      EXPECT_TRUE(r.onWorkerStack) << c.what << ": the answer was not written from the worker's own stack";
      EXPECT_EQ(0, r.questionsBefore) << c.what << ": the kernel was asked about the stack before the answer";
      if (reached != 0) {
        EXPECT_EQ(0u, r.leftInReachedPart)
            << c.what << ": the part earlier operations reached still held the operation's bytes at the answer";
      }
      ASSERT_LT(r.frames.low, r.frames.high) << c.what;
      EXPECT_EQ(0u, Left(r.frames.low, r.frames.high)) << c.what << ": bytes of the operation left after the return";
      const uintptr_t lowPage = r.frames.low / page * page;
      reached = reached == 0 ? lowPage : std::min(reached, lowPage);
    }
  });
}

TEST(OperationStackAnswer, AnOperationThatThrowsGetsNoAnswerAndIsWipedAll) {
  OnSmallWorker([](uintptr_t, uintptr_t) {
    for (size_t depth : {size_t{8 * 1024}, size_t{64 * 1024}, size_t{4 * 1024}}) {
      Frames frames;
      bool answered = false;
      std::string caught;
      struct Call {
        Frames* frames;
        size_t depth;
      } call{&frames, depth};
      try {
        RunOnOperationStack(
            [](void* p) {
              Call& c = *static_cast<Call*>(p);
              Fill(*c.frames, c.depth);
              throw std::runtime_error("thrown after its frames were filled");
            },
            &call, [](void* p) { *static_cast<bool*>(p) = true; }, &answered);
      } catch (const std::runtime_error& e) {
        caught = e.what();
      }
      EXPECT_EQ("thrown after its frames were filled", caught) << depth << " bytes deep";
      EXPECT_FALSE(answered) << depth << " bytes deep";
      ASSERT_LT(frames.low, frames.high) << depth << " bytes deep";
      EXPECT_EQ(0u, Left(frames.low, frames.high)) << depth << " bytes deep: bytes of the operation left";
    }
  });
}

}  // namespace
