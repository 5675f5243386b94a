// The store against a real small volume: a tmpfs mounted in a mount
// namespace of its own (unshare), so the free space is what statvfs says and
// a full disk is a real ENOSPC. Where no namespace can be made the cases are
// skipped with a message.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/files/file_system.h"
#include "services/rec-format/ssa_file.h"
#include "services/rec/store/rec_storage_manager.h"
#include "services/rec/store/tests/rec_test_support.h"

namespace tuvo::rec::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInside = "TUVO_TMPFS_DIR";
constexpr const char* kCam = "tuvo.com.kd-109[0]/unit[1]/ch[1]";

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StoreTmpfsTest, CasesRunOnASmallTmpfsInTheirOwnMountNamespace) {
  if (std::getenv(kInside) != nullptr) GTEST_SKIP() << "this is the run inside the namespace";
  tuvo::test::EnsureCoreSetup();
  if (Shell("unshare -r -m true 2>/dev/null") != 0) {
    GTEST_SKIP() << "cannot make a mount namespace (unshare -r -m failed): tmpfs cases skipped";
  }
  const std::string mount = FreshFolder("tmpfs-mount");
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const int rc = Shell("unshare -r -m sh -c 'mount -t tmpfs -o size=4m tmpfs \"" + mount + "\" || exit 97; " +
                       kInside + "=\"" + mount + "\" exec \"" + self + "\" --gtest_filter=InsideTmpfs.*'");
  if (rc == 97) GTEST_SKIP() << "cannot mount a tmpfs in the namespace: tmpfs cases skipped";
  EXPECT_EQ(rc, 0) << "a case on the tmpfs failed (its output is above)";
}

class InsideTmpfs : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* mount = std::getenv(kInside);
    if (mount == nullptr) GTEST_SKIP() << "runs only inside the namespace the outer case makes";
    tuvo::test::EnsureCoreSetup();
    Clock::SetManual(true);
    log_ = std::make_unique<tuvo::test::CapturedLog>();
    dir_ = std::string(mount) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
    SetRecNow(Lst("20260417100001000"));
  }
  // The cases share the volume: each leaves it empty.
  void TearDown() override {
    std::error_code error;
    if (!dir_.empty()) fs::remove_all(dir_, error);
  }
  FileCreatorWin::Seams RealDisk() {
    FileCreatorWin::Seams seams;
    seams.freeBytes = [](const std::string& path) { return platform::FreeBytes(path); };
    seams.totalBytes = [](const std::string& path) { return platform::TotalBytes(path); };
    return seams;
  }
  size_t CountEvents(const std::string& key) {
    size_t n = 0;
    for (const auto& r : log_->Events().Records()) n += r.firstText == key ? 1 : 0;
    return n;
  }

  ClockOverride clock_;
  std::unique_ptr<tuvo::test::CapturedLog> log_;
  std::string dir_;
};

// The thresholds are whole GiB; on a volume smaller than that the writer
// once stopped at once and the purge deleted every recording. Recording goes
// on while there is room, and the purge deletes only the oldest, only as
// many as the writer needs.
TEST_F(InsideTmpfs, ASmallVolumeFullOfOlderRecordingsKeepsRecordingAndLosesOnlyTheOldest) {
  const uint64_t total = *platform::TotalBytes(dir_);
  std::vector<std::string> older;  // yesterday's, within the keeping period
  while (*platform::FreeBytes(dir_) > total * 3 / 20) {
    older.push_back(SpanFilePath(dir_, Lst("20260416100000000") + static_cast<int64_t>(older.size()) * kSpanMs));
    fs::create_directories(fs::path(older.back()).parent_path());
    std::ofstream(older.back()) << std::string(100000, 'o');
  }
  DrivenStore store(dir_, RealDisk());
  RecStorageManagerWin purge(store.inUse, RecStorageManagerWin::Seams{false, nullptr, nullptr});
  purge.SetRecDir(dir_);
  purge.SetDeleteStartFreeSpace(2);  // GiB: far above this volume
  auto cam = store.AddFeeder(kCam);
  store.writer.Start();
  constexpr int kSpans = 24;
  for (int i = 0; i < kSpans * 10; ++i) {
    cam->Add(Lst("20260417100005000") + i * 500, WireFrame(kCam, 0, std::string(5000, 'p')));
  }
  for (int span = 0; span < kSpans + 2; ++span) {
    store.Run(5000);
    purge.ThreadCall(0);
  }
  size_t recorded = 0;
  for (const std::string& file : SsaFiles(dir_)) recorded += file.find("/20260417/") != std::string::npos ? 1 : 0;
  EXPECT_EQ(recorded, static_cast<size_t>(kSpans)) << "every span is written";
  EXPECT_EQ(store.Status(), kDiskWriting);
  EXPECT_EQ(CountEvents("/string/service/rec/recStopByDiskFreeSpace"), 0u);
  size_t kept = 0;
  for (size_t i = 0; i < older.size(); ++i) {
    if (fs::exists(older[i])) {
      ++kept;
    } else {
      EXPECT_EQ(kept, 0u) << older[i] << " deleted while an older one stayed";
    }
  }
  EXPECT_GT(kept, 0u) << "only as many of the older recordings go as the writer needs";
  EXPECT_LT(kept, older.size()) << "the writer needed room";
}

