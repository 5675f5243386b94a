/*
 * Tests the microphone control from its public calls down to the packets its sender produces. A
 * virtual microphone supplies known samples, and an observer on the sender copies each message, so
 * the tests can compare stamps, lengths and payloads without a receiving unit. The copies are made
 * on the capture thread and read on the test's thread, with a mutex between them. Failed starts
 * are checked through return codes and the captured log, and the drawing through single pixels.
 */
#include "controls/g711in/tuvo_g711_in_ctrl.h"

#include <gtest/gtest.h>

#include <mutex>

#include "controls/g711/tests/g711_test_support.h"
#include "framework/testing/framework_fixture.h"
#include "framework/values/message/tuvo_message.h"

namespace tuvo::controls {
namespace {

using test::Mulaw;
using test::Tone;

struct SentPacket {
  std::string stamp, length, interface;
  std::vector<uint8_t> payload;
};

// A path that is not in the message gives an empty string, so a missing value shows up as a failed
// comparison.
std::string Text(const UtilValues& values, const char* path) {
  const int32_t id = values.GetId(path);
  return id < 0 ? "" : values.GetValue(id).GetString().Str();
}

// A sender control in a window on a virtual microphone, keeping what it sent.
class HostedG711In {
 public:
  explicit HostedG711In(std::shared_ptr<CaptureBackend> capture) {
    parent_.Create(nullptr, desk::Rect{0, 0, 200, 80}, 0, true);
    control_ = std::make_unique<CTuvoG711InCtrl>(std::move(capture));
    control_->Create(&parent_, desk::Rect::FromSize(0, 0, 160, 40), 3, true);
    // Set before any stream starts, because the capture thread reads the observer without a lock.
    control_->Sender().SetSentObserver([this](TuvoMessage& message) {
      const UtilValues values = message.GetValues();
      BaseMemoryBlock data = message.GetData();
      const auto* bytes = static_cast<const uint8_t*>(data.GetData());
      std::lock_guard lock(mutex_);
      // Text and payload are copied out here, since the message is a local of SendBlock and ends
      // with that call.
      sent_.push_back({Text(values, "/param/stamp"), Text(values, "/data/length"), Text(values, "/interface"),
                       std::vector<uint8_t>(bytes, bytes + std::max(0, data.GetDataSize()))});
    });
  }
  ~HostedG711In() {
    // The control goes first, while its parent window still exists. This also joins the capture
    // thread before mutex_ and sent_ go away: they are declared after control_ and would otherwise
    // be destroyed before it.
    control_.reset();
    parent_.Destroy();
  }
  CTuvoG711InCtrl* operator->() { return control_.get(); }
  std::vector<SentPacket> Sent() {
    // Returns a copy, so the caller can go through it while the capture thread adds more.
    std::lock_guard lock(mutex_);
    return sent_;
  }
  bool WaitForSent(size_t count) {
    return desk::test::PumpUntil([&] { return Sent().size() >= count; });
  }
  QImage Shown() {
    // Pending events and the repaint are done before the snapshot, so that it shows the painted
    // control.
    desk::DesktopApp::PumpPending();
    control_->UpdateNow();
    return control_->Snapshot();
  }

