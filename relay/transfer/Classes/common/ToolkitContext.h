// A PKI toolkit context for the length of one relay wrapper call: opened
// the relay libraries' way (QLT_API_InitTVRAPI, toolkit mode 1) or the plain
// way, and closed with QLT_API_FinishAPI however the call ends.
#pragma once

#include "QLToolkit.h"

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
