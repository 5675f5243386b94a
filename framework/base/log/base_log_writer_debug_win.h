#pragma once
// The debugger-output writer (log-writer slot 0). Loggers never write here;
// it serves framework diagnostics meant for a developer. Its lines go to
// stderr, and only when the environment variable TUVO_DEBUG_OUTPUT is set to
// something other than "" or "0" (the stand-in for an attached debugger), so
// a service's stderr stays quiet by default.
#include <cstdio>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"

namespace tuvo {

class BaseLogWriterDebugWin final : public BaseLogWriter {
 public:
  static constexpr int32_t kWaitMs = 2000;

  explicit BaseLogWriterDebugWin(int32_t argument = 0);
  BaseLogWriterDebugWin(const BaseLogWriterDebugWin&) = delete;
  BaseLogWriterDebugWin& operator=(const BaseLogWriterDebugWin&) = delete;

  bool Lock(int32_t tag) override;
  bool Unlock(int32_t tag) override;
  BaseLogWriter* NewInstance(const char* /*text*/) override { return new BaseLogWriterDebugWin(); }
  BaseLogWriter* NewInstance(int32_t /*argument*/) override { return new BaseLogWriterDebugWin(); }
  // One line "MM:SS.mmm[LEVEL](first.second):firstText secondText"; false
  // only when the lock times out.
  bool Write(int32_t level, int32_t first, int32_t second, const char* firstText,
             const char* secondText) override;
  bool Init(const char* /*text*/) override { return true; }
  BaseLogWriterDebugWin* GetSelf() { return this; }

  // Tests send the lines elsewhere; null restores stderr.
  void SetOutput(std::FILE* output);

 private:
  BaseMutexHolder lock_{kWaitMs};
  bool enabled_;
  std::FILE* output_ = nullptr;
};

}  // namespace tuvo
