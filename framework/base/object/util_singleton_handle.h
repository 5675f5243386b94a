#pragma once
// Handles of the interfaces with one process-wide implementation (system
// information, thread trace): a handle points at the prototype in its
// factory slot, counts no references and never frees it. The factory's
// registrar owns the implementation.
#include <cstdint>

#include "framework/base/object/util_factory.h"
#include "framework/base/object/util_handle.h"
#include "framework/base/object/util_object.h"

namespace tuvo {

template <class I>
class UtilSingletonHandle : public UtilObject {
 public:
  using Interface = I;

  // A handle bound to the implementation in `slot`; unbound (every operation
  // answers its default) while the factory or the slot is empty.
  explicit UtilSingletonHandle(int32_t slot) : slot_(slot) {
    if (auto* factory = UtilObjectFactory<I>::Instance()) impl_ = factory->Get(slot);
  }
  UtilSingletonHandle(const UtilSingletonHandle& other) : UtilObject(other), impl_(other.impl_), slot_(other.slot_) {}
  UtilSingletonHandle& operator=(const UtilSingletonHandle& other) {
    impl_ = other.impl_;
    slot_ = other.slot_;
    return *this;
  }

  // A handle made before its slot was filled finds the implementation here,
  // on its first call.
  bool ThreadCall(int32_t argument) override {
    if (impl_ == nullptr) {
      if (auto* factory = UtilObjectFactory<I>::Instance()) impl_ = factory->Get(slot_);
    }
    return impl_ != nullptr && impl_->ThreadCall(argument);
  }
  bool Exit() override { return impl_ != nullptr && impl_->Exit(); }
  // Singletons are never made from a prototype.
  virtual I* NewInstance(int32_t /*argument*/) { return nullptr; }

  bool HasImplementation() const { return impl_ != nullptr; }
  I* GetImplementation() const { return impl_; }
  int32_t GetSlot() const { return slot_; }

 protected:
  // The implementation role: not bound to anything.
  explicit UtilSingletonHandle(ImplementationRole) {}

  I* impl_ = nullptr;
  int32_t slot_ = 0;
};

}  // namespace tuvo
