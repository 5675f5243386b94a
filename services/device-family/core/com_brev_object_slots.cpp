/*
 * Maps a factory slot number to the interface its objects serve, through a table indexed by slot.
 */
#include "services/device-family/core/com_brev_object_slots.h"

#include <array>
#include <cstddef>

namespace tuvo {

const char* InterfaceOfSlot(int32_t slot) {
  // Entries must keep the enum's order; slots 1 and 3 both yield "stream.audio.g711.out".
  static constexpr std::array<const char*, kComBrevObjectSlotCount> kInterfaces = {
      kInterfaceJpegStream, kInterfaceG711Out,    kInterfaceG711In,     kInterfaceG711Out,   kInterfaceHttpCtrl,
      kInterfaceCameraCtrl, kInterfaceSearchCtrl, kInterfaceAlarmCtrl, kInterfaceJpegStream};
  if (slot < 0 || slot >= kComBrevObjectSlotCount) return nullptr;
  return kInterfaces[static_cast<size_t>(slot)];
}

}  // namespace tuvo