 private:
  desk::Window parent_;
  std::unique_ptr<CTuvoG711InCtrl> control_;
  std::mutex mutex_;
  std::vector<SentPacket> sent_;  // guarded by mutex_
};

// Nothing needs to answer at this address: the sender calls the observer after Send whatever its
// result. The helper returns void because the ASSERT macros require it, and a failure here ends
// the helper but not the calling test.
void TargetDeadAddress(HostedG711In& in) {
  ASSERT_EQ(in->SetStreamTargetAddress("127.0.0.1", 9, "[0]/audio.in", "", "", 300), 0);
}

TEST(TuvoG711InCtrl, SendsEachBlockAsMulawWithTheSampleStamp) {
  // Twelve blocks of tone, more than the ten that are compared below.
  const auto tone = Tone(700, 12000, 0, 512 * 12);
  auto microphone = std::make_shared<VirtualCaptureBackend>(tone);
  HostedG711In in(microphone);
  EXPECT_EQ(in->StopStream(), 2) << "not started";
  TargetDeadAddress(in);
  ASSERT_EQ(in->StartStream(), 0);
  EXPECT_EQ(in->StartStream(), 2);
  // While the stream runs, every way of setting the target tried here is refused with 2.
  EXPECT_EQ(in->SetStreamTargetAddress("127.0.0.1", 9, "[0]/audio.in", "", "", 300), 2);
  EXPECT_EQ(in->SetStreamTargetPath("x[0]/audio.in", "", "", 300), 2);
  for (size_t i = 1; i <= 10; ++i) {
    // 64 ms at 8000 samples per second is 512 samples, exactly one block. Waiting for each packet
    // before the next step keeps the reader from falling behind the ring.
    microphone->Advance(64);
    ASSERT_TRUE(in.WaitForSent(i)) << i;
  }
  const auto sent = in.Sent();
  ASSERT_EQ(sent.size(), 10u);
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].stamp, std::to_string(i * 512));
    EXPECT_EQ(sent[i].length, "512");
    EXPECT_EQ(sent[i].interface, "stream.audio.g711.in");
    const std::vector<int16_t> block(tone.begin() + static_cast<ptrdiff_t>(i * 512),
                                     tone.begin() + static_cast<ptrdiff_t>((i + 1) * 512));
    EXPECT_EQ(sent[i].payload, Mulaw(block)) << i;
  }
  EXPECT_EQ(in->StopStream(), 0);
  EXPECT_EQ(in->StopStream(), 2);
  // A new start counts from 0 again.
  ASSERT_EQ(in->StartStream(), 0);
  microphone->Advance(64);
  ASSERT_TRUE(in.WaitForSent(11));
  // The list keeps the ten packets of the first run, so the first packet of the second run is at
  // index 10.
  EXPECT_EQ(in.Sent()[10].stamp, "0");
  EXPECT_EQ(in->StopStream(), 0);
}

TEST(TuvoG711InCtrl, AStartThatFailsLogsTheStepAndLeavesNothingStarted) {
  FrameworkUse framework("test");  // up before the log is captured
  tuvo::test::CapturedLog log;
  struct Case {
    const char* what;
    std::shared_ptr<CaptureBackend> capture;
    const char* step;
  };
  // This device opens but refuses to start, so it gets past Prepare and fails one step later than
  // the case without a device.
  auto failing = std::make_shared<VirtualCaptureBackend>(std::vector<int16_t>{});
  failing->FailStarts(true);
  for (const Case& c : {Case{"no device", MakeNoCaptureBackend(), "DirectSoundCaptureCreate"},
                        Case{"device does not start", failing, "Capture Start"}}) {
    HostedG711In in(c.capture);
    TargetDeadAddress(in);
    EXPECT_EQ(in->StartStream(), 1) << c.what;
    // The answer 2 shows that the failed start left the control in its stopped state.
    EXPECT_EQ(in->StopStream(), 2) << c.what;
    int records = 0;
    for (const auto& r : log.File().Records()) {
      // Both cases write to the same log, so records are counted by the step's own text; the first
      // case's record does not match in the second.
      if (r.level == kLogError && (r.firstText + " " + r.secondText).find(c.step) != std::string::npos) ++records;
    }
    EXPECT_EQ(records, 1) << c.what;
  }
}

TEST(TuvoG711InCtrl, DrawsAnEllipseOnWhiteAndIsRegistered) {
  // If registering returns false, the test still goes on when the control can already be made by
  // its program id.
  ASSERT_TRUE(RegisterTuvoG711InControl() || desk::ControlRegistry::Make(kTuvoG711InProgId) != nullptr);
  EXPECT_NE(desk::ControlRegistry::Make(kTuvoG711InClassId), nullptr);
  HostedG711In in(MakeNoCaptureBackend());
  const QImage shown = in.Shown();
  // White inside and outside, the black ellipse through the middle of each edge.
  EXPECT_EQ(shown.pixel(2, 2), qRgb(255, 255, 255));
  EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), qRgb(255, 255, 255));
  bool outlined = false;
  // The outline may lie a few pixels inside the edge, so rows 0 to 3 of the middle column are
  // searched for one black pixel.
  for (int y = 0; y < 4; ++y) outlined = outlined || shown.pixel(shown.width() / 2, y) == qRgb(0, 0, 0);
  EXPECT_TRUE(outlined);
  EXPECT_FALSE(desk::test::SaveScreenshot(shown, "tuvo-g711in").empty());
}

}  // namespace
}  // namespace tuvo::controls
