// The HTTP control session against kdsim: the model query, parameter
// answers, the camera families, the reservation states and refusals.
#include "services/device-family/wire/device_text.h"
#include "services/device-family/device/tests/device_kdsim_fixture.h"

namespace tuvo::test {
namespace {

// The tests share one rhythm: start simulated units, open a control session on them, send a
// request, then take its answer with ctx_.Next(). Answers are taken in the order they come, so an
// answer left untaken would be read by the next check in its place.
class HttpCtrlTest : public DeviceKdsimTest {
 protected:
  // Starts the unit's session under a service name of its family.
  void Start(int unit, const std::string& service) {
    // One index serves as both leading arguments, so a test can use the same number for the
    // session, the simulated device and GetUnit. ASSERT_EQ leaves the function it stands in, which
    // is why Start returns void.
    ASSERT_EQ(wnd_->StartHttpCtrl(unit, unit, service), unit);
  }
  // Sends one camera request on channel 0 and returns its answer. The checks are EXPECT, not
  // ASSERT, because the function returns a value. x and y travel beside the path and matter to the
  // stored position of the step family.
  Received Camera(int unit, const std::string& path, int code, int32_t x = 0, int32_t y = 0) {
    EXPECT_EQ(wnd_->SendCameraRequest(unit, 0, path, code, x, y), 0) << path;
    Received r = ctx_.Next();
    // The answer can arrive before the unit is done with the request. Waiting for the request code
    // to return to 0 lets the caller send the next request to an idle unit.
    EXPECT_TRUE(WaitUntil([&] { return wnd_->GetUnit(unit)->GetRequestCode() == 0; })) << path;
    return r;
  }
};

// The model query sets the (E) mark and answers the parameter object with
// the device's value (the object tells whether a client waits for it).
TEST_F(HttpCtrlTest, ModelQueryAfterConnectingSetsTheEMarkAndAnswers) {
  // Units 0 and 1 run under the same service name and differ in the model they report, so the
  // service name cannot tell which of them gets the mark.
  StartUnits({"model=KD-109(E) user=admin pass=pw1", "model=KD-109 user=admin pass=pw2", "model=KD-113 user=admin pass=pw"});
  Start(0, "tuvo.com.kd-109");
  Start(1, "tuvo.com.kd-109");
  Start(2, "tuvo.com.kd-113");
  const char* models[] = {"KD-109(E)", "KD-109", "KD-113"};
  for (int unit = 0; unit < 3; ++unit) {
    Request(unit, "param?system.model", 1);
    Received r = ctx_.Next();
    EXPECT_EQ(r.node, (unit < 2 ? "tuvo.com.kd-109[0]/unit[" : "tuvo.com.kd-113[0]/unit[") + std::to_string(unit) + "]");
    EXPECT_EQ(r.interface, "control.5xx");
    EXPECT_EQ(r.Get("/command"), "OK.GET");
    EXPECT_EQ(r.Get("/param/name"), "model");
    // The value holds the parameter's full path and its value, while the name above is just the
    // last part of that path.
    EXPECT_EQ(r.Get("/param/value"), std::string("system.model=") + models[unit]);
  }
  EXPECT_EQ(wnd_->GetUnit(0)->GetEModel(), 1);
  EXPECT_EQ(wnd_->GetUnit(1)->GetEModel(), 0);
  EXPECT_EQ(wnd_->GetUnit(2)->GetEModel(), 0) << "only an encoder has the mark";
  // The whole list is compared, so a repeated query, or a request sent by starting the session,
  // would fail here too.
  EXPECT_EQ(HttpLines(0), std::vector<std::string>{"GET /api/param?system.model HTTP/1.1"});
}

// Codes 2-11 go out also over a new connection, and the device's answer
// reaches the parameter object.
TEST_F(HttpCtrlTest, ParameterAnswersReachTheParameterObject) {
  StartUnits({"model=KD-109 user=admin pass=pw"});
  Start(0, "tuvo.com.kd-109");
  Request(0, "param?system.software.revision", 2);
  Received r = ctx_.Next();
  EXPECT_EQ(r.node, "tuvo.com.kd-109[0]/unit[0]");
  EXPECT_EQ(r.interface, "control.5xx");
  EXPECT_EQ(r.Get("/command"), "OK.GET");
  EXPECT_EQ(r.Get("/param/name"), "revision");
  EXPECT_EQ(r.Get("/param/value"), "system.software.revision=1.00");

  // The builder has to escape the value, as a bare & would begin another parameter. The space
  // becomes %20, & becomes %26 and / becomes %2F, while the brackets in the parameter's name stay
  // as they are.
  const auto path = DevicePath("param").Add("video.input(1).comment", "Gate & yard/1").Build();
  ASSERT_TRUE(path);
  Request(0, *path, 5);
  r = ctx_.Next();
  EXPECT_EQ(r.Get("/command"), "OK.SET");
  // The name does not occur in the path, so it goes with request code 5 rather than with the text
  // that was sent.
  EXPECT_EQ(r.Get("/param/name"), "cameraTitle");
  Request(0, "param?video.input(1).comment", 2);
  r = ctx_.Next();
  // The answer shows the spaces plain again but keeps %26 and %2F escaped, so the text read back
  // equals neither the title given nor the form sent.
  EXPECT_EQ(r.Get("/param/value"), "video.input(1).comment=Gate %26 yard%2F1") << "stored as one value";

  Request(0, "find?input=1&trigger=all&start=20240101000000000&end=20240102000000000&limit=10&sort=new&response=x",
          7, "r1");
  r = ctx_.Next();
  EXPECT_EQ(r.Get("/param/name"), "find");
  // The last argument of the request, r1, comes back as the result, which lets a caller match the
  // answer to its question.
  EXPECT_EQ(r.Get("/param/result"), "r1");
  Request(0, "copy?pseudo=on&from=file&from.date.start=1&from.date.end=2&from.encode=mulq7&from.input=1&"
             "from.event.trigger=all", 8);
  r = ctx_.Next();
  EXPECT_EQ(r.Get("/command"), "OK.SET") << "a chunked answer is read whole";
  EXPECT_EQ(r.Get("/param/name"), "copy");
  Request(0, "param?system.nosuch", 3);
  EXPECT_EQ(ctx_.Next().Get("/command"), "ERROR.GET");

  const auto lines = HttpLines(0);
  // The six are the revision query, the title set and read back, find, copy and the unknown
  // parameter. An error answer still counts as a request sent.
  ASSERT_EQ(lines.size(), 6U);
  EXPECT_EQ(lines[1], "GET /api/param?video.input(1).comment=Gate%20%26%20yard%2F1 HTTP/1.1");
  EXPECT_EQ(sim_->Command("counters 0").find("unescaped=0") != std::string::npos, true);
  // Refused paths are never sent.
  EXPECT_EQ(wnd_->SendHttpRequest(0, "param?app.key=a b\r\nX: y", 10, ""), 0);
  // The path holds a space and a line break, which would end the request line early. The call
  // itself still returns 0, so the refusal shows in two later signs: the request code falls back
  // to 0 and the count stays at 6. The wait must come before the count, or a late request would be
  // missed.
  ASSERT_TRUE(WaitUntil([&] { return wnd_->GetUnit(0)->GetRequestCode() == 0; }));
  EXPECT_EQ(HttpLines(0).size(), 6U);
}

// One row of a camera table: what is sent, and what the answer must hold. A null valuePath means
// the answer's value is not checked; when it is set, value must be set too, since the two are
// compared as strings.
struct CameraCase {
  const char* path;
  int code;
  const char* command;
  const char* name;
  const char* valuePath;
  const char* value;
};

TEST_F(HttpCtrlTest, DegreeCameraFamily) {
  StartUnits({"model=KD-113 user=admin pass=pw", "model=KD-115 user=admin pass=pw"});
  Start(0, "tuvo.com.kd-113");
  Start(1, "tuvo.com.kd-115");
  // The rows run in order on one session and build on each other. A pan of 12.00 set by the first
  // row is read back as 1200 by the second, in hundredths, and a tilt of 35.00 as 3500. A zoom of
  // 50.00 reads back as 4999, not 5000. The last row asks for a pan of 400.00 and must be refused
  // under the same name as a move that succeeds.
  const CameraCase cases[] = {
      {"param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=12.00&camera.motion.tilt=35.00",
       19, "OK.SET", "direction", nullptr, nullptr},
      {"param?camera.motion.pan", 16, "OK.GET", "direction.pan", "/param/pan", "1200"},
      {"param?camera.motion.tilt", 17, "OK.GET", "direction.tilt", "/param/tilt", "3500"},
      {"param?camera.motion.zoom.speed=100&camera.motion.zoom=50.00", 20, "OK.SET", "lens", nullptr, nullptr},
      {"param?camera.motion.zoom", 18, "OK.GET", "direction.zoom", "/param/zoom", "4999"},
      {"param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.zoom.speed=100&"
       "camera.motion.pan=1.00&camera.motion.tilt=2.00&camera.motion.zoom=3.00",
       23, "OK.SET", "position", nullptr, nullptr},
      {"param?camera.motion.tilt=-0.01&camera.motion.zoom=-0.01&camera.position(0).status=goto", 23, "OK.SET",
       "position", nullptr, nullptr},
      {"param?camera.motion.pan.mode=right&camera.motion.pan.speed=50", 37, "OK.EXECUTE", "trigger", nullptr, nullptr},
      {"param?camera.motion.pan.status=stop", 39, "OK.EXECUTE", "trigger", nullptr, nullptr},
      {"param?camera.focus.mode=far&camera.focus.speed=20", 43, "OK.EXECUTE", "trigger", nullptr, nullptr},
      {"param?camera.focus=op_auto", 46, "OK.EXECUTE", "trigger", nullptr, nullptr},
      {"param?camera.motion.auto_pan.status=start", 34, "OK.SET", "function", nullptr, nullptr},
      {"param?peripheral.output_pin.pin(2).status=make", 36, "OK.SET", "function", nullptr, nullptr},
      {"param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=400.00&camera.motion.tilt=0.00",
       19, "ERROR.SET", "direction", nullptr, nullptr},
  };
  for (const CameraCase& c : cases) {
    const Received r = Camera(0, c.path, c.code);
    EXPECT_EQ(r.node, "tuvo.com.kd-113[0]/unit[0]/ch[0]") << c.path;
    // This is the interface the message was delivered to; the next check reads the one named
    // inside the message. They agree here but differ for a code the family does not know.
    EXPECT_EQ(r.interface, "control.camera");
    EXPECT_EQ(r.Get("/interface"), "control.camera");
    EXPECT_EQ(r.Get("/command"), c.command) << c.path;
    EXPECT_EQ(r.Get("/param/name"), c.name) << c.path;
    if (c.valuePath != nullptr) {
      EXPECT_EQ(r.Get(c.valuePath), c.value) << c.path;
    }
  }
  // The move's start goes out as its own request after the mode and speed.
  const auto lines = HttpLines(0);
  // No row of the table holds this path, nor the focus start below, so the session must have added
  // both itself.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "GET /api/param?camera.motion.pan.status=start HTTP/1.1"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "GET /api/param?camera.focus.status=start HTTP/1.1"), lines.end());

  // KD-115 counts its tilt from -30.00.
  Camera(1, "param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=0.00&"
            "camera.motion.tilt=35.00", 19);
  // The tilt of 35.00 just set reads back as 35.00 - 30.00 = 5.00, so 500, where KD-113 gives 3500
  // for the same request.
  EXPECT_EQ(Camera(1, "param?camera.motion.tilt", 17).Get("/param/tilt"), "500");
}

TEST_F(HttpCtrlTest, StepCameraFamily) {
  StartUnits({"model=KD-116 user=admin pass=pw"});
  Start(0, "tuvo.com.kd-116");
  // This family moves in steps and reports eight units to a step. Pan is counted down from 1278,
  // so s100 reads (1278 - 100) * 8 = 9424; tilt is counted up, so s50 reads 50 * 8 = 400.
  const CameraCase cases[] = {
      {"param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=s100&camera.motion.tilt=s50",
       19, "OK.SET", "direction", nullptr, nullptr},
      {"param?camera.motion.pan", 16, "OK.GET", "direction.pan", "/param/pan", "9424"},
      {"param?camera.motion.tilt", 17, "OK.GET", "direction.tilt", "/param/tilt", "400"},
      {"param?camera.motion.zoom.speed=100&camera.motion.zoom=x2.00", 20, "OK.SET", "lens", nullptr, nullptr},
      {"param?camera.motion.zoom", 18, "OK.GET", "direction.zoom", "/param/zoom", "7500"},
      {"param?camera.motion.tilt.mode=up&camera.motion.tilt.speed=30", 40, "OK.EXECUTE", "trigger", nullptr, nullptr},
      {"param?camera.motion.tilt.status=stop", 42, "OK.EXECUTE", "trigger", nullptr, nullptr},
      {"param?camera.motion.zoom.mode=in&camera.motion.zoom.speed=10", 47, "OK.EXECUTE", "trigger", nullptr, nullptr},
      {"param?camera.motion.zoom.status=stop", 49, "OK.EXECUTE", "trigger", nullptr, nullptr},
  };
  for (const CameraCase& c : cases) {
    const Received r = Camera(0, c.path, c.code);
    EXPECT_EQ(r.Get("/command"), c.command) << c.path;
    EXPECT_EQ(r.Get("/param/name"), c.name) << c.path;
    if (c.valuePath != nullptr) {
      EXPECT_EQ(r.Get(c.valuePath), c.value) << c.path;
    }
  }
  // A stored position: zoom first, then pan and tilt from the values
  // stored beside the request, answered once.
  Received r = Camera(0, "param?camera.motion.zoom.speed=100&camera.motion.zoom=x1.00", 23, 200, 300);
  EXPECT_EQ(r.Get("/command"), "OK.SET");
  EXPECT_EQ(r.Get("/param/name"), "position");
  // Nine rows and this request make ten answers, although two requests went out for the position.
  // The count relies on Camera having waited until the unit was idle.
  EXPECT_EQ(ctx_.Count(), std::size(cases) + 1) << "no answer to the first step";
  // With x = 200 this is 1078 * 8 = 8624, which shows that the second step really moved the
  // camera.
  EXPECT_EQ(Camera(0, "param?camera.motion.pan", 16).Get("/param/pan"), std::to_string((1278 - 200) * 8));
  const auto lines = HttpLines(0);
  // The path given to Camera held just the zoom, so s200 and s300 can have come from nowhere but x
  // and y.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "GET /api/param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&"
                      "camera.motion.pan=s200&camera.motion.tilt=s300 HTTP/1.1"),
            lines.end());
  // A code the family does not know.
  r = Camera(0, "param?camera.focus.mode=far&camera.focus.speed=10", 43);
  // The degree family accepts this same code for focus. Here the error still arrives on the camera
  // interface, but the message names the general control interface.
  EXPECT_EQ(r.interface, "control.camera");
  EXPECT_EQ(r.Get("/interface"), "control.5xx");
  EXPECT_EQ(r.Get("/command"), "ERROR.SET");
  EXPECT_EQ(r.Get("/param/name"), "unknown");
}

