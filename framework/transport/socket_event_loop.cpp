#include "framework/transport/socket_event_loop.h"

#include "framework/transport/clock_wait.h"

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
      // A wait that ran its time out was the pause already: the next one
      // follows at once. A further pause would run on the clock seam,
      // which a test may hold still while an answer is on its way.
      handled = handler_.OnEvents(watch, events, timedOut) || timedOut;
    }
  }
  // The owner may go in AfterPass, and this loop with it.
  SocketEventHandler& handler = handler_;
  handler.AfterPass();
  return handled;
}

net::WaitResult SocketEventLoop::Wait(const SocketWatch& watch, bool& timedOut) {
  return WaitOnClock(waiter_, watch.fd, watch.read, watch.write, watch.waitMs, timedOut);
}

}  // namespace tuvo
