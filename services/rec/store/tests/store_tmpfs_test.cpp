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
#include "services/rec/store/format/ssa_file.h"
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
  FileCreatorWin::Seams RealDisk() {
    FileCreatorWin::Seams seams;
    seams.freeBytes = [](const std::string& path) { return platform::FreeBytes(path); };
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

TEST_F(InsideTmpfs, FreeSpaceBelowTheThresholdStopsRecordingAndWritesNoFile) {
  DrivenStore store(dir_, RealDisk());
  auto cam = store.AddFeeder(kCam);
  store.writer.Start();
  for (int i = 0; i < 20; ++i) cam->Add(Lst("20260417100005000") + i * 500, WireFrame(kCam, 0, "picture"));
  store.Run(20000);
  EXPECT_EQ(store.Status(), kDiskFull);
  EXPECT_EQ(CountEvents("/string/service/rec/recStopByDiskFreeSpace"), 1u);
  EXPECT_TRUE(SsaFiles(dir_).empty());
}

TEST_F(InsideTmpfs, ADiskFullInTheMiddleOfAFileLeavesNoBrokenFile) {
  DrivenStore store(dir_, RealDisk());
  store.writer.SetRecStopFreeSpace(0);  // let it write until the volume is full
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
  RecStorageManagerWin purge(inUse, RecStorageManagerWin::Seams{false, nullptr});
  purge.SetRecDir(dir_);
  purge.SetDeleteStartFreeSpace(2);  // far above this volume
  std::vector<std::string> files;
  for (int i = 0; i < 25; ++i) {
    files.push_back(SpanFilePath(dir_, Lst("20260417095955000") + i * kSpanMs));  // two hours, 09 and 10
    fs::create_directories(fs::path(files.back()).parent_path());
    std::ofstream(files.back()) << std::string(10000, 'f');
  }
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
  EXPECT_EQ(SsaFiles(dir_), std::vector<std::string>{files.back()});
  EXPECT_TRUE(fs::exists(dir_ + "/lost+found"));
}

}  // namespace
}  // namespace tuvo::rec::test
