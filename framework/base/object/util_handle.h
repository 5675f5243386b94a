#pragma once
// Interface handles. Every framework type is used through a handle: an object
// of the interface's class that owns, shares or points at an implementation
// object of a class derived from the same interface. The same class serves as
// handle (it forwards to `impl_`) and as implementation base (`impl_` is null
// and the derived class overrides what it supports).
//
// Reference counts are atomic, so taking or dropping a reference cannot fail
// and an implementation is freed exactly once, by its last handle. A handle
// an implementation makes on itself (MakeHandle: a worker of the object that
// needs it alive for a while) is refused once the last reference of a
// counted object is gone: a worker still running while the object ends
// cannot bring it back, to have it freed twice or kept in a list after it
// was freed.
#include <atomic>
#include <cstdint>
#include <utility>

#include "framework/base/object/util_factory.h"
#include "framework/base/object/util_object.h"

namespace tuvo {

// Handle modes and states.
enum HandleMode : int32_t { kModeImplementation = 0, kModeReleased = 1, kModeOwning = 3, kModeShared = 4 };
enum HandleStatus : int32_t { kStatusNull = 1, kStatusValid = 2 };
// Modes of the constructor (argument, slot, mode).
enum MakeMode : int32_t { kMakeEmpty = 0, kMakeOwning = 1, kMakeShared = 3 };
// Copy modes of the copy constructor with a mode.
enum CopyMode : int32_t { kCopyDeep = 2, kCopyShare = 3, kCopyLikeSource = 4 };
// Selects the implementation-role constructor of an interface whose default
// constructor makes a working handle.
struct ImplementationRole {};

// Forwards an interface operation to the implementation, or answers the
// operation's fixed default on a handle without one.
#define TUVO_FORWARD(call, fallback) return this->impl_ != nullptr ? this->impl_->call : (fallback)
#define TUVO_FORWARD_VOID(call) \
  do {                          \
    if (this->impl_ != nullptr) this->impl_->call; \
  } while (false)

template <class I, class Base = UtilObject>
class UtilHandle : public Base {
 public:
  using Interface = I;
  using Factory = UtilObjectFactory<I>;

  // Implementation role: the state of a fresh implementation object.
  UtilHandle() = default;
  // A handle on a new implementation made by the factory: mode 0 gives an
  // empty owning handle, 3 a shared one, any other value an owning one.
  UtilHandle(int32_t argument, int32_t slot, int32_t mode) { Make(argument, slot, mode); }
  UtilHandle(const UtilHandle& other) : Base(other) { CopyFrom(other, kCopyLikeSource); }
  UtilHandle(const UtilHandle& other, int32_t copyMode) : Base(other) { CopyFrom(other, copyMode); }
  UtilHandle(UtilHandle&& other) noexcept
      : Base(other), impl_(std::exchange(other.impl_, nullptr)), mode_(other.mode_), slot_(other.slot_),
        status_(other.status_) {
    if (mode_ == kModeImplementation) {  // an implementation object is copied, never moved from
      impl_ = nullptr;
      status_ = other.status_;
    } else {
      other.mode_ = kModeReleased;
      other.status_ = kStatusNull;
    }
  }
  // Assignment: release, then deep-copy the source; the mode stays.
  UtilHandle& operator=(const UtilHandle& other) {
    if (this == &other) return *this;
    DropImpl();
    DeepCopy(other);
    return *this;
  }
  ~UtilHandle() override {
    DropImpl();
    mode_ = kModeReleased;
  }

  // --- root operations as seen on a handle ---------------------------------
  bool Lock(int32_t tag) override {
    if (impl_ != nullptr) return impl_->Lock(tag);
    return mode_ == kModeImplementation ? Base::Lock(tag) : false;
  }
  bool Unlock(int32_t tag) override {
    if (impl_ != nullptr) return impl_->Unlock(tag);
    return mode_ == kModeImplementation ? Base::Unlock(tag) : true;
  }
  bool ThreadCall(int32_t argument) override {
    if (impl_ != nullptr) return impl_->ThreadCall(argument);
    return mode_ == kModeImplementation ? Base::ThreadCall(argument) : false;
  }
  bool Exit() override {
    if (impl_ != nullptr) return impl_->Exit();
    return mode_ == kModeImplementation ? Base::Exit() : false;
  }

