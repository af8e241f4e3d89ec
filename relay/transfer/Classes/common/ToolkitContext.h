// What the toolkit wrappers of both relay libraries share: a PKI toolkit
// context for the length of one call, opened the relay libraries' way
// (QLT_API_InitTVRAPI, toolkit mode 1) or the plain way and closed with
// QLT_API_FinishAPI however the call ends; and the wipe that every
// password, key and PFX copy gets before its block is released.
#pragma once

#include <cstddef>

#include "QLToolkit.h"

// Overwrites n bytes so that the stores survive the optimiser.
void RelayWipe(void* p, size_t n);

#ifdef QUELLON_TEST_HOOKS
// Sees every block RelayWipe wiped, after the wipe and before the release.
namespace relaywipetest {
struct Hooks {
  void (*onWiped)(const unsigned char* data, size_t length) = nullptr;
};
Hooks& hooks();
}  // namespace relaywipetest
#endif

class CToolkitContext {
 public:
  CToolkitContext(bool toolkitMode, const char* appId, const char* appKey) {
    rc_ = toolkitMode ? QLT_API_InitTVRAPI(&ctx_, const_cast<char*>(appId), const_cast<char*>(appKey))
                      : QLT_API_InitAPI(&ctx_, nullptr);
    if (rc_ == 0 && !ctx_) rc_ = 1001;
  }
  ~CToolkitContext() { QLT_API_FinishAPI(&ctx_); }
  CToolkitContext(const CToolkitContext&) = delete;
  CToolkitContext& operator=(const CToolkitContext&) = delete;

  // 0, or the toolkit's code for the failed opening.
  int rc() const { return rc_; }
  _QLT_API_CTX* get() const { return ctx_; }

 private:
  _QLT_API_CTX* ctx_ = nullptr;
  int rc_ = 0;
};
