// Single transfer steps on prepared rows: the frame rate a video input
// needs, alarm and motion ids of the device export, the system settings
// button's sound files, and the database step's time of day.
#include <gtest/gtest.h>

#include "setup/core/property_transfer.h"
#include "setup/core/system_settings.h"
#include "setup/core/text_table.h"
#include "setup/core/tests/setup_fixture.h"

namespace tuvo::setup {
namespace {
namespace fs = std::filesystem;

// Swallows all progress and messages, because these tests call single steps and look only at rows
// and settings. Shift reads as held, the answer that makes a successful full export skip its
// restart script.
class NoUi : public TransferUi {
 public:
  void StartProgress(const std::string&, int) override {}
  void Step(const std::string&) override {}
  void EndProgress() override {}
  void Message(const std::string&) override {}
  bool LeftShiftDown() override { return true; }
};

// Each test starts from newly installed service settings and a working database of its own. A test
// puts in just the rows its step reads, runs that step, then reads the service's settings back
// through Open.
class StepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::InstallServiceSettings();
    ASSERT_EQ(db_.Init(nullptr, &texts_, tuvo::test::TestRoot() / "tmp"), 0);
  }
  TuvoClientSessionProperty Open(const char* service) {
    TuvoClientSessionProperty tree(0, 0, kMakeShared);
    tree.SetTargetNode(BaseString(service), 0, BaseString("localSetting"), BaseString(""), BaseString(""), 10, -1);
    // EXPECT, not ASSERT: gtest's fatal assertions return without a value, which a function with a
    // result cannot do. After a failure here the reads that follow fail as well.
    EXPECT_TRUE(tree.StartProperty(false, false, 2000));
    return tree;
  }
  // A path that cannot be read gives -999, which no test expects, so a missing number cannot pass
  // for a real 0.
  static int Long(TuvoClientSessionProperty& tree, const std::string& path) {
    bool ok = true;
    const int value = tree.GetLong(PathText(path), ok);
    return ok ? value : -999;
  }
  // Keeps a missing field apart from an empty one: "<missing>" for the first, "" for the second.
  // Several checks below expect "", meaning that the field exists and nothing was written into it.
  static std::string Text(TuvoClientSessionProperty& tree, const std::string& path) {
    bool ok = true;
    const char* value = tree.GetStringPtr(PathText(path), ok);
    return ok && value ? value : "<missing>";
  }
  // Declared before db_, which gets its address in Init: members are destroyed in reverse order,
  // so the texts outlive the database.
  TextTable texts_;
  CMaralSDB db_;
  NoUi ui_;
};

TEST_F(StepsTest, DeviceExportWritesRatesIdsTriggersAndAudio) {
  // Unit ids 1, 2 and 5 leave a gap on purpose. The exported list stays dense with three elements,
  // and the third holds id 4, one less than the working database's 5.
  db_.InsertUnit("KD-109", 1, "u1", "198.18.0.1", "", "admin", "pw", "");
  db_.InsertUnit("KD-109", 2, "u2", "198.18.0.2", "", "admin", "pw", "");
  db_.InsertUnit("KD-109", 5, "u5", "198.18.0.5", "", "admin", "pw", "");
  CMaralSDB::Camera cam{.unitType = "KD-109", .unitId = 1, .liveCh = 2, .cameraName = "cam"};
  cam.fps = 5;
  cam.contRec = 1;
  cam.contRecFps = 10;
  // Pre-recording is off, so its rate of 30 must not count. The rates that do are 5 (fps), 10
  // (continuous), 15 (alarm event) and 7 (schedule), and the highest, 15, is expected below.
  cam.preRec = 0;
  cam.preRecFps = 30;
  cam.audioInCh = 1;
  db_.InsertCamera(cam);
  // No recording use is set for this camera and its own fps is 1, so the expected framerate of 3
  // can only come from recFps in SYSTEM_TB.
  CMaralSDB::Camera other{.unitType = "KD-109", .unitId = 1, .liveCh = 4, .cameraName = "other"};
  other.fps = 1;
  db_.InsertCamera(other);
  db_.Query("UPDATE SYSTEM_TB SET recFps=3 WHERE no=0", 0);
  db_.Query("INSERT INTO ALARM_EVENT_TB VALUES (NULL, '', 'a', '', 'cam', '', 0, 0, 0, 15, 0, '', '', 0)", 0);
  db_.Query("INSERT INTO SCHEDULE_TB VALUES (NULL, '', '', 0, '', '', 'rec', '', 'cam', 7, 0)", 0);
  // Two contact inputs and one motion alarm. Inputs 2 and 3 become ids 1 and 2; motion 1 becomes
  // id 4, behind the ids 0 to 3 of the encoder's four inputs.
  db_.InsertAlarm("KD-109", 1, 2, 0, 1, 9, "in2");
  db_.InsertAlarm("KD-109", 1, 3, 0, 2, 9, "in3");
  db_.InsertAlarm("KD-109", 1, 1, 1, -1, 4, "md1");
  CPropertyTransfer transfer(db_, texts_, ui_);
  ASSERT_EQ(transfer.OutputDevice("KD-109", "tuvo.com.kd-109"), 0);

  auto tree = Open("tuvo.com.kd-109");
  EXPECT_EQ(tree.GetSizeOfChildlen(tree.GetId(PathText("/unitList"))), 3);
  EXPECT_EQ(Long(tree, "/unitList/unit[2]/id"), 4);  // unitId 5, gaps kept in the ids only
  EXPECT_EQ(Long(tree, "/unitList/unit[2]"), 2);
  // A path step without an index means the first element, so this is unit[0], the row with unitId
  // 1.
  const std::string u = "/unitList/unit";
  EXPECT_EQ(Long(tree, u + "/jpegChList/ch/id"), 1);
  EXPECT_EQ(Long(tree, u + "/jpegChList/ch/framerate"), 15);  // the alarm event's rate wins
  EXPECT_EQ(Text(tree, u + "/jpegChList/ch/framesize"), "vga");
  EXPECT_EQ(Long(tree, u + "/jpegChList/ch[1]/id"), 3);
  EXPECT_EQ(Long(tree, u + "/jpegChList/ch[1]/framerate"), 3);  // the system's recording rate
  EXPECT_EQ(Long(tree, u + "/alarmChList/ch/id"), 1);
  EXPECT_EQ(Text(tree, u + "/alarmChList/ch/trigger"), "break");
  EXPECT_EQ(Text(tree, u + "/alarmChList/ch[1]/trigger"), "");  // sense 2: no trigger written
  EXPECT_EQ(Long(tree, u + "/alarmChList/ch[2]/id"), 4);          // motion 1 of the encoder
  EXPECT_EQ(Text(tree, u + "/alarmChList/ch[2]/trigger"), "motion");
  EXPECT_EQ(Long(tree, u + "/g711ChList/ch/id"), 11);  // audio in only: 11 and 12
  EXPECT_EQ(Long(tree, u + "/g711ChList/ch[1]/id"), 12);
}

