// The camera session against kdsim's UDP cameras: pictures byte for byte as
// the camera sent them, in frame and stream mode; spoiled pictures never
// delivered; refusals and silence as failure texts; the receive queue bound.
#include <algorithm>
#include <climits>
#include <chrono>
#include <memory>
#include <thread>

#include "framework/testing/framework_fixture.h"
#include "services/com-brevlinks/stream/com_brev_client_session_stream_udp_jpeg.h"
#include "services/com-brevlinks/stream/tests/brevlinks_test_support.h"

namespace tuvo::test {
namespace {

using Session = ComBrevClientSessionStreamUdpJpeg;

constexpr const char* kFrameCamera = "127.0.0.31";
constexpr const char* kStreamCamera = "127.0.0.32";
constexpr const char* kPassword = "cam-pass";
constexpr const char* kFound = "/string/service/com/found";
constexpr const char* kDisconnect = "/string/service/com/disconnect";
// The clock's speed where a test waits for the cameras' answers: the reply
// time-out still leaves them 500 ms of real time.
constexpr double kAnswerScale = Session::kReplyTimeoutMs / 500.0;

class UdpJpegSessionTest : public ::testing::Test {
 protected:
  struct Setup {
    Setup() { EnsureNetworkSetup(); }
  } setup_;  // before the captured log
  CapturedLog log_;

  void SetUp() override {
    sim_ = std::make_unique<Kdsim>(
        std::vector<std::string>{
            std::string("id=0 model=KD-102 page_bytes=700 addr=") + kFrameCamera + " pass=" + kPassword,
            std::string("id=1 model=KD-107 stream_fps=10 addr=") + kStreamCamera + " pass=" + kPassword},
        std::vector<std::string>{"--record-dir", record_.Path().string()});
    ASSERT_TRUE(sim_->Ready());
  }
  void TearDown() override {
    for (auto& s : sessions_) s->End();
    Clock::Reset();
  }

