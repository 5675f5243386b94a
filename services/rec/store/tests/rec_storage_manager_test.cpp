/*
 * Exercises the purge of recorded span files, which lie in day folders holding hour folders. Each
 * ThreadCall is one tick that does a limited piece of work: it deletes some files or removes one
 * emptied folder. Two causes start a purge, age beyond the keeping period and too little free
 * space, and the tests steer them through the manual clock and the faked free_. Files that the
 * writer has open or completed last are shared through RecFilesInUse and must survive.
 */
#include "services/rec/store/rec_storage_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "services/rec/store/tests/rec_test_support.h"

namespace tuvo::rec::test {
namespace {

namespace fs = std::filesystem;

class RecStorageManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tuvo::test::EnsureCoreSetup();
    Clock::SetManual(true);
    log_ = std::make_unique<tuvo::test::CapturedLog>();
    dir_ = FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    inUse_ = std::make_shared<RecFilesInUse>();
    RecStorageManagerWin::Seams seams;
    // Without a thread of its own the manager works only when a test calls ThreadCall, so ticks
    // can be counted exactly.
    seams.ownThread = false;
    // Reads free_ at the time of the call, so a test can change the free space between ticks.
    seams.freeBytes = [this](const std::string&) { return std::optional<uint64_t>(free_); };
    purge_ = std::make_unique<RecStorageManagerWin>(inUse_, seams);
    purge_->SetRecDir(dir_);
  }
  void TearDown() override {
    // The manager goes before the captured log, so the log is still there for anything it writes
    // while ending.
    purge_.reset();
    log_.reset();
  }
  // `count` span files of the hour, five seconds apart from its start; each
  // as large as a busy installation's (sparse, so it takes no disk), so that
  // deleting them frees what the fake free space lacks.
  std::vector<std::string> Hour(const std::string& day, const std::string& hour, int count) {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
      // Day, hour and seven zeros make a 17-digit time; for day 20260301, hour 10 and i = 2 the
      // file starts at 10:00:10.000.
      const int64_t s = Lst((day + hour + "0000000").c_str()) + i * kSpanMs;
      files.push_back(SpanFilePath(dir_, s));
      fs::create_directories(fs::path(files.back()).parent_path());
      std::ofstream(files.back()) << "x";
      fs::resize_file(files.back(), uint64_t{2} << 30);
    }
    return files;
  }
  size_t Remaining() { return SsaFiles(dir_).size(); }

  ClockOverride clock_;
  std::unique_ptr<tuvo::test::CapturedLog> log_;
  std::string dir_;
  uint64_t free_ = uint64_t{100} << 30;
  std::shared_ptr<RecFilesInUse> inUse_;
  std::unique_ptr<RecStorageManagerWin> purge_;
};

TEST_F(RecStorageManagerTest, DaysBeyondTheKeepingPeriodGoOldestFirstTenFilesPerTick) {
  // With 100 GiB free only age counts here. Thirty days before 19 April is 20 March, so 1, 2 and
  // 19 March are due: 19 of the 25 files.
  SetRecNow(Lst("20260419120000000"));
  Hour("20260301", "10", 15);
  Hour("20260302", "00", 3);
  Hour("20260320", "00", 2);  // exactly 30 days back: kept
  Hour("20260419", "11", 4);
  Hour("20260319", "23", 1);  // the last day before the limit: purged after the older ones
  purge_->ThreadCall(0);
  EXPECT_EQ(Remaining(), 25u - 10u);
  EXPECT_TRUE(fs::exists(dir_ + "/20260302/00"));
  purge_->ThreadCall(0);  // the last five of 1 March
  purge_->ThreadCall(0);  // its empty hour folder
  purge_->ThreadCall(0);  // its empty day folder
  EXPECT_FALSE(fs::exists(dir_ + "/20260301"));
  // One tick each for the three files, the hour folder and the day folder of 2 March.
  for (int i = 0; i < 3; ++i) purge_->ThreadCall(0);
  EXPECT_FALSE(fs::exists(dir_ + "/20260302"));
  EXPECT_TRUE(fs::exists(dir_ + "/20260319/23"));
  // More ticks than 19 March needs; the spare ones must leave the 2 + 4 files inside the period
  // alone.
  for (int i = 0; i < 10; ++i) purge_->ThreadCall(0);
  EXPECT_FALSE(fs::exists(dir_ + "/20260319"));
  EXPECT_EQ(Remaining(), 6u);
  EXPECT_TRUE(fs::exists(dir_ + "/20260320/00"));
}

