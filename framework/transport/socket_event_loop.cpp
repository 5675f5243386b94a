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
  {
    std::lock_guard pass(passMutex_);
    SocketWatch watch;
    if (!handler_.WhatToWatch(watch)) {
      IdlePause(-1);
    } else {
      bool timedOut = false;
      const net::WaitResult events = Wait(watch, timedOut);
      // A wait that ran its time out was the pause already: the next one
      // follows at once.
      const bool handled = handler_.OnEvents(watch, events, timedOut) || timedOut;
      // Socket data not taken is still there: the pause waits for it only
      // when it was not what this pass saw, or the pause would not pause.
      const bool quiet = !events.readable && !events.hangup && !events.error;
      if (!handled) IdlePause(quiet && watch.read ? watch.fd : -1);
    }
  }
  // The pause after a pass that did no work is taken above, in real time
  // and cut short by the socket or a Wake: the thread's own pause would run
  // on the clock seam, which a test may hold still while an answer waits on
  // the socket (nothing would read it until the test moved time on).
  const bool handled = true;
  // The owner may go in AfterPass, and this loop with it.
  SocketEventHandler& handler = handler_;
  handler.AfterPass();
  return handled;
}

void SocketEventLoop::IdlePause(int fd) {
  waiter_.Wait(fd, fd >= 0, false, kIdlePauseMs);
}

net::WaitResult SocketEventLoop::Wait(const SocketWatch& watch, bool& timedOut) {
  return WaitOnClock(waiter_, watch.fd, watch.read, watch.write, watch.waitMs, timedOut);
}

}  // namespace tuvo
