// The parts of the event log below its service object: node rewrite,
// syslog entries, the bounded record queue, the subscriber lists and the
// settings read at start.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "framework/testing/framework_fixture.h"
#include "framework/testing/service_test_support.h"
#include "framework/values/tree/util_values_io.h"
#include "services/eventlog/event_log_settings.h"
#include "services/eventlog/node_rewrite.h"
#include "services/eventlog/record_queue.h"
#include "services/eventlog/subscribers.h"
#include "services/eventlog/syslog_writer.h"

namespace tuvo::eventlog {
namespace {

// The index is replaced whatever its old value or width ([12] becomes [7]), and the later unit and
// channel indexes stay. Four inputs come back unchanged. In the last, ']' is at position 6 and '['
// at 8: without the order check the result would be "tuvo.x]0[3]0[/y".
TEST(NodeRewrite, ReplacesTheFirstIndexOfServiceNodesOnly) {
  const struct {
    const char* node;
    int32_t number;
    const char* expected;
  } cases[] = {
      {"tuvo.com.kd-109[0]/unit[1]/ch[0]", 3, "tuvo.com.kd-109[3]/unit[1]/ch[0]"},
      {"tuvo.com.kd-109[2]/unit[1]/ch[0]", 0, "tuvo.com.kd-109[0]/unit[1]/ch[0]"},
      {"tuvo.com.kd-109[12]/unit[1]", 7, "tuvo.com.kd-109[7]/unit[1]"},
      {"camera.kd-109[0]/unit[1]", 3, "camera.kd-109[0]/unit[1]"},  // not a service node
      {"", 3, ""},
      {"tuvo.nobrackets", 3, "tuvo.nobrackets"},
      {"tuvo.x]0[/y", 3, "tuvo.x]0[/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(RewriteNode(c.node, c.number), c.expected) << c.node;
}

TEST(SyslogEntry, LevelsMapToPrioritiesAndFieldsAreEscaped) {
  const struct {
    const char* level;
    int32_t priority;
  } levels[] = {{"WARN", 12}, {"INFO", 14}, {"EVENT", 14}, {"ERROR", 11}, {"FATAL", 11}, {"", 11}, {"DEBUG", 11}};
  // The expected numbers are facility 8 joined with severity 4, 6 or 3. Unknown levels, the empty
  // one and "DEBUG" count as errors, so a new level name needs its own case in SyslogPriority to
  // be ranked lower.
  for (const auto& c : levels) EXPECT_EQ(SyslogPriority(c.level), c.priority) << c.level;
  // Date and time stand without quotes, the other five fields within them. The line break in the
  // message must come out as a backslash and an n, or the entry would gain a line that belongs to
  // no field.
  EXPECT_EQ(SyslogText({"20241031", "101112131", "camera", "tuvo.a[0]/b", "Door \"1\"", "/k", "line\nbreak"}),
            "*date\t20241031\n*time\t101112131\n*nodeType\t\"camera\"\n*node\t\"tuvo.a[0]/b\"\n"
            "*name\t\"Door \\\"1\\\"\"\n*key\t\"/k\"\n*message\t\"line\\nbreak\"\n");
  EXPECT_EQ(SyslogStamp("20241031090807123"), "Oct 31 09:08:07");
  // A day below 10 is padded with a space, not a zero, so two spaces follow the month.
  EXPECT_EQ(SyslogStamp("20240105230000000"), "Jan  5 23:00:00");
}

TEST(SyslogEntry, ReachesTheSocketOfItsSettingAsOneDatagram) {
  // The process number in the name keeps test runs going on at the same time from sharing a
  // socket. The path is unlinked first because bind fails on one that exists.
  const std::string path = std::filesystem::temp_directory_path() / ("tuvo-syslog-" + std::to_string(::getpid()));
  ::unlink(path.c_str());
  const int listener = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Limits the wait in recv to 20 seconds, so a datagram that never arrives fails the test instead
  // of hanging it.
  timeval wait{20, 0};
  ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

  SyslogWriter writer(path);
  // The listener is already bound, so the datagram waits in its socket until recv; no second
  // thread is needed.
  ASSERT_TRUE(writer.Write("WARN", "Oct 31 09:08:07", "*date\t20241031\n"));
  char buffer[512] = {};
  const ssize_t size = ::recv(listener, buffer, sizeof buffer - 1, 0);
  ::close(listener);
  ::unlink(path.c_str());
  ASSERT_GT(size, 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)),
            "<12>Oct 31 09:08:07 Orvane EventLog Service[" + std::to_string(::getpid()) + "]: *date\t20241031\n");
  // Nobody listening: the write fails and says so.
  EXPECT_FALSE(writer.Write("WARN", "Oct 31 09:08:07", "x"));
  // An empty path is refused before anything is sent.
  EXPECT_FALSE(SyslogWriter("").Write("WARN", "Oct 31 09:08:07", "x"));
}

// Member captured_ is constructed before the constructor body runs, so it is already there when
// EnsureServiceSetup is called.
class EventLogPartsTest : public ::testing::Test {
 protected:
  EventLogPartsTest() { test::EnsureServiceSetup(); }

