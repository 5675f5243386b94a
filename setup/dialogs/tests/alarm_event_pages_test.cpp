// Alarm events: the add and update checks in their order, the rows written,
// duplicates, the limit shared with the page, the kinds that can never both
// be off, and the read-only page.
#include "setup/dialogs/alarm_event_pages.h"
#include "setup/dialogs/tests/dialog_fixture.h"

namespace tuvo::setup::test {
namespace {

using D = AlarmEventDialog;

class AlarmEventTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    AddUnit("KD-109", 1, "enc", {"Gate", "O'Hall"}, {"Door", "O'Window"});
  }
  const std::vector<std::string> kColumns = {"alarmUnitName", "alarmName", "cameraUnitName", "cameraName",
                                             "positionName", "recTime", "alarmTime", "recMode", "fps", "mod",
                                             "areaName", "viewName", "posTime"};
};

TEST_F(AlarmEventTest, AddTestsItsFieldsInOrderAndWritesTheRow) {
  CAlarmEventRegDlg dialog(*app, nullptr, 128);
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  ControlSet& c = dialog.Controls();
  EXPECT_EQ(Column(c.List(CAlarmEventRegDlg::kAlarmList), 1), (std::vector<std::string>{"Door", "O'Window"}));
  EXPECT_EQ(Column(c.List(CAlarmEventRegDlg::kCameraList), 4), (std::vector<std::string>{"1CH", "2CH"}));
  struct Case {
    int alarmRow, cameraRow;
    std::string fps, rec, shown, pos, key;
  };
  const Case cases[] = {
      {-1, -1, "0", "0", "0", "5", "RES_ERR_SEL_ALARM"},
      {0, -1, "0", "0", "0", "5", "RES_ERR_SEL_CAMERA"},
      {0, 0, "31", "0", "0", "5", "RES_ERR_AL_REC_FR"},
      {0, 0, "30", "3601", "0", "5", "RES_ERR_REC_TIME"},
      {0, 0, "30", "3600", "9", "5", "RES_ERR_ALARM_TIME"},
      {0, 0, "30", "3600", "10", "5", "RES_ERR_POS_TIME"},
      {0, 0, "30", "3600", "10", "0", ""},
      {0, 0, "30", "3600", "10", "0", "RES_ERR_ALEVENT_EXIST"},
      {1, 1, "1", "10", "10", "3600", ""},
  };
  for (const Case& k : cases) {
    messages.clear();
    c.SetText(D::kFps, k.fps);
    c.SetText(D::kRecTime, k.rec);
    c.SetText(D::kAlarmTime, k.shown);
    c.SetText(D::kPosTime, k.pos);
    // A selection takes the fields in first, as the dialog's data exchange does.
    c.List(CAlarmEventRegDlg::kAlarmList).Select(k.alarmRow);
    c.List(CAlarmEventRegDlg::kCameraList).Select(k.cameraRow);
    dialog.OnAdd();
    EXPECT_EQ(messages, k.key.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.key}) << k.key;
    EXPECT_EQ(c.Text(CAlarmEventRegDlg::kStatus), k.key.empty() ? "RES_MSG_ADD" : "") << k.key;
  }
  EXPECT_EQ(dialog.Result(), 0);  // stays open for further additions
  Shot(dialog, "alarm-event-registration");
  EXPECT_EQ(Rows("SELECT * FROM ALARM_EVENT_TB ORDER BY no", kColumns),
            (std::vector<std::vector<std::string>>{
                {"enc", "Door", "enc", "Gate", "", "3600", "10", "0", "30", "0", "", "", "0"},
                {"enc", "O'Window", "enc", "O'Hall", "", "10", "10", "0", "1", "0", "", "", "3600"}}));
}

TEST_F(AlarmEventTest, ViewerEventOnlyStoresNeutralCameraValues) {
  options["SornViewEvent"] = 1;
  CAlarmEventRegDlg dialog(*app, nullptr, 128);
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  ControlSet& c = dialog.Controls();
  EXPECT_TRUE(c.IsShown(D::kToViewer));
  // The dialog opens on a camera event: the viewer's area and view take no
  // text until the viewer event is ticked (else a name typed there made a
  // camera event switch the viewer too).
  EXPECT_FALSE(c.Checked(D::kToViewer));
  EXPECT_FALSE(c.IsEnabled(D::kArea));
  EXPECT_FALSE(c.IsEnabled(D::kView));
  EXPECT_TRUE(c.IsEnabled(D::kFps));
  c.List(CAlarmEventRegDlg::kAlarmList).Select(0);
  c.SetChecked(D::kToCamera, false);
  dialog.OnToCamera();  // clearing one kind sets the other
  EXPECT_TRUE(c.Checked(D::kToViewer));
  EXPECT_FALSE(c.IsEnabled(D::kFps));
  EXPECT_TRUE(c.IsEnabled(D::kArea));
  dialog.OnAdd();
  EXPECT_EQ(messages, std::vector<std::string>{"RES_ERR_INPUT_AREA"});
  c.SetText(D::kArea, "north");
  dialog.OnAdd();
  EXPECT_EQ(messages.back(), "RES_ERR_INPUT_VIEW");
  c.SetText(D::kView, "v1");
  c.SetText(D::kFps, "99");  // disabled and reset
  dialog.OnAdd();
  EXPECT_EQ(Rows("SELECT * FROM ALARM_EVENT_TB", {"cameraUnitName", "cameraName", "fps", "recTime", "alarmTime",
                                                  "posTime", "areaName", "viewName"}),
            (std::vector<std::vector<std::string>>{{"", "", "1", "10", "10", "10", "north", "v1"}}));
}