TEST_F(StepsTest, SingleChannelMotionAndTransmissionGroups) {
  db_.InsertUnit("KD-107", 1, "b", "198.18.0.7", "", "admin", "", "");
  CMaralSDB::Camera fast{.unitType = "KD-107", .unitId = 1, .liveCh = 1, .cameraName = "fast"};
  // The same trMode of 1 is set on both models here, but it lands in different fields: "highSpeed"
  // as the KD-107's transmission mode, multicast address and port for the KD-110, whose mode stays
  // empty.
  fast.trMode = 1;
  fast.size = 1;
  db_.InsertCamera(fast);
  // Motion 1 of this model is exported as id 2, where the KD-109 in the test above gets 4: the
  // offset depends on the model.
  db_.InsertAlarm("KD-107", 1, 1, 1, -1, 0, "md");
  db_.InsertUnit("KD-110", 1, "m", "198.18.0.10", "", "admin", "zqv", "");
  CMaralSDB::Camera multi{.unitType = "KD-110", .unitId = 1, .liveCh = 1, .cameraName = "multi"};
  multi.trMode = 1;
  multi.mcIP = "225.0.1.1";
  multi.mcPort = 49152;
  db_.InsertCamera(multi);
  CPropertyTransfer transfer(db_, texts_, ui_);
  ASSERT_EQ(transfer.OutputDevice("KD-107", "tuvo.com.kd-107"), 0);
  ASSERT_EQ(transfer.OutputDevice("KD-110", "tuvo.com.kd-110"), 0);
  auto brev = Open("tuvo.com.kd-107");
  EXPECT_EQ(Text(brev, "/unitList/unit/jpegChList/ch/transmissionMode"), "highSpeed");
  EXPECT_EQ(Text(brev, "/unitList/unit/jpegChList/ch/multicastIp"), "");  // not written
  EXPECT_EQ(Text(brev, "/unitList/unit/jpegChList/ch/framesize"), "qvga");
  EXPECT_EQ(Long(brev, "/unitList/unit/alarmChList/ch/id"), 2);
  auto kd = Open("tuvo.com.kd-110");
  EXPECT_EQ(Text(kd, "/unitList/unit/jpegChList/ch/transmissionMode"), "");
  EXPECT_EQ(Text(kd, "/unitList/unit/jpegChList/ch/multicastIp"), "225.0.1.1");
  EXPECT_EQ(Long(kd, "/unitList/unit/jpegChList/ch/multicastPort"), 49152);
}