  // A record that carries only its number, so that a test can tell from the numbers which records
  // came through and in what order.
  static UtilValues Record(int32_t number) {
    UtilValues record(0, kValuesTree, kMakeShared);
    record.PutValue(PathText("/param/number"), UtilTypedValue(number, 0, kMakeOwning));
    return record;
  }
  static UtilValues Tree(const std::string& xml) {
    UtilValues tree(0, kValuesTree, kMakeShared);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value; after a failed load the test goes on with the tree as it is.
    EXPECT_TRUE(UtilValuesIO(0, 0, kMakeOwning).LoadMemory(tree, xml));
    return tree;
  }

  test::CapturedLog captured_;
};

TEST_F(EventLogPartsTest, AFullQueuePushesOutTheOldestAndCountsThem) {
  RecordQueue queue;
  queue.SetLimit(3);
  // With a limit of 3, record 4 pushes out 1 and record 5 pushes out 2, which leaves 3, 4 and 5
  // and a drop count of 2.
  for (int32_t i = 1; i <= 5; ++i) ASSERT_TRUE(queue.Push(Record(i), 0));
  uint64_t dropped = 0;
  bool timedOut = false;
  std::vector<int32_t> taken;
  std::vector<uint64_t> drops;
  // The loop ends on the first take without a record. That happens for an empty queue and for a
  // lock not had alike, so `timedOut` is checked afterwards to tell them apart.
  while (auto record = queue.Take(dropped, timedOut, 0)) {
    taken.push_back(record->GetLong(PathText("/param/number")));
    drops.push_back(dropped);
  }
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(taken, (std::vector<int32_t>{3, 4, 5}));
  EXPECT_EQ(drops, (std::vector<uint64_t>{2, 0, 0})) << "the count comes with the next take, once";
}

// Stands in for a client's session: it notes the number in each message and reports success, so
// the tests can compare what each session got, and in which order.
class SessionDouble : public UtilLockedObject {
 public:
  bool Send(TuvoMessage& message) override {
    received.push_back(message.GetValues().GetLong(PathText("/param/number")));
    return true;
  }
  std::vector<int32_t> received;
};

// Session 2 subscribes to both lists twice and session 1 to events, which gives an event list of 2
// and 1. The numbers 10 to 40 mark the four casts, so the received lists show which cast reached
// whom.
TEST_F(EventLogPartsTest, SubscriptionsAreKeptOnceAndEndWithTheSession) {
  BaseLog log(0, 0, kMakeOwning);
  Subscribers subscribers(log);
  SessionDouble a, b, never;
  ASSERT_TRUE(subscribers.AddSession(1, a));
  ASSERT_TRUE(subscribers.AddSession(2, b));
  ASSERT_TRUE(subscribers.AddSession(3, never));  // added, never subscribed
  EXPECT_TRUE(subscribers.Subscribe(2, kBothLists, 0));
  EXPECT_TRUE(subscribers.Subscribe(1, kEventList, 0));
  EXPECT_TRUE(subscribers.Subscribe(2, kBothLists, 0));  // a second GET "all"
  EXPECT_TRUE(subscribers.Subscribe(9, kErrorList, 0));  // a number with no session gets nothing
  EXPECT_EQ(subscribers.Count(kEventList), 2u);
  // Two steps: the outer call fixes the number to send, and the function it returns is what Cast
  // calls with each session number, ignored here.
  const auto make = [](int32_t number) {
    return [number](int32_t) {
      TuvoMessage message(0, 0, kMakeShared);
      UtilValues values(0, kValuesTree, kMakeShared);
      values.PutValue(PathText("/param/number"), UtilTypedValue(number, 0, kMakeOwning));
      message.SetValues(values);
      return message;
    };
  };
  EXPECT_EQ(subscribers.Cast(kEventList, make(10), 0), 2);
  // The error list holds 2 and 9, but 9 has no session, so one message is sent.
  EXPECT_EQ(subscribers.Cast(kErrorList, make(20), 0), 1);
  EXPECT_TRUE(subscribers.Unsubscribe(1, 0));
  EXPECT_TRUE(subscribers.Unsubscribe(3, 0)) << "STOP of a session that never subscribed";
  EXPECT_EQ(subscribers.Cast(kEventList, make(30), 0), 1);
  // Deleting the session must also take it off both lists; the cast of 40 then finds the event
  // list empty. The second delete is false because the number is no longer known.
  EXPECT_TRUE(subscribers.DeleteSession(2));
  EXPECT_FALSE(subscribers.DeleteSession(2));
  EXPECT_EQ(subscribers.Cast(kEventList, make(40), 0), 0);
  EXPECT_EQ(subscribers.Count(kErrorList), 1u) << "only the number without a session is left";
  EXPECT_EQ(a.received, (std::vector<int32_t>{10}));
  EXPECT_EQ(b.received, (std::vector<int32_t>{10, 20, 30}));
  EXPECT_TRUE(never.received.empty());
}

// The cases show that a sound needs both an existing file and a wav ending in either case:
// alarm.mp3 exists and is refused, missing.wav has the right ending and no file. The files hold
// only "x", so their content plays no part at this stage.
TEST_F(EventLogPartsTest, SettingsKeepOnlyUsableSoundsEachOnItsOwn) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tuvo-sounds-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const char* name : {"alarm.WAV", "alarm.mp3"}) std::ofstream(folder / name) << "x";
  // An empty name leaves the whole element out, which tests a missing key rather than an empty
  // value. The two node settings are present in each case, so only the sounds vary.
  const auto settings = [&](const std::string& event, const std::string& error) {
    std::string sound = "<sound>";
    if (!event.empty()) sound += "<playFileEvent value=\"" + (folder / event).string() + "\"/>";
    if (!error.empty()) sound += "<playFileError value=\"" + (folder / error).string() + "\"/>";
    sound += "</sound>";
    BaseLog log(0, 0, kMakeOwning);
    return ReadEventLogSettings(
        Tree("<values><eventlog><dbNode value=\"db[0]\"/><nextEventlogNode value=\"\"/>" + sound + "</eventlog></values>"),
        log);
  };
  const struct {
    const char* event;
    const char* error;
    bool eventKept;
    bool errorKept;
  } cases[] = {
      {"alarm.WAV", "alarm.WAV", true, true},
      {"alarm.WAV", "alarm.mp3", true, false},
      {"alarm.mp3", "", false, false},        // the error key missing: the event path is still checked
      {"", "missing.wav", false, false},
      {"", "alarm.WAV", false, true},
  };
  for (const auto& c : cases) {
    const EventLogSettings s = settings(c.event, c.error);
    // The paths are compared only for being kept or cleared; the streamed names tell which case
    // failed.
    EXPECT_EQ(!s.soundEvent.empty(), c.eventKept) << c.event << " " << c.error;
    EXPECT_EQ(!s.soundError.empty(), c.errorKept) << c.event << " " << c.error;
  }
  std::filesystem::remove_all(folder);
}

