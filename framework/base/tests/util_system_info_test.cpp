/*
 * Checks the system information object against a real settings store and a real folder tree under
 * the test root. Tests write values through the platform registry calls, then read them back
 * through a handle or an implementation made directly, so lookup, range limits and path building
 * run together. Settings outlive the objects that read them, which is why the fixture clears them
 * after each test. Slot 0 supplies a working implementation, while slot 5 has none and shows the
 * fallback answers.
 */
#include "framework/base/system/util_system_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/clock/clock.h"
#include "framework/base/object/program_identity.h"
#include "framework/testing/framework_fixture.h"
#include "platform/registry/registry.h"

namespace tuvo {
namespace {

namespace fs = std::filesystem;

class SystemInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureCoreSetup(); }
  // Without this, a stored "path" or system name would carry over into the next test and change
  // the folders or the name it expects.
  void TearDown() override {
    platform::DeleteKey(ProgramSettingsKey());
    platform::DeleteValue(InstallationSettingsKey(), UtilSystemInfoWin::kSystemNameSetting);
  }
};

TEST_F(SystemInfoTest, ProgramNameKeyAndFolders) {
  UtilSystemInfo info(0);
  ASSERT_TRUE(info.HasImplementation());
  EXPECT_EQ(info.GetModuleName(false).Str(), "tuvo_base_tests");
  EXPECT_TRUE(info.GetModuleName(true).Str().ends_with("/tuvo_base_tests"));
  const std::string root = test::TestRoot().string();
  EXPECT_EQ(info.GetDataPath().Str(), root + "/var/opt/tuvo/");
  EXPECT_EQ(info.GetConfPath().Str(), root + "/opt/tuvo/conf/");
  // This conf folder lies under var/opt and is not the one GetConfPath returns, which lies under
  // opt.
  EXPECT_TRUE(fs::is_directory(root + "/var/opt/tuvo/conf"));
  EXPECT_TRUE(fs::is_directory(root + "/var/opt/tuvo/log"));
  EXPECT_EQ(ProgramSettingsKey(), "SOFTWARE\\Orvane\\Tuvo\\tuvo_base_tests\\conf");
}

TEST_F(SystemInfoTest, SettingsTakeDefaultAndAreHeldToTheRange) {
  UtilSystemInfo info(0);
  const std::string key = "software\\ORVANE\\tuvo\\tuvo_base_tests\\CONF";  // keys match in any case
  ASSERT_TRUE(platform::SetDword(key, "Probe.low", 5).ok());
  // The store holds an unsigned 0xFFFFFFFF; it has to come back as signed -1, which lies within
  // -90 to 60 and so is returned unchanged.
  ASSERT_TRUE(platform::SetDword(key, "Probe.negative", static_cast<uint32_t>(-1)).ok());
  ASSERT_TRUE(platform::SetDword(key, "Probe.high", 100).ok());
  ASSERT_TRUE(platform::SetString(key, "Probe.text", "12").ok());
  struct Case {
    const char* name;
    int32_t def, minimum, maximum, expected;
  };
  const Case cases[] = {
      {"Probe.missing", 70, 0, 60, 60},  // the default is held to the range too
      {"Probe.missing", 30, 0, 60, 30},
      {"Probe.low", 50, 10, 60, 10},
      {"Probe.negative", 0, -90, 60, -1},
      {"Probe.high", 0, 0, 60, 60},
      {"probe.HIGH", 0, 0, 1000, 100},   // names match in any case
      {"Probe.text", 7, 0, 60, 7},       // not a number: the default
  };
  for (const Case& c : cases) {
    EXPECT_EQ(info.GetRegValue(c.name, c.def, c.minimum, c.maximum), c.expected) << c.name;
  }
  // Every read sees the store as it is now.
  ASSERT_TRUE(platform::SetDword(key, "Probe.low", 40).ok());
  EXPECT_EQ(info.GetRegValue("Probe.low", 50, 10, 60), 40);
}

