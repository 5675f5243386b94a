// The settings transfer against the services' own settings files in a
// private TUVO_ROOT: import into the working database, export back, import
// again; the failure numbering; the restart script; the model check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "framework/base/object/program_identity.h"
#include "framework/values/config/config_files.h"
#include "framework/values/cipher/password_hash.h"
#include "framework/values/config/service_control.h"
#include "framework/testing/values_fixture.h"
#include "platform/folders/folders.h"
#include "platform/registry/registry.h"
#include "setup/core/device_models.h"
#include "setup/core/property_transfer.h"
#include "setup/core/text_table.h"
#include "setup/core/tests/setup_fixture.h"

namespace tuvo::setup {
namespace {
namespace fs = std::filesystem;


// Records what the transfer shows, so that tests can check titles, steps and messages. Shift
// starts as not held, so a successful export runs the restart script unless a test sets it.
class FakeUi : public TransferUi {
 public:
  // The parameter hides the member of the same name: total takes the announced number, while the
  // member list is filled by Step.
  void StartProgress(const std::string& title, int steps) override {
    titles.push_back(title);
    total = steps;
    open = true;
  }
  void Step(const std::string& text) override { steps.push_back(text); }
  // Tests read open after a run to see that the progress was closed, also when a step failed.
  void EndProgress() override { open = false; }
  void Message(const std::string& text) override { messages.push_back(text); }
  bool LeftShiftDown() override { return shift; }
  std::vector<std::string> titles, steps, messages;
  int total = 0;
  bool open = false;
  bool shift = false;
};

// Each test gets freshly installed settings and an empty working database. Most tests import
// first, change a row or a file, export, and then read the services' settings or import again into
// a second database.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_ = test::InstallServiceSettings();
    // The 9 skips "RES_INFO_", so each label is the rest of its own key: "RES_INFO_CH" gives "CH".
    // The chInfo texts expected below are built from these labels.
    for (const char* key : {"RES_INFO_CH", "RES_INFO_MOTION", "RES_INFO_ALARM"}) texts_.Set(key, key + 9);
    texts_.Set("RES_PROG_INPUT", "reading");
    texts_.Set("RES_ERR_MODELNAME", "model refused");
    texts_.Set("RES_REBOOT", "restarting");
    ASSERT_EQ(db_.Init(nullptr, &texts_, tuvo::test::TestRoot() / "tmp"), 0);
  }
  static fs::path InstallRestartScript() { return test::InstallRestartScript(); }
  // Every service's settings into the working database and back out, with
  // the restart skipped.
  void ImportAndExport() {
    // Needed even though shift is held further down, since an export that fails runs the script
    // all the same.
    InstallRestartScript();
    CPropertyTransfer transfer(db_, texts_, ui_);
    // A fatal assertion returns from this helper only, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    ASSERT_EQ(transfer.InputProperty(), 0);
    // Stays set after the helper returns, so later exports of the same test skip the restart as
    // well.
    ui_.shift = true;
    ASSERT_EQ(transfer.OutputProperty(), 0);
  }
  // The settings of `service` as the service itself would read them.
  static bool OpenLocal(TuvoClientSessionProperty& tree, const char* service) {
    tree.SetTargetNode(BaseString(service), 0, BaseString("localSetting"), BaseString(""), BaseString(""), 10, -1);
    return tree.StartProperty(false, false, 2000);
  }
  // Every row of every table but the key, sorted: what a round trip keeps.
  static std::multiset<std::string> Dump(CMaralSDB& db, bool withPasswords) {
    // A multiset, so that a row lost from among identical ones still shows as a difference.
    std::multiset<std::string> rows;
    for (const char* table : {"SYSTEM_TB", "SUBNET_TB", "UNIT_TB", "CAMERA_TB", "POSITION_TB", "ALARM_TB",
                              "ALARM_EVENT_TB", "SCHEDULE_TB", "USER_TB"}) {
      db.Query(std::string("SELECT * FROM ") + table, 0);
      for (int r = 0; r < db.GetRowCount(0); ++r) {
        // Starting with the table's name keeps equal looking rows of two tables apart.
        std::string line = table;
        // Result set 0 holds the whole table and gives the count, set 1 holds the one row being
        // written out. Using set 0 here would change the count the loop runs on.
        db.Query(std::string("SELECT * FROM ") + table + " LIMIT 1 OFFSET " + std::to_string(r), 1);
        // The columns of all the tables in one list, so a line also has places for columns its
        // table lacks. The key "no" is left out because a new import may number the rows
        // differently. A new column has to be added here, or a round trip that loses it goes
        // unnoticed.
        for (const char* column : {"unitType", "unitId", "unitName", "ipAddress", "macAddress", "userName", "chInfo",
                                   "liveCh", "assignNo", "audioCh", "audioInCh", "ctrlCh", "cameraName", "cameraType",
                                   "size", "fps", "contRec", "contRecFps", "preRec", "preRecFps", "preRecTime",
                                   "trMode", "mcIP", "mcPort", "exBtn", "exName", "exCommand", "cameraUnitName",
                                   "positionName", "positionId", "pan", "tilt", "zoom", "alarmCh", "alarmType",
                                   "alarmSense", "throughTime", "alarmName", "alarmUnitName", "recTime", "alarmTime",
                                   "recMode", "areaName", "viewName", "posTime", "startTime", "endTime", "repeat",
                                   "termStart", "termEnd", "schType", "schUnitName", "schName", "winAuth",
                                   "authControl", "authPlay", "authRec", "authExport", "networkAddress", "subnetMask",
                                   "maralNo", "maralName", "systemName", "stillDir", "movieDir", "atSeqTime",
                                   "recFps", "searchCount", "recDir", "recKeep", "delStartRemain", "recStopRemain",
                                   "dbKeep", "dbMaintenance", "logKeep", "outputOsLog", "alarmSound", "errorSound",
                                   "beepEventPeriod", "beepEventFileName", "beepErrorPeriod", "beepErrorFileName"}) {
          line += "|" + db.GetValue(0, column, 1);
        }
        // Only on request, because an export turns plain passwords into hashes and the rows would
        // then differ for a good reason.
        if (withPasswords) line += "|" + db.GetValue(0, "password", 1) + "|" + db.GetValue(0, "systemPass", 1);
        rows.insert(line);
      }
    }
    return rows;
  }
  // The first row's value of a query. It runs in result set 0 and so replaces the rows of an
  // earlier db_.Query there; query again before reading those.
  std::string Value(const char* sql, const char* column) {
    db_.Query(sql, 0);
    return db_.GetValue(0, column, 0);
  }

