#pragma once
// An indexed list of shared handles guarded by two framework mutexes (the
// owner's lock A, and lock B taken by every list operation). Positions count
// from 0; -1 names the last element.
#include <iterator>
#include <list>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/object/util_handle.h"

namespace tuvo {

template <class Element>
class BaseLockedList {
 public:
  BaseLockedList() = default;
  ~BaseLockedList() {
    BaseMutexLock lock(listLock_);
    if (lock.Lock(0)) list_.clear();
  }
  BaseLockedList(const BaseLockedList&) = delete;
  BaseLockedList& operator=(const BaseLockedList&) = delete;

  const BaseMutexHolder& OwnerLock() const { return ownerLock_; }
  // The lock every operation takes (for diagnostics and tests).
  const BaseMutexHolder& ContainerLock() const { return listLock_; }

  int32_t GetSize() {
    BaseMutexLock lock(listLock_);
    if (!lock.Lock(0)) return 0;
    return static_cast<int32_t>(list_.size());
  }
  int32_t GetCount() { return GetSize(); }

  // A negative position, or one not below the count, appends; otherwise
  // the element ends up at that position.
  bool Insert(const Element& element, int32_t position) {
    BaseMutexLock lock(listLock_);
    if (!lock.Lock(0)) return false;
    Element shared(element, kCopyShare);
    if (position < 0 || static_cast<size_t>(position) >= list_.size()) {
      list_.push_back(std::move(shared));
    } else {
      list_.insert(std::next(list_.begin(), position), std::move(shared));
    }
    return true;
  }
  // A handle sharing the element at the position; an empty handle outside.
  Element GetAt(int32_t position) {
    BaseMutexLock lock(listLock_);
    if (!lock.Lock(0)) return Empty();
    auto it = Locate(position);
    if (it == list_.end() || !it->HasImplementation()) return Empty();
    return Element(*it, kCopyShare);
  }
  bool RemoveAt(int32_t position) {
    BaseMutexLock lock(listLock_);
    if (!lock.Lock(0)) return false;
    auto it = Locate(position);
    if (it == list_.end()) return false;
    list_.erase(it);
    return true;
  }
  void Clear() {
    BaseMutexLock lock(listLock_);
    if (lock.Lock(0)) list_.clear();
  }

 private:
  typename std::list<Element>::iterator Locate(int32_t position) TUVO_REQUIRES(listLock_) {
    if (list_.empty()) return list_.end();
    if (position == -1) return std::prev(list_.end());
    if (position < 0 || static_cast<size_t>(position) >= list_.size()) return list_.end();
    return std::next(list_.begin(), position);
  }
  static Element Empty() { return Element(0, 0, kMakeEmpty); }

  BaseMutexHolder ownerLock_;
  BaseMutexHolder listLock_;
  std::list<Element> list_ TUVO_GUARDED_BY(listLock_);
};

}  // namespace tuvo
