// The log writer (backlog, levels, rotation and the five kept days on the
// clock seam, the debug switch), the text table and profile reader, and the
// device model table with its channel node names and summaries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock/clock.h"
#include "framework/testing/framework_fixture.h"
#include "setup/core/device_models.h"
#include "setup/core/log_file.h"
#include "setup/core/profile_file.h"
#include "setup/core/text_table.h"

namespace tuvo::setup {
namespace {
namespace fs = std::filesystem;

// One day in milliseconds, 86,400,000, the unit in which these tests shift the clock and pick day
// files.
constexpr int64_t kDay = 24LL * 3600 * 1000;

// Deletes whatever an earlier run left, so each test needs its own folder name; two tests sharing
// one would erase each other's files.
fs::path FreshFolder(const std::string& name) {
  const fs::path folder = tuvo::test::TestRoot() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Binary mode keeps line ends as written, which the searches for "\n" rely on. A missing file
// reads as empty text.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(LogFile, ErrorLinesBringTheLastTenLinesBeforeThem) {
  ClockOverride clock;
  // With the clock held by hand, the day file computed below is the same one the writes use, even
  // around midnight.
  Clock::SetManual(true);
  const fs::path folder = FreshFolder("log-backlog");
  std::vector<std::string> alerts;
  CLogFile log(folder, folder, "MaralSetup", [&alerts](const std::string& text) { alerts.push_back(text); });
  // Eleven lines against a backlog of ten: step 1 falls out, and steps 2 to 11 wait until an error
  // line brings them into the file.
  for (int i = 1; i <= 11; ++i) EXPECT_EQ(log.Write(4, "step " + std::to_string(i)), 0);
  const fs::path file = log.DayFile(Clock::WallMs());
  EXPECT_FALSE(fs::exists(file)) << "less important lines alone never reach the file";
  EXPECT_EQ(log.Write(-1, "always"), 0);
  EXPECT_EQ(log.Write(1, "broken"), 0);
  const std::string text = Read(file);
  // The newline matters: a plain "step 1" would also match "step 10" and "step 11".
  EXPECT_EQ(text.find("step 1\n"), std::string::npos);
  const size_t always = text.find("<*> [");
  const size_t block = text.find("<B>\n    <4> [");
  const size_t error = text.find("<1> [");
  ASSERT_NE(always, std::string::npos);
  ASSERT_NE(block, std::string::npos);
  ASSERT_NE(error, std::string::npos);
  // The level -1 line reaches the file by itself, ahead of the backlog block, so it does not
  // release the waiting lines. Only the level 1 line does, and it follows them.
  EXPECT_LT(always, block);
  EXPECT_LT(block, error);
  EXPECT_NE(text.find("] step 2\n    <4>"), std::string::npos);
  EXPECT_NE(text.find("] step 11\n<1> ["), std::string::npos);
  EXPECT_NE(text.find("] broken\n"), std::string::npos);
  EXPECT_TRUE(alerts.empty());
  EXPECT_FALSE(log.Tracing());
}

// Day files are made for one to seven days before the start. After the clock advances one day they
// are two to eight days old, the file written at the start is one day old and the new one is zero.
// Ages 0 to 4 must survive and 5 to 8 must go.
TEST(LogFile, ADayLaterTheRotationKeepsFiveDaysAndDropsTheRest) {
  ClockOverride clock;
  Clock::SetManual(true);
  const fs::path folder = FreshFolder("log-rotate");
  CLogFile log(folder, folder, "MaralSetup", nullptr);
  const int64_t start = Clock::WallMs();
  for (int day = 1; day <= 7; ++day) std::ofstream(log.DayFile(start - day * kDay)) << "old\n";
  std::ofstream(folder / "log_old.txt") << "x\n";
  std::ofstream(folder / "other.txt") << "kept\n";
  EXPECT_EQ(log.Write(1, "today"), 0);
  // This file is already older than the kept range, so its presence shows that the first write did
  // not rotate.
  EXPECT_TRUE(fs::exists(log.DayFile(start - 6 * kDay))) << "no rotation before a whole day passed";

  Clock::Advance(kDay);
  const int64_t now = Clock::WallMs();
  EXPECT_EQ(log.Write(1, "tomorrow"), 0);
  for (int day = 0; day <= 4; ++day) EXPECT_TRUE(fs::exists(log.DayFile(now - day * kDay))) << day;
  for (int day = 5; day <= 8; ++day) EXPECT_FALSE(fs::exists(log.DayFile(now - day * kDay))) << day;
  // The undated log_old.txt is removed as well, while other.txt shows that unrelated files in the
  // folder are left alone.
  EXPECT_FALSE(fs::exists(folder / "log_old.txt"));
  EXPECT_TRUE(fs::exists(folder / "other.txt"));
  const std::string text = Read(log.DayFile(now));
  EXPECT_NE(text.find("<L> ["), std::string::npos);
  // The rotation note comes directly before the line whose write triggered it.
  EXPECT_NE(text.find("] ****************************** LogRotate ******************************\n<1> ["),
            std::string::npos);
}

TEST(LogFile, AFileThatCannotBeWrittenAlertsOnceAndSilencesTheWriter) {
  const fs::path folder = FreshFolder("log-fail");
  // A regular file in the folder's place makes opening fail whatever rights the test runs with,
  // which removed permissions would not guarantee.
  std::ofstream(folder / "blocker") << "a file where the folder should be";
  std::vector<std::string> alerts;
  CLogFile log(folder / "blocker", folder, "MaralSetup", [&alerts](const std::string& text) { alerts.push_back(text); });
  EXPECT_EQ(log.Write(1, "x"), 1);
  EXPECT_EQ(log.Write(1, "y"), 1);
  // Both writes report failure, but the callback has run just once.
  EXPECT_EQ(alerts, std::vector<std::string>{"LogFile Error"});
}

TEST(LogFile, TheDebugSwitchIsReadOnceFromTheProgramsIni) {
  const fs::path folder = FreshFolder("log-trace");
  std::ofstream(folder / "MaralSetup.ini") << "[DEBUG]\r\nTRACE=1\r\n";
  CLogFile log(folder, folder, "MaralSetup", nullptr);
  // Constructing the writer does not read the ini; the first write does. The later change to
  // TRACE=0 therefore has no effect on this instance.
  EXPECT_FALSE(log.Tracing());
  log.Write(4, "x");
  EXPECT_TRUE(log.Tracing());
  std::ofstream(folder / "MaralSetup.ini") << "[DEBUG]\r\nTRACE=0\r\n";
  log.Write(4, "y");
  EXPECT_TRUE(log.Tracing());
}

TEST(TextTable, EntriesSplitAtTheFirstEqualsAndShiftJisIsRead) {
  const fs::path folder = FreshFolder("lng");
  // "設定" in Shift_JIS as a text, CRLF lines, other sections ignored.
  std::ofstream(folder / "MaralSetup.lng", std::ios::binary)
      << "[OTHER]\r\nRES_X=no\r\n[STRING]\r\nRES_X=a=b\r\nRES_EMPTY=\r\nNOEQUALS\r\nRES_SET=\x90\xdd\x92\xe8\r\n"
         "CMN_APP_NAME=Maral Setup\r\n";
  TextTable table;
  table.Load(folder);
  // RES_X also stands in [OTHER], earlier in the file, so a reader that ignored sections could
  // return "no".
  EXPECT_EQ(table.GetResString("RES_X"), "a=b");
  EXPECT_EQ(table.GetResString("RES_SET"), "設定");
  EXPECT_EQ(table.GetResString("NOEQUALS"), "");
  EXPECT_EQ(table.GetResString("RES_MISSING"), "");
  std::string text = "default";
  // A missing key returns false and leaves the caller's default untouched, whereas a key with an
  // empty value counts as found and overwrites it.
  EXPECT_FALSE(table.GetResStringDef("RES_MISSING", text));
  EXPECT_EQ(text, "default");
  EXPECT_TRUE(table.GetResStringDef("RES_EMPTY", text));
  EXPECT_EQ(text, "");
  TextTable none;
  none.Load(folder / "nowhere");
  EXPECT_EQ(none.Size(), 0u);
}

TEST(ProfileFile, IntegersReadLikeTheProfileReader) {
  const fs::path folder = FreshFolder("ini");
  std::ofstream(folder / "P.ini") << "[DEBUG]\nTRACE=  -12abc\nEMPTY=\nWORD=x\n";
  // The empty third argument must still lead to P.ini.
  CProfileFile file(folder, "P", "");
  int32_t value = 99;
  // The section is asked for in lower case although the file has it in capitals. Leading blanks
  // are skipped and reading stops at the first non-digit, so "  -12abc" gives -12.
  EXPECT_GT(file.GetInt("debug", "TRACE", value), 0u);
  EXPECT_EQ(value, -12);
  value = 99;
  // The return value tells the cases apart: an empty value returns 0 and keeps 99, but "x" returns
  // more than 0 and sets the number to 0.
  EXPECT_EQ(file.GetInt("DEBUG", "EMPTY", value), 0u);
  EXPECT_EQ(value, 99);
  EXPECT_GT(file.GetInt("DEBUG", "WORD", value), 0u);
  EXPECT_EQ(value, 0);
  CProfileFile missing(folder, "none", "ini");
  value = 7;
  EXPECT_EQ(missing.GetInt("DEBUG", "TRACE", value), 0u);
  EXPECT_EQ(value, 7);
}

// Positions are pinned along with contents, so inserting or reordering a model breaks this test
// even if lookups by type still work.
TEST(DeviceModels, TableOrderServicesAndGroups) {
  const auto& models = DeviceModels();
  ASSERT_EQ(models.size(), 18u);
  EXPECT_STREQ(models.front().type, "KD-101");
  EXPECT_STREQ(models[16].type, "KD-117");
  EXPECT_STREQ(models.back().service, "tuvo.com.adam-6050");
  EXPECT_EQ(ServiceNode("KD-109"), "tuvo.com.kd-109[0]");
  // Lookup by type is case-sensitive, although the service names are in lower case.
  EXPECT_EQ(FindDeviceModel("kd-109"), nullptr);
  EXPECT_TRUE(FindDeviceModel("KD-107")->highSpeedGroup);
  EXPECT_TRUE(FindDeviceModel("KD-110")->multicastGroup);
  EXPECT_TRUE(FindDeviceModel("KD-111")->audioGroup);
  EXPECT_FALSE(FindDeviceModel("KD-113")->audioGroup);
  EXPECT_TRUE(FindDeviceModel("KD-101")->serialGroup);
  EXPECT_STREQ(FindDeviceModel("KD-106")->defaultPassword, "tb-g948");
  EXPECT_EQ(MotionIdOffset("KD-109"), 3);
  EXPECT_EQ(MotionIdOffset("KD-110"), 1);
  EXPECT_EQ(MotionIdOffset("ADAM"), -1);
}

TEST(DeviceModels, ChannelNodesBothWays) {
  EXPECT_EQ(GetChannelNode("KD-109", 0, 3), "tuvo.com.kd-109[0]/unit[0]/ch[3]");
  EXPECT_EQ(GetChannelNode("ADAM", 2, 5), "tuvo.com.adam-6050[0]/unit[2]/ch[5]");
  // An unknown type leaves the service part empty but still yields the unit and channel parts.
  EXPECT_EQ(GetChannelNode("KD-999", 0, 1), "/unit[0]/ch[1]");
  const struct {
    const char* node;
    const char* type;
    int unit;
    int channel;
  } cases[] = {{"tuvo.com.kd-110[0]/unit[12]/ch[0]", "KD-110", 12, 0},
               {"tuvo.com.kd-110[1]/unit[0]/ch[0]", "kept", 0, 0},
               {"tuvo.com.kd-109[0]/unit[1]/ch[10]", "KD-109", 1, 10},
               {"nonsense", "kept", 0, 0},
               {"", "kept", 0, 0},
               {"a/b/c", "kept", 0, 0}};
  for (const auto& c : cases) {
    std::string type = "kept";
    // Starting from -5 shows that parsing sets both numbers to 0 when the node is not understood,
    // while the type keeps what the caller passed in.
    int unit = -5;
    int channel = -5;
    ParseChannelNode(c.node, type, unit, channel);
    EXPECT_EQ(type, c.type) << c.node;
    EXPECT_EQ(unit, c.unit) << c.node;
    EXPECT_EQ(channel, c.channel) << c.node;
  }
}

// Marks are indexed from 0 but shown from 1, with a dash for each unset place: video {true, false,
// true, false} becomes "1 - 3 -". The number of places depends on the device kind: the camera text
// has one for video and motion and two for alarm.
TEST(DeviceModels, ChannelSummaries) {
  TextTable texts;
  texts.Set("RES_INFO_CH", "CH");
  texts.Set("RES_INFO_MOTION", "MD");
  texts.Set("RES_INFO_ALARM", "AL");
  ChannelMarks marks;
  marks.video = {true, false, true, false};
  marks.motion = {false, false, true, false};
  marks.alarm = {false, true, false, false};
  EXPECT_EQ(MakeEncoderInfo(marks, texts), "[ CH : 1 - 3 - ]  [ MD : - - 3 - ]  [ AL : - 2 - - ]");
  ChannelMarks camera;
  camera.video[0] = true;
  camera.motion[0] = true;
  camera.alarm[1] = true;
  EXPECT_EQ(MakeCameraInfo(camera, texts), "[ CH : 1 ]  [ MD : 1 ]  [ AL : - 2 ]");
  ChannelMarks io;
  // Index 11 appears as 12, and the text runs to 18 places although only two are set.
  io.io[0] = io.io[11] = true;
  EXPECT_EQ(MakeIoInfo(io, texts), "[ AL : 1 - - - - - - - - - - 12 - - - - - - ]");
}

}  // namespace
}  // namespace tuvo::setup