  ConfigFolders folders_;
  // Stands before db_, which is given its address in SetUp, and so is destroyed after it.
  TextTable texts_;
  CMaralSDB db_;
  FakeUi ui_;
};

TEST_F(TransferTest, ImportFillsTheWorkingDatabaseFromEveryService) {
  CPropertyTransfer transfer(db_, texts_, ui_);
  // On failure the text of the last step shown is printed, which tells how far the import got.
  ASSERT_EQ(transfer.InputProperty(), 0) << (ui_.steps.empty() ? "" : ui_.steps.back());
  EXPECT_FALSE(ui_.open);
  EXPECT_EQ(ui_.titles, std::vector<std::string>{"reading"});
  // The announced total and the number of Step calls must agree, or the progress would end short
  // of its end or run past it. A new step has to change both.
  EXPECT_EQ(ui_.total, 26);
  EXPECT_EQ(ui_.steps.size(), 26u);  // 24 steps of the driver, 2 inside the camera registry's

  db_.Query("SELECT * FROM SYSTEM_TB", 0);
  EXPECT_EQ(db_.GetValue(0, "maralNo", 0), "3");
  EXPECT_EQ(db_.GetValue(0, "maralName", 0), "recorder-1");
  // The apostrophe checks that values from the settings reach the database as data, like the
  // quotes in systemName below.
  EXPECT_EQ(db_.GetValue(0, "systemPass", 0), "sys'pass");
  EXPECT_EQ(db_.GetValue(0, "recDir", 0), (platform::DataFolder() / "rec").string());
  EXPECT_EQ(db_.GetValue(0, "recKeep", 0), "30");
  EXPECT_EQ(db_.GetValue(0, "dbKeep", 0), "14");
  EXPECT_EQ(db_.GetValue(0, "dbMaintenance", 0), "03:00:00");
  EXPECT_EQ(db_.GetValue(0, "logKeep", 0), "60");
  EXPECT_EQ(db_.GetValue(0, "outputOsLog", 0), "1");
  EXPECT_EQ(db_.GetValue(0, "systemName", 0), "Gate 'B' monitor");
  EXPECT_EQ(db_.GetValue(0, "stillDir", 0), (platform::DataFolder() / "Maral_Still").string());
  EXPECT_EQ(db_.GetValue(0, "movieDir", 0), "/srv/avi");
  EXPECT_EQ(db_.GetValue(0, "beepEventPeriod", 0), "0");  // no file, whatever the period said
  EXPECT_EQ(db_.GetValue(0, "beepErrorPeriod", 0), "1");

  EXPECT_EQ(Value("SELECT COUNT(*) AS n FROM SUBNET_TB", "n"), "2");
  // Service ids count from 0, the working database from 1.
  db_.Query("SELECT * FROM UNIT_TB WHERE unitType='KD-109'", 0);
  ASSERT_EQ(db_.GetRowCount(0), 1);
  EXPECT_EQ(db_.GetValue(0, "unitId", 0), "2");
  EXPECT_EQ(db_.GetValue(0, "macAddress", 0), "00:00:5e:00:53:01");
  // A group has four places, with a dash where the unit has no such channel: video 1 and 2, no
  // motion, alarm inputs 1 and 2.
  EXPECT_EQ(db_.GetValue(0, "chInfo", 0), "[ CH : 1 2 - - ]  [ MOTION : - - - - ]  [ ALARM : 1 2 - - ]");
  db_.Query("SELECT * FROM UNIT_TB WHERE unitType='ADAM' ORDER BY unitId", 0);
  ASSERT_EQ(db_.GetRowCount(0), 2);
  // The I/O modules have inputs only, so the text has no CH or MOTION group.
  EXPECT_EQ(db_.GetValue(0, "chInfo", 0),
            "[ ALARM : 1 2 - - - - - - - - - - - - - - - - ]");
  db_.Query("SELECT * FROM ALARM_TB WHERE unitType='ADAM' ORDER BY unitId, alarmCh", 0);
  // Two inputs of the first module and one of the second. Sorted by unit and input, row 1 is the
  // first module's second input.
  ASSERT_EQ(db_.GetRowCount(0), 3);
  EXPECT_EQ(db_.GetValue(1, "alarmSense", 0), "1");  // "break"
  EXPECT_EQ(db_.GetValue(0, "throughTime", 0), "200");

  db_.Query("SELECT * FROM CAMERA_TB ORDER BY assignNo", 0);
  ASSERT_EQ(db_.GetRowCount(0), 3);
  EXPECT_EQ(db_.GetValue(0, "cameraName", 0), "Entrance");
  EXPECT_EQ(db_.GetValue(0, "liveCh", 0), "1");
  EXPECT_EQ(db_.GetValue(0, "audioCh", 0), "1");
  EXPECT_EQ(db_.GetValue(0, "preRec", 0), "1");
  EXPECT_EQ(db_.GetValue(2, "unitType", 0), "KD-113");
  // The registry names this camera's source as unit[3]/ch[0] of the KD-113 service. Both count
  // from 0 there, so the row holds unit 4 and control channel 1.
  EXPECT_EQ(db_.GetValue(2, "unitId", 0), "4");
  EXPECT_EQ(db_.GetValue(2, "ctrlCh", 0), "1");
  EXPECT_EQ(Value("SELECT * FROM POSITION_TB", "cameraUnitName"), "gate-cam");
  EXPECT_EQ(Value("SELECT * FROM ALARM_EVENT_TB WHERE cameraName='Entrance'", "alarmUnitName"), "enc-1");
  // An event without a camera position gives an empty name, not a failed import.
  EXPECT_EQ(Value("SELECT * FROM ALARM_EVENT_TB WHERE cameraName='Entrance'", "positionName"), "");

  // The audio copy of the Entrance schedule is not a row of its own.
  db_.Query("SELECT * FROM SCHEDULE_TB ORDER BY no", 0);
  ASSERT_EQ(db_.GetRowCount(0), 2);
  // The export test below shows the other direction: the Entrance schedule, 8 here, is written as
  // "mon-fri".
  EXPECT_EQ(db_.GetValue(0, "repeat", 0), "8");
  EXPECT_EQ(db_.GetValue(0, "schName", 0), "Entrance");
  EXPECT_EQ(db_.GetValue(0, "schUnitName", 0), "enc-1");
  EXPECT_EQ(db_.GetValue(1, "termStart", 0), "12/01");

  db_.Query("SELECT * FROM USER_TB ORDER BY no", 0);
  ASSERT_EQ(db_.GetRowCount(0), 2);
  EXPECT_EQ(db_.GetValue(0, "userName", 0), "b");
  EXPECT_EQ(db_.GetValue(0, "winAuth", 0), "0");  // missing reads as false
  EXPECT_EQ(db_.GetValue(1, "userName", 0), "O'Neil");
  EXPECT_EQ(db_.GetValue(1, "winAuth", 0), "1");
}