TEST_F(RecStorageManagerTest, LowFreeSpaceDeletesTheOldestWhateverTheirAgeButNeverTheWritersFiles) {
  SetRecNow(Lst("20260419120010000"));
  // The threshold lies between the two amounts used here: 1.5 GiB starts a purge and 3 GiB does
  // not. All files are from today, so age plays no part.
  purge_->SetDeleteStartFreeSpace(2);
  free_ = (uint64_t{3} << 30) / 2;  // 1.5 GiB
  const auto files = Hour("20260419", "12", 3);
  inUse_->Opened(files[2]);
  inUse_->Closed(files[0], true);
  inUse_->Closed(files[1], true);  // the last two completed
  inUse_->Opened(files[2]);
  // Nothing may go although space is short: files[2] is open, and files[0] and files[1] are the
  // last two completed.
  for (int i = 0; i < 5; ++i) purge_->ThreadCall(0);
  EXPECT_EQ(Remaining(), 3u);
  inUse_->Closed(files[2], true);  // now files[1], files[2] are the last two
  purge_->ThreadCall(0);
  EXPECT_EQ(SsaFiles(dir_), (std::vector<std::string>{files[1], files[2]}));
  free_ = uint64_t{3} << 30;
  // Two newer completed files push files[1] and files[2] out of the protected pair, so only the
  // ample free space can keep them now.
  inUse_->Closed("other", true);
  inUse_->Closed("another", true);
  purge_->ThreadCall(0);
  EXPECT_EQ(Remaining(), 2u) << "above the threshold nothing is deleted";
}

TEST_F(RecStorageManagerTest, OnlyTheFolderSchemeIsWalkedAndLinksAreNotFollowed) {
  SetRecNow(Lst("20260419120000000"));
  // The fake stays at zero whatever is deleted, so each tick still finds space short and looks for
  // more to delete.
  free_ = 0;
  const std::string outside = FreshFolder("outside-recdir");
  std::ofstream(outside + "/20260101000000000.ssa") << "not ours";
  // The link's target has an hour folder and a span file like a real day, so following the link
  // would delete something and be noticed.
  fs::create_directories(outside + "/00");
  std::ofstream(outside + "/00/20260101000000000.ssa") << "not ours";
  fs::create_directory_symlink(outside, dir_ + "/20000101");  // a link that sorts first
  fs::create_directories(dir_ + "/notes");
  // Seven digits, one short of a day's name.
  fs::create_directories(dir_ + "/2026041");
  std::ofstream(dir_ + "/20000102") << "a file with a day's name";
  const auto files = Hour("20260419", "10", 2);
  // This file keeps the hour folder from becoming empty, so the folder has to stay after its two
  // span files are gone.
  std::ofstream(dir_ + "/20260419/10/readme.txt") << "foreign";
  for (int i = 0; i < 6; ++i) purge_->ThreadCall(0);
  EXPECT_TRUE(fs::exists(outside + "/20260101000000000.ssa"));
  EXPECT_TRUE(fs::exists(outside + "/00/20260101000000000.ssa"));
  EXPECT_TRUE(fs::exists(dir_ + "/notes"));
  EXPECT_TRUE(fs::exists(dir_ + "/2026041"));
  EXPECT_TRUE(fs::exists(dir_ + "/20000102"));
  EXPECT_TRUE(fs::exists(dir_ + "/20260419/10/readme.txt"));
  EXPECT_EQ(Remaining(), 0u);
  size_t warned = 0;
  for (const auto& r : log_->File().Records()) {
    // Each matching record adds one, so repeated warnings over the six ticks would show up as a
    // larger count.
    warned += r.secondText.find("cannot free enough space") != std::string::npos;
  }
  EXPECT_EQ(warned, 1u) << "with only foreign entries left nothing is gained: said once";
}

TEST_F(RecStorageManagerTest, HourFoldersWithLettersAreNeitherHoursNorAFault) {
  SetRecNow(Lst("20260419120000000"));
  std::vector<std::string> foreign;
  for (const char* name : {"1a", "ab"}) {  // "1a" would read as hour 1, "ab" as no number at all
    fs::create_directories(dir_ + "/20260101/" + name);
    foreign.push_back(dir_ + "/20260101/" + name + "/20260101010000000.ssa");
    std::ofstream(foreign.back()) << "x";
  }
  Hour("20260101", "23", 2);
  // Two ticks are enough for the files of hour 23 and its empty folder; the others meet only the
  // lettered folders and must neither throw nor touch them.
  for (int i = 0; i < 4; ++i) ASSERT_NO_THROW(purge_->ThreadCall(0));
  EXPECT_FALSE(fs::exists(dir_ + "/20260101/23")) << "the real hour of the old day is purged";
  for (const auto& file : foreign) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(dir_ + "/20260101")) << "the day keeps the folders that are not hours";
}

TEST_F(RecStorageManagerTest, AnEmptyHourOrDayFolderGoesInOneTick) {
  SetRecNow(Lst("20260419120000000"));
  fs::create_directories(dir_ + "/20260101/05");
  // The hour folder has to go first, since the day folder is empty only after that; hence two
  // ticks in all.
  purge_->ThreadCall(0);
  EXPECT_FALSE(fs::exists(dir_ + "/20260101/05"));
  purge_->ThreadCall(0);
  EXPECT_FALSE(fs::exists(dir_ + "/20260101"));
}

}  // namespace
}  // namespace tuvo::rec::test
