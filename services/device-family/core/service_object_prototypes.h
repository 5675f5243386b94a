#pragma once
// The table of service-object prototypes a device service's root registers,
// one registrar per service-object factory slot. Each root fills it with its
// own classes; a slot without a class stays empty (-1), and the manager makes
// no object there.
#include <array>
#include <cstdint>
#include <memory>

#include "framework/base/object/util_factory.h"
#include "services/device-family/core/com_brev_object_slots.h"

namespace tuvo {

class ServiceObjectPrototypes {
 public:
  ServiceObjectPrototypes() = default;
  ~ServiceObjectPrototypes() { UnregisterAll(); }
  ServiceObjectPrototypes(const ServiceObjectPrototypes&) = delete;
  ServiceObjectPrototypes& operator=(const ServiceObjectPrototypes&) = delete;

  // Registers a prototype of Class (made with the argument 0) at `slot`.
  template <class Class>
  void Add(int32_t slot) {
    if (slot < 0 || slot >= kComBrevObjectSlotCount || entries_[Index(slot)]) return;
    entries_[Index(slot)] = std::make_unique<Entry<Class>>(slot);
  }
  // The slot a registrar holds, -1 when its registration was not made.
  int32_t GetSlot(int32_t slot) const {
    if (slot < 0 || slot >= kComBrevObjectSlotCount || !entries_[Index(slot)]) return -1;
    return entries_[Index(slot)]->GetSlot();
  }
  // Unregisters in descending slot order (8 down to 0).
  void UnregisterAll() {
    for (int32_t slot = kComBrevObjectSlotCount - 1; slot >= 0; --slot) entries_[Index(slot)].reset();
  }

 private:
  struct Registrar {
    virtual ~Registrar() = default;
    virtual int32_t GetSlot() const = 0;
  };
  template <class Class>
  struct Entry final : Registrar {
    explicit Entry(int32_t slot) : entry(false, 0, slot, 0) {}
    int32_t GetSlot() const override { return entry.GetSlot(); }
    UtilFactoryEntry<Class> entry;
  };
  static size_t Index(int32_t slot) { return static_cast<size_t>(slot); }

  std::array<std::unique_ptr<Registrar>, kComBrevObjectSlotCount> entries_;
};

}  // namespace tuvo
