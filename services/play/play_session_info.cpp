/*
 * Decides whether a stream session's next frame may go out and whether a NO DATA message is due.
 * SetRate turns the rate into a period and a blank interval, and CheckSend paces video by a credit
 * in milliseconds. CheckSend does not touch lastCheckTick_, so the caller has to keep it current
 * through SetLastCheckTime.
 */
#include "services/play/play_session_info.h"

#include <algorithm>

namespace tuvo::play {

PlaySessionInfo::PlaySessionInfo(Kind kind, int64_t nowTick, int64_t nowPlayTime)
    : kind_(kind), lastCheckTick_(nowTick), lastDataTime_(nowPlayTime), lastPaceTick_(nowTick) {
  // An audio session has no camera to learn.
  if (kind == kAudio) cameraKnown_ = true;
}

void PlaySessionInfo::SetCameraName(const std::string& name) {
  cameraName_ = name;
  cameraKnown_ = true;
}

bool PlaySessionInfo::SetRate(int32_t rate) {
  if (rate < kMinRate || rate > kMaxRate) return false;
  if (rate > 0) {
    periodMs_ = 1000 / rate;
  } else if (rate < 0) {
    periodMs_ = static_cast<int64_t>(-rate) * 1000;
  } else {
    periodMs_ = 60000;
  }
  // Rate 25 gives 40 ms and the 10000 ms floor; rate -5 gives 5000 ms and 15000 ms.
  blankIntervalMs_ = std::max(3 * periodMs_, kMinBlankIntervalMs);
  return true;
}

bool PlaySessionInfo::IsBlankDue(int64_t nowTick) const { return nowTick - lastCheckTick_ > blankIntervalMs_; }

bool PlaySessionInfo::CheckSend(int64_t nowTick, int64_t dataTime, BaseLog* log) {
  const auto refused = [&](const char* why) {
    if (log != nullptr) log->Debug(0, BaseString(""), BaseString(why), static_cast<int32_t>(creditMs_));
    return false;
  };
  if (dataTime == lastOfferedTime_) return refused("don't send because same data");
  // Noted before pacing, so a frame dropped for the rate is not sent when offered again.
  lastOfferedTime_ = dataTime;
  if (kind_ == kAudio) return true;
  const int64_t elapsed = nowTick - lastPaceTick_;
  lastPaceTick_ = nowTick;
  // Each frame costs a period; elapsed time earns it back, up to three periods.
  if (creditMs_ + elapsed >= 0) {
    // With a period of 100 and frames at 0, 40, 80 and 120 ms, the first leaves -100, the next two
    // are refused at -60 and -20, and the last passes, leaving -80.
    creditMs_ = std::min(creditMs_ + elapsed - periodMs_, 3 * periodMs_);
    return true;
  }
  creditMs_ += elapsed;
  return refused("don't send for framerate");
}

}  // namespace tuvo::play
