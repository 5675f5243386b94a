/*
 * Edits a private copy of the system settings while a transaction is open on the working database.
 * Build makes the controls and sends BEGIN, LoadControls copies the members of `s` to the
 * controls, and SaveControls copies them back. OK goes through SaveControls, Check and Accepted,
 * which sends COMMIT; cancelling sends ROLLBACK. The browse buttons and sound check boxes use the
 * same save and load pair in mid-dialog, so entries not yet confirmed survive the refresh. The
 * caller's settings change only after the dialog ended with OK.
 */
#include "setup/dialogs/system_setting_dlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/desktop/key_state.h"
#include "setup/core/stored_password.h"
#include "setup/dialogs/page_fields.h"
#include "setup/dialogs/section_picker.h"

namespace tuvo::setup {
namespace {

// Reports each focus gain of one edit together with the state of Ctrl at that moment. The event is
// passed on, so the edit still handles its focus as usual.
class FocusWatch : public QObject {
 public:
  FocusWatch(CSystemSettingDlg& dialog, int id, QObject* parent) : QObject(parent), dialog_(dialog), id_(id) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) dialog_.OnSetFocusReadOnlyEdit(id_, desk::IsKeyDown(desk::kVkControl));
    return QObject::eventFilter(watched, event);
  }

 private:
  CSystemSettingDlg& dialog_;
  int id_;
};

// The cast is unchecked: it holds because Build adopts a SectionPicker, a QDateTimeEdit, under
// this id. Call it only after that.
QDateTimeEdit* Maintenance(ControlSet& c) { return static_cast<QDateTimeEdit*>(c.Ctl(CSystemSettingDlg::kMaintenance)); }

}  // namespace

