#pragma once
// What a service's root puts into the framework's factories, kept in the
// order of registration and taken out again in the reverse order: the
// service-object prototypes, the object manager, and any other one-slot
// parts of the service (a buffer, a writer) with the members that own them.
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/base/object/util_factory.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/service/tuvo_service_object_manager.h"

namespace tuvo {

class ServiceRegistrations {
 public:
  ServiceRegistrations() = default;
  ~ServiceRegistrations() { Clear(); }
  ServiceRegistrations(const ServiceRegistrations&) = delete;
  ServiceRegistrations& operator=(const ServiceRegistrations&) = delete;

  // Registers a prototype of Impl (made with the argument 0) at `slot` of
  // Impl's factory; the slot held, or -1 when the factory is missing or the
  // slot is taken.
  template <class Impl>
  int32_t Add(int32_t slot) {
    auto entry = std::make_unique<Entry<Impl>>(slot);
    const int32_t held = entry->entry.GetSlot();
    parts_.push_back(std::move(entry));
    return held;
  }
  // A service-object prototype at `slot` (0 … 15).
  template <class Prototype>
  int32_t AddPrototype(int32_t slot) {
    static_assert(std::is_base_of_v<TuvoServiceObject, Prototype>);
    return Add<Prototype>(slot);
  }
  // The object manager, always at slot 0 of its factory.
  template <class Manager>
  int32_t SetManager() {
    static_assert(std::is_base_of_v<TuvoServiceObjectManager, Manager>);
    managerSlot_ = Add<Manager>(0);
    return managerSlot_;
  }
  // Any member the registrations need alive (a factory of the service's own
  // interface, say): destroyed in its turn of the reverse order.
  template <class Member>
  Member& Keep(std::unique_ptr<Member> member) {
    Member& kept = *member;
    parts_.push_back(std::make_unique<Owned<Member>>(std::move(member)));
    return kept;
  }

  int32_t GetManagerSlot() const { return managerSlot_; }
  // Unregisters and destroys everything, the last registration first.
  void Clear() {
    while (!parts_.empty()) parts_.pop_back();
    managerSlot_ = -1;
  }

 private:
  struct Part {
    virtual ~Part() = default;
  };
  template <class Impl>
  struct Entry final : Part {
    explicit Entry(int32_t slot) : entry(false, 0, slot, 0) {}
    UtilFactoryEntry<Impl> entry;
  };
  template <class Member>
  struct Owned final : Part {
    explicit Owned(std::unique_ptr<Member> m) : member(std::move(m)) {}
    std::unique_ptr<Member> member;
  };

  std::vector<std::unique_ptr<Part>> parts_;
  int32_t managerSlot_ = -1;
};

}  // namespace tuvo
