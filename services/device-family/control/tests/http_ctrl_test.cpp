/*
 * Drives a started HTTP control object through its public calls and checks both ends: what Recv
 * returns to the client and what reaches the device. A request goes in through Send; if the device
 * accepts it, Recv gives no reply and the object remembers the request's name as pending. Message
 * then plays the device's answer, which goes to the sessions and clears the name, while ThreadCall
 * plays the timer ticks that end a request left unanswered. Calls to the device and messages to
 * the sessions are recorded until Take fetches them, so each test empties the records before its
 * next check.
 */
#include "services/device-family/control/com_brev_service_object_http_ctrl.h"

#include <memory>

#include "services/device-family/control/http_param_request.h"
#include "services/device-family/control/tests/control_test_support.h"

namespace tuvo::test {
namespace {

using Lines = std::vector<std::string>;

class HttpCtrlTest : public ControlObjectTest {
 protected:
  // Builds a started object for unit 4 with two sessions attached. The configuration is filled
  // before the object is made and the node is set before Start, and the unit id 4 matches the
  // node's unit[4], which is why the expected device calls begin with "http 4".
  std::unique_ptr<ComBrevServiceObjectHttpCtrl> Make(int32_t timeout = 5000) {
    UtilValues& c = Config("tuvo.com.kd-109");
    c.PutValue("/unitList/unit[0]/id", Long(4));
    c.PutValue("/unitList/unit[0]/timeout", Long(timeout));
    auto object = Made<ComBrevServiceObjectHttpCtrl>(c.GetId("/unitList/unit[0]"), Env());
    object->SetValue(BaseString("serviceName"), Text("tuvo.com.kd-109"));
    object->SetValue(BaseString("node"), Text("tuvo.com.kd-109[0]/unit[4]"));
    EXPECT_TRUE(object->Start());
    object->AddSession(1, a_, BaseString("control.5xx"));
    object->AddSession(2, b_, BaseString("control.5xx"));
    return object;
  }
  // Recv turns the request itself into the reply, so the command is read from the same message
  // after the call. A refused GET gives "1 ERROR.GET"; a request that is still waiting gives "2
  // -", since its command would not be a reply.
  std::string Send(ComBrevServiceObjectHttpCtrl& o, TuvoMessage request) {
    const int32_t result = o.Recv(request, 0);
    return std::to_string(result) + " " + (result == kMessageNoReply ? "-" : Field(request, "/command"));
  }
  RecordingSession a_;
  RecordingSession b_;
};

// Each row: the request, the reply of Recv, and what reaches the device.
TEST_F(HttpCtrlTest, RequestRowsBecomeApiTexts) {
  auto o = Make();
  struct {
    TuvoMessage request;
    // The number Recv returns, then the reply's command, or a dash when there is no reply yet.
    const char* reply;
    // Unit, request code and path, then " | " and the extra text if there is one. Empty means that
    // nothing may reach the device. The code tells the requests apart: model is 1, cameraTitle 5,
    // find 7. Camera number 0 becomes input(1), because the device side counts from one. When find
    // has both ids, startId wins and endId is dropped; endId is sent only when it stands alone.
    const char* device;
  } rows[] = {
      {Request("GET", {{"/param/name", "model"}}), "2 -", "http 4 1 param?system.model"},
      {Request("GET", {{"/param/name", "revision"}}), "2 -", "http 4 2 param?system.software.revision"},
      {Request("GET", {{"/param/name", "status"}}), "2 -", "http 4 3 param?system.status"},
      {Request("GET", {{"/param/name", "setting"}}), "2 -", "http 4 4 param?system.setting"},
      {Request("GET", {{"/param/name", "model&x=1"}}), "1 ERROR.GET", ""},
      {Request("SET", {{"/param/name", "cameraTitle"}, {"/param/number", "0"}}), "2 -",
       "http 4 5 param?video.input(1).comment"},
      {Request("SET", {{"/param/name", "key"}, {"/param/key", "a b&c=d"}}), "2 -", "http 4 10 param?app.key=a%20b%26c%3Dd"},
      {Request("SET", {{"/param/name", "alarmlog"}, {"/param/result", "r1"}}), "2 -", "http 4 6 param?system.alarmlog | r1"},
      {Request("SET", {{"/param/name", "log&system.x=1"}}), "1 ERROR.SET", ""},
      {Request("SET", {{"/param/name", "find"}, {"/param/input", "1"}, {"/param/trigger", "all"},
                       {"/param/start", "20260101000000"}, {"/param/end", "20260102000000"}, {"/param/limit", "10"},
                       {"/param/sort", "asc"}, {"/param/startId", "5"}, {"/param/endId", "9"}, {"/param/result", "r2"}}),
       "2 -",
       "http 4 7 find?input=1&trigger=all&start=20260101000000&end=20260102000000&limit=10&sort=asc&startid=5"
       "&response= | r2"},
      {Request("SET", {{"/param/name", "find"}, {"/param/endId", "9"}, {"/param/target", "x"}, {"/param/response", "csv"}}),
       "2 -", "http 4 7 find?input=&trigger=&start=&end=&limit=&sort=&endid=9&target=x&response=csv"},
      {Request("SET", {{"/param/name", "copy"}, {"/param/pseudo", "on"}, {"/param/start", "1"}, {"/param/end", "2"},
                       {"/param/input", "3"}, {"/param/trigger", "t"}, {"/param/option", "o"}}),
       "2 -",
       "http 4 8 copy?pseudo=on&from=file&from.date.start=1&from.date.end=2&from.encode=mulq7&from.input=3"
       "&from.event.trigger=t&from.option=o"},
      {Request("SET", {{"/param/name", "copyToDisc"}, {"/param/start", "1"}, {"/param/end", "2"}, {"/param/encode", "e"},
                       {"/param/input", "3"}, {"/param/trigger", "t"}}),
       "2 -", "http 4 9 copy?to=disc&from.date.start=1&from.date.end=2&from.encode=e&from.input=3&from.event.trigger=t"},
      {Request("SET", {{"/param/name", "outputPin"}, {"/param/duration", "5"}, {"/param/status", "make"}}), "2 -",
       "http 4 11 param?peripheral.output_pin(6).pin(1).duration=5&peripheral.output_pin(6).pin(1).status=make"},
      // Injection: a line end cannot be sent; "&" and "=" travel escaped.
      {Request("SET", {{"/param/name", "outputPin"}, {"/param/duration", "5\r\nX-Evil: 1"}, {"/param/status", "make"}}),
       "1 ERROR.SET", ""},
      {Request("SET", {{"/param/name", "outputPin"}, {"/param/duration", "5&peripheral.output_pin(6).pin(2).status=make"},
                       {"/param/status", "make"}}),
       "2 -",
       "http 4 11 param?peripheral.output_pin(6).pin(1).duration=5%26peripheral.output_pin%286%29.pin%282%29.status%3Dmake"
       "&peripheral.output_pin(6).pin(1).status=make"},
      {Request("SET", {{"/param/name", "reboot"}}), "1 ERROR.SET", ""},
  };
  // The rows share one object and none is answered in between, so a request still pending in the
  // object does not make it refuse the next one; refusals for a busy unit come from the device.
  for (auto& row : rows) {
    // The name is read before Send, because Recv may rewrite the message into a reply.
    const std::string name = Field(row.request, "/param/name");
    EXPECT_EQ(Send(*o, row.request), row.reply) << name;
    const Lines calls = device_->Take();
    // The whole list is compared, so a second, unexpected call to the device fails the row as
    // well.
    EXPECT_EQ(calls, row.device[0] ? Lines{row.device} : Lines{}) << name;
  }
}

TEST_F(HttpCtrlTest, EveryRequestGetsExactlyOneAnswer) {
  auto o = Make();
  EXPECT_EQ(Send(*o, Request("SET", {{"/param/name", "alarmlog"}})), "2 -");
  EXPECT_EQ(o->GetPendingName(), "alarmlog");
  TuvoMessage answer = Answer("OK.SET", "log", "control.5xx");
  EXPECT_EQ(o->Message(answer, 0), 1);
  EXPECT_EQ(o->GetPendingName(), "") << "an answer named log ends a log request";
  EXPECT_EQ(a_.Take(), Lines{"OK.SET log"});
  EXPECT_EQ(b_.Take(), Lines{"OK.SET log"}) << "every session hears the answer";

  // A query waits for the device's value rather than answering at once.
  EXPECT_EQ(Send(*o, Request("GET", {{"/param/name", "model"}})), "2 -");
  TuvoMessage model = Answer("OK.GET", "model", "control.5xx");
  model.GetValues().PutValue(PathText("/param/value"), UtilTypedValue("system.model=KD-109", 0, kMakeOwning));
  o->Message(model, 0);
  EXPECT_EQ(a_.Take(), Lines{"OK.GET model"});
  // The service's own model query at start (and anything else no request
  // waits for) reaches no client; error reports of the unit always do.
  TuvoMessage unasked = Answer("OK.GET", "model", "control.5xx");
  // The same kind of answer was delivered a moment ago, but that one ended the request, so nothing
  // is pending now and this one is dropped.
  o->Message(unasked, 0);
  TuvoMessage report = Answer("REPORT", "error", "control.5xx");
  o->Message(report, 0);
  EXPECT_EQ(a_.Take(), Lines{"REPORT error"});

  // A search waits like every other request.
  device_->Take();
  Send(*o, Request("SET", {{"/param/name", "find"}}));
  EXPECT_EQ(o->GetPendingName(), "find");
  TuvoMessage found = Answer("ERROR.SET", "find", "control.5xx");
  o->Message(found, 0);
  EXPECT_EQ(a_.Take(), Lines{"ERROR.SET find"});

  // The time-out: 5000 ms are 51 ticks; the unit is released after the report,
  // and a late answer of the device is not a second answer.
  Send(*o, Request("SET", {{"/param/name", "copy"}, {"/param/pseudo", "on"}}));
  // Discards the posts of find and copy, so that the check after the time-out sees only the call
  // that releases the unit.
  device_->Take();
  // Fifty ticks must stay silent; the single call after the loop is the 51st and brings the
  // report.
  for (int i = 0; i < 50; ++i) o->ThreadCall(0);
  EXPECT_TRUE(a_.Take().empty());
  o->ThreadCall(0);
  EXPECT_EQ(a_.Take(), Lines{"ERROR.SET copy"});
  // Code 0 with an empty path clears the device's pending mark; without it the unit would go on
  // refusing requests as busy.
  EXPECT_EQ(device_->Take(), Lines{"http 4 0 "});
  TuvoMessage late = Answer("OK.SET", "copy", "control.5xx");
  o->Message(late, 0);
  // Sixty ticks are more than a full wait of 51, so a time-out that was still armed would show up
  // here.
  for (int i = 0; i < 60; ++i) o->ThreadCall(0);
  EXPECT_TRUE(a_.Take().empty());
  // A busy unit refuses at once.
  device_->Answer({1});
  EXPECT_EQ(Send(*o, Request("GET", {{"/param/name", "model"}})), "1 ERROR.GET");
  // The device answers -1 for a unit that is not there; the client gets the same immediate error
  // as for a busy unit.
  device_->Answer({-1});
  EXPECT_EQ(Send(*o, Request("SET", {{"/param/name", "key"}, {"/param/key", "k"}})), "1 ERROR.SET");
  EXPECT_EQ(Send(*o, Request("START")), "1 OK.START");
}

// A zero time-out is not raised to the 5000 ms minimum as 3000 is, which would report at tick 51.
// It selects a longer wait of its own: 300 silent ticks, then the report at the 301st. Other
// values are held between 5000 and 30000 ms.
TEST_F(HttpCtrlTest, ATimeOutOfZeroStillReports) {
  auto o = Make(0);
  EXPECT_EQ(o->GetTimeoutMs(), kNoTimeoutWaitMs);
  Send(*o, Request("SET", {{"/param/name", "outputPin"}, {"/param/duration", "5"}, {"/param/status", "make"}}));
  device_->Take();
  for (int i = 0; i < 300; ++i) o->ThreadCall(0);
  EXPECT_TRUE(a_.Take().empty());
  o->ThreadCall(0);
  EXPECT_EQ(a_.Take(), Lines{"ERROR.SET outputPin"});
  EXPECT_EQ(device_->Take(), Lines{"http 4 0 "});
  EXPECT_EQ(Make(3000)->GetTimeoutMs(), 5000U);
  EXPECT_EQ(Make(90000)->GetTimeoutMs(), 30000U);
}

}  // namespace
}  // namespace tuvo::test
