#include "services/play/play_service_object.h"

#include <gtest/gtest.h>

#include <tuple>

#include <chrono>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "services/play/loader/tests/play_fixture.h"
#include "services/play/tests/play_ask.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::play::test {
namespace {

const std::string kCam = "tuvo.com.kd-109[0]/unit[1]/ch[1]";
const std::string kAudio = "tuvo.com.kd-109[0]/unit[1]/audio[1]";

struct Sent {
  std::string command;
  std::string name;   // REPORT: "/param/name"
  std::string value;  // REPORT: "/param/value"; DATA: "/param/time"
  std::string error;
  std::string payload;
  int32_t type = 0;
};

std::string Text(UtilValues values, const char* path) {
  bool ok = true;
  const char* text = values.GetStringPtr(PathText(path), ok);
  return ok && text != nullptr ? text : "";
}

// Stands in for a server session: keeps what the sequencer pushes.
class CaptureSession : public UtilLockedObject {
 public:
  bool Send(TuvoMessage& message) override {
    // A connection whose sending fails (its buffers full) takes nothing.
    if (refusing) return false;
    UtilValues values = message.GetValues();
    BaseMemoryBlock data = message.GetData();
    Sent sent{Text(values, "/command"), Text(values, "/param/name"), "", Text(values, "/param/error"), "",
              message.GetType()};
    sent.value = sent.command == "REPORT" ? Text(values, "/param/value") : Text(values, "/param/time");
    if (data.HasImplementation()) sent.payload.assign(reinterpret_cast<const char*>(data.GetData()), data.GetDataSize());
    std::lock_guard lock(mutex_);
    sent_.push_back(sent);
    arrived_.notify_all();
    return true;
  }
  // What was pushed once `count` messages are there (real time; the
  // deadline only catches a hang).
  std::vector<Sent> TakeWhen(size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(60), [&] { return sent_.size() >= count; });
    return std::exchange(sent_, {});
  }
  std::vector<Sent> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(sent_, {});
  }
  std::atomic<bool> refusing{false};

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Sent> sent_;
};

class PlayServiceObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsurePlaySetup();
    Clock::SetManual(true);
    recDir_ = rec::test::FreshFolder("sequencer-rec");
    start_ = Lst("20260417080905000");
  }

  // A camera at 10 pictures a second and a sound channel every 64 ms over
  // `seconds` from start_, written by the store.
  void Record(int seconds) {
    std::vector<RecordedFrame> frames;
    for (int64_t t = start_; t < start_ + seconds * 1000; t += 100)
      frames.push_back({kCam, t, StoredFrame(kCam, t, Payload(kCam, t))});
    for (int64_t t = start_ + 5; t < start_ + seconds * 1000; t += 64)
      frames.push_back({kAudio, t, StoredFrame(kAudio, t, Payload(kAudio, t))});
    WriteWithStore(recDir_, frames);
    rec::test::SetRecNow(start_ + 3600000);
  }

  // ownThreads false: the test makes every tick itself (Run).
  // videoRate: the pictures a second the video session asks for.
  void Make(bool ownThreads = false, const char* videoRate = "10") {
    PlayServiceObject::Options options;
    options.dataDir = recDir_;
    options.ownThreads = ownThreads;
    options.releaseOnLeave = false;
    object_ = std::make_unique<PlayServiceObject>(1, options);
    ASSERT_TRUE(object_->AddSession(10, control_, BaseString(PlayServiceObject::kControlInterface)));
    ASSERT_TRUE(object_->AddSession(11, video_, BaseString(PlayServiceObject::kVideoInterface)));
    ASSERT_TRUE(object_->AddSession(12, audio_, BaseString(PlayServiceObject::kAudioInterface)));
    EXPECT_EQ(Ask(11, PlayServiceObject::kVideoInterface, "START", {{"node", "tuvo.play[0]/" + kCam}, {"rate", videoRate}}),
              "OK.START");
    EXPECT_EQ(Ask(12, PlayServiceObject::kAudioInterface, "START", {{"node", "tuvo.play[0]/" + kAudio}}), "OK.START");
  }

  std::string Ask(int32_t session, const char* interfaceName, const char* command,
                  const std::vector<std::pair<std::string, std::string>>& params) {
    return tuvo::play::test::Ask(*object_, session, interfaceName, command, params);
  }
  std::string Set(const std::vector<std::pair<std::string, std::string>>& params) {
    return Ask(10, PlayServiceObject::kControlInterface, "SET", params);
  }

  // Runs the loader's and the sequencer's steps over `ms` of clock time.
  void Run(int64_t ms) {
    for (int64_t t = 0; t < ms; t += PlayServiceObject::kTickMs) {
      Clock::Advance(PlayServiceObject::kTickMs);
      object_->Loader().ThreadCall(0);
      object_->ThreadCall(0);
    }
  }

  static std::vector<int64_t> Times(const std::vector<Sent>& sent) {
    std::vector<int64_t> times;
    for (const Sent& s : sent) {
      int64_t t = 0;
      if (s.command == "DATA" && rec::ParseTimeText(s.value, t)) times.push_back(t);
    }
    return times;
  }

  ClockOverride clock_;
  std::string recDir_;
  int64_t start_ = 0;
  CaptureSession control_, video_, audio_;
  std::unique_ptr<PlayServiceObject> object_;
};