// Import, export, import again: the same rows, passwords now stored as the
// services store them (hashes), every written XML well formed.
TEST_F(TransferTest, ExportThenImportGivesTheSameRows) {
  // Shift is not held in this test, so the export really runs the script and its mark must appear.
  const fs::path ran = InstallRestartScript();
  {
    // Import and export each get a transfer object of their own, as in separate runs of the setup,
    // so nothing but the database and the files carries over.
    CPropertyTransfer transfer(db_, texts_, ui_);
    ASSERT_EQ(transfer.InputProperty(), 0);
  }
  // Without passwords: the import brings some in as plain text and the export writes hashes. They
  // are checked one by one at the end.
  const auto before = Dump(db_, false);
  {
    CPropertyTransfer transfer(db_, texts_, ui_);
    ASSERT_EQ(transfer.OutputProperty(), 0);
  }
  EXPECT_EQ(ui_.steps.back(), "restarting");
  EXPECT_TRUE(fs::exists(ran));

  size_t xmlFiles = 0;
  for (const auto& entry : fs::directory_iterator(folders_.setting)) {
    if (entry.path().extension() != ".xml") continue;
    ++xmlFiles;
    // xmllint with --noout only parses, and fails on a file that is not well formed. Names and
    // values with quotes in them make this worth checking.
    EXPECT_TRUE(RunProgram("/usr/bin/xmllint", {"--noout", entry.path().string()}, 20000)) << entry.path();
  }
  // Without this count the loop would also pass on a folder with no XML in it.
  EXPECT_GE(xmlFiles, 20u);

  // A new database, so its rows can come only from the files just written and not from the first
  // import.
  CMaralSDB again;
  ASSERT_EQ(again.Init(nullptr, &texts_, tuvo::test::TestRoot() / "tmp"), 0);
  FakeUi ui;
  {
    CPropertyTransfer transfer(again, texts_, ui);
    ASSERT_EQ(transfer.InputProperty(), 0);
  }
  const auto after = Dump(again, false);
  std::vector<std::string> lost, gained;
  // set_difference needs sorted input, which a multiset gives. Both directions are needed: one
  // finds rows that vanished, the other rows that changed or appeared. A changed row shows up in
  // both.
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(lost));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(gained));
  EXPECT_TRUE(lost.empty() && gained.empty()) << "lost: " << (lost.empty() ? "" : lost.front())
                                              << "\ngained: " << (gained.empty() ? "" : gained.front());

  again.Query("SELECT * FROM USER_TB ORDER BY userName", 0);
  ASSERT_EQ(again.GetRowCount(0), 2);
  // One user came with a plain password, which must now be a hash that still verifies. The other
  // came with a hash, which must return character for character; hashing it again would lock that
  // user out.
  EXPECT_TRUE(again.GetValue(1, "password", 0).starts_with("$y$"));
  EXPECT_TRUE(VerifyPassword("change-me", again.GetValue(1, "password", 0)));
  EXPECT_EQ(again.GetValue(0, "password", 0),
            "$y$j9T$abcdefghijklmnopqrstu.$0123456789abcdefghijklmnopqrstuvwxyzABCDE");  // kept as stored
  again.Query("SELECT * FROM SYSTEM_TB", 0);
  EXPECT_TRUE(VerifyPassword("sys'pass", again.GetValue(0, "systemPass", 0)));
}

