#pragma once
// The service-object factory slots of tuvo.com.kd-109 and the interfaces the
// objects in them serve. The root fills the slots; the manager creates one
// object per configured node through them, so the numbers are the contract
// between the two.
#include <cstdint>

namespace tuvo {

enum ComBrevObjectSlot : int32_t {
  kSlotJpegStream = 0,           // ComBrevServiceObjectJpegStream
  kSlotG711Stream = 1,           // ComBrevServiceObjectG711Stream
  kSlotG711InStream = 2,         // ComBrevServiceObjectG711InStream
  kSlotG711LoopbackStream = 3,   // ComBrevServiceObjectG711LoopbackStream
  kSlotHttpCtrl = 4,             // ComBrevServiceObjectHttpCtrl
  kSlotCameraCtrl = 5,           // ComBrevServiceObjectCameraCtrl
  kSlotSearchCtrl = 6,           // ComBrevServiceObjectSearchCtrl
  kSlotAlarmCtrl = 7,            // ComBrevServiceObjectAlarmCtrl
  kSlotMulticastJpegStream = 8,  // ComBrevServiceObjectMulticastJpegStream
};
inline constexpr int32_t kComBrevObjectSlotCount = 9;

inline constexpr const char* kInterfaceJpegStream = "stream.video.jpeg";
inline constexpr const char* kInterfaceG711Out = "stream.audio.g711.out";
inline constexpr const char* kInterfaceG711In = "stream.audio.g711.in";
inline constexpr const char* kInterfaceHttpCtrl = "control.5xx";
inline constexpr const char* kInterfaceCameraCtrl = "control.camera";
inline constexpr const char* kInterfaceSearchCtrl = "control.search";
inline constexpr const char* kInterfaceAlarmCtrl = "control.event";

// The interface the objects of a slot serve; null outside 0..8.
const char* InterfaceOfSlot(int32_t slot);

// The unit probe's node: one per process, without a service name.
inline constexpr const char* kSearchNode = "search[0]";

// Audio channel ids of "g711ChList".
enum ComBrevAudioChannel : int32_t { kAudioFromDevice = 10, kAudioToDevice = 11, kAudioLoopback = 12 };

}  // namespace tuvo