TEST_F(PlayServiceObjectTest, SoundPlaysOnlyAtNormalSpeedForwardAndPicturesAtEverySpeed) {
  Record(20);
  Make();
  ASSERT_EQ(Set({{"command", "play"}, {"time", rec::TimeText(start_ + 1000)}, {"speed", "1"}}), "OK.SET");
  Run(1000);
  EXPECT_FALSE(Times(audio_.Take()).empty());
  EXPECT_FALSE(Times(video_.Take()).empty());
  for (const char* speed : {"2", "-1"}) {
    ASSERT_EQ(Set({{"command", "play"}, {"speed", speed}}), "OK.SET");
    Run(1000);
    EXPECT_TRUE(audio_.Take().empty()) << speed;
    EXPECT_FALSE(video_.Take().empty()) << speed;
  }
  ASSERT_EQ(Set({{"command", "play"}, {"speed", "1"}, {"direction", "backward"}}), "OK.SET");
  Run(1000);
  EXPECT_TRUE(audio_.Take().empty());
  const std::vector<int64_t> back = Times(video_.Take());
  ASSERT_GE(back.size(), 5u);
  EXPECT_TRUE(std::is_sorted(back.rbegin(), back.rend()));
  // In continuous play a picture is a picture message, which the stream session paces.
  ASSERT_EQ(Set({{"command", "play"}, {"speed", "1"}, {"direction", "forward"}}), "OK.SET");
  Run(300);
  for (const Sent& s : video_.Take()) EXPECT_EQ(s.type, kMessageJpeg);
}

TEST_F(PlayServiceObjectTest, ASpeedChangeGoesOnFromThePositionReachedAtTheOldSpeed) {
  Record(20);
  Make();
  ASSERT_EQ(Set({{"command", "play"}, {"time", rec::TimeText(start_)}, {"speed", "-4"}}), "OK.SET");
  Clock::Advance(4000);
  EXPECT_EQ(object_->GetPlayTime(), start_ + 1000) << "a quarter of the wall time";
  ASSERT_EQ(Set({{"command", "play"}, {"speed", "8"}}), "OK.SET");
  EXPECT_EQ(object_->GetPlayTime(), start_ + 1000);
  Clock::Advance(500);
  EXPECT_EQ(object_->GetPlayTime(), start_ + 5000);
  ASSERT_EQ(Set({{"command", "pause"}}), "OK.SET");
  Clock::Advance(500);
  EXPECT_EQ(object_->GetPlayTime(), start_ + 5000);
  EXPECT_EQ(object_->Loader().GetPlayTime(), start_ + 5000) << "the loader's clock stands too";
}

TEST_F(PlayServiceObjectTest, StepsPastTheEndMoveByTheSearchSpanAndSendNothing) {
  Record(5);
  Make();
  ASSERT_EQ(Set({{"command", "seek"}, {"time", rec::TimeText(start_ + 4900)}}), "OK.SET");
  Run(10);
  EXPECT_EQ(Times(video_.Take()), std::vector<int64_t>{start_ + 4900});
  ASSERT_EQ(Set({{"command", "step"}}), "OK.SET");
  Run(10);
  EXPECT_TRUE(video_.Take().empty());
  EXPECT_EQ(object_->GetPlayTime(), start_ + 4901 + PlayServiceObject::kStepSpanMs);
  EXPECT_EQ(object_->GetState(), PlayServiceObject::kPause);
}