// The device service's own sample: its list elements are named after their
// class ("ch"), read by position all the same.
TEST_F(StepsTest, TheEncoderServicesSampleImportsWithItsChannelMarks) {
  // The fixture has already put a configuration of this name into the folder, so without
  // overwrite_existing copy_file would throw.
  fs::copy_file(test::kServices / "com-kd109/sample/conf/tuvo.com.kd-109_config.xml",
                DefaultConfigFolders().conf / "tuvo.com.kd-109_config.xml", fs::copy_options::overwrite_existing);
  fs::copy_file(test::kServices / "com-kd109/sample/setting/tuvo.com.kd-109_setting.xml",
                DefaultConfigFolders().setting / "tuvo.com.kd-109_setting.xml", fs::copy_options::overwrite_existing);
  // Set before the import, because the import builds the chInfo text from these labels.
  texts_.Set("RES_INFO_CH", "CH");
  texts_.Set("RES_INFO_MOTION", "MD");
  texts_.Set("RES_INFO_ALARM", "AL");
  CPropertyTransfer transfer(db_, texts_, ui_);
  ASSERT_EQ(transfer.InputDevice("KD-109", "tuvo.com.kd-109"), 0);
  db_.Query("SELECT * FROM UNIT_TB ORDER BY unitId", 0);
  ASSERT_EQ(db_.GetRowCount(0), 2);
  // The working database counts units from 1 and the service from 0, so 2 and 3 stand for the
  // service's ids 1 and 2.
  EXPECT_EQ(db_.GetValue(0, "unitId", 0), "2");
  EXPECT_EQ(db_.GetValue(1, "unitId", 0), "3");
  EXPECT_EQ(db_.GetValue(0, "password", 0), "kdsample");
  EXPECT_EQ(db_.GetValue(0, "chInfo", 0), "[ CH : 1 2 3 4 ]  [ MD : 1 - - - ]  [ AL : 1 2 - - ]");
}

TEST_F(StepsTest, SoundFilesFollowTheOptionAndQuotesStayData) {
  // One sound sits in alarmSound and the other in beepErrorFileName. Loading must find both,
  // whichever column of a pair is filled.
  db_.Query("UPDATE SYSTEM_TB SET alarmSound='/snd/left.wav', errorSound='', beepErrorFileName='/snd/e.wav' WHERE no=0",
            0);
  SystemSettings shown = LoadSystemSettings(db_, 0);
  EXPECT_EQ(shown.firstSound, "/snd/left.wav");
  EXPECT_EQ(shown.secondSound, "/snd/e.wav");
  // The apostrophe would end a quoted SQL literal if the name were pasted into the statement; it
  // has to come back unchanged.
  shown.systemName = "it's ours";
  // With option 0 the file moves to the beep column, its period becomes 1 and alarmSound is
  // emptied. Option 1 below moves it back and sets the period to 0, so the two columns are never
  // filled together.
  StoreSystemSettings(db_, shown, 0);
  db_.Query("SELECT * FROM SYSTEM_TB", 0);
  EXPECT_EQ(db_.GetValue(0, "alarmSound", 0), "");
  EXPECT_EQ(db_.GetValue(0, "beepEventFileName", 0), "/snd/left.wav");
  EXPECT_EQ(db_.GetValue(0, "beepEventPeriod", 0), "1");
  EXPECT_EQ(db_.GetValue(0, "beepErrorPeriod", 0), "1");
  EXPECT_EQ(db_.GetValue(0, "systemName", 0), "it's ours");

  StoreSystemSettings(db_, shown, 1);
  db_.Query("SELECT * FROM SYSTEM_TB", 0);
  EXPECT_EQ(db_.GetValue(0, "alarmSound", 0), "/snd/left.wav");
  EXPECT_EQ(db_.GetValue(0, "beepEventFileName", 0), "");
  EXPECT_EQ(db_.GetValue(0, "beepEventPeriod", 0), "0");
}

TEST_F(StepsTest, MaintenanceTimeBothWays) {
  CPropertyTransfer transfer(db_, texts_, ui_);
  db_.Query("UPDATE SYSTEM_TB SET dbMaintenance='23:59:00' WHERE no=0", 0);
  ASSERT_EQ(transfer.OutputDatabase(), 0);
  auto tree = Open("tuvo.database.sorn");
  EXPECT_EQ(Long(tree, "/maintenanceHour"), 23);
  EXPECT_EQ(Long(tree, "/maintenanceMinute"), 59);
  // A text that is no time of day leaves the service's time alone.
  db_.Query("UPDATE SYSTEM_TB SET dbMaintenance='soon' WHERE no=0", 0);
  ASSERT_EQ(transfer.OutputDatabase(), 0);
  auto again = Open("tuvo.database.sorn");
  EXPECT_EQ(Long(again, "/maintenanceHour"), 23);
  // The import replaces the unreadable 'soon' with the time the service kept: hour 23 and minute
  // 59 come back as 23:59:00.
  ASSERT_EQ(transfer.InputDatabase(), 0);
  db_.Query("SELECT * FROM SYSTEM_TB", 0);
  EXPECT_EQ(db_.GetValue(0, "dbMaintenance", 0), "23:59:00");
}

}  // namespace
}  // namespace tuvo::setup
