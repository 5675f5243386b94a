/*
 * Tests LogEracer on real files in a folder made for each test, with last write times set a chosen
 * number of local days back. One test starts the eracer and moves a manual clock from deadline to
 * deadline; the others call Pass directly and check how many files it says it deleted. MakeFile
 * and DaysBack prepare the files, Count and WaitForCount look at what is left.
 */
#include "services/eventlog/log_eracer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/clock/clock.h"
#include "framework/testing/framework_fixture.h"
#include "framework/testing/thread_test_support.h"
#include "services/eventlog/tests/eventlog_test_wait.h"

namespace tuvo::eventlog {
namespace {

class LogEracerTest : public ::testing::Test {
 protected:
  LogEracerTest() {
    test::EnsureCoreSetup();
    // Process id and test name keep runs that share the temp directory apart; what an earlier
    // process with the same id left is removed first.
    folder_ = std::filesystem::temp_directory_path() /
              ("tuvo-eracer-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  ~LogEracerTest() override { std::filesystem::remove_all(folder_); }

  // A file whose last write lies at `when` (seconds since 1970).
  void MakeFile(const std::string& name, time_t when) {
    const std::filesystem::path path = folder_ / name;
    std::ofstream(path) << "log";
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // Today's local date `days` back, at the given time of day.
  static time_t DaysBack(int days, int hour, int minute, int second) {
    const time_t now = Clock::WallMs() / 1000;
    tm local{};
    ::localtime_r(&now, &local);
    // The day may drop below 1: mktime carries it into the months before, so 61 days back from the
    // 5th still gives a real date.
    local.tm_mday -= days;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets mktime find out whether daylight saving holds on the target day, which may differ from
    // today.
    local.tm_isdst = -1;
    return ::mktime(&local);
  }
  size_t Count() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_)) ++count;
    return count;
  }
  // Time stands still here (manual clock): the wait that only catches
  // hangs counts its own pauses instead.
  bool WaitForCount(size_t count) {
    for (int64_t waited = 0; Count() != count; ++waited) {
      if (waited > kHangMs) return false;
      ::usleep(1000);
    }
    return true;
  }

  test::CapturedLog log_;
  std::filesystem::path folder_;
};

TEST_F(LogEracerTest, DeletesFilesOlderThanThePeriodTenAPassEveryTenSeconds) {
  ClockOverride restore;
  Clock::SetManual(true);
  for (int i = 0; i < 25; ++i) MakeFile("old-" + std::to_string(100 + i) + ".log", DaysBack(61 + i, 12, 0, 0));
  MakeFile("recent.log", DaysBack(59, 12, 0, 0));
  std::filesystem::create_directories(folder_ / "sub");
  MakeFile("sub/old-in-a-subfolder.log", DaysBack(90, 12, 0, 0));
  std::filesystem::create_symlink(folder_ / "recent.log", folder_ / "link.log");
  // 25 old files, the recent one, the subfolder and the link; the iterator does not descend, so
  // the file in the subfolder is not counted.
  ASSERT_EQ(Count(), 28u);

  LogEracer eracer;
  eracer.SetFolder(folder_.string());
  eracer.SetPeriod(60);
  ASSERT_EQ(eracer.Start(), 0);
  // 28 entries less ten is 18, less ten is 8; the third pass finds just the 5 old files that
  // remain, which leaves 3.
  for (const size_t left : {18u, 8u, 3u}) {
    const int64_t deadline = test::AwaitSettled(eracer);
    EXPECT_EQ(deadline - Clock::TickMs(), LogEracer::kPassIntervalMs) << "a pass every 10 s";
    Clock::Advance(deadline - Clock::TickMs());
    EXPECT_TRUE(WaitForCount(left)) << Count() << " files, waiting for " << left;
  }
  // What is left: the recent file, the link to it (its own time is now) and the subfolder with its file.
  EXPECT_TRUE(std::filesystem::exists(folder_ / "recent.log"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "sub/old-in-a-subfolder.log"));
}

TEST_F(LogEracerTest, TheLastSecondOfTheDayAPeriodBackWaitsOneMoreDay) {
  MakeFile("a-keep.log", DaysBack(60, 23, 59, 59));
  MakeFile("b-delete.log", DaysBack(60, 23, 59, 58));
  MakeFile("c-keep.log", DaysBack(59, 0, 0, 0));
  LogEracer eracer;
  eracer.SetFolder(folder_.string());
  eracer.SetPeriod(60);
  // Only b-delete.log goes: 23:59:58 lies before the last second of that day, 23:59:59 does not.
  EXPECT_EQ(eracer.Pass(), 1);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "b-delete.log"));
  EXPECT_EQ(Count(), 2u);
  // With a period of one day both files kept before, 60 and 59 days back, are due.
  eracer.SetPeriod(1);
  EXPECT_EQ(eracer.Pass(), 2);
}

TEST_F(LogEracerTest, ARelativeOrMissingFolderDeletesNothing) {
  MakeFile("old.log", DaysBack(100, 12, 0, 0));
  LogEracer eracer;
  eracer.SetFolder("relative/log");
  EXPECT_EQ(eracer.Pass(), 0);
  eracer.SetFolder((folder_ / "missing").string());
  EXPECT_EQ(eracer.Pass(), 0);
  EXPECT_EQ(Count(), 1u);
}

}  // namespace
}  // namespace tuvo::eventlog
