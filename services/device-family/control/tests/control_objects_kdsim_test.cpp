// The alarm, probe and HTTP parameter objects on a real device window
// against kdsim: what reaches the device, what the clients hear.
#include "services/device-family/control/com_brev_service_object_alarm_ctrl.h"
#include "services/device-family/control/com_brev_service_object_http_ctrl.h"
#include "services/device-family/control/com_brev_service_object_search_ctrl.h"
#include "services/device-family/control/tests/control_kdsim_fixture.h"

namespace tuvo::test {
namespace {

// --- alarms --------------------------------------------------------------------

class AlarmKdsimTest : public ControlKdsimTest {
 protected:
  // Unit 0, a KD-109 with alarm channels (channel, trigger, minInterval).
  void Channels(const std::vector<std::tuple<int, const char*, int>>& channels) {
    ctx_.config.PutValue("/unitList/unit[0]/id", Long(0));
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const std::string entry = "/unitList/unit[0]/alarmChList/ch[" + std::to_string(i) + "]";
      const auto& [channel, trigger, interval] = channels[i];
      ctx_.config.PutValue((entry + "/id").c_str(), Long(channel));
      ctx_.config.PutValue((entry + "/trigger").c_str(), Text(trigger));
      ctx_.config.PutValue((entry + "/minInterval").c_str(), Long(interval));
    }
    StartUnits({"model=KD-109 user=admin pass=pw"});
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const int channel = std::get<0>(channels[i]);
      auto& o = Add<ComBrevServiceObjectAlarmCtrl>(
          "tuvo.com.kd-109", "/unitList/unit[0]/alarmChList/ch[" + std::to_string(i) + "]",
          "tuvo.com.kd-109[0]/unit[0]/ch[" + std::to_string(channel) + "]", "control.event");
      sessions_.push_back(std::make_unique<WaitingSession>());
      o.AddSession(1, *sessions_.back(), BaseString("control.event"));
      objects.push_back(&o);
    }
    // The triggers are registered; the alarm session takes them as it starts.
    ASSERT_EQ(wnd_->StartAlarmCtrl(0, 0, "tuvo.com.kd-109"), 0);
    ASSERT_TRUE(WaitUntil([&] { return Counter("alarm_blocks") >= 1; }));
  }
  int64_t Counter(const std::string& name) {
    const std::string line = sim_->Command("counters 0");
    const auto at = line.find(" " + name + "=");
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + name.size() + 2));
  }
  // Waits for the device to have sent `n` more status blocks.
  void Blocks(int n) {
    const int64_t target = Counter("alarm_blocks") + n;
    ASSERT_TRUE(WaitUntil([&] { return Counter("alarm_blocks") >= target; }));
  }
  std::size_t Reports(std::size_t i) { return sessions_[i]->Messages().size(); }

  std::vector<std::unique_ptr<WaitingSession>> sessions_;
  std::vector<ComBrevServiceObjectAlarmCtrl*> objects;
};

TEST_F(AlarmKdsimTest, PinEdgesReportAtMostOncePerInterval) {
  Channels({{0, "make", 0}, {1, "make", 600000}, {2, "break", 0}});
  // Pin 1 (channel 0): every change to "make" reports.
  ASSERT_EQ(sim_->Command("pin 0 1 make").substr(0, 2), "ok");
  EXPECT_EQ(sessions_[0]->Next(), "REPORT event");
  EXPECT_NE(Field(sessions_[0]->Last(), "/param/time"), "<none>");
  ASSERT_EQ(sim_->Command("pin 0 1 break").substr(0, 2), "ok");
  Blocks(2);
  EXPECT_EQ(Reports(0), 1U) << "a change away from the trigger does not report";
  sim_->Command("pin 0 1 make");
  EXPECT_EQ(sessions_[0]->Next(), "REPORT event");
  // Pin 2 (channel 1): the second edge falls within its ten-minute interval.
  sim_->Command("pin 0 2 make");
  EXPECT_EQ(sessions_[1]->Next(), "REPORT event");
  sim_->Command("pin 0 2 break");
  sim_->Command("pin 0 2 make");
  Blocks(2);
  EXPECT_EQ(Reports(1), 1U);
  // Pin 3 (channel 2) reports on "break": its pin starts broken, so only a
  // change back reports.
  sim_->Command("pin 0 3 make");
  // Two blocks: the first may have been made before the change and counted
  // after it; the second carries it, so the object has seen "make" before
  // the change back.
  Blocks(2);
  EXPECT_EQ(Reports(2), 0U);
  sim_->Command("pin 0 3 break");
  EXPECT_EQ(sessions_[2]->Next(), "REPORT event");
  EXPECT_EQ(Reports(0), 2U) << "a channel hears only its own pin";
}