  // --- the handle block ----------------------------------------------------
  virtual bool MakeUnique() {
    if (impl_ == nullptr) return false;
    I* copy = impl_->Clone();
    if (copy == nullptr) return false;
    Adopt(copy, slot_);
    return true;
  }
  virtual I& Share(const I& other) {
    I* taken = other.impl_;
    if (taken != nullptr) taken->UtilHandle::AddRef();
    DropImpl();
    impl_ = taken;
    slot_ = other.slot_;
    status_ = taken != nullptr ? other.status_ : kStatusNull;
    mode_ = kModeShared;
    return Self();
  }
  // On an implementation: the output becomes a shared handle on it. On a
  // handle: the output becomes an empty handle.
  virtual I& MakeHandle(I& output) {
    output.DropImpl();
    output.mode_ = kModeShared;
    if (mode_ == kModeImplementation && impl_ == nullptr && TryAddRef()) {
      output.impl_ = &Self();
      output.slot_ = slot_;
      output.status_ = kStatusValid;
    } else {
      output.slot_ = 0;
      output.status_ = kStatusNull;
    }
    return output;
  }
  virtual bool Reset() {
    DropImpl();
    slot_ = 0;
    status_ = kStatusNull;
    mode_ = kModeReleased;
    return true;
  }
  virtual bool IsValid() const { return status_ == kStatusValid; }
  virtual bool IsNull() const { return status_ == kStatusNull; }
  virtual int32_t GetInstanceCount(bool total) const {
    Factory* factory = Factory::Instance();
    return factory != nullptr ? factory->Count(slot_, total) : 0;
  }
  virtual int32_t GetRefCount() const {
    return (impl_ != nullptr ? impl_->refCount_.load(std::memory_order_relaxed)
                             : refCount_.load(std::memory_order_relaxed)) &
           kCountMask;
  }
  virtual void AddRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference of this object; the last one hands the object back
  // to its factory, which destroys it or returns it to its pool.
  virtual void Release() {
    if ((refCount_.fetch_sub(1, std::memory_order_acq_rel) & kCountMask) != 1) return;
    if (mode_ != kModeImplementation) return;  // only implementations are freed
    Factory* factory = Factory::Instance();
    if (factory != nullptr) factory->Release(slot_, &Self());
  }
  virtual void* ReservedOperation(int32_t /*argument*/) { return nullptr; }
  virtual I* NewInstance(int32_t /*argument*/) { return nullptr; }
  virtual I* Clone() { return nullptr; }
  virtual bool InitInstance() { TUVO_FORWARD(InitInstance(), false); }

  // Not part of the forwarded block: the mode, slot and implementation.
  int32_t GetMode() const { return mode_; }
  int32_t GetSlot() const { return slot_; }
  bool HasImplementation() const { return impl_ != nullptr; }
  I* GetImplementation() const { return impl_; }

 protected:
  // Copies the contents of `source` into this freshly made implementation;
  // used where a deep copy cannot clone (pooled slots). false: not supported.
  virtual bool CopyContent(I& /*source*/) { return false; }

  void Make(int32_t argument, int32_t slot, int32_t mode) {
    DropImpl();
    slot_ = slot;
    status_ = kStatusValid;
    if (mode == kMakeEmpty) {
      mode_ = kModeOwning;
      status_ = kStatusNull;
      return;
    }
    Factory* factory = Factory::Instance();
    I* made = factory != nullptr ? factory->Create(slot, argument) : nullptr;
    Attach(made, slot);
    mode_ = mode == kMakeShared ? kModeShared : kModeOwning;
  }

  // Makes this (a handle without implementation) a copy of `other`.
  void CopyFrom(const UtilHandle& other, int32_t copyMode) {
    switch (copyMode) {
      case kCopyDeep:
        DeepCopy(other);
        mode_ = kModeOwning;
        break;
      case kCopyShare:
        ShareFrom(other);
        mode_ = kModeShared;
        break;
      case kCopyLikeSource:
        if (other.mode_ == kModeShared) {
          ShareFrom(other);
        } else {
          DeepCopy(other);
        }
        mode_ = other.mode_;
        break;
      default:
        status_ = kStatusNull;
        mode_ = other.mode_;
        break;
    }
  }

