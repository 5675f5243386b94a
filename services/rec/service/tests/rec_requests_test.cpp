// Recording requests and control.rec: a request's life on the clock, how
// the requests of several sessions combine, and the control interface's
// answers in SSP values.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock/clock.h"
#include "framework/testing/service_app_fixture.h"
#include "services/rec/service/rec_control_interface.h"
#include "services/rec/service/rec_request_table.h"
#include "services/rec/service/rec_service_request_status.h"

namespace tuvo::rec::test {
namespace {

using tuvo::test::EnsureServiceLayers;

// Fixture for driving recording requests without real time passing. A test adds sessions straight
// to table_, then either calls the request objects or sends messages through Send and Get, which
// pass the same table_ and config_ to RecvControl. State set by one message is therefore visible
// to the next, also across sessions. A session must be in the table before its messages can
// succeed.
class RequestsTest : public ::testing::Test {
 protected:
  // Manual time moves only by Clock::Advance, so period limits can be checked to the millisecond.
  // The clock is process-wide, which is why the destructor resets it for the tests that follow.
  RequestsTest() { Clock::SetManual(true); }
  ~RequestsTest() override { Clock::Reset(); }

  // A request message of session `session` as the server session hands it
  // on: every parameter as text, as raw SSP brings it.
  TuvoMessage Request(int32_t session, const std::string& command,
                      std::initializer_list<std::pair<const char*, const char*>> params) {
    TuvoMessage message(0, 0, kMakeShared);
    UtilValues values = message.GetValues();
    // The session goes in as a number, unlike the parameters. It picks the request in the table,
    // so an unadded one such as 99 gets an ERROR answer.
    values.PutValue(PathText("/header/session"), UtilTypedValue(session, 0, kMakeOwning));
    values.PutValue(PathText("/command"), UtilTypedValue(command.c_str(), 0, kMakeOwning));
    values.PutValue(PathText("/interface"), UtilTypedValue(kControlRecInterface, 0, kMakeOwning));
    values.PutValue(PathText("/param/node"), UtilTypedValue("tuvo.rec[0]/cam", 0, kMakeOwning));
    for (const auto& [name, value] : params) {
      // Values stay unparsed text here, so malformed input such as "5x" reaches the control
      // interface and has to be refused there.
      values.PutValue(PathText(std::string("/param/") + name), UtilTypedValue(value, 0, kMakeOwning));
    }
    return message;
  }
  // Sends and answers "<command>" or "<command> <value>" for GET.
  std::string Send(int32_t session, const std::string& command,
                   std::initializer_list<std::pair<const char*, const char*>> params = {}) {
    TuvoMessage message = Request(session, command, params);
    // RecvControl answers inside the same message: it replaces /command with "OK.<command>" or
    // "ERROR.<command>", and a GET finds its result in /param/value.
    const int32_t result = RecvControl(message, table_, config_);
    UtilValues values = message.GetValues();
    const std::string answer = values.GetValue(PathText("/command")).GetString().Str();
    // The return code must agree with the text: 1 for an answer that begins with "OK.", -1 for any
    // other. EXPECT lets the answer still reach the caller's own comparison.
    EXPECT_EQ(result, answer.rfind("OK.", 0) == 0 ? 1 : -1) << answer;
    if (answer == "OK.GET") {
      const UtilTypedValue value = values.GetValue(PathText("/param/value"));
      // Numbers and texts both end up as text, so "OK.GET 5" does not tell which type the
      // interface used.
      return answer + " " + (value.GetType() == kTypeLong ? std::to_string(value.GetLong()) : value.GetString().Str());
    }
    return answer;
  }
  std::string Get(int32_t session, const char* name) { return Send(session, "GET", {{"name", name}}); }

