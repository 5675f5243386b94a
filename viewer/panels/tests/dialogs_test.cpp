// The common dialogs: keypad, login, error list and message.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <cstdlib>

#include "platform/desktop/key_state.h"
#include "viewer/panels/message_dlgs.h"
#include "viewer/panels/password_dlg.h"
#include "viewer/panels/soft_keyboard_dlg.h"
#include "viewer/panels/tests/panel_fixture.h"
#include "viewer/panels/tests/panel_fakes.h"
#include "viewer/panels/tests/panel_test_support.h"
#include "viewer/panels/version_line.h"

namespace tuvo::viewer {
namespace {

using test::PressNotify;

class DialogTest : public test::PanelTest {};

// Runs the keypad modeless so that a test can press buttons and read the fields between steps,
// which a blocking modal run would not allow.
class KeypadTest : public DialogTest {
 protected:
  // The mode and the proposed date are set before the window is created, because creation runs
  // OnInitDialog, which reads them.
  void Open(int32_t mode, DateTimeValue proposed = {}) {
    ASSERT_EQ(keypad.SetPorts(&main, &log), 0);
    keypad.SetWindowRect(0, 0, 440, 454);
    keypad.SetInput(mode, 0, "", proposed);
    ASSERT_TRUE(keypad.CreateModeless(&host, desk::Rect::FromSize(0, 0, 440, 454)));
  }
  void Digits(const std::string& digits) {
    // Presses the button for each character; the string must consist of digits.
    for (char c : digits) PressNotify(keypad, keypad.m_BtnDigit[c - '0']);
  }
  std::string Field(int f) { return keypad.m_EditDt[f].Text(); }
  CVASoftKeyboardDlg keypad;
};

TEST_F(KeypadTest, DateTimeDigitsFillFieldsAndMoveOn) {
  Open(CVASoftKeyboardDlg::kDateTime);
  Digits("2024");
  EXPECT_EQ(Field(0), "2024");
  EXPECT_EQ(keypad.CurrentField(), 1);
  Digits("12");
  EXPECT_EQ(Field(1), "12");
  EXPECT_EQ(keypad.CurrentField(), 2);
  // The eight digits run across four fields without any change of focus by the test: day 31, hour
  // 05, minute 06, second 07.
  Digits("3105");
  Digits("0607");
  // Seconds already hold "07", so the first 9 replaces it and the second is appended.
  Digits("99");  // past the last field the focus stays on seconds
  EXPECT_EQ(keypad.CurrentField(), 5);
  EXPECT_EQ(Field(5), "99");

  PressNotify(keypad, keypad.m_BtnDtNowTime);
  EXPECT_EQ(keypad.CurrentField(), 3);
  // The value depends on the clock, so just its length is checked.
  EXPECT_EQ(Field(3).size(), 2u);
  Digits("9");  // the full hour field starts again, the focus stays
  EXPECT_EQ(Field(3), "9");
  EXPECT_EQ(keypad.CurrentField(), 3);

  desk::SendMessage(keypad.Handle(), kWmKeyDown, desk::kVkBack, 0);  // empties the hour
  EXPECT_EQ(Field(3), "");
  desk::SendMessage(keypad.Handle(), kWmKeyDown, desk::kVkBack, 0);  // empty: back to the day, emptied
  EXPECT_EQ(keypad.CurrentField(), 2);
  EXPECT_EQ(Field(2), "");
  // The day is now the current field and takes the 4; with one of two digits filled the focus
  // stays there.
  desk::SendMessage(keypad.Handle(), kWmKeyDown, desk::kVkNumpad0 + 4, 0);
  EXPECT_EQ(Field(2), "4");
  desk::SendMessage(keypad.Handle(), kWmKeyDown, '7', 0);  // the top-row digits do nothing
  EXPECT_EQ(Field(2), "4");
  EXPECT_FALSE(desk::test::SaveScreenshot(keypad.Snapshot(), "dialog-keypad-datetime").empty());
}

TEST_F(KeypadTest, OkRefusesImpossibleDatesAndYearsBefore2000) {
  Open(CVASoftKeyboardDlg::kDateTime);
  // One reason per row: a real date that is too early, a month 13, the 31st of a month with 30
  // days, and empty fields, which read as zeros.
  const char* bad[][6] = {{"1999", "01", "01", "00", "00", "00"},
                          {"2024", "13", "01", "00", "00", "00"},
                          {"2024", "04", "31", "00", "00", "00"},
                          {"", "", "", "", "", ""}};
  for (const auto& fields : bad) {
    for (int f = 0; f < 6; ++f) keypad.m_EditDt[f].SetText(fields[f]);
    keypad.OnOK();
    // 0 means that the dialog has not ended.
    EXPECT_EQ(keypad.Outcome(), 0);
    // No text was registered for this key, so the fake main dialog records the key itself.
    EXPECT_EQ(main.messages.back(), "0|/string/viewer/app/operate/softkyeboard/ok|0|0");
    EXPECT_EQ(keypad.m_EditDt[0].Text(), fields[0]);  // kept for correcting
  }
  // 29 February exists in 2024, so the check must know leap years.
  const char* good[6] = {"2024", "02", "29", "23", "59", "58"};
  for (int f = 0; f < 6; ++f) keypad.m_EditDt[f].SetText(good[f]);
  keypad.OnOK();
  EXPECT_EQ(keypad.Outcome(), 1);
  DateTimeValue t;
  keypad.GetDateTime(t);
  EXPECT_EQ(test::Str(t), "2024-02-29 23:59:58");
}

TEST_F(KeypadTest, TextAndPasswordModesKeepEightDigits) {
  Open(CVASoftKeyboardDlg::kPassword);
  Digits("123456789");
  // The ninth digit is dropped, and the first eight are not shifted.
  EXPECT_EQ(keypad.m_EditText.Text(), "12345678");
  // Stars are a matter of display; Text() still returns the real digits.
  EXPECT_EQ(keypad.m_EditText.ShownText(), "********");
  desk::SendMessage(keypad.Handle(), kWmKeyDown, desk::kVkBack, 0);  // does not shorten
  EXPECT_EQ(keypad.m_EditText.Text(), "12345678");
  PressNotify(keypad, keypad.m_BtnClear);
  EXPECT_EQ(keypad.m_EditText.Text(), "");
  Digits("42");
  keypad.OnOK();
  std::string text;
  keypad.GetText(text);
  EXPECT_EQ(text, "42");
  // The password never reaches the log.
  for (const auto& line : log.lines) EXPECT_EQ(line.find("42"), std::string::npos) << line;
}

TEST_F(KeypadTest, NumberModeTakesAnEmptyFieldAsZeroAndCentresOnTheScreen) {
  keypad.SetWindowRect(5, 5, 5, 5);  // equal left and right: 440 x 454
  ASSERT_EQ(keypad.SetPorts(&main, &log), 0);
  // The 99 handed in is not shown in the field, so OK returns 0 from the empty field and not 99.
  keypad.SetInput(7, 99, "", {});  // an unknown mode is the number mode
  // The 10 by 10 rectangle does not last: OnInitDialog replaces it with the centred default size.
  ASSERT_TRUE(keypad.CreateModeless(&host, desk::Rect::FromSize(0, 0, 10, 10)));
  EXPECT_EQ(keypad.WindowRect(), desk::Rect::FromSize(512 - 220, 384 - 227, 440, 454));
  keypad.OnOK();
  // Starts at a value that differs from the expected 0, so a getter that wrote nothing would be
  // noticed.
  int32_t number = -1;
  keypad.GetNumber(number);
  EXPECT_EQ(number, 0);
}

class LoginTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The entry marked true is matched against the name of the logged-on account; the two marked
    // false are offered in the list and need a password.
    info.users = {{"admin", false, "pw1"}, {"Operator Desk", true, ""}, {"guest", false, "x"}};
    ASSERT_EQ(login.SetPorts(&main, &log), 0);
    ASSERT_EQ(login.SetPortLink(&info), 0);
  }
  test::FakeInfo info;
  CVAPasswordDlg login;
};

