// The camera control object on every model group against kdsim: what each
// request puts on the wire (HTTP request lines or serial frames, read from
// kdsim's traffic log), and the serial port's reservation cycle.
#include "services/device-family/control/com_brev_service_object_camera_ctrl.h"
#include "services/device-family/control/tests/control_kdsim_fixture.h"

namespace tuvo::test {
namespace {

// The unit number ties the fixture together: it is the index in /unitList and /cameraList, the
// model's place in the StartUnits list, and the number in kdsim's log lines ("http 3 ..." for the
// KD-116). If one of these moves without the others, a test reads another model's traffic.
struct Group {
  const char* service;
  int unit;
};
constexpr Group kSerial{"tuvo.com.kd-109", 0};
constexpr Group kDegree{"tuvo.com.kd-113", 1};
// The KD-115 takes the same texts as the KD-113 except that 30.00 is added to the tilt, so it
// needs a unit of its own.
constexpr Group kDegree115{"tuvo.com.kd-115", 2};
constexpr Group kStep{"tuvo.com.kd-116", 3};
constexpr Group kPin{"tuvo.com.kd-110", 4};

class CameraKdsimTest : public ControlKdsimTest {
 protected:
  void SetUp() override {
    ControlKdsimTest::SetUp();
    for (const Group& g : {kSerial, kDegree, kDegree115, kStep, kPin}) {
      const std::string unit = "/unitList/unit[" + std::to_string(g.unit) + "]";
      // Only unit 0 is driven through a serial port, so its channel goes under serialChList and
      // gets a type; the other four are configured under jpegChList.
      const bool serial = g.unit == kSerial.unit;
      const std::string entry = unit + (serial ? "/serialChList/ch[0]" : "/jpegChList/ch[0]");
      ctx_.config.PutValue((unit + "/id").c_str(), Long(g.unit));
      ctx_.config.PutValue((unit + "/timeout").c_str(), Long(0));
      ctx_.config.PutValue((entry + "/id").c_str(), Long(0));
      // This has to agree with serial1=KP-205 in the StartUnits text below, or the object and the
      // simulated camera would be set up for different types.
      if (serial) ctx_.config.PutValue((entry + "/type").c_str(), Text("KP-205"));
      const std::string camera = "/cameraList/camera[" + std::to_string(g.unit) + "]";
      // Camera() builds the same string for the object it adds. The two must stay equal, because
      // targetNode is what links the registry's camera, with its presets, to that object.
      const std::string node = std::string(g.service) + "[0]/unit[" + std::to_string(g.unit) + "]/ch[0]";
      ctx_.registry.PutValue((camera + "/live/control/targetNode").c_str(), Text(node));
      ctx_.registry.PutValue((camera + "/live/video/targetNode").c_str(), Text(node));
      // This is the one stored preset. A request finds it by this id and not by its place 0 in the
      // list, so Preset("1") works while Preset("0") and Preset("7") are refused.
      ctx_.registry.PutValue((camera + "/positionList/position[0]/id").c_str(), Long(1));
      ctx_.registry.PutValue((camera + "/positionList/position[0]/name").c_str(), Text("Gate"));
      ctx_.registry.PutValue((camera + "/positionList/position[0]/pan").c_str(), Long(800));
      ctx_.registry.PutValue((camera + "/positionList/position[0]/tilt").c_str(), Long(80));
      ctx_.registry.PutValue((camera + "/positionList/position[0]/zoom").c_str(), Long(5000));
    }
    // The order matters: the position in this list becomes the unit number, so it must follow the
    // numbers in the Group constants.
    StartUnits({"model=KD-109 user=admin pass=pw serial1=KP-205 serial2=none", "model=KD-113 user=admin pass=pw",
                "model=KD-115 user=admin pass=pw", "model=KD-116 user=admin pass=pw", "model=KD-110 user=admin pass=pw"});
  }

