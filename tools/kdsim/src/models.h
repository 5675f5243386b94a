// The device models the simulator can stand in for, and what each one offers.
#pragma once
#include <string>
#include <string_view>

namespace kdsim {

enum class Family {
  kEncoder,             // KD-109: four inputs, serial ports, audio
  kPinCamera,           // KD-110: output pins only
  kPinCameraReserving,  // KD-111, KD-112: output pins, audio and serial reservations
  kDegreeCamera,        // KD-113..KD-115: positions in hundredths of a degree
  kStepCamera,          // KD-116, KD-117: positions in motor steps, zoom as a factor
  kUdpCamera,           // KD-101, KD-102, KD-104, KD-105, KD-107, KD-108: the datagram protocol only
  kTextAlarmCamera,     // KD-103, KD-106: output pins, one picture stream, alarms as UDP text
};

struct ModelInfo {
  std::string_view name;        // the model text the device reports
  std::string_view family_tag;  // "kd109", "kd113" ...: used in the reservation answer header
  Family family;
  int alarm_pins;     // input pins reported in alarm blocks
  int video_inputs;   // inputs with video and motion detection
  bool serial_ports;  // can reserve its serial ports for pass-through
};

// Accepts "KD-109", "KD-109(E)", "KD-110" ... "KD-117" and the UDP cameras
// "KD-101", "KD-102", "KD-104", "KD-105", "KD-107", "KD-108" and "KD-103",
// "KD-106"; nullptr otherwise.
const ModelInfo* FindModel(std::string_view name);

bool IsPanTiltModel(const ModelInfo& m);

}  // namespace kdsim
