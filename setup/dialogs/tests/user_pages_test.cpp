// Users: the registration dialog's tests in their order, the rows the list
// page writes, renumbering, the register limit, and passwords that never
// show or reach the log.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "framework/values/cipher/password_hash.h"
#include "setup/dialogs/tests/dialog_fixture.h"
#include "setup/dialogs/user_pages.h"

namespace tuvo::setup::test {
namespace {

class UserTest : public DialogTest {
 protected:
  void AddUser(const std::string& name, const std::string& pass, int play) {
    Db().Query("INSERT INTO USER_TB VALUES (NULL, ?, 0, ?, 1, ?, 0, 0)", {name, Secret(pass), play}, 0);
  }
};

TEST_F(UserTest, RegistrationTestsItsFieldsInOrder) {
  AddUser("taken", "x", 1);
  struct Case {
    std::string name, pass;
    int winAuth;
    std::string key;
  };
  const Case cases[] = {
      {"", "toolongpassword", 0, "RES_ERR_USERNAME"},
      {"ninechars", "", 0, "RES_ERR_USERNAME_LEN"},
      {"eightchr", "pw", 0, ""},
      {"山田太郎", "pw", 0, ""},  // 8 bytes in the Shift_JIS files (12 in UTF-8)
      {"山田太郎二", "", 0, "RES_ERR_USERNAME_LEN"},
      {"a\"b", "", 0, "RES_ERR_PROHIBIT_CHAR"},
      {"taken", "toolongpassword", 0, "RES_ERR_USER_EXIST"},
      {"new", "123456789", 0, "RES_ERR_PASS_LEN"},
      {"new", "12345678", 0, ""},
      {"new", "pa\"ss", 0, "RES_ERR_PROHIBIT_CHAR"},
      {"new", "a-twelve-chr", 1, ""},
      // Without a password anyone could log in under the name; the login
      // account's check needs none.
      {"new", "", 0, "RES_ERR_PASS_EMPTY"},
      {"new", "", 1, ""},
  };
  for (const Case& c : cases) {
    messages.clear();
    CUserRegDlg dialog(*app, 0);
    ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
    dialog.Controls().SetText(CUserRegDlg::kName, c.name);
    dialog.Controls().SetText(CUserRegDlg::kPassword, c.pass);
    dialog.Controls().SetChecked(CUserRegDlg::kWinAuth, c.winAuth != 0);
    dialog.OnOK();
    const std::string& want = c.key;
    EXPECT_EQ(messages, want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want}) << c.name;
    EXPECT_EQ(dialog.Result(), want.empty() ? SetupDialog::kIdOk : 0) << c.name;
  }
}

TEST_F(UserTest, ExportWithoutPlaybackIsDroppedAfterAMessage) {
  CUserRegDlg dialog(*app, 0);
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  dialog.Controls().SetText(CUserRegDlg::kName, "op");
  dialog.Controls().SetText(CUserRegDlg::kPassword, "op2026");
  dialog.Controls().SetChecked(CUserRegDlg::kExport, true);
  Shot(dialog, "user-registration");
  dialog.OnOK();
  EXPECT_EQ(messages, std::vector<std::string>{"RES_ERR_AUTH_EXPORT"});
  EXPECT_EQ(dialog.Result(), SetupDialog::kIdOk);
  EXPECT_EQ(dialog.authExport, 0);
}

TEST_F(UserTest, ReadOnlyModeFreezesTheRights) {
  options["MULTICAST_VIEWER"] = 1;
  CUserRegDlg dialog(*app, 1);
  dialog.authPlay = 1;
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  for (int id : {CUserRegDlg::kControl, CUserRegDlg::kPlay, CUserRegDlg::kRec, CUserRegDlg::kExport}) {
    EXPECT_FALSE(dialog.Controls().IsEnabled(id));
  }
  EXPECT_TRUE(dialog.Controls().Checked(CUserRegDlg::kPlay));
  EXPECT_TRUE(dialog.Controls().IsReadOnly(CUserRegDlg::kName));
}

// The change dialog starts on the password; only what the user types
// there counts as a new password (the stored hash is never shown back),
// and the name takes no input method.
TEST_F(UserTest, ChangeDialogStartsOnThePasswordAndTakesOnlyWhatIsTyped) {
  CUserRegDlg dialog(*app, 1);
  dialog.userName = "op";
  dialog.password = "$y$stored";
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  dialog.Activate();
  ASSERT_TRUE(desk::test::PumpUntil([&] { return dialog.Controls().HasFocus(CUserRegDlg::kPassword); }));
  EXPECT_EQ(dialog.Controls().Text(CUserRegDlg::kPassword), "");
  EXPECT_FALSE(dialog.Controls().Ctl(CUserRegDlg::kName)->testAttribute(Qt::WA_InputMethodEnabled));
  EXPECT_FALSE(dialog.passwordTyped);
  dialog.Controls().SetText(CUserRegDlg::kPassword, "set");  // a program's change is no typing
  EXPECT_FALSE(dialog.passwordTyped);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_N, Qt::NoModifier, QStringLiteral("n"));
  QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
  EXPECT_TRUE(dialog.passwordTyped);
  EXPECT_EQ(dialog.Controls().Text(CUserRegDlg::kPassword), "setn");
}