// The limit holds for a table that came in fuller than it (an import): not
// only exactly 128 rows refuse another.
TEST_F(AlarmEventTest, AnImportedTableBeyondTheLimitTakesNoMore) {
  for (int i = 0; i < 130; ++i) {
    Db().Query("INSERT INTO ALARM_EVENT_TB VALUES (NULL, 'enc', ?, 'enc', 'Gate', '', 30, 30, 0, 5, 0, '', '', 0)",
               {"a" + std::to_string(1000 + i)}, 0);
  }
  CAlarmEventRegDlg dialog(*app, nullptr, 128);
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  dialog.Controls().List(CAlarmEventRegDlg::kAlarmList).Select(0);
  dialog.Controls().List(CAlarmEventRegDlg::kCameraList).Select(0);
  dialog.OnAdd();
  EXPECT_EQ(messages, std::vector<std::string>{"RES_ERR_REGMAX"});
  EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM ALARM_EVENT_TB", {"n"}), (std::vector<std::vector<std::string>>{{"130"}}));
}

TEST_F(AlarmEventTest, ListPageChangesDeletesAndKeepsTheLimit) {
  for (int i = 0; i < 127; ++i) {
    Db().Query("INSERT INTO ALARM_EVENT_TB VALUES (NULL, 'enc', ?, 'enc', 'Gate', '', 30, 30, 0, 5, 0, '', '', 0)",
               {"a" + std::to_string(1000 + i)}, 0);
  }
  auto page = MakePage<CAlarmEventListDlg>();
  page->UpdateList();
  RunDialogsWith(*page, [](SetupDialog& d) {
    auto& c = d.Controls();
    c.List(CAlarmEventRegDlg::kAlarmList).Select(1);
    c.List(CAlarmEventRegDlg::kCameraList).Select(1);
  });
  page->OnRegister();
  ASSERT_EQ(page->List().Count(), 128);
  EXPECT_FALSE(page->Controls().IsEnabled(SetupPage::kRegister));
  // Sorted by name: "O'Window" comes before the lower-case names.
  EXPECT_EQ(page->List().Text(0, 1), "O'Window");
  EXPECT_EQ(page->List().Text(127, 0), "128");

  // A change: the kinds stay, the numbers are checked, the row's rate columns follow.
  page->List().Select(0);
  RunDialogsWith(*page, [this](SetupDialog& d) {
    d.Controls().SetText(D::kFps, "0");
    d.OnOK();
    EXPECT_EQ(messages.back(), "RES_ERR_AL_REC_FR");
    d.Controls().SetText(D::kFps, "30");
    d.Controls().SetText(D::kRecTime, "60");
  });
  page->OnModify();
  EXPECT_EQ(page->List().RowTexts(0), (std::vector<std::string>{"1", "O'Window", "O'Hall", "30fps", "60s", "30s"}));
  EXPECT_EQ(Rows("SELECT * FROM ALARM_EVENT_TB WHERE alarmName='O''Window'", {"fps", "recTime"}),
            (std::vector<std::vector<std::string>>{{"30", "60"}}));
  Shot(*page, "alarm-event-list");

  page->OnDelete();
  EXPECT_EQ(page->List().Count(), 127);
  EXPECT_EQ(page->List().Selected(), 0);
  EXPECT_EQ(page->List().Text(126, 0), "127");
  EXPECT_TRUE(page->Controls().IsEnabled(SetupPage::kRegister));
  EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM ALARM_EVENT_TB", {"n"}), (std::vector<std::vector<std::string>>{{"127"}}));
}

TEST_F(AlarmEventTest, ReadOnlyPageStillFills) {
  options["MULTICAST_VIEWER"] = 1;
  Db().Query("INSERT INTO ALARM_EVENT_TB VALUES (NULL, 'enc', 'Door', 'enc', 'Gate', '', 30, 30, 0, 5, 0, '', '', 0)",
             0);
  auto page = MakePage<CAlarmEventListDlg>();
  page->UpdateList();
  EXPECT_EQ(page->List().Count(), 1);
  for (int id : {SetupPage::kRegister, SetupPage::kModify, SetupPage::kDelete}) {
    EXPECT_FALSE(page->Controls().IsEnabled(id));
  }
  ExpectRowKept(*page);
}

}  // namespace
}  // namespace tuvo::setup::test
