/*
 * Keeps at most one waiting flag for each owner and lets one thread take them out and send them.
 * Post overwrites the waiting entry, and Forget returns only when the owner has nothing queued or
 * being sent.
 */
#include "services/rec/service/rec_flag_sender.h"

namespace tuvo::rec {

UtilValues RecFlagParameters(bool on) {
  UtilValues parameters(0, kValuesTree, kMakeShared);
  parameters.PutValue(PathText("/rec"), UtilTypedValue(on, 0, kMakeOwning));
  return parameters;
}

RecFlagSender::RecFlagSender() : thread_([this] { Run(); }) {}

RecFlagSender::~RecFlagSender() {
  {
    MutexLock lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void RecFlagSender::Post(const void* owner, const TuvoClientSessionStream& stream, bool on) {
  {
    MutexLock lock(mutex_);
    Pending& entry = pending_[owner];
    entry.stream.Share(stream);
    entry.on = on;
  }
  changed_.notify_all();
}

void RecFlagSender::Forget(const void* owner) {
  UniqueMutexLock lock(mutex_);
  pending_.erase(owner);
  changed_.wait(lock.Native(), [&]() TUVO_REQUIRES(mutex_) { return sending_ != owner; });
}

void RecFlagSender::Run() {
  UniqueMutexLock lock(mutex_);
  while (true) {
    changed_.wait(lock.Native(), [&]() TUVO_REQUIRES(mutex_) { return ending_ || !pending_.empty(); });
    // Ending comes before the queue, so flags still waiting at destruction are not sent.
    if (ending_) return;
    auto next = pending_.begin();
    sending_ = next->first;
    Pending taken;
    taken.stream.Share(next->second.stream);
    taken.on = next->second.on;
    pending_.erase(next);
    // Sending may block, so the lock is released; `sending_` tells Forget meanwhile whose flag is
    // on its way.
    lock.unlock();
    taken.stream.SetParameters(RecFlagParameters(taken.on));
    taken.stream.Reset();
    lock.lock();
    sending_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace tuvo::rec