// A step with sound goes to the nearest frame of any stream taking part and
// sends only what lies at exactly that moment, each stream its own frame:
// pictures every 100 ms from the start, sound every 64 ms from 5 ms on.
TEST_F(PlayServiceObjectTest, AStepWithSoundSendsEachStreamsFrameAtTheNearestMomentOnly) {
  Record(5);
  Make();
  ASSERT_EQ(Set({{"command", "seek"}, {"time", rec::TimeText(start_)}}), "OK.SET");
  Run(10);
  EXPECT_EQ(Times(video_.Take()), std::vector<int64_t>{start_});
  struct Case {
    const char* sound;  // sendG711ByStep
    int64_t picture;    // the picture sent, -1 none
    int64_t block;      // the sound block sent, -1 none
  };
  for (const Case& c : {Case{"true", -1, 5}, Case{"true", -1, 69}, Case{"true", 100, -1}, Case{"false", 200, -1},
                        Case{"true", -1, 261}}) {
    SCOPED_TRACE(std::string("sound ") + c.sound + ", picture " + std::to_string(c.picture) + ", block " +
                 std::to_string(c.block));
    ASSERT_EQ(Set({{"command", "step"}, {"sendG711ByStep", c.sound}}), "OK.SET");
    Run(10);
    for (auto [session, node, offset] : {std::tuple{&video_, kCam, c.picture}, std::tuple{&audio_, kAudio, c.block}}) {
      const std::vector<Sent> sent = session->Take();
      ASSERT_EQ(Times(sent), offset < 0 ? std::vector<int64_t>{} : std::vector<int64_t>{start_ + offset}) << node;
      if (offset >= 0) {
        EXPECT_EQ(sent.back().payload, Payload(node, start_ + offset)) << node;
      }
    }
  }
}

// Play hands a picture out up to 100 ms before the position reaches it, so
// the picture on the screen at a pause may lie ahead of the paused position;
// and a client that asks for fewer pictures than were recorded has not been
// sent those between the last one shown and the position, nor has one
// whose connection failed to take the last pictures (a client held up).
// Either way the first step after the pause shows the picture after the
// last one shown: not that one again, and none skipped.
TEST_F(PlayServiceObjectTest, TheFirstStepAfterAPauseShowsThePictureAfterTheLastOneShown) {
  Record(20);
  struct Case {
    const char* direction;
    const char* rate;  // the video session's: 10 takes every picture, 2 one in five
    int64_t playedMs;
    int64_t refusedMs;  // at the end of the play the session's sending fails
  };
  for (const Case& c : {Case{"forward", "10", 550, 0}, Case{"backward", "10", 550, 0}, Case{"forward", "2", 850, 0},
                        Case{"backward", "2", 850, 0}, Case{"forward", "10", 550, 350},
                        Case{"backward", "10", 550, 350}}) {
    SCOPED_TRACE(std::string(c.direction) + " at " + c.rate + " pictures a second, " + std::to_string(c.refusedMs) +
                 " ms refused");
    Make(false, c.rate);
    const bool forward = std::string(c.direction) == "forward";
    ASSERT_EQ(Set({{"command", "play"}, {"time", rec::TimeText(start_ + 10000)}, {"speed", "1"},
                   {"direction", c.direction}}), "OK.SET");
    Run(c.playedMs - c.refusedMs);
    video_.refusing = true;
    Run(c.refusedMs);
    video_.refusing = false;
    const std::vector<int64_t> played = Times(video_.Take());
    ASSERT_FALSE(played.empty());
    const int64_t shown = played.back();
    ASSERT_EQ(Set({{"command", "pause"}}), "OK.SET");
    const int64_t paused = object_->GetPlayTime();
    if (std::string(c.rate) == "10" && c.refusedMs == 0) {
      ASSERT_TRUE(forward ? shown > paused : shown < paused) << "the case needs the picture shown ahead of the position";
    } else {
      ASSERT_GE(std::abs(paused - shown), 200) << "the case needs pictures between the one shown and the position";
    }
    for (int n = 1; n <= 3; ++n) {
      ASSERT_EQ(Set({{"command", "step"}, {"direction", c.direction}}), "OK.SET");
      Run(10);
      EXPECT_EQ(Times(video_.Take()), std::vector<int64_t>{shown + (forward ? 100 : -100) * n}) << n;
    }
  }
}