TEST_F(LoginTest, AccountUserLogsInWithoutTheDialogWhateverTheCase) {
  // Replaces the lookup of the real account name, so the result does not depend on who runs the
  // tests. It has to be set before creation, where the name is compared.
  login.SetAccountNameSource([] { return std::string("operator DESK"); });
  ASSERT_TRUE(login.CreateModeless(&host, desk::Rect::FromSize(0, 0, 580, 450)));
  // The outcome is already there when creation returns, without any call of OnOK.
  EXPECT_EQ(login.Outcome(), 1);
  EXPECT_TRUE(login.LoggedIn());
  EXPECT_FALSE(login.IsVisible());
  // The check receives the name as stored in the user list, not in the spelling of the account.
  EXPECT_EQ(info.checks, (std::vector<std::string>{"Operator Desk|1"}));
}

TEST_F(LoginTest, AccountUsersAreNeverListedAndAWrongPasswordKeepsTheDialogOpen) {
  // Matches no user, so the dialog has to stay open and ask.
  login.SetAccountNameSource([] { return std::string("somebody else"); });
  info.language = "ENG";
  ASSERT_TRUE(login.CreateModeless(&host, desk::Rect::FromSize(0, 0, 580, 450)));
  EXPECT_EQ(login.Outcome(), 0);
  // Of the three users, admin and guest are listed; the account user is left out.
  ASSERT_EQ(login.m_ComboUser.GetCount(), 2);
  EXPECT_EQ(login.m_ComboUser.SelectedText(), "admin");
  EXPECT_TRUE(login.m_PicOther.IsVisible());
  EXPECT_FALSE(login.m_PicBrand.IsVisible());  // PELUM_MODE missing
  EXPECT_EQ(login.m_StcVersion.ShownText(), "Maral  Version 3.1 (0.1)");

  // Keyboard typing stops at eight characters and shows stars only.
  for (QChar c : QString("pw-99999999")) {
    // The character travels in the event's text, so the key code may stay unknown.
    QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(login.m_EditPassword.Widget(), &event);
  }
  // Eleven characters are typed; the three of "pw-" and five nines fit.
  EXPECT_EQ(login.m_EditPassword.Text(), "pw-99999");
  EXPECT_EQ(login.m_EditPassword.ShownText(), "********");
  // With a text registered for the key, the message below carries the text and not the key.
  main.texts["/string/viewer/app/operate/password/check"] = "Wrong user or password";
  login.OnOK();
  EXPECT_EQ(login.Outcome(), 0);
  EXPECT_EQ(main.messages.back(), "0|Wrong user or password|0|0");
  EXPECT_EQ(login.m_EditPassword.Text(), "pw-99999");  // the contents stay

  // The keypad replaces the field; cancelling it leaves the field alone.
  main.keypadResult = 2;
  PressNotify(login, login.m_BtnInput);
  EXPECT_EQ(login.m_EditPassword.Text(), "pw-99999");
  main.keypadResult = 1;
  main.keypadText = "pw1";
  PressNotify(login, login.m_BtnInput);
  // The 3 is the keypad's password mode, so the digits are shown as stars there too.
  EXPECT_EQ(main.keypadCalls.back(), "3|null");
  EXPECT_EQ(login.m_EditPassword.Text(), "pw1");
  EXPECT_FALSE(desk::test::SaveScreenshot(login.Snapshot(), "dialog-login").empty());
  login.OnOK();
  EXPECT_EQ(login.Outcome(), 1);
  EXPECT_EQ(login.m_EditPassword.Text(), "");  // not kept after the login
  // Neither the log nor any message carried a password.
  for (const auto& line : log.lines) {
    EXPECT_EQ(line.find("pw1"), std::string::npos);
    EXPECT_EQ(line.find("pw-99999"), std::string::npos);
  }
  // Looks for "pw" alone, which both passwords used here begin with.
  for (const auto& m : main.messages) EXPECT_EQ(m.find("pw"), std::string::npos);
  // The 0 marks a login with a password from the list, where the account login in the test above
  // gave 1.
  EXPECT_EQ(info.checks.back(), "admin|0");
}

