// The camera view: the control calls of opening and closing, the 31 slots,
// register as insert then update, the home slot of the KD-113, the zoom
// sent first to a KD-117, and picture-only mode. A stand-in control records
// the dispatch calls in place of the live view.
#include "platform/clock/clock.h"
#include "platform/desktop/control.h"
#include "setup/dialogs/position_name_dlg.h"
#include "setup/dialogs/position_reg_dlg.h"
#include "setup/dialogs/tests/dialog_fixture.h"

namespace tuvo::setup::test {
namespace {

struct Recorded {
  std::vector<std::string> calls;
};
Recorded& Record() {
  static Recorded recorded;
  return recorded;
}

class FakeJpeg : public desk::Control {
 public:
  desk::DispStatus Invoke(int32_t dispid, std::vector<desk::DispArg>& args, desk::DispValue* result) override {
    std::string call = std::to_string(dispid);
    for (const desk::DispArg& a : args) {
      if (const auto* n = std::get_if<int32_t>(&a.value)) call += " " + std::to_string(*n);
      if (const auto* t = std::get_if<std::string>(&a.value)) call += " " + *t;
    }
    Record().calls.push_back(call);
    if (result != nullptr) *result = dispid == 40 ? 1200 : dispid == 41 ? 300 : dispid == 42 ? 40 : 0;
    return desk::DispStatus::kOk;
  }
  int32_t IdOfName(std::string_view) const override { return -1; }
};

class PositionRegTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    desk::ControlRegistry::Register({"Test.FakeJpeg", "{00000000-0000-0000-0000-0000000000FE}",
                                     [] { return std::make_unique<FakeJpeg>(); }});
    Record().calls.clear();
  }
  void TearDown() override {
    desk::ControlRegistry::Unregister("Test.FakeJpeg");
    DialogTest::TearDown();
  }
  std::unique_ptr<CPositionRegDlg> Open(const std::string& camera, int panTilt) {
    auto dialog = std::make_unique<CPositionRegDlg>(*app, camera, panTilt);
    dialog->controlClassId = "Test.FakeJpeg";
    EXPECT_TRUE(dialog->CreateModeless(nullptr, dialog->DefaultRect()));
    return dialog;
  }
};

TEST_F(PositionRegTest, SlotsRegisterDeleteAndTheControlsSessions) {
  AddUnit("KD-113", 2, "dome unit", {"Dome's"});
  Db().Query("UPDATE CAMERA_TB SET ctrlCh=1", 0);
  Db().Query("INSERT INTO POSITION_TB VALUES (NULL, 'dome unit', 'Dome''s', 'HOME', 0, 1, 2, 3, 0)", 0);
  Db().Query("INSERT INTO POSITION_TB VALUES (NULL, 'dome unit', 'Dome''s', 'Door', 2, 100, 200, 300, 0)", 0);
  Db().Query("INSERT INTO POSITION_TB VALUES (NULL, 'dome unit', 'Dome''s', 'Far', 31, 1, 1, 1, 0)", 0);
  auto dialog = Open("Dome's", 1);
  ReportList& list = dialog->Controls().List(CPositionRegDlg::kList);
  ASSERT_EQ(list.Count(), 31);
  EXPECT_EQ(list.RowTexts(0), (std::vector<std::string>{"H", "HOME", "-", "-", "-"}));
  EXPECT_EQ(list.RowTexts(2), (std::vector<std::string>{"2", "Door", "100", "200", "300"}));
  EXPECT_EQ(list.Text(30, 1), "");
  EXPECT_EQ(Record().calls,
            (std::vector<std::string>{"35 tuvo.com.kd-113[0]/unit[1]/ch[0]   -1", "3 10 -1",
                                      "36 tuvo.com.kd-113[0]/unit[1]/ch[0]   -1", "7 -1", "9 3"}));
  Record().calls.clear();
  list.Select(2);  // moves to the stored position
  EXPECT_EQ(Record().calls, (std::vector<std::string>{"46 100 200", "45 300"}));
  Shot(*dialog, "camera-view-positions");

  // Row 5: insert with the control's position, then an update under a new name.
  std::string name = "Gate";
  dialog->runDialog = [&name](SetupDialog& d) {
    EXPECT_TRUE(d.CreateModeless(nullptr, d.DefaultRect()));
    d.Controls().SetText(CPositionNameDlg::kName, name);
    d.OnOK();
    return d.Result();
  };
  list.Select(5);
  dialog->OnRegister();
  name = "Gate 2";
  dialog->OnRegister();
  EXPECT_EQ(Rows("SELECT * FROM POSITION_TB WHERE positionId=5", {"cameraUnitName", "positionName", "pan", "tilt", "zoom"}),
            (std::vector<std::vector<std::string>>{{"dome unit", "Gate 2", "1200", "300", "40"}}));
  EXPECT_EQ(list.RowTexts(5), (std::vector<std::string>{"5", "Gate 2", "1200", "300", "40"}));

  // The home slot: a notice, stored values, "-" shown; never deleted, never moved to.
  list.Select(0);
  messages.clear();
  name = "HOME";
  dialog->OnRegister();
  EXPECT_EQ(messages, std::vector<std::string>{"RES_MSG_KD114_HOME"});
  EXPECT_EQ(list.RowTexts(0), (std::vector<std::string>{"H", "HOME", "-", "-", "-"}));
  EXPECT_EQ(Rows("SELECT * FROM POSITION_TB WHERE positionId=0", {"pan"}), (std::vector<std::vector<std::string>>{{"1200"}}));
  Record().calls.clear();
  dialog->MoveToPosition();
  dialog->OnDelete();
  EXPECT_TRUE(Record().calls.empty());
  EXPECT_EQ(list.Text(0, 1), "HOME");
  list.Select(2);
  dialog->OnDelete();
  EXPECT_EQ(list.Text(2, 1), "");
  EXPECT_TRUE(Rows("SELECT * FROM POSITION_TB WHERE positionId=2", {"no"}).empty());

  Record().calls.clear();
  const int64_t before = Clock::TickMs();
  dialog->Destroy();
  EXPECT_EQ(Record().calls, (std::vector<std::string>{"4", "29", "8", "30", "31"}));
  EXPECT_GE(Clock::TickMs() - before, CPositionRegDlg::kControlEndPauseMs);  // the pause before the window goes
}

