/*
 * Prints diagnostic lines to stderr, or to a stream given through SetOutput, while output is
 * enabled. The environment variable is read at construction and again in SetOutput, so a change in
 * between has no effect. Write and SetOutput take the same lock, which keeps output_ and enabled_
 * consistent with each other.
 */
#include "framework/base/log/base_log_writer_debug_win.h"

#include <cstdlib>
#include <string>

#include "platform/clock/clock.h"
#include "framework/base/log/log_text_escape.h"

namespace tuvo {
namespace {

bool DebugOutputWanted() {
  const char* flag = std::getenv("TUVO_DEBUG_OUTPUT");
  return flag != nullptr && *flag != '\0' && std::string(flag) != "0";
}

std::string Shown(const char* text) { return text != nullptr ? EscapeLogText(text) : std::string(); }

}  // namespace

BaseLogWriterDebugWin::BaseLogWriterDebugWin(int32_t /*argument*/) : enabled_(DebugOutputWanted()) {}

bool BaseLogWriterDebugWin::Lock(int32_t tag) { return lock_.Get() != nullptr && lock_.Get()->Lock(tag); }

bool BaseLogWriterDebugWin::Unlock(int32_t tag) { return lock_.Get() != nullptr && lock_.Get()->Unlock(tag); }

void BaseLogWriterDebugWin::SetOutput(std::FILE* output) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return;
  output_ = output;
  // A non-null stream enables output whatever the environment says; null goes back to what the
  // variable says now.
  enabled_ = output != nullptr || DebugOutputWanted();
}

bool BaseLogWriterDebugWin::Write(int32_t level, int32_t first, int32_t second, const char* firstText,
                                  const char* secondText) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return false;
  if (!enabled_) return true;
  // Hours are not shown, so the minutes wrap at 60: 3725042 ms prints as 02:05.042.
  const int64_t count = Clock::TickMs();
  std::fprintf(output_ != nullptr ? output_ : stderr, "%02d:%02d.%03d[%s](%d.%d):%s %s\n",
               static_cast<int>((count / 60000) % 60), static_cast<int>((count / 1000) % 60),
               static_cast<int>(count % 1000), LogLevelName(level), first, second, Shown(firstText).c_str(),
               Shown(secondText).c_str());
  return true;
}

}  // namespace tuvo
