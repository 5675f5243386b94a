// Devices: the registration dialog's address checks and type list, the rows
// a registration, a change and a deletion write, unit ids never reused, the
// limit of 64, the serial camera positions, and the main window with every
// page in place.
#include <QAbstractButton>
#include <QComboBox>

#include "setup/dialogs/tests/dialog_fixture.h"
#include "setup/dialogs/unit_camera_dlg.h"
#include "setup/dialogs/unit_encoder_dlg.h"
#include "setup/dialogs/unit_pages.h"

namespace tuvo::setup::test {
namespace {

using R = CUnitRegDlg;
using Table = std::vector<std::vector<std::string>>;

// The helpers and members the tests use without declaring them, such as AddUnit, MakePage, Rows,
// messages, answer, options and dialogsRun, come from DialogTest. This class adds only the step
// that fills in the registration dialog.
class UnitTest : public DialogTest {
 protected:
  // The registration dialog gets `ip` and the type at `typeIndex`.
  void RegisterWith(CUnitListDlg& page, const std::string& ip, int typeIndex) {
    // The callback runs later, when OnRegister opens a dialog, so it holds copies of ip and
    // typeIndex; references would dangle once this method has returned. It does not look at which
    // dialog it is given, so it suits tests that answer the device step through page->editDevice.
    // A test that lets the device dialog open has to tell the two apart, as the KD-102 test does.
    RunDialogsWith(page, [ip, typeIndex](SetupDialog& d) {
      d.Controls().SetText(R::kIpAddress, ip);
      d.Controls().SetComboIndex(R::kType, typeIndex);
    });
  }
};

TEST_F(UnitTest, RegistrationDialogChecksTheAddressInOrder) {
  AddUnit("KD-109", 1, "enc", {});  // 198.18.0.1
  const std::pair<std::string, std::string> cases[] = {
      {"", "RES_ERR_IP"},
      {"198.18.0.010", "RES_ERR_IP_STRUCTURE"},
      {"198.18.0", "RES_ERR_IP_STRUCTURE"},
      {"198.18.0.256", "RES_ERR_IP_STRUCTURE"},
      {"198.18.0.1", "RES_ERR_IP_EXIST"},
      {"198.18.0.10", ""},
  };
  for (const auto& [ip, key] : cases) {
    messages.clear();
    // The marker text shows that a refused dialog leaves its result targets alone; an empty string
    // could not be told from a cleared result. Both strings are declared before the dialog that
    // gets their addresses, so they outlive it.
    std::string gotIp = "untouched", gotType = "untouched";
    R dialog(*app);
    dialog.SetResultTargets(&gotIp, &gotType);
    ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
    dialog.Controls().SetText(R::kIpAddress, ip);
    dialog.Controls().SetComboIndex(R::kType, 2);
    dialog.OnOK();
    EXPECT_EQ(messages, key.empty() ? std::vector<std::string>{} : std::vector<std::string>{key}) << ip;
    EXPECT_EQ(gotIp, key.empty() ? ip : "untouched");
    EXPECT_EQ(gotType, key.empty() ? "KD-103" : "untouched");
    if (key.empty()) Shot(dialog, "device-registration");
  }
  R dialog(*app);
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  // Other tests choose a type by its position in this list: 0 is KD-101, 1 is KD-102, 8 is KD-109
  // and 12 is KD-113. The position cannot be worked out from the model number, as 14 is KD-116 and
  // not KD-115. A type inserted in the middle shifts the later positions and breaks those tests.
  EXPECT_EQ(dialog.Types().size(), 16u);
  EXPECT_EQ(dialog.Types()[14], "KD-116");
}

TEST_F(UnitTest, PageWritesTheRowsOfARegistrationAndAChange) {
  AddUnit("KD-110", 7, "old", {"old"});
  auto page = MakePage<CUnitListDlg>();
  // The page counts on from the highest id it is given. With 7 here, the first registration gets
  // 8, and the one after the deletion gets 9 although 8 is free again by then.
  page->SetMaxUnitId(7);
  // A single-channel KD-101 whose serial port 2 drives a KR-301, with both alarm inputs and motion.
  page->editDevice = [](DeviceSettings& d) {
    EXPECT_EQ(d.password, "");  // the KD-101's default
    EXPECT_EQ(d.video[0].mcIP, "225.0.1.1");
    d.unitName = "Lobby";
    d.video[0].audioCh = 1;
    // The values are the use flag, the name, the sense and the through time. This entry comes back
    // below as alarmCh 1, alarmType 0, alarmSense 1, throughTime 200.
    d.alarm[0] = {1, "Lobby AL1", 1, 200};
    d.alarm[1] = {1, "Lobby AL2", 0, 0};
    d.motion[0] = {1, "Lobby MD"};
    // Index 1 is port 2, which is why the camera row below has ctrlCh 2 and takes KR-301 as its
    // cameraType instead of KD-101.
    d.serial[1] = {1, 4, "KR-301", 0};
    return true;
  };
  RegisterWith(*page, "198.18.0.50", 0);
  page->OnRegister();
  EXPECT_EQ(page->LastUnitId(), 8);
  EXPECT_EQ(app->IsUnitModified(), 1);
  EXPECT_EQ(Rows("SELECT * FROM CAMERA_TB WHERE unitId=8",
                 {"unitType", "liveCh", "audioCh", "ctrlCh", "cameraName", "cameraType", "fps", "mcIP", "mcPort"}),
            (Table{{"KD-101", "1", "1", "2", "Lobby", "KR-301", "10", "225.0.1.1", "49152"}}));
  // alarmType 0 marks an alarm input and 1 a motion alarm. Sorting by type first puts the motion
  // row last although its channel is 1. A motion row has no sense or time of its own and is stored
  // with -1 and 0.
  EXPECT_EQ(Rows("SELECT * FROM ALARM_TB WHERE unitId=8 ORDER BY alarmType, alarmCh",
                 {"alarmCh", "alarmType", "alarmSense", "throughTime", "alarmName"}),
            (Table{{"1", "0", "1", "200", "Lobby AL1"}, {"2", "0", "0", "0", "Lobby AL2"}, {"1", "1", "-1", "0", "Lobby MD"}}));
  EXPECT_EQ(Column(page->List(), 1), (std::vector<std::string>{"old", "Lobby"}));
  // Column 0 is the row's running number, not the unit id: units 7 and 8 show as 1 and 2.
  EXPECT_EQ(Column(page->List(), 0), (std::vector<std::string>{"1", "2"}));

  // The change dialog sees what was stored: port 2 in use with the KR-301 at position 4.
  page->List().Select(1);
  page->editDevice = [](DeviceSettings& d) {
    EXPECT_EQ(d.mode, 1);
    EXPECT_EQ(d.serial[1].use, 1);
    EXPECT_EQ(d.serial[1].device, 4);
    EXPECT_EQ(d.alarm[0].throughTime, 200);
    d.unitName = "Hall";
    // Clearing a use flag takes the stored row away rather than marking it, so of the three alarm
    // rows just "Lobby AL1" is left after the change.
    d.alarm[1].use = 0;
    d.motion[0].use = 0;
    return true;
  };
  page->OnModify();
  EXPECT_EQ(Rows("SELECT * FROM UNIT_TB WHERE unitId=8", {"unitName", "ipAddress"}), (Table{{"Hall", "198.18.0.50"}}));
  // The callback sets unitName alone; on this single-channel device the camera's name has to
  // follow it.
  EXPECT_EQ(Rows("SELECT * FROM CAMERA_TB WHERE unitId=8", {"cameraName"}), (Table{{"Hall"}}));
  EXPECT_EQ(Rows("SELECT * FROM ALARM_TB WHERE unitId=8", {"alarmName"}), (Table{{"Lobby AL1"}}));
  EXPECT_EQ(page->List().Text(1, 1), "Hall");
  Shot(*page, "device-list");

  // Deleting asks first; the new last row is selected; ids are not reused.
  answer = false;
  // No row is selected again here, so this relies on OnModify leaving the changed row selected.
  // With the question answered by no, both rows must stay.
  page->OnDelete();
  EXPECT_EQ(page->List().Count(), 2);
  answer = true;
  page->OnDelete();
  EXPECT_EQ(page->List().Count(), 1);
  EXPECT_EQ(page->List().Selected(), 0);
  EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM CAMERA_TB WHERE unitId=8", {"n"}), (Table{{"0"}}));
  page->editDevice = [](DeviceSettings& d) {
    d.unitName = "Dome";
    return true;
  };
  RegisterWith(*page, "198.18.0.51", 12);  // KD-113
  page->OnRegister();
  EXPECT_EQ(page->LastUnitId(), 9);
  // A KD-113 has no external camera to name, so its row holds its own type with ctrlCh 1. The
  // whole of POSITION_TB is compared next, which also shows that the deleted unit 8 left no
  // position behind.
  EXPECT_EQ(Rows("SELECT * FROM CAMERA_TB WHERE unitId=9", {"cameraType", "ctrlCh"}), (Table{{"KD-113", "1"}}));
  EXPECT_EQ(Rows("SELECT * FROM POSITION_TB", {"cameraUnitName", "cameraName", "positionName", "positionId"}),
            (Table{{"Dome", "Dome", "HOME", "0"}}));
}

// Imported devices may have no name, and unit ids repeat across device
// types: a row opens, changes and deletes the unit of its own type and id.
TEST_F(UnitTest, RowsAreTheirUnitsEvenWithoutNamesOrWithRepeatedIds) {
  AddUnit("KD-110", 1, "", {"cam a"});
  AddUnit("KD-113", 1, "", {"cam b"});
  AddUnit("KD-109", 2, "", {"cam c"});
  auto page = MakePage<CUnitListDlg>();
  page->SetMaxUnitId(2);
  ASSERT_EQ(page->List().Count(), 3);
  // The row is searched for by its type in column 3, so the test does not depend on how the list
  // sorts units without names.
  int row = -1;
  for (int i = 0; i < page->List().Count(); ++i) {
    if (page->List().Text(i, 3) == "KD-113") row = i;
  }
  ASSERT_GE(row, 0);
  page->List().Select(row);
  std::string opened;
  page->editDevice = [&opened](DeviceSettings& d) {
    opened = d.unitType + " " + d.video[0].cameraName;
    d.ipAddress = "198.18.0.99";
    return true;
  };
  page->OnModify();
  EXPECT_EQ(opened, "KD-113 cam b");
  EXPECT_EQ(Rows("SELECT * FROM UNIT_TB ORDER BY unitType", {"unitType", "ipAddress"}),
            (Table{{"KD-109", "198.18.0.2"}, {"KD-110", "198.18.0.1"}, {"KD-113", "198.18.0.99"}}));
  EXPECT_EQ(page->List().Text(row, 2), "198.18.0.99");
  page->List().Select(row);
  page->OnDelete();
  EXPECT_EQ(Rows("SELECT * FROM UNIT_TB ORDER BY unitType", {"unitType"}), (Table{{"KD-109"}, {"KD-110"}}));
  EXPECT_EQ(Rows("SELECT * FROM CAMERA_TB ORDER BY cameraName", {"cameraName"}), (Table{{"cam a"}, {"cam c"}}));
}

TEST_F(UnitTest, EncoderInputsFollowTheirUseFlags) {
  auto page = MakePage<CUnitListDlg>();
  page->editDevice = [](DeviceSettings& d) {
    EXPECT_EQ(d.video[3].mcIP, "239.255.0.11");
    d.unitName = "enc";
    // The third value is stored as size, so input 1 gets 2 and input 2 gets 0 in the camera rows
    // below.
    d.video[0] = {1, "cam1", 2, 0, 0, 0, "239.255.0.1", 50002};
    d.video[1] = {1, "cam2", 0, 0, 0, 0, "239.255.0.3", 50006};
    // The last value is the input counted from 0, so 1 means input 2. Index 0 is port 1, which
    // gives input 2 ctrlCh 1 and KP-205, while input 1, with no port, gets ctrlCh 0 and "unknown".
    d.serial[0] = {1, 3, "KP-205", 1};  // drives input 2
    d.motion[2] = {1, "md3"};           // input 3 is not in use
    return true;
  };
  RegisterWith(*page, "198.18.0.60", 8);
  page->OnRegister();
  EXPECT_EQ(Rows("SELECT * FROM CAMERA_TB ORDER BY liveCh", {"liveCh", "ctrlCh", "cameraType", "size"}),
            (Table{{"1", "0", "unknown", "2"}, {"2", "1", "KP-205", "0"}}));
  EXPECT_EQ(Rows("SELECT * FROM ALARM_TB", {"alarmCh", "alarmType"}), (Table{{"3", "1"}}));
  page->List().Select(0);
  page->editDevice = [](DeviceSettings& d) {
    EXPECT_EQ(d.serial[0].channel, 1);
    EXPECT_EQ(d.serial[0].device, 3);
    // Taking input 1 out of use removes its row, but input 2 keeps liveCh 2: the number is the
    // physical input and is not closed up.
    d.video[0].use = 0;
    return true;
  };
  page->OnModify();
  EXPECT_EQ(Rows("SELECT * FROM CAMERA_TB", {"liveCh"}), (Table{{"2"}}));
  EXPECT_TRUE(Rows("SELECT * FROM ALARM_TB", {"alarmCh"}).empty());  // the first change drops the orphan motion row
  // The second argument chooses the list that is searched, and -1 means that the list does not
  // hold the camera. KP-210 is at 3 in one list and absent from the other, so a position has no
  // meaning without its list.
  EXPECT_EQ(CUnitListDlg::SerialIndex("KP-208", false), 3);
  EXPECT_EQ(CUnitListDlg::SerialIndex("KP-210", false), -1);
  EXPECT_EQ(CUnitListDlg::SerialIndex("KP-210", true), 3);
}

TEST_F(UnitTest, SixtyFourUnitsDisableRegistrationEvenWhenCancelled) {
  for (int i = 1; i <= 64; ++i) AddUnit("KD-110", i, "u" + std::to_string(i), {});
  auto page = MakePage<CUnitListDlg>();
  // A page that opens on 64 units still has the button enabled. The limit takes effect at the end
  // of OnRegister, and it has to do so on the cancelled path as well.
  EXPECT_TRUE(page->Controls().IsEnabled(SetupPage::kRegister));
  page->runDialog = [](SetupDialog&) { return SetupDialog::kIdCancel; };
  page->OnRegister();
  EXPECT_FALSE(page->Controls().IsEnabled(SetupPage::kRegister));
  // Deleting the last row, index 63, leaves 63 units. The button must come back, and the selection
  // moves to the new last row, 62.
  page->List().Select(63);
  page->OnDelete();
  EXPECT_TRUE(page->Controls().IsEnabled(SetupPage::kRegister));
  EXPECT_EQ(page->List().Selected(), 62);
}

using C = CUnitCameraDlg;

// A device's own password may be longer than a typed one may be; a change
// that leaves it alone keeps it, also where the type hides the box.
TEST_F(UnitTest, AStoredDevicePasswordPassesAChangeUntouched) {
  for (const char* type : {"KD-103", "KD-110", "KD-109"}) {
    SCOPED_TRACE(type);
    // Each pass adds unit id 1 again and compares whole tables, so the rows of the previous type
    // have to go first.
    Db().Query("DELETE FROM UNIT_TB", 0);
    Db().Query("DELETE FROM CAMERA_TB", 0);
    AddUnit(type, 1, "dev", {"dev"});
    // The stored text has 14 characters, while nine typed ones are refused below. It is written
    // straight to the table because the dialog would not accept it.
    Db().Query("UPDATE UNIT_TB SET password='kd-sample-2026'", 0);
    auto page = MakePage<CUnitListDlg>();
    // Without a callback the device dialog is confirmed just as it opened, which is the case of a
    // user who leaves the password alone.
    RunDialogsWith(*page, nullptr);
    page->List().Select(0);
    messages.clear();
    page->OnModify();
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(Rows("SELECT * FROM UNIT_TB", {"password"}), (Table{{"kd-sample-2026"}}));
    // Typed anew, the limit holds.
    RunDialogsWith(*page, [type](SetupDialog& d) {
      // The encoder dialog has its own control id for the password. The type is turned into a
      // std::string because == on two char pointers would compare addresses, not text.
      d.Controls().SetText(std::string(type) == "KD-109" ? CUnitEncoderDlg::kPassword : C::kPassword, "123456789");
    });
    page->OnModify();
    EXPECT_EQ(messages, std::vector<std::string>{"RES_ERR_PASS_LEN"});
  }
}

TEST_F(UnitTest, SingleChannelDialogTestsItsFieldsInOrder) {
  AddUnit("KD-110", 1, "taken", {"taken"}, {"used alarm"});
  Db().Query("UPDATE CAMERA_TB SET trMode=2, mcIP='239.0.0.9', mcPort=5000", 0);
  options["MULTICAST_VIEWER"] = 1;  // shows the unicast/multicast choice of a KD-110
  struct Case {
    int id;
    std::string value, key;
  };
  const std::string n33(33, 'n');
  // Each case changes one field of a form that is otherwise valid, so the single message can be
  // traced to it. The last entry sets the address the form already has, which proves that the
  // unchanged form passes.
  const Case cases[] = {
      {C::kIp, "", "RES_ERR_IP"},
      {C::kIp, "198.18.0.01", "RES_ERR_IP_STRUCTURE"},
      {C::kUser, "ninechars", "RES_ERR_USERNAME_LEN"},
      {C::kUser, "a\"", "RES_ERR_PROHIBIT_CHAR"},
      {C::kPassword, "123456789", "RES_ERR_PASS_LEN"},
      {C::kUnitName, "", "RES_ERR_UNITNAME"},
      {C::kUnitName, n33, "RES_ERR_UNITNAME_LEN"},
      {C::kAlarm1Name, "", "RES_ERR_ALNAME"},
      {C::kAlarm2Name, "cam AL1", "RES_ERR_AL_EXIST"},
      {C::kThrough1, "30001", "RES_ERR_THTIME"},
      {C::kMcIp, "239.00.0.1", "RES_ERR_MC_IP"},
      {C::kMcPort, "0", "RES_ERR_MC_PORT"},
      {C::kIp, "198.18.0.1", "RES_ERR_IP_EXIST"},
      {C::kUnitName, "taken", "RES_ERR_UNIT_EXIST"},
      {C::kMcIp, "239.0.0.9", "RES_ERR_MC_IP_EXIST"},
      {C::kMcPort, "5000", "RES_ERR_MC_PORT_EXIST"},
      {C::kAlarm1Name, "used alarm", "RES_ERR_AL_EXIST_ANOTHER"},
      {C::kMcIp, "239.0.0.1", ""},
  };
  for (const Case& k : cases) {
    messages.clear();
    DeviceSettings d;
    d.unitType = "KD-110";
    d.ipAddress = "198.18.0.77";
    d.video[0] = {1, "", 0, 0, 0, 2, "239.0.0.1", 6000};
    C dialog(*app, d);
    ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
    ControlSet& c = dialog.Controls();
    // The unit name has to be set before OnAlarmUse, which builds the default alarm name from it:
    // "cam" gives "cam AL1". The case that types "cam AL1" for alarm 2 collides with that default.
    c.SetText(C::kUnitName, "cam");
    c.SetChecked(C::kAlarm1, true);
    // This dialog counts alarms from 1, whereas the encoder dialog's OnAlarmUse counts from 0:
    // there, 2 fills in AL3.
    dialog.OnAlarmUse(1);
    EXPECT_EQ(c.Text(C::kAlarm1Name), "cam AL1");
    c.SetChecked(C::kAlarm2, true);
    dialog.OnAlarmUse(2);
    if (k.id == C::kUser) c.Show(C::kUser, true);
    c.SetText(k.id, k.value);
    dialog.OnOK();
    EXPECT_EQ(messages, k.key.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.key}) << k.value;
    if (k.key.empty()) Shot(dialog, "single-channel-device");
  }
  EXPECT_TRUE(C::IsMulticastAddress("239.0.0.1"));
  // The first number must lie in the IPv4 multicast range, 224 to 239, so 223 and 240 are just
  // outside it. The other three have a missing part, a letter and a part above 255.
  for (const char* bad : {"240.0.0.1", "223.1.1.1", "239.0.0", "239.a.0.1", "239.0.0.256"}) {
    EXPECT_FALSE(C::IsMulticastAddress(bad)) << bad;
  }
  // A KD-115 expects kd114 in both the script and the page name, so the path must not be built
  // from the type's own number. A type without such a page gets the bare address.
  EXPECT_EQ(C::WebAddress("KD-115", "198.18.0.9"), "http://198.18.0.9/cgi-bin/kd114display.cgi?kd114networkbasic.html");
  EXPECT_EQ(C::WebAddress("KD-102", "198.18.0.9"), "http://198.18.0.9");
}

TEST_F(UnitTest, RegisteringAKd102GoesThroughTheSingleChannelDialog) {
  auto page = MakePage<CUnitListDlg>();
  // OnRegister opens two dialogs in a row and this callback gets both. The cast picks out the
  // registration dialog; whatever is not one is treated as the device dialog, whose names start as
  // the address in brackets.
  RunDialogsWith(*page, [](SetupDialog& dialog) {
    if (auto* reg = dynamic_cast<R*>(&dialog)) {
      reg->Controls().SetText(R::kIpAddress, "198.18.0.5");
      reg->Controls().SetComboIndex(R::kType, 1);
      return;
    }
    ControlSet& c = dialog.Controls();
    EXPECT_EQ(c.Text(C::kUnitName), "[198.18.0.5]");
    EXPECT_EQ(c.Text(C::kCameraName), "[198.18.0.5]");
    c.SetText(C::kUnitName, "Porch");
    c.SetChecked(C::kMotion, true);
  });
  page->OnRegister();
  EXPECT_EQ(Rows("SELECT * FROM UNIT_TB", {"unitType", "unitName", "ipAddress", "userName"}),
            (Table{{"KD-102", "Porch", "198.18.0.5", "admin"}}));
  EXPECT_EQ(Rows("SELECT * FROM ALARM_TB", {"alarmName", "alarmType"}), (Table{{"Porch RES_MOTION", "1"}}));
  EXPECT_EQ(dialogsRun, 2);
}

// A PTZ camera ticked on a new device's serial port, its list left as it
// opens, is the list's first camera: the port never goes to the services
// without a camera type.
TEST_F(UnitTest, ATickedSerialPortStartsOnTheFirstCameraOfItsList) {
  // click() toggles the button and emits its signals, so the dialog's own handlers run as they do
  // for a user. The cast is unchecked, so the id must belong to a button.
  const auto click = [](ControlSet& c, int id) { static_cast<QAbstractButton*>(c.Ctl(id))->click(); };
  const struct {
    int typeIndex;
    std::function<void(ControlSet&)> tick;
  } cases[] = {
      {0, [&click](ControlSet& c) { click(c, C::kSerial1); }},  // KD-101
      {8, [&click](ControlSet& c) {                              // KD-109: input 1 and the port assigned to it
         click(c, CUnitEncoderDlg::kUse[0]);
         click(c, CUnitEncoderDlg::kSerialUse[0]);
       }},
  };
  for (const auto& k : cases) {
    Db().Query("DELETE FROM CAMERA_TB", 0);
    auto page = MakePage<CUnitListDlg>();
    RunDialogsWith(*page, [&k](SetupDialog& dialog) {
      if (auto* reg = dynamic_cast<R*>(&dialog)) {
        reg->Controls().SetText(R::kIpAddress, "198.18.0." + std::to_string(60 + k.typeIndex));
        reg->Controls().SetComboIndex(R::kType, k.typeIndex);
        return;
      }
      k.tick(dialog.Controls());
    });
    page->OnRegister();
    EXPECT_EQ(Rows("SELECT * FROM CAMERA_TB", {"liveCh", "ctrlCh", "cameraType"}), (Table{{"1", "1", "RES_CAMERA_KP-202"}}))
        << "type " << k.typeIndex;
  }
}

}  // namespace
}  // namespace tuvo::setup::test

