#pragma once
// The send state of one stream session of a playback client: its node,
// its camera name, video or audio, the rate its client asked for, and the
// times that decide whether the next frame, or a NO DATA message, may go
// out. Pacing thins the recorded frames to at most the requested rate by
// dropping, never by delaying them. Used only under the sequencer's lock.
#include <cstdint>
#include <string>

#include "framework/base/log/base_log.h"

namespace tuvo::play {

class PlaySessionInfo {
 public:
  enum Kind : int32_t { kVideo = 1, kAudio = 2 };
  static constexpr int32_t kMinRate = -60;
  static constexpr int32_t kMaxRate = 30;
  static constexpr int64_t kMinBlankIntervalMs = 10000;

  // `nowTick`: the clock's tick time at creation.
  PlaySessionInfo(Kind kind, int64_t nowTick, int64_t nowPlayTime);

  Kind GetKind() const { return kind_; }
  const std::string& GetNode() const { return node_; }
  void SetNode(const std::string& node) { node_ = node; }
  const std::string& GetCameraName() const { return cameraName_; }
  void SetCameraName(const std::string& name);
  bool IsCameraKnown() const { return cameraKnown_; }
  void SetLastCheckTime(int64_t tick) { lastCheckTick_ = tick; }
  int64_t GetLastDataTime() const { return lastDataTime_; }
  void SetLastDataTime(int64_t time) { lastDataTime_ = time; }
  int64_t GetPeriod() const { return periodMs_; }
  int64_t GetBlankInterval() const { return blankIntervalMs_; }

  // Rate as the system encodes it: n > 0 per second, -n one every n
  // seconds, 0 one a minute. False (and nothing changes) outside -60..30.
  bool SetRate(int32_t rate);
  // True when no frame or NO DATA went out for longer than the blank interval.
  bool IsBlankDue(int64_t nowTick) const;
  // True when the frame of recording time `dataTime` may go now; a frame
  // offered again is refused.
  // `log`, when given, gets the DEBUG records of the refusals.
  bool CheckSend(int64_t nowTick, int64_t dataTime, BaseLog* log = nullptr);

 private:
  Kind kind_;
  std::string node_;
  std::string cameraName_;
  bool cameraKnown_ = false;
  int64_t lastCheckTick_;
  int64_t lastDataTime_;
  int64_t periodMs_ = 0;  // 0 until a rate is set: every new frame passes
  int64_t blankIntervalMs_ = kMinBlankIntervalMs;
  int64_t creditMs_ = 0;
  int64_t lastPaceTick_;
  int64_t lastOfferedTime_ = INT64_MIN;
};

}  // namespace tuvo::play
