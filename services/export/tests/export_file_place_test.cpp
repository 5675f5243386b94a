// The export roots: a client's folder and name never lead out of them.
#include "services/export/export_file_place.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tuvo::exportavi {
namespace {

class ExportFilePlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tuvo-export-place-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    top_ = std::filesystem::canonical(pattern).string();
    root_ = top_ + "/avi";
    other_ = top_ + "/other";
    std::filesystem::create_directories(root_ + "/cams");
    std::filesystem::create_directories(other_);
    std::filesystem::create_directory_symlink(other_, root_ + "/out");      // leads out
    std::filesystem::create_directory_symlink(root_ + "/cams", root_ + "/in");  // stays in
  }
  void TearDown() override { std::filesystem::remove_all(top_); }

  std::string top_, root_, other_;
};

TEST_F(ExportFilePlaceTest, FoldersInsideTheRootsAreMadeOthersRefused) {
  const std::string second = top_ + "/second";
  const std::vector<std::string> roots = {root_, second};
  struct Case {
    std::string client;
    std::string expected;  // empty: refused
  } cases[] = {
      {"", root_},
      {"cams", root_ + "/cams"},
      {"new/deeper", root_ + "/new/deeper"},
      {root_ + "/cams/./day", root_ + "/cams/day"},
      {root_ + "/in/x", root_ + "/cams/x"},
      {second + "/y", second + "/y"},  // a second root, made at the first use
      {root_ + "/../other", ""},
      {"../other", ""},
      {"cams/../../other", ""},
      {root_ + "/out", ""},
      {root_ + "/out/deeper", ""},
      {other_, ""},
      {"/", ""},
      {"/etc", ""},
      {top_, ""},
      {root_ + "x", ""},  // a neighbour sharing the root's name as a prefix
      {"cams/\n", ""},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto folder = ResolveExportFolder(c.client, roots, why);
    if (c.expected.empty()) {
      EXPECT_FALSE(folder.has_value()) << c.client << " gave " << folder.value_or("");
    } else {
      ASSERT_TRUE(folder.has_value()) << c.client << ": " << why;
      EXPECT_EQ(*folder, c.expected);
      EXPECT_TRUE(std::filesystem::is_directory(*folder)) << c.client;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(other_ + "/deeper"));
  EXPECT_FALSE(std::filesystem::exists(top_ + "/avix"));
}

TEST_F(ExportFilePlaceTest, PrefixesAreOneFileNameWord) {
  for (const char* good : {"cam1", "Entrance 2", "a.b", "東口"}) EXPECT_TRUE(IsPlainName(good)) << good;
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "../x", "tab\there", std::string("nul\0x", 5),
                                std::string(201, 'x'), std::string("del\x7f")}) {
    EXPECT_FALSE(IsPlainName(bad)) << bad;
  }
}

TEST_F(ExportFilePlaceTest, TheFileIsNeverALinkAndOnlyTheMadeFileIsRemoved) {
  std::string why;
  // A link in place of the file is refused, its target untouched.
  const std::string target = other_ + "/victim";
  { std::ofstream(target) << "keep"; }
  std::filesystem::create_symlink(target, root_ + "/a.avi");
  ExportFile made;
  EXPECT_EQ(CreateExportFile(root_, "a.avi", made, why), -1);
  EXPECT_EQ(std::filesystem::file_size(target), 4u);

  // An earlier plain file of that name is replaced.
  { std::ofstream(root_ + "/b.avi") << "old"; }
  const int fd = CreateExportFile(root_, "b.avi", made, why);
  ASSERT_GE(fd, 0) << why;
  ::close(fd);
  EXPECT_EQ(std::filesystem::file_size(root_ + "/b.avi"), 0u);
  // Someone else's file put there since is not removed.
  std::filesystem::rename(root_ + "/b.avi", root_ + "/kept.avi");
  { std::ofstream(root_ + "/b.avi") << "theirs"; }
  EXPECT_FALSE(RemoveExportFile(made));
  EXPECT_TRUE(std::filesystem::exists(root_ + "/b.avi"));
  // The made file itself is.
  const int again = CreateExportFile(root_, "c.avi", made, why);
  ASSERT_GE(again, 0);
  ::close(again);
  EXPECT_TRUE(RemoveExportFile(made));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/c.avi"));
}

}  // namespace
}  // namespace tuvo::exportavi