  I& Self() { return static_cast<I&>(*this); }

  I* impl_ = nullptr;
  int32_t mode_ = kModeImplementation;
  int32_t slot_ = 0;
  int32_t status_ = kStatusValid;

 private:
  template <class, class>
  friend class UtilHandle;

  void ShareFrom(const UtilHandle& other) {
    status_ = other.status_;
    slot_ = other.slot_;
    impl_ = other.impl_;
    if (impl_ != nullptr) {
      impl_->UtilHandle::AddRef();
    } else {
      status_ = kStatusNull;
    }
  }

  void DeepCopy(const UtilHandle& other) {
    status_ = other.status_;
    slot_ = other.slot_;
    if (other.impl_ == nullptr) return;
    Factory* factory = Factory::Instance();
    I* made = nullptr;
    if (factory == nullptr || factory->Get(slot_) != nullptr) {
      made = other.impl_->Clone();
    } else {
      made = factory->Create(slot_, 0);
      if (made != nullptr && !made->CopyContent(*other.impl_)) {
        factory->Release(slot_, made);
        made = nullptr;
      }
    }
    Attach(made, slot_);
  }

  void Attach(I* made, int32_t slot) {
    if (made != nullptr) {
      made->slot_ = slot;
      made->TakeFirstReference();
      impl_ = made;
    } else {
      status_ = kStatusNull;
    }
  }

  void Adopt(I* made, int32_t slot) {
    made->slot_ = slot;
    made->TakeFirstReference();
    I* old = std::exchange(impl_, made);
    if (old != nullptr) old->UtilHandle::Release();
  }

  void DropImpl() {
    if (I* old = std::exchange(impl_, nullptr)) old->UtilHandle::Release();
  }

  // The count's high bit: the object was made for handles (by its factory or
  // a clone), so a count of zero means its last reference went.
  static constexpr int32_t kCounted = int32_t{1} << 30;
  static constexpr int32_t kCountMask = kCounted - 1;

  // The reference of the handle an object is made for. A new object is not
  // shared yet: it needs no atomic read-modify-write (a pooled one comes
  // back with the mark of its last release).
  void TakeFirstReference() {
    if ((refCount_.load(std::memory_order_relaxed) & kCountMask) == 0) {
      refCount_.store(kCounted | 1, std::memory_order_relaxed);
    } else {
      refCount_.fetch_or(kCounted, std::memory_order_relaxed);
      UtilHandle::AddRef();
    }
  }

  // A reference for a handle the object makes on itself; false once the
  // last reference of a counted object has gone (an object never counted,
  // such as one on the stack, always gives one).
  bool TryAddRef() {
    int32_t count = refCount_.load(std::memory_order_relaxed);
    do {
      if (count == kCounted) return false;
    } while (!refCount_.compare_exchange_weak(count, count + 1, std::memory_order_acquire,
                                              std::memory_order_relaxed));
    return true;
  }

  std::atomic<int32_t> refCount_{0};
};

// Handle of the active objects: forwards the message operations as well.
template <class I>
class UtilActiveHandle : public UtilHandle<I, UtilLockedObject> {
 public:
  using UtilHandle<I, UtilLockedObject>::UtilHandle;
  UtilActiveHandle() = default;
  UtilActiveHandle(const UtilActiveHandle&) = default;
  UtilActiveHandle& operator=(const UtilActiveHandle&) = default;

  int32_t Message(TuvoMessage& message, int32_t argument) override {
    if (this->impl_ != nullptr) return this->impl_->Message(message, argument);
    return UtilLockedObject::Message(message, argument);
  }
  int32_t Recv(TuvoMessage& message, int32_t argument) override {
    if (this->impl_ != nullptr) return this->impl_->Recv(message, argument);
    return UtilLockedObject::Recv(message, argument);
  }
  bool Send(TuvoMessage& message) override {
    if (this->impl_ != nullptr) return this->impl_->Send(message);
    return UtilLockedObject::Send(message);
  }
};

}  // namespace tuvo