  Session& Open(int unit, int32_t rate, const std::string& password = kPassword) {
    sessions_.push_back(std::make_unique<Session>());
    Session& s = *sessions_.back();
    s.SetClient(&client_, 0);
    if (unit == 1) s.SetValue("streamMode", UtilTypedValue(true, 0, kMakeOwning));
    s.SetTargetAddress(unit == 0 ? kFrameCamera : kStreamCamera, sim_->Unit(unit).udp, "cam[0]/unit[1]/ch[0]",
                       password);
    s.StartVideoStream(rate, 0);
    return s;
  }
  // Every picture delivered is one the cameras sent, whole.
  void ExpectOnlySentPictures() {
    const std::vector<Delivery> all = client_.All();
    for (; checked_ < all.size(); ++checked_) {  // what an earlier call checked stays checked
      const Delivery& d = all[checked_];
      if (!d.error.empty()) continue;
      EXPECT_EQ(d.type, kMessageDevice);
      EXPECT_EQ(d.length, static_cast<int32_t>(d.picture.size()));
      EXPECT_TRUE(sent_.Has(d.picture)) << "a picture of " << d.picture.size() << " bytes that kdsim never sent";
    }
  }
  // With the clock stopped: moves it on by the busy retry's delay only while
  // the session waits for its own timer, never while a camera's answer is
  // on its way (so no reply time-out fires however slow the machine is),
  // until `done()`. False when the session made no request and the client
  // got nothing for the hang limit.
  template <class Pred>
  bool StepClockUntil(Session& s, Pred done) {
    auto progress = [&] { return std::make_pair(s.GetCounters().requests, client_.All().size()); };
    auto last = progress();
    auto since = std::chrono::steady_clock::now();
    while (!done()) {
      const Session::State state = s.GetState();
      if (state == Session::State::kReady || state == Session::State::kFrameDone) {
        Clock::Advance(Session::kBusyRetryMs);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a poll, not a wait for the event
      const auto now = progress();
      if (now != last) {
        last = now;
        since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - since > std::chrono::milliseconds(kHangMs)) {
        ADD_FAILURE() << "stuck in state " << static_cast<int>(state) << " after " << now.first << " requests";
        return false;
      }
    }
    return true;
  }
  // The point events written under a text path ("/string/service/com/found" …).
  size_t Logged(const std::string& path) {
    size_t n = 0;
    for (const CapturedRecord& r : log_.File().Records()) n += r.firstText == path;
    return n;
  }
  size_t Lines(int unit, const std::string& part) {
    const auto lines = UdpTraffic(*sim_, unit);
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }

  TempDir record_;
  SentPictures sent_{record_.Path()};  // the pictures kdsim recorded
  size_t checked_ = 0;    // deliveries checked so far
  std::unique_ptr<Kdsim> sim_;
  Recorder client_;
  std::vector<std::unique_ptr<Session>> sessions_;  // ended before the client and kdsim go
};

TEST_F(UdpJpegSessionTest, FrameModeDeliversTheCamerasPicturesAndConfirmsEach) {
  Open(0, 30);
  ASSERT_TRUE(client_.WaitForPictures(5));
  ExpectOnlySentPictures();
  EXPECT_GE(Lines(0, "code=129"), 5u);
  EXPECT_GE(Lines(0, "code=254"), 4u);
  EXPECT_EQ(Lines(0, "code=132"), 0u);
}

TEST_F(UdpJpegSessionTest, StreamModeStartsOnceAndStops) {
  Session& s = Open(1, 5);
  ASSERT_TRUE(client_.WaitForPictures(8));
  ExpectOnlySentPictures();
  EXPECT_EQ(Lines(1, "code=132 seq=1 value=1"), 1u);
  EXPECT_EQ(Lines(1, "code=129"), 0u);
  s.StopStream();
  EXPECT_TRUE(WaitUntil([&] { return Lines(1, "code=132") == 2 && Lines(1, "value=2") == 1; }));
}

TEST_F(UdpJpegSessionTest, SpoiledPicturesAreNeverDelivered) {
  // Retries and the time-outs of spoiled pictures pass faster, but a reply
  // still has half a second of real time: a camera's answer that missed a
  // shorter window only made the next request wait behind it, and on a busy
  // machine no answer came in time again.
  Clock::SetScale(kAnswerScale);
  for (int unit : {0, 1}) {
    Session& s = Open(unit, 5);  // kdsim records its first 5000 pictures only
    ASSERT_TRUE(client_.WaitForPictures(client_.Pictures() + 2));
    for (const char* fault : {"longlen", "page0", "duppage", "zchange", "wrongseq", "foreign", "flood"}) {
      SCOPED_TRACE(std::string(fault) + (unit == 0 ? " frame mode" : " stream mode"));
      ASSERT_EQ(sim_->Command("fault " + std::to_string(unit) + " " + fault + " 2"), "ok");
      // Two spoiled pictures go out next; the session goes on with whole ones.
      const size_t before = client_.Pictures();
      ASSERT_TRUE(client_.WaitForPictures(before + 3));
      ExpectOnlySentPictures();
    }
    // The header that claimed more than it carried (in stream mode it may
    // come while a restart drains the queue unread).
    if (unit == 0) {
      EXPECT_GT(s.GetCounters().garbage, 0u);
    }
    s.End();
  }
  // In stream mode a repeated page abandons the picture and starts the stream again.
  EXPECT_GE(Lines(1, "code=132"), 2u);
}

TEST_F(UdpJpegSessionTest, RefusalsBecomeFailureTextsAndTheStreamGoesOn) {
  Clock::SetScale(kAnswerScale);
  Open(0, 1);
  ASSERT_TRUE(client_.WaitForPictures(1));
  const std::pair<int, const char*> cases[] = {{3, "password error"}, {6, "MPEG MODE"},      {7, "multicast MODE"},
                                               {0, "camera error 0"}, {101, "init camera"}, {102, "warming up"},
                                               {99, "camera error"}};
  for (const auto& [status, text] : cases) {
    SCOPED_TRACE(text);
    // Refused until cleared: an answer that comes after the (scaled) time-out
    // only puts the text off to the next request.
    ASSERT_EQ(sim_->Command("fault 0 refuse " + std::to_string(status) + " -1"), "ok");
    ASSERT_TRUE(client_.WaitForError(text));
    ASSERT_EQ(sim_->Command("fault 0 clear"), "ok");
    const size_t after = client_.Pictures();
    ASSERT_TRUE(client_.WaitForPictures(after + 1));
  }
  for (const Delivery& d : client_.All()) {
    if (!d.error.empty()) {
      EXPECT_TRUE(d.picture.empty());
    }
  }
  ExpectOnlySentPictures();
}

TEST_F(UdpJpegSessionTest, ABusyCameraIsAskedAgainForTheSamePictureThenReported) {
  Clock::SetManual(true);
  Session& s = Open(0, 1);
  ASSERT_TRUE(StepClockUntil(s, [&] { return client_.Pictures() >= 1; }));
  ASSERT_EQ(sim_->Command("fault 0 refuse 2 1001"), "ok");
  ASSERT_TRUE(StepClockUntil(s, [&] { return client_.HasError("camera busy"); }));
  ASSERT_TRUE(StepClockUntil(s, [&] { return client_.Pictures() >= 2; }));
  // A retry repeats the frame number: one value was asked for 1001 times.
  std::map<std::string, size_t> perValue;
  for (const std::string& line : UdpTraffic(*sim_, 0)) {
    if (line.find("code=129") != std::string::npos) ++perValue[line.substr(line.find("value="))];
  }
  size_t most = 0;
  for (const auto& [value, count] : perValue) most = std::max(most, count);
  EXPECT_GE(most, 1001u);
}

TEST_F(UdpJpegSessionTest, SilenceIsLostAfterTenFailuresAndFoundAgain) {
  Clock::SetScale(kAnswerScale);
  Open(0, 5);
  ASSERT_TRUE(client_.WaitForPictures(1));
  EXPECT_EQ(Logged(kFound), 1u);
  ASSERT_EQ(sim_->Command("fault 0 silence 600000"), "ok");
  ASSERT_TRUE(client_.WaitForError("DISCONNECT"));
  EXPECT_EQ(Logged(kDisconnect), 1u);
  ASSERT_EQ(sim_->Command("fault 0 clear"), "ok");
  const size_t before = client_.Pictures();
  ASSERT_TRUE(client_.WaitForPictures(before + 1));
  EXPECT_EQ(Logged(kFound), 2u);
  EXPECT_EQ(Logged(kDisconnect), 1u);
}

TEST_F(UdpJpegSessionTest, ACameraThatNeverAnswersIsNotFound) {
  Clock::SetScale(20);
  sim_->Stop();
  Open(0, 5);
  ASSERT_TRUE(client_.WaitForError("NOT FOUND"));
  EXPECT_EQ(Logged("/string/service/com/notFound"), 1u);
}

TEST_F(UdpJpegSessionTest, AWrongPasswordIsReported) {
  Open(0, 5, "not-it");
  ASSERT_TRUE(client_.WaitForError("password error"));
  EXPECT_EQ(client_.Pictures(), 0u);
}

TEST_F(UdpJpegSessionTest, TheReceiveQueueKeepsTheNewestFortyOne) {
  Session s;  // no target: no worker takes anything
  for (int i = 0; i < 100; ++i) {
    BaseMemoryBlock block(16, kMakeShared);
    block.SetData(nullptr, 16);
    TuvoMessage message(0, 0, kMakeShared);
    message.SetData(block);
    s.Recv(message, 0);
  }
  TuvoMessage empty(0, 0, kMakeShared);
  s.Recv(empty, 0);
  EXPECT_EQ(s.GetCounters().queueDropped, 100u - (Session::kQueueBound + 1));
}

TEST(UdpJpegSessionPeriod, RatesBecomePeriodsWithoutZeroOrOverflow) {
  const std::pair<int32_t, uint32_t> cases[] = {{10, 100},   {1, 1000},      {30, 33},           {0, 100000},
                                                {-5, 5000},  {2000, 1},      {INT_MAX, 1},       {-1, 1000},
                                                {INT_MIN, 3600000}};
  for (const auto& [rate, period] : cases) EXPECT_EQ(Session::PeriodOf(rate), period) << rate;
}

}  // namespace
}  // namespace tuvo::test
