#pragma once
// The one device request a control object waits for: its command and name,
// and its time-out counted in ticks of 100 ms. Not locked itself: the
// object keeps it under its own lock.
#include <cstdint>
#include <string>

namespace tuvo {

class PendingRequest {
 public:
  static constexpr uint32_t kTickMs = 100;

  // A request was sent: the time-out starts from nothing.
  void Begin(const std::string& command, const std::string& name) {
    command_ = command;
    name_ = name;
    ticks_ = 0;
    timing_ = true;
  }
  // A matching answer came: nothing waits any more.
  void End() {
    command_.clear();
    name_.clear();
    ticks_ = 0;
    timing_ = false;
  }
  bool Waits() const { return !command_.empty(); }
  const std::string& Command() const { return command_; }
  const std::string& Name() const { return name_; }

  // One tick of the timer; true when `timeoutMs` has run out with it: the
  // count stops (a tick after that, or after End, does nothing) and the
  // texts stay, so that a late answer still ends the request.
  bool Tick(uint32_t timeoutMs) {
    if (!timing_) return false;
    ++ticks_;
    if (static_cast<uint64_t>(timeoutMs) >= static_cast<uint64_t>(ticks_) * kTickMs) return false;
    ticks_ = 0;
    timing_ = false;
    return true;
  }

 private:
  std::string command_;
  std::string name_;
  uint32_t ticks_ = 0;
  bool timing_ = false;
};

}  // namespace tuvo