TEST_F(SystemInfoTest, PathSettingOfNineteenCharactersReplacesTheFolderName) {
  // The escaped backslash counts as one character, so the length is 4 + 1 + 13 = 18; one more
  // digit makes 19 and a second makes 20.
  const std::string nineteen = "Acme\\RecordersXY19";
  ASSERT_EQ(nineteen.size(), 18u);
  const std::string accepted = nineteen + "9";   // 19 characters
  const std::string refused = accepted + "0";    // 20 characters
  const std::string root = test::TestRoot().string();
  ASSERT_TRUE(platform::SetString(ProgramSettingsKey(), "path", accepted).ok());
  {
    UtilSystemInfoWin info(0);
    // The backslash in the setting becomes a folder separator, so the value yields two nested
    // folders.
    EXPECT_EQ(info.GetDataPath().Str(), root + "/var/opt/Acme/RecordersXY199/");
    EXPECT_EQ(info.GetConfPath().Str(), root + "/opt/Acme/RecordersXY199/conf/");
    EXPECT_TRUE(fs::is_directory(root + "/var/opt/Acme/RecordersXY199/log"));
  }
  // At 20 characters the setting is ignored as a whole, not cut to 19, and the usual folder name
  // returns.
  ASSERT_TRUE(platform::SetString(ProgramSettingsKey(), "path", refused).ok());
  UtilSystemInfoWin info(0);
  EXPECT_EQ(info.GetDataPath().Str(), root + "/var/opt/tuvo/");
}

TEST_F(SystemInfoTest, TickTimeStartsBelowZero) {
  ClockOverride clock;
  // With the clock held still, exact values can be compared: -120001 + 1000 = -119001.
  Clock::SetManual(true);
  UtilSystemInfoWin info(0);
  EXPECT_EQ(info.GetTickTime(), -120001);
  Clock::Advance(1000);
  EXPECT_EQ(info.GetTickTime(), -119001);
}

TEST_F(SystemInfoTest, TemporaryFilesAreNewPrivateAndInTheLogFolder) {
  UtilSystemInfo info(0);
  const std::string first = info.CreateTmpFileName().Str();
  const std::string second = info.CreateTmpFileName().Str();
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    // parent_path drops the trailing slash, so it is put back before comparing.
    EXPECT_EQ(fs::path(name).parent_path().string() + "/", test::TestRoot().string() + "/var/opt/tuvo/log/");
    EXPECT_TRUE(name.ends_with("-tuvo.tmp")) << name;
    EXPECT_EQ(fs::file_size(name), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    // The mask removes the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    fs::remove(name);
  }
  struct stat folder {};
  ASSERT_EQ(::stat((test::TestRoot() / "var/opt/tuvo/log").c_str(), &folder), 0);
  // 022 selects the write bits of group and others; their read bits are not checked.
  EXPECT_EQ(folder.st_mode & 022, 0u) << "nobody else may add names to the log folder";
}

TEST_F(SystemInfoTest, SystemNameComesFromTheSettingWithThePassedNameAsDefault) {
  UtilSystemInfoWin info(0);
  EXPECT_STREQ(info.GetSystemName(), "plex7");
  info.SetSystemName(nullptr);
  EXPECT_STREQ(info.GetSystemName(), "plex7");
  info.SetSystemName("qv5hw");
  EXPECT_STREQ(info.GetSystemName(), "qv5hw");
  ASSERT_TRUE(platform::SetString(InstallationSettingsKey(), "systemName", "k3y9z").ok());
  // The same name is passed as before, but the stored setting now wins over it.
  info.SetSystemName("qv5hw");
  EXPECT_STREQ(info.GetSystemName(), "k3y9z");
  UtilSystemInfoWin fresh(0);
  EXPECT_STREQ(fresh.GetSystemName(), "k3y9z");
}

TEST_F(SystemInfoTest, HandleWithoutImplementationAnswersDefaults) {
  UtilSystemInfo info(5);  // no such slot
  EXPECT_FALSE(info.HasImplementation());
  // The answer is 0, not the passed default of 1, because no implementation is there to apply it.
  EXPECT_EQ(info.GetRegValue("x", 1, 0, 9), 0);
  EXPECT_EQ(info.GetTickTime(), 0);
  EXPECT_EQ(info.CreateTmpFileName().Str(), "");
  EXPECT_STREQ(info.GetSystemName(), "");
}

}  // namespace
}  // namespace tuvo
