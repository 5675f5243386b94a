/*
 * Tests writing the camera list to a cache file and reading it back, with real files in a folder
 * of the test process. Export answers with one of three results, and the number of dated copies in
 * the log folder shows whether it really wrote. Import has to replace the list or leave the tree
 * as it was, so the failing cases start from a tree with a known name.
 */
#include "services/camera-sorn/camera_cache_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/clock/clock.h"
#include "services/camera-sorn/tests/sorn_trees.h"

namespace tuvo::camerasorn {
namespace {

namespace fs = std::filesystem;
using test::Text;
using test::TreeOf;

class CameraCacheFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tuvo::test::EnsureValuesSetup();
    // The process id keeps test processes that run side by side out of each other's folder.
    // Whatever is left under the same name is removed first, so the counts start at zero.
    folder_ = tuvo::test::TestRoot() / ("sorn-cache-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "conf");
    file_ = folder_ / "conf" / "tuvo.camera.sorn_cache.xml";
  }
  void TearDown() override { fs::remove_all(folder_); }
  int DatedCopies() {
    int count = 0;
    // With an error code, a log folder that does not exist gives an empty walk and a count of 0
    // instead of an exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_ / "log", ec)) {
      if (entry.path().filename().string().rfind("tuvo.camera.sorn_cache-", 0) == 0) ++count;
    }
    return count;
  }
  CacheWrite Export(const UtilValues& tree) { return ExportCameraCache(tree, file_, folder_ / "log", "tuvo.camera.sorn"); }

  fs::path folder_;
  fs::path file_;
};

TEST_F(CameraCacheFileTest, ADatedCopyOnlyWhenTheContentChangesAndNoTemporaryStays) {
  UtilValues tree = TreeOf("<cameraList type=\"list\"><camera type=\"long\" value=\"0\"><name value=\"A\"/></camera>"
                           "</cameraList>");
  EXPECT_EQ(Export(tree), CacheWrite::kWritten);
  EXPECT_EQ(DatedCopies(), 1);
  EXPECT_EQ(Export(tree), CacheWrite::kUnchanged);
  EXPECT_EQ(Export(tree), CacheWrite::kUnchanged);
  EXPECT_EQ(DatedCopies(), 1);
  // Another program's write counts as a change: ours goes back.
  std::ofstream(file_, std::ios::binary) << "<values/>";
  Clock::Offset(2000);  // a copy of its own name
  EXPECT_EQ(Export(tree), CacheWrite::kWritten);
  // The offset outlives the test body unless it is taken back. A failed EXPECT does not return, so
  // this line is reached in that case too.
  Clock::Reset();
  EXPECT_EQ(DatedCopies(), 2);
  // The cache file may be the only entry in its folder: a temporary file left by either write
  // would show up here.
  for (const auto& entry : fs::directory_iterator(folder_ / "conf")) {
    EXPECT_EQ(entry.path(), file_) << "left behind: " << entry.path();
  }
  UtilValues back(0, kValuesTree, kMakeShared);
  ASSERT_TRUE(ImportCameraCache(file_, back));
  EXPECT_EQ(Text(back, "/cameraList/camera[0]/name"), "A");
}

TEST_F(CameraCacheFileTest, AFileThatDoesNotImportLeavesTheTreeAsItWas) {
  UtilValues active = TreeOf("<cameraList type=\"list\"><camera><name value=\"before\"/></camera></cameraList>");
  // In order: an empty file, markup that breaks off, a document without a camera list, bytes that
  // start with FF FE, and a document type with an entity. The last one does hold a cameraList, so
  // a missing list is not what refuses it.
  const char* bad[] = {"", "<values><cameraList>", "<values><other/></values>", "\xff\xfe<values/>",
                       "<?xml version=\"1.0\"?><!DOCTYPE values [<!ENTITY x \"y\">]><values><cameraList/></values>"};
  for (const char* bytes : bad) {
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_FALSE(ImportCameraCache(file_, active)) << bytes;
    EXPECT_EQ(Text(active, "/cameraList/camera[0]/name"), "before") << bytes;
  }
  EXPECT_FALSE(ImportCameraCache(folder_ / "missing.xml", active));
  std::ofstream(file_, std::ios::binary | std::ios::trunc)
      << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><values><cameraList type=\"list\"><camera><name value=\"after\"/>"
         "</camera></cameraList></values>";
  EXPECT_TRUE(ImportCameraCache(file_, active));
  EXPECT_EQ(Text(active, "/cameraList/camera[0]/name"), "after");
}

TEST_F(CameraCacheFileTest, AnUnwritableFolderFailsTheExport) {
  UtilValues tree = TreeOf("<cameraList type=\"list\"/>");
  // A plain file in place of the parent folder makes the path impossible for every user, which
  // removed write permission would not do for root.
  std::ofstream(folder_ / "blocker") << "a file where a folder would be";
  EXPECT_EQ(ExportCameraCache(tree, folder_ / "blocker" / "x.xml", folder_ / "log", "s"), CacheWrite::kFailed);
  // Here the path is usable and the default-constructed tree is what makes the export fail.
  EXPECT_EQ(ExportCameraCache(UtilValues(), file_, folder_ / "log", "s"), CacheWrite::kFailed);
}

}  // namespace
}  // namespace tuvo::camerasorn