// A seek into a gap sends nothing, and the picture shown last belongs to
// the time before the seek: the steps that follow go on from where the seek
// went, in either direction, not from that picture.
TEST_F(PlayServiceObjectTest, AStepAfterASeekIntoAGapGoesOnFromTheSeekNotFromThePictureBefore) {
  Record(20);
  struct Case {
    const char* direction;
    int64_t shownAt, gapAt, next;  // offsets from the recording's start
  };
  for (const Case& c : {Case{"forward", 15000, -3000, 0}, Case{"backward", 5000, 22000, 19900}}) {
    SCOPED_TRACE(c.direction);
    Make();
    ASSERT_EQ(Set({{"command", "seek"}, {"time", rec::TimeText(start_ + c.shownAt)}}), "OK.SET");
    Run(10);
    ASSERT_EQ(Times(video_.Take()), std::vector<int64_t>{start_ + c.shownAt});
    ASSERT_EQ(Set({{"command", "seek"}, {"time", rec::TimeText(start_ + c.gapAt)}}), "OK.SET");
    Run(10);
    ASSERT_TRUE(video_.Take().empty()) << "nothing within the search span";
    ASSERT_EQ(object_->GetState(), PlayServiceObject::kPause);
    ASSERT_EQ(Set({{"command", "step"}, {"direction", c.direction}}), "OK.SET");
    Run(10);
    EXPECT_EQ(Times(video_.Take()), std::vector<int64_t>{start_ + c.next});
  }
}

TEST_F(PlayServiceObjectTest, AMoveWaitsAWhileForAWindowNotYetReadInsteadOfJumpingOverIt) {
  Record(10);
  // The span after the recording ended just now: its file may still come.
  rec::test::SetRecNow(start_ + 10500);
  Make();
  ASSERT_EQ(Set({{"command", "seek"}, {"time", rec::TimeText(start_ + 9950)}}), "OK.SET");
  Run(100);
  EXPECT_TRUE(video_.Take().empty());
  EXPECT_EQ(object_->GetState(), PlayServiceObject::kSnapshot) << "not moved on past what is not read";
  // Nor does its time run on: a stepping client asks it to learn whether the end is passed.
  EXPECT_EQ(object_->GetPlayTime(), start_ + 9950);
  Run(PlayServiceObject::kSnapshotLoadWaitMs);
  EXPECT_EQ(object_->GetState(), PlayServiceObject::kPause) << "but not for ever";
  EXPECT_EQ(object_->GetPlayTime(), start_ + 9950 + PlayServiceObject::kStepSpanMs);
}

TEST_F(PlayServiceObjectTest, ASkipWhileAMoveIsPendingAddsThePeriodWhateverTheDirection) {
  Record(20);
  Make();
  // Seek leaves a move pending until the next tick; skip in that state
  // reads the direction but adds the period as given.
  ASSERT_EQ(Set({{"command", "seek"}, {"time", rec::TimeText(start_ + 2000)}}), "OK.SET");
  ASSERT_EQ(Set({{"command", "skip"}, {"period", "10"}, {"direction", "backward"}}), "OK.SET");
  Run(10);
  EXPECT_EQ(Times(video_.Take()), std::vector<int64_t>{start_ + 12000});
  // While paused, backward negates it.
  ASSERT_EQ(Set({{"command", "skip"}, {"period", "10"}}), "OK.SET");
  Run(10);
  EXPECT_EQ(Times(video_.Take()), std::vector<int64_t>{start_ + 2000});
}

TEST_F(PlayServiceObjectTest, AFileStillBeingWrittenIsFollowedWhilePlaying) {
  Record(10);
  const std::string path = rec::SpanFilePath(recDir_, start_ + 5000);
  const std::string whole = ReadBytes(path);
  WriteBytes(path, whole.substr(0, whole.size() / 2));
  Make();
  ASSERT_EQ(Set({{"command", "play"}, {"time", rec::TimeText(start_ + 4000)}, {"speed", "1"}}), "OK.SET");
  Run(2000);
  std::vector<int64_t> seen = Times(video_.Take());
  ASSERT_FALSE(seen.empty());
  const int64_t before = seen.back();
  // The recorder finishes the file; play, now in its span, finds the rest.
  WriteBytes(path, whole);
  Run(3000);
  seen = Times(video_.Take());
  ASSERT_FALSE(seen.empty());
  EXPECT_GT(seen.back(), start_ + 8000);
  EXPECT_GT(seen.front(), before);
}

