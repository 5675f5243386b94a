// System settings: the eighteen tests in their order with their bounds, the
// sound switches that empty their files, the transaction of one showing,
// the read-only installation and the Ctrl-click into a read-only folder.
#include "setup/dialogs/system_setting_dlg.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <set>

#include "framework/values/cipher/password_hash.h"
#include "setup/dialogs/tests/dialog_fixture.h"
#include "setup/dialogs/tests/picker_typing.h"

namespace tuvo::setup::test {
namespace {

using SystemDlg = CSystemSettingDlg;

class SystemSettingTest : public DialogTest {
 protected:
  static SystemSettings Valid() {
    SystemSettings s;
    s.maralNo = 3;
    s.maralName = "rec-1";
    s.systemPass = "pw";
    s.systemName = "Site";
    s.stillDir = "/data/still";
    s.movieDir = "/data/movie";
    s.atSeqTime = 5;
    s.recTime = 30;
    s.recFps = 1;
    s.searchCount = 100;
    s.recDir = "/data/rec";
    s.recKeep = 1;
    s.delStartRemain = 2;
    s.dbKeep = 1;
    s.dbMaintenance = "03:30:00";
    s.logKeep = 0;
    s.firstSound = "/snd/alarm.wav";
    return s;
  }
};

TEST_F(SystemSettingTest, OkTestsItsFieldsInOrder) {
  struct Case {
    int id;
    std::string value, key;
  };
  const std::string k32(32, 'k'), k33(33, 'k');
  const Case cases[] = {
      {SystemDlg::kMaralName, "", "RES_ERR_MaralNAME"},
      {SystemDlg::kMaralName, k33, "RES_ERR_MaralNAME_LEN"},
      {SystemDlg::kMaralName, k32, ""},
      // Japanese characters take two bytes each in the Shift_JIS files: 16 fit, 17 do not.
      {SystemDlg::kMaralName, "録画装置録画装置録画装置録画装置", ""},
      {SystemDlg::kMaralName, "録画装置録画装置録画装置録画装置録", "RES_ERR_MaralNAME_LEN"},
      {SystemDlg::kMaralName, "ﾛｸｶﾞｿｳﾁﾛｸｶﾞｿｳﾁﾛｸｶﾞｿｳﾁﾛｸｶﾞｿｳﾁ", ""},  // 32 half-width katakana, one byte each
      {SystemDlg::kMaralName, "a\"b", "RES_ERR_PROHIBIT_CHAR"},
      {SystemDlg::kSystemPass, "123456789", "RES_ERR_SYSTEMPASS_LEN"},
      {SystemDlg::kSystemPass, "", ""},
      {SystemDlg::kSystemPass, "p\"w", "RES_ERR_PROHIBIT_CHAR"},
      {SystemDlg::kTitle, "", "RES_ERR_TITLENAME"},
      {SystemDlg::kTitle, k33, "RES_ERR_TITLENAME_LEN"},
      {SystemDlg::kTitle, "\"", "RES_ERR_PROHIBIT_CHAR"},
      {SystemDlg::kAutoSeq, "4", "RES_ERR_LIVEAUTOSEQ"},
      {SystemDlg::kAutoSeq, "301", "RES_ERR_LIVEAUTOSEQ"},
      {SystemDlg::kAutoSeq, "300", ""},
      {SystemDlg::kRecTime, "3601", "RES_ERR_EMRECTIME"},
      {SystemDlg::kSearchCount, "99", "RES_ERR_SCHCOUNT"},
      {SystemDlg::kRecFps, "31", "RES_ERR_EMRECRATE"},
      {SystemDlg::kRecKeep, "366", "RES_ERR_RECKEEP"},
      {SystemDlg::kDelStart, "501", "RES_ERR_DELHDD"},
      {SystemDlg::kDbKeep, "0", "RES_ERR_DBKEEP"},
      {SystemDlg::kLogKeep, "366", "RES_ERR_LOGKEEP"},
      {SystemDlg::kAlarmFile, "", "RES_ERR_ALARMSOUND"},
      {SystemDlg::kErrorOn, "1", "RES_ERR_ERRORSOUND"},
      {SystemDlg::kSearchCount, "many", "RES_ERR_INTEGER"},
  };
  for (const Case& k : cases) {
    messages.clear();
    SystemDlg dialog(*app, Valid());
    ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
    if (k.id == SystemDlg::kErrorOn) {
      dialog.Controls().SetChecked(SystemDlg::kErrorOn, true);
    } else {
      if (k.id == SystemDlg::kSystemPass) dialog.passwordTyped = true;  // as the edit's typing marks it
      dialog.Controls().SetText(k.id, k.value);
    }
    dialog.OnOK();
    EXPECT_EQ(messages, k.key.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.key}) << k.value;
    EXPECT_EQ(dialog.Result(), k.key.empty() ? SetupDialog::kIdOk : 0) << k.value;
    if (dialog.Result() == 0) dialog.OnCancel();
  }
  // Both names empty: only the first message.
  messages.clear();
  SystemDlg dialog(*app, Valid());
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  dialog.Controls().SetText(SystemDlg::kMaralName, "");
  dialog.Controls().SetText(SystemDlg::kTitle, "");
  dialog.OnOK();
  EXPECT_EQ(messages, std::vector<std::string>{"RES_ERR_MaralNAME"});
  dialog.OnCancel();
}

// Every caption of the dialog shows, its seven groups among them (they were
// missing, and the settings stood in unnamed columns), and a whole folder
// path reads in its field.
// The maintenance time as an installer types it: a click on the hour or the
// minute, then the digits.
TEST_F(SystemSettingTest, TheMaintenanceTimeTakesDigitsAfterAClick) {
  SystemDlg dialog(*app, Valid());
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  auto* picker = qobject_cast<QDateTimeEdit*>(dialog.Controls().Ctl(SystemDlg::kMaintenance));
  ASSERT_NE(picker, nullptr);
  picker->setTime(QTime(3, 0));
  ClickPartAndType(picker, 0, "04");
  EXPECT_EQ(picker->time(), QTime(4, 0));
  ClickPartAndType(picker, 1, "30");
  EXPECT_EQ(picker->time(), QTime(4, 30));
}

TEST_F(SystemSettingTest, EveryCaptionAndWholeFoldersShow) {
  SystemSettings s = Valid();
  s.recDir = "/srv/tuvo-installation/var/opt/tuvo/rec";
  SystemDlg dialog(*app, s);
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  QWidget* top = dialog.Widget();
  std::set<std::string> shown;
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(top)) continue;
    for (const char* property : {"text", "title"}) shown.insert(w->property(property).toString().toStdString());
  }
  for (const char* key :
       {"RES_MaralNO", "RES_MaralNAME", "RES_SYSTEMPASS", "RES_TITLENAME", "RES_STILLDIR", "RES_MOVIEDIR",
        "RES_LIVEAUTOSEQ", "RES_SEC", "RES_SCHCOUNT", "RES_NUM", "RES_EMRECTIME", "RES_EMRECRATE", "RES_RECDIR",
        "RES_RECKEEP", "RES_DAY", "RES_DELHDD", "RES_DBKEEP", "RES_DBMAINTE", "RES_LOGKEEP", "RES_OUTPUT_OSLOG",
        "RES_ALARMSOUND_ENABLE", "RES_ALARMSOUND_FILE", "RES_ERRORSOUND_ENABLE", "RES_ERRORSOUND_FILE", "RES_CANCEL",
        "RES_REFER", "RES_SYSTEMSETTING", "RES_APPSETTING", "RES_RECSETTING", "RES_DBSETTING", "RES_LOGSETTING",
        "RES_ALARMSOUNDSETTING", "RES_ERRORSOUNDSETTING"}) {
    EXPECT_TRUE(shown.count(key)) << key << " shows nowhere";
  }
  // The recording folder's field holds the whole path on its lines.
  QWidget* folder = dialog.Controls().Ctl(SystemDlg::kRecDir);
  auto* lines = qobject_cast<QPlainTextEdit*>(folder);
  ASSERT_NE(lines, nullptr) << "a one-line field scrolls a long path out of sight";
  lines->document()->setTextWidth(lines->viewport()->width());
  EXPECT_LE(lines->document()->size().height(), lines->viewport()->height()) << "the path runs past its field";
  EXPECT_EQ(dialog.Controls().Text(SystemDlg::kRecDir), s.recDir);
  Shot(dialog, "system-settings");
}