// Reservation states per family for the answers 200, 403 and 401.
TEST_F(HttpCtrlTest, ReservationStateTable) {
  StartUnits({"model=KD-109 user=admin pass=pw", "model=KD-111 user=admin pass=pw", "model=KD-113 user=admin pass=pw"});
  const char* services[] = {"tuvo.com.kd-109", "tuvo.com.kd-111", "tuvo.com.kd-113"};
  for (int unit = 0; unit < 3; ++unit) {
    SCOPED_TRACE(services[unit]);
    Start(unit, services[unit]);
    RequestAndSkipAnswer(unit, "param?system.model", 1);  // the connection is up
    ComBrevUnitInfo& u = *wnd_->GetUnit(unit);
    const bool serial = unit < 2;
    auto reserveAudio = [&] {
      // States 2 and 3 count as undecided in the wait below. Without this reset, the result of an
      // earlier round, such as 6, would end the wait before the new answer had come.
      u.SetG711InState(0, 2);
      ASSERT_EQ(wnd_->ReserveG711In(unit, 0), 0);
      ASSERT_TRUE(WaitUntil([&] { return u.GetG711InState(0) != 2 && u.GetG711InState(0) != 3; }));
    };
    auto reserveSerial = [&](int port) {
      u.SetSerialState(port, 2);
      ASSERT_EQ(wnd_->ReserveSerial(unit, port), 0);
      ASSERT_TRUE(WaitUntil([&] { return u.GetSerialState(port) != 2 && u.GetSerialState(port) != 3; }));
    };
    // 200 OK: reserved.
    reserveAudio();
    EXPECT_EQ(u.GetG711InState(0), 6);
    if (serial) {
      // Port 1 is released again after this round, and the refusal below uses port 0, so the two
      // results cannot be confused.
      reserveSerial(1);
      EXPECT_EQ(u.GetSerialState(1), 6);
      ASSERT_EQ(wnd_->ReleaseSerial(unit, 1), 0);
      ASSERT_TRUE(WaitUntil([&] { return u.GetSerialState(1) == 2; })) << "a confirmed release";
    }
    // 403 Forbidden: another address holds the resource.
    sim_->Command("hold " + std::to_string(unit) + " audio 198.18.0.9");
    reserveAudio();
    EXPECT_EQ(u.GetG711InState(0), 4) << "a refusal, as for the serial ports";
    if (serial) {
      // kdsim numbers its ports from 1, so its serial1 is port 0 in the reservation that follows.
      sim_->Command("hold " + std::to_string(unit) + " serial1 198.18.0.9");
      reserveSerial(0);
      EXPECT_EQ(u.GetSerialState(0), 4);
    }
    // 401: the login is refused.
    sim_->Command("fault " + std::to_string(unit) + " 401 2");
    reserveAudio();
    EXPECT_EQ(u.GetG711InState(0), 1);
    if (serial) {
      reserveSerial(1);
      EXPECT_EQ(u.GetSerialState(1), 1);
    }
  }
  const auto lines = HttpLines(0);
  // Entry 0 is the model query that brought the connection up, so the first audio reservation is
  // entry 1.
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[1],
            "GET /api/receive?from=network&from.ip=127.0.0.1&from.protocol=tcp_passive&from.session_id=*&"
            "from.ip_translate=on&to=audio HTTP/1.1");
}