TEST_F(TransferTest, ExportWritesTheServicesTrees) {
  ASSERT_NO_FATAL_FAILURE(ImportAndExport());
  // One tree serves the whole test. The helpers below hold it by reference, so they read from the
  // service opened last.
  TuvoClientSessionProperty tree(0, 0, kMakeShared);
  const auto open = [&tree](const char* service) { return OpenLocal(tree, service); };
  const auto text = [&tree](const std::string& path) {
    bool ok = true;
    const char* value = tree.GetStringPtr(PathText(path), ok);
    return ok && value ? std::string(value) : std::string("<missing>");
  };
  const auto number = [&tree](const std::string& path) {
    bool ok = true;
    const int32_t value = tree.GetLong(PathText(path), ok);
    return ok ? value : -999;
  };
  const auto children = [&tree](const char* path) { return tree.GetSizeOfChildlen(tree.GetId(PathText(path))); };

  ASSERT_TRUE(open("tuvo.rec"));
  EXPECT_EQ(text("/recTopNode"), "tuvo.rec[0]");
  ASSERT_EQ(children("/recNodeList"), 4);  // Entrance video and audio, Lobby, Gate
  // Unit 2, channel 1 of the working database becomes unit[1]/ch[0]. The same camera's audio
  // channel 1 becomes ch[10], since audio ids start at 10 on this encoder.
  EXPECT_EQ(text("/recNodeList/recNode/targetNode"), "tuvo.com.kd-109[0]/unit[1]/ch[0]");
  EXPECT_EQ(text("/recNodeList/recNode[1]/targetNode"), "tuvo.com.kd-109[0]/unit[1]/ch[10]");
  EXPECT_EQ(text("/recNodeList/recNode[1]/dataType"), "g711");
  // An element's own value is its position in the list, so the fourth node holds 3.
  EXPECT_EQ(number("/recNodeList/recNode[3]"), 3);

  ASSERT_TRUE(open("tuvo.schedule"));
  // Two rows give three entries, because the Entrance schedule is written once for video and once
  // for audio. The import drops that copy again; otherwise the schedules would grow with each
  // round trip.
  ASSERT_EQ(children("/scheduleList"), 3);
  // The target is the recorder's top node followed by the device's path, so it has to match what
  // was written to tuvo.rec above.
  EXPECT_EQ(text("/scheduleList/schedule[1]/targetNode"), "tuvo.rec[0]/tuvo.com.kd-109[0]/unit[1]/ch[10]");
  EXPECT_EQ(text("/scheduleList/schedule/repeat"), "mon-fri");
  EXPECT_EQ(text("/scheduleList/schedule[2]/repeat"), "all");

  ASSERT_TRUE(open("tuvo.discovery"));
  EXPECT_EQ(number("/unit/cameraLimitMaral"), 16);
  EXPECT_EQ(number("/unit/cameraLimitSorn"), 64);
  EXPECT_EQ(children("/segmentList"), 2);
  // As with the recording nodes, the segment's own value is its position.
  EXPECT_EQ(number("/segmentList/segment[1]"), 1);

  ASSERT_TRUE(open("tuvo.com.kd-109"));
  ASSERT_EQ(children("/unitList"), 1);
  // The list has one element, at position 0, but its id is 1, from unitId 2. Position and id must
  // not be mixed up.
  EXPECT_EQ(number("/unitList/unit/id"), 1);
  EXPECT_EQ(text("/unitList/unit/password"), "kdsim-sample");  // the device needs it in the clear
  EXPECT_EQ(number("/unitList/unit/jpegChList/ch[1]/id"), 1);
  EXPECT_EQ(text("/unitList/unit/jpegChList/ch[1]/name"), "Lobby");
  EXPECT_EQ(number("/unitList/unit/g711ChList/ch/id"), 10);
  // The highest rate a recording use needs: the schedule's 5 beside fps 5.
  EXPECT_EQ(number("/unitList/unit/jpegChList/ch/framerate"), 5);

  ASSERT_TRUE(open("tuvo.camera.maral"));
  EXPECT_EQ(text("/cameraList/camera[2]/live/control/targetNode"), "tuvo.com.kd-113[0]/unit[3]/ch[0]");
  EXPECT_EQ(number("/cameraList/camera[2]/live/control/id"), -1);
  EXPECT_EQ(text("/cameraList/camera[2]/positionList/position/name"), "Gate view");
  // The I/O modules' inputs are written too (the recorder's alarm list).
  EXPECT_EQ(children("/alarmList"), 5);
}