TEST_F(AlarmKdsimTest, MotionReportsWhileOnAndKeepAlivesReachTheDevice) {
  Channels({{4, "motion", 0}, {8, "make", 0}});
  sim_->Command("motion 0 1 on");
  EXPECT_EQ(sessions_[0]->Next(), "REPORT event");
  EXPECT_EQ(sessions_[0]->Next(), "REPORT event") << "motion that stays on reports again with the next block";
  sim_->Command("motion 0 1 off");
  // Channel 8 does not exist on a unit: nothing was registered for it, and
  // nothing reaches its object.
  sim_->Command("pin 0 1 make");
  Blocks(2);
  EXPECT_EQ(Reports(1), 0U);
  // The keep-alive the object's 10 s thread asks for: one line per 8 s at most.
  const int64_t before = Counter("keepalive_bytes");
  objects[0]->ThreadCall(0);
  ASSERT_TRUE(WaitUntil([&] { return Counter("keepalive_bytes") == before + 2; }));
  objects[0]->ThreadCall(0);
  Blocks(1);
  EXPECT_EQ(Counter("keepalive_bytes"), before + 2);
}

// --- the probe -----------------------------------------------------------------

class SearchKdsimTest : public ControlKdsimTest {
 protected:
  void Start(const std::vector<std::string>& units) {
    StartUnits(units);
    wnd_->SetSearchHttpPort(sim_->Unit(0).http);
    ASSERT_EQ(wnd_->StartSearchCtrl(), 0);
    search_ = std::make_unique<ComBrevServiceObjectSearchCtrl>(0, Env());
    search_->init(0);
    ctx_.Serve("search[0]", "control.search", search_.get());
    search_->AddSession(1, session_, BaseString("control.search"));
  }
  void TearDown() override {
    ControlKdsimTest::TearDown();  // the probe session delivers to search_ until then
    search_.reset();
  }
  int32_t Probe(const std::string& password, int port, const char* timeout = "") {
    // The probe session clears its probe just after handing the outcome over.
    EXPECT_TRUE(WaitUntil([&] { return wnd_->GetSearchRecord().GetRequestCode() == 0; }));
    TuvoMessage m = Request("SET", {{"/param/name", "status"}, {"/param/ipAddress", "127.0.0.1"},
                                    {"/param/userName", "admin"}, {"/param/password", password},
                                    {"/param/httpPort", std::to_string(port)}, {"/param/timeout", timeout}});
    return search_->Recv(m, 0);
  }
  std::unique_ptr<ComBrevServiceObjectSearchCtrl> search_;
  WaitingSession session_;
};

TEST_F(SearchKdsimTest, FoundModelWrongPasswordAndAnotherModel) {
  Start({"model=KD-109 user=admin pass=pw", "model=KD-113 user=admin pass=pw"});
  ASSERT_EQ(Probe("pw", 0), 2) << "the configured port";
  EXPECT_EQ(session_.Next(), "REPORT status");
  EXPECT_EQ(Field(session_.Last(), "/param/model"), "KD-109");
  ASSERT_EQ(Probe("wrong", sim_->Unit(0).http), 2);
  EXPECT_EQ(session_.Next(), "ERROR.SET status");
  EXPECT_EQ(Field(session_.Last(), "/param/model"), "<none>");
  ASSERT_EQ(Probe("pw", sim_->Unit(1).http), 2);
  EXPECT_EQ(session_.Next(), "ERROR.SET status") << "not an encoder";
}

