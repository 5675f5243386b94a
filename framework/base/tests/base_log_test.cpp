/*
 * Checks the logger through captured writers: which records the event writer receives, how control
 * bytes are escaped, and that threads sharing a logger keep their points apart. A point can be set
 * on the logger or passed with one record, and a record reaches the event writer only when it has
 * a point with a non-zero kind and passes the level. The tests write through log_ and then read
 * the records back from captured_.
 */
#include "framework/base/log/base_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/testing/framework_fixture.h"

namespace tuvo {
namespace {

class LogPointTest : public ::testing::Test {
 protected:
  // Members initialize in declaration order, so the core setup runs before the capture and the
  // logger are built.
  bool setUp_ = (test::EnsureCoreSetup(), true);
  test::CapturedLog captured_;
  BaseLog log_{0, 0, kMakeOwning};
};

// Which records reach the event-log writer, and with which point.
TEST_F(LogPointTest, RecordsCarryingAPointGoToTheEventWriter) {
  log_.SetEventPoint(BaseString("[0]/unit[1]"), 1);
  log_.Error(3, BaseString("s1"), BaseString("standing"), 7);
  log_.Error(4, BaseString("s2"), BaseString("own point"), 8, BaseString("[0]/unit[2]/ch[0]"), 2);
  log_.Error(5, BaseString("s3"), BaseString("kind zero"), 9, BaseString("[0]/unit[3]"), 0);
  log_.Debug(6, BaseString("s4"), BaseString("below the file level"), 10);
  log_.Info(7, BaseString("s5"), BaseString("four arguments"));

  struct Expected {
    int32_t level;
    int32_t number;
    int32_t kind;
    const char* subject;
    const char* point;
  };
  // Five records go in and three come out. s1 and s5 take the logger's point with kind 1, s2
  // carries its own with kind 2; s3 is dropped for its kind 0 and s4 for its debug level. s5 has
  // no number argument and reports 0.
  const Expected expected[] = {
      {kLogError, 7, 1, "s1", "[0]/unit[1]"},
      {kLogError, 8, 2, "s2", "[0]/unit[2]/ch[0]"},
      {kLogInfo, 0, 1, "s5", "[0]/unit[1]"},
  };
  const auto events = captured_.Events().Records();
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].level, expected[i].level) << i;
    EXPECT_EQ(events[i].first, expected[i].number) << i;
    EXPECT_EQ(events[i].second, expected[i].kind) << i;
    EXPECT_EQ(events[i].firstText, expected[i].subject) << i;
    EXPECT_EQ(events[i].secondText, expected[i].point) << i;
  }
}

// Control bytes in a subject, a message or a logger's name never reach a
// writer raw, whichever write form carries them; only the separators the
// forms add themselves (the tab before a number, an indentation) stay tabs.
TEST_F(LogPointTest, EveryWriteFormEscapesControlBytes) {
  log_.SetName(BaseString("na\nme"));
  auto& impl = dynamic_cast<BaseLogWin&>(*log_.GetImplementation());
  const BaseString subject("s\tu\nb");
  const BaseString message("m\re\x01s\x7f");
  const std::string escapedSubject = "s\\tu\\nb";
  const std::string escapedMessage = "m\\re\\x01s\\x7F";
  struct Row {
    const char* form;
    std::function<void()> write;
    std::string subject;
    std::string message;
  };
  const Row rows[] = {
      {"seven arguments", [&] { log_.Write(kLogWarn, 1, subject, message, 7, BaseString("p"), 1); }, escapedSubject,
       escapedMessage + "\t7"},
      {"five arguments", [&] { log_.Write(kLogWarn, 1, subject, message, 5); }, escapedSubject, escapedMessage + "\t5"},
      {"four arguments", [&] { log_.Write(kLogWarn, 1, subject, message); }, escapedSubject, escapedMessage},
      {"indented", [&] { impl.WriteIndented(kLogWarn, 1, 2, message); }, "\t\t", escapedMessage},
  };
  for (const Row& row : rows) row.write();
  const auto records = captured_.File().Records();
  // One extra record comes first: the logger announces its name, escaped as well, so row i is
  // found at i + 1.
  ASSERT_EQ(records.size(), std::size(rows) + 1);
  EXPECT_EQ(records[0].firstText, "log name = ");
  EXPECT_EQ(records[0].secondText, "na\\nme");
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(records[i + 1].firstText, rows[i].subject) << rows[i].form;
    EXPECT_EQ(records[i + 1].secondText, rows[i].message) << rows[i].form;
  }
}

// Threads sharing one logger never mix the points of their records.
TEST_F(LogPointTest, SharedLoggerKeepsEachRecordsPoint) {
  constexpr int kThreads = 4;
  constexpr int kRecords = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      const std::string point = "[0]/unit[" + std::to_string(t) + "]";
      for (int i = 0; i < kRecords; ++i) {
        // Even threads pass a point and odd ones do not; the logger has none of its own, so 2
        // threads times 300 records = 600 events are expected.
        if (t % 2 == 0) {
          log_.Warn(0, BaseString("w"), BaseString(point), t, BaseString(point), 3);
        } else {
          log_.Warn(0, BaseString("w"), BaseString(point), t);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto events = captured_.Events().Records();
  EXPECT_EQ(events.size(), static_cast<size_t>(kThreads / 2 * kRecords)) << "only the records with a point";
  // The number field holds the thread index, so the matching point can be rebuilt: 2 must come
  // with [0]/unit[2].
  for (const auto& record : events) {
    EXPECT_EQ(record.secondText, "[0]/unit[" + std::to_string(record.first) + "]");
    EXPECT_EQ(record.second, 3);
  }
}

}  // namespace
}  // namespace tuvo