// OK without a selectable user must neither log in nor close the dialog.
TEST_F(LoginTest, WithoutUsersOnlyCancelLeaves) {
  info.users.clear();
  ASSERT_TRUE(login.CreateModeless(&host, desk::Rect::FromSize(0, 0, 580, 450)));
  EXPECT_FALSE(login.m_ComboUser.IsEnabled());
  login.OnOK();
  EXPECT_EQ(login.Outcome(), 0);
  login.OnCancel();
  EXPECT_EQ(login.Outcome(), 2);
  EXPECT_TRUE(login.Cancelled());
}

TEST(AccountName, IsTheLogonNameOfTheProcessOwner) {
  // The full name is the owner's to change; only the logon name identifies.
  EXPECT_FALSE(AccountLogonName().empty());
}

TEST(VersionLine, ReformatsTheFileVersion) {
  // The first two of the four numbers form the version and the last two go into the brackets.
  EXPECT_EQ(VersionLine("Maral", "5, 3, 1, 101"), "Maral  Version 5.3 (1.101)");
}

TEST_F(DialogTest, ErrorListNumbersDetailsAndCap) {
  CVAErrorDlg errors;
  ASSERT_TRUE(errors.CreateModeless(&host, desk::Rect::FromSize(0, 0, 800, 420)));
  main.language = "ENG";
  ASSERT_EQ(errors.SetPorts(&main, &log), 0);
  EXPECT_EQ(errors.m_ListError.ColumnCount(), 9);
  EXPECT_EQ(errors.m_ListError.ColumnTitle(0), "_____");
  stErrorData e;
  e.strDateTime = "2026/12/17 10:00:00";
  e.strLevel = "ERROR";
  e.strErrorText = "camera lost";
  e.strPointName = "Gate(-1)";
  e.strServiceName = "tuvo.rec";
  e.nCode = -12;
  errors.AddError(e);
  EXPECT_EQ(errors.m_ListError.GetItemText(0, 4), "");  // a point name with "(-"
  EXPECT_EQ(errors.DetailLine1(), "2026/12/17 10:00:00 , ERROR ,  , tuvo.rec");
  EXPECT_EQ(errors.DetailLine2(), "camera lost");
  // The two empty values are shown differently: a missing error text becomes dashes, a missing
  // service name just leaves its place empty.
  e.strErrorText.clear();
  e.strServiceName.clear();
  errors.AddError(e);
  EXPECT_EQ(errors.DetailLine2(), "-----");
  EXPECT_EQ(errors.DetailLine1(), "2026/12/17 10:00:00 , ERROR ,  , ");
  // Makes 1002 errors in all. The list keeps the newest 1000 with the latest on top, so the first
  // row is number 1002, the last is number 3, and 1 and 2 are gone. Numbers are not reassigned
  // when rows drop out.
  for (int i = 0; i < 1000; ++i) errors.AddError(e);
  EXPECT_EQ(errors.m_ListError.GetItemCount(), 1000);
  EXPECT_EQ(errors.m_ListError.GetItemText(0, 0), "1002");
  EXPECT_EQ(errors.m_ListError.GetItemText(999, 0), "3");
  EXPECT_EQ(errors.m_ListError.GetItemText(0, 6), "-12");
  EXPECT_FALSE(desk::test::SaveScreenshot(errors.Snapshot(), "dialog-error-list").empty());
  desk::SendMessage(errors.Handle(), kWmCommand, kIdCancel, 0);  // hidden, rows kept
  EXPECT_FALSE(errors.IsVisible());
  errors.Show(true);
  EXPECT_EQ(errors.m_ListError.GetItemCount(), 1000);
  // Showing the dialog again selects the newest row.
  EXPECT_EQ(errors.m_ListError.GetSelected(), 0);
}