namespace tuvo::setup::test {
namespace {

using E = CUnitEncoderDlg;

TEST_F(UnitTest, EncoderDialogFillsNamesAndTestsInOrder) {
  AddUnit("KD-110", 1, "taken", {"used cam"}, {"used alarm"});
  struct Case {
    std::function<void(ControlSet&)> change;
    std::string key;
  };
  const Case cases[] = {
      {[](ControlSet& c) { c.SetText(E::kIp, ""); }, "RES_ERR_IP"},
      {[](ControlSet& c) { c.SetText(E::kUnitName, ""); }, "RES_ERR_UNITNAME"},
      {[](ControlSet& c) { c.SetText(E::kCamera[1], ""); }, "RES_ERR_CAMNAME"},
      {[](ControlSet& c) { c.SetText(E::kCamera[1], "[198.18.0.9] CH1"); }, "RES_ERR_CAM_EXIST"},
      {[](ControlSet& c) { c.SetText(E::kAlarmName[2], std::string(33, 'a')); }, "RES_ERR_ALNAME_LEN"},
      {[](ControlSet& c) { c.SetText(E::kAlarmName[2], "[198.18.0.9] CH1 RES_MOTION"); }, "RES_ERR_AL_EXIST"},
      {[](ControlSet& c) { c.SetText(E::kThrough[2], "30001"); }, "RES_ERR_THTIME"},
      {[](ControlSet& c) {
         // Index 2 assigns port 1 to input 3, but the loop below puts just inputs 1 and 2 in use.
         c.SetChecked(E::kSerialUse[0], true);
         c.SetComboIndex(E::kAssign[0], 2);
       },
       "RES_ERR_UNUSECAMERA"},
      {[](ControlSet& c) {
         // Both ports are ticked and their assignment lists left as they open, which points them
         // at the same input.
         c.SetChecked(E::kSerialUse[0], true);
         c.SetChecked(E::kSerialUse[1], true);
       },
       "RES_ERR_SAMECAMERA"},
      {[](ControlSet& c) { c.SetText(E::kIp, "198.18.0.1"); }, "RES_ERR_IP_EXIST"},
      {[](ControlSet& c) { c.SetText(E::kUnitName, "taken"); }, "RES_ERR_UNIT_EXIST"},
      {[](ControlSet& c) { c.SetText(E::kCamera[1], "used cam"); }, "RES_ERR_CAM_EXIST_ANOTHER"},
      {[](ControlSet& c) { c.SetText(E::kAlarmName[2], "used alarm"); }, "RES_ERR_AL_EXIST_ANOTHER"},
      {[](ControlSet&) {}, ""},
  };
  for (const Case& k : cases) {
    messages.clear();
    DeviceSettings d;
    d.unitType = "KD-109";
    d.ipAddress = "198.18.0.9";
    d.video[0].trMode = 2;  // comes back as 0 outside the multicast-viewer mode
    E dialog(*app, d);
    ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
    ControlSet& c = dialog.Controls();
    EXPECT_EQ(c.Text(E::kUnitName), "[198.18.0.9]");
    // Two inputs in use are the least that lets one camera name repeat another, and input 3 stays
    // free for the case of a port on an unused input.
    for (int ch : {0, 1}) {
      c.SetChecked(E::kUse[ch], true);
      dialog.OnVideoUse(ch);
    }
    EXPECT_EQ(c.Text(E::kCamera[1]), "[198.18.0.9] CH2");
    c.SetChecked(E::kMotion[0], true);
    c.SetChecked(E::kAlarmUse[2], true);
    dialog.OnAlarmUse(2);
    EXPECT_EQ(c.Text(E::kAlarmName[2]), "[198.18.0.9] AL3");
    // The change comes after the handlers have filled in the default names, so they cannot
    // overwrite it.
    k.change(c);
    dialog.OnOK();
    EXPECT_EQ(messages, k.key.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.key}) << k.key;
    if (k.key.empty()) {
      EXPECT_EQ(dialog.d.video[0].trMode, 0);
      Shot(dialog, "encoder-device");
    }
  }
}

TEST_F(UnitTest, EncoderAudioIsOneChannelAndMulticastTakesDefaults) {
  options["MULTICAST_VIEWER"] = 1;
  options["ExMode"] = 2;
  DeviceSettings d;
  d.unitType = "KD-109";
  d.ipAddress = "198.18.0.9";
  d.video[3].use = 1;
  d.video[3].cameraName = "four";
  for (DeviceSettings::Video& v : d.video) v.use = 1;
  E dialog(*app, d);
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  ControlSet& c = dialog.Controls();
  // Each input's transfer mode picked as the installer picks it, in its own list.
  const std::pair<const char*, const char*> defaults[] = {
      {"239.255.0.1", "50002"}, {"239.255.0.3", "50006"}, {"239.255.0.6", "50010"}, {"239.255.0.11", "50014"}};
  // Qt emits activated for a user's choice but not for setCurrentIndex, so the signal is sent by
  // hand to reach the dialog's handler. A control that is no combo box gives false, which lets the
  // caller fail with a message instead of using a null pointer.
  const auto pick = [&c](int ch, int entry) {
    auto* combo = qobject_cast<QComboBox*>(c.Ctl(E::kTrMode[ch]));
    if (combo == nullptr) return false;
    combo->setCurrentIndex(entry);
    emit combo->activated(entry);
    return true;
  };
  for (int ch = 0; ch < 4; ++ch) {
    ASSERT_TRUE(pick(ch, 1)) << "input " << ch + 1 << " has no transfer mode list of its own";
    EXPECT_TRUE(c.IsShown(E::kMcIp[ch])) << ch + 1;
    EXPECT_EQ(c.Text(E::kMcIp[ch]), defaults[ch].first) << ch + 1;
    EXPECT_EQ(c.Text(E::kMcPort[ch]), defaults[ch].second) << ch + 1;
    EXPECT_FALSE(c.IsEnabled(E::kVga[ch])) << ch + 1;
    // The list entry is not the stored value: entry 1 stands for trMode 2. A dialog opened on
    // stored settings has to map it back, which the second dialog below checks.
    EXPECT_EQ(dialog.d.video[static_cast<size_t>(ch)].trMode, 2) << ch + 1;
  }
  // Going back to entry 0 hides the multicast address but keeps its text.
  ASSERT_TRUE(pick(3, 0));
  EXPECT_FALSE(c.IsShown(E::kMcIp[3]));
  EXPECT_EQ(c.Text(E::kMcIp[3]), "239.255.0.11");
  // An encoder stored with multicast on an input shows it so.
  DeviceSettings stored = d;
  stored.video[1].trMode = 2;
  stored.video[1].mcIP = "239.255.0.3";
  stored.video[1].mcPort = 50006;
  E again(*app, stored);
  ASSERT_TRUE(again.CreateModeless(nullptr, again.DefaultRect()));
  EXPECT_EQ(again.Controls().ComboIndex(E::kTrMode[1]), 1);
  EXPECT_TRUE(again.Controls().IsShown(E::kMcIp[1]));
  EXPECT_EQ(again.d.video[1].trMode, 2);

  options["MULTICAST_VIEWER"] = 0;
  E plain(*app, d);
  ASSERT_TRUE(plain.CreateModeless(nullptr, plain.DefaultRect()));
  for (int ch : {0, 2, 3}) {
    plain.Controls().SetChecked(E::kUse[ch], true);
    plain.OnVideoUse(ch);
    plain.Controls().SetChecked(E::kAudio[ch], true);
  }
  // Inputs 1, 3 and 4 all have audio ticked by now, which SetChecked allows. The call for input 3,
  // index 2, has to clear the other two and keep its own.
  plain.OnAudio(2, false);
  EXPECT_FALSE(plain.Controls().Checked(E::kAudio[0]));
  EXPECT_TRUE(plain.Controls().Checked(E::kAudio[2]));
  EXPECT_FALSE(plain.Controls().Checked(E::kAudio[3]));
}

// An I/O module's row is not edited as a camera: the change shows why and
// leaves its unit, its summary and its eighteen inputs as they are.
TEST_F(UnitTest, AnIoModuleRowIsRefusedAndKeptWhole) {
  // The summary has 18 places, one per input, each showing its number or a dash: 1, 2, nine
  // dashes, 12 and six more dashes. The alarm rows added below match the three numbers.
  const std::string summary = "[ RES_INFO_ALARM : 1 2 - - - - - - - - - 12 - - - - - - ]";
  Db().InsertUnit("ADAM", 2, "io-1", "198.18.0.40", "", "", "", summary);
  for (int ch : {1, 2, 12}) Db().InsertAlarm("ADAM", 2, ch, 0, 0, 0, "input " + std::to_string(ch));
  auto page = MakePage<CUnitListDlg>();
  page->List().Select(0);
  bool opened = false;
  // The callback accepts the change as well as noting the call, so if the page did open the row,
  // the edit would go through and the row checks below could catch it.
  page->editDevice = [&opened](DeviceSettings&) { return opened = true; };
  page->OnModify();
  EXPECT_FALSE(opened);
  EXPECT_EQ(messages, std::vector<std::string>{"RES_ERR_IO_MODULE"});
  EXPECT_EQ(Rows("SELECT * FROM UNIT_TB", {"unitName", "chInfo"}), (Table{{"io-1", summary}}));
  EXPECT_EQ(Rows("SELECT * FROM ALARM_TB ORDER BY alarmCh", {"alarmCh", "alarmName"}),
            (Table{{"1", "input 1"}, {"2", "input 2"}, {"12", "input 12"}}));
  EXPECT_EQ(Rows("SELECT * FROM CAMERA_TB", {"cameraName"}), Table{});
  // A refused change must not mark the units as modified, unlike the registration test, where the
  // same call gives 1.
  EXPECT_EQ(app->IsUnitModified(), 0);
}

}  // namespace
}  // namespace tuvo::setup::test