TEST_F(UserTest, ListPageWritesRowsRenumbersAndKeepsTheLimit) {
  testing::internal::CaptureStderr();
  AddUser("zed", "secret1", 2);
  auto page = MakePage<CUserListDlg>();
  std::string name = "O'Brien";
  const auto registration = [&name](SetupDialog& d) {
    d.Controls().SetText(CUserRegDlg::kName, name);
    d.Controls().SetText(CUserRegDlg::kPassword, "pw");
    d.Controls().SetChecked(CUserRegDlg::kPlay, true);
  };
  RunDialogsWith(*page, registration);
  page->OnRegister();
  EXPECT_EQ(Column(page->List(), 1), (std::vector<std::string>{"O'Brien", "zed"}));
  EXPECT_EQ(Column(page->List(), 0), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Column(page->List(), 3), (std::vector<std::string>{"○", "-"}));  // authPlay 2 shows "-"
  EXPECT_EQ(Rows("SELECT * FROM USER_TB WHERE userName='O''Brien'", {"winAuth", "authPlay", "authExport"}),
            (std::vector<std::vector<std::string>>{{"0", "1", "0"}}));
  // A typed password reaches the working database only as its hash.
  const std::string stored = Rows("SELECT * FROM USER_TB WHERE userName='O''Brien'", {"password"})[0][0];
  EXPECT_TRUE(VerifyPassword("pw", stored)) << stored;
  EXPECT_NE(stored, "pw");
  Shot(*page, "user-list");

  // A change that leaves the password box alone keeps the stored password.
  page->List().Select(1);
  RunDialogsWith(*page, [](SetupDialog& d) {
    EXPECT_EQ(d.Controls().Text(CUserRegDlg::kPassword), "");  // never shown
    d.Controls().SetChecked(CUserRegDlg::kRec, true);
  });
  page->OnModify();
  EXPECT_EQ(Rows("SELECT * FROM USER_TB WHERE userName='zed'", {"authPlay", "authRec"}),
            (std::vector<std::vector<std::string>>{{"0", "1"}}));
  EXPECT_TRUE(VerifyPassword("secret1", Rows("SELECT * FROM USER_TB WHERE userName='zed'", {"password"})[0][0]));
  EXPECT_EQ(page->List().Selected(), 1);

  RunDialogsWith(*page, registration);
  for (int i = 0; i < 14; ++i) {
    name = "u" + std::to_string(i);
    page->OnRegister();
  }
  EXPECT_EQ(page->List().Count(), 16);
  EXPECT_FALSE(page->Controls().IsEnabled(SetupPage::kRegister));
  page->List().Select(15);
  page->OnDelete();
  EXPECT_EQ(page->List().Count(), 15);
  EXPECT_EQ(page->List().Selected(), 14);  // the row before the last
  EXPECT_TRUE(page->Controls().IsEnabled(SetupPage::kRegister));
  EXPECT_EQ(Column(page->List(), 0).back(), "15");

  // Enter without a selection does nothing; the log never holds a password.
  page->List().Select(-1);
  const int before = dialogsRun;
  page->OnModify();
  EXPECT_EQ(dialogsRun, before);
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(trace.find("secret1"), std::string::npos);
  EXPECT_EQ(trace.find("'pw'"), std::string::npos);
  EXPECT_NE(trace.find("INSERT INTO USER_TB"), std::string::npos);
}

}  // namespace
}  // namespace tuvo::setup::test
