/*
 * Checks the file helpers against real files in a fresh temporary folder. The fixture makes that
 * folder before a test body runs and removes it afterwards, so no test sees another's leftovers.
 * The std::ofstream temporaries close at the end of their statement, so the bytes are in the file
 * before the next line looks at it.
 */
#include "platform/files/file_system.h"
#include "platform/files/file_stamp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace tuvo::platform {
namespace {

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string, and
    // root_ is copied from it only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "tuvo-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string root_;
};

TEST_F(FileSystemTest, MakeDirsCreatesEveryMissingParentAndAcceptsExistingOnes) {
  const std::string deep = root_ + "/a/b/c/";
  EXPECT_TRUE(MakeDirs(deep));
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/a/b/c"));
  EXPECT_TRUE(MakeDirs(deep));  // all present already
  std::ofstream(root_ + "/file") << "x";
  // A plain file stands where a parent folder is needed, so nothing can be made below it.
  EXPECT_FALSE(MakeDirs(root_ + "/file/below"));
  EXPECT_FALSE(MakeDirs(""));
}

// A file read again on the chance it changed: every change a stamp can see
// shows, and a version just written never counts as settled (a write in the
// same timestamp tick at the same size would not show).
TEST_F(FileSystemTest, StampsTellVersionsApart) {
  const std::string path = root_ + "/list";
  EXPECT_FALSE(StampOf(path)) << "missing";
  EXPECT_FALSE(StampOf(root_)) << "a folder";
  std::ofstream(path) << "first";
  const auto first = StampOf(path);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->settled) << "just written";
  EXPECT_EQ(*StampOf(path), *first) << "unchanged";
  std::ofstream(path) << "longer text";
  EXPECT_NE(*StampOf(path), *first) << "another size";
  const std::string next = root_ + "/next";
  std::ofstream(next) << "first";
  const auto before = StampOf(path);
  // rename puts a different file (5 bytes) at a path that held 11, without writing to the old
  // file.
  ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0);
  EXPECT_NE(*StampOf(path), *before) << "replaced by another file";
}

TEST_F(FileSystemTest, ListingNamesKindsWithoutFollowingLinks) {
  MakeDirs(root_ + "/folder");
  std::ofstream(root_ + "/plain") << "x";
  // The link points at a folder, so a listing that followed it would say kFolder instead of
  // kOther.
  ASSERT_EQ(::symlink("/", (root_ + "/link").c_str()), 0);
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(root_, entries));
  // A folder is listed in no fixed order; sorting by name makes the indexes below meaningful.
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "folder");
  EXPECT_EQ(entries[0].kind, EntryKind::kFolder);
  EXPECT_EQ(entries[1].name, "link");
  EXPECT_EQ(entries[1].kind, EntryKind::kOther);
  EXPECT_EQ(entries[2].name, "plain");
  EXPECT_EQ(entries[2].kind, EntryKind::kFile);
  EXPECT_FALSE(ListFolder(root_ + "/missing", entries));
}

TEST_F(FileSystemTest, RemovalReportsFailure) {
  MakeDirs(root_ + "/full");
  std::ofstream(root_ + "/full/f") << "x";
  EXPECT_FALSE(RemoveFolder(root_ + "/full"));  // not empty
  EXPECT_TRUE(RemoveFile(root_ + "/full/f"));
  // The second removal finds nothing, and a missing file counts as a failure.
  EXPECT_FALSE(RemoveFile(root_ + "/full/f"));
  EXPECT_TRUE(RemoveFolder(root_ + "/full"));
}

TEST_F(FileSystemTest, FreeBytesOfAVolumeAndOfNothing) {
  EXPECT_TRUE(FreeBytes(root_).has_value());
  EXPECT_FALSE(FreeBytes(root_ + "/missing").has_value());
  EXPECT_FALSE(FreeBytes("").has_value());
}

}  // namespace
}  // namespace tuvo::platform
