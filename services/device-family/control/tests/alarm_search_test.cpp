/*
 * Tests the alarm and the search control objects against a recording device. Each test builds an
 * object, attaches recording sessions where clients matter, and feeds it requests through Recv,
 * device answers through Message and timer ticks through ThreadCall. It then compares the lines
 * that the device and the sessions took down. Take hands over the lines recorded since the last
 * call, so a Take whose result is dropped clears the record before the next step.
 */
#include <memory>

#include "framework/testing/framework_fixture.h"
#include "services/device-family/control/com_brev_service_object_alarm_ctrl.h"
#include "services/device-family/control/com_brev_service_object_search_ctrl.h"
#include "services/device-family/control/tests/control_test_support.h"

namespace tuvo::test {
namespace {

using Lines = std::vector<std::string>;

// Builds alarm objects from a configuration with one unit, number 5, and one alarm channel on it.
class AlarmCtrlTest : public ControlObjectTest {
 protected:
  std::unique_ptr<ComBrevServiceObjectAlarmCtrl> Make(const std::string& service, int32_t channel,
                                                      const std::string& trigger, int32_t minInterval) {
    UtilValues& c = Config(service);
    c.PutValue("/unitList/unit[0]/id", Long(5));
    c.PutValue("/unitList/unit[0]/alarmChList/ch[0]/id", Long(channel));
    c.PutValue("/unitList/unit[0]/alarmChList/ch[0]/trigger", Text(trigger));
    c.PutValue("/unitList/unit[0]/alarmChList/ch[0]/minInterval", Long(minInterval));
    auto o = Made<ComBrevServiceObjectAlarmCtrl>(c.GetId("/unitList/unit[0]/alarmChList/ch[0]"), Env());
    o->SetValue(BaseString("serviceName"), Text(service));
    // The node repeats the unit and channel ids of the entry, not their list indexes: unit[5],
    // although the entry sits at unit[0].
    o->SetValue(BaseString("node"), Text(service + "[0]/unit[5]/ch[" + std::to_string(channel) + "]"));
    o->Start();
    return o;
  }
};

TEST_F(AlarmCtrlTest, StartRegistersTheChannelsTrigger) {
  CapturedLog log;
  const struct {
    int32_t channel;
    const char* trigger;
    int32_t minInterval;
    const char* registered;  // "" when nothing is registered
  } rows[] = {{0, "make", 1000, "trigger 5 0 make 1000"},
              {7, "motion", 0, "trigger 5 7 on 0"},
              {1, "break", 250, "trigger 5 1 break 250"},
              {2, "motion", -5, "trigger 5 2 on 0"},
              {8, "make", 0, ""},
              {-1, "make", 0, ""}};
  // The object is made and started afresh for each row, so the lines taken belong to that row
  // alone. "motion" is registered as "on", while "make" and "break" keep their words; an interval
  // of -5 is registered as 0.
  for (const auto& row : rows) {
    auto o = Make("tuvo.com.kd-109", row.channel, row.trigger, row.minInterval);
    const Lines calls = device_->Take();
    EXPECT_EQ(calls, row.registered[0] ? Lines{row.registered} : Lines{}) << row.channel;
  }
  int warnings = 0;
  int errors = 0;
  for (const auto& r : log.File().Records()) {
    // Adds 1 for each matching record; the text is part of the test, so other warnings in the log
    // do not count.
    warnings += r.level == kLogWarn && r.secondText.find("minInterval") != std::string::npos;
    errors += r.level == kLogError && r.secondText.find("alarm channel") != std::string::npos;
  }
  EXPECT_EQ(warnings, 1) << "a negative interval is reported at load";
  EXPECT_EQ(errors, 2) << "channels outside 0-7 are reported and skipped";
}

TEST_F(AlarmCtrlTest, ReportsReachEverySessionOfTheNodeAndKeepAlivesGoToTheUnit) {
  auto o = Make("tuvo.com.kd-110", 1, "make", 0);
  RecordingSession a;
  RecordingSession b;
  o->AddSession(3, a, BaseString("control.event"));
  o->AddSession(4, b, BaseString("control.event"));
  TuvoMessage report = Answer("REPORT", "event", "control.event");
  UtilValues values = report.GetValues();
  // The time is put in through the values handle and expected in what session a receives, so the
  // test relies on the handle and the message sharing one tree.
  PutText(values, "/param/time", "20261217120000123");
  EXPECT_EQ(o->Message(report, 0), 1);
  EXPECT_EQ(a.Take(), Lines{"REPORT event"});
  EXPECT_EQ(b.Take(), Lines{"REPORT event"});
  EXPECT_EQ(Field(a.Messages()[0], "/param/time"), "20261217120000123");
  // Drops what the start registered, so that the keep-alive stands alone below.
  device_->Take();
  EXPECT_TRUE(o->ThreadCall(0));
  EXPECT_EQ(device_->Take(), Lines{"keepalive 5"});
  // Requests: START and STOP answered, GET and others with the interface only.
  const struct {
    const char* command;
    const char* reply;
  } rows[] = {{"START", "OK.START"}, {"STOP", "OK.STOP"}, {"GET", "<none>"}, {"SET", "<none>"}};
  for (const auto& row : rows) {
    TuvoMessage m = Request(row.command);
    // The result is 1 for known and unknown commands alike; only the command field tells them
    // apart.
    EXPECT_EQ(o->Recv(m, 0), 1);
    EXPECT_EQ(Field(m, "/command"), row.reply) << row.command;
    EXPECT_EQ(Field(m, "/interface"), "control.event");
  }
}

// One search object with one client session; the probe state lives in the object, so the steps of
// a test build on each other.
class SearchCtrlTest : public ControlObjectTest {
 protected:
  void SetUp() override {
    ControlObjectTest::SetUp();
    object_.AddSession(1, a_, BaseString("control.search"));
  }
  ComBrevServiceObjectSearchCtrl object_{0, Env()};
  RecordingSession a_;
};

TEST_F(SearchCtrlTest, TimeOutTexts) {
  // The limits at work: "45" is 45000 ms and is cut to 30000, "-1" is read unsigned and cut the
  // same way, an empty text takes 5000, and "7x" counts its leading digits.
  const struct {
    const char* text;
    uint32_t ms;
  } rows[] = {{"3", 3000}, {"45", 30000}, {"", 5000}, {"-1", 30000}, {"abc", 0}, {"0", 0}, {"7x", 7000}};
  for (const auto& row : rows) EXPECT_EQ(ComBrevServiceObjectSearchCtrl::TimeoutFromText(row.text), row.ms) << row.text;
}

TEST_F(SearchCtrlTest, ProbeEndsByItsAnswerOrItsTimeOut) {
  TuvoMessage set = Request("SET", {{"/param/name", "status"}, {"/param/ipAddress", "127.0.0.9"}, {"/param/userName", "u"},
                                    {"/param/password", "p"}, {"/param/timeout", "3"}});
  // The result 2 means that no reply goes back yet; the answer comes later through the sessions.
  EXPECT_EQ(object_.Recv(set, 0), 2);
  EXPECT_EQ(device_->Take(), Lines{"search 3 param?system.model 127.0.0.9 u p 0"});
  // A second probe while one runs is refused at once; the first goes on.
  device_->Answer({1});
  TuvoMessage again = Request("SET", {{"/param/name", "status"}, {"/param/httpPort", "8080"}});
  EXPECT_EQ(object_.Recv(again, 0), 1);
  EXPECT_EQ(Field(again, "/command"), "ERROR.SET");
  EXPECT_EQ(Field(again, "/param/name"), "status");
  device_->Take();
  // 3 s end at the 31st tick.
  for (int i = 0; i < 30; ++i) object_.ThreadCall(0);
  EXPECT_TRUE(a_.Take().empty());
  // The probe is cleared before the answer goes out: a client that probes
  // again at once must find the probe session free.
  std::vector<std::string> atAnswer;
  // Runs while the session is being sent to, so it catches what the device had been told by that
  // moment.
  a_.onSend = [&] { atAnswer = device_->Take(); };
  object_.ThreadCall(0);
  // The callback refers to locals of this test and has no use after this step.
  a_.onSend = nullptr;
  EXPECT_EQ(a_.Take(), Lines{"ERROR.SET status"});
  EXPECT_EQ(atAnswer, Lines{"search 0     0"}) << "the pending probe is cleared before the answer";
  // An answer ends the probe and goes to every session.
  TuvoMessage probe = Request("SET", {{"/param/name", "status"}, {"/param/httpPort", "8080"}});
  // Being accepted again also shows that the time-out freed the probe.
  EXPECT_EQ(object_.Recv(probe, 0), 2);
  TuvoMessage found = Answer("REPORT", "status", "control.search");
  EXPECT_EQ(object_.Message(found, 0), 1);
  EXPECT_EQ(a_.Take(), Lines{"REPORT status"});
  for (int i = 0; i < 100; ++i) object_.ThreadCall(0);
  EXPECT_TRUE(a_.Take().empty()) << "the time-out no longer runs";
  // An unknown name is refused at once, and the reply carries that name back to the client.
  TuvoMessage wrong = Request("SET", {{"/param/name", "other"}});
  EXPECT_EQ(object_.Recv(wrong, 0), 1);
  EXPECT_EQ(Field(wrong, "/command"), "ERROR.SET");
  EXPECT_EQ(Field(wrong, "/param/name"), "other");
}

}  // namespace
}  // namespace tuvo::test