  // Returns a camera whose device sessions run, whose client is session 1 and whose START is
  // already answered. An HTTP camera can take requests at once; for the serial one the caller must
  // still wait until the port state is 9, because until then requests are refused.
  ComBrevServiceObjectCameraCtrl& Camera(const Group& g) {
    const std::string unit = "/unitList/unit[" + std::to_string(g.unit) + "]";
    const bool serial = g.unit == kSerial.unit;
    // As the manager does it: the object first, then the port's session,
    // which takes its camera's protocol from the served node.
    auto& o = Add<ComBrevServiceObjectCameraCtrl>(
        g.service, unit + (serial ? "/serialChList/ch[0]" : "/jpegChList/ch[0]"),
        std::string(g.service) + "[0]/unit[" + std::to_string(g.unit) + "]/ch[0]", "control.camera");
    if (serial) {
      EXPECT_EQ(wnd_->StartSerialCtrl(g.unit, g.unit, 0, 0, g.service), 0);
    }
    // The serial unit gets this too: its port is reserved and given back with HTTP requests
    // (/api/receive and /api/stop), which the reservation test looks for in the "http 0" log
    // lines.
    EXPECT_EQ(wnd_->StartHttpCtrl(g.unit, g.unit, g.service), g.unit);
    // The id 1 is the one the reservation test later hands to DeleteSession to make the last
    // client go.
    o.AddSession(1, session_, BaseString("control.camera"));
    TuvoMessage start = Request("START");
    // START is answered directly by the return value and leaves nothing in session_, so the first
    // Next() in Wire belongs to the first real request.
    EXPECT_EQ(o.Recv(start, 0), 1);
    return o;
  }


 public:
  // What one request put on the wire: the HTTP request targets after
  // "/api/" or the serial frames, joined by " ; "; "refused" when the
  // object answered at once with an error.
  std::string Wire(ComBrevServiceObjectCameraCtrl& o, const Group& g, TuvoMessage request) {
    // The request is a copy because an immediate answer is written into it, replacing its
    // /command; the caller's row stays as it was. The method is public since Check, a free
    // function, calls it.
    const bool serial = g.unit == kSerial.unit;
    // kdsim counts ports from 1 while the device window counts from 0, hence "serial 0 1" here and
    // GetSerialPending(0) below. Traffic returns the lines with this prefix cut off, which is why
    // the expected texts start at "param?" or at the first frame byte.
    const std::string prefix = serial ? "serial 0 1 " : "http " + std::to_string(g.unit) + " GET /api/";
    // The log grows over the whole test, so the number of lines before the request marks where its
    // own lines begin.
    const std::size_t before = Traffic(prefix).size();
    const int32_t result = o.Recv(request, 0);
    // Any result other than kMessageNoReply means the object answered on the spot and nothing will
    // arrive at the session; calling Next() then would wait for an answer that does not come.
    if (result != kMessageNoReply) {
      const std::string reply = Field(request, "/command");
      // rfind with position 0 tests only the start of the string. An immediate answer that is not
      // an error shows up as "replied ...", so it cannot be mistaken for a refusal.
      return reply.rfind("ERROR.", 0) == 0 ? "refused" : "replied " + reply;
    }
    // A request that was sent is answered once, even when it needs two HTTP requests or two
    // frames. Taking exactly one answer here keeps the session's queue in step with the rows.
    const std::string answer = session_.Next();
    // The device session frees the unit (or port) just after it has handed
    // the answer over; the next request waits for that.
    EXPECT_TRUE(WaitUntil([&] {
      return serial ? wnd_->GetUnit(g.unit)->GetSerialPending(0) == 0 : wnd_->GetUnit(g.unit)->GetRequestCode() == 0;
    }));
    // The last request line may reach the log a moment after the answer.
    std::vector<std::string> lines;
    // The result is not checked: if no line turns up in time, the wire part stays empty and the
    // caller's comparison fails with the answer still visible in its output.
    WaitUntil([&] {
      lines = Traffic(prefix);
      return lines.size() > before;
    });
    std::string out;
    for (std::size_t i = before; i < lines.size(); ++i) {
      std::string line = lines[i];
      // Cuts off the protocol version at the end of the request line. A line without it is kept
      // whole, since rfind then gives npos and substr takes everything.
      if (!serial) line = line.substr(0, line.rfind(" HTTP/1.1"));
      out += (out.empty() ? "" : " ; ") + line;
    }
    return out + " => " + answer;
  }

