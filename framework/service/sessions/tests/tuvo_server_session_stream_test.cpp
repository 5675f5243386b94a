/*
 * Drives one stream session from both ends: the tests hand client requests to Recv, while fake
 * objects push pictures or audio back through the session. Results are read from the return value
 * and the rewritten request, from the call list the fake keeps, and from the messages the
 * transport records. Time moves only through Clock::Advance, so the tests can name the exact
 * pictures that go out.
 */
#include "framework/service/sessions/tuvo_server_session_stream.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "framework/service/sessions/tests/object_session_fixture.h"

namespace tuvo {
namespace {

using Strings = std::vector<std::string>;

class StreamSessionTest : public test::objects::ObjectSessionTest {
 protected:
  // The clock turns manual before the session is bound, so no real time enters the pacing. The
  // camera and microphone are found by node name and interface, the third object by the number 7.
  void SetUp() override {
    Clock::SetManual(true);
    Bind(kServerSessionStream);
    Manager().Put("[0]/camera[0]", "stream.video.jpeg", camera_);
    Manager().Put("[0]/mic[0]", "stream.audio.g711.out", audio_);
    Manager().PutId(7, byId_);
  }
  int32_t Recv(TuvoMessage& message) { return session_.Recv(message); }
  int32_t Start(const char* rate) {
    TuvoMessage start = Request("START", "stream.video.jpeg", {{"/param/node", "[0]/camera[0]"}, {"/param/rate", rate}});
    return Recv(start);
  }
  // Pushes `count` pictures 40 ms apart; the numbers (from 1) that went out.
  // The session tells the pusher of each whether it was left out.
  std::vector<int> Pictures(TuvoServiceObject& object, int count) {
    std::vector<int> sent;
    for (int n = 1; n <= count; ++n) {
      const size_t before = Transport().Sent().size();
      Fake(object).Push("DATA", kMessageJpeg);
      const bool wentOut = Transport().Sent().size() > before;
      if (wentOut) sent.push_back(n);
      EXPECT_EQ(Fake(object).LastLeftOut(), !wentOut) << "picture " << n;
      // Moving the clock after the push puts the first picture at the current time and the 25th
      // 960 ms later.
      Clock::Advance(40);
    }
    return sent;
  }

