/*
 * Tests the camera control object against a recording device: what it sends, which answers reach
 * the clients and what happens when the device is busy, silent or gone. Requests go in through
 * Recv, device answers through Message, and the tests call ThreadCall with a role to play the
 * time-out timer, the retry and the serial port monitor. A request that the device accepts becomes
 * the pending one until its answer or time-out; a busy device makes the object refuse it or park
 * it for the retry role. Results queued with Answer are used up by the following device calls, one
 * each.
 */
#include "services/device-family/control/com_brev_service_object_camera_ctrl.h"

#include <memory>

#include "framework/testing/framework_fixture.h"
#include "services/device-family/control/tests/control_test_support.h"

namespace tuvo::test {
namespace {

using Lines = std::vector<std::string>;

// Holds what the tests share: a camera with its registry entry, two client sessions and short
// forms for sending and ticking.
class CameraCtrlTest : public ControlObjectTest {
 protected:
  // One camera of `service` on unit 3, channel `channel`, with the unit's
  // time-out and the entry's type; a stored preset 1 "Gate" in the registry.
  std::unique_ptr<ComBrevServiceObjectCameraCtrl> Make(const std::string& service, int32_t timeout = 5000,
                                                       const std::string& type = "", int32_t channel = 0,
                                                       bool keepPort = false) {
    UtilValues& c = Config(service);
    // This service keeps its cameras in the serial list, the others here in the picture list; an
    // entry in the wrong list would not be the channel under test.
    const char* list = service == "tuvo.com.kd-109" ? "serialChList" : "jpegChList";
    const std::string entry = std::string("/unitList/unit[0]/") + list + "/ch[0]";
    c.PutValue("/unitList/unit[0]/id", Long(3));
    c.PutValue("/unitList/unit[0]/timeout", Long(timeout));
    c.PutValue((entry + "/id").c_str(), Long(channel));
    if (!type.empty()) c.PutValue((entry + "/type").c_str(), Text(type));
    c.PutValue("/comServiceInfo/serialContConnect", Bool(keepPort));
    const std::string node = service + "[0]/unit[3]/ch[" + std::to_string(channel) + "]";
    // The control target is this object's own node, while the video target is channel 2 of the
    // same unit. The two differ on purpose: a position name must go to "3 2", not to the control
    // channel.
    registry_.PutValue("/cameraList/camera[0]/live/control/targetNode", Text(node));
    registry_.PutValue("/cameraList/camera[0]/live/video/targetNode", Text(service + "[0]/unit[3]/ch[2]"));
    registry_.PutValue("/cameraList/camera[0]/positionList/position[0]/id", Long(1));
    registry_.PutValue("/cameraList/camera[0]/positionList/position[0]/name", Text("Gate"));
    registry_.PutValue("/cameraList/camera[0]/positionList/position[0]/pan", Long(800));
    registry_.PutValue("/cameraList/camera[0]/positionList/position[0]/tilt", Long(80));
    registry_.PutValue("/cameraList/camera[0]/positionList/position[0]/zoom", Long(5000));
    auto object = Made<ComBrevServiceObjectCameraCtrl>(c.GetId(entry.c_str()), Env());
    object->SetValue(BaseString("serviceName"), Text(service));
    object->SetValue(BaseString("node"), Text(node));
    EXPECT_TRUE(object->Start());
    object->AddSession(1, a_, BaseString("control.camera"));
    object->AddSession(2, b_, BaseString("control.camera"));
    // Drops what the start sent to the device, so that a test sees only its own requests.
    device_->Take();
    return object;
  }

  // Recv of one request: its result and the reply's command ("-" when none).
  std::string Send(ComBrevServiceObjectCameraCtrl& o, TuvoMessage request) {
    // The reply is written into the request itself, so its command is read only when the result
    // says there is a reply. A request sent on or parked therefore shows as "2 -", an immediate
    // refusal as "1 ERROR.SET" or the like.
    const int32_t result = o.Recv(request, 0);
    return std::to_string(result) + " " + (result == kMessageNoReply ? "-" : Field(request, "/command"));
  }
  void Ticks(ComBrevServiceObjectCameraCtrl& o, int32_t role, int n) {
    // One call is one tick of that role; for the time-out timer it stands for 100 ms.
    for (int i = 0; i < n; ++i) o.ThreadCall(role);
  }

