#pragma once
// Status codes of the camera control's dispatch methods and its event ids.
#include <cstdint>
#include <string>

#include "framework/values/tree/util_values.h"

namespace tuvo::controls {

constexpr int32_t kCamRecSessionNotMade = -5001;
constexpr int32_t kCamRecWindowNotMade = -5002;
constexpr int32_t kCamNoControl = -5003;
constexpr int32_t kCamBadArgument = -5004;
constexpr int32_t kCamTargetSet = -5101;
constexpr int32_t kCamTargetExit = -5102;
constexpr int32_t kCamNotStarted = -5111;
constexpr int32_t kCamAlreadyStarted = -5112;
constexpr int32_t kCamStartFailed = -5201;
constexpr int32_t kCamStopFailed = -5202;
constexpr int32_t kCamRequestFailed = -5203;
// A camera request held back by the arbitration gate (no "allow" held):
// nothing was sent. The container may retry once EvError(10, 1) came.
constexpr int32_t kCamMutex = -5251;

// Event dispatch ids of the event interface.
constexpr int32_t kEvCamError = 1;
constexpr int32_t kEvExptRemaindTime = 2;
constexpr int32_t kEvExptProgress = 3;
// EvError type of the arbitration state (code 1 "allow", 2 "busy").
constexpr int32_t kArbitrationEventType = 10;

// Values trees of requests: text, long and boolean leaves under "/".
inline void PutText(UtilValues& values, const char* name, const std::string& text) {
  values.PutValue(std::string("/") + name, UtilTypedValue(text.c_str(), 0, kMakeOwning));
}
inline void PutLong(UtilValues& values, const char* name, int32_t value) {
  values.PutValue(std::string("/") + name, UtilTypedValue(value, 0, kMakeOwning));
}
inline void PutBool(UtilValues& values, const char* name, bool value) {
  values.PutValue(std::string("/") + name, UtilTypedValue(value, 0, kMakeOwning));
}

}  // namespace tuvo::controls
