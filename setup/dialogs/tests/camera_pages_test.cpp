// Cameras: the properties checks in their order, the values written back
// with the off-rules, the assignment order moved by the buttons and by a
// drop, the grey rows beyond 32, and the camera view's refusals.
#include "setup/dialogs/camera_pages.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>

#include "setup/dialogs/tests/dialog_fixture.h"

namespace tuvo::setup::test {
namespace {

using P = CCameraPropDlg;

class CameraTest : public DialogTest {
 protected:
  // Reads the order back from the table, not from the page's list. Each entry joins name and
  // number, so "B2" is camera B with assignNo 2, and one comparison catches both a wrong order and
  // a gap or repeat in the numbers.
  std::vector<std::string> Order() {
    std::vector<std::string> names;
    for (const auto& row : Rows("SELECT * FROM CAMERA_TB ORDER BY assignNo", {"cameraName", "assignNo"})) {
      names.push_back(row[0] + row[1]);
    }
    return names;
  }
};

TEST_F(CameraTest, PropertiesTestTheirFieldsInOrder) {
  struct Case {
    std::string fps;
    bool contRec;
    std::string contFps;
    bool preRec;
    std::string preFps, preTime, exName, key;
  };
  // Each refused row breaks one rule and leaves its other fields acceptable. Together the rows fix
  // the limits: a live rate of -60 passes while -61, 0 and 31 fail. A recording rate of 0 is
  // refused only while its box is ticked, but 31 is refused even with the box clear. A pre-record
  // time of 1 fails when ticked, 2 passes, and 25 fails even unticked.
  const Case cases[] = {
      {"0", false, "0", false, "0", "0", "", "RES_ERR_LIVE_FR"},
      {"-61", false, "0", false, "0", "0", "", "RES_ERR_LIVE_FR"},
      {"31", false, "0", false, "0", "0", "", "RES_ERR_LIVE_FR"},
      {"-60", false, "0", false, "0", "0", "", ""},
      {"30", true, "0", false, "0", "0", "", "RES_ERR_CONTREC_FR"},
      {"30", false, "31", false, "0", "0", "", "RES_ERR_CONTREC_FR"},
      {"30", true, "-60", true, "0", "2", "", "RES_ERR_PREREC_FR"},
      {"30", false, "0", false, "31", "0", "", "RES_ERR_PREREC_FR"},
      {"30", false, "0", true, "1", "1", "", "RES_ERR_PREREC_TIME"},
      {"30", false, "0", false, "0", "25", "", "RES_ERR_PREREC_TIME"},
      {"30", false, "0", true, "1", "2", "say \"hi\"", "RES_ERR_PROHIBIT_CHAR"},
      {"x", false, "0", true, "1", "2", "", "RES_ERR_INTEGER"},
      {"30", false, "0", true, "1", "2", "", ""},
  };
  for (const Case& k : cases) {
    // The fixture's list keeps growing across dialogs, so without this a refusal from the row
    // before would count against this one.
    messages.clear();
    // A new dialog for each row, because an accepted OK leaves kIdOk as the result and a refused
    // row must still read 0.
    CCameraPropDlg dialog(*app);
    ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
    ControlSet& c = dialog.Controls();
    c.SetText(P::kFps, k.fps);
    c.SetChecked(P::kContRec, k.contRec);
    c.SetText(P::kContRecFps, k.contFps);
    c.SetChecked(P::kPreRec, k.preRec);
    c.SetText(P::kPreRecFps, k.preFps);
    c.SetText(P::kPreRecTime, k.preTime);
    c.SetText(P::kExName, k.exName);  // tested even while hidden
    dialog.OnOK();
    EXPECT_EQ(messages, k.key.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.key}) << k.fps;
    EXPECT_EQ(dialog.Result(), k.key.empty() ? SetupDialog::kIdOk : 0);
  }
}

// The steps build on each other: one page and one table run through all of them, so the rates and
// the order expected later depend on every earlier edit and move.
TEST_F(CameraTest, PageWritesPropertiesAndKeepsTheOrder) {
  AddUnit("KD-109", 1, "enc", {"A", "B", "C", "D", "E"});
  auto page = MakePage<CCameraListDlg>();
  page->UpdateList();
  EXPECT_EQ(Column(page->List(), 1), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  EXPECT_EQ(Column(page->List(), 6), (std::vector<std::string>{"-", "-", "-", "-", "-"}));

  // One camera: proposals for unset rates; off-rules at OK.
  page->List().Select(1);
  // This only installs the filler. It runs inside OnProperty below, and the fixture presses OK
  // after it returns, so the checks here see the dialog as it opened.
  RunDialogsWith(*page, [](SetupDialog& d) {
    ControlSet& c = d.Controls();
    EXPECT_EQ(c.Text(P::kCameraName), "B");
    EXPECT_EQ(c.Text(P::kContRecFps), "1");
    EXPECT_EQ(c.Text(P::kPreRecTime), "5");
    EXPECT_FALSE(c.IsEnabled(P::kPreRecFps));
    c.SetChecked(P::kPreRec, true);
    static_cast<P&>(d).OnCheck();
    EXPECT_TRUE(c.IsEnabled(P::kPreRecFps));
    c.SetText(P::kPreRecFps, "3");
    c.SetText(P::kFps, "15");
  });
  page->OnProperty();
  // The rate for continuous recording was proposed as 1 but is stored as 0, since its box stayed
  // clear. Pre-recording was ticked, so the typed 3 and the untouched proposal of 5 seconds are
  // both kept.
  EXPECT_EQ(Rows("SELECT * FROM CAMERA_TB WHERE cameraName='B'",
                 {"fps", "contRec", "contRecFps", "preRec", "preRecFps", "preRecTime"}),
            (std::vector<std::vector<std::string>>{{"15", "0", "0", "1", "3", "5"}}));
  EXPECT_EQ(page->List().RowTexts(1)[5], "15fps");
  EXPECT_EQ(page->List().RowTexts(1)[7], "3fps : 5s");

  // Several cameras at once (M held toggles the selection mode).
  page->OnProperty(true);
  EXPECT_TRUE(page->MultiSelect());
  page->List().Select(3);
  // Selected through the tree so that row 4 joins row 3 in the selection; the edit then has to
  // reach D and E together.
  page->List().Tree()->topLevelItem(4)->setSelected(true);
  RunDialogsWith(*page, [](SetupDialog& d) {
    EXPECT_EQ(d.Controls().Text(P::kCameraName), "RES_MULTISELECT");
    d.Controls().SetText(P::kFps, "7");
    d.Controls().SetChecked(P::kContRec, true);
    d.Controls().SetText(P::kContRecFps, "2");
  });
  page->OnProperty();
  // 10 is the rate the fixture gave each camera, 15 is B's earlier single edit, and 7 reaches just
  // the two selected rows.
  EXPECT_EQ(Rows("SELECT * FROM CAMERA_TB ORDER BY assignNo", {"fps"}),
            (std::vector<std::vector<std::string>>{{"10"}, {"15"}, {"10"}, {"7"}, {"7"}}));
  EXPECT_EQ(page->List().Text(4, 6), "2fps");
  page->OnProperty(true);
  EXPECT_FALSE(page->MultiSelect());

  // Up on the first row changes nothing; up on B swaps the numbers.
  page->List().Select(0);
  page->OnUp();
  EXPECT_EQ(Order(), (std::vector<std::string>{"A1", "B2", "C3", "D4", "E5"}));
  // The other end of the list: down on the last row, E, must leave the numbers alone too.
  page->List().Select(4);
  page->OnDown();
  page->List().Select(1);
  page->OnUp();
  EXPECT_EQ(Order(), (std::vector<std::string>{"B1", "A2", "C3", "D4", "E5"}));
  EXPECT_EQ(Column(page->List(), 1), (std::vector<std::string>{"B", "A", "C", "D", "E"}));
  // The selection follows the moved camera to row 0, so the next OnUp acts on the top row and
  // changes nothing. The drops below start from B, A, C, D, E and rely on that.
  EXPECT_EQ(page->List().Selected(), 0);
  page->OnUp();

  // Drops: B onto D's row, then E onto the first row; empty space changes nothing.
  page->MoveRow(1, 3);  // A onto D
  EXPECT_EQ(Order(), (std::vector<std::string>{"B1", "C2", "D3", "A4", "E5"}));
  page->MoveRow(4, 0);
  EXPECT_EQ(Order(), (std::vector<std::string>{"E1", "B2", "C3", "D4", "A5"}));
  // A target of -1 stands for empty space, and the next call drops a row onto itself; neither may
  // renumber anything.
  page->MoveRow(2, -1);
  page->MoveRow(2, 2);
  EXPECT_EQ(Column(page->List(), 1), (std::vector<std::string>{"E", "B", "C", "D", "A"}));
  EXPECT_EQ(Column(page->List(), 0), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // Reloads the list from the database, which shows that the moves on screen and the stored
  // numbers agree.
  page->UpdateList();
  EXPECT_EQ(Column(page->List(), 1), (std::vector<std::string>{"E", "B", "C", "D", "A"}));
}

// A press on one row and a release on the next is no drag: the pointer has
// to travel the system's drag distance first, and then the row's picture
// follows it until the drop.
TEST_F(CameraTest, ARowMovesOnlyByADragBeyondTheDragDistance) {
  AddUnit("KD-109", 1, "enc", {"A", "B", "C"});
  auto page = MakePage<CCameraListDlg>();
  page->UpdateList();
  page->Show(true);
  QTreeWidget* tree = page->List().Tree();
  QWidget* view = tree->viewport();
  const QPoint first = tree->visualItemRect(tree->topLevelItem(0)).center();
  const QPoint third = tree->visualItemRect(tree->topLevelItem(2)).center();
  // Events go to the viewport, where Qt's item views take their mouse input. The held buttons are
  // the state after the event, so a release passes none.
  const auto send = [view](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
  };
  send(QEvent::MouseButtonPress, first, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, third, Qt::NoButton);
  EXPECT_EQ(Column(page->List(), 1), (std::vector<std::string>{"A", "B", "C"}));

  send(QEvent::MouseButtonPress, first, Qt::LeftButton);
  send(QEvent::MouseMove, first + QPoint(0, 1), Qt::LeftButton);  // within the distance
  EXPECT_EQ(view->findChild<QLabel*>(), nullptr);
  send(QEvent::MouseMove, third, Qt::LeftButton);
  EXPECT_NE(view->findChild<QLabel*>(), nullptr);  // the drag image
  send(QEvent::MouseButtonRelease, third, Qt::NoButton);
  // sendEvent returns only after the release is handled and no event loop runs in between, so the
  // label must already be deleted here; a deferred deletion would still be found.
  EXPECT_EQ(view->findChild<QLabel*>(), nullptr);
  EXPECT_EQ(Column(page->List(), 1), (std::vector<std::string>{"B", "C", "A"}));
}

TEST_F(CameraTest, RowsBeyondThirtyTwoAreGreyAndCameraViewRefuses) {
  // Ten units of four cameras make 40 rows, so index 31 is the last normal row and index 32 the
  // first grey one.
  for (int u = 0; u < 10; ++u) {
    AddUnit("KD-109", u + 1, "enc" + std::to_string(u),
            {"c" + std::to_string(u) + "a", "c" + std::to_string(u) + "b", "c" + std::to_string(u) + "c",
             "c" + std::to_string(u) + "d"});
  }
  auto page = MakePage<CCameraListDlg>();
  page->UpdateList();
  ASSERT_EQ(page->List().Count(), 40);
  EXPECT_EQ(page->List().Tree()->topLevelItem(31)->background(1).color(), QColor(Qt::black));
  EXPECT_EQ(page->List().Tree()->topLevelItem(32)->background(1).color(), QColor(224, 224, 224));
  Shot(*page, "camera-list");

  std::vector<std::pair<std::string, int>> opened;
  // Replaces the opening of the view with a recorder, so a refusal can be told from a call by what
  // was noted.
  page->openCameraView = [&opened](const std::string& name, int panTilt) { opened.emplace_back(name, panTilt); };
  page->List().Select(2);
  app->SetUnitModified(1);
  page->OnCameraView();
  EXPECT_EQ(messages, std::vector<std::string>{"RES_ERR_MODUNIT"});
  app->SetUnitModified(0);
  page->OnCameraView();
  // A single entry shows that the refused attempt opened nothing. Row 2 is the third camera of the
  // first unit, and its 0 agrees with CanTurn being false for a KD-109.
  EXPECT_EQ(opened, (std::vector<std::pair<std::string, int>>{{"c0c", 0}}));
  EXPECT_TRUE(CCameraListDlg::CanTurn("KP-205"));
  EXPECT_FALSE(CCameraListDlg::CanTurn("KD-109"));
}

TEST_F(CameraTest, ReadOnlyModeLocksTheRecordingSwitchesOnly) {
  options["MULTICAST_VIEWER"] = 1;
  CCameraPropDlg dialog(*app);
  // Set before the dialog is created, so that its controls start from these values with continuous
  // recording already on.
  dialog.p.contRec = 1;
  dialog.p.contRecFps = 5;
  dialog.p.fps = 10;
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  EXPECT_FALSE(dialog.Controls().IsEnabled(P::kContRec));
  EXPECT_FALSE(dialog.Controls().IsEnabled(P::kPreRec));
  EXPECT_TRUE(dialog.Controls().IsEnabled(P::kContRecFps));
  Shot(dialog, "camera-properties");
}

}  // namespace
}  // namespace tuvo::setup::test
