// control.camera of the UDP cameras against kdsim: the datagrams every
// model gets (read back from kdsim's request log), presets from the camera
// registry's settings, the replies to bad requests, the 4000 ms limit of a
// request, replies that come too late, and the adaptive reply time-out.
#include <gtest/gtest.h>

#include <algorithm>

#include "services/com-brevlinks/control/tests/udp_camera_fixture.h"

namespace tuvo::test {
namespace {

using Ctrl = ComBrevServiceObjectUdpCameraCtrl;
using Params = std::vector<std::pair<std::string, std::string>>;

const CameraSetup kKd107{1, "tuvo.com.kd-107", "KD-107", "127.0.0.51"};
const CameraSetup kKd104{2, "tuvo.com.kd-104", "KD-104", "127.0.0.52"};
const CameraSetup kKd101{3, "tuvo.com.kd-101", "KD-101", "127.0.0.53", "serial1=KP-204", "KP-204"};
const CameraSetup kKd108{4, "tuvo.com.kd-108", "KD-108", "127.0.0.54"};
const CameraSetup kKd105{5, "tuvo.com.kd-105", "KD-105", "127.0.0.55"};

class UdpCameraCtrlTest : public UdpCameraTest {};

TEST_F(UdpCameraCtrlTest, DetectionAsksEachModelWhatItCanTell) {
  Start({kKd107, kKd104, kKd101, kKd108, kKd105});
  for (const CameraSetup& c : cameras_) ASSERT_TRUE(WaitDetected(c)) << c.model;
  EXPECT_EQ(Camera(kKd107).GetSnapshot().model, 30);
  EXPECT_EQ(DistinctWords(kKd107.id, 46), std::vector<std::string>{"0"});  // both axes in one query
  EXPECT_FALSE(Words(kKd107.id, 512).empty());
  // The KD-104 is asked one axis at a time.
  const auto axes = DistinctWords(kKd104.id, 33);
  ASSERT_GE(axes.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(axes.begin(), axes.begin() + 2), (std::vector<std::string>{"0", "1"}));
  const auto kd104 = Camera(kKd104).GetSnapshot();
  EXPECT_EQ(kd104.reachedPan, 18000);  // pulse 0 is half a turn
  EXPECT_EQ(kd104.reachedTilt, 0);
  // The KD-101's serial port is set up (port 1, kind 2, 9600 bit/s, line value 2), then its camera's zoom read.
  EXPECT_EQ(DistinctWords(kKd101.id, 239), std::vector<std::string>{"1,2,96,8,2,1,0,0,0,0"});
  EXPECT_EQ(Distinct(SerialFrames(kKd101.id)), std::vector<std::string>{"82 03 02"});
  EXPECT_EQ(Camera(kKd101).GetSnapshot().reachedZoom, 10000);  // the KP-204 starts wide: step 64
  EXPECT_EQ(State(kKd101.id, "serial1.zoom"), "64");
  // The KD-105 tells its model and nothing more.
  EXPECT_EQ(Camera(kKd105).GetSnapshot().model, 50);
  EXPECT_TRUE(Words(kKd105.id, 46).empty());
  EXPECT_TRUE(Words(kKd105.id, 512).empty());
}

// What the test held of the objects goes before the service: a handle
// released after the service's end leaves its object, threads and socket
// running on until the process exits.
TEST_F(UdpCameraCtrlTest, TheServicesEndTakesEveryObjectWithIt) {
  const int32_t before = LiveObjects();
  Start({kKd107});
  ASSERT_TRUE(WaitDetected(kKd107));
  ASSERT_EQ(Alarms().GetSubscriptions().size(), 0u);
  ASSERT_GT(LiveObjects(), before);
  StopService();
  EXPECT_TRUE(WaitUntil([&] { return LiveObjects() == before; })) << LiveObjects() - before << " left";
}

TEST_F(UdpCameraCtrlTest, PositionsBecomeTheModelsPulsesAndZoomWords) {
  Start({kKd107, kKd104, kKd101, kKd108, kKd105});
  for (const CameraSetup& c : cameras_) ASSERT_TRUE(WaitDetected(c)) << c.model;
  struct Case {
    const CameraSetup& camera;
    Params params;
    int code;
    std::string words;  // of the position set
  };
  const Case cases[] = {
      {kKd107, {{"name", "direction"}, {"pan", "18000"}, {"tilt", "4500"}}, 47, "1440,360,3"},
      {kKd108, {{"name", "ptz_abs"}, {"pan", "9000"}, {"tilt", "9000"}}, 47, "1600,3200,3"},
      // Outside 20..340 degrees the KD-104 turns to the end on its own side
      // (its reached pan is 180 degrees: 340), the tilt it has stays.
      {kKd104, {{"name", "direction"}, {"pan", "1000"}}, 37, "464,0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera.model);
    const Answer a = Ask(c.camera, "SET", c.params);
    EXPECT_EQ(a.command, "OK.SET");
    EXPECT_EQ(a.name, "direction");  // for both names, before the camera has moved
    EXPECT_TRUE(WaitUntil([&] { return DistinctWords(c.camera.id, c.code) == std::vector<std::string>{c.words}; }))
        << ::testing::PrintToString(Words(c.camera.id, c.code));
  }
  EXPECT_TRUE(WaitUntil([&] { return State(kKd107.id, "udp.pan") == "1440" && State(kKd107.id, "udp.tilt") == "360"; }));
  // Within 5 s of the SET the GET answers from what was asked, without a camera exchange.
  const size_t queries = Words(kKd107.id, 46).size();
  const Answer got = Ask(kKd107, "GET", {{"name", "direction"}});
  EXPECT_EQ(got.command, "OK.GET");
  EXPECT_EQ(got.pan, 18000);
  EXPECT_EQ(got.tilt, 4500);
  EXPECT_EQ(Words(kKd107.id, 46).size(), queries);
  // Zoom: the word is the zoom / 40.
  EXPECT_EQ(Ask(kKd107, "SET", {{"name", "lens"}, {"zoom", "4000"}}).name, "lens");
  EXPECT_TRUE(WaitUntil([&] { return DistinctWords(kKd107.id, 513) == std::vector<std::string>{"0,100"}; }));
  EXPECT_TRUE(WaitUntil([&] { return State(kKd107.id, "udp.zoom") == "100"; }));
  // The serial camera of the KD-101: pan 90 degrees is step 1600 of the KP-204, in two 7-bit groups.
  EXPECT_EQ(Ask(kKd101, "SET", {{"name", "direction"}, {"pan", "9000"}}).command, "OK.SET");
  EXPECT_TRUE(WaitUntil([&] { return State(kKd101.id, "serial1.pan") == "1600"; }));
  EXPECT_EQ(SerialFrames(kKd101.id).back(), "84 43 04 0C 40");
  // Read back through the serial port: pan, then tilt, each acknowledged.
  const Answer serial = Ask(kKd101, "GET", {{"name", "direction"}});
  EXPECT_EQ(serial.command, "OK.GET");
  EXPECT_EQ(serial.pan, 9001);  // the scale's rounding
  EXPECT_EQ(serial.tilt, 0);
  const auto frames = Distinct(SerialFrames(kKd101.id));
  EXPECT_EQ(std::vector<std::string>(frames.end() - 2, frames.end()),
            (std::vector<std::string>{"82 03 04", "82 03 05"}));
  // Five seconds on, the KD-104 is asked again, one axis at a time.
  EXPECT_TRUE(WaitUntil([&] { return State(kKd104.id, "udp.pan") == "464"; }));
  Clock::Offset(Ctrl::kFreshMs);
  const size_t axisQueries = Words(kKd104.id, 33).size();
  const Answer kd104 = Ask(kKd104, "GET", {{"name", "pan_abs"}});
  EXPECT_EQ(kd104.command, "OK.GET");
  EXPECT_EQ(kd104.name, "pan_abs");
  EXPECT_EQ(kd104.pan, 33999);  // pulse 464 on the scale's rounding
  EXPECT_FALSE(kd104.tilt);
  const auto axes = Words(kKd104.id, 33);
  EXPECT_EQ(Distinct(std::vector<std::string>(axes.begin() + static_cast<std::ptrdiff_t>(axisQueries), axes.end())),
            (std::vector<std::string>{"0", "1"}));
  // A model without positions says so.
  const Answer none = Ask(kKd105, "GET", {{"name", "direction"}});
  EXPECT_EQ(none.command, "ERROR.GET");
  EXPECT_EQ(none.cause, "no control");
  EXPECT_EQ(none.paramCommand, "direction");
}

TEST_F(UdpCameraCtrlTest, TriggersAutomaticModesAndAlarmOutput) {
  Start({kKd107, kKd101, kKd105});
  for (const CameraSetup& c : cameras_) ASSERT_TRUE(WaitDetected(c)) << c.model;
  // Pan base speed 7 and speed 9: 11, limited to 10 by the job and 8 by the datagram.
  Answer a = Ask(kKd107, "EXECUTE", {{"command", "trigger"}, {"pan", "left"}, {"speed", "9"}});
  EXPECT_EQ(a.command, "OK.EXECUTE");
  EXPECT_EQ(a.paramCommand, "trigger");
  EXPECT_EQ(DistinctWords(kKd107.id, 41), std::vector<std::string>{"1,1,0,0,0,0,0,0,0,0,60,8"});
  // Focus "auto" is the one-push auto focus and nothing else.
  EXPECT_EQ(Ask(kKd107, "EXECUTE", {{"command", "trigger"}, {"focus", "auto"}}).command, "OK.EXECUTE");
  EXPECT_FALSE(Words(kKd107.id, 530).empty());
  EXPECT_EQ(DistinctWords(kKd107.id, 41).size(), 1u);
  // Patrol from rest: state, then patrol on; pan while patrolling: state, patrol off, pan on.
  EXPECT_EQ(Ask(kKd107, "SET", {{"name", "function"}, {"autoMode", "patrol"}}).command, "OK.SET");
  EXPECT_EQ(State(kKd107.id, "udp.mode"), "2");
  a = Ask(kKd107, "SET", {{"name", "function"}, {"autoMode", "pan"}});
  EXPECT_EQ(a.command, "OK.SET");
  EXPECT_EQ(a.name, "function");
  EXPECT_EQ(DistinctWords(kKd107.id, 1056), (std::vector<std::string>{"1,0", "0,0"}));
  EXPECT_EQ(DistinctWords(kKd107.id, 1040), std::vector<std::string>{"1,0"});
  EXPECT_EQ(State(kKd107.id, "udp.mode"), "1");
  // Alarm output on the models that have one; it takes the place of the mode.
  EXPECT_EQ(Ask(kKd105, "SET", {{"name", "function"}, {"alarmOut", "1"}, {"autoMode", "pan"}}).command, "OK.SET");
  EXPECT_EQ(DistinctWords(kKd105.id, 2451), std::vector<std::string>{"1,1"});
  EXPECT_EQ(State(kKd105.id, "udp.alarm_out"), "1");
  EXPECT_TRUE(Words(kKd105.id, 18).empty());
  // The serial camera: one axis command with its speed byte (7 * 16 / 10 + 16 = 27), and auto pan.
  EXPECT_EQ(Ask(kKd101, "EXECUTE", {{"command", "trigger"}, {"tilt", "up"}, {"zoom", "tele"}}).command,
            "OK.EXECUTE");
  EXPECT_EQ(SerialFrames(kKd101.id).back(), "83 45 03 1B");
  EXPECT_EQ(Ask(kKd101, "SET", {{"name", "function"}, {"autoMode", "pan"}}).command, "OK.SET");
  EXPECT_EQ(SerialFrames(kKd101.id).back(), "83 42 19 01");
  // A busy camera is asked again after 100 ms.
  ASSERT_EQ(sim_->Command("fault 1 busy 2"), "ok");
  EXPECT_EQ(Ask(kKd107, "EXECUTE", {{"command", "trigger"}, {"zoom", "stop"}}).command, "OK.EXECUTE");
  const auto triggers = Words(kKd107.id, 41);
  EXPECT_GE(std::count(triggers.begin(), triggers.end(), "0,0,0,0,1,0,0,0,0,0,60,7"), 3);  // two busy, one taken
}

TEST_F(UdpCameraCtrlTest, PresetsComeFromTheCameraRegistry) {
  Start({kKd107});
  ASSERT_TRUE(WaitDetected(kKd107));
  EXPECT_EQ(Camera(kKd107).GetSnapshot().presets, 2u);
  Answer a = Ask(kKd107, "SET", {{"name", "position"}, {"num", "1"}});
  EXPECT_EQ(a.command, "OK.SET");
  EXPECT_EQ(a.name, "position");
  EXPECT_TRUE(WaitUntil([&] { return DistinctWords(kKd107.id, 513) == std::vector<std::string>{"0,100"}; }));
  EXPECT_EQ(DistinctWords(kKd107.id, 47), std::vector<std::string>{"1440,360,3"});
  // Id 2 twice: the first entry counts.
  EXPECT_EQ(Ask(kKd107, "SET", {{"name", "position"}, {"num", "2"}}).command, "OK.SET");
  EXPECT_TRUE(WaitUntil([&] { return DistinctWords(kKd107.id, 47).size() == 2; }));
  EXPECT_EQ(DistinctWords(kKd107.id, 47).back(), "720,0,3");
  a = Ask(kKd107, "SET", {{"name", "position"}, {"num", "9"}});
  EXPECT_EQ(a.command, "ERROR.SET");
  EXPECT_EQ(a.name, "position");
  EXPECT_EQ(a.cause, "position not found");
  EXPECT_EQ(Ask(kKd107, "SET", {{"name", "position"}}).cause, "parameter num error");
}

TEST_F(UdpCameraCtrlTest, BadRequestsAreAnsweredAtOnce) {
  Start({kKd107});
  ASSERT_TRUE(WaitDetected(kKd107));
  struct Case {
    std::string command;
    Params params;
    std::string reply, cause;
  };
  const Case cases[] = {
      {"START", {}, "OK.START", ""},
      {"STOP", {}, "OK.STOP", ""},
      {"SET", {}, "ERROR.SET", "not found param(name)"},
      {"SET", {{"name", "zoom"}}, "ERROR.SET", "not support this name"},
      {"GET", {}, "ERROR.GET", "not found param(name)"},
      {"GET", {{"name", "pan"}}, "ERROR.GET", "not support this name"},
      {"EXECUTE", {}, "ERROR.EXECUTE", "not found param(command)"},
      {"EXECUTE", {{"command", "move"}}, "ERROR.EXECUTE", "not support this command"},
      {"DELETE", {}, "ERROR.DELETE", "not support this command"},
      {"", {}, "ERROR.", "not support this command"},
      // Accepted names without a camera query: answered without the worker.
      {"GET", {{"name", "lens.iris"}}, "ERROR.GET", "not support this name"},
      {"GET", {{"name", "lens.focus"}}, "ERROR.GET", "not support this name"},
      {"GET", {{"name", "position"}}, "ERROR.GET", "not support this name"},
      // Missing parameters.
      {"SET", {{"name", "direction"}}, "ERROR.SET", "illigal parameter"},
      {"SET", {{"name", "lens"}, {"zoom", "wide"}}, "ERROR.SET", "illigal parameter"},
      {"SET", {{"name", "lens.focus"}}, "ERROR.SET", "illigal parameter"},
      {"SET", {{"name", "function"}, {"alarmOut", "2"}}, "ERROR.SET", "illigal parameter"},
      {"EXECUTE", {{"command", "trigger"}, {"pan", "around"}}, "ERROR.EXECUTE", "illigal parameter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + ::testing::PrintToString(c.params));
    const Answer a = Ask(kKd107, c.command, c.params);
    EXPECT_EQ(a.command, c.reply);
    EXPECT_EQ(a.cause, c.cause);
    EXPECT_EQ(a.result, c.cause.empty() ? kMessageReply : kMessageReplyError);
  }
  // None of them reached the camera, and the object still serves.
  EXPECT_TRUE(Words(kKd107.id, 41).empty());
  EXPECT_EQ(Ask(kKd107, "SET", {{"name", "lens"}, {"zoom", "99999999"}}).command, "OK.SET");
  EXPECT_TRUE(WaitUntil([&] { return State(kKd107.id, "udp.zoom") == "255"; }));  // 10200 / 40
  EXPECT_EQ(Ask(kKd107, "SET", {{"name", "direction"}, {"pan", "-2147483648"}, {"tilt", "2147483647"}}).command,
            "OK.SET");
  EXPECT_TRUE(WaitUntil([&] { return DistinctWords(kKd107.id, 47) == std::vector<std::string>{"0,720,3"}; }));
}

TEST_F(UdpCameraCtrlTest, ARequestGetsNoMoreThan4000Ms) {
  Clock::SetScale(10);
  // A camera that never answers: the detection keeps the worker, the request waits its 4000 ms.
  Start({kKd107}, 0, {"fault 1 silence 600000"});
  const int64_t before = Clock::TickMs();
  const Answer a = Ask(kKd107, "GET", {{"name", "lens.zoom"}});
  const int64_t took = Clock::TickMs() - before;
  EXPECT_EQ(a.command, "ERROR.GET");
  EXPECT_EQ(a.cause, "timeout");
  EXPECT_GE(took, Ctrl::kReplyWaitMs);
  EXPECT_TRUE(Logged(kLogError, "sequence timeout Error"));
  // The camera comes back: the request that gave up is not carried out later.
  ASSERT_EQ(sim_->Command("fault 1 silence 0"), "ok");
  ASSERT_TRUE(WaitDetected(kKd107));
  EXPECT_EQ(Ask(kKd107, "GET", {{"name", "lens.zoom"}}).command, "OK.GET");
}

TEST_F(UdpCameraCtrlTest, AJobThatEndsAfterItsRequestGaveUpAnswersNoLaterRequest) {
  // Real time: the job's length follows the round trips the detection measured.
  Start({kKd107});
  ASSERT_TRUE(WaitDetected(kKd107));
  ASSERT_EQ(sim_->Command("fault 1 silence 600000"), "ok");
  // Six attempts of the motor state query take 21 time-out bases (at least
  // 200 ms each): longer than the request's 4000 ms, shorter than two.
  const Answer first = Ask(kKd107, "SET", {{"name", "function"}, {"autoMode", "pan"}});
  EXPECT_EQ(first.command, "ERROR.SET");
  EXPECT_EQ(first.cause, "timeout");
  // The next request waits for that job and gets its own answer, not the job's.
  const Answer second = Ask(kKd107, "SET", {{"name", "lens"}, {"zoom", "400"}});
  EXPECT_EQ(second.command, "OK.SET");
  EXPECT_EQ(second.name, "lens");
  EXPECT_EQ(Camera(kKd107).GetSnapshot().lateReplies, 1u);
  // Answers that come once the camera speaks again belong to exchanges that are over.
  ASSERT_EQ(sim_->Command("fault 1 silence 0"), "ok");
  ASSERT_EQ(sim_->Command("fault 1 delay 3000"), "ok");
  const Answer trigger = Ask(kKd107, "EXECUTE", {{"command", "trigger"}, {"pan", "right"}});
  EXPECT_EQ(trigger.command, "ERROR.EXECUTE");  // four attempts in about two seconds, no answer in time
  EXPECT_EQ(trigger.cause, "timeout");
  ASSERT_EQ(sim_->Command("fault 1 delay 0"), "ok");
  EXPECT_EQ(Ask(kKd107, "EXECUTE", {{"command", "trigger"}, {"pan", "stop"}}).command, "OK.EXECUTE");
  EXPECT_TRUE(WaitUntil([&] { return Camera(kKd107).GetSnapshot().staleDatagrams >= 4; }));
}

TEST_F(UdpCameraCtrlTest, TheReplyTimeOutFollowsTheShortestRoundTrip) {
  // The first answers take 300 ms: the base is at least 2 * 300 + 200. (A
  // shorter delay would leave too little room below it for the fast answer
  // at the end on a busy machine.)
  Start({{1, "tuvo.com.kd-107", "KD-107", "127.0.0.51", "udp_delay=300"}});
  ASSERT_TRUE(WaitDetected(cameras_[0]));
  const int64_t slow = Camera(cameras_[0]).GetSnapshot().timeoutBase;
  EXPECT_GE(slow, 800);
  // Ten times slower now: the first attempt times out and is sent again,
  // and its late answer still completes the step; the base does not grow.
  ASSERT_EQ(sim_->Command("fault 1 delay 3000"), "ok");
  Clock::Offset(Ctrl::kFreshMs);
  const Answer a = Ask(cameras_[0], "GET", {{"name", "zoom_abs"}});
  EXPECT_EQ(a.command, "OK.GET");
  EXPECT_GE(Words(1, 512).size(), 3u);  // the detection's and two of this request
  EXPECT_EQ(Camera(cameras_[0]).GetSnapshot().timeoutBase, slow);
  // Fast again: a quicker answer lowers it. On a busy machine one answer
  // can still take longer than the first ones; a base that follows quick
  // round trips drops within a few requests, one that never does stays.
  ASSERT_EQ(sim_->Command("fault 1 delay 0"), "ok");
  for (int i = 0; i < 10 && Camera(cameras_[0]).GetSnapshot().timeoutBase >= slow; ++i) {
    Clock::Offset(Ctrl::kFreshMs);
    EXPECT_EQ(Ask(cameras_[0], "GET", {{"name", "zoom_abs"}}).command, "OK.GET");
  }
  EXPECT_LT(Camera(cameras_[0]).GetSnapshot().timeoutBase, slow);
}

}  // namespace
}  // namespace tuvo::test