TEST_F(PlayServiceObjectTest, AMoveIsServedWhenAskedNotAtTheNextTickAndItsReportFollowsTheAnswer) {
  Record(5);
  // The clock stands still: the worker's tick never comes by itself, so
  // only the request can have brought each picture.
  Make(true);
  control_.Take();
  ASSERT_EQ(Ask(10, PlayServiceObject::kControlInterface, "GET", {{"name", "status"}, {"observe", "true"}}),
            "OK.GET");
  for (const auto& [command, picture] : {std::pair{"seek", start_ + 1000}, std::pair{"step", start_ + 1100},
                                         std::pair{"step", start_ + 1200}}) {
    std::vector<std::pair<std::string, std::string>> params{{"command", command}};
    if (std::string(command) == "seek") params.emplace_back("time", rec::TimeText(start_ + 1000));
    ASSERT_EQ(Set(params), "OK.SET") << command;
    EXPECT_EQ(Times(video_.TakeWhen(1)), std::vector<int64_t>{picture}) << command;
    // The answer went out on the control session before the move's REPORT.
    const std::vector<Sent> control = control_.TakeWhen(2);
    ASSERT_EQ(control.size(), 2u) << command;
    EXPECT_EQ(control[0].command, "OK.SET") << command;
    EXPECT_EQ(control[1].command, "REPORT") << command;
    EXPECT_EQ(control[1].value, "pause") << command;
  }
}

// A client that left without STOP: its control session is ended a little
// later on the session manager's thread, and the sequencer is let go after
// that. In between, a newcomer at the limit must find it a leaver's.
TEST_F(PlayServiceObjectTest, ASequencerWhoseControlSessionLeftCountsAsALeaversUntilItIsLetGo) {
  Record(1);
  Make();
  EXPECT_FALSE(object_->ClientHasLeft()) << "its client is there";
  ASSERT_TRUE(object_->DeleteSession(10));
  EXPECT_TRUE(object_->ClientHasLeft()) << "its control session has left";
  ASSERT_TRUE(object_->AddSession(13, control_, BaseString(PlayServiceObject::kControlInterface)));
  EXPECT_FALSE(object_->ClientHasLeft()) << "a control session of its own again";
}

TEST_F(PlayServiceObjectTest, StreamStartsAndStatusReports) {
  Record(5);
  Make();
  EXPECT_FALSE(object_->AddSession(11, video_, BaseString(PlayServiceObject::kVideoInterface)))
      << "a session number already there";
  EXPECT_FALSE(object_->AddSession(13, video_, BaseString("stream.video.mpeg")));
  EXPECT_EQ(Ask(99, PlayServiceObject::kVideoInterface, "START", {{"node", "tuvo.play[0]/" + kCam}}), "ERROR.START")
      << "no record of that session";
  EXPECT_EQ(Ask(10, "control.other", "GET", {{"name", "time"}}), "ERROR.GET");
  EXPECT_EQ(Ask(10, PlayServiceObject::kControlInterface, "GET", {{"name", "status"}, {"observe", "true"}}),
            "OK.GET");
  ASSERT_EQ(Set({{"command", "seek"}, {"time", rec::TimeText(start_ + 1000)}}), "OK.SET");
  Run(10);
  std::vector<Sent> reports = control_.Take();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].value, "pause") << "the move's end is reported; the change to snapshot is not";
  // A video START without a rate: one picture a second.
  ASSERT_EQ(Ask(11, PlayServiceObject::kVideoInterface, "START", {{"node", "tuvo.play[0]/" + kCam}}), "OK.START");
  ASSERT_EQ(Set({{"command", "play"}, {"speed", "1"}}), "OK.SET");
  video_.Take();
  Run(3000);
  const size_t pictures = Times(video_.Take()).size();
  EXPECT_GE(pictures, 3u);
  EXPECT_LE(pictures, 4u);
}

}  // namespace
}  // namespace tuvo::play::test