 protected:
  // Receives the answers that come after Recv has returned. Each camera made by Camera() uses this
  // same session, so a test must finish with one camera's answers before it sends to the next.
  WaitingSession session_;
};

TuvoMessage Get(const char* name) { return Request("GET", {{"/param/name", name}}); }
TuvoMessage Direction(const char* pan, const char* tilt) {
  return Request("SET", {{"/param/name", "direction"}, {"/param/pan", pan}, {"/param/tilt", tilt}});
}
TuvoMessage Lens(const char* zoom) { return Request("SET", {{"/param/name", "lens"}, {"/param/zoom", zoom}}); }
TuvoMessage Preset(const char* num) { return Request("SET", {{"/param/name", "position"}, {"/param/num", num}}); }
TuvoMessage Function(const char* key, const char* value) {
  return Request("SET", {{"/param/name", "function"}, {key, value}});
}
// The key picks the axis and the value the move. Without a speed the field is left out altogether,
// which is different from sending "0": the first gives the configured speed (70 on the wire), the
// second 20.
TuvoMessage Trigger(const char* key, const char* value, const char* speed = nullptr) {
  if (speed != nullptr) return Request("EXECUTE", {{"/param/command", "trigger"}, {key, value}, {"/param/speed", speed}});
  return Request("EXECUTE", {{"/param/command", "trigger"}, {key, value}});
}

// The expected text is "what was sent => the answer's command", or just "refused" when the object
// turned the request down without sending anything.
struct Row {
  TuvoMessage request;
  const char* wire;
};

// The rows run in order on one object, and each is finished before the next starts, so the camera
// keeps the state that earlier rows left in it.
void Check(CameraKdsimTest& test, ComBrevServiceObjectCameraCtrl& o, const Group& g, std::vector<Row> rows) {
  for (Row& row : rows) {
    // GET and SET rows carry /param/name and EXECUTE rows /param/command, so joining both labels a
    // failure whichever kind of row it is.
    const std::string what = Field(row.request, "/command") + " " + Field(row.request, "/param/name") +
                             Field(row.request, "/param/command");
    EXPECT_EQ(test.Wire(o, g, row.request), row.wire) << g.service << " " << what;
  }
}

TEST_F(CameraKdsimTest, DegreeCamerasGetTheirApiTexts) {
  // Positions go out in hundredths written as decimals: pan 12345 becomes 123.45. Zoom runs the
  // other way round, so the preset's 5000 gives 50.00 and Lens("0") the far end, 99.99. Alarm
  // outputs count from 0 in the request but from 1 on the wire.
  auto& o = Camera(kDegree);
  // A move takes two requests, first mode and speed, then status=start, and a stop takes one. The
  // speed is 7 + (speed - 5), held within 0 to 10 and multiplied by 10: "50" gives 52, cut to 10,
  // so 100, and "0" gives 2, so 20. In the last row the request does go out with pan=-0.08 and the
  // error comes back as the later answer, which is not the same as "refused".
  Check(*this, o, kDegree,
        {{Direction("12345", "100"),
          "param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=123.45&camera.motion.tilt=1.00"
          " => OK.SET direction"},
         {Get("direction.pan"), "param?camera.motion.pan => OK.GET direction.pan"},
         {Get("direction.tilt"), "param?camera.motion.tilt => OK.GET direction.tilt"},
         {Lens("0"), "param?camera.motion.zoom.speed=100&camera.motion.zoom=99.99 => OK.SET lens"},
         {Get("lens.zoom"), "param?camera.motion.zoom => OK.GET lens.zoom"},
         {Preset("1"),
          "param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.zoom.speed=100"
          "&camera.motion.pan=8.00&camera.motion.tilt=0.80&camera.motion.zoom=50.00 => OK.SET position"},
         {Preset("0"), "refused"},
         {Function("/param/autoMode", "pan"), "param?camera.motion.auto_pan.status=start => OK.SET function"},
         {Function("/param/autoMode", "non"), "param?camera.motion.auto_pan.status=stop => OK.SET function"},
         {Function("/param/alarmOut", "0"), "param?peripheral.output_pin.pin(1).status=make => OK.SET function"},
         {Function("/param/alarmOut", "1"), "param?peripheral.output_pin.pin(2).status=make => OK.SET function"},
         {Function("/param/wiper", "true"), "refused"},
         {Trigger("/param/pan", "right"),
          "param?camera.motion.pan.mode=right&camera.motion.pan.speed=70 ; param?camera.motion.pan.status=start"
          " => OK.EXECUTE trigger"},
         {Trigger("/param/pan", "stop"), "param?camera.motion.pan.status=stop => OK.EXECUTE trigger"},
         {Trigger("/param/pan", "left", "50"),
          "param?camera.motion.pan.mode=left&camera.motion.pan.speed=100 ; param?camera.motion.pan.status=start"
          " => OK.EXECUTE trigger"},
         {Trigger("/param/tilt", "up", "0"),
          "param?camera.motion.tilt.mode=up&camera.motion.tilt.speed=20 ; param?camera.motion.tilt.status=start"
          " => OK.EXECUTE trigger"},
         {Trigger("/param/tilt", "down"),
          "param?camera.motion.tilt.mode=down&camera.motion.tilt.speed=70 ; param?camera.motion.tilt.status=start"
          " => OK.EXECUTE trigger"},
         {Trigger("/param/tilt", "stop"), "param?camera.motion.tilt.status=stop => OK.EXECUTE trigger"},
         {Trigger("/param/focus", "far"),
          "param?camera.focus.mode=far&camera.focus.speed=70 ; param?camera.focus.status=start => OK.EXECUTE trigger"},
         {Trigger("/param/focus", "near"),
          "param?camera.focus.mode=near&camera.focus.speed=70 ; param?camera.focus.status=start => OK.EXECUTE trigger"},
         {Trigger("/param/focus", "stop"), "param?camera.focus.status=stop => OK.EXECUTE trigger"},
         {Trigger("/param/focus", "auto"), "param?camera.focus=op_auto => OK.EXECUTE trigger"},
         {Trigger("/param/zoom", "tele"),
          "param?camera.motion.zoom.mode=in&camera.motion.zoom.speed=70 ; param?camera.motion.zoom.status=start"
          " => OK.EXECUTE trigger"},
         {Trigger("/param/zoom", "wide"),
          "param?camera.motion.zoom.mode=out&camera.motion.zoom.speed=70 ; param?camera.motion.zoom.status=start"
          " => OK.EXECUTE trigger"},
         {Trigger("/param/zoom", "stop"), "param?camera.motion.zoom.status=stop => OK.EXECUTE trigger"},
         {Direction("-8", "0"),
          "param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=-0.08&camera.motion.tilt=0.00"
          " => ERROR.SET direction"}});
  auto& kd115 = Camera(kDegree115);
  // Tilt 100 would be 1.00 on the KD-113; here 3000 hundredths are added first, giving 31.00. Pan
  // is not shifted.
  Check(*this, kd115, kDegree115,
        {{Direction("100", "100"),
          "param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=1.00&camera.motion.tilt=31.00"
          " => OK.SET direction"}});
}

TEST_F(CameraKdsimTest, StepCamerasGetTheirApiTexts) {
  // These cameras take whole steps of 8 units. Pan counts down from 1278: 800 / 8 = 100 gives
  // s1178, and -8 would give 1279 and is held at 1278. Tilt counts up from 0: 80 gives s10, and
  // 8000 would give 1000 but is held at 958. Zoom is a factor from x8.00 at 0 down to x0.25 at
  // 10000.
  auto& o = Camera(kStep);
  // Preset 1 needs two requests here, the zoom first and then pan and tilt, but gets only one
  // answer. Speed "7" gives 7 + 2 = 9 and so 90; "-3" gives -1, held at 0. The move is still
  // started in that case, with speed 0.
  Check(*this, o, kStep,
        {{Direction("800", "80"),
          "param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=s1178&camera.motion.tilt=s10"
          " => OK.SET direction"},
         {Get("direction.pan"), "param?camera.motion.pan => OK.GET direction.pan"},
         {Get("direction.tilt"), "param?camera.motion.tilt => OK.GET direction.tilt"},
         {Direction("-8", "8000"),
          "param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=s1278&camera.motion.tilt=s958"
          " => OK.SET direction"},
         {Lens("0"), "param?camera.motion.zoom.speed=100&camera.motion.zoom=x8.00 => OK.SET lens"},
         {Lens("10000"), "param?camera.motion.zoom.speed=100&camera.motion.zoom=x0.25 => OK.SET lens"},
         {Get("lens.zoom"), "param?camera.motion.zoom => OK.GET lens.zoom"},
         {Preset("1"),
          "param?camera.motion.zoom.speed=100&camera.motion.zoom=x4.00 ; "
          "param?camera.motion.pan.speed=100&camera.motion.tilt.speed=100&camera.motion.pan=s1178&camera.motion.tilt=s10"
          " => OK.SET position"},
         {Preset("7"), "refused"},
         {Function("/param/alarmOut", "0"), "param?peripheral.output_pin.pin(1).status=make => OK.SET function"},
         {Function("/param/alarmOut", "1"), "param?peripheral.output_pin.pin(2).status=make => OK.SET function"},
         {Function("/param/autoMode", "auto"), "refused"},
         {Trigger("/param/pan", "right", "7"),
          "param?camera.motion.pan.mode=right&camera.motion.pan.speed=90 ; param?camera.motion.pan.status=start"
          " => OK.EXECUTE trigger"},
         {Trigger("/param/pan", "stop"), "param?camera.motion.pan.status=stop => OK.EXECUTE trigger"},
         {Trigger("/param/tilt", "down", "-3"),
          "param?camera.motion.tilt.mode=down&camera.motion.tilt.speed=0 ; param?camera.motion.tilt.status=start"
          " => OK.EXECUTE trigger"},
         {Trigger("/param/tilt", "stop"), "param?camera.motion.tilt.status=stop => OK.EXECUTE trigger"},
         {Trigger("/param/zoom", "tele"),
          "param?camera.motion.zoom.mode=in&camera.motion.zoom.speed=70 ; param?camera.motion.zoom.status=start"
          " => OK.EXECUTE trigger"},
         {Trigger("/param/zoom", "stop"), "param?camera.motion.zoom.status=stop => OK.EXECUTE trigger"}});
}

TEST_F(CameraKdsimTest, OutputPinCamerasSwitchTheirPinsOnly) {
  // Only the alarm outputs reach the wire on this model. Queries, positions and moves must be
  // refused before anything is sent, not answered by the device.
  auto& o = Camera(kPin);
  Check(*this, o, kPin,
        {{Function("/param/alarmOut", "0"), "param?peripheral.output_pin.pin(1).status=make => OK.SET function"},
         {Function("/param/alarmOut", "1"), "param?peripheral.output_pin.pin(2).status=make => OK.SET function"},
         {Get("direction.pan"), "refused"},
         {Direction("1", "1"), "refused"},
         {Trigger("/param/pan", "right"), "refused"}});
}

TEST_F(CameraKdsimTest, SerialCameraGetsItsFrames) {
  auto& o = Camera(kSerial);
  // Requests are refused until the port is connected, so without this wait the first rows could
  // fail by chance. ASSERT ends the test here, since no row could pass afterwards.
  ASSERT_TRUE(WaitUntil([&] { return wnd_->GetSerialState(0, 0) == 9; })) << "reserved and connected";
  // One direction request becomes two frames, pan before tilt, where the HTTP cameras need one
  // request for both; it still has a single answer. Wiper, defroster and light work here and not
  // on the HTTP models, while the alarm output is refused. Stop frames are one byte shorter than
  // the pan and tilt moves because they carry no speed.
  Check(*this, o, kSerial,
        {{Direction("9000", "3000"), "84 43 04 46 28 ; 84 43 05 1F 20 => OK.SET direction"},
         {Get("direction.pan"), "82 03 04 => OK.GET direction.pan"},
         {Get("direction.tilt"), "82 03 05 => OK.GET direction.tilt"},
         {Lens("0"), "84 43 02 15 6C => OK.SET lens"},
         {Get("lens.zoom"), "82 03 02 => OK.GET lens.zoom"},
         {Function("/param/wiper", "true"), "83 42 04 01 => OK.SET function"},
         {Function("/param/wiper", "false"), "83 42 04 00 => OK.SET function"},
         {Function("/param/defroster", "true"), "83 42 05 01 => OK.SET function"},
         {Function("/param/defroster", "false"), "83 42 05 00 => OK.SET function"},
         {Function("/param/light", "true"), "83 42 06 01 => OK.SET function"},
         {Function("/param/light", "false"), "83 42 06 00 => OK.SET function"},
         {Function("/param/autoMode", "pan"), "83 42 19 01 => OK.SET function"},
         {Function("/param/autoMode", "non"), "83 42 19 00 => OK.SET function"},
         {Function("/param/alarmOut", "1"), "refused"},
         {Trigger("/param/pan", "right"), "83 45 00 1C => OK.EXECUTE trigger"},
         {Trigger("/param/pan", "left", "50"), "83 45 01 1E => OK.EXECUTE trigger"},
         {Trigger("/param/pan", "stop"), "82 45 02 => OK.EXECUTE trigger"},
         {Trigger("/param/tilt", "up", "0"), "83 45 03 12 => OK.EXECUTE trigger"},
         {Trigger("/param/tilt", "down"), "83 45 04 1C => OK.EXECUTE trigger"},
         {Trigger("/param/tilt", "stop"), "82 45 05 => OK.EXECUTE trigger"},
         {Trigger("/param/focus", "far"), "83 45 09 02 => OK.EXECUTE trigger"},
         {Trigger("/param/focus", "near"), "83 45 0A 02 => OK.EXECUTE trigger"},
         {Trigger("/param/focus", "stop"), "82 45 0B => OK.EXECUTE trigger"},
         {Trigger("/param/focus", "auto"), "82 45 1F => OK.EXECUTE trigger"},
         {Trigger("/param/zoom", "tele"), "83 45 0C 02 => OK.EXECUTE trigger"},
         {Trigger("/param/zoom", "wide"), "83 45 0D 02 => OK.EXECUTE trigger"},
         {Trigger("/param/zoom", "stop"), "82 45 0E => OK.EXECUTE trigger"}});
}

// What the object asks of the port: the calls of its monitor and START.
class PortCalls : public ComBrevDevice {
 public:
  // Sending is passed on without a note, so the list holds only calls that change the port and the
  // expected sequences stay short.
  int32_t SendHttpRequest(int32_t u, const std::string& p, int32_t c, const std::string& t) override {
    return Real().SendHttpRequest(u, p, c, t);
  }
  int32_t SendCameraRequest(int32_t u, int32_t ch, const std::string& p, int32_t c, int32_t x, int32_t y) override {
    return Real().SendCameraRequest(u, ch, p, c, x, y);
  }
  int32_t SendSearchRequest(const std::string& p, const std::string& ip, const std::string& user,
                            const std::string& password, int32_t c, int32_t port) override {
    return Real().SendSearchRequest(p, ip, user, password, c, port);
  }
  int32_t SendSerial(int32_t u, int32_t port, int32_t c, int32_t a, int32_t b) override {
    return Real().SendSerial(u, port, c, a, b);
  }
  // Reading the state is not noted either; otherwise reads would stand between the noted calls and
  // stop equal neighbours from being folded.
  int32_t GetSerialState(int32_t u, int32_t port) override { return Real().GetSerialState(u, port); }
  void SetSerialState(int32_t u, int32_t port, int32_t state) override {
    // Each note is made before the real call. If the call sets off further ones, they still come
    // after it in the list.
    Note("state " + std::to_string(state));
    Real().SetSerialState(u, port, state);
  }
  // The comma operator runs Note first and then yields the real result, so the caller sees the
  // port's own answer unchanged.
  int32_t ReserveSerial(int32_t u, int32_t port) override { return Note("reserve"), Real().ReserveSerial(u, port); }
  int32_t ReleaseSerial(int32_t u, int32_t port) override { return Note("release"), Real().ReleaseSerial(u, port); }
  int32_t ConnectSerial(int32_t u, int32_t port) override { return Note("connect"), Real().ConnectSerial(u, port); }
  int32_t DisconnectSerial(int32_t u, int32_t port) override {
    return Note("disconnect"), Real().DisconnectSerial(u, port);
  }
  void SetJpegPosition(int32_t u, int32_t ch, const std::string& name) override { Real().SetJpegPosition(u, ch, name); }
  void SetAlarmTrigger(int32_t u, int32_t ch, const std::string& t, int32_t ms) override {
    Real().SetAlarmTrigger(u, ch, t, ms);
  }
  int32_t SendAlarmRequest(int32_t u) override { return Real().SendAlarmRequest(u); }

