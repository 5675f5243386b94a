#pragma once
// The recorder's control interface "control.rec": a control session's
// START, STOP, GET, SET and EXECUTE on its own recording request. Answers
// go back in the request message: "OK."/"ERROR." before the command.
#include <cstdint>

#include "framework/values/message/tuvo_message.h"
#include "services/rec/service/rec_request_table.h"

namespace tuvo::rec {

inline constexpr const char* kControlRecInterface = "control.rec";

// Accepted ranges of the request's settings.
inline constexpr int32_t kMinFrameRate = -60;
inline constexpr int32_t kMaxFrameRate = 30;
inline constexpr int32_t kMinPeriod = 10;
inline constexpr int32_t kMaxPeriod = 3600;

// Answers `message` (already known to be on "control.rec") for the session
// in its "/header/session"; 1 for an OK answer, -1 for an ERROR answer.
int32_t RecvControl(TuvoMessage& message, RecRequestTable& requests, const RecChannelConfig& config);

}  // namespace tuvo::rec
