#include "framework/transport/socket_event_loop.h"

#include "framework/base/time/clock.h"

namespace tuvo {

SocketEventLoop::SocketEventLoop(SocketEventHandler& handler, const char* threadName)
    : handler_(handler), thread_(this, threadName) {}

bool SocketEventLoop::Start(int32_t intervalMs, int32_t firstDelayMs) {
  return thread_->Start(0, true, intervalMs, firstDelayMs);
}

std::unique_lock<std::recursive_mutex> SocketEventLoop::Halt() {
  thread_->Suspend();
  waiter_.Wake();
  return BetweenPasses();
}

void SocketEventLoop::End() {
  thread_->Suspend();
  waiter_.Wake();
  thread_.End();
}

void SocketEventLoop::Pause(int64_t ms) {
  bool timedOut = false;
  Wait(SocketWatch{-1, false, false, ms}, timedOut);
}

bool SocketEventLoop::ThreadCall(int32_t /*step*/) {
  bool handled = false;
  {
    std::lock_guard pass(passMutex_);
    SocketWatch watch;
    if (handler_.WhatToWatch(watch)) {
      bool timedOut = false;
      const net::WaitResult events = Wait(watch, timedOut);
      handled = handler_.OnEvents(watch, events, timedOut);
    }
  }
  // The owner may go in AfterPass, and this loop with it.
  SocketEventHandler& handler = handler_;
  handler.AfterPass();
  return handled;
}

// With real time one poll; with scaled or manual time (tests) short real
// slices until the clock reaches the deadline.
net::WaitResult SocketEventLoop::Wait(const SocketWatch& watch, bool& timedOut) {
  timedOut = false;
  const auto anything = [](const net::WaitResult& r) {
    return r.woken || r.readable || r.writable || r.hangup || r.error || r.failed;
  };
  if (Clock::IsRealTime()) {
    const int ms = watch.waitMs < 0 ? -1 : static_cast<int>(watch.waitMs);
    const net::WaitResult result = waiter_.Wait(watch.fd, watch.read, watch.write, ms);
    timedOut = !anything(result);
    return result;
  }
  const int slice = static_cast<int>(Clock::kSlice.count());
  const int64_t deadline = Clock::TickMs() + watch.waitMs;
  for (;;) {
    const net::WaitResult result = waiter_.Wait(watch.fd, watch.read, watch.write, slice);
    if (anything(result)) return result;
    if (watch.waitMs >= 0 && Clock::TickMs() >= deadline) {
      timedOut = true;
      return result;
    }
  }
}

}  // namespace tuvo
