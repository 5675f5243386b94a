#pragma once
// A worker thread that belongs to the object whose ThreadCall it runs.
//
// Declare it as the LAST member of the class that holds what ThreadCall
// reads: members are destroyed in reverse order, so this one goes first and
// its destructor ends the thread (and waits for a call in progress) while
// every other member still lives. No destructor body has to remember to stop
// the thread, and a subclass cannot forget it.
//
// Use it for the class that owns the ThreadCall state; a base class whose
// ThreadCall a subclass overrides cannot protect the subclass's members.
#include <cstdint>

#include "framework/base/thread/base_thread.h"
#include "framework/base/object/util_object.h"

namespace tuvo {

class OwnedWorkerThread {
 public:
  // A single worker thread calling target->ThreadCall. With `run` false the
  // handle stays empty and every operation answers false (tests that make
  // the calls themselves).
  OwnedWorkerThread(UtilObject* target, const char* name, bool run = true);
  ~OwnedWorkerThread() { End(); }
  OwnedWorkerThread(const OwnedWorkerThread&) = delete;
  OwnedWorkerThread& operator=(const OwnedWorkerThread&) = delete;

  // Start, Suspend, Restart, SetPriority, SetLog … on the thread.
  BaseThread* operator->() { return &thread_; }
  const BaseThread* operator->() const { return &thread_; }
  BaseThread& operator*() { return thread_; }
  const BaseThread& operator*() const { return thread_; }

  // false for a thread made with `run` false.
  bool Runs() const { return thread_.HasImplementation(); }
  // The clock deadline of the wait the thread is in (BaseThreadEvent::
  // kNotWaiting when none), for tests that drive time.
  int64_t GetWaitDeadline() const;
  // Ends the thread once its current call has returned; no call follows.
  // Waits as long as that call lasts (a FATAL record says so after the
  // framework's end wait): going on would free what the call still uses.
  // Called on the worker thread itself (the owner destroyed from its own
  // call) it only asks the thread to end. Later calls do nothing.
  void End();
  // After End: a new thread for the same target, not started yet (an
  // object that can be ended and made ready again). No other thread may
  // use this one meanwhile: call it under the lock its users take.
  void Renew();

 private:
  UtilObject* target_;
  const char* name_;
  BaseThread thread_;
};

}  // namespace tuvo
