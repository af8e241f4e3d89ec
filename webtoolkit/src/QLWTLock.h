// The library lock and the waits on outside servers that let go of it.
//
// Every QLWT_ function holds the lock for its whole work on the one toolkit
// object: the service calls in from many worker threads at once, and the
// lists, the selected set, the settings and the last error are all shared.
// A few operations wait on a server the page names (a CA, its directory, a
// time server, a revocation list's address) for up to half a minute; such
// a wait must not stop every other caller. Those operations copy what the
// exchange needs, let go of the lock for the wait alone (OutsideWait), and
// take it again before they look at or store anything shared.
#pragma once

#include <mutex>

namespace qlwtoolkitV2 {

// A recursive mutex that knows how often the calling thread holds it, so a
// wait can let go of every hold and take them all back.
class LibraryLock {
 public:
  void lock();
  void unlock();
  bool try_lock();

 private:
  std::recursive_mutex mutex_;
};

LibraryLock& QLWTLock();

// For the lifetime of the object the calling thread holds neither the
// library lock nor the embedder's own lock (see QLWT_SetOutsideWaitHooks);
// both are taken back, the embedder's first, when it ends. Code inside the
// wait touches only what it owns: copies, locals and its own wrapper.
class OutsideWait {
 public:
  OutsideWait();
  ~OutsideWait();
  OutsideWait(const OutsideWait&) = delete;
  OutsideWait& operator=(const OutsideWait&) = delete;

 private:
  int holds_;
};

}  // namespace qlwtoolkitV2
