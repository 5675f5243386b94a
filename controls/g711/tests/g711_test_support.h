#pragma once
// Helpers of the audio controls' tests: µ-law packets as the stream session
// delivers them, tones, and a player control in a window on a virtual
// output whose events are recorded.
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/g711/tuvo_g711_ctrl.h"
#include "framework/values/message/tuvo_message.h"
#include "platform/audio/g711.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/event_sinks.h"
#include "platform/desktop/tests/desktop_test_support.h"

namespace tuvo::controls::test {

// A DATA message of "stream.audio.g711.out" with this payload and stamp
// (none when `stamp` is empty).
inline TuvoMessage AudioMessage(const std::vector<uint8_t>& payload, const std::string& stamp) {
  TuvoMessage message(0, 0, kMakeShared);
  UtilValues values = message.GetValues();
  values.PutValue("/command", UtilTypedValue("DATA", 0, kMakeOwning));
  values.PutValue("/interface", UtilTypedValue("stream.audio.g711.out", 0, kMakeOwning));
  if (!stamp.empty()) values.PutValue("/param/stamp", UtilTypedValue(stamp.c_str(), 0, kMakeOwning));
  if (!payload.empty()) {
    BaseMemoryBlock block(static_cast<int32_t>(payload.size()), 3);
    std::memcpy(block.GetBuffer(), payload.data(), payload.size());
    block.SetData(nullptr, static_cast<int32_t>(payload.size()));
    message.SetData(block);
  }
  return message;
}

// `count` samples of a sine of `hz` at 8000 per second, from sample `first`.
inline std::vector<int16_t> Tone(double hz, double amplitude, size_t first, size_t count) {
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * double(first + i) / 8000.0)));
  }
  return samples;
}

inline std::vector<uint8_t> Mulaw(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> codes(samples.size());
  MulawEncode(samples, codes);
  return codes;
}

struct RaisedEvent {
  int32_t dispid;
  std::vector<int32_t> values;
  bool operator==(const RaisedEvent&) const = default;
};

// A window hosting one player control (control id 5) on a virtual output.
class HostedG711 {
 public:
  explicit HostedG711(std::shared_ptr<MixedAudioOutput> output = nullptr)
      : output_(output ? output : std::make_shared<VirtualAudioOutput>()) {
    parent_.Create(nullptr, desk::Rect{0, 0, 200, 80}, 0, true);
    control_ = std::make_unique<CTuvoG711Ctrl>(output_);
    control_->Create(&parent_, desk::Rect::FromSize(0, 0, 160, 40), kId, true);
    parent_.Sinks().On(kId, kEvG711Error, [this](const std::vector<desk::DispValue>& values) {
      RaisedEvent e{kEvG711Error, {}};
      for (const auto& v : values) e.values.push_back(std::get<int32_t>(v));
      events_.push_back(e);
    });
  }
  ~HostedG711() {
    control_.reset();
    parent_.Destroy();
  }

  CTuvoG711Ctrl* operator->() { return control_.get(); }
  CTuvoG711Ctrl& operator*() { return *control_; }
  VirtualAudioOutput& Output() { return static_cast<VirtualAudioOutput&>(*output_); }

  void Feed(const std::vector<uint8_t>& payload, const std::string& stamp) {
    TuvoMessage message = AudioMessage(payload, stamp);
    control_->Player().Message(message, 0);
  }
  // Plays `ms` (at most half the buffer, so that no notification is
  // missed) and waits until the buffer thread has handled what it passed.
  void Play(int64_t ms) {
    Output().Advance(ms);
    ASSERT_TRUE(desk::test::PumpUntil([&] { return control_->Player().Settled(); }));
  }
  std::vector<RaisedEvent> TakeEvents() {
    desk::DesktopApp::PumpPending();
    return std::exchange(events_, {});
  }
  QImage Shown() {
    desk::DesktopApp::PumpPending();
    control_->UpdateNow();
    return control_->Snapshot();
  }

  static constexpr int kId = 5;

 private:
  std::shared_ptr<MixedAudioOutput> output_;
  desk::Window parent_;
  std::unique_ptr<CTuvoG711Ctrl> control_;
  std::vector<RaisedEvent> events_;
};

}  // namespace tuvo::controls::test
