#include "framework/transport/socket_event_loop.h"

#include "platform/clock/clock.h"
#include "framework/transport/clock_wait.h"

namespace tuvo {

SocketEventLoop::SocketEventLoop(SocketEventHandler& handler, const char* threadName)
    : handler_(handler), thread_(this, threadName) {}

bool SocketEventLoop::Start(int32_t intervalMs, int32_t firstDelayMs) {
  return thread_->Start(0, true, intervalMs, firstDelayMs);
}

std::unique_lock<std::recursive_mutex> SocketEventLoop::BetweenPasses() {
  // Free, or held by this thread already (a pass's own handler): no wait.
  std::unique_lock pass(passMutex_, std::try_to_lock);
  if (pass.owns_lock()) return pass;
  callersWaiting_.fetch_add(1);
  waiter_.Wake();
  pass.lock();
  if (callersWaiting_.fetch_sub(1) == 1) {
    MutexLock turn(turnMutex_);
    callersServed_.notify_all();
  }
  return pass;
}

void SocketEventLoop::GiveWayToCallers() {
  if (callersWaiting_.load() == 0) return;
  UniqueMutexLock turn(turnMutex_);
  callersServed_.wait(turn.Native(), [this] { return callersWaiting_.load() == 0; });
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
  GiveWayToCallers();
  {
    std::lock_guard pass(passMutex_);
    SocketWatch watch;
    int pauseFd = -1;
    if (handler_.WhatToWatch(watch)) {
      bool timedOut = false;
      const net::WaitResult events = Wait(watch, timedOut);
      // A wait that ran its time out was the pause already: the next one
      // follows at once.
      handled = handler_.OnEvents(watch, events, timedOut) || timedOut;
      // Socket data not taken is still there: the pause waits for it only
      // when it was not what this pass saw, or the pause would not pause.
      const bool quiet = !events.readable && !events.hangup && !events.error;
      if (quiet && watch.read) pauseFd = watch.fd;
    }
    // After a pass without work the thread pauses 1 ms on the clock seam.
    // While a test scales or holds time that pause is taken here instead,
    // in real time and ended by the socket or a Wake: a held clock would
    // otherwise keep an answer that arrived unread until the test moved
    // time on.
    if (!handled && !Clock::IsRealTime()) {
      IdlePause(pauseFd);
      handled = true;
    }
  }
  // The owner may go in AfterPass, and this loop with it.
  SocketEventHandler& handler = handler_;
  handler.AfterPass();
  return handled;
}

void SocketEventLoop::IdlePause(int fd) {
  // A Wake that ends the pause is the owner's call for a pass (output queued
  // by another thread, say): handed on to the next wait, not swallowed here.
  if (waiter_.Wait(fd, fd >= 0, false, kIdlePauseMs).woken) waiter_.Wake();
}

net::WaitResult SocketEventLoop::Wait(const SocketWatch& watch, bool& timedOut) {
  return WaitOnClock(waiter_, watch.fd, watch.read, watch.write, watch.waitMs, timedOut);
}

}  // namespace tuvo