  ClockOverride clock_;
  TuvoServiceObject camera_ = NewObject();
  TuvoServiceObject audio_ = NewObject();
  TuvoServiceObject byId_ = NewObject();
};

TEST_F(StreamSessionTest, StartBindsAndPacesPicturesToTheRate) {
  ASSERT_EQ(Start("10"), kMessageReply);
  EXPECT_EQ(Fake(camera_).Calls(), (Strings{"Add 4242 stream.video.jpeg", "Recv START 10"}));
  // At 10 a second the period is 100 ms, or 2.5 pictures 40 ms apart, so after the first two the
  // gaps alternate between 2 and 3 pictures.
  EXPECT_EQ(Pictures(camera_, 25), (std::vector<int>{1, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24}));
}

// What START answers for rates a client may send: held to the bounds and
// passed through the frame-rate budget, with the granted rate in the answer.
TEST_F(StreamSessionTest, RatesOutsideTheBoundsAreHeld) {
  struct Case {
    const char* asked;
    const char* answered;
    int sentOf25;  // pictures 40 ms apart that go out
  } const cases[] = {
      // A long period lets the second picture through too: the integral starts at 0.
      {"0", "0", 2}, {"-1", "-1", 25}, {"-4000", "-3600", 2}, {"1000000000", "1000", 25}, {"25", "25", 25},
  };
  for (const Case& c : cases) {
    TuvoMessage start =
        Request("START", "stream.video.jpeg", {{"/param/node", "[0]/camera[0]"}, {"/param/rate", c.asked}});
    ASSERT_EQ(Recv(start), kMessageReply) << c.asked;
    // Recv turns the request into its own answer, so the granted rate is read from the same
    // message.
    EXPECT_EQ(Param(start, "/param/rate"), c.answered) << c.asked;
    EXPECT_EQ(Pictures(camera_, 25).size(), static_cast<size_t>(c.sentOf25)) << c.asked;
    // The cases share one session and camera; the minute between them sets each START well apart
    // from the previous case's pictures.
    Clock::Advance(60000);
  }
}

TEST_F(StreamSessionTest, StopFlushesAsTypeElevenAndKeepRestarts) {
  ASSERT_EQ(Start("-1"), kMessageReply);
  EXPECT_EQ(Pictures(camera_, 3).size(), 3U);
  TuvoMessage stop = Request("STOP", "stream.video.jpeg");
  EXPECT_EQ(Recv(stop), kMessageReply);
  EXPECT_EQ(stop.GetType(), kMessageStreamStopped) << "the transport drops queued DATA before the answer";
  EXPECT_EQ(Command(stop), "OK.STOP");
  EXPECT_TRUE(Pictures(camera_, 3).empty()) << "a stopped stream sends nothing";

  // KEEP carries neither node nor rate, so the -1 the object hears comes from what the session
  // kept from START.
  TuvoMessage keep = Request("KEEP", "stream.video.jpeg");
  EXPECT_EQ(Recv(keep), kMessageNoReply);
  EXPECT_EQ(Fake(camera_).Calls().back(), "Message START -1") << "the object hears the restart";
  EXPECT_EQ(Pictures(camera_, 2).size(), 2U);
  TuvoMessage again = Request("KEEP", "stream.video.jpeg");
  EXPECT_EQ(Recv(again), kMessageNoReply);
  EXPECT_EQ(Fake(camera_).Calls().back(), "Message START -1") << "KEEP on a running stream tells nobody";
}

TEST_F(StreamSessionTest, SetRatioIsSwallowedSetRateGoesToTheObject) {
  ASSERT_EQ(Start("10"), kMessageReply);
  TuvoMessage ratio = Request("SET", "stream.video.jpeg", {{"/param/ratio", "50"}});
  EXPECT_EQ(Recv(ratio), kMessageNoReply);
  Clock::Advance(1000);
  // Period 196 ms: 5 of 25 pictures 40 ms apart, give or take one.
  const size_t halved = Pictures(camera_, 25).size();
  EXPECT_GE(halved, 5U);
  EXPECT_LE(halved, 6U);
  // Unlike the ratio, a rate change gets an answer, and the object sees it already held to the
  // upper bound of 1000.
  TuvoMessage rate = Request("SET", "stream.video.jpeg", {{"/param/rate", "1000000000"}});
  EXPECT_EQ(Recv(rate), kMessageReply);
  EXPECT_EQ(Fake(camera_).Calls().back(), "Recv SET 1000");
}

TEST_F(StreamSessionTest, AudioIsNeverThinnedAndFailedSendsDropInRealTime) {
  TuvoMessage start = Request("START", "stream.audio.g711.out", {{"/param/node", "[0]/mic[0]"}, {"/param/rate", "1"}});
  ASSERT_EQ(Recv(start), kMessageReply);
  // The clock stands still here: ten pushes at the same instant would exceed a rate of 1 if audio
  // were paced.
  for (int i = 0; i < 10; ++i) Fake(audio_).Push("DATA", kMessageSsp);
  EXPECT_EQ(Transport().Sent().size(), 10U);

  ASSERT_EQ(Start("10"), kMessageReply);
  Transport().SetSendOk(false);
  Clock::Advance(1000);
  std::vector<int> tried;
  // The 200 ms steps exceed the 100 ms period, so pacing alone would pass all six pictures. The
  // transport records an attempt even when it fails: 1, 3 and 5 are tried, and each failure costs
  // the picture after it.
  for (int n = 1; n <= 6; ++n) {
    const size_t before = Transport().Sent().size();
    Fake(camera_).Push("DATA", kMessageJpeg);
    if (Transport().Sent().size() > before) tried.push_back(n);
    Clock::Advance(200);
  }
  EXPECT_EQ(tried, (std::vector<int>{1, 3, 5})) << "after a failed send the next picture is dropped";
}

TEST_F(StreamSessionTest, StartByIdOrNodeAndErrors) {
  TuvoMessage neither = Request("START", "stream.video.jpeg");
  EXPECT_EQ(Recv(neither), kMessageReplyError);
  EXPECT_EQ(Command(neither), "ERROR.START");
  TuvoMessage unknown = Request("START", "stream.video.jpeg", {{"/param/id", "99"}});
  EXPECT_EQ(Recv(unknown), kMessageReplyError);

  TuvoMessage byId = Request("START", "stream.video.jpeg", {{"/param/id", "7"}});
  EXPECT_EQ(Recv(byId), kMessageReply);
  // The session is still attached to the object with id 7, so this START has to move its
  // registration to the camera.
  ASSERT_EQ(Start("5"), kMessageReply);
  EXPECT_EQ(Fake(byId_).Calls().back(), "Delete 4242") << "the node's object takes over";
  TuvoMessage same = Request("START", "stream.video.jpeg", {{"/param/node", "[0]/camera[0]"}});
  EXPECT_EQ(Recv(same), kMessageReply);
  EXPECT_EQ(Fake(camera_).Calls(), (Strings{"Add 4242 stream.video.jpeg", "Recv START 5", "Recv START "}))
      << "the same node does not register again";

  // Before any START nothing reaches an object; a closed connection tells
  // the object the stream stopped.
  TuvoMessage closed(0, 0, kMakeShared);
  closed.SetType(kMessageConnection);
  closed.SetStatus(kConnectionClosed);
  EXPECT_EQ(Recv(closed), kMessageNoReply);
  EXPECT_EQ(Fake(camera_).Calls().back(), "Message STOP ");
  // The closed connection only stopped the stream; the registration with the object lasts until
  // Exit.
  EXPECT_TRUE(session_.Exit());
  EXPECT_EQ(Fake(camera_).Calls().back(), "Delete 4242");
}

}  // namespace
}  // namespace tuvo
