/*
 * Checks the folder paths, the folder creation and the program name. The paths depend on TUVO_ROOT
 * and partly on the working folder, both of which belong to the whole process, so the tests that
 * change them put them back. RootEnv does this for the variable through its scope; the working
 * folder is restored by hand.
 */
#include "platform/folders/folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace tuvo::platform {
namespace {

// Sets TUVO_ROOT for one test and puts the previous value back.
class RootEnv {
 public:
  explicit RootEnv(const char* value) {
    // The old value is copied before the variable is changed, because the pointer from getenv may
    // not outlive setenv or unsetenv.
    if (const char* old = std::getenv("TUVO_ROOT")) saved_ = old;
    if (value == nullptr) {
      unsetenv("TUVO_ROOT");
    } else {
      setenv("TUVO_ROOT", value, 1);
    }
  }
  ~RootEnv() {
    // An empty optional means the variable was not set at all, which is kept apart from being set
    // to an empty text.
    if (saved_) {
      setenv("TUVO_ROOT", saved_->c_str(), 1);
    } else {
      unsetenv("TUVO_ROOT");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(FoldersTest, WithoutRootFoldersAreTheSystemOnes) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    RootEnv env(value);
    EXPECT_EQ(TuvoRoot(), "/");
    EXPECT_EQ(ProgramFolder(), "/opt/tuvo");
    EXPECT_EQ(DataFolder(), "/var/opt/tuvo");
    EXPECT_EQ(SettingsFolder(), "/etc/opt/tuvo/registry");
  }
}

TEST(FoldersTest, RootPrefixesAllThreeAndTheStoreIgnoresTheName) {
  RootEnv env("/tmp/tuvo-root");
  EXPECT_EQ(ProgramFolder(), "/tmp/tuvo-root/opt/tuvo");
  // The literal holds a single backslash, which separates two levels just as "/" does.
  EXPECT_EQ(DataFolder("Acme\\Rec"), "/tmp/tuvo-root/var/opt/Acme/Rec");
  EXPECT_EQ(SettingsFolder(), "/tmp/tuvo-root/etc/opt/tuvo/registry");
}

TEST(FoldersTest, RelativeRootIsMadeAbsolute) {
  RootEnv env("relative/root");
  EXPECT_TRUE(TuvoRoot().is_absolute());
  EXPECT_EQ(TuvoRoot(), std::filesystem::current_path() / "relative/root");
}

// The settings folder is asked for by every read of a setting: it follows
// each change of the root, and a relative root the working folder.
TEST(FoldersTest, SettingsFolderFollowsTheRootAndTheWorkingFolder) {
  // Coming back to the first root shows that the cached path is replaced on each change and that
  // an older one does not linger.
  for (const char* root : {"/tmp/first", "/tmp/second", "/tmp/first"}) {
    RootEnv env(root);
    EXPECT_EQ(SettingsFolder(), std::filesystem::path(root) / "etc/opt/tuvo/registry");
  }
  RootEnv env("relative");
  const std::filesystem::path before = std::filesystem::current_path();
  EXPECT_EQ(SettingsFolder(), before / "relative/etc/opt/tuvo/registry");
  // TUVO_ROOT stays "relative" here and only the working folder moves, so a path cached by the
  // variable's text alone would be wrong.
  std::filesystem::current_path("/tmp");
  EXPECT_EQ(SettingsFolder(), "/tmp/relative/etc/opt/tuvo/registry");
  // Later tests in the same process would otherwise start from /tmp.
  std::filesystem::current_path(before);
}

TEST(FoldersTest, FolderNameFromSettings) {
  RootEnv env(nullptr);
  struct Case {
    const char* name;
    const char* program;
  };
  // Doubled backslashes are C++ escapes, so the name written with four is two separators and no
  // level. "/etc" loses its leading separator and lands below /opt, while a name with ".." is
  // dropped as a whole rather than shortened.
  const Case cases[] = {
      {"Orvane\\Tuvo", "/opt/Orvane/Tuvo"},
      {"Acme/Rec", "/opt/Acme/Rec"},
      {"\\lead\\and\\trail\\", "/opt/lead/and/trail"},
      {"/etc", "/opt/etc"},
      // Names that would leave /opt, or name nothing, give the default.
      {"..", "/opt/tuvo"},
      {"Acme\\..\\..\\etc", "/opt/tuvo"},
      {"", "/opt/tuvo"},
      {"\\\\", "/opt/tuvo"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramFolder(c.name), c.program) << c.name;
  }
}

TEST(FoldersTest, EnsureFolderCreatesParentsAndRefusesAFileInTheWay) {
  // The process id keeps test programs running at the same time out of each other's folder; the
  // removal that follows clears what an earlier run with the same id may have left.
  const std::filesystem::path base = std::filesystem::temp_directory_path() /
                                     ("tuvo-folders-" + std::to_string(getpid()));
  std::filesystem::remove_all(base);
  EXPECT_TRUE(EnsureFolder(base / "a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(base / "a/b/c"));
  EXPECT_TRUE(EnsureFolder(base / "a/b/c")) << "an existing folder is fine";
  std::ofstream(base / "file") << "x";
  // The path exists but is a file, so its existence alone must not count as success.
  EXPECT_FALSE(EnsureFolder(base / "file"));
  EXPECT_FALSE(EnsureFolder(base / "file/below"));
  std::filesystem::remove_all(base);
}

TEST(FoldersTest, BaseNameDropsOnlyATrailingExe) {
  struct Case {
    const char* path;
    const char* name;
  };
  // Dots inside a name are kept, and ".exe" goes only at the very end and only when something
  // stands before it.
  const Case cases[] = {
      {"/opt/tuvo/bin/tuvo.rec", "tuvo.rec"},
      {"/opt/tuvo/bin/tuvo.com.kd-109", "tuvo.com.kd-109"},
      {"/x/My.Prog.exe", "My.Prog"},
      {"/x/tool.exe.bak", "tool.exe.bak"},
      {"/x/Maral", "Maral"},
      {"/x/.exe", ".exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramBaseName(c.path), c.name) << c.path;
  }
}

TEST(FoldersTest, ExecutableBaseNameIsTheRunningProgram) {
  // The expected text is the file name of this test binary, so renaming the build target means
  // changing it here too.
  EXPECT_EQ(ExecutableBaseName(), "tuvo_platform_folders_tests");
}

}  // namespace
}  // namespace tuvo::platform