void CSystemSettingDlg::Build() {
  SetText(T("RES_SYSTEMSETTING"));
  ControlSet& c = controls_;
  // One label and edit pair: x and y place the label, and the box starts 132 pixels to its right
  // with width w. The unit is a text key, literal text, or null for none.
  struct Field {
    int id, label;
    const char* key;
    int x, y, w;
    const char* unit;
  };
  // Left column: identity and viewer; right column: recording, database,
  // log; below them the two sounds, each in its group. The folders are
  // two-line fields so that a whole path reads without scrolling.
  const struct {
    int id;
    const char* key;
    desk::Rect r;
  } groups[] = {
      {1173, "RES_SYSTEMSETTING", {6, 6, 318, 112}},  {1176, "RES_APPSETTING", {6, 116, 318, 370}},
      {1194, "RES_RECSETTING", {324, 6, 634, 136}},   {1190, "RES_DBSETTING", {324, 140, 634, 218}},
      {1196, "RES_LOGSETTING", {324, 222, 634, 300}}, {1201, "RES_ALARMSOUNDSETTING", {6, 376, 634, 450}},
      {1203, "RES_ERRORSOUNDSETTING", {6, 456, 634, 530}}};
  for (const auto& g : groups) c.AddGroup(g.id, T(g.key), g.r);
  // Folder rows need a wider step than the 26 pixels of the others: a box from 164 ends at 208,
  // and the next row starts at 212.
  constexpr int kFolderHeight = 44;
  const Field fields[] = {
      {kMaralNo, 1174, "RES_MaralNO", 12, 30, 80, nullptr},
      {kMaralName, 1175, "RES_MaralNAME", 12, 56, 170, nullptr},
      {kSystemPass, 1172, "RES_SYSTEMPASS", 12, 82, 170, nullptr},
      {kTitle, 1177, "RES_TITLENAME", 12, 138, 170, nullptr},
      {kStillDir, 1178, "RES_STILLDIR", 12, 164, 110, nullptr},
      {kMovieDir, 1179, "RES_MOVIEDIR", 12, 212, 110, nullptr},
      {kAutoSeq, 1180, "RES_LIVEAUTOSEQ", 12, 260, 60, "RES_SEC"},
      {kSearchCount, 1181, "RES_SCHCOUNT", 12, 286, 60, "RES_NUM"},
      {kRecTime, 1182, "RES_EMRECTIME", 12, 312, 60, "RES_SEC"},
      {kRecFps, 1183, "RES_EMRECRATE", 12, 338, 60, "fps"},
      {kRecDir, 1195, "RES_RECDIR", 330, 30, 110, nullptr},
      {kRecKeep, 1187, "RES_RECKEEP", 330, 78, 60, "RES_DAY"},
      {kDelStart, 1189, "RES_DELHDD", 330, 104, 60, "GB"},
      {kDbKeep, 1191, "RES_DBKEEP", 330, 162, 60, "RES_DAY"},
      {kLogKeep, 1197, "RES_LOGKEEP", 330, 244, 60, "RES_DAY"},
  };
  for (const Field& f : fields) {
    c.AddLabel(f.label, T(f.key), {f.x, f.y, f.x + 130, f.y + 22});
    const desk::Rect box{f.x + 132, f.y, f.x + 132 + f.w, f.y + 22};
    if (f.id == kStillDir || f.id == kMovieDir || f.id == kRecDir) {
      c.AddMultiLineEdit(f.id, {box.left, box.top, box.right, box.top + kFolderHeight});
      continue;
    }
    QLineEdit* edit = c.AddEdit(f.id, box, f.id == kSystemPass);
    // textEdited fires for the user's typing but not for setText, so the blank that LoadControls
    // puts in does not count as a typed password.
    if (f.id == kSystemPass) QObject::connect(edit, &QLineEdit::textEdited, [this] { passwordTyped = true; });
    if (f.unit != nullptr) {
      // Only a unit that begins with RES_ is looked up: RES_SEC goes through the text table, while
      // fps and GB are shown as they stand.
      const std::string unit = std::string(f.unit).rfind("RES_", 0) == 0 ? T(f.unit) : f.unit;
      c.AddLabel(-1, unit, {f.x + 136 + f.w, f.y, f.x + 180 + f.w, f.y + 22});
    }
  }
  // Never seen by the user, this edit carries s.recStopRemain from LoadControls to SaveControls,
  // which reads every number through a control.
  c.AddEdit(kRecStop, {0, 0, 10, 10})->hide();
  c.Enable(kRecStop, false);
  c.AddLabel(1193, T("RES_DBMAINTE"), {330, 188, 460, 210});
  auto* picker = new SectionPicker(Widget());
  picker->setDisplayFormat(QStringLiteral("HH:mm"));
  picker->setGeometry(462, 188, 70, 22);
  // Registers the picker under its id, by which Maintenance() finds it.
  c.Adopt(kMaintenance, picker);
  c.AddCheck(kOsLog, T("RES_OUTPUT_OSLOG"), {330, 270, 628, 290});
  const std::tuple<int, const char*, int, int, const char*, int> sounds[] = {
      {kAlarmOn, "RES_ALARMSOUND_ENABLE", kAlarmFile, kBrowseAlarm, "RES_ALARMSOUND_FILE", 396},
      {kErrorOn, "RES_ERRORSOUND_ENABLE", kErrorFile, kBrowseError, "RES_ERRORSOUND_FILE", 476}};
  for (const auto& [check, checkKey, file, browse, fileKey, y] : sounds) {
    c.AddCheck(check, T(checkKey), {12, y, 300, y + 20});
    c.AddLabel(-1, T(fileKey), {28, y + 24, 150, y + 46});
    c.AddEdit(file, {150, y + 24, 540, y + 46})->setReadOnly(true);
    QObject::connect(c.AddButton(browse, T("RES_REFER"), {548, y + 24, 620, y + 46}), &QPushButton::clicked,
                     [this, browse = browse] { OnBrowseSound(browse); });
    // clicked is sent for user clicks and not for setChecked; a signal that also fired on
    // setChecked would let LoadControls start OnSoundEnable again.
    QObject::connect(static_cast<QAbstractButton*>(c.Ctl(check)), &QAbstractButton::clicked, [this] { OnSoundEnable(); });
  }
  for (const auto& [edit, browse] : {std::pair{kStillDir, kBrowseStill}, std::pair{kMovieDir, kBrowseMovie},
                                     std::pair{kRecDir, kBrowseRec}}) {
    // QRect::right() is one less than the edge given: a box from 462 to 572 yields 571, so its
    // button runs from 575 to 633, just inside the group's edge at 634.
    const QRect r = c.Ctl(edit)->geometry();
    QObject::connect(c.AddButton(browse, T("RES_REFER"), {r.right() + 4, r.top(), r.right() + 62, r.top() + 22}),
                     &QPushButton::clicked, [this, browse = browse] { OnBrowseFolder(browse); });
  }
  // These fields start read-only, and each gets its own watch, which remembers the id and is
  // deleted with the edit. The folders are normally set by their browse buttons.
  for (int id : {kRecDir, kMaralNo, kStillDir, kMovieDir}) {
    QWidget* edit = c.Ctl(id);
    c.SetReadOnly(id, true);
    if (auto* line = qobject_cast<QLineEdit*>(edit)) line->setTextMargins(3, 3, 0, 0);
    if (auto* lines = qobject_cast<QPlainTextEdit*>(edit)) lines->document()->setDocumentMargin(3);
    edit->installEventFilter(new FocusWatch(*this, id, edit));
  }
  AddOkCancel({440, 560, 530, 586}, {538, 560, 628, 586});

  // Opens the transaction that Accepted or OnCancel must close; every way out of the dialog has to
  // pass through one of the two.
  app_.GetDB().Query("BEGIN", 0);
  // There is no stored on/off flag: an empty path means the sound is off. The flags must be set
  // here because LoadControls, which runs right after Build, fills the check boxes from them.
  alarmSoundOn = s.firstSound.empty() ? 0 : 1;
  errorSoundOn = s.secondSound.empty() ? 0 : 1;
  // With this option on, the viewer, recording, database and sound fields listed here are
  // disabled. The name, the password and the log fields are not in the list and stay enabled.
  if (Option("MULTICAST_VIEWER", 0, 0, 1) == 1) {
    for (int id : {kTitle, kStillDir, kBrowseStill, kMovieDir, kBrowseMovie, kAutoSeq, kSearchCount, kRecTime, kRecFps,
                   kRecDir, kBrowseRec, kRecKeep, kDelStart, kDbKeep, kMaintenance, kAlarmOn, kErrorOn}) {
      c.Enable(id, false);
    }
  }
  // A chooser that was put in before the dialog ran is kept; the Qt file dialog is only the
  // default.
  if (!selectFolder) {
    selectFolder = [this](std::string& path, const std::string& title) {
      const QString chosen = QFileDialog::getExistingDirectory(Widget(), QString::fromStdString(title),
                                                               QString::fromStdString(path));
      // Qt returns an empty string when the user cancels; the path then stays as it was.
      if (chosen.isEmpty()) return false;
      path = chosen.toStdString();
      return true;
    };
  }
  if (!selectWav) {
    selectWav = [this](std::string& path) {
      // Opens the chooser in the folder of the present file: /a/b/c.wav gives /a/b. A path without
      // a slash, the empty one included, is passed on whole.
      const size_t cut = path.find_last_of('/');
      const std::string folder = cut == std::string::npos ? path : path.substr(0, cut);
      const QString chosen = QFileDialog::getOpenFileName(Widget(), QString(), QString::fromStdString(folder),
                                                          QStringLiteral("Wave File(*.wav) (*.WAV *.wav)"));
      if (chosen.isEmpty()) return false;
      path = chosen.toStdString();
      return true;
    };
  }
}