// The I/O modules' service hears of what the setup changed: a deleted module
// is gone from its units, a renamed or re-timed input changes, a module's
// port and poll period (no column of the setup) stay, and the next import
// shows the same.
TEST_F(TransferTest, TheIoModulesServiceGetsTheSetupsModulesAndInputs) {
  InstallRestartScript();
  {
    CPropertyTransfer transfer(db_, texts_, ui_);
    ASSERT_EQ(transfer.InputProperty(), 0);
  }
  // The sample's modules: ids 1 (io-1, inputs 0 and 1) and 2 (io-2, input 0).
  ASSERT_EQ(db_.DeleteUnit("ADAM", 3), 0);
  // Unit 2, input 2 of the working database is the service's unit 1, input 1, so the change is
  // looked for in ch[1] below. The name is bound as a parameter, the sense 0 should come out as
  // "make".
  db_.Query("UPDATE ALARM_TB SET alarmName=?, throughTime=750, alarmSense=0 WHERE unitType='ADAM' AND unitId=2 AND "
            "alarmCh=2",
            {std::string("Rolling gate")}, 0);
  ui_.shift = true;
  {
    CPropertyTransfer transfer(db_, texts_, ui_);
    ASSERT_EQ(transfer.OutputProperty(), 0);
  }
  TuvoClientSessionProperty tree(0, 0, kMakeShared);
  ASSERT_TRUE(OpenLocal(tree, "tuvo.com.adam-6050"));
  bool ok = true;
  const auto number = [&](const char* path) { return tree.GetLong(PathText(path), ok); };
  const auto text = [&](const char* path) {
    const char* value = tree.GetStringPtr(PathText(path), ok);
    return value != nullptr ? std::string(value) : std::string("<missing>");
  };
  // The deleted module must be gone, not left behind as a second element, although the service's
  // settings still listed it before the export.
  ASSERT_EQ(tree.GetSizeOfChildlen(tree.GetId(PathText("/unitList"))), 1);
  EXPECT_EQ(number("/unitList/unit/id"), 1);
  EXPECT_EQ(text("/unitList/unit/name"), "io-1");
  EXPECT_EQ(number("/unitList/unit/port"), 27431);
  EXPECT_EQ(number("/unitList/unit/checkInterval"), 100);
  ASSERT_EQ(tree.GetSizeOfChildlen(tree.GetId(PathText("/unitList/unit/alarmChList"))), 2);
  EXPECT_EQ(text("/unitList/unit/alarmChList/ch/name"), "Back door");
  EXPECT_EQ(number("/unitList/unit/alarmChList/ch[1]/id"), 1);
  EXPECT_EQ(text("/unitList/unit/alarmChList/ch[1]/name"), "Rolling gate");
  EXPECT_EQ(text("/unitList/unit/alarmChList/ch[1]/trigger"), "make");
  EXPECT_EQ(number("/unitList/unit/alarmChList/ch[1]/minInterval"), 750);
  // The service's tree is closed here, before the import below opens the same service again.
  tree.StopProperty(2000);
  tree.ExitTarget(-1);

  // An empty database shows that the new name and the missing module come from the service's
  // settings, not from the rows edited above.
  CMaralSDB again;
  ASSERT_EQ(again.Init(nullptr, &texts_, tuvo::test::TestRoot() / "tmp"), 0);
  {
    CPropertyTransfer transfer(again, texts_, ui_);
    ASSERT_EQ(transfer.InputProperty(), 0);
  }
  again.Query("SELECT * FROM UNIT_TB WHERE unitType='ADAM'", 0);
  ASSERT_EQ(again.GetRowCount(0), 1);
  EXPECT_EQ(again.GetValue(0, "unitName", 0), "io-1");
  again.Query("SELECT * FROM ALARM_TB WHERE unitType='ADAM' AND alarmCh=2", 0);
  ASSERT_EQ(again.GetRowCount(0), 1);
  EXPECT_EQ(again.GetValue(0, "alarmName", 0), "Rolling gate");
}

