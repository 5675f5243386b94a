// Position names: the tests in their order and the slot that keeps its own name.
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>

#include "setup/dialogs/position_name_dlg.h"
#include "setup/dialogs/tests/dialog_fixture.h"

namespace tuvo::setup::test {
namespace {

TEST_F(DialogTest, PositionNameTestsInOrder) {
  Db().Query("INSERT INTO POSITION_TB VALUES (NULL, 'u', 'Cam''s', 'Gate', 3, 0, 0, 0, 0)", 0);
  struct Case {
    std::string camera, name;
    int id;
    std::string key;
  };
  const Case cases[] = {
      {"Cam's", "", -1, "RES_ERR_POSNAME"},
      {"Cam's", std::string(33, 'p'), -1, "RES_ERR_POSNAME_LEN"},
      {"Cam's", std::string(32, 'p'), -1, ""},
      {"Cam's", "入口入口入口入口入口入口入口入口", -1, ""},                  // 32 bytes in Shift_JIS
      {"Cam's", "入口入口入口入口入口入口入口入口入", -1, "RES_ERR_POSNAME_LEN"},  // 34 bytes
      {"Cam's", "a\"b", -1, "RES_ERR_PROHIBIT_CHAR"},
      {"Cam's", "Gate", -1, "RES_ERR_POS_EXIST"},
      {"Cam's", "Gate", 4, "RES_ERR_POS_EXIST"},
      {"Cam's", "Gate", 3, ""},
      {"Other", "Gate", -1, ""},
  };
  for (const Case& k : cases) {
    messages.clear();
    CPositionNameDlg dialog(*app, k.camera, "old", k.id);
    ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
    EXPECT_EQ(dialog.Controls().Text(CPositionNameDlg::kName), "old");
    dialog.Controls().SetText(CPositionNameDlg::kName, k.name);
    dialog.OnOK();
    EXPECT_EQ(messages, k.key.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.key}) << k.name;
    EXPECT_EQ(dialog.Result(), k.key.empty() ? SetupDialog::kIdOk : 0);
    if (k.key.empty()) {
      EXPECT_EQ(dialog.positionName, k.name);
    }
    if (k.id == 3) Shot(dialog, "position-name");
  }
}

// The dialog opens on the name, selected whole: the first key typed
// replaces the old name.
TEST_F(DialogTest, PositionNameOpensOnTheWholeNameSelected) {
  CPositionNameDlg dialog(*app, "Cam", "old", -1);
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  dialog.Activate();
  ASSERT_TRUE(desk::test::PumpUntil([&] { return dialog.Controls().HasFocus(CPositionNameDlg::kName); }));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_N, Qt::NoModifier, QStringLiteral("N"));
  QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
  EXPECT_EQ(dialog.Controls().Text(CPositionNameDlg::kName), "N");
}

// Keys that the name field does not take are the dialog's: Enter is OK,
// Esc and the close box cancel, F1 does nothing.
TEST_F(DialogTest, EnterEscapeF1AndTheCloseBoxOfADialog) {
  struct Case {
    int key;  // 0: the close box
    int result;
  };
  for (const Case& c : {Case{Qt::Key_Return, SetupDialog::kIdOk}, Case{Qt::Key_Enter, SetupDialog::kIdOk},
                        Case{Qt::Key_Escape, SetupDialog::kIdCancel}, Case{Qt::Key_F1, 0},
                        Case{0, SetupDialog::kIdCancel}}) {
    SCOPED_TRACE(c.key);
    CPositionNameDlg dialog(*app, "Cam", "Gate", -1);
    ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
    dialog.Activate();
    ASSERT_TRUE(desk::test::PumpUntil([&] { return dialog.Controls().HasFocus(CPositionNameDlg::kName); }));
    if (c.key == 0) {
      QCloseEvent close;
      QCoreApplication::sendEvent(dialog.Widget(), &close);
      EXPECT_FALSE(close.isAccepted());  // the dialog ends itself, by its cancel
    } else {
      QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
      QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
    }
    EXPECT_EQ(dialog.Result(), c.result);
    EXPECT_TRUE(messages.empty());
  }
}

}  // namespace
}  // namespace tuvo::setup::test
