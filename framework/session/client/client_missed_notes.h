#pragma once
// What a client session could not note because its lock timed out: the
// messages it received and the requests that did not go out after all.
//
// The reply tracker pairs answers with requests by their order; dropping
// either would leave it one behind for the rest of the connection, and
// every later caller of that word would wait in vain. So they wait here
// for the next holder of the session's lock, which notes them first.
//
// A lock of its own, held only to add or take.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/session/client/client_reply_tracker.h"
#include "framework/values/message/tuvo_message.h"

namespace tuvo {

class ClientMissedNotes {
 public:
  // A request of `word` was counted as sent, did not go out, and the lock
  // to take it back could not be had.
  void KeepUnsent(const std::string& word) {
    std::lock_guard guard(mutex_);
    unsent_.push_back(word);
  }
  // With the session's lock: the kept requests leave the tracker. Done
  // before the next request counts, it takes back exactly those.
  void TakeBackUnsent(ClientReplyTracker& tracker) {
    for (const std::string& word : Take(unsent_)) tracker.Unsent(word);
  }

  // One received message. With the session's lock (`locked`): the kept
  // ones, then this one, are noted in order (`note` says whether one goes
  // to the client) and delivered once the lock is released. Without it,
  // the message is kept for the next one.
  template <class Note, class Deliver>
  void Receive(BaseMutexLock& lock, bool locked, TuvoMessage& message, ClientReplyTracker& tracker, Note note,
               Deliver deliver) {
    if (!locked) {
      std::lock_guard guard(mutex_);
      received_.emplace_back(message, kCopyShare);
      return;
    }
    TakeBackUnsent(tracker);
    std::vector<TuvoMessage> out;
    for (TuvoMessage& earlier : Take(received_)) {
      if (note(earlier)) out.push_back(earlier);
    }
    if (note(message)) out.emplace_back(message, kCopyShare);
    lock.Unlock();
    for (TuvoMessage& each : out) deliver(each);
  }

  // A new connection: nothing kept belongs to it. The number of received
  // messages dropped.
  size_t Forget() {
    Take(unsent_);
    return Take(received_).size();
  }

 private:
  template <class T>
  std::vector<T> Take(std::vector<T>& kept) {
    std::lock_guard guard(mutex_);
    return std::exchange(kept, {});
  }

  std::mutex mutex_;
  std::vector<TuvoMessage> received_;  // guarded by mutex_
  std::vector<std::string> unsent_;    // guarded by mutex_
};

}  // namespace tuvo