// A home-position camera without a stored home: its first preset is no
// home and shows what it stores.
TEST_F(PositionRegTest, WithoutAHomeTheFirstPresetShowsItsValues) {
  AddUnit("KD-113", 2, "dome unit", {"Gate"});
  Db().Query("UPDATE CAMERA_TB SET ctrlCh=1", 0);
  Db().Query("INSERT INTO POSITION_TB VALUES (NULL, 'dome unit', 'Gate', 'Gate view', 1, 12345, 100, 2500, 0)", 0);
  auto dialog = Open("Gate", 1);
  ReportList& list = dialog->Controls().List(CPositionRegDlg::kList);
  EXPECT_EQ(list.RowTexts(0), (std::vector<std::string>{"H", "", "", "", ""}));
  EXPECT_EQ(list.RowTexts(1), (std::vector<std::string>{"1", "Gate view", "12345", "100", "2500"}));
}

TEST_F(PositionRegTest, ZoomGoesFirstToKd117AndReadOnlyIsPictureOnly) {
  AddUnit("KD-117", 1, "ptz", {"Ptz"});
  Db().Query("INSERT INTO POSITION_TB VALUES (NULL, 'ptz', 'Ptz', 'P1', 1, 10, 20, 30, 0)", 0);
  auto dialog = Open("Ptz", 1);
  Record().calls.clear();
  dialog->Controls().List(CPositionRegDlg::kList).Select(1);
  EXPECT_EQ(Record().calls, std::vector<std::string>{"45 30"});
  ASSERT_TRUE(desk::test::PumpUntil([] { return Record().calls.size() == 2; }));
  EXPECT_EQ(Record().calls.back(), "46 10 20");
  dialog->Destroy();

  options["MULTICAST_VIEWER"] = 1;
  Record().calls.clear();
  auto viewOnly = Open("Ptz", 1);
  EXPECT_EQ(viewOnly->PanTilt(), 0);
  EXPECT_FALSE(viewOnly->Controls().IsEnabled(CPositionRegDlg::kList));
  EXPECT_FALSE(viewOnly->Controls().IsEnabled(CPositionRegDlg::kRegister));
  EXPECT_EQ(Record().calls, (std::vector<std::string>{"35 tuvo.com.kd-117[0]/unit[0]/ch[0]   -1", "3 10 -1"}));
}

// A dialog centred on the main window stays on the screen: the camera view
// is wider than the main window and began 88 pixels left of the screen.
TEST(DialogPlaceTest, CentredOnTheParentAndKeptOnTheScreen) {
  const desk::Rect screen{0, 0, 1024, 768};
  const desk::Rect main{0, 0, 850, 690};
  struct Case {
    desk::Rect size, around, placed;
  };
  const Case cases[] = {
      {{0, 0, 400, 330}, main, {225, 180, 625, 510}},           // fits: centred on the parent
      {{0, 0, 1016, 580}, main, {0, 55, 1016, 635}},            // wider than the parent: from the left edge
      {{0, 0, 400, 330}, {700, 500, 1000, 760}, {624, 438, 1024, 768}},  // pushed back from the right and bottom
      {{0, 0, 1200, 900}, main, {0, 0, 1200, 900}},            // larger than the screen: its top left shows
  };
  for (const Case& k : cases) {
    const desk::Rect r = CentredOn(k.size, k.around, screen);
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
              std::vector<int>({k.placed.left, k.placed.top, k.placed.right, k.placed.bottom}));
  }
}

}  // namespace
}  // namespace tuvo::setup::test