// The services' own samples as the settings: every field that the export
// leaves to a new list element's template (ports, options) and every field
// it writes is there after import and export, in each kind of list element.
TEST_F(TransferTest, TheServicesSamplesKeepEveryFieldThroughImportAndExport) {
  // A device sample's units are the installation's settings over its
  // shipped configuration, as scripts/run lays them out.
  for (const char* sample :
       {"com-kd109/sample/conf/tuvo.com.kd-109_config.xml", "com-kd109/sample/setting/tuvo.com.kd-109_setting.xml",
        "com-kd109/sample/conf/tuvo.com.kd-113_config.xml", "com-kd109/sample/setting/tuvo.com.kd-113_setting.xml",
        "com-brevlinks/sample/conf/tuvo.com.kd-102_config.xml",
        "com-brevlinks/sample/setting/tuvo.com.kd-102_setting.xml",
        "com-brevlinks/sample/conf/tuvo.com.kd-107_config.xml",
        "com-brevlinks/sample/setting/tuvo.com.kd-107_setting.xml", "rec/sample/conf/tuvo.rec_config.xml",
        "user/sample/conf/tuvo.user_config.xml",
        // The units' cameras: a video input the registry does not name is not exported.
        "camera/sample/setting/tuvo.camera.maral_setting.xml"}) {
    const fs::path file = test::kServices / sample;
    // The sample's own folder decides: ".../sample/setting/x.xml" goes to the setting folder, the
    // others to conf. Both choices are members, so the reference binds to one of them without a
    // copy.
    const fs::path& folder = file.parent_path().filename() == "setting" ? folders_.setting : folders_.conf;
    fs::copy_file(file, folder / file.filename(), fs::copy_options::overwrite_existing);
  }
  ASSERT_NO_FATAL_FAILURE(ImportAndExport());
  TuvoClientSessionProperty tree(0, 0, kMakeShared);
  // One kind of list element and the fields it must have after the export. A field that an export
  // newly writes, or leaves to the template, belongs in these lists.
  struct Element {
    const char* service;
    const char* path;  // the first element of its kind
    std::vector<const char*> fields;
  };
  // Holds fields such as the ports that have no column in the working database. They can be
  // present only if the new element took them from the service's template.
  const std::vector<const char*> unitPorts = {
      "id",       "name",        "ip",         "mac",        "httpPort",    "alarmPort",
      "jpegPort", "g711Port",    "g711InPort", "com1Port",   "com2Port",    "userName",
      "password", "alarmChList", "jpegChList", "g711ChList", "serialChList"};
  const std::vector<const char*> picture = {
      "id", "name", "framesize", "framerate", "transmissionMode", "multicastIp", "multicastPort"};
  const Element elements[] = {
      {"tuvo.com.kd-109", "/unitList/unit", unitPorts},
      {"tuvo.com.kd-109", "/unitList/unit/jpegChList/ch", picture},
      {"tuvo.com.kd-109", "/unitList/unit/alarmChList/ch", {"id", "trigger", "minInterval"}},
      {"tuvo.com.kd-109", "/unitList/unit/g711ChList/ch", {"id", "assured", "lowdelay"}},
      {"tuvo.com.kd-113", "/unitList/unit", unitPorts},
      {"tuvo.com.kd-113", "/unitList/unit/jpegChList/ch", picture},
      {"tuvo.com.kd-107",
       "/unitList/unit",
       {"id", "name", "ip", "mac", "httpPort", "jpegPort", "userName", "password"}},
      {"tuvo.com.kd-107", "/unitList/unit/jpegChList/ch", picture},
      {"tuvo.com.kd-102", "/unitList/unit/jpegChList/ch", picture},
      {"tuvo.rec",
       "/recNodeList/recNode",
       {"targetNode", "dataType", "contRecFramerate", "preRecPeriod", "preRecFramerate"}},
      {"tuvo.user",
       "/userList/user",
       {"name", "password", "winAuth", "authControl", "authPlay", "authRec", "authExport"}},
  };
  for (const Element& e : elements) {
    // Retargets the same tree for each entry, so the entries do not depend on their order.
    tree.SetTargetNode(BaseString(e.service), 0, BaseString("localSetting"), BaseString(""), BaseString(""),
                       10, -1);
    ASSERT_TRUE(tree.StartProperty(false, false, 2000)) << e.service;
    // A negative id means that the path does not exist. Without the element itself its field
    // checks would all fail too, so the test stops here and names the path.
    ASSERT_GE(tree.GetId(PathText(e.path)), 0) << e.service << e.path;
    // Only the presence of a field is checked, not its value.
    for (const char* field : e.fields) {
      EXPECT_GE(tree.GetId(PathText(std::string(e.path) + "/" + field)), 0)
          << e.service << e.path << "/" << field;
    }
  }
}

// Failures are numbered by step from 101; the import stops at the first.
TEST_F(TransferTest, AFailedImportStepGivesItsNumberAndStops) {
  // A sample of the steps in their order. The device cases run one above the model's own number,
  // as KD-101 gives 102 and KD-117 gives 118; the I/O modules and the other services follow from
  // 119.
  const struct {
    const char* missing;
    int code;
  } cases[] = {{"tuvo.discovery", 101}, {"tuvo.com.kd-101", 102}, {"tuvo.com.kd-105", 106},
               {"tuvo.com.kd-117", 118}, {"tuvo.com.adam-6050", 119}, {"tuvo.camera.maral", 120},
               {"tuvo.rec", 121}, {"tuvo.play", 122}, {"tuvo.database.sorn", 123},
               {"tuvo.eventlog.local", 124}, {"tuvo.schedule", 125}, {"tuvo.user", 126}, {"Maralviewer", 127}};
  for (const auto& c : cases) {
    const fs::path config = folders_.conf / (std::string(c.missing) + "_config.xml");
    const fs::path aside = config.string() + ".aside";
    // A service without its configuration file cannot be read, which makes exactly this step fail.
    fs::rename(config, aside);
    CMaralSDB db;
    ASSERT_EQ(db.Init(nullptr, &texts_, tuvo::test::TestRoot() / "tmp"), 0);
    FakeUi ui;
    CPropertyTransfer transfer(db, texts_, ui);
    // EXPECT, not ASSERT, so that the file is put back even when the code is wrong. Otherwise the
    // next cases would stop at this step too.
    EXPECT_EQ(transfer.InputProperty(), c.code) << c.missing;
    EXPECT_FALSE(ui.open);
    fs::rename(aside, config);
    // Step 106 lies before the registry's 120, so an empty CAMERA_TB proves that the import
    // stopped instead of going on after the failure.
    if (c.code == 106) {  // the camera registry was never read
      db.Query("SELECT * FROM CAMERA_TB", 0);
      EXPECT_EQ(db.GetRowCount(0), 0);
    }
  }
}