void CSystemSettingDlg::LoadControls() {
  ControlSet& c = controls_;
  c.SetInt(kMaralNo, s.maralNo);
  c.SetText(kMaralName, s.maralName);
  // The field stays blank for a stored password, but a typed one is put back, because browsing or
  // switching a sound reloads all controls in mid-dialog.
  c.SetText(kSystemPass, passwordTyped ? s.systemPass : std::string());
  c.SetText(kTitle, s.systemName);
  c.SetText(kStillDir, s.stillDir);
  c.SetText(kMovieDir, s.movieDir);
  c.SetInt(kAutoSeq, s.atSeqTime);
  c.SetInt(kSearchCount, s.searchCount);
  c.SetInt(kRecTime, s.recTime);
  c.SetInt(kRecFps, s.recFps);
  c.SetText(kRecDir, s.recDir);
  c.SetInt(kRecKeep, s.recKeep);
  c.SetInt(kDelStart, s.delStartRemain);
  c.SetInt(kRecStop, s.recStopRemain);
  c.SetInt(kDbKeep, s.dbKeep);
  // The stored text must have seconds to be read: 03:30:00 is shown as 03:30. Empty or unreadable
  // text makes the picker start at the current time.
  const QTime time = QTime::fromString(QString::fromStdString(s.dbMaintenance), QStringLiteral("HH:mm:ss"));
  Maintenance(c)->setTime(time.isValid() ? time : QTime::currentTime());
  c.SetInt(kLogKeep, s.logKeep);
  c.SetChecked(kOsLog, s.outputOsLog != 0);
  c.SetChecked(kAlarmOn, alarmSoundOn != 0);
  c.SetText(kAlarmFile, s.firstSound);
  c.SetChecked(kErrorOn, errorSoundOn != 0);
  c.SetText(kErrorFile, s.secondSound);
  // The file field and its browse button follow the check box, so a file can be chosen only for a
  // sound that is switched on.
  c.Enable(kAlarmFile, alarmSoundOn != 0);
  c.Enable(kBrowseAlarm, alarmSoundOn != 0);
  c.Enable(kErrorFile, errorSoundOn != 0);
  c.Enable(kBrowseError, errorSoundOn != 0);
}

