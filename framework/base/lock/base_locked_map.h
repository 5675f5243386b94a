#pragma once
// An ordered map with one shared cursor, guarded by two framework mutexes:
// lock A is the owner's (never taken by the map itself, held around
// sequences of map operations), lock B is taken by every map operation.
#include <map>
#include <string>
#include <type_traits>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/text/base_string.h"

namespace tuvo {

// Values are plain integers, or handles: the map keeps its own handle
// sharing the object given to Add.
template <class Key, class Value>
class BaseLockedMap {
  static constexpr bool kHandleValue = std::is_base_of_v<UtilObject, Value>;
  using Compare = std::conditional_t<std::is_same_v<Key, BaseString>, BaseString::Order, std::less<Key>>;

 public:
  BaseLockedMap() : cursor_(map_.end()) {}
  ~BaseLockedMap() {
    BaseMutexLock lock(mapLock_);
    if (lock.Lock(0)) map_.clear();
  }
  BaseLockedMap(const BaseLockedMap&) = delete;
  BaseLockedMap& operator=(const BaseLockedMap&) = delete;

  const BaseMutexHolder& OwnerLock() const { return ownerLock_; }
  // The lock every operation takes (for diagnostics and tests).
  const BaseMutexHolder& ContainerLock() const { return mapLock_; }

  bool Add(const Key& key, const Value& value) {
    BaseMutexLock lock(mapLock_);
    if (!lock.Lock(0)) return false;
    cursor_ = map_.find(key);
    if (cursor_ != map_.end()) return false;
    map_.emplace(key, Stored(value));
    cursor_ = map_.end();
    return true;
  }
  bool Find(const Key& key) {
    BaseMutexLock lock(mapLock_);
    if (!lock.Lock(0)) return false;
    cursor_ = map_.find(key);
    return cursor_ != map_.end();
  }
  bool MoveFirst() {
    BaseMutexLock lock(mapLock_);
    if (!lock.Lock(0)) return false;
    cursor_ = map_.begin();
    return cursor_ != map_.end();
  }
  // A copy of the value at the cursor (a handle sharing the object); an
  // empty value at the end.
  Value GetCurrent() {
    BaseMutexLock lock(mapLock_);
    if (!lock.Lock(0)) return EmptyValue();
    if (cursor_ == map_.end()) return EmptyValue();
    return Stored(cursor_->second);
  }
  // For maps of texts: the text at the cursor, copied into `buffer`; the
  // empty text at the end or when the lock cannot be had.
  const char* GetCurrentText(std::string& buffer)
    requires std::is_same_v<Value, BaseString>
  {
    buffer.clear();
    BaseMutexLock lock(mapLock_);
    if (!lock.Lock(0)) return buffer.c_str();
    if (cursor_ != map_.end()) buffer = cursor_->second.Str();
    return buffer.c_str();
  }
  bool GetCurrentKey(Key& key) {
    BaseMutexLock lock(mapLock_);
    if (!lock.Lock(0)) return false;
    if (cursor_ == map_.end()) return false;
    key = cursor_->first;
    return true;
  }
  bool Next() {
    BaseMutexLock lock(mapLock_);
    if (!lock.Lock(0)) return false;
    if (cursor_ == map_.end()) return false;
    return ++cursor_ != map_.end();
  }
  // Removes the entry at the cursor; its object is not deleted (other
  // handles may still hold it).
  bool Erase() {
    BaseMutexLock lock(mapLock_);
    if (!lock.Lock(0)) return false;
    if (cursor_ == map_.end()) return false;
    map_.erase(cursor_);
    cursor_ = map_.end();
    return true;
  }
  // Removes the entry at the cursor and drops the map's reference on it.
  bool Delete() { return Erase(); }
  void Clear() {
    BaseMutexLock lock(mapLock_);
    if (!lock.Lock(0)) return;
    map_.clear();
    cursor_ = map_.end();
  }
  int32_t GetSize() {
    BaseMutexLock lock(mapLock_);
    if (!lock.Lock(0)) return 0;
    return static_cast<int32_t>(map_.size());
  }

 private:
  static Value Stored(const Value& value) {
    if constexpr (kHandleValue) {
      return Value(value, kCopyShare);
    } else {
      return value;
    }
  }
  static Value EmptyValue() {
    if constexpr (kHandleValue) {
      return Value(0, 0, kMakeEmpty);
    } else {
      return Value{};
    }
  }

  BaseMutexHolder ownerLock_;
  BaseMutexHolder mapLock_;
  std::map<Key, Value, Compare> map_ TUVO_GUARDED_BY(mapLock_);
  typename std::map<Key, Value, Compare>::iterator cursor_ TUVO_GUARDED_BY(mapLock_);
};

}  // namespace tuvo