TEST_F(TransferTest, AnotherModelIsRefusedWith999AndOneMessage) {
  // Another case, a trailing blank and an empty name: the model must match exactly.
  for (const char* model : {"Maral(pivel)", "Maral(Pivel) ", ""}) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the import reads it.
    std::ofstream(folders_.conf / "tuvo_config.xml")
        << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<values><unit><modelName value=\"" << model
        << "\"/></unit></values>\r\n";
    CMaralSDB db;
    ASSERT_EQ(db.Init(nullptr, &texts_, tuvo::test::TestRoot() / "tmp"), 0);
    FakeUi ui;
    CPropertyTransfer transfer(db, texts_, ui);
    // Lies outside the step numbers, so a refused model cannot be taken for a failed step.
    EXPECT_EQ(transfer.InputProperty(), 999) << model;
    EXPECT_EQ(ui.messages, std::vector<std::string>{"model refused"});
    db.Query("SELECT * FROM SUBNET_TB", 0);
    // No subnet row: the refusal comes before the first step stores anything.
    EXPECT_EQ(db.GetRowCount(0), 0);
  }
}

// A class template that cannot hold what the export writes (the schedule's
// was empty) would save entries without their fields: the step fails
// before it saves, and the service's settings stay as they were.
TEST_F(TransferTest, AnIncompleteClassTemplateFailsTheStepBeforeItSaves) {
  InstallRestartScript();
  {
    CPropertyTransfer transfer(db_, texts_, ui_);
    ASSERT_EQ(transfer.InputProperty(), 0);
  }
  const fs::path config = folders_.conf / "tuvo.schedule_config.xml";
  // Read and written as binary, so that line ends and encoding stay as they are and only the
  // template changes.
  std::ifstream in(config, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t from = text.find("<schedule type=\"long\" value=\"0\">");
  // The end of the closing tag, so that the whole element is replaced. If the opening tag is not
  // found this value is meaningless, and the assertion below stops the test before it is used.
  const size_t to = text.find("</schedule>", from) + std::string("</schedule>").size();
  ASSERT_NE(from, std::string::npos);
  text.replace(from, to - from, "<schedule/>");
  std::ofstream(config, std::ios::binary) << text;
  ui_.shift = true;
  {
    CPropertyTransfer transfer(db_, texts_, ui_);
    // The schedule has 124 in the export but 125 in the import, because the export handles the I/O
    // modules last instead of before the camera registry.
    EXPECT_EQ(transfer.OutputProperty(), 124);
  }
  // The fixture installs no schedule setting, so a file in either format could only come from this
  // export.
  EXPECT_FALSE(fs::exists(folders_.setting / "tuvo.schedule_setting.xml"));
  EXPECT_FALSE(fs::exists(folders_.setting / "tuvo.schedule_setting.cfg"));
}

// One system password: the hash the services check comes in, goes back
// unchanged, and a password typed anew leaves as a hash in the setting and
// in discovery's settings; never as a text.
TEST_F(TransferTest, TheSystemPasswordIsTheStoredHashBothWays) {
  InstallRestartScript();
  const std::string key = InstallationSettingsKey();
  const std::string stored = HashPassword("gate-7");
  // Stored before the import, which should prefer it as it stands and not turn it into anything
  // else.
  ASSERT_TRUE(platform::SetString(key, "systemPassword", stored).ok());
  {
    CPropertyTransfer transfer(db_, texts_, ui_);
    ASSERT_EQ(transfer.InputProperty(), 0);
  }
  db_.Query("SELECT * FROM SYSTEM_TB", 0);
  EXPECT_EQ(db_.GetValue(0, "systemPass", 0), stored);
  ui_.shift = true;
  {
    CPropertyTransfer transfer(db_, texts_, ui_);
    ASSERT_EQ(transfer.OutputProperty(), 0);
  }
  std::string now;
  ASSERT_TRUE(platform::GetString(key, "systemPassword", now).ok());
  EXPECT_EQ(now, stored);  // unchanged, not hashed again
  // Plain text, as if typed in the setup. The export has to tell it from a stored hash by its
  // form. Shift is still held, so no restart runs.
  db_.Query("UPDATE SYSTEM_TB SET systemPass='new-1' WHERE no=0", 0);
  {
    CPropertyTransfer transfer(db_, texts_, ui_);
    ASSERT_EQ(transfer.OutputProperty(), 0);
  }
  ASSERT_TRUE(platform::GetString(key, "systemPassword", now).ok());
  // The first check tells that the value has the form of a hash, the second that it belongs to the
  // typed password.
  EXPECT_TRUE(IsPasswordHash(now));
  EXPECT_TRUE(VerifyPassword("new-1", now));
  TuvoClientSessionProperty discovery(0, 0, kMakeShared);
  discovery.SetTargetNode(BaseString("tuvo.discovery"), 0, BaseString("localSetting"), BaseString(""), BaseString(""),
                          10, -1);
  ASSERT_TRUE(discovery.StartProperty(false, false, 2000));
  bool ok = true;
  // Discovery must hold the very hash that the registry holds, not a second one made from the same
  // password.
  const char* written = discovery.GetStringPtr(PathText("/users/_user[1]/password"), ok);
  EXPECT_EQ(std::string(written != nullptr ? written : ""), now);
  // Goes through the whole settings folder, whatever the format, so plain text written by some
  // other step is found too.
  for (const auto& entry : fs::directory_iterator(folders_.setting)) {
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("new-1"), std::string::npos) << entry.path();
  }
  // InstallServiceSettings empties folders and does not touch this value, so it is removed here
  // for the tests that follow.
  platform::DeleteValue(key, "systemPassword");
}

