// The event-log forwarding writer against a raw-socket event-log service
// that reads and writes literal SSP bytes.
#include "framework/session/eventlog/base_event_log_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/system/util_system_info.h"
#include "platform/clock/clock.h"
#include "framework/session/client/tuvo_client_session_manager.h"
#include "framework/testing/network_fixture.h"

namespace tuvo {
namespace {

using test::RawListener;
using test::RawPeer;
using test::WaitUntil;

// The service list names "tuvo.eventlog.local" at this port of loopback.
void WriteServiceList(int port) {
  UtilSystemInfo info(0);
  const std::filesystem::path conf = info.GetConfPath().Str();
  std::filesystem::create_directories(conf);
  std::ofstream(conf / "tuvo_config.xml", std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values>\r\n"
         "<serviceList type=\"list\" class=\"_service\">\r\n<_service><name value=\"tuvo.eventlog.local\"/>"
         "<group type=\"long\" value=\"0\"/><ip value=\"127.0.0.1\"/><port type=\"long\" value=\""
      << port << "\"/></_service>\r\n</serviceList>\r\n</values>\r\n";
  TuvoClientSessionManager().ThreadCall(0);  // read the list now
}

// Reads one SSP message without payload from the peer; KEEP, which the
// session sends while idle, is passed over.
class MessageReader {
 public:
  explicit MessageReader(RawPeer& peer) : peer_(peer) {}
  std::string Next() {
    for (;;) {
      const size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::string message = buffer_.substr(0, end + 4);
        buffer_.erase(0, end + 4);
        if (message.find(" KEEP service\r\n") == std::string::npos) return message;
        continue;
      }
      const std::string more = peer_.ReadUntil("\r\n\r\n");
      if (more.empty()) return "";
      buffer_ += more;
    }
  }

 private:
  RawPeer& peer_;
  std::string buffer_;
};

class EventLogWriterTest : public ::testing::Test {
 protected:
  EventLogWriterTest() {
    // The session's own waits stay short, so the writer ends quickly.
    test::SetSetting("TuvoClientSessionControl.commandTimeout", 500);
    writers_.Register(std::make_unique<test::CaptureWriter>(), false, 0, kWriterFile, 0);
  }
  test::CaptureWriter& File() { return static_cast<test::CaptureWriter&>(*writers_.Get(kWriterFile)); }
  int Count(int32_t level, const std::string& message, int32_t* number = nullptr) {
    int count = 0;
    for (const auto& r : File().Records()) {
      if (r.level != level || r.secondText.rfind(message, 0) != 0) continue;
      ++count;
      if (number != nullptr) *number = std::stoi(r.secondText.substr(r.secondText.rfind('\t') + 1));
    }
    return count;
  }