TEST_F(EventLogPartsTest, MissingTargetsMeanNoDatabaseAndNoForwarding) {
  BaseLog log(0, 0, kMakeOwning);
  const EventLogSettings none = ReadEventLogSettings(Tree("<values/>"), log);
  EXPECT_FALSE(none.complete);
  EXPECT_EQ(none.dbNode, "");
  EXPECT_EQ(none.nextNode, "");
  EXPECT_FALSE(none.syslogOut);
  EXPECT_EQ(none.syslogSocket, "/dev/log");
  // One of the two missing clears both.
  const EventLogSettings half =
      ReadEventLogSettings(Tree("<values><eventlog><dbNode value=\"db[0]\"/></eventlog></values>"), log);
  // The database node was given but nextEventlogNode was not, so even the value that was read
  // comes back empty.
  EXPECT_EQ(half.dbNode, "");
  EXPECT_EQ(half.queueLimit, RecordQueue::kDefaultLimit);
}

// Two cameras share one target node and the first name, "Entrance", wins; the third has no target
// node and makes no entry. The key has index 2 in place of 0, since lookups use nodes rewritten
// with the group number.
TEST_F(EventLogPartsTest, NameMapsTakeTheFirstNameOfANodeRewrittenWithTheGroup) {
  const UtilValues tree = Tree(
      "<values><cameraList type=\"list\" class=\"camera\">"
      "<camera><name value=\"Entrance\"/><live><video><targetNode value=\"tuvo.com.kd-109[0]/unit[1]/ch[0]\"/>"
      "</video></live></camera>"
      "<camera><name value=\"Second\"/><live><video><targetNode value=\"tuvo.com.kd-109[0]/unit[1]/ch[0]\"/>"
      "</video></live></camera>"
      "<camera><name value=\"Nameless node\"/></camera>"
      "</cameraList></values>");
  std::map<std::string, std::string> names;
  ReadNameMap(tree, "/cameraList", "camera", "live/video/targetNode", 2, names);
  EXPECT_EQ(names, (std::map<std::string, std::string>{{"tuvo.com.kd-109[2]/unit[1]/ch[0]", "Entrance"}}));
  RecorderIdentity identity = ReadRecorderIdentity(
      Tree("<values><unit><groupNum type=\"long\" value=\"2\"/><modelName value=\"Maral-R\"/></unit></values>"));
  EXPECT_TRUE(identity.complete);
  EXPECT_EQ(identity.groupNum, 2);
  identity = ReadRecorderIdentity(Tree("<values><unit><groupNum type=\"long\" value=\"2\"/></unit></values>"));
  EXPECT_FALSE(identity.complete);
  // Without the model name the identity is incomplete, and the group number is 0 although the tree
  // says 2.
  EXPECT_EQ(identity.groupNum, 0);
}

}  // namespace
}  // namespace tuvo::eventlog