// The stored system password is a salted hash: it is never shown, passes
// OK untouched and stays the same hash; a password typed anew is tested and
// leaves the dialog hashed.
TEST_F(SystemSettingTest, TheStoredPasswordHashPassesUntouchedAndATypedOneIsHashed) {
  SystemSettings stored = Valid();
  stored.systemPass = HashPassword("gate-7");
  {
    SystemDlg dialog(*app, stored);
    ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
    EXPECT_EQ(dialog.Controls().Text(SystemDlg::kSystemPass), "");
    dialog.OnOK();
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(dialog.Result(), SetupDialog::kIdOk);
    EXPECT_EQ(dialog.s.systemPass, stored.systemPass);
  }
  SystemDlg dialog(*app, stored);
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  auto* edit = qobject_cast<QLineEdit*>(dialog.Controls().Ctl(SystemDlg::kSystemPass));
  ASSERT_NE(edit, nullptr);
  edit->setText(QStringLiteral("new-1"));
  emit edit->textEdited(edit->text());  // as typing does
  dialog.OnOK();
  EXPECT_EQ(dialog.Result(), SetupDialog::kIdOk);
  EXPECT_TRUE(IsPasswordHash(dialog.s.systemPass)) << dialog.s.systemPass;
  EXPECT_TRUE(VerifyPassword("new-1", dialog.s.systemPass));
}