  // Members of the fixture, so they outlive the camera objects, which are locals of the tests.
  RecordingSession a_;
  RecordingSession b_;
};

TEST_F(CameraCtrlTest, TimeOutOfTheUnitAndCameraType) {
  const struct {
    int32_t configured;
    const char* type;
    uint32_t expected;
  } rows[] = {{0, "", 30000}, {3000, "", 5000}, {7000, "", 7000}, {45000, "", 30000}, {-1, "", 30000},
              {3000, "KR-301", 100}, {0, "KR-301", 30000}};
  for (const auto& row : rows) {
    auto o = Make("tuvo.com.kd-109", row.configured, row.type);
    EXPECT_EQ(o->GetTimeoutMs(), row.expected) << row.configured << " " << row.type;
    EXPECT_EQ(o->GetDeviceUnitId(), 3);
    EXPECT_EQ(o->GetVideoChannel(), 2) << "from the camera registry";
  }
}

TEST_F(CameraCtrlTest, AnswerEndsThePendingRequestAndReachesEverySession) {
  auto o = Make("tuvo.com.kd-116");
  EXPECT_EQ(Send(*o, Request("GET", {{"/param/name", "direction.pan"}})), "2 -");
  EXPECT_EQ(device_->Take(), Lines{"camera 3 0 16 param?camera.motion.pan"});
  // The pending request is known by the client's name for it, not by the device path.
  EXPECT_EQ(o->GetPendingName(), "direction.pan");
  TuvoMessage answer = Answer("OK.GET", "direction.pan", "control.camera");
  EXPECT_EQ(o->Message(answer, 0), 1);
  EXPECT_EQ(o->GetPendingName(), "");
  EXPECT_EQ(a_.Take(), Lines{"OK.GET direction.pan"});
  EXPECT_EQ(b_.Take(), Lines{"OK.GET direction.pan"}) << "the other client sees the answer too";
  // A timer tick still on its way after the answer reports nothing.
  Ticks(*o, ComBrevServiceObjectCameraCtrl::kTimeoutTimer, 100);
  EXPECT_TRUE(a_.Take().empty());
  EXPECT_TRUE(device_->Take().empty());
  // Answers of other names are forwarded without touching the pending request.
  EXPECT_EQ(Send(*o, Request("GET", {{"/param/name", "direction.tilt"}})), "2 -");
  TuvoMessage other = Answer("OK.SET", "position", "control.camera");
  o->Message(other, 0);
  EXPECT_EQ(o->GetPendingName(), "direction.tilt");
  EXPECT_EQ(a_.Take(), Lines{"OK.SET position"});
  b_.Take();
  // A message not of the delivery kind is not passed on.
  TuvoMessage internal = Answer("OK.GET", "direction.tilt", "control.camera");
  // The name matches the pending query, so only the changed type can keep the message from the
  // sessions.
  internal.SetType(1);
  o->Message(internal, 0);
  EXPECT_TRUE(a_.Take().empty());
  // Once a session is gone it hears nothing more.
  EXPECT_TRUE(o->DeleteSession(2));
  // The second removal finds no such session and says so.
  EXPECT_FALSE(o->DeleteSession(2));
  TuvoMessage last = Answer("OK.GET", "direction.tilt", "control.camera");
  o->Message(last, 0);
  EXPECT_EQ(a_.Take().size(), 1U);
  EXPECT_TRUE(b_.Take().empty());
}

TEST_F(CameraCtrlTest, ZoomQueryAnswerReachesClientsAsLensZoom) {
  auto o = Make("tuvo.com.kd-113");
  Send(*o, Request("GET", {{"/param/name", "lens.zoom"}}));
  // The device sessions name this answer "direction.zoom".
  TuvoMessage answer = Answer("OK.GET", "direction.zoom", "control.camera");
  // The new name has to be in place before the comparison with the pending query; otherwise the
  // query would stay open and later time out.
  o->Message(answer, 0);
  EXPECT_EQ(o->GetPendingName(), "") << "the answer matched the pending query";
  EXPECT_EQ(a_.Take(), Lines{"OK.GET lens.zoom"});
}

TEST_F(CameraCtrlTest, TimeOutAfterItsTicks) {
  const struct {
    const char* service;
    int32_t timeout;
    const char* type;
    int ticksBefore;  // ticks without a report; the next one reports
    const char* clear;
  } rows[] = {{"tuvo.com.kd-116", 5000, "", 50, "camera 3 0 0 "},
              {"tuvo.com.kd-113", 3000, "", 50, "camera 3 0 0 "},
              {"tuvo.com.kd-116", 12000, "", 120, "camera 3 0 0 "},
              {"tuvo.com.kd-109", 5000, "KR-301", 1, "serial 3 0 0 0 0"},
              // a unit without a time-out still answers its clients, after 30 s
              {"tuvo.com.kd-116", 0, "", 300, "camera 3 0 0 "}};
  for (const auto& row : rows) {
    auto o = Make(row.service, row.timeout, row.type);
    // State 9 is the connected state that a serial port needs before it takes requests; the same
    // line serves the other rows too.
    device_->SetState(3, 0, 9);
    ASSERT_EQ(Send(*o, Request("GET", {{"/param/name", "direction.pan"}})), "2 -") << row.service;
    // Drops the request line, so that the next line seen is the one that clears the unit.
    device_->Take();
    Ticks(*o, ComBrevServiceObjectCameraCtrl::kTimeoutTimer, row.ticksBefore);
    EXPECT_TRUE(a_.Take().empty()) << row.service << " " << row.timeout;
    EXPECT_TRUE(device_->Take().empty());
    Ticks(*o, ComBrevServiceObjectCameraCtrl::kTimeoutTimer, 1);
    EXPECT_EQ(a_.Take(), Lines{"ERROR.GET direction.pan"}) << row.service << " " << row.timeout;
    EXPECT_EQ(b_.Take(), Lines{"ERROR.GET direction.pan"});
    // The clearing line carries zeros and no request text; without it the device would go on
    // counting the unanswered request as running.
    EXPECT_EQ(device_->Take(), Lines{row.clear}) << "the unit takes requests again";
  }
}

TEST_F(CameraCtrlTest, BusyDeviceRefusesMovesAtOnceAndParksTheRest) {
  auto o = Make("tuvo.com.kd-116");
  // Moves, presets and switches are answered at once instead of never.
  const struct {
    TuvoMessage request;
    const char* reply;
  } refused[] = {{Request("SET", {{"/param/name", "direction"}, {"/param/pan", "80"}, {"/param/tilt", "8"}}), "1 ERROR.SET"},
                 {Request("SET", {{"/param/name", "position"}, {"/param/num", "1"}}), "1 ERROR.SET"},
                 {Request("SET", {{"/param/name", "function"}, {"/param/autoMode", "pan"}}), "1 ERROR.SET"}};
  for (const auto& row : refused) {
    // One queued 1 makes the next device call report busy.
    device_->Answer({1});
    EXPECT_EQ(Send(*o, row.request), row.reply);
  }
  // The refused requests were still tried at the device; those lines are of no interest here.
  device_->Take();
  // Queries and the lens are parked without a reply and retried.
  device_->Answer({1, 1});
  EXPECT_EQ(Send(*o, Request("GET", {{"/param/name", "direction.tilt"}})), "2 -");
  // Both stay parked side by side: a lens request does not push out a waiting query.
  EXPECT_EQ(Send(*o, Request("SET", {{"/param/name", "lens"}, {"/param/zoom", "5000"}})), "2 -");
  device_->Take();
  device_->Answer({1, 1});  // still busy at the first retry
  // One retry call tries both parked requests, the query before the lens.
  Ticks(*o, ComBrevServiceObjectCameraCtrl::kRetry, 1);
  EXPECT_EQ(device_->Take(), (Lines{"camera 3 0 17 param?camera.motion.tilt", "camera 3 0 20 param?camera.motion.zoom=x4.00"}));
  device_->Answer({0, 1});  // the query goes; the unit is then busy with it
  Ticks(*o, ComBrevServiceObjectCameraCtrl::kRetry, 1);
  EXPECT_EQ(device_->Take(), (Lines{"camera 3 0 17 param?camera.motion.tilt", "camera 3 0 20 param?camera.motion.zoom=x4.00"}));
  // Only the accepted request becomes pending; the lens, busy again, stays parked.
  EXPECT_EQ(o->GetPendingName(), "direction.tilt");
  // No result is queued now, so the device accepts the lens request and its name takes over as the
  // pending one.
  Ticks(*o, ComBrevServiceObjectCameraCtrl::kRetry, 1);
  EXPECT_EQ(device_->Take(), Lines{"camera 3 0 20 param?camera.motion.zoom=x4.00"});
  EXPECT_EQ(o->GetPendingName(), "lens");
  Ticks(*o, ComBrevServiceObjectCameraCtrl::kRetry, 1);
  EXPECT_TRUE(device_->Take().empty()) << "nothing left parked";
}

TEST_F(CameraCtrlTest, ParkedTriggerOfAnHttpCamera) {
  // On this service a parked trigger is guarded: a stop may take the place of a move, but nothing
  // else may replace what is parked.
  auto o = Make("tuvo.com.kd-113");
  auto trigger = [](const char* axis, const char* value) {
    return Request("EXECUTE", {{"/param/command", "trigger"}, {axis, value}});
  };
  // Only one busy result is needed, because the triggers after the first are decided without
  // asking the device.
  device_->Answer({1});
  EXPECT_EQ(Send(*o, trigger("/param/pan", "right")), "2 -") << "parked";
  EXPECT_EQ(Send(*o, trigger("/param/tilt", "up")), "1 ERROR.EXECUTE") << "a move does not replace a move";
  EXPECT_EQ(Send(*o, trigger("/param/pan", "stop")), "2 -") << "a stop replaces the move";
  EXPECT_EQ(Send(*o, trigger("/param/zoom", "stop")), "1 ERROR.EXECUTE") << "a stop does not replace a stop";
  EXPECT_EQ(device_->Take(), (Lines{"camera 3 0 37 param?camera.motion.pan.mode=right&camera.motion.pan.speed=70",
                                    "position 3 2 ''"}))
      << "only the first move was tried; it cleared the position name";
  // What goes out is the stop; the parked move is gone and must not start the camera late.
  Ticks(*o, ComBrevServiceObjectCameraCtrl::kRetry, 1);
  EXPECT_EQ(device_->Take(), Lines{"camera 3 0 39 param?camera.motion.pan.status=stop"});
  EXPECT_EQ(o->GetPendingName(), "trigger");
  // A serial camera's busy trigger simply replaces the parked one, and is
  // retried with its computed speed (also for a stop).
  auto serial = Make("tuvo.com.kd-109");
  // A serial camera takes requests only in the connected state.
  device_->SetState(3, 0, 9);
  // Two busy results, since here the second trigger is tried at the device as well.
  device_->Answer({1, 1});
  EXPECT_EQ(Send(*serial, trigger("/param/pan", "right")), "2 -");
  EXPECT_EQ(Send(*serial, Request("EXECUTE", {{"/param/command", "trigger"}, {"/param/pan", "stop"}, {"/param/speed", "6"}})), "2 -");
  device_->Take();
  Ticks(*serial, ComBrevServiceObjectCameraCtrl::kRetry, 1);
  // A single line for two parked triggers: the later one took the earlier one's place.
  EXPECT_EQ(device_->Take(), Lines{"serial 3 0 17 8 0"});
}

TEST_F(CameraCtrlTest, ParkedRequestWhoseUnitIsGoneIsAnsweredWithAnError) {
  auto o = Make("tuvo.com.kd-116");
  // Busy at first, then -1 at the retry: the request is parked and later finds no unit.
  device_->Answer({1, -1});
  EXPECT_EQ(Send(*o, Request("GET", {{"/param/name", "direction.pan"}})), "2 -");
  Ticks(*o, ComBrevServiceObjectCameraCtrl::kRetry, 1);
  // Recv has long returned without a reply, so the error can reach the client only through its
  // session.
  EXPECT_EQ(a_.Take(), Lines{"ERROR.GET direction.pan"});
  Ticks(*o, ComBrevServiceObjectCameraCtrl::kRetry, 1);
  EXPECT_TRUE(a_.Take().empty()) << "dropped once";
}

TEST_F(CameraCtrlTest, PresetsAndThePositionName) {
  auto o = Make("tuvo.com.kd-116");
  // The fixture stores only preset 1, so 9 has nothing to move to and no device line may appear.
  TuvoMessage missing = Request("SET", {{"/param/name", "position"}, {"/param/num", "9"}});
  EXPECT_EQ(Send(*o, missing), "1 ERROR.SET") << "a preset that is not stored is refused, not left unanswered";
  EXPECT_EQ(Field(missing, "/param/name"), "position");
  EXPECT_TRUE(device_->Take().empty());
  EXPECT_EQ(Send(*o, Request("SET", {{"/param/name", "position"}, {"/param/num", "1"}})), "2 -");
  // The stored zoom of 5000 goes out as x4.00, the same text that a lens request for 5000 gives.
  EXPECT_EQ(device_->Take(), Lines{"camera 3 0 23 param?camera.motion.zoom.speed=100&camera.motion.zoom=x4.00 x=1178 y=10"});
  TuvoMessage answer = Answer("OK.SET", "position", "control.camera");
  // The name is set by the good answer, not by sending the move: until then the picture may not
  // show the preset.
  o->Message(answer, 0);
  EXPECT_EQ(device_->Take(), Lines{"position 3 2 'Gate'"}) << "the pictures of video channel 2 name the preset";
  Send(*o, Request("SET", {{"/param/name", "direction"}, {"/param/pan", "0"}, {"/param/tilt", "0"}}));
  // Only the last line is compared, because the move itself is recorded before it.
  EXPECT_EQ(device_->Take().back(), "position 3 2 ''") << "a move clears the name";
  // A failed preset move leaves the name alone.
  TuvoMessage ok = Answer("OK.SET", "direction", "control.camera");
  // Ends the pending move, so that the preset request after it starts from a free object.
  o->Message(ok, 0);
  Send(*o, Request("SET", {{"/param/name", "position"}, {"/param/num", "1"}}));
  device_->Take();
  TuvoMessage failed = Answer("ERROR.SET", "position", "control.camera");
  // No position line follows an error, neither the preset's name nor an empty one.
  o->Message(failed, 0);
  EXPECT_TRUE(device_->Take().empty());
}

TEST_F(CameraCtrlTest, RequestsThatCannotBeServedAreAnsweredAtOnce) {
  auto pin = Make("tuvo.com.kd-110");
  // This service has no pan query, so the refusal comes without a wait for the device.
  EXPECT_EQ(Send(*pin, Request("GET", {{"/param/name", "direction.pan"}})), "1 ERROR.GET");
  EXPECT_EQ(Send(*pin, Request("SET", {{"/param/name", "function"}, {"/param/alarmOut", "1"}})), "2 -");
  EXPECT_EQ(device_->Take(), Lines{"camera 3 0 36 param?peripheral.output_pin.pin(2).status=make"});
  // -1 stands for a request the device cannot take at all; unlike busy, it is never parked.
  device_->Answer({-1});
  EXPECT_EQ(Send(*pin, Request("SET", {{"/param/name", "function"}, {"/param/alarmOut", "0"}})), "1 ERROR.SET")
      << "no such unit or session";
  EXPECT_EQ(Send(*pin, Request("START")), "1 OK.START");
  EXPECT_EQ(Send(*pin, Request("STOP")), "1 OK.STOP");
  TuvoMessage other = Request("KEEP");
  EXPECT_EQ(pin->Recv(other, 0), 1);
  EXPECT_EQ(Field(other, "/command"), "<none>") << "an unknown command gets a reply without a command";
  EXPECT_EQ(Field(other, "/interface"), "control.camera");
  // Without a device window nothing is answered.
  present_ = nullptr;
  TuvoMessage none = Request("GET", {{"/param/name", "direction.pan"}});
  EXPECT_EQ(pin->Recv(none, 0), 0);
}

TEST_F(CameraCtrlTest, SerialPortMonitorReservesWhileClientsAreThere) {
  CapturedLog log;
  // Channel 1 instead of 0, so the lines also prove that the port's own channel is used.
  auto o = Make("tuvo.com.kd-109", 5000, "KP-205", 1);
  auto monitor = [&] { o->ThreadCall(ComBrevServiceObjectCameraCtrl::kPortMonitor); };
  // The state cycle as the device sessions move it on.
  device_->SetState(3, 1, 15);
  EXPECT_EQ(Send(*o, Request("START")), "1 OK.START");
  EXPECT_EQ(device_->GetSerialState(3, 1), 2) << "a client wants the port";
  monitor();
  // The first line comes from START, the second from the monitor: START only asks for the port by
  // setting state 2, and the next monitor call reserves it.
  EXPECT_EQ(device_->Take(), (Lines{"state 2", "reserve 3 1"}));
  device_->SetState(3, 1, 6);  // the device granted it
  monitor();
  EXPECT_EQ(device_->Take(), Lines{"connect 3 1"});
  device_->SetState(3, 1, 9);
  monitor();
  EXPECT_TRUE(device_->Take().empty()) << "connected: nothing to do";
  // Requests go only while connected.
  EXPECT_EQ(Send(*o, Request("SET", {{"/param/name", "lens"}, {"/param/zoom", "300"}})), "2 -");
  EXPECT_EQ(device_->Take(), Lines{"serial 3 1 5 300 0"});
  // The last client goes: the port is given back.
  o->DeleteSession(1);
  o->DeleteSession(2);
  monitor();
  // The state is moved on before the disconnect is sent; the test then sets 15 itself to play the
  // device's side.
  EXPECT_EQ(device_->Take(), (Lines{"state 13", "disconnect 3 1"}));
  device_->SetState(3, 1, 15);
  monitor();
  EXPECT_EQ(device_->Take(), Lines{"state 15"});

  // Refusals and failures are retried and reported at most once per interval.
  o->AddSession(1, a_, BaseString("control.camera"));
  const auto warnings = [&](const char* text) {
    int n = 0;
    // Counts over the whole log of the test, so the numbers below are running totals: staying at 1
    // means no new report.
    for (const auto& r : log.File().Records()) n += r.level == kLogWarn && r.firstText.find(text) != std::string::npos;
    return n;
  };
  // State 4 is answered with a release, state 8 then with state 2, which starts the reservation
  // again.
  device_->SetState(3, 1, 4);
  monitor();
  EXPECT_EQ(device_->Take(), Lines{"release 3 1"});
  EXPECT_EQ(warnings("SerialReserveError"), 0) << "the first report comes one interval after creation";
  // Moves the wall clock 61 s on, past the report interval, without waiting.
  Clock::SetWallMs(Clock::WallMs() + 61000);
  device_->SetState(3, 1, 8);
  monitor();
  EXPECT_EQ(device_->Take(), (Lines{"state 2"}));
  EXPECT_EQ(warnings("SerialReserveError"), 1);
  device_->SetState(3, 1, 4);
  monitor();
  EXPECT_EQ(warnings("SerialReserveError"), 1) << "not again within the interval";
  // The unauthorized report appears although the reserve report is still held back, so each text
  // has its own interval.
  device_->SetState(3, 1, 1);
  monitor();
  EXPECT_EQ(device_->GetSerialState(3, 1), 2) << "unauthorized: asked again";
  EXPECT_EQ(warnings("SerialUnauthorized"), 1);
  // While the port is not connected every request is refused at once.
  device_->Answer({-1});
  EXPECT_EQ(Send(*o, Request("GET", {{"/param/name", "direction.pan"}})), "1 ERROR.GET");
}

// The kept-port setting is the last argument of Make; the port must then survive the loss of both
// clients.
TEST_F(CameraCtrlTest, KeptPortStaysReservedWithoutClients) {
  auto o = Make("tuvo.com.kd-109", 5000, "KP-201", 0, true);
  o->DeleteSession(1);
  o->DeleteSession(2);
  device_->SetState(3, 0, 9);
  o->ThreadCall(ComBrevServiceObjectCameraCtrl::kPortMonitor);
  // Without the setting, a connected port with no clients would be disconnected here.
  EXPECT_TRUE(device_->Take().empty());
  // State 2 asks for a reservation, and the monitor makes it although nobody is attached.
  device_->SetState(3, 0, 2);
  o->ThreadCall(ComBrevServiceObjectCameraCtrl::kPortMonitor);
  EXPECT_EQ(device_->Take(), Lines{"reserve 3 0"});
}

}  // namespace
}  // namespace tuvo::test
