/*
 * Checks the log writers' output text and the level filtering in front of it. FileLogTest
 * registers a real file writer in a factory of its own, so records from a logger or from direct
 * Write calls end up as tab-separated lines in a daily file that the test reads back. LogLevelTest
 * uses captured records instead and changes thresholds through the settings store, which must be
 * written before the logger is named. A manual clock fixes the time fields where exact lines are
 * compared.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/base/log/base_log_writer_debug_win.h"
#include "framework/base/log/base_log_writer_file_win.h"
#include "framework/base/log/base_thread_trace.h"
#include "platform/clock/clock.h"
#include "framework/base/object/program_identity.h"
#include "framework/testing/framework_fixture.h"
#include "platform/registry/registry.h"

namespace tuvo {
namespace {

namespace fs = std::filesystem;

// date, time, milliseconds, [LEVEL], serial, tag, thread, subject, message
const std::regex kLine(R"(^\d{4}/\d{2}/\d{2}\t\d{2}:\d{2}:\d{2}\t[ \d]{4}\t\[[A-Z]*\]\t-?\d+\t-?\d+\t\d+\t[^\t]*\t.*$)");

std::vector<std::string> Lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Wall time of a local date and time, for the clock seam.
int64_t LocalWallMs(int year, int month, int day, int hour, int minute, int second, int ms) {
  std::tm fields{};
  // std::tm counts years from 1900 and months from 0, so March 2024 is 124 and 2.
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving applies on that date.
  fields.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&fields)) * 1000 + ms;
}

// A file writer with a prefix in a folder of its own, standing in for the
// process's writers while the test runs.
class FileLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureCoreSetup();
    folder_ = test::TestRoot() / ("log-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(folder_);
    writers_ = std::make_unique<UtilObjectFactory<BaseLogWriter>>(4);
    writers_->Register(std::make_unique<BaseLogWriterFileWin>(), false, 0, kWriterFile, 0);
    ASSERT_TRUE(File().Init((folder_.string() + "/prog-").c_str()));
  }
  void TearDown() override { writers_.reset(); }

  // The downcast holds because SetUp registers a BaseLogWriterFileWin under kWriterFile.
  BaseLogWriterFileWin& File() { return static_cast<BaseLogWriterFileWin&>(*writers_->Get(kWriterFile)); }
  fs::path Daily(const char* date) const { return folder_ / (std::string("prog-") + date + ".log"); }

  fs::path folder_;
  std::unique_ptr<UtilObjectFactory<BaseLogWriter>> writers_;
};

TEST_F(FileLogTest, DailyFileRollsOverAtLocalMidnightOfTheClockSeam) {
  ClockOverride clock;
  Clock::SetManual(true);
  // One millisecond before midnight, so Advance(1) lands exactly on 00:00:00.000 of March 2 and
  // the next write opens the new day's file.
  Clock::SetWallMs(LocalWallMs(2024, 3, 1, 23, 59, 59, 999));
  ASSERT_TRUE(File().Write(kLogInfo, 1, 2, "before", "midnight"));
  EXPECT_EQ(File().GetOpenFileName(), "20240301.log");
  Clock::Advance(1);
  ASSERT_TRUE(File().Write(kLogInfo, 1, 2, "after", "midnight"));
  EXPECT_EQ(File().GetOpenFileName(), "20240302.log");

  const auto tid = std::to_string(CurrentThreadId());
  // Milliseconds are padded with spaces to four columns: 999 becomes one space plus three digits,
  // 0 three spaces plus one.
  EXPECT_EQ(Lines(Daily("20240301")),
            std::vector<std::string>{"2024/03/01\t23:59:59\t 999\t[INFO]\t1\t2\t" + tid + "\tbefore\tmidnight"});
  EXPECT_EQ(Lines(Daily("20240302")),
            std::vector<std::string>{"2024/03/02\t00:00:00\t   0\t[INFO]\t1\t2\t" + tid + "\tafter\tmidnight"});
}

TEST_F(FileLogTest, PrefixIsSetOnceAndRecordsBeforeItAreDropped) {
  BaseLogWriterFileWin fresh;
  EXPECT_FALSE(fresh.Write(kLogInfo, 0, 0, "early", "dropped"));
  EXPECT_FALSE(fresh.Init(nullptr));
  EXPECT_TRUE(File().Init("/elsewhere/other-"));  // accepted, changes nothing
  ASSERT_TRUE(File().Write(kLogInfo, 0, 0, "a", "b"));
  EXPECT_FALSE(fs::exists("/elsewhere"));
  EXPECT_EQ(fs::directory_iterator(folder_)->path().parent_path(), folder_);
}

TEST_F(FileLogTest, LoggerRecordsFormTheLineFields) {
  ClockOverride clock;
  Clock::SetManual(true);
  Clock::SetWallMs(LocalWallMs(2024, 3, 5, 14, 7, 9, 31));
  BaseLog log(0, 0, kMakeOwning);
  log.SetName(BaseString("LineProbe"));
  // Read back from the logger because its value is not known in advance; it fills the serial
  // column below.
  const auto serial = std::to_string(dynamic_cast<BaseLogWin*>(log.GetImplementation())->GetSerial());
  log.Error(21, BaseString(""), BaseString("mutex timeout"), 20);
  log.Info(0, BaseString("/string/service/com/disconnect"), BaseString("Disconnect"), 2);
  File().Write(9, 0, 3, "odd", "level");  // a level without a name
  // A token off the wire must not break the line apart.
  log.Warn(4, BaseString("tok\ten"), BaseString("line1\r\nline2\x01"));

  const auto tid = std::to_string(CurrentThreadId());
  const std::string head = "2024/03/05\t14:07:09\t  31\t";
  // The name line comes first although nothing but SetName asked for it. A trailing number
  // argument becomes one more tab-separated field, while the tab and line breaks inside a subject
  // or message appear as escapes, so a record stays one line. The direct write shows serial 0 and
  // empty brackets for level 9.
  EXPECT_EQ(Lines(Daily("20240305")),
            (std::vector<std::string>{
                head + "[INFO]\t" + serial + "\t0\t" + tid + "\tlog name = \tLineProbe",
                head + "[ERROR]\t" + serial + "\t21\t" + tid + "\t\tmutex timeout\t20",
                head + "[INFO]\t" + serial + "\t0\t" + tid + "\t/string/service/com/disconnect\tDisconnect\t2",
                head + "[]\t0\t3\t" + tid + "\todd\tlevel",
                head + "[WARN]\t" + serial + "\t4\t" + tid + "\ttok\\ten\tline1\\r\\nline2\\x01",
            }));
}

TEST_F(FileLogTest, EightThreadsWriteWholeLinesOnly) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      BaseLog log(0, 0, kMakeOwning);
      // Letter and length both depend on t: thread 0 writes 40 times a, thread 7 writes 131 times
      // h. The reader can thus tell from the letter how long a whole message must be.
      const std::string text(40 + t * 13, static_cast<char>('a' + t));
      for (int i = 0; i < kLinesEach; ++i) log.Info(t, BaseString("thread"), BaseString(text), i);
    });
  }
  for (auto& thread : threads) thread.join();
  size_t count = 0;
  // Reads every file in the folder because the real clock is running and the day may change during
  // the test.
  for (const auto& entry : fs::directory_iterator(folder_)) {
    for (const std::string& line : Lines(entry.path())) {
      ++count;
      ASSERT_TRUE(std::regex_match(line, kLine)) << line;
      // The message is one thread's letters only, whole.
      const auto tab = line.rfind('\t');
      // The last field is the loop number, so the message lies between the last two tabs.
      const auto start = line.rfind('\t', tab - 1) + 1;
      const std::string message = line.substr(start, tab - start);
      ASSERT_FALSE(message.empty());
      EXPECT_EQ(message, std::string(message.size(), message[0])) << line;
      EXPECT_EQ(message.size(), 40 + static_cast<size_t>(message[0] - 'a') * 13) << line;
    }
  }
  // These loggers have no name, so no announcement lines add to the 8 times 300 = 2400.
  EXPECT_EQ(count, static_cast<size_t>(kThreads * kLinesEach));
}

// Thresholds come from the settings store, read when a logger is named.
class LogLevelTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureCoreSetup(); }
  // The stored level outlives a logger, so it is removed to keep later tests on the default.
  void TearDown() override { platform::DeleteValue(ProgramLogKey(), "LevelProbe"); }

  static std::vector<std::string> Messages(test::CapturedLog& captured) {
    std::vector<std::string> out;
    for (const auto& r : captured.File().Records()) out.push_back(std::string(LogLevelName(r.level)) + ":" + r.secondText);
    return out;
  }
};

TEST_F(LogLevelTest, DebugRecordsOnlyWithLevelSixInTheStore) {
  {
    test::CapturedLog captured;
    BaseLog log(6, 0, kMakeOwning);  // level 6 alone: the file level stays 5
    log.SetName(BaseString("LevelProbe"));
    // The first record after naming passes the level but not the file
    // level: it is dropped, and so is the name announcement.
    log.Debug(0, BaseString(""), BaseString("hidden"));
    log.Info(0, BaseString(""), BaseString("shown"));
    EXPECT_EQ(Messages(captured), (std::vector<std::string>{"INFO:shown"}));
  }
  ASSERT_TRUE(platform::SetDword("software\\orvane\\tuvo\\" + ProgramBaseName() + "\\LOG", "levelprobe", 6).ok());
  {
    test::CapturedLog captured;
    // Built with 0, this logger gets level 6 from the store when SetName runs. The stored value
    // lifts the file level too, so debug passes, while trace still does not.
    BaseLog log(0, 0, kMakeOwning);
    log.SetName(BaseString("LevelProbe"));
    log.Debug(0, BaseString(""), BaseString("now shown"));
    log.Write(kLogTrace, 0, BaseString(""), BaseString("trace stays out"));
    EXPECT_EQ(Messages(captured), (std::vector<std::string>{"INFO:LevelProbe", "DEBUG:now shown"}));
  }
}

TEST_F(LogLevelTest, SetLevelMovesOnlyTheLoggerLevel) {
  test::CapturedLog captured;
  BaseLog log(0, 0, kMakeOwning);
  log.SetName(BaseString("LevelProbe"));
  log.SetLevel(7);
  log.Debug(0, BaseString(""), BaseString("file level keeps it out"));  // no announcement either
  // Unlike the stored value, SetLevel(7) left the file level alone, which stopped the debug
  // record. Level 3 now stops info and still lets a warning through.
  log.SetLevel(3);
  log.Info(0, BaseString(""), BaseString("level keeps it out"));
  log.Warn(0, BaseString(""), BaseString("warn"));
  EXPECT_EQ(Messages(captured), (std::vector<std::string>{"WARN:warn"}));
}

TEST(DebugWriterTest, LineFormatWhenEnabled) {
  test::EnsureCoreSetup();
  ClockOverride clock;
  Clock::SetManual(true);
  // Moves the tick count to 1 minute, 7 seconds and 42 milliseconds past a whole hour, whatever it
  // was before. From 5000 the step is 3662042, giving 3667042, which is 1 h 1 min 7.042 s. The
  // remainder is below one hour, so the step stays positive.
  Clock::Advance(60000 * 61 + 1000 * 7 + 42 - Clock::TickMs() % (60000 * 60));
  BaseLogWriterDebugWin writer;
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  writer.SetOutput(out);
  ASSERT_TRUE(writer.Write(kLogError, 3, 4, "subject", "message\n"));
  std::rewind(out);
  char buffer[256] = {};
  ASSERT_NE(std::fgets(buffer, sizeof buffer, out), nullptr);
  std::fclose(out);
  // The newline inside the message is printed as backslash and n; the real one at the end is the
  // writer's, which fgets keeps in the buffer.
  EXPECT_TRUE(std::regex_match(std::string(buffer), std::regex(R"(\d{2}:\d{2}\.\d{3}\[ERROR\]\(3\.4\):subject message\\n\n)")))
      << buffer;
}

}  // namespace
}  // namespace tuvo