  // Made before the table: its lock needs the framework's layers, which the
  // constructor's body would set up too late for the first test of a run.
  bool layers_ = (EnsureServiceLayers(), true);
  // Members are built in declaration order, so table_ must stay below layers_. It is also built
  // before the constructor body switches the clock to manual.
  RecRequestTable table_;
  RecChannelConfig config_;
};

TEST_F(RequestsTest, ARequestLastsItsPeriodFromItsLatestStart) {
  RecServiceRequestStatus request;
  // Starts as true so that the false expected below proves GetMode wrote to it.
  bool active = true;
  int32_t number = 0;
  ASSERT_EQ(request.GetMode(active), 1);
  EXPECT_FALSE(active);
  request.GetPeriod(number);
  EXPECT_EQ(number, 10);
  request.GetFrameRate(number);
  EXPECT_EQ(number, 1);

  // The period is in seconds and the clock in milliseconds: the default of 10 ends after 10000 ms.
  request.Start();
  Clock::Advance(10000);
  request.GetMode(active);
  EXPECT_TRUE(active);  // exactly start + period: still on
  Clock::Advance(1);
  request.GetMode(active);
  EXPECT_FALSE(active);
  Clock::Advance(60000);
  request.GetMode(active);
  EXPECT_FALSE(active);  // stays off

  // A repeated start renews the period from its own moment.
  request.Start();
  Clock::Advance(9000);
  request.Start();
  // Now 18000 ms after the first start but 9000 after the second; counted from the first, the 10 s
  // period would be over.
  Clock::Advance(9000);
  request.GetMode(active);
  EXPECT_TRUE(active);
  request.Stop();
  request.GetMode(active);
  EXPECT_FALSE(active);
}

TEST_F(RequestsTest, RequestsOfSessionsCombineIntoTheChannelRate) {
  // Positive rates are pictures per second, negative ones seconds between pictures, and the
  // fastest active source wins. Zero means no source and must not be compared as a number: with 0
  // and -10 the result is -10, although 0 is larger.
  struct Case {
    const char* what;
    int32_t continuous;
    int32_t first, second;  // rates of two requests; 0: that request is off
    int32_t channel;
  };
  const Case cases[] = {
      {"both on", 0, 5, -10, 5},
      {"only the slow one", 0, 0, -10, -10},
      {"continuous every 5 s, the slow one", -5, 0, -10, -5},
      {"continuous 2, none", 2, 0, 0, 2},
      {"continuous 2, one at 1", 2, 1, 0, 2},
      {"continuous 2, one at 10", 2, 10, 0, 10},
      {"two slow ones", 0, -30, -5, -5},
      {"nothing", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh table for each case keeps requests started in an earlier one out of the result.
    RecRequestTable table;
    RecChannelConfig config;
    config.contRecFramerate = c.continuous;
    for (int32_t session : {1, 2}) {
      ASSERT_TRUE(table.Add(session));
      const int32_t rate = session == 1 ? c.first : c.second;
      // The request stays in the table unstarted. Its default rate of 1 must not count, or the
      // "nothing" case would give 1 instead of 0.
      if (rate == 0) continue;
      table.Find(session)->SetFrameRate(rate);
      table.Find(session)->Start();
    }
    EXPECT_EQ(table.GetChannelFrameRate(config), c.channel);
    EXPECT_EQ(table.GetChannelMode(config), c.channel != 0);
  }
}

TEST_F(RequestsTest, PreRecordIsAskedPerStartAndOnlyWhereConfigured) {
  ASSERT_TRUE(table_.Add(1));
  table_.Find(1)->SetPreRecord(true);
  table_.Find(1)->Start();
  // No pre-recording configured: never asked, the flag stays.
  EXPECT_FALSE(table_.IsPreRecordRequested(config_));
  config_.preRecPeriod = 5;
  config_.preRecFramerate = 2;
  EXPECT_TRUE(table_.IsPreRecordRequested(config_));
  // Clearing drops only the pending ask, not the request's preRecord setting, so the next Start
  // raises it again without another SetPreRecord.
  table_.ClearPreRecordRequests();
  EXPECT_FALSE(table_.IsPreRecordRequested(config_));
  table_.Find(1)->Start();
  EXPECT_TRUE(table_.IsPreRecordRequested(config_));
}

TEST_F(RequestsTest, ControlInterfaceRanges) {
  ASSERT_TRUE(table_.Add(7));
  struct Case {
    const char* parameter;
    const char* value;
    bool accepted;
  };
  // Accepted are frame rates from -60 to 30 except 0, and periods from 10 to 3600, limits
  // included.
  const Case cases[] = {
      {"frameRate", "-60", true}, {"frameRate", "30", true},  {"frameRate", "0", false},
      {"frameRate", "31", false}, {"frameRate", "-61", false}, {"frameRate", "5x", false},
      {"period", "10", true},     {"period", "3600", true},    {"period", "9", false},
      {"period", "3601", false},  {"preRecord", "true", true}, {"preRecord", "yes", false},
  };
  for (const Case& c : cases) {
    for (const char* command : {"SET", "EXECUTE"}) {
      SCOPED_TRACE(std::string(command) + " " + c.parameter + "=" + c.value);
      EXPECT_EQ(Send(7, command, {{c.parameter, c.value}}),
                std::string(c.accepted ? "OK." : "ERROR.") + command);
    }
  }
  // The refused values sent after 30 and 3600 left both unchanged.
  EXPECT_EQ(Get(7, "frameRate"), "OK.GET 30");
  EXPECT_EQ(Get(7, "period"), "OK.GET 3600");
}

TEST_F(RequestsTest, ControlInterfaceAnswers) {
  ASSERT_TRUE(table_.Add(3));
  config_.contRecFramerate = -5;
  // START is accepted but does not turn recording on, as the mode read next shows; that takes the
  // recStart command.
  EXPECT_EQ(Send(3, "START"), "OK.START");
  EXPECT_EQ(Get(3, "mode"), "OK.GET off");
  EXPECT_EQ(Get(3, "stopForce"), "OK.GET false");
  EXPECT_EQ(Get(3, "preRecord"), "OK.GET false");
  EXPECT_EQ(Get(3, "channelMode"), "OK.GET on");  // continuous recording
  EXPECT_EQ(Get(3, "constRecFrameRate"), "OK.GET -5");
  EXPECT_EQ(Get(3, "foo"), "ERROR.GET");
  EXPECT_EQ(Send(3, "GET"), "ERROR.GET");  // no name
  EXPECT_EQ(Send(3, "SET"), "OK.SET");     // nothing to change
  EXPECT_EQ(Send(3, "FROB"), "ERROR.FROB");
  EXPECT_EQ(Get(99, "mode"), "ERROR.GET");  // a session without a request
  EXPECT_EQ(Send(99, "EXECUTE", {{"command", "recStart"}}), "ERROR.EXECUTE");

  EXPECT_EQ(Send(3, "EXECUTE", {{"command", "recStart"}, {"period", "60"}, {"frameRate", "5"}, {"preRecord", "true"}}),
            "OK.EXECUTE");
  EXPECT_EQ(Get(3, "mode"), "OK.GET on");
  EXPECT_EQ(Get(3, "frameRate"), "OK.GET 5");
  EXPECT_EQ(Get(3, "period"), "OK.GET 60");
  EXPECT_EQ(Get(3, "preRecord"), "OK.GET true");
  // The request's 5 a second beats the continuous one picture every 5 s.
  EXPECT_EQ(Get(3, "channelFrameRate"), "OK.GET 5");
  // One millisecond past the 60 s period.
  Clock::Advance(60001);
  EXPECT_EQ(Get(3, "mode"), "OK.GET off");

  // What was applied before a refused parameter stays applied.
  EXPECT_EQ(Send(3, "EXECUTE", {{"command", "recStart"}, {"frameRate", "99"}}), "ERROR.EXECUTE");
  // The request had expired above, so being on again proves recStart took effect before the rate
  // of 99 was refused.
  EXPECT_EQ(Get(3, "mode"), "OK.GET on");
  EXPECT_EQ(Get(3, "frameRate"), "OK.GET 5");
  EXPECT_EQ(Send(3, "SET", {{"mode", "off"}}), "OK.SET");
  EXPECT_EQ(Get(3, "mode"), "OK.GET off");
  EXPECT_EQ(Send(3, "SET", {{"mode", "maybe"}}), "ERROR.SET");
  EXPECT_EQ(Send(3, "EXECUTE", {{"command", "recPause"}}), "ERROR.EXECUTE");
}

TEST_F(RequestsTest, TwoSessionsStopOnlyTheirOwnRequest) {
  ASSERT_TRUE(table_.Add(1));
  ASSERT_TRUE(table_.Add(2));
  EXPECT_EQ(Send(1, "EXECUTE", {{"command", "recStart"}, {"frameRate", "2"}}), "OK.EXECUTE");
  EXPECT_EQ(Send(2, "EXECUTE", {{"command", "recStart"}, {"frameRate", "8"}}), "OK.EXECUTE");
  // Channel values cover all sessions: session 1, itself at 2, reads session 2's faster 8.
  EXPECT_EQ(Get(1, "channelFrameRate"), "OK.GET 8");
  EXPECT_EQ(Send(2, "EXECUTE", {{"command", "recStop"}}), "OK.EXECUTE");
  EXPECT_EQ(Get(1, "channelFrameRate"), "OK.GET 2");
  EXPECT_EQ(Get(1, "channelMode"), "OK.GET on");
  // A session that goes takes its request along.
  ASSERT_TRUE(table_.Remove(1));
  // Session 2 was stopped earlier and continuous recording is not configured, so nothing keeps the
  // channel on.
  EXPECT_EQ(Get(2, "channelMode"), "OK.GET off");
  EXPECT_EQ(Get(1, "mode"), "ERROR.GET");
  // A new START of a session that has a request keeps it.
  EXPECT_EQ(Send(2, "SET", {{"frameRate", "-3"}}), "OK.SET");
  // Add also succeeds for a session already present; a replaced request would report the default
  // rate of 1 instead of -3.
  ASSERT_TRUE(table_.Add(2));
  EXPECT_EQ(Get(2, "frameRate"), "OK.GET -3");
}

}  // namespace
}  // namespace tuvo::rec::test
