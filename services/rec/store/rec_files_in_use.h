#pragma once
// The files the purge must leave alone: the one the writer has open and the
// last two it completed (a reader may still be on them). On this system an
// open file can be unlinked, so the purge has to ask instead of failing.
#include <deque>
#include <mutex>
#include <string>

#include "platform/sync/annotated_mutex.h"

namespace tuvo::rec {

class RecFilesInUse {
 public:
  void Opened(const std::string& path) {
    MutexLock lock(mutex_);
    open_ = path;
  }
  // The open file is done (written whole or removed after an error).
  void Closed(const std::string& path, bool kept) {
    MutexLock lock(mutex_);
    if (open_ == path) open_.clear();
    if (!kept) return;
    recent_.push_back(path);
    while (recent_.size() > kRecent) recent_.pop_front();
  }
  bool IsProtected(const std::string& path) {
    MutexLock lock(mutex_);
    if (path == open_) return true;
    for (const std::string& p : recent_) {
      if (p == path) return true;
    }
    return false;
  }

 private:
  static constexpr size_t kRecent = 2;
  Mutex mutex_;
  std::string open_ TUVO_GUARDED_BY(mutex_);
  std::deque<std::string> recent_ TUVO_GUARDED_BY(mutex_);
};

}  // namespace tuvo::rec
