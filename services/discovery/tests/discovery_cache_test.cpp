/*
 * Tests the export of the discovery cache on real files. The fixture loads one small tree with
 * users and passwords and gives each test an empty folder; the tests export the tree, then check
 * the file's text, its mode and what is left after a failed export.
 */
#include "services/discovery/discovery_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "framework/testing/values_fixture.h"
#include "framework/values/tree/util_values_io.h"

namespace tuvo::discovery {
namespace {

namespace fs = std::filesystem;

// Holds a password under two names, adminPassword and password, so that a filter on the exact name
// alone would let secret1 through.
constexpr const char* kTree =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values>\r\n"
    "<unit><groupNum type=\"long\" value=\"1\"/><name value=\"unit-a\"/>"
    "<adminPassword value=\"secret1\"/></unit>\r\n"
    "<users><user><name value=\"op\"/><hash value=\"h\"/></user></users>\r\n"
    "<serviceList type=\"list\" class=\"_service\"><_service><name value=\"tuvo.rec\"/>"
    "<ip value=\"198.18.0.2\"/><port type=\"long\" value=\"10800\"/><group type=\"long\" value=\"1\"/>"
    "<password value=\"secret2\"/></_service></serviceList>\r\n"
    "</values>\r\n";

class DiscoveryCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureValuesSetup();
    // The process id keeps test processes that run at the same time out of each other's folders.
    folder_ = test::TestRoot() / ("cache-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    tree_ = UtilValues(0, kValuesTree, kMakeShared);
    UtilValuesIO io(0, 0, kMakeOwning);
    ASSERT_TRUE(io.LoadMemory(tree_, kTree));
    // Guards the tests against a tree that loaded without nodes, where every check for a left-out
    // value would pass for nothing.
    ASSERT_GT(tree_.GetSizeOfChildlen(0), 0);
  }
  void TearDown() override {
    // One test takes the write permission away; without giving it back, remove_all could not empty
    // the folder.
    fs::permissions(folder_, fs::perms::owner_all);
    fs::remove_all(folder_);
  }
  std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder_;
  UtilValues tree_;  // made once the factories exist
};

TEST_F(DiscoveryCacheTest, TheCacheLeavesOutUsersAndPasswordsAndIsReadableByTheGroupOnly) {
  const fs::path file = folder_ / kCacheFileName;
  ASSERT_TRUE(ExportCache(tree_, file, 1, 0));
  const std::string text = Read(file);
  EXPECT_NE(text.find("tuvo.rec"), std::string::npos);
  EXPECT_NE(text.find("unit-a"), std::string::npos);
  // Looks for the values and the element names, since an emptied element would still show which
  // accounts or passwords exist. "Password" with a capital catches adminPassword.
  for (const char* gone : {"secret1", "secret2", "<users", "Password", "<password"}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  }
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // No temporary file may stay beside the cache after a successful export.
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  // The source tree keeps what the cache leaves out.
  EXPECT_GT(tree_.GetId(PathText("/users")), 0);
  // The written cache reads back with the service list intact.
  UtilValues back(0, kValuesTree, kMakeOwning);
  UtilValuesIO io(0, 0, kMakeOwning);
  ASSERT_TRUE(io.Import(back, BaseString(file.c_str())));
  EXPECT_EQ(back.GetLong(PathText("/serviceList/_service[0]/port")), 10800);
}

TEST_F(DiscoveryCacheTest, AFolderThatCannotBeWrittenFailsTheExportAndKeepsTheOldFile) {
  const fs::path file = folder_ / kCacheFileName;
  ASSERT_TRUE(ExportCache(tree_, file, 1, 0));
  const std::string before = Read(file);
  // A conf "folder" that is a file fails for every user, root included.
  std::ofstream(folder_ / "notafolder") << "x";
  EXPECT_FALSE(ExportCache(tree_, folder_ / "notafolder" / kCacheFileName, 3, 1));
  // Read and search permission stay, so the old file can still be opened for the comparison at the
  // end while new files cannot be created.
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(folder_.c_str(), W_OK) == 0) GTEST_SKIP() << "this user writes into read-only folders (root)";
  EXPECT_FALSE(ExportCache(tree_, file, 3, 1));
  EXPECT_EQ(Read(file), before);
}

}  // namespace
}  // namespace tuvo::discovery
