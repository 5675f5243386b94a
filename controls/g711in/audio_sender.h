#pragma once
// The microphone sender: captures 16-bit mono at 8000 samples per second,
// encodes each block of 512 samples as µ-law and sends it as a DATA message
// of "stream.audio.g711.in" on its stream session, stamped with the number
// of samples sent since the start.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "controls/common/control_framework.h"
#include "controls/g711in/audio_capture.h"
#include "framework/base/log/base_log.h"
#include "framework/session/client/tuvo_client_session_stream.h"

namespace tuvo::controls {

class CAudioSender : public UtilLockedObject {
 public:
  // `capture` null: the process's capture backend.
  explicit CAudioSender(std::shared_ptr<CaptureBackend> capture = nullptr);
  ~CAudioSender() override;
  CAudioSender(const CAudioSender&) = delete;
  CAudioSender& operator=(const CAudioSender&) = delete;

  // 0 started, 1 failed (logged; nothing is left running).
  int32_t Start();
  // 0 stopped, 1 failed.
  int32_t Stop();

  TuvoClientSessionStream& Session() { return session_; }
  // What the session delivers to the sender is not for it.
  int32_t Message(TuvoMessage& /*message*/, int32_t /*argument*/) override { return 1; }

  // Called on the capture thread with each packet after it was sent (tests).
  void SetSentObserver(std::function<void(TuvoMessage&)> observer) { sent_ = std::move(observer); }
  // One captured block (1024 bytes of 16-bit samples).
  void SendBlock(std::span<const uint8_t> block);

 private:
  FrameworkUse framework_;  // first: the framework outlives the other members
  TuvoClientSessionStream session_;
  BaseLog log_;
  int32_t stamp_ = 0;  // written by the capture thread; reset before a capture starts
  std::function<void(TuvoMessage&)> sent_;  // set before a start
  CAudioCapture capture_;
};

}  // namespace tuvo::controls