bool CSystemSettingDlg::SaveControls() {
  ControlSet& c = controls_;
  s.maralName = c.Text(kMaralName);
  // Without this test the blank field would overwrite the stored password whenever the user left
  // it alone.
  if (passwordTyped) s.systemPass = c.Text(kSystemPass);
  s.systemName = c.Text(kTitle);
  s.stillDir = c.Text(kStillDir);
  s.movieDir = c.Text(kMovieDir);
  s.recDir = c.Text(kRecDir);
  // The picker shows no seconds, so the format writes them as a literal 00: 03:30 is stored as
  // 03:30:00, the form LoadControls reads.
  s.dbMaintenance = Maintenance(c)->time().toString(QStringLiteral("HH:mm:00")).toStdString();
  s.outputOsLog = c.Checked(kOsLog) ? 1 : 0;
  alarmSoundOn = c.Checked(kAlarmOn) ? 1 : 0;
  errorSoundOn = c.Checked(kErrorOn) ? 1 : 0;
  s.firstSound = c.Text(kAlarmFile);
  s.secondSound = c.Text(kErrorFile);
  // The chain stops at the first field without a number, so the user gets one message and the
  // focus goes to that field. The numbers after it keep their former values, while the texts and
  // flags above are already taken over.
  return ReadInt(kMaralNo, s.maralNo) && ReadInt(kAutoSeq, s.atSeqTime) && ReadInt(kSearchCount, s.searchCount) &&
         ReadInt(kRecTime, s.recTime) && ReadInt(kRecFps, s.recFps) && ReadInt(kRecKeep, s.recKeep) &&
         ReadInt(kDelStart, s.delStartRemain) && ReadInt(kRecStop, s.recStopRemain) && ReadInt(kDbKeep, s.dbKeep) &&
         ReadInt(kLogKeep, s.logKeep);
}