  test::NetworkSetup setup_;
  // This test's log writers: the daily file captured, the event writer
  // (registered by a test that goes through a logger).
  UtilObjectFactory<BaseLogWriter> writers_{4};
};

// A point record of a logger reaches the service as SET "control.eventlog"
// with the nine fields; the message text and the number do not travel.
TEST_F(EventLogWriterTest, RecordsArriveAsSetWithTheNineFields) {
  RawListener service;
  WriteServiceList(service.Port());
  ASSERT_TRUE(writers_.Register(std::make_unique<BaseEventLogWriter>(), false, 0, kWriterEvent, 0));
  BaseLogWriter* writer = writers_.Get(kWriterEvent);
  writer->Init("tuvo.com.kd-109");
  BaseLog log(0, 0, kMakeOwning);
  log.Warn(0, BaseString("/string/service/com/disconnect"), BaseString("Disconnect"), 1,
           BaseString("tuvo.com.kd-109[0]/unit[0]/ch[1]"), 1);

  RawPeer peer = service.Accept();
  MessageReader reader(peer);
  EXPECT_EQ(reader.Next().rfind("SSP/1.0 START control.eventlog", 0), 0U);
  ASSERT_TRUE(peer.SendAll("SSP/1.0/5 OK.START control.eventlog\r\n\r\n"));
  const std::string first = reader.Next();
  EXPECT_TRUE(std::regex_match(
      first, std::regex("SSP/1\\.0/5 SET control\\.eventlog name=\"error\" level=\"WARN\" time=\"[0-9]{17}\" "
                        "timeType=\"local\" serviceName=\"tuvo\\.com\\.kd-109\" "
                        "pointName=\"tuvo\\.com\\.kd-109\\[0\\]/unit\\[0\\]/ch\\[1\\]\" pointType=\"LiveNodeName\" "
                        "errorPath=\"/string/service/com/disconnect\" debugInfo=1\r\n\r\n")))
      << first;
  EXPECT_EQ(first.find("Disconnect"), std::string::npos);
  ASSERT_TRUE(peer.SendAll("SSP/1.0/5 OK.SET control.eventlog\r\n\r\n"));

  // Level and point kind texts; "/name", "/timeType", "/serviceName" stay.
  struct Case {
    int32_t level;
    int32_t kind;
    const char* fields;
  } const cases[] = {
      {kLogError, 2, "level=\"ERROR\" .* pointType=\"AlarmNodeName\" errorPath=\"/s\" debugInfo=2"},
      {kLogEvent, 3, "level=\"EVENT\" .* pointType=\"LawName\" errorPath=\"/s\" debugInfo=3"},
      {9, 4, "level=\"\" .* pointType=\"\" errorPath=\"/s\" debugInfo=4"},
      {kLogInfo, 7, "level=\"INFO\" .* pointType=\"\" errorPath=\"/s\" debugInfo=7"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(writer->Write(c.level, 5, c.kind, "/s", "p"));
    const std::string set = reader.Next();
    EXPECT_TRUE(std::regex_match(set, std::regex(std::string("SSP/1\\.0/5 SET control\\.eventlog name=\"error\" ") +
                                                 c.fields + "\r\n\r\n")))
        << testing::PrintToString(set);
    EXPECT_NE(set.find("timeType=\"local\" serviceName=\"tuvo.com.kd-109\" pointName=\"p\""), std::string::npos);
    ASSERT_TRUE(peer.SendAll("SSP/1.0/5 OK.SET control.eventlog\r\n\r\n"));
  }
  writers_.Unregister(kWriterEvent);
}

// With the sender held (no service, or one that accepts and never reads),
// logging threads never wait: 10,000 records from four threads all return,
// the queue keeps its bound, the rest is counted and dropped with one WARN.
// When records are taken again, the burst's count is reported.
TEST_F(EventLogWriterTest, AHeldSenderNeverBlocksLoggingThreads) {
  for (const bool listening : {false, true}) {
    SCOPED_TRACE(listening ? "a service that never reads" : "no service");
    int port = 0;
    auto service = std::make_unique<RawListener>();
    port = service->Port();
    if (!listening) service.reset();
    WriteServiceList(port);
    const int warnsBefore = Count(kLogWarn, "event-log queue full");
    const int infosBefore = Count(kLogInfo, "event records dropped");
    {
      BaseEventLogWriter writer;
      writer.Init("tuvo.demo");
      constexpr int kThreads = 4;
      constexpr int kEach = 2500;
      std::vector<std::future<int>> loggers;
      for (int t = 0; t < kThreads; ++t) {
        loggers.push_back(std::async(std::launch::async, [&writer] {
          int taken = 0;
          for (int i = 0; i < kEach; ++i) taken += writer.Write(kLogWarn, i, 1, "/string/x", "tuvo.demo[0]/x") ? 1 : 0;
          return taken;
        }));
      }
      int taken = 0;
      for (auto& logger : loggers) {
        ASSERT_EQ(logger.wait_for(test::kHang), std::future_status::ready) << "a logging thread hangs";
        taken += logger.get();
      }
      EXPECT_EQ(taken, static_cast<int>(BaseEventLogWriter::kQueueBound));
      EXPECT_EQ(writer.GetDroppedCount(), kThreads * kEach - BaseEventLogWriter::kQueueBound);
      EXPECT_EQ(writer.GetQueuedCount(), BaseEventLogWriter::kQueueBound) << "nothing was sent";
      ASSERT_TRUE(WaitUntil([&] { return Count(kLogWarn, "event-log queue full") == warnsBefore + 1; }));

      if (listening) {
        // The service answers now: records are taken, the burst ends, and
        // its count is reported.
        RawPeer peer = service->Accept();
        MessageReader reader(peer);
        ASSERT_EQ(reader.Next().rfind("SSP/1.0 START control.eventlog", 0), 0U);
        ASSERT_TRUE(peer.SendAll("SSP/1.0/5 OK.START control.eventlog\r\n\r\n"
                                 "SSP/1.0/5 OK.START control.eventlog\r\n\r\n"
                                 "SSP/1.0/5 OK.START control.eventlog\r\n\r\n"));
        std::string set;
        while (set.empty() || set.find(" SET ") == std::string::npos) {
          set = reader.Next();
          ASSERT_FALSE(set.empty());
        }
        ASSERT_TRUE(WaitUntil([&] { return writer.Write(kLogWarn, 0, 1, "/string/y", "p"); }));
        int32_t dropped = 0;
        ASSERT_TRUE(WaitUntil([&] { return Count(kLogInfo, "event records dropped", &dropped) == infosBefore + 1; }));
        EXPECT_EQ(static_cast<uint64_t>(dropped), writer.GetDroppedCount());
      }
    }
    EXPECT_EQ(Count(kLogWarn, "event-log queue full"), warnsBefore + 1) << "one WARN per burst";
  }
}

// The event log goes away after the session started (it restarts and has
// not answered the new START yet): the records written meanwhile wait at
// the head of the queue, in order, and all arrive once the service takes
// the session again. The session once took
// each into its one request slot, where the next replaced it, and the
// writer counted them as sent.
TEST_F(EventLogWriterTest, RecordsWrittenWhileTheServiceIsAwayArriveWhenItIsBack) {
  RawListener service;
  WriteServiceList(service.Port());
  ClockOverride clock;
  Clock::SetScale(20);
  BaseEventLogWriter writer;
  writer.Init("tuvo.demo");
  ASSERT_TRUE(writer.Write(kLogWarn, 0, 1, "/string/first", "p"));
  {
    RawPeer peer = service.Accept();
    MessageReader reader(peer);
    ASSERT_EQ(reader.Next().rfind("SSP/1.0 START control.eventlog", 0), 0U);
    ASSERT_TRUE(peer.SendAll("SSP/1.0/5 OK.START control.eventlog\r\n\r\n"));
    ASSERT_NE(reader.Next().find("errorPath=\"/string/first\""), std::string::npos);
    ASSERT_TRUE(peer.SendAll("SSP/1.0/5 OK.SET control.eventlog\r\n\r\n"));
  }  // the service goes away (restarts)
  // The session notices and connects again; the service does not answer
  // its START yet, so no record can be handed over meanwhile.
  RawPeer peer = service.Accept();
  MessageReader reader(peer);
  ASSERT_EQ(reader.Next().rfind("SSP/1.0 START control.eventlog", 0), 0U);
  for (int i = 1; i <= 4; ++i) {
    ASSERT_TRUE(writer.Write(kLogWarn, 0, 1, ("/string/while-away-" + std::to_string(i)).c_str(), "p"));
  }
  ASSERT_TRUE(WaitUntil([&] { return Count(kLogError, "SetControl send timeout") > 0; }))
      << "the session could not take a record";
  ASSERT_TRUE(peer.SendAll("SSP/1.0/6 OK.START control.eventlog\r\n\r\n"));  // back
  std::vector<std::string> arrived;
  while (arrived.size() < 4) {
    const std::string message = reader.Next();
    ASSERT_FALSE(message.empty()) << "records arrived: " << arrived.size();
    if (message.rfind("SSP/1.0 START control.eventlog", 0) == 0) {
      ASSERT_TRUE(peer.SendAll("SSP/1.0/6 OK.START control.eventlog\r\n\r\n"));
      continue;
    }
    const size_t at = message.find("errorPath=\"");
    ASSERT_NE(at, std::string::npos) << message;
    arrived.push_back(message.substr(at + 11, message.find('"', at + 11) - at - 11));
    ASSERT_TRUE(peer.SendAll("SSP/1.0/6 OK.SET control.eventlog\r\n\r\n"));
  }
  EXPECT_EQ(arrived, (std::vector<std::string>{"/string/while-away-1", "/string/while-away-2",
                                               "/string/while-away-3", "/string/while-away-4"}));
  EXPECT_EQ(writer.GetDroppedCount(), 0U);
}

// While no event log runs, the writer retries with a pause that doubles up
// to a minute, and the failures of each attempt (the name the service list
// lacks, the start that runs out) are written once for the whole burst.
TEST_F(EventLogWriterTest, AnAbsentServiceIsRetriedWithBackOffAndLoggedOncePerBurst) {
  EXPECT_EQ(BaseEventLogWriter::PauseAfter(1), 1000);
  EXPECT_EQ(BaseEventLogWriter::PauseAfter(2), 2000);
  EXPECT_EQ(BaseEventLogWriter::PauseAfter(6), 32000);
  EXPECT_EQ(BaseEventLogWriter::PauseAfter(7), BaseEventLogWriter::kLongestPauseMs);
  EXPECT_EQ(BaseEventLogWriter::PauseAfter(1000), BaseEventLogWriter::kLongestPauseMs);

  // A service list without the event log.
  UtilSystemInfo info(0);
  const std::filesystem::path conf = info.GetConfPath().Str();
  std::filesystem::create_directories(conf);
  std::ofstream(conf / "tuvo_config.xml", std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values>\r\n"
         "<serviceList type=\"list\" class=\"_service\">\r\n</serviceList>\r\n</values>\r\n";
  TuvoClientSessionManager().ThreadCall(0);
  auto errors = [this](const char* subject, const char* text) {
    int n = 0;
    for (const auto& r : File().Records()) n += r.level == kLogError && r.firstText == subject && r.secondText.rfind(text, 0) == 0;
    return n;
  };
  const int lookupsBefore = errors("getIpAndPort error", "tuvo.eventlog.local");
  const int startsBefore = errors("StartControl", "timeout Error");
  ClockOverride clock;
  Clock::SetScale(50);
  const int64_t begin = Clock::TickMs();
  {
    BaseEventLogWriter writer;
    writer.Init("tuvo.demo");
    ASSERT_TRUE(writer.Write(kLogWarn, 0, 1, "/string/x", "tuvo.demo[0]/x"));
    // Five minutes of clock time: about nine attempts with the back-off
    // (some 300 at one a second without it).
    ASSERT_TRUE(WaitUntil([&] { return Clock::TickMs() - begin >= 300000; }));
    EXPECT_EQ(writer.GetQueuedCount(), 1U) << "the record waits for the service";
  }
  const int lookups = errors("getIpAndPort error", "tuvo.eventlog.local") - lookupsBefore;
  const int starts = errors("StartControl", "timeout Error") - startsBefore;
  EXPECT_EQ(lookups, 1) << "once for the burst";
  EXPECT_LE(starts, 1);
}

}  // namespace
}  // namespace tuvo