TEST_F(DialogTest, MessageDialogLaysOutOneOrTwoButtonsAndAnswers) {
  CVAMessageDlg message;
  ASSERT_EQ(message.SetPorts(&main, &log), 0);
  ASSERT_TRUE(message.CreateModeless(&host, desk::Rect::FromSize(0, 0, 400, 300)));
  // The second argument asks for a cancel button; OK then moves left to make room and returns to
  // 163 when it stands alone.
  message.SetMessage("Stop all recordings?", 1, 0);
  EXPECT_EQ(message.m_BtnOk.WindowRect().left, 50);
  EXPECT_TRUE(message.m_BtnCancel.IsVisible());
  EXPECT_EQ(message.m_StcText.ShownText(), "Stop all recordings?");
  EXPECT_FALSE(desk::test::SaveScreenshot(message.Snapshot(), "dialog-message").empty());
  message.SetMessage("Done", 0, 0);
  EXPECT_EQ(message.m_BtnOk.WindowRect().left, 163);
  EXPECT_FALSE(message.m_BtnCancel.IsVisible());
  // Disables the host by hand, as it would be during a modal run, to check that the answer enables
  // it again.
  host.Enable(false);
  desk::SendMessage(message.Handle(), kWmKeyDown, desk::kVkEscape, 0);
  // Escape answers with the cancel result even though this message shows no cancel button.
  EXPECT_EQ(message.Result(), 2);
  EXPECT_TRUE(host.IsEnabled());
  EXPECT_FALSE(message.IsVisible());
}