std::string CSystemSettingDlg::Check() {
  if (s.maralName.empty()) return "RES_ERR_MaralNAME";
  if (LongerThan(s.maralName, 32)) return "RES_ERR_MaralNAME_LEN";
  if (HasDoubleQuote(s.maralName)) return "RES_ERR_PROHIBIT_CHAR";
  // An untouched password is the stored form, to which the limits on typed text do not apply, so
  // both password tests are skipped for it.
  if (passwordTyped && LongerThan(s.systemPass, 8)) return "RES_ERR_SYSTEMPASS_LEN";
  if (passwordTyped && HasDoubleQuote(s.systemPass)) return "RES_ERR_PROHIBIT_CHAR";
  if (s.systemName.empty()) return "RES_ERR_TITLENAME";
  if (LongerThan(s.systemName, 32)) return "RES_ERR_TITLENAME_LEN";
  if (HasDoubleQuote(s.systemName)) return "RES_ERR_PROHIBIT_CHAR";
  if (!Within(s.atSeqTime, 5, 300)) return "RES_ERR_LIVEAUTOSEQ";
  if (!Within(s.recTime, 30, 3600)) return "RES_ERR_EMRECTIME";
  if (!Within(s.searchCount, 100, 300)) return "RES_ERR_SCHCOUNT";
  if (!Within(s.recFps, 1, 30)) return "RES_ERR_EMRECRATE";
  if (!Within(s.recKeep, 1, 365)) return "RES_ERR_RECKEEP";
  if (!Within(s.delStartRemain, 2, 500)) return "RES_ERR_DELHDD";
  if (!Within(s.dbKeep, 1, 365)) return "RES_ERR_DBKEEP";
  if (!Within(s.logKeep, 0, 365)) return "RES_ERR_LOGKEEP";
  // Switching a sound off is recorded by emptying its path. If a later test refuses the entry, the
  // path is not lost: the edit still shows it, and the next SaveControls reads it back.
  if (alarmSoundOn == 0) s.firstSound.clear();
  if (alarmSoundOn != 0 && s.firstSound.empty()) return "RES_ERR_ALARMSOUND";
  if (errorSoundOn == 0) s.secondSound.clear();
  if (errorSoundOn != 0 && s.secondSound.empty()) return "RES_ERR_ERRORSOUND";
  return {};
}

// Reached only when SaveControls and Check both passed. A refused entry therefore leaves the
// transaction open, and the user can correct it and press OK again.
void CSystemSettingDlg::Accepted() {
  s.systemPass = StoredPassword(s.systemPass);  // the working database never holds it in the clear
  app_.GetDB().Query("COMMIT", 0);
}

// Esc and the close box arrive here too, through the base class, so they also roll back before the
// dialog ends.
void CSystemSettingDlg::OnCancel() {
  app_.GetDB().Query("ROLLBACK", 0);
  SetupDialog::OnCancel();
}

// Saving first keeps what was typed in the other fields, which the reload at the end would
// otherwise reset. A number field without a number stops the call before the chooser opens. Ids
// other than the still and movie buttons mean the recording folder.
void CSystemSettingDlg::OnBrowseFolder(int browseId) {
  if (!SaveControls()) return;
  std::string& member = browseId == kBrowseStill ? s.stillDir : browseId == kBrowseMovie ? s.movieDir : s.recDir;
  std::string path = member;
  if (selectFolder && selectFolder(path, T("RES_SELFOLDER"))) member = path;
  LoadControls();
}

void CSystemSettingDlg::OnBrowseSound(int browseId) {
  if (!SaveControls()) return;
  std::string& member = browseId == kBrowseAlarm ? s.firstSound : s.secondSound;
  // The chooser works on a copy, so the member changes only when a file was chosen.
  std::string path = member;
  if (selectWav && selectWav(path)) member = path;
  LoadControls();
}

void CSystemSettingDlg::OnSoundEnable() {
  // The round trip carries the check boxes into the flags, from which LoadControls enables or
  // disables the file controls. The path itself remains, so switching a sound off and on again
  // brings its file back.
  if (SaveControls()) LoadControls();
}

void CSystemSettingDlg::OnSetFocusReadOnlyEdit(int id, bool controlHeld) {
  // Ctrl matters only as the focus arrives. Once unlocked, the field stays editable, since nothing
  // here sets it read-only again.
  if (controlHeld) controls_.SetReadOnly(id, false);
}

// The dialog gets its own copy of `settings`; on any end other than OK the caller's object is
// untouched and the result is false.
bool RunSystemSettingDialog(SetupPorts& app, desk::Window* parent, SystemSettings& settings) {
  CSystemSettingDlg dialog(app, settings);
  if (dialog.Run(parent) != SetupDialog::kIdOk) return false;
  settings = dialog.s;
  return true;
}

}  // namespace tuvo::setup