// Space taken by something else: the writer stops with an INFO event when
// the next span finds no room, and the purge keeps the recordings, whose
// deletion could not free enough.
TEST_F(InsideTmpfs, SpaceTakenBySomethingElseStopsRecordingWithANoticeAndThePurgeDeletesNothing) {
  const uint64_t total = *platform::TotalBytes(dir_);
  std::vector<std::string> older;
  for (int i = 0; i < 3; ++i) {
    older.push_back(SpanFilePath(dir_, Lst("20260416100000000") + i * kSpanMs));
    fs::create_directories(fs::path(older.back()).parent_path());
    std::ofstream(older.back()) << std::string(20000, 'o');
  }
  {
    std::ofstream filler(dir_ + "/filler");
    while (*platform::FreeBytes(dir_) > total / 20) filler << std::string(65536, 'x') << std::flush;
  }
  DrivenStore store(dir_, RealDisk());
  RecStorageManagerWin purge(store.inUse, RecStorageManagerWin::Seams{false, nullptr, nullptr});
  purge.SetRecDir(dir_);
  auto cam = store.AddFeeder(kCam);
  store.writer.Start();
  for (int i = 0; i < 20; ++i) cam->Add(Lst("20260417100005000") + i * 500, WireFrame(kCam, 0, "picture"));
  store.Run(20000);
  purge.ThreadCall(0);
  purge.ThreadCall(0);
  EXPECT_EQ(store.Status(), kDiskFull);
  size_t notices = 0;
  for (const auto& r : log_->Events().Records()) {
    notices += r.firstText == "/string/service/rec/recStopByDiskFreeSpace" && r.level == kLogInfo ? 1 : 0;
  }
  EXPECT_EQ(notices, 1u) << "one INFO event at once";
  for (const std::string& file : SsaFiles(dir_)) EXPECT_EQ(file.find("/20260417/"), std::string::npos) << file;
  for (const std::string& file : older) EXPECT_TRUE(fs::exists(file)) << file;
}

TEST_F(InsideTmpfs, ADiskFullInTheMiddleOfAFileLeavesNoBrokenFile) {
  // The space goes between the writer's look and its write (another
  // program fills the volume): the writer is told there is plenty.
  FileCreatorWin::Seams lying = RealDisk();
  lying.freeBytes = [](const std::string&) { return std::optional<uint64_t>(uint64_t{1} << 40); };
  DrivenStore store(dir_, lying);
  auto cam = store.AddFeeder(kCam);
  store.writer.Start();
  for (int i = 0; i < 6; ++i) {  // 6 MB into a 4 MiB volume
    cam->Add(Lst("20260417100005000") + i * 100, WireFrame(kCam, 0, std::string(1000000, 'x')));
  }
  cam->Add(Lst("20260417100012000"), WireFrame(kCam, 0, "small"));
  store.Run(13000);  // the big span fails
  EXPECT_EQ(store.Status(), kDiskWriteError);
  EXPECT_EQ(CountEvents("/string/service/rec/fileWriteError"), 1u);
  EXPECT_TRUE(SsaFiles(dir_).empty()) << "the cut file is removed";
  store.Run(8000);  // the next span fits
  const auto files = SsaFiles(dir_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_FALSE(CheckSsaFile(ReadBytes(files[0]), std::nullopt).has_value());
  EXPECT_EQ(store.Status(), kDiskWriting);
}

TEST_F(InsideTmpfs, ThePurgeFreesTheVolumeOldestFirstAndLeavesForeignNamesAndTheOpenFile) {
  auto inUse = std::make_shared<RecFilesInUse>();
  RecStorageManagerWin purge(inUse, RecStorageManagerWin::Seams{false, nullptr, nullptr});
  purge.SetRecDir(dir_);
  purge.SetDeleteStartFreeSpace(2);  // GiB, far above this volume: a fifth of it counts
  std::vector<std::string> files;
  for (int i = 0; i < 25; ++i) {  // the volume nearly full
    files.push_back(SpanFilePath(dir_, Lst("20260417095955000") + i * kSpanMs));  // two hours, 09 and 10
    fs::create_directories(fs::path(files.back()).parent_path());
    std::ofstream(files.back()) << std::string(150000, 'f');
  }
  ASSERT_LT(*platform::FreeBytes(dir_), *platform::TotalBytes(dir_) / 5);
  fs::create_directories(dir_ + "/lost+found");
  inUse->Opened(files.back());
  purge.ThreadCall(0);  // 09 holds one file: deleted
  purge.ThreadCall(0);  // 09 is empty: removed
  EXPECT_FALSE(fs::exists(dir_ + "/20260417/09"));
  purge.ThreadCall(0);
  EXPECT_EQ(SsaFiles(dir_).size(), 14u);
  EXPECT_FALSE(fs::exists(files[10]));
  EXPECT_TRUE(fs::exists(files[11]));
  for (int i = 0; i < 5; ++i) purge.ThreadCall(0);
  EXPECT_EQ(SsaFiles(dir_).size(), 14u) << "with room again the rest stay";
  EXPECT_TRUE(fs::exists(files.back()));
  EXPECT_TRUE(fs::exists(dir_ + "/lost+found"));
}

}  // namespace
}  // namespace tuvo::rec::test