TEST_F(HttpCtrlTest, RefusedLoginIsReported) {
  StartUnits({"model=KD-109 user=admin pass=right"});
  // The password is replaced after the unit is set up and before its session starts, so the
  // session's first login already fails.
  wnd_->GetUnit(0)->SetPassword("wrong");
  Start(0, "tuvo.com.kd-109");
  Request(0, "param?system.status", 3);
  // One refused request brings three messages in a fixed order: the error report with the device's
  // status line word for word, a blank picture on the picture interface, and last the request's
  // own error answer.
  Received report = ctx_.Next();
  EXPECT_EQ(report.Get("/command"), "REPORT");
  EXPECT_EQ(report.Get("/param/name"), "error");
  EXPECT_EQ(report.Get("/param/ch"), "-1");
  EXPECT_EQ(report.Get("/param/error"), "HTTP/1.1 401 Authorization Required");
  Received blank = ctx_.Next();
  EXPECT_EQ(blank.interface, "stream.video.jpeg");
  EXPECT_EQ(blank.Get("/param/blank"), "true");
  EXPECT_EQ(ctx_.Next().Get("/command"), "ERROR.GET");
}

// kdsim writes every reply in many small pieces: the session reads each
// reply whole all the same.
TEST_F(HttpCtrlTest, SplitRepliesAreReadWhole) {
  StartUnits({"model=KD-113 user=admin pass=pw"});
  Start(0, "tuvo.com.kd-113");
  // The fault is set before the first request, so the replies to the move and to both queries come
  // in pieces.
  sim_->Command("fault 0 split");
  Camera(0, "param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=123.45&"
            "camera.motion.tilt=-12.34", 19);
  // The move's own answer is not checked; the positions read back prove it. Values with differing
  // digits and a negative tilt would show a lost piece or a lost sign.
  EXPECT_EQ(Camera(0, "param?camera.motion.pan", 16).Get("/param/pan"), "12345");
  EXPECT_EQ(Camera(0, "param?camera.motion.tilt", 17).Get("/param/tilt"), "-1234");
}

}  // namespace
}  // namespace tuvo::test