  // The calls so far, repeats of the same call in a row folded into one.
  std::vector<std::string> Calls() {
    // Returns a copy taken under the lock, so a test can examine it while the object goes on
    // making calls.
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void Note(const std::string& call) {
    std::lock_guard lock(mutex_);
    // Only neighbours are folded: "reserve", "reserve" becomes one entry, but "reserve",
    // "release", "reserve" stays three. The list therefore shows the order of calls and not how
    // many there were.
    if (calls_.empty() || calls_.back() != call) calls_.push_back(call);
  }
  // The process's device window; answers as for no unit once it is gone.
  static ComBrevDevice& Real() {
    static ComBrevDevice absent;
    // The window is looked up on each call and not kept, so calls made after it has gone end at
    // the absent device.
    const std::shared_ptr<ComBrevDevice> window = DefaultObjectEnv().device();
    return window ? *window : absent;
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;  // guarded by mutex_
};

// The port is reserved and connected while a client is there, lost when
// another client of the encoder takes it, refused while that one holds it,
// and reserved again once it is free; it is given back when the last
// client goes.
TEST_F(CameraKdsimTest, SerialPortReservationCycle) {
  auto calls = std::make_shared<PortCalls>();
  // This must come before Camera(), because the object's first calls, "state 2" and "reserve",
  // already belong to the expected list. The local pointer is kept to read the calls later.
  device_ = calls;
  auto& o = Camera(kSerial);  // its START wants the port: 15 -> 2
  ASSERT_TRUE(WaitUntil([&] { return wnd_->GetSerialState(0, 0) == 9; }));
  EXPECT_EQ(calls->Calls(), (std::vector<std::string>{"state 2", "reserve", "connect"}));
  // Counts the reservation requests kdsim really received. The recorded calls cannot give this
  // number, because repeated "reserve" calls are folded into one.
  auto reservations = [&] {
    return Traffic("http 0 GET /api/receive?from=network&from.ip=127.0.0.1&from.protocol=tcp_passive"
                   "&from.ip_translate=on&to=serial(1)")
        .size();
  };
  EXPECT_EQ(reservations(), 1U);

  // Another client of the encoder takes the port: the connection is lost,
  // the reservation is asked again and refused, released, asked again ...
  ASSERT_EQ(sim_->Command("hold 0 serial1 198.18.0.9").substr(0, 2), "ok");
  // The stop request is sent when a refused reservation is released, so seeing it proves that the
  // port was lost and asked for again in vain. Only then is the refusal of a query below certain
  // to be tested in the right phase.
  ASSERT_TRUE(WaitUntil([&] { return !Traffic("http 0 GET /api/stop?to=serial(1)").empty(); }));
  EXPECT_EQ(Wire(o, kSerial, Get("direction.pan")), "refused") << "no requests while the port is not connected";
  ASSERT_EQ(sim_->Command("hold 0 serial1 none").substr(0, 2), "ok");
  // Once nobody holds the port, the object has to get it back by itself; the test sends no new
  // START.
  ASSERT_TRUE(WaitUntil([&] { return wnd_->GetSerialState(0, 0) == 9; }));
  // One reservation at the start, at least one refused during the hold and at least one that
  // succeeded afterwards. The exact number depends on how often the object retried, hence "at
  // least".
  EXPECT_GE(reservations(), 3U);
  EXPECT_EQ(Wire(o, kSerial, Get("direction.pan")), "82 03 04 => OK.GET direction.pan");
  const std::vector<std::string> cycle = calls->Calls();
  const std::vector<std::string> expectedStart{"state 2", "reserve", "connect", "state 2", "reserve", "release"};
  // After the six calls checked next, at least two more are needed to get the port back. The
  // assertion also keeps begin() + 6 inside the list.
  ASSERT_GE(cycle.size(), expectedStart.size() + 2);
  EXPECT_EQ(std::vector<std::string>(cycle.begin(), cycle.begin() + 6), expectedStart)
      << "lost (8) -> wanted, then refused (4) -> released";
  // How many refused rounds lie in between is left open; what counts is that the last one ended in
  // a connection.
  EXPECT_EQ(cycle.back(), "connect");

  // The last client goes: the monitor disconnects (13) and the port is free (15).
  o.DeleteSession(1);
  ASSERT_TRUE(WaitUntil([&] { return wnd_->GetSerialState(0, 0) == 15; }));
  const std::vector<std::string> end = calls->Calls();
  // The list only grows and had at least eight entries above, so stepping back two from its end is
  // valid. The state must be set to 13 before the disconnect is asked for.
  EXPECT_EQ(std::vector<std::string>(end.end() - 2, end.end()), (std::vector<std::string>{"state 13", "disconnect"}));
}

}  // namespace
}  // namespace tuvo::test
