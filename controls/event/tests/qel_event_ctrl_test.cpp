/*
 * Tests the event control hosted in a desktop window, partly by direct calls and partly by
 * dispatch id as a container would call it. The first tests cover log records, the XML text table
 * and the opening and closing of the control. The session tests hand messages straight to the
 * event manager and pump the message loop until the events reach the sinks. The search tests do
 * the same with the result event, and compare the entries with rows read from the database file.
 * Tests that need a running server take its port from the environment and are skipped without it.
 */
#include "controls/event/qel_event_ctrl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <tuple>

#include "controls/common/record_text.h"
#include "controls/event/event_texts.h"
#include "controls/common/tests/hosted_control_test.h"
#include "framework/base/time/base_time.h"
#include "platform/clock/clock.h"
#include "framework/values/message/tuvo_message.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/event_sinks.h"

#include "framework/testing/framework_fixture.h"
#include "platform/desktop/tests/desktop_test_support.h"

namespace tuvo::controls {
namespace {

using desk::Args;
using desk::DispStatus;
using desk::DispValue;
using desk::HostedControl;
using desk::Rect;

// Binary mode keeps the Shift_JIS bytes and the CR LF line ends as given. The stream is a
// temporary that closes at the end of its statement, so the file is complete before its path is
// returned.
std::filesystem::path WriteTable(const std::string& name, const std::string& bytes) {
  const auto file = tuvo::test::TestRoot() / name;
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

// "録画" in the file's declared Shift_JIS.
const std::string kTableXml =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values><string><viewer>"
    "<rec value=\"\x98^\x89\xe6\"/><title value=\"Maral\"/></viewer></string></values>\r\n";

// The code is padded with zeros to seven characters, the minus sign included: 42 becomes 0000042
// and -1 becomes -000001. Longer numbers are not cut, as 12345678 and INT32_MIN show, and empty
// texts leave their brackets in place.
TEST(OperationLogTextTest, InformationTextAndLevels) {
  struct Case {
    int32_t code;
    const char* place;
    const char* info;
    const char* text;
  };
  for (const Case& c : {
           Case{42, "CMaralDlg::OnInit", "start", "(0000042 )  <| CMaralDlg::OnInit |>  </ start />"},
           Case{-1, "", "", "(-000001 )  <|  |>  </  />"},
           Case{0, "p", "", "(0000000 )  <| p |>  </  />"},
           Case{12345678, "", "i", "(12345678 )  <|  |>  </ i />"},
           Case{INT32_MIN, "", "", "(-2147483648 )  <|  |>  </  />"},
       }) {
    EXPECT_EQ(LogInformationText(c.code, c.place, c.info), c.text);
  }
  struct Level {
    int32_t given;
    int32_t written;
  };
  // Levels 1 to 7 are the range that is kept; values on either side, down to -3 and up to
  // INT32_MAX, become 2 instead of the nearest bound.
  for (const Level& l : {Level{0, 2}, Level{1, 1}, Level{2, 2}, Level{5, 5}, Level{7, 7}, Level{8, 2}, Level{-3, 2},
                         Level{INT32_MAX, 2}}) {
    EXPECT_EQ(ClampLogLevel(l.given), l.written) << l.given;
  }
}

// Registration runs once for the suite, and a fresh control is hosted for each test. 409 is the
// number under which the tests later attach their event sinks, so both places must agree. A failed
// hosting ends the test before its body can use the control.
class QelEventCtrlTest : public HostedControlTest<CQelEventCtrl> {
 protected:
  static void SetUpTestSuite() { RegisterQelEventControl(); }
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(HostControl(kQelEventProgId, 409)); }
};

TEST_F(QelEventCtrlTest, WritesOneRecordPerCallInTheFormItsArgumentsAsk) {
  tuvo::test::CapturedLog log;  // the control's framework is up; its records come here
  struct Case {
    int32_t level;
    const char* place;
    const char* info;
    int32_t writtenLevel;
    bool withInformation;
  };
  // The last column follows from the others: written levels 2 and 3 carry the information even
  // with both texts empty, while levels 4 and 5 need a place or an information text.
  const Case cases[] = {
      {0, "", "", 2, true},           // out of range: ERROR, which always carries the information
      {8, "place", "", 2, true},
      {3, "", "", 3, true},
      {4, "", "", 4, false},          // EVENT with nothing to add: the number form
      {5, "", "info only", 5, true},  // an information text alone is enough
      {5, "", "", 5, false},
  };
  for (const Case& c : cases) {
    auto args = Args(c.level, -1, std::string("/viewer/path"), std::string(c.place), std::string(c.info));
    DispValue result;
    ASSERT_EQ(host.Invoke(18, args, &result), DispStatus::kOk);
    EXPECT_EQ(result, DispValue(int32_t{0}));
  }
  // The framework may log records of its own during the calls, so the path given as first text
  // picks out those of this test.
  std::vector<tuvo::test::CapturedRecord> file;
  for (const auto& r : log.File().Records()) {
    if (r.firstText == "/viewer/path") file.push_back(r);
  }
  const auto events = log.Events().Records();
  ASSERT_EQ(file.size(), std::size(cases));
  // Each call leaves a file record, but an event record is expected just for the cases with
  // information. The second index therefore moves on its own: the six cases use up four event
  // records, and a surplus one fails the comparison after the loop.
  size_t nextEvent = 0;
  for (size_t i = 0; i < file.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(file[i].level, cases[i].writtenLevel);
    EXPECT_EQ(file[i].secondText, std::string(cases[i].place) + "\t-1");
    if (!cases[i].withInformation) continue;
    ASSERT_LT(nextEvent, events.size());
    const auto& e = events[nextEvent++];
    EXPECT_EQ(e.level, cases[i].writtenLevel);
    EXPECT_EQ(e.first, -1);
    EXPECT_EQ(e.second, 3);  // kind 3: the event log takes it as an error record
    EXPECT_EQ(e.secondText, LogInformationText(-1, cases[i].place, cases[i].info));
  }
  EXPECT_EQ(nextEvent, events.size());
}

TEST_F(QelEventCtrlTest, TextTableFromAnXmlFileWorksBeforeInitialize) {
  const auto good = WriteTable("texts.xml", kTableXml);
  const auto broken = WriteTable("broken.xml", "<values><a></b></values>");
  DispValue result;

  // A file that cannot be read is reported through the return value -6701; the dispatch call
  // itself still succeeds.
  auto missing = Args(std::string((tuvo::test::TestRoot() / "missing.xml").string()));
  ASSERT_EQ(host.Invoke(15, missing, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{-6701}));

  // Success is 1 here, not the 0 that most other methods of the control return.
  auto set = Args(good.string());
  ASSERT_EQ(host.Invoke(15, set, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{1}));
  // The path starts below the root element "values", and its leading slash may be left out. The
  // Shift_JIS bytes of the file come back in the encoding of this source's literal.
  EXPECT_EQ(control->LogGetStrXMLString("/string/viewer/rec"), "録画");
  EXPECT_EQ(control->LogGetStrXMLString("string/viewer/title"), "Maral");
  // A path without an entry gives an empty text and leaves the error code at 0, so a caller cannot
  // tell it from an entry whose value is empty.
  auto absent = Args(std::string("/string/viewer/none"));
  ASSERT_EQ(host.Invoke(16, absent, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(std::string()));
  EXPECT_EQ(control->GetErrorCode(), 0);

  // A failed read keeps the file name and the table it had.
  EXPECT_EQ(control->LogSetStrXMLFile(broken.string()), -6701);
  EXPECT_EQ(control->LogSetStrXMLFile((tuvo::test::TestRoot() / "none.xml").string()), -6701);
  EXPECT_EQ(control->LogGetStrXMLString("/string/viewer/title"), "Maral");
  // Reading a table does not count as initialising the control.
  EXPECT_FALSE(control->IsInitialised());
}

// Takes the control through closed, open, closed and open again, with the same table file each
// time. A caller has to load the table again after a close, since the close drops it.
TEST_F(QelEventCtrlTest, CloseReleasesTheTableAndTheLogAndInitializeMakesThemAgain) {
  const auto good = WriteTable("texts2.xml", kTableXml);
  EXPECT_EQ(control->CloseOCX(), 0);  // not initialised: nothing happens
  EXPECT_EQ(control->LogSetStrXMLFile(good.string()), 1);

  auto zero = Args(0);
  DispValue result;
  ASSERT_EQ(host.Invoke(14, zero, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{0}));
  EXPECT_TRUE(control->IsInitialised());
  EXPECT_EQ(control->CloseOCX(), 0);
  EXPECT_FALSE(control->IsInitialised());

  // While closed, reading gives an empty text and loading a table fails with -6701. Writing a log
  // record still returns 0, so the missing record is the sole sign that nothing was written.
  tuvo::test::CapturedLog log;
  EXPECT_EQ(control->LogGetStrXMLString("/string/viewer/title"), "");
  EXPECT_EQ(control->LogSetStrXMLFile(good.string()), -6701);
  EXPECT_EQ(control->LogWriteTuvoLog(2, 1, "/closed", "p", "i"), 0);
  EXPECT_TRUE(log.File().Records().empty());

  ASSERT_EQ(control->InitializeOCX(0), 0);
  EXPECT_EQ(control->LogSetStrXMLFile(good.string()), 1);
  EXPECT_EQ(control->LogGetStrXMLString("/string/viewer/title"), "Maral");
  EXPECT_EQ(control->LogWriteTuvoLog(2, 1, "/reopened", "p", "i"), 0);
  // Looks for the one record among all that were captured, because opening the control may add
  // others before it.
  bool written = false;
  for (const auto& r : log.File().Records()) written |= r.firstText == "/reopened";
  EXPECT_TRUE(written);

  // The window's end closes the control.
  host.Get()->Destroy();
  EXPECT_FALSE(control->IsInitialised());
}

// Pins the dispatch ids that containers call by number; moving a method to another id would break
// them. The control is not initialised here, so these calls must also answer in that state.
TEST_F(QelEventCtrlTest, FrameMethodsByDispatchId) {
  DispValue result;
  auto none = Args();
  ASSERT_EQ(host.Invoke(4, none, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(std::string("QelEvent  Version 3.101")));
  auto login = Args(std::string("a"), std::string(""), std::string("c"), std::string("d"));
  ASSERT_EQ(host.Invoke(2, login, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{0}));
  ASSERT_EQ(host.Invoke(3, none, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{0}));
  auto byName = Args(std::string("/x"));
  EXPECT_EQ(host.InvokeByName("LogGetStrXMLString", byName, &result), DispStatus::kOk);
  // The search methods sit at ids 7 to 13; there is no about-box method.
  auto timeout = Args(int32_t{9});
  ASSERT_EQ(host.Invoke(7, timeout, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{-6004}));
  // Without a search the entry text is the fixed word ERR_STR, while stopping a search that was
  // not started, id 13, counts as success.
  auto index = Args(int32_t{0});
  ASSERT_EQ(host.Invoke(9, index, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(std::string("ERR_STR")));
  ASSERT_EQ(host.Invoke(13, none, &result), DispStatus::kOk);
  EXPECT_EQ(result, DispValue(int32_t{0}));
  EXPECT_EQ(host.Invoke(20, none, &result), DispStatus::kUnknownMember);
}

}  // namespace
}  // namespace tuvo::controls

namespace tuvo::controls {
namespace {

// The number comes from the first bracket pair, so "[2]" wins over the unit and channel numbers
// after it. Without brackets, or with a closing bracket ahead of the first opening one as in
// "a]b[3]", the instance falls back to 0.
TEST(EventRecordTargetTest, InstanceFromTheLiveNodesFirstBrackets) {
  struct Case {
    const char* liveNode;
    const char* target;
  };
  for (const Case& c : {Case{"tuvo.com.kd-109[2]/unit[0]/ch[1]", "tuvo.eventlog.local[2]"},
                        Case{"plain", "tuvo.eventlog.local[0]"}, Case{"a]b[3]", "tuvo.eventlog.local[0]"},
                        Case{"", "tuvo.eventlog.local[0]"}}) {
    EXPECT_EQ(CMEventMngWnd::RecordTarget(c.liveNode), c.target) << c.liveNode;
  }
}

// Adds nothing to the fixture; it gives the event session tests a suite name of their own.
class QelEventSessionTest : public QelEventCtrlTest {};

TEST_F(QelEventSessionTest, CastsBecomeAlarmAndErrorEventsOnlyAfterInitialize) {
  std::vector<std::pair<int32_t, std::string>> raised;
  // Event 2 carries alarm texts and event 3 error texts. The id is captured by value because the
  // loop variable is gone by the time an event is raised.
  for (int32_t dispid : {2, 3}) {
    frame.Sinks().OnTyped<std::string>(409, dispid, [&raised, dispid](const std::string& text) {
      raised.emplace_back(dispid, text);
    });
  }
  // Every message gets the same parameters, whatever its name. The alarm text must pick up
  // CameraName and the error text debugInfo, each ignoring what belongs to the other.
  const auto cast = [](const char* name, const char* interfaceName) {
    UtilValues values(0, kValuesTree, kMakeShared);
    values.PutValue("/interface", UtilTypedValue(interfaceName, 0, kMakeOwning));
    values.PutValue("/command", UtilTypedValue("REPORT", 0, kMakeOwning));
    values.PutValue("/param/name", UtilTypedValue(name, 0, kMakeOwning));
    values.PutValue("/param/CameraName", UtilTypedValue("Gate, north", 0, kMakeOwning));
    values.PutValue("/param/debugInfo", UtilTypedValue("abc", 0, kMakeOwning));
    TuvoMessage message(0, 0, kMakeShared);
    message.SetValues(values);
    return message;
  };
  CMEventMngWnd& manager = control->EventManager();
  auto early = cast("event", "control.event");
  manager.Message(early, 0);  // no control given yet: dropped
  ASSERT_EQ(control->InitializeOCX(0), 0);
  // Just the first two may pass. The other three each differ in one thing, the name, the interface
  // or the tag, so each shows that this one check is made.
  for (auto [name, interfaceName, tag] : {std::tuple{"event", "control.event", 0}, {"error", "control.event", 0},
                                          {"other", "control.event", 0}, {"event", "control.eventlog", 0},
                                          {"event", "control.event", 1}}) {
    auto message = cast(name, interfaceName);
    manager.Message(message, tag);
  }
  // The events arrive through the message loop, not inside the call to Message, so the loop has to
  // be pumped. Had the early message been kept, it would stand first and push the error text out
  // of second place.
  ASSERT_TRUE(desk::test::PumpUntil([&] { return raised.size() >= 2; }));
  ASSERT_EQ(raised.size(), 2U);
  EXPECT_EQ(raised[0], (std::pair<int32_t, std::string>{2, "0,,,Gate\\, north,,,0,0,0,0,0,,,,"}));
  // The debugInfo text "abc" has no leading digits and gives number 0; CameraName leaves no trace
  // in an error text.
  EXPECT_EQ(raised[1], (std::pair<int32_t, std::string>{3, "0,0,,,,,,,,,"}));

  // Without a session nothing is sent; an event log that is not there
  // cannot be started.
  EXPECT_EQ(control->EvtInputEvent("a", "l", "c", "p", "n", 0, 0, 0, 0, 0, ""), -6111);
  EXPECT_EQ(control->EvtStopEvent(), 0);
  // Which of the two statuses comes back depends on how far the start gets, so both are accepted.
  // Either way no session may remain, which the next call shows with -6111.
  const int32_t start = control->EvtStartEvent("127.0.0.1", 1, "tuvo.eventlog.local[0]");
  EXPECT_TRUE(start == -6201 || start == -6101) << start;
  EXPECT_EQ(control->EvtInputEvent("a", "l", "c", "p", "n", 0, 0, 0, 0, 0, ""), -6111);
  EXPECT_EQ(control->CloseOCX(), 0);
  // After a close the start is refused with -6101, without the other status as an alternative.
  EXPECT_EQ(control->EvtStartEvent("127.0.0.1", 1, "tuvo.eventlog.local[0]"), -6101);
}

}  // namespace
}  // namespace tuvo::controls

namespace tuvo::controls {
namespace {

// Against a running tuvo.eventlog.local whose port the calling script
// gives; skipped when run alone.
TEST_F(QelEventSessionTest, AnAlarmSentToTheEventLogComesBackAsItsCast) {
  // Sends one alarm to the event log and waits for the report it casts to its subscribers, this
  // control among them. The session must be started before the input, or the input fails with
  // -6111.
  const char* port = std::getenv("TUVO_EVENT_LOG_PORT");
  if (port == nullptr) GTEST_SKIP() << "started by event_live_test.py";
  std::vector<std::string> alarms;
  frame.Sinks().OnTyped<std::string>(409, 2, [&alarms](const std::string& text) { alarms.push_back(text); });
  ASSERT_EQ(control->InitializeOCX(0), 0);
  ASSERT_EQ(control->EvtStartEvent("127.0.0.1", std::atoi(port), "tuvo.eventlog.local[0]"), 0);
  ASSERT_EQ(control->EvtInputEvent("tuvo.com.kd-109[0]/unit[0]/alarm[1]", "tuvo.com.kd-109[0]/unit[0]/ch[0]",
                                   "Gate, north", "door", "sensor", 1, 2, 3, 4, 5, "20260115120000000"),
            0);
  ASSERT_TRUE(desk::test::PumpUntil([&] { return !alarms.empty(); }));
  // Splitting undoes the escaping, so the comma in "Gate, north" does not make an extra field. The
  // trailing comma of the text does not count as a fifteenth field either.
  const auto fields = SplitFields(alarms[0]);
  ASSERT_EQ(fields.size(), 14U) << alarms[0];
  EXPECT_EQ(fields[1], "tuvo.com.kd-109[0]/unit[0]/alarm[1]");
  EXPECT_EQ(fields[3], "Gate, north");
  EXPECT_EQ(fields[5], "sensor");
  // Field 13 is the time; the day is compared and the time of day is left open.
  EXPECT_EQ(fields[13].substr(0, 8), "20260115");
  EXPECT_EQ(control->EvtStopEvent(), 0);
  EXPECT_EQ(control->EvtInputEvent("a", "l", "c", "p", "n", 0, 0, 0, 0, 0, ""), -6111);
}

// The container of a system test (tests/system/event_control): subscribed
// to the event log whose port the script gives, it prints every text the
// control raises, one line each, until the script closes its input.
// Skipped when run alone.
TEST_F(QelEventSessionTest, PrintsWhatARunningEventLogCasts) {
  const char* port = std::getenv("TUVO_EVENT_WATCH_PORT");
  if (port == nullptr) GTEST_SKIP() << "started by event_control_alarms_test.py";
  for (auto [dispid, kind] : {std::pair{2, "alarm"}, {3, "error"}}) {
    // The new name in the capture is needed because a structured binding cannot be captured
    // directly before C++20. Each line is flushed at once, since output to a pipe is otherwise
    // held back in a buffer and the script would wait for it.
    frame.Sinks().OnTyped<std::string>(409, dispid, [kind = kind](const std::string& text) {
      std::printf("%s\t%s\n", kind, text.c_str());
      std::fflush(stdout);
    });
  }
  ASSERT_EQ(control->InitializeOCX(0), 0);
  ASSERT_EQ(control->EvtStartEvent("127.0.0.1", std::atoi(port), "tuvo.eventlog.local[0]"), 0);
  // Printed after the start has succeeded, so a script that waits for this line before causing
  // alarms misses none of them.
  std::printf("subscribed\n");
  std::fflush(stdout);
  // The reader may outlive a failed wait: what it touches is shared.
  auto closed = std::make_shared<std::atomic<bool>>(false);
  // Reading input blocks, and on the test's own thread it would stop the message loop that
  // delivers the events. The thread discards what it reads and sets the flag at the end of the
  // input. It is detached, so a test that gives up waiting does not hang on a join.
  std::thread([closed] {
    while (std::getchar() != EOF) {
    }
    closed->store(true);
  }).detach();
  EXPECT_TRUE(desk::DesktopApp::PumpUntil([&closed] { return closed->load(); }, 600000));
  EXPECT_EQ(control->EvtStopEvent(), 0);
}

}  // namespace
}  // namespace tuvo::controls

namespace tuvo::controls {
namespace {

TEST_F(QelEventCtrlTest, SearchArgumentsAndReadsWithoutAnOpenSearch) {
  ASSERT_EQ(control->InitializeOCX(0), 0);
  // Both ends of the range 10 to 300 are accepted, and the values next to them are refused.
  for (auto [timeout, status] : {std::pair{9, -6004}, {10, 0}, {300, 0}, {301, -6004}}) {
    EXPECT_EQ(control->SchSetSearchTimeout(timeout), status) << timeout;
  }
  // Times: empty or 14 digits of a real date and time (more characters are
  // not read); checked before anything is sent.
  for (auto [start, end, status] : {std::tuple{"20241301000000", "", -6004}, {"", "20240230000000", -6004},
                                    {"2024010112000", "", -6004}, {"", "2024010112000x", -6004},
                                    {"20240101250000", "", -6004}, {"20240229235959999", "", -6101}}) {
    const int32_t got = control->SchStartSearchAlarm("127.0.0.1", 1, "tuvo.database.sorn[0]", "l", "a", start, end,
                                                     0, 0, 0);
    EXPECT_TRUE(got == status || (status == -6101 && got == -6201)) << start << "|" << end << " " << got;
    // The error search checks its times in the same way but accepts an empty address and port 0.
    // With valid times it answers -6111 because no alarm search is open.
    EXPECT_EQ(control->SchStartSearchError("", 0, "", start, end, 0, 0, 0), status == -6004 ? -6004 : -6111);
  }
  // Nothing listens on port 1: the search stays idle.
  const int32_t start = control->SchStartSearchAlarm("127.0.0.1", 1, "tuvo.database.sorn[0]", "", "", "", "", 0, 0, 0);
  EXPECT_TRUE(start == -6101 || start == -6201) << start;
  // A failed start must not leave the search half open: the count is -6111 rather than 0.
  EXPECT_EQ(control->SchGetSearchCount(0), -6111);
  EXPECT_EQ(control->SchGetSearchAlarmData(1), "ERR_STR");
  EXPECT_EQ(control->GetErrorCode(), -6111);
  // The error data read gives an empty text and sets the error code back to 0, so the code left by
  // the alarm read has to be fetched before it.
  EXPECT_EQ(control->SchGetSearchErrorData(1), "");
  EXPECT_EQ(control->GetErrorCode(), 0);
  EXPECT_EQ(control->SchStopSearch(), 0);
}

// Against a running tuvo.database.sorn that search_live_test.py seeded;
// skipped when run alone.
class QelEventSearchLiveTest : public QelEventCtrlTest {
 protected:
  // The skip returns from SetUp at once and the test body does not run, so the ports and the file
  // name can be relied on there. The sink is attached before the control is initialised and
  // collects each result: a row count, or a negative status.
  void SetUp() override {
    QelEventCtrlTest::SetUp();
    const char* port = std::getenv("TUVO_DATABASE_PORT");
    const char* file = std::getenv("TUVO_DATABASE_FILE");
    if (port == nullptr || file == nullptr) GTEST_SKIP() << "started by search_live_test.py";
    port_ = std::atoi(port);
    file_ = file;
    const char* silent = std::getenv("TUVO_DATABASE_SILENT_PORT");
    silentPort_ = silent == nullptr ? 0 : std::atoi(silent);
    frame.Sinks().OnTyped<int32_t>(409, 4, [this](int32_t n) { results.push_back(n); });
    ASSERT_EQ(control->InitializeOCX(0), 0);
  }
  // Port 0 stands for the normal database; the time-out test passes the relay's port instead.
  // Alarm node and times stay empty, so the live node is what narrows the search.
  int32_t Search(const std::string& liveNode, int32_t count = 0, int32_t sort = 0, int port = 0) {
    return control->SchStartSearchAlarm("127.0.0.1", port == 0 ? port_ : port, "tuvo.database.sorn[0]", liveNode, "", "", "", count, 0,
                                        sort);
  }
  // The search texts the control should give, read by the sqlite3 tool.
  std::vector<std::string> Expected(const std::string& liveNode, const char* order) {
    // The columns come in the order of the control's search text, with the time last, and
    // PoitionName has to match the table's own spelling. The separator is the byte with octal code
    // 037, which the splitting below relies on, so commas in the texts do no harm.
    const std::string command = "sqlite3 -separator \"$(printf '\\037')\" '" + file_ +
                                "' \"SELECT AlarmNode, LiveNode, CameraName, PoitionName, AlarmString, Pan, Tilt, "
                                "Zoom, PostAlarmRecTime, PreAlarmRecTime, LocalTime FROM alarm WHERE LiveNode = '" +
                                liveNode + "' ORDER BY UTCTime " + order + "\"";
    std::vector<std::string> texts;
    FILE* pipe = popen(command.c_str(), "r");
    // An empty list makes the caller's size check fail, so a tool that cannot be run does not pass
    // for a match.
    if (pipe == nullptr) return texts;
    std::string out;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    size_t at = 0;
    for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
      std::vector<std::string> fields;
      const std::string line = out.substr(at, end - at);
      // Keeps empty fields: two separators in a row give an empty text between them. When no
      // separator is left, the rest of the line becomes the last field and the loop ends.
      for (size_t f = 0, g;; f = g + 1) {
        g = line.find('\037', f);
        fields.push_back(line.substr(f, g == std::string::npos ? g : g - f));
        if (g == std::string::npos) break;
      }
      std::string text;
      // Entries are numbered from 1 in the order of the rows, as in the control.
      AppendField(text, std::to_string(texts.size() + 1));
      // Runs over the first ten columns and leaves the time for later. Columns 5 to 9, Pan to
      // PreAlarmRecTime, are numbers, so an empty one is written as 0; an empty text column stays
      // empty.
      for (size_t i = 0; i + 1 < fields.size(); ++i) {
        AppendField(text, i >= 5 && fields[i].empty() ? "0" : fields[i]);
      }
      // The stored time is local standard time and the control gives local time, so the two can
      // differ while daylight saving applies.
      AppendField(text, ConvertTimeText(fields.back(), kTimeLocalStandard, kTimeLocal, false));
      texts.push_back(text);
    }
    return texts;
  }

  // The search's result event. Searching and parsing megabytes takes the
  // database and the control many seconds under ThreadSanitizer on two busy
  // cores, more than the desktop tests' usual wait: this limit only catches
  // a hang.
  bool ResultCame() {
    return desk::DesktopApp::PumpUntil([this] { return !results.empty(); }, 240000);
  }

  std::vector<int32_t> results;
  int port_ = 0;
  int silentPort_ = 0;  // a relay to the database that drops every select
  std::string file_;
};

TEST_F(QelEventSearchLiveTest, EntriesMatchTheDatabaseFileAndAForeignAnswerIsIgnored) {
  for (auto [sort, order] : {std::pair{0, "ASC"}, {1, "DESC"}}) {
    // ResultCame waits for a list that is not empty, so a result left from the last round would
    // end the wait too early.
    results.clear();
    ASSERT_EQ(Search("cam1", 0, sort), 0);
    // An answer to some other search arrives meanwhile: it must not count.
    UtilValues values(0, kValuesTree, kMakeShared);
    // Matches a real answer in interface, command and tag but carries another QueryID. It
    // announces 0 rows, so accepting it would raise a 0 and the comparison with 3 below would
    // fail. It may arrive before or after the real answer; neither order may change the result.
    for (auto [path, text] : {std::pair{"/interface", "control.database"}, {"/command", "OK.EXECUTE"},
                              {"/param/command", "select"}, {"/param/QueryID", "foreign"}}) {
      values.PutValue(path, UtilTypedValue(text, 0, kMakeOwning));
    }
    values.PutValue("/param/NumOfResult", UtilTypedValue(int32_t{0}, 0, kMakeOwning));
    TuvoMessage foreign(0, 0, kMakeShared);
    foreign.SetValues(values);
    control->SearchManager().Message(foreign, 1);
    ASSERT_TRUE(ResultCame());
    const std::vector<std::string> expected = Expected("cam1", order);
    ASSERT_EQ(expected.size(), 3U);
    EXPECT_EQ(results, std::vector<int32_t>{3});
    EXPECT_EQ(control->SchGetSearchCount(0), 3);
    EXPECT_EQ(control->SchGetSearchCount(1), 0);
    for (int32_t i = 1; i <= 3; ++i) {
      EXPECT_EQ(control->SchGetSearchAlarmData(i), expected[static_cast<size_t>(i - 1)]) << i;
      EXPECT_EQ(control->GetErrorCode(), 0);
    }
    // The valid entries are 1 to 3. An index outside them gives -6621, which tells a bad index
    // from a search that is not open, -6111.
    for (int32_t index : {0, 4, -1}) {
      EXPECT_EQ(control->SchGetSearchAlarmData(index), "ERR_STR");
      EXPECT_EQ(control->GetErrorCode(), -6621);
    }
    // Still open until stopped; the answered search is no longer watched.
    EXPECT_EQ(Search("cam1"), -6112);
    EXPECT_EQ(control->SchStartSearchError("", 0, "", "", "", 0, 0, 0), -6111);
    // Moves the clock by 120 seconds, twice the default time-out, and runs the timer step by hand.
    // An answered search must keep its 3 entries through that.
    Clock::Offset(120000);
    control->OnTimer(1);
    EXPECT_EQ(control->SchGetSearchCount(0), 3);
    EXPECT_EQ(control->SchStopSearch(), 0);
    EXPECT_EQ(control->SchGetSearchCount(0), -6111);
  }
}

// Runs once with the default of 60 seconds, which is why no time-out is set in the first round,
// and once with 10. The relay drops the select, so no answer can come.
TEST_F(QelEventSearchLiveTest, OnlyASearchWithoutAnswerTimesOutAfterItsWholeSeconds) {
  ASSERT_NE(silentPort_, 0);
  for (int32_t timeout : {60, 10}) {
    results.clear();
    if (timeout != 60) {
      ASSERT_EQ(control->SchSetSearchTimeout(timeout), 0);
    }
    ASSERT_EQ(Search("cam1", 0, 0, silentPort_), 0);
    // Exactly the time-out is not yet beyond it.
    Clock::Offset(int64_t{timeout} * 1000 - 999);
    control->OnTimer(1);
    EXPECT_EQ(control->SchGetSearchCount(0), 0);
    Clock::Offset(2000);
    control->OnTimer(1);
    ASSERT_TRUE(ResultCame());
    // The time-out reaches the container through the same event as a count, as a negative number.
    // The search has then ended by itself, so the next round starts without a stop.
    EXPECT_EQ(results, std::vector<int32_t>{-6616});
    EXPECT_EQ(control->SchGetSearchCount(0), -6111);
  }
  // The manager is idle again: a search with an answer runs.
  results.clear();
  ASSERT_EQ(Search("cam2"), 0);
  ASSERT_TRUE(ResultCame());
  EXPECT_EQ(results, std::vector<int32_t>{1});
  EXPECT_EQ(control->SchStopSearch(), 0);
}

TEST_F(QelEventSearchLiveTest, LargeResultsAndTheDatabasesRefusal) {
  // Two rows of 1 MB texts: a 2 MB document in one answer.
  ASSERT_EQ(Search("big"), 0);
  ASSERT_TRUE(ResultCame());
  EXPECT_EQ(results, std::vector<int32_t>{2});
  for (int32_t i : {1, 2}) {
    // A search text has 12 fields, two fewer than an alarm event's text; field 5 is the alarm
    // string that holds the million characters.
    const auto fields = SplitFields(control->SchGetSearchAlarmData(i));
    ASSERT_EQ(fields.size(), 12U);
    EXPECT_EQ(fields[5], std::string(1000000, 'x'));
  }
  EXPECT_EQ(control->SchStopSearch(), 0);
  // Beyond what the database answers: its ERROR.EXECUTE ends the search at
  // once instead of leaving it to the time-out.
  results.clear();
  ASSERT_EQ(Search("toobig"), 0);
  ASSERT_TRUE(ResultCame());
  // The refusal is reported as -6611, not as the time-out's -6616, and closes the search without a
  // stop.
  EXPECT_EQ(results, std::vector<int32_t>{-6611});
  EXPECT_EQ(control->SchGetSearchCount(0), -6111);
  // A row limit is kept; none found is 0; the manager takes a new search.
  results.clear();
  ASSERT_EQ(Search("cam1", 2), 0);
  ASSERT_TRUE(ResultCame());
  EXPECT_EQ(results, std::vector<int32_t>{2});
  EXPECT_EQ(control->SchStopSearch(), 0);
  // A count outside 0..1000 asks for 1000 rows; 0 for all of them.
  for (auto [count, rows] : {std::pair{-1, 1000}, {5000, 1000}, {1000, 1000}, {0, 1001}}) {
    results.clear();
    ASSERT_EQ(Search("many", count), 0);
    ASSERT_TRUE(ResultCame());
    EXPECT_EQ(results, std::vector<int32_t>{rows}) << count;
    EXPECT_EQ(control->SchStopSearch(), 0);
  }
  results.clear();
  ASSERT_EQ(Search("nobody"), 0);
  ASSERT_TRUE(ResultCame());
  EXPECT_EQ(results, std::vector<int32_t>{0});
  // A search that found nothing is still open and has a count of 0; a closed one would give -6111.
  // The control is then closed with this search open, which must succeed as well.
  EXPECT_EQ(control->SchGetSearchCount(0), 0);
  EXPECT_EQ(control->CloseOCX(), 0);
}

}  // namespace
}  // namespace tuvo::controls
