// The share of the workers that requests waiting on outside servers may
// hold. A page names the server of such a request, and a server that never
// answers holds the request's worker until its deadline; without a bound a
// page could take every worker that way.
#pragma once

#include <atomic>

#include "ServiceSettings.h"

namespace quellon {
namespace service {

// One place in the share, taken for the life of the object when one is free.
class OutsideSlot {
 public:
  // A request that will not wait on an outside server takes nothing.
  explicit OutsideSlot(bool wanted = true) : held_(wanted && Take()), wanted_(wanted) {}
  ~OutsideSlot() {
    if (held_) Count().fetch_sub(1);
  }
  OutsideSlot(const OutsideSlot&) = delete;
  OutsideSlot& operator=(const OutsideSlot&) = delete;

  // False: the share is full, the request must not wait.
  bool Held() const { return held_; }
  // A place was wanted and none was free.
  bool Refused() const { return wanted_ && !held_; }

 private:
  static std::atomic<int>& Count() {
    static std::atomic<int> count{0};
    return count;
  }
  static bool Take() {
    int now = Count().load();
    while (now < kOutsideShare) {
      if (Count().compare_exchange_weak(now, now + 1)) return true;
    }
    return false;
  }

  bool held_;
  bool wanted_;
};

}  // namespace service
}  // namespace quellon
