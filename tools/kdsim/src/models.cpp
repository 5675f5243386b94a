/*
 * Holds the fixed table of device models and looks models up in it by name. Other code takes a
 * ModelInfo from FindModel and decides by its family and capabilities, as IsPanTiltModel does.
 */
#include "models.h"

#include <array>

namespace kdsim {
namespace {
// The count must match the rows: a missing row would leave an entry with an empty name, which
// FindModel would then match for empty text.
constexpr std::array<ModelInfo, 18> kModels{{
    {"KD-109", "kd109", Family::kEncoder, 4, 4, true},
    {"KD-109(E)", "kd109", Family::kEncoder, 4, 4, true},
    {"KD-110", "kd110", Family::kPinCamera, 2, 1, false},
    {"KD-111", "kd111", Family::kPinCameraReserving, 2, 1, true},
    {"KD-112", "kd112", Family::kPinCameraReserving, 2, 1, true},
    {"KD-113", "kd113", Family::kDegreeCamera, 2, 1, false},
    {"KD-114", "kd114", Family::kDegreeCamera, 2, 1, false},
    {"KD-115", "kd115", Family::kDegreeCamera, 2, 1, false},
    {"KD-116", "kd116", Family::kStepCamera, 2, 1, false},
    {"KD-117", "kd117", Family::kStepCamera, 2, 1, false},
    {"KD-101", "kd101", Family::kUdpCamera, 0, 1, false},
    {"KD-102", "kd102", Family::kUdpCamera, 0, 1, false},
    {"KD-104", "kd104", Family::kUdpCamera, 0, 1, false},
    {"KD-105", "kd105", Family::kUdpCamera, 0, 1, false},
    {"KD-107", "kd107", Family::kUdpCamera, 0, 1, false},
    {"KD-108", "kd108", Family::kUdpCamera, 0, 1, false},
    {"KD-103", "kd103", Family::kTextAlarmCamera, 2, 1, false},
    {"KD-106", "kd106", Family::kTextAlarmCamera, 2, 1, false},
}};
}  // namespace

// The match is exact, case included. The result points into the constant table, so it stays valid
// and must not be freed.
const ModelInfo* FindModel(std::string_view name) {
  for (const auto& m : kModels) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

bool IsPanTiltModel(const ModelInfo& m) {
  return m.family == Family::kDegreeCamera || m.family == Family::kStepCamera;
}

}  // namespace kdsim
