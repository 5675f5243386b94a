#pragma once
// Stand-ins for the tests of the device service: a service object of the
// common shape that records what reaches it, and a session that records the
// pushes it is given.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/sync/annotated_mutex.h"
#include "services/device-family/core/com_brev_service_object.h"

namespace tuvo::test {

// A slot the device service leaves empty.
inline constexpr int32_t kTestSlot = 12;

class TestObject final : public ComBrevServiceObjectOf<TestObject> {
 public:
  static constexpr const char* kTestInterface = "control.test";
  static constexpr Identity kIdentity{"TestObject", kTestInterface, "."};

  explicit TestObject(int32_t argument, ObjectEnv env = DefaultObjectEnv())
      : ComBrevServiceObjectOf(kIdentity, argument, std::move(env)), ticker_(MakeTimer()) {}

  bool init(int32_t argument) override {
    ++inits_;
    return ComBrevServiceObject::init(argument);
  }
  bool end() override {
    ++ends_;
    return true;
  }
  bool OnStart() override {
    ++starts_;
    return true;
  }
  bool ThreadCall(int32_t /*argument*/) override {
    MutexLock lock(tickMutex_);
    ++ticks_;
    ticked_.notify_all();
    return true;
  }

  bool StartTicking(int32_t periodMs) { return ticker_->Start(0, periodMs, -1); }
  void StopTicking() { ticker_->Stop(); }
  bool WaitTicks(int32_t count) {
    UniqueMutexLock lock(tickMutex_);
    return Clock::WaitFor(ticked_, lock.Native(), 60000,
                          [&]() TUVO_REQUIRES(tickMutex_) { return ticks_ >= count; });
  }
  int32_t Ticks() {
    MutexLock lock(tickMutex_);
    return ticks_;
  }
  // A "HOLD" request keeps the object lock until LetGo; WaitHeld returns
  // once one does.
  bool WaitHeld() {
    UniqueMutexLock lock(tickMutex_);
    return Clock::WaitFor(ticked_, lock.Native(), -1, [&]() TUVO_REQUIRES(tickMutex_) { return held_; });
  }
  void LetGo() {
    MutexLock lock(tickMutex_);
    released_ = true;
    ticked_.notify_all();
  }
  // Waits that ran out on the object lock, by operation.
  int32_t LockTimeouts() {
    MutexLock lock(tickMutex_);
    return lockTimeouts_;
  }
  int32_t InitCount() const { return inits_; }
  int32_t EndCount() const { return ends_; }
  int32_t StartCount() const { return starts_; }
  int32_t LastSession() const { return lastSession_; }

 protected:
  Outcome OnRequest(Request& request) override TUVO_REQUIRES(lock_) {
    lastSession_ = request.session;
    if (request.command == "HOLD") {
      // Real time: the test moves the clock to let lock waits run out.
      UniqueMutexLock lock(tickMutex_);
      held_ = true;
      ticked_.notify_all();
      ticked_.wait(lock.Native(), [&]() TUVO_REQUIRES(tickMutex_) { return released_; });
      return Outcome::kOk;
    }
    if (request.command == "START") return Outcome::kOk;
    if (request.command == "SET") return Outcome::kError;
    return Outcome::kUnhandled;
  }
  void ReportLockTimeout(const char* operation, int32_t tag, int32_t session) override {
    ComBrevServiceObject::ReportLockTimeout(operation, tag, session);
    MutexLock lock(tickMutex_);
    ++lockTimeouts_;
    ticked_.notify_all();
  }

 private:
  std::atomic<int32_t> inits_{0}, ends_{0}, starts_{0}, lastSession_{-1};
  Mutex tickMutex_;
  std::condition_variable ticked_;
  int32_t ticks_ TUVO_GUARDED_BY(tickMutex_) = 0;
  bool held_ TUVO_GUARDED_BY(tickMutex_) = false;
  bool released_ TUVO_GUARDED_BY(tickMutex_) = false;
  int32_t lockTimeouts_ TUVO_GUARDED_BY(tickMutex_) = 0;
  std::unique_ptr<ObjectTimer> ticker_;
};

// Records, by its own mark, each push it is given.
class MarkingSession final : public UtilLockedObject {
 public:
  MarkingSession(std::vector<int32_t>& order, std::mutex& mutex, int32_t mark)
      : order_(order), mutex_(mutex), mark_(mark) {}
  bool Send(TuvoMessage& /*message*/) override {
    std::lock_guard lock(mutex_);
    order_.push_back(mark_);
    return true;
  }

 private:
  std::vector<int32_t>& order_;
  std::mutex& mutex_;
  int32_t mark_;
};

}  // namespace tuvo::test