// Lines of text in a picture of a field: runs of rows that differ from the
// same field drawn without text.
int TextLines(const QImage& with, const QImage& without) {
  int lines = 0;
  bool inLine = false;
  for (int y = 0; y < with.height(); ++y) {
    bool ink = false;
    for (int x = 0; x < with.width() && !ink; ++x) {
      const QColor a = with.pixelColor(x, y), b = without.pixelColor(x, y);
      // The colour differences of the three channels are added up, and a sum up to 90 is ignored,
      // so faint smoothing at the edges of letters does not count as ink.
      ink = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 90;
    }
    // Counts where a run begins: rows blank, ink, ink, blank, ink give 2 lines.
    if (ink && !inLine) ++lines;
    inLine = ink;
  }
  return lines;
}

// A message shows whole: its line breaks break, a long text wraps between
// words, and one too long for the field fills it.
TEST_F(DialogTest, MessageTextWrapsAndKeepsItsLineBreaks) {
  CVAMessageDlg message;
  ASSERT_EQ(message.SetPorts(&main, &log), 0);
  ASSERT_TRUE(message.CreateModeless(&host, desk::Rect::FromSize(0, 0, 400, 300)));
  // A single space yields the field without visible text, the picture all others are compared
  // with.
  message.SetMessage(" ", 0, 0);
  const QImage empty = message.m_StcText.Snapshot();
  std::string flood;
  // 1200 characters with spaces between the words, far more than the field can show.
  for (int n = 0; n < 120; ++n) flood += "recording ";
  const struct {
    std::string text;
    // Explicit line breaks give an exact count; where the text wraps by itself the count depends
    // on the font, so a range is allowed.
    int least, most;
  } cases[] = {
      {"Done", 1, 1},
      {"The export has finished.\nCamera 1\nFrom 10:00:00 to 10:00:10", 3, 3},
      {"The connection to the playback service of this recorder was lost while the operator was looking at the "
       "recordings of the entrance camera; the viewer tries again in a few seconds.", 3, 6},
      {flood, 10, 16},
  };
  for (const auto& c : cases) {
    message.SetMessage(c.text, 0, 0);
    const int lines = TextLines(message.m_StcText.Snapshot(), empty);
    EXPECT_GE(lines, c.least) << c.text;
    EXPECT_LE(lines, c.most) << c.text;
    // Picks out the long wrapping text by its bounds, which no other case shares.
    if (c.least == 3 && c.most == 6) {
      EXPECT_FALSE(desk::test::SaveScreenshot(message.Snapshot(), "dialog-message-long").empty());
    }
  }
}

TEST_F(DialogTest, ModalMessageEndsWithTheButtonsResult) {
  CVAMessageDlg message;
  ASSERT_EQ(message.SetPorts(&main, &log), 0);
  message.SetMessage("Really?", 1, 0);
  // Has to be posted before DoModal, which returns only when the dialog has ended; the posted key
  // is handled by the loop running inside it.
  desk::PostToUi([&] { desk::SendMessage(message.Handle(), kWmKeyDown, desk::kVkEscape, 0); });
  EXPECT_EQ(message.DoModal(&host, desk::Rect::FromSize(0, 0, 400, 300)), 2);
  EXPECT_EQ(message.Message(), "");  // emptied when the window ended
}

// The one modal instance makes a new window for every message; the cancel
// button of each one carries its caption, not only the first one's.
TEST_F(DialogTest, EveryModalMessageCaptionsItsCancelButton) {
  main.texts["/string/viewer/app/component/CVAMessageDlg/m_BtnCancel"] = "Cancel";
  CVAMessageDlg message;
  ASSERT_EQ(message.SetPorts(&main, &log), 0);
  // The second round is the one that matters: the object is reused, but its window and buttons are
  // new.
  for (int round = 1; round <= 2; ++round) {
    message.SetMessage("Stop all recordings?", 1, 0);
    std::string caption;
    // Runs while DoModal is waiting, so the locals captured by reference are still alive.
    desk::PostToUi([&] {
      (void)message.Snapshot();  // paints the dialog as the screen would
      // Copied while the window exists, because the check below comes after the dialog has ended.
      caption = message.m_BtnCancel.Caption();
      if (round == 2) desk::test::SaveScreenshot(message.Snapshot(), "dialog-message-modal-two-buttons");
      desk::SendMessage(message.Handle(), kWmKeyDown, desk::kVkEscape, 0);
    });
    EXPECT_EQ(message.DoModal(&host, desk::Rect::FromSize(0, 0, 400, 300)), 2);
    EXPECT_EQ(caption, "Cancel") << "message " << round;
  }
}

}  // namespace
}  // namespace tuvo::viewer
