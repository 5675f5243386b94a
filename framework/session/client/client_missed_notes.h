#pragma once
// What a client session could not note because its lock timed out: the
// messages it received and the requests that did not go out after all.
//
// The reply tracker pairs answers with requests by their order; dropping
// either would leave it one behind for the rest of the connection, and
// every later caller of that word would wait in vain. So they wait here
// for the next holder of the session's lock, which notes them first.
//
// A lock of its own, held only to add or take; while nothing is kept, a
// received message costs one atomic read more.
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/session/client/client_reply_tracker.h"
#include "framework/values/message/tuvo_message.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class ClientMissedNotes {
 public:
  // A request of `word` was counted as sent, did not go out, and the lock
  // to take it back could not be had.
  void KeepUnsent(const std::string& word) {
    MutexLock guard(mutex_);
    unsent_.push_back(word);
    kept_.store(true, std::memory_order_release);
  }
  // With the session's lock: the kept requests leave the tracker. Done
  // before the next request counts, it takes back exactly those (only the
  // session's worker sends).
  void TakeBackUnsent(ClientReplyTracker& tracker) {
    if (!kept_.load(std::memory_order_acquire)) return;
    for (const std::string& word : TakeUnsent()) tracker.Unsent(word);
  }

  // The session's receive path, without the session's lock (its wait ran
  // out): the message waits here for the next holder.
  void KeepReceived(TuvoMessage& message) {
    MutexLock guard(mutex_);
    received_.emplace_back(message, kCopyShare);
    kept_.store(true, std::memory_order_release);
  }
  // The session's receive path, with the session's lock: the kept requests
  // leave the tracker, and the kept messages come back in the order they
  // came, to be noted before the one just received. The caller notes them
  // itself, under its lock, where the lock analysis can follow.
  std::vector<TuvoMessage> TakeKept(ClientReplyTracker& tracker) {
    if (!kept_.load(std::memory_order_acquire)) return {};
    TakeBackUnsent(tracker);
    return TakeReceived();
  }

  // A new connection (the session's lock held): nothing kept belongs to it.
  void Forget(BaseLog& log, int32_t tag) {
    if (!kept_.load(std::memory_order_acquire)) return;
    TakeUnsent();
    if (const size_t dropped = TakeReceived().size()) {
      log.Debug(tag, BaseString("received before the connection changed"), BaseString("dropped"),
                static_cast<int32_t>(dropped));
    }
  }

 private:
  std::vector<std::string> TakeUnsent() {
    MutexLock guard(mutex_);
    return Settled(std::exchange(unsent_, {}));
  }
  std::vector<TuvoMessage> TakeReceived() {
    MutexLock guard(mutex_);
    return Settled(std::exchange(received_, {}));
  }
  template <class T>
  std::vector<T> Settled(std::vector<T> taken) TUVO_REQUIRES(mutex_) {
    kept_.store(!unsent_.empty() || !received_.empty(), std::memory_order_release);
    return taken;
  }

  Mutex mutex_;
  std::vector<TuvoMessage> received_ TUVO_GUARDED_BY(mutex_);
  std::vector<std::string> unsent_ TUVO_GUARDED_BY(mutex_);
  std::atomic<bool> kept_{false};      // either is not empty (written under mutex_)
};

}  // namespace tuvo