// A restart that is missing or fails leaves the services on their old
// settings: the installer is told, and the log says which script.
TEST_F(TransferTest, AMissingOrFailingRestartIsShown) {
  texts_.Set("RES_ERR_REBOOT", "not restarted");
  const fs::path script = test::BinFolder() / "RestartService.sh";
  {
    CPropertyTransfer transfer(db_, texts_, ui_);
    ASSERT_EQ(transfer.InputProperty(), 0);
  }
  // No error if the script is not there, as remove then just returns false.
  fs::remove(script);
  {
    CPropertyTransfer transfer(db_, texts_, ui_);
    // Still 0: the settings were written, so a restart that did not happen is reported as a
    // message and not as a failed export.
    EXPECT_EQ(transfer.OutputProperty(), 0);
  }
  EXPECT_EQ(ui_.messages, std::vector<std::string>{"not restarted"});
  std::ofstream(script) << "#!/bin/sh\nexit 1\n";
  // The owner's execute permission is needed, or this would test a script that cannot start
  // instead of one that returns 1.
  fs::permissions(script, fs::perms::owner_all);
  // Cleared so that the next comparison sees the messages of one export only.
  ui_.messages.clear();
  {
    CPropertyTransfer transfer(db_, texts_, ui_);
    EXPECT_EQ(transfer.OutputProperty(), 0);
  }
  EXPECT_EQ(ui_.messages, std::vector<std::string>{"not restarted"});
  // Overwrites the failing script with one that works; the same export must now show nothing.
  InstallRestartScript();
  ui_.messages.clear();
  {
    CPropertyTransfer transfer(db_, texts_, ui_);
    EXPECT_EQ(transfer.OutputProperty(), 0);
  }
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(TransferTest, AFailedExportStepRestartsWhatWasWrittenAndShiftSkipsTheRestart) {
  const fs::path ran = InstallRestartScript();
  CPropertyTransfer transfer(db_, texts_, ui_);
  ASSERT_EQ(transfer.InputProperty(), 0);

  // With this file aside the export fails in the middle: the event log comes before the schedule
  // and is written, the users come after it and are not. The restart makes the written part take
  // effect.
  fs::rename(folders_.conf / "tuvo.schedule_config.xml", folders_.conf / "aside");
  ui_.shift = true;  // held or not: a failure restarts
  EXPECT_EQ(transfer.OutputProperty(), 124);
  EXPECT_TRUE(fs::exists(ran));
  EXPECT_TRUE(fs::exists(folders_.setting / "tuvo.user_setting.xml") == false);
  EXPECT_TRUE(fs::exists(folders_.setting / "tuvo.eventlog.local_setting.xml"));
  fs::rename(folders_.conf / "aside", folders_.conf / "tuvo.schedule_config.xml");

  // The mark of the failed run has to go, or the check after the next export would find it.
  fs::remove(ran);
  ui_.steps.clear();
  // Same transfer object and shift still held, but this run succeeds, so the script must not run
  // and its step must not be shown.
  EXPECT_EQ(transfer.OutputProperty(), 0);
  EXPECT_FALSE(fs::exists(ran));
  EXPECT_TRUE(std::find(ui_.steps.begin(), ui_.steps.end(), "restarting") == ui_.steps.end());

  fs::rename(folders_.conf / "tuvo.com.kd-117_config.xml", folders_.conf / "aside");
  // The device steps have the same numbers in both directions: KD-117 is 118 here as in the
  // import.
  EXPECT_EQ(transfer.OutputProperty(), 118);
  fs::rename(folders_.conf / "aside", folders_.conf / "tuvo.com.kd-117_config.xml");
  // The I/O modules' service comes after the viewer, so the others keep their codes.
  fs::rename(folders_.conf / "tuvo.com.adam-6050_config.xml", folders_.conf / "aside");
  // The last step of the export, where the import has 119 for the same service. The file may stay
  // aside, since the next SetUp rebuilds the folder.
  EXPECT_EQ(transfer.OutputProperty(), 127);
}

}  // namespace
}  // namespace tuvo::setup