TEST_F(SystemSettingTest, SoundOffEmptiesItsFileAndTheShowingIsOneTransaction) {
  SystemDlg dialog(*app, Valid());
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  EXPECT_TRUE(dialog.Controls().Checked(SystemDlg::kAlarmOn));
  EXPECT_FALSE(dialog.Controls().IsEnabled(SystemDlg::kErrorFile));
  Shot(dialog, "system-settings");
  // Changes made while the dialog is open (the hidden subnet section) are part of its transaction.
  Db().Query("INSERT INTO SUBNET_TB VALUES (NULL, '198.18.0.0', '255.254.0.0')", 0);
  dialog.Controls().SetChecked(SystemDlg::kAlarmOn, false);
  dialog.OnSoundEnable();
  EXPECT_FALSE(dialog.Controls().IsEnabled(SystemDlg::kBrowseAlarm));
  dialog.OnOK();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(dialog.s.firstSound, "");
  EXPECT_EQ(dialog.s.dbMaintenance, "03:30:00");
  EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM SUBNET_TB", {"n"}), (std::vector<std::vector<std::string>>{{"1"}}));

  SystemDlg cancelled(*app, Valid());
  ASSERT_TRUE(cancelled.CreateModeless(nullptr, cancelled.DefaultRect()));
  Db().Query("DELETE FROM SUBNET_TB", 0);
  cancelled.OnCancel();
  EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM SUBNET_TB", {"n"}), (std::vector<std::vector<std::string>>{{"1"}}));
}

TEST_F(SystemSettingTest, BrowsingReplacesOnlyAChosenPath) {
  SystemDlg dialog(*app, Valid());
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  std::string seen;
  bool choose = false;
  dialog.selectFolder = [&](std::string& path, const std::string& title) {
    seen = path + "|" + title;
    if (choose) path = "/mnt/big";
    return choose;
  };
  dialog.OnBrowseFolder(SystemDlg::kBrowseRec);
  EXPECT_EQ(seen, "/data/rec|RES_SELFOLDER");
  EXPECT_EQ(dialog.Controls().Text(SystemDlg::kRecDir), "/data/rec");
  choose = true;
  dialog.OnBrowseFolder(SystemDlg::kBrowseRec);
  EXPECT_EQ(dialog.Controls().Text(SystemDlg::kRecDir), "/mnt/big");
  dialog.OnCancel();
}

TEST_F(SystemSettingTest, ReadOnlyInstallationKeepsIdentityAndLogEditable) {
  options["MULTICAST_VIEWER"] = 1;
  SystemDlg dialog(*app, Valid());
  ASSERT_TRUE(dialog.CreateModeless(nullptr, dialog.DefaultRect()));
  ControlSet& c = dialog.Controls();
  for (int id : {SystemDlg::kMaralName, SystemDlg::kSystemPass, SystemDlg::kLogKeep, SystemDlg::kOsLog,
                 SystemDlg::kAlarmFile})
    EXPECT_TRUE(c.IsEnabled(id)) << id;
  for (int id : {SystemDlg::kTitle, SystemDlg::kRecDir, SystemDlg::kMaintenance, SystemDlg::kAlarmOn})
    EXPECT_FALSE(c.IsEnabled(id)) << id;
  // Disabled fields are still tested.
  c.SetText(SystemDlg::kAutoSeq, "1");
  dialog.OnOK();
  EXPECT_EQ(messages, std::vector<std::string>{"RES_ERR_LIVEAUTOSEQ"});
  // A read-only folder becomes editable only when focused with Ctrl held.
  EXPECT_TRUE(c.IsReadOnly(SystemDlg::kRecDir));
  dialog.OnSetFocusReadOnlyEdit(SystemDlg::kRecDir, false);
  EXPECT_TRUE(c.IsReadOnly(SystemDlg::kRecDir));
  dialog.OnSetFocusReadOnlyEdit(SystemDlg::kRecDir, true);
  EXPECT_FALSE(c.IsReadOnly(SystemDlg::kRecDir));
  dialog.OnCancel();
}

}  // namespace
}  // namespace tuvo::setup::test