TEST_F(SearchKdsimTest, NothingListeningEndsByTheTimeOut) {
  ClockOverride clock;
  Start({"model=KD-109 user=admin pass=pw"});
  // A port nobody listens on: the probe stays pending until its time-out,
  // counted in ticks of the clock, which the test moves by hand.
  const LoopbackListener refusing(false);  // kept bound: no other socket can take the port meanwhile
  const int port = refusing.Port();
  Clock::SetManual(true);
  ASSERT_EQ(Probe("pw", port, "2"), 2);
  TuvoMessage busy = Request("SET", {{"/param/name", "status"}, {"/param/ipAddress", "127.0.0.1"}});
  EXPECT_EQ(search_->Recv(busy, 0), 1) << "one probe at a time";
  EXPECT_EQ(Field(busy, "/command"), "ERROR.SET");
  int64_t moved = 0;
  while (session_.Messages().empty() && moved < 60000) {
    Clock::Advance(100);
    moved += 100;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  EXPECT_GE(moved, 2100) << "not before the time-out";
  EXPECT_EQ(session_.Next(), "ERROR.SET status");
  Clock::SetManual(false);
  ASSERT_EQ(Probe("pw", 0), 2) << "the probe was cleared";
  EXPECT_EQ(session_.Next(), "REPORT status");
}

// --- HTTP parameters -------------------------------------------------------------

class HttpKdsimTest : public ControlKdsimTest {
 protected:
  void SetUp() override {
    ControlKdsimTest::SetUp();
    ctx_.config.PutValue("/unitList/unit[0]/id", Long(0));
    ctx_.config.PutValue("/unitList/unit[0]/timeout", Long(0));
    StartUnits({"model=KD-109 user=admin pass=pw"});
    auto& o = Add<ComBrevServiceObjectHttpCtrl>("tuvo.com.kd-109", "/unitList/unit[0]", "tuvo.com.kd-109[0]/unit[0]",
                                                "control.5xx");
    object_ = &o;
    o.AddSession(1, a_, BaseString("control.5xx"));
    o.AddSession(2, b_, BaseString("control.5xx"));
    ASSERT_EQ(wnd_->StartHttpCtrl(0, 0, "tuvo.com.kd-109"), 0);
  }
  // The request's immediate reply ("-" when none), the API text kdsim saw
  // (after "/api/") and the answer both clients heard.
  std::string Run(TuvoMessage request) {
    const std::size_t before = Traffic("http 0 GET /api/").size();
    const int32_t result = object_->Recv(request, 0);
    std::string out = result == kMessageNoReply ? "-" : Field(request, "/command");
    if (out.rfind("ERROR.", 0) == 0) return out;
    const std::string heard = a_.Next();
    EXPECT_EQ(b_.Next(), heard) << "every session hears the answer";
    // The session frees the unit just after it has handed the answer over.
    EXPECT_TRUE(WaitUntil([&] { return wnd_->GetUnit(0)->GetRequestCode() == 0; }));
    const auto lines = Traffic("http 0 GET /api/");
    for (std::size_t i = before; i < lines.size(); ++i) out += " " + lines[i].substr(0, lines[i].rfind(" HTTP/1.1"));
    return out + " => " + heard;
  }
  ComBrevServiceObjectHttpCtrl* object_ = nullptr;
  WaitingSession a_;
  WaitingSession b_;
};

TEST_F(HttpKdsimTest, EveryRowAgainstTheDevice) {
  struct {
    TuvoMessage request;
    const char* expected;
  } rows[] = {
      // Every request waits for its one answer: the device's, with its value.
      {Request("GET", {{"/param/name", "model"}}), "- param?system.model => OK.GET model"},
      {Request("GET", {{"/param/name", "revision"}}), "- param?system.software.revision => OK.GET revision"},
      {Request("GET", {{"/param/name", "status"}}), "- param?system.status => OK.GET status"},
      {Request("GET", {{"/param/name", "setting"}}), "- param?system.setting => OK.GET setting"},
      {Request("SET", {{"/param/name", "cameraTitle"}, {"/param/number", "1"}}),
       "- param?video.input(2).comment => OK.SET cameraTitle"},
      {Request("SET", {{"/param/name", "key"}, {"/param/key", "gate 1&x=2"}}),
       "- param?app.key=gate%201%26x%3D2 => OK.SET key"},
      {Request("SET", {{"/param/name", "alarmlog"}, {"/param/result", "r"}}), "- param?system.alarmlog => OK.SET log"},
      {Request("SET", {{"/param/name", "find"}, {"/param/input", "1"}, {"/param/trigger", "all"},
                       {"/param/start", "20261201000000"}, {"/param/end", "20261202000000"}, {"/param/limit", "5"},
                       {"/param/sort", "asc"}, {"/param/response", "text"}}),
       "- find?input=1&trigger=all&start=20261201000000&end=20261202000000&limit=5&sort=asc&response=text"
       " => OK.SET find"},
      {Request("SET", {{"/param/name", "copy"}, {"/param/pseudo", "off"}, {"/param/start", "20261201000000"},
                       {"/param/end", "20261201000500"}, {"/param/input", "1"}, {"/param/trigger", "all"}}),
       "- copy?pseudo=off&from=file&from.date.start=20261201000000&from.date.end=20261201000500&from.encode=mulq7"
       "&from.input=1&from.event.trigger=all => OK.SET copy"},
      {Request("SET", {{"/param/name", "copyToDisc"}, {"/param/start", "20261201000000"},
                       {"/param/end", "20261201000500"}, {"/param/encode", "jpeg"}, {"/param/input", "1"},
                       {"/param/trigger", "all"}}),
       "- copy?to=disc&from.date.start=20261201000000&from.date.end=20261201000500&from.encode=jpeg&from.input=1"
       "&from.event.trigger=all => OK.SET copyToDisc"},
      {Request("SET", {{"/param/name", "outputPin"}, {"/param/duration", "3"}, {"/param/status", "make"}}),
       "- param?peripheral.output_pin(6).pin(1).duration=3&peripheral.output_pin(6).pin(1).status=make"
       " => OK.SET outputPin"},
      // Injection attempts: refused, or escaped so that they stay one value.
      {Request("SET", {{"/param/name", "outputPin"}, {"/param/duration", "3\r\nHost: evil"}, {"/param/status", "make"}}),
       "ERROR.SET"},
      {Request("SET", {{"/param/name", "log&app.key=x"}}), "ERROR.SET"},
      {Request("SET", {{"/param/name", "outputPin"}, {"/param/duration", "3&peripheral.output_pin(6).pin(1).duration=9"},
                       {"/param/status", "make"}}),
       "- param?peripheral.output_pin(6).pin(1).duration=3%26peripheral.output_pin%286%29.pin%281%29.duration%3D9"
       "&peripheral.output_pin(6).pin(1).status=make => OK.SET outputPin"},
  };
  for (auto& row : rows) {
    const std::string name = Field(row.request, "/param/name");
    EXPECT_EQ(Run(row.request), row.expected) << name;
  }
  EXPECT_EQ(object_->GetPendingName(), "");
  const std::string counters = sim_->Command("counters 0");
  EXPECT_NE(counters.find(" unescaped=0"), std::string::npos) << counters;
}

}  // namespace
}  // namespace tuvo::test
