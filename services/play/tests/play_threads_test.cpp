// The sequencer and its loader on their own threads, with requests coming
// in from another thread meanwhile, as the server sessions send them.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "services/play/loader/tests/play_fixture.h"
#include "services/play/tests/play_ask.h"
#include "services/play/play_service_object.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::play::test {
namespace {

const std::string kCam = "tuvo.com.kd-109[0]/unit[1]/ch[1]";
constexpr int64_t kHangMs = 60000;  // only catches hangs

// Counts the DATA messages pushed to it. Send may run on the playback object's threads while the
// test reads, so the count is touched only under the mutex.
class CountingSession : public UtilLockedObject {
 public:
  bool Send(TuvoMessage& message) override {
    UtilValues values = message.GetValues();
    bool ok = true;
    const char* command = values.GetStringPtr(PathText("/command"), ok);
    std::lock_guard lock(mutex_);
    if (ok && command != nullptr && std::string(command) == "DATA") ++data_;
    changed_.notify_all();
    return true;
  }
  // The count is the total since construction, not what is still to come; to wait for new
  // pictures, add to Count(). False means the deadline passed first.
  bool WaitFor(int64_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kHangMs), [&] { return data_ >= count; });
  }
  int64_t Count() {
    std::lock_guard lock(mutex_);
    return data_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t data_ = 0;  // guarded by mutex_
};


TEST(PlayThreadsTest, PlayOnItsThreadsWhileRequestsComeAndSessionsGo) {
  EnsurePlaySetup();
  const std::string recDir = rec::test::FreshFolder("threads-rec");
  const int64_t start = Lst("20260417080905000");
  {
    // The manual clock is needed only for writing the recording. Its override ends with this
    // block, before the playback object is made.
    ClockOverride clock;
    Clock::SetManual(true);
    std::vector<RecordedFrame> frames;
    // 750 pictures, 40 ms apart, over 30 seconds.
    for (int64_t t = start; t < start + 30000; t += 40) frames.push_back({kCam, t, StoredFrame(kCam, t, Payload(kCam, t))});
    WriteWithStore(recDir, frames);
  }
  PlayServiceObject::Options options;
  options.dataDir = recDir;
  options.releaseOnLeave = false;
  auto object = std::make_unique<PlayServiceObject>(1, options);
  CountingSession control, video;
  ASSERT_TRUE(object->AddSession(1, control, BaseString(PlayServiceObject::kControlInterface)));
  ASSERT_TRUE(object->AddSession(2, video, BaseString(PlayServiceObject::kVideoInterface)));
  ASSERT_EQ(Ask(*object, 2, PlayServiceObject::kVideoInterface, "START", {{"node", "tuvo.play[0]/" + kCam}, {"rate", "30"}}),
            "OK.START");
  ASSERT_EQ(Ask(*object, 1, PlayServiceObject::kControlInterface, "SET",
                {{"command", "play"}, {"time", rec::TimeText(start)}, {"speed", "8"}}),
            "OK.SET");
  ASSERT_TRUE(video.WaitFor(10));
  // Requests of every kind while the threads run.
  for (const char* speed : {"-2", "4", "-8", "1"}) {
    EXPECT_EQ(Ask(*object, 1, PlayServiceObject::kControlInterface, "SET", {{"command", "play"}, {"speed", speed}}),
              "OK.SET");
    EXPECT_EQ(Ask(*object, 1, PlayServiceObject::kControlInterface, "GET", {{"name", "time"}, {"observe", "true"}}),
              "OK.GET");
  }
  // Jumping to 20 seconds leaves 10 seconds of recording, about 5 at double speed, however far the
  // play above got.
  EXPECT_EQ(Ask(*object, 1, PlayServiceObject::kControlInterface, "SET",
                {{"command", "play"}, {"time", rec::TimeText(start + 20000)}, {"speed", "2"}}),
            "OK.SET");
  const int64_t seen = video.Count();
  ASSERT_TRUE(video.WaitFor(seen + 5));
  // A session leaving while pictures go to it: no push reaches it afterwards.
  EXPECT_TRUE(object->DeleteSession(2));
  // Read only once DeleteSession has returned, so a push that finished during the call is already
  // counted and any later one would show as a difference. Play is still running here.
  const int64_t after = video.Count();
  EXPECT_EQ(Ask(*object, 1, PlayServiceObject::kControlInterface, "SET", {{"command", "pause"}}), "OK.SET");
  EXPECT_EQ(video.Count(), after);
  EXPECT_TRUE(object->Stop());
  // The sessions were declared after the object and would otherwise be destroyed before it, while
  // its threads could still push to them.
  object.reset();  // ends both threads
}

}  // namespace
}  // namespace tuvo::play::test
