/*
 * Edits the recording schedules in SCHEDULE_TB through a list page and a dialog for one entry. The
 * list holds no record numbers: RowKey rebuilds a schedule's seven key values from the cell texts,
 * and modify and delete find the record by them. The dialog works on public fields that the list
 * page fills before running it and reads after OK. Key turns those fields into the stored texts,
 * which serve both the duplicate check and the insert. Queries here share result slot 0, so values
 * needed later must be read before the next query.
 */
#include "setup/dialogs/schedule_pages.h"
#include "setup/dialogs/joined_value.h"
#include "setup/dialogs/section_picker.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QLocale>
#include <QTreeWidget>

namespace tuvo::setup {
namespace {

// The position in this array is the stored repeat value, since the combo index is saved as it is:
// 0 is RES_DAY_ALL and 8 is RES_DAY_MON-FRI. Reordering the entries would change the meaning of
// saved schedules.
constexpr const char* kDayKeys[] = {"RES_DAY_ALL", "RES_DAY_MON", "RES_DAY_TUE", "RES_DAY_WED",
                                    "RES_DAY_THU", "RES_DAY_FRI", "RES_DAY_SAT", "RES_DAY_SUN",
                                    "RES_DAY_MON-FRI", "RES_DAY_MON-SAT", "RES_DAY_SAT-SUN"};
// The placeholders are bound by position, so their order must match the list KeyArgs returns.
constexpr const char* kKeySql =
    "startTime=? AND endTime=? AND repeat=? AND termStart=? AND termEnd=? AND schType=? AND schName=?";

SqlArgs KeyArgs(const ScheduleKey& k) {
  return {k.startTime, k.endTime, k.repeat, k.termStart, k.termEnd, k.schType, k.schName};
}
// Stored dates are month and day without a year. The fixed 2000 is a leap year, so "02/29" still
// parses; "-" gives an invalid date.
QDate MonthDay(const std::string& text) {
  return QDate::fromString(QString::fromStdString("2000/" + text), QStringLiteral("yyyy/MM/dd"));
}
// A time picker that also takes a time typed as free text ("0930", "9:30",
// the locale's form) and reads it by the dialog's typed-time rule when the
// typing ends (Enter or leaving the field).
class TypedTimeEdit : public SectionPicker {
 public:
  using SectionPicker::SectionPicker;

 protected:
  // Text the base class rejects is kept as unfinished input if it has at most 8 characters, all
  // digits, colons, blanks or dots. Returning Invalid instead would block the keystrokes before
  // fixup could read the whole text.
  QValidator::State validate(QString& input, int& pos) const override {
    const QValidator::State state = QDateTimeEdit::validate(input, pos);
    if (state != QValidator::Invalid) return state;
    for (const QChar c : input) {
      if (!c.isDigit() && c != QLatin1Char(':') && c != QLatin1Char(' ') && c != QLatin1Char('.')) return state;
    }
    return input.size() <= 8 ? QValidator::Intermediate : state;
  }
  // Rewrites a readable entry in the display format, for example "0930" as "09:30"; an unreadable
  // one is left unchanged.
  void fixup(QString& input) const override {
    const QTime typed = CScheduleRegDlg::ParseTypedTime(input);
    if (typed.isValid()) input = typed.toString(displayFormat());
  }
  // The base class has the first say; the typed-time rule steps in when its result is invalid and
  // keeps the picker's present date.
  QDateTime dateTimeFromText(const QString& text) const override {
    const QDateTime standard = QDateTimeEdit::dateTimeFromText(text);
    if (standard.isValid()) return standard;
    const QTime typed = CScheduleRegDlg::ParseTypedTime(text);
    return typed.isValid() ? QDateTime(date(), typed) : standard;
  }
};

QTime HourMinute(const std::string& text) {
  return QTime::fromString(QString::fromStdString(text), QStringLiteral("HH:mm"));
}

}  // namespace

CScheduleRegDlg::CScheduleRegDlg(SetupPorts& app, int mode, int recordNo)
    : SetupDialog(app), mode_(mode), recordNo_(recordNo) {
  const QDateTime now = QDateTime::currentDateTime();
  startDate = endDate = now.date();
  // Seconds are dropped because schedules are kept to the minute. Start and end begin equal, so a
  // new entry opened at 09:41 is refused by Check until one of the times is changed.
  startTime = endTime = QTime(now.time().hour(), now.time().minute());
}

// Tries the locale's short form, then HH:mm, then the first four characters as hours and minutes:
// "0930" becomes "09:30:00". Three characters such as "930" are too short for the last step. The
// result can be invalid, so callers must test it.
QTime CScheduleRegDlg::ParseTypedTime(const QString& text) {
  QTime time = QLocale().toTime(text, QLocale::ShortFormat);
  if (!time.isValid()) time = QTime::fromString(text, QStringLiteral("HH:mm"));
  if (!time.isValid() && text.size() > 3) {
    time = QTime::fromString(text.mid(0, 2) + ":" + text.mid(2, 2) + ":00", QStringLiteral("HH:mm:ss"));
  }
  return time;
}

void CScheduleRegDlg::Build() {
  SetText(T(mode_ == 1 ? "RES_MOD_SCHEDULE" : "RES_REG_SCHEDULE"));
  ControlSet& c = controls_;
  QWidget* w = Widget();
  c.AddLabel(1150, T("RES_LIST_CAMERA"), {12, 8, 300, 26});
  ReportList& cameras = c.AddList(kCameraList, {12, 28, 548, 188});
  cameras.AddColumn("No.", 32);
  cameras.AddColumn(T("RES_CAMERANAME"), 91 * 7 / 4);
  cameras.AddColumn(T("RES_UNITTYPE"), 50 * 7 / 4);
  cameras.AddColumn(T("RES_UNITNAME"), 100 * 7 / 4);
  cameras.AddColumn(T("RES_CHANNEL"), 28 * 7 / 4);
  c.AddLabel(1245, T("RES_SPAN"), {12, 196, 260, 214});
  // The two boxes work as an exclusive pair through OnTermChoice. They listen to clicked, which Qt
  // does not emit for setChecked, so a handler that sets the boxes is not called again by its own
  // change.
  QObject::connect(c.AddCheck(kNoTerm, T("RES_NOT_APPOINT"), {20, 216, 260, 236}, true), &QAbstractButton::clicked,
                   [this] { OnTermChoice(0); });
  QObject::connect(c.AddCheck(kTerm, T("RES_APPOINT"), {20, 238, 260, 258}, true), &QAbstractButton::clicked,
                   [this] { OnTermChoice(1); });
  c.AddLabel(1246, T("RES_DAY_START"), {36, 262, 120, 284});
  const auto picker = [&](int id, const char* format, const desk::Rect& r) {
    auto* edit = id == kStartTime || id == kEndTime ? new TypedTimeEdit(w) : new SectionPicker(w);
    edit->setDisplayFormat(QString::fromLatin1(format));
    edit->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    controls_.Adopt(id, edit);
    return edit;
  };
  // The index order is start date, end date, start time, end time, and LoadControls and
  // SaveControls rely on it.
  pickers_[0] = picker(kStartDate, "MM/dd", {124, 262, 204, 284});
  QObject::connect(c.AddCheck(kEndDateOn, T("RES_DAY_END"), {36, 290, 120, 312}), &QAbstractButton::clicked,
                   [this] { OnEndDateOn(); });
  pickers_[1] = picker(kEndDate, "MM/dd", {124, 290, 204, 312});
  c.AddLabel(1247, T("RES_REPEAT"), {290, 196, 540, 214});
  std::vector<std::string> days;
  for (const char* key : kDayKeys) days.push_back(T(key));
  c.AddCombo(kRepeat, days, {300, 216, 460, 240});
  c.AddLabel(1248, T("RES_TIME"), {290, 248, 540, 266});
  c.AddLabel(1249, T("RES_TIME_START"), {300, 268, 380, 290});
  pickers_[2] = picker(kStartTime, "HH:mm", {384, 268, 460, 290});
  c.AddLabel(1250, T("RES_TIME_END"), {300, 296, 380, 318});
  pickers_[3] = picker(kEndTime, "HH:mm", {384, 296, 460, 318});
  c.AddLabel(1251, T("RES_REC_FR"), {12, 330, 160, 352});
  c.AddEdit(kFps, {164, 330, 220, 352});
  c.AddLabel(-1, "fps", {224, 330, 260, 352});
  AddOkCancel({360, 380, 450, 404}, {458, 380, 548, 404});

  CMaralSDB& db = app_.GetDB();
  db.Query("SELECT * FROM CAMERA_TB INNER JOIN UNIT_TB USING(unitType, unitId) ORDER BY CAMERA_TB.assignNo ASC", 0);
  for (int i = 0; i < db.GetRowCount(0); ++i) {
    cameras.AddRow({"", JoinedValue(db, i, "CAMERA_TB.cameraName", 0), JoinedValue(db, i, "CAMERA_TB.unitType", 0),
                    JoinedValue(db, i, "UNIT_TB.unitName", 0), JoinedValue(db, i, "CAMERA_TB.liveCh", 0) + "CH"});
  }
  cameras.Renumber();
  // Columns 1 and 3 supply the camera and unit names, so moving columns means changing this
  // handler too. Losing the selection keeps the last choice.
  QObject::connect(cameras.Tree(), &QTreeWidget::itemSelectionChanged, [this] {
    ReportList& list = controls_.List(kCameraList);
    const int row = list.Selected();
    if (row < 0) return;
    cameraName = list.Text(row, 1);
    unitName = list.Text(row, 3);
  });
  QObject::connect(cameras.Tree(), &QTreeWidget::itemDoubleClicked, [this] { OnOK(); });
  // Needs cameraName to be set before Build runs. If no listed camera matches, no row is selected
  // and the name stays as it was.
  if (mode_ == 1) {
    for (int i = 0; i < cameras.Count(); ++i) {
      if (cameras.Text(i, 1) == cameraName) {
        cameras.Select(i);
        break;
      }
    }
  }
}

void CScheduleRegDlg::LoadControls() {
  controls_.SetComboIndex(kRepeat, repeat);
  controls_.SetInt(kFps, fps);
  controls_.SetChecked(kNoTerm, term == 0);
  controls_.SetChecked(kTerm, term == 1);
  controls_.SetChecked(kEndDateOn, endDateOn != 0);
  pickers_[0]->setDate(startDate);
  pickers_[1]->setDate(endDate);
  pickers_[2]->setTime(startTime);
  pickers_[3]->setTime(endTime);
  // The start date can be edited only with a span chosen, and the end date only if its own box is
  // ticked as well.
  pickers_[0]->setEnabled(term == 1);
  controls_.Enable(kEndDateOn, term == 1);
  pickers_[1]->setEnabled(term == 1 && endDateOn != 0);
}

bool CScheduleRegDlg::SaveControls() {
  repeat = controls_.ComboIndex(kRepeat);
  term = controls_.Checked(kTerm) ? 1 : 0;
  endDateOn = controls_.Checked(kEndDateOn) ? 1 : 0;
  startDate = pickers_[0]->date();
  endDate = pickers_[1]->date();
  startTime = pickers_[2]->time();
  endTime = pickers_[3]->time();
  // Read last, so the other fields are already stored when the number is not accepted.
  return ReadInt(kFps, fps);
}

void CScheduleRegDlg::OnTermChoice(int choice) {
  controls_.SetChecked(kNoTerm, choice == 0);
  controls_.SetChecked(kTerm, choice == 1);
  // Saving first takes over what the user has entered so far; LoadControls, called for its
  // enabling rules, would otherwise put the older field values back.
  SaveControls();
  LoadControls();
}

void CScheduleRegDlg::OnEndDateOn() {
  SaveControls();
  pickers_[1]->setEnabled(term == 1 && endDateOn != 0);
}

// Without a span both dates are "-". A span without an end date stores the start twice, so 04/01
// alone becomes "04/01" and "04/01", which OnModify reads back as no end date.
ScheduleKey CScheduleRegDlg::Key() const {
  ScheduleKey k;
  k.startTime = startTime.toString(QStringLiteral("HH:mm")).toStdString();
  k.endTime = endTime.toString(QStringLiteral("HH:mm")).toStdString();
  k.repeat = repeat;
  if (term == 1) {
    k.termStart = startDate.toString(QStringLiteral("MM/dd")).toStdString();
    k.termEnd = endDateOn != 0 ? endDate.toString(QStringLiteral("MM/dd")).toStdString() : k.termStart;
  } else {
    k.termStart = k.termEnd = "-";
  }
  k.schType = "rec";
  k.schName = cameraName;
  return k;
}

std::string CScheduleRegDlg::Check() {
  if (cameraName.empty()) return "RES_ERR_SCH_CAMERA";
  // Accepts -60 to -1 and 1 to 30.
  if (fps == 0 || fps < -60 || fps > 30) return "RES_ERR_SCH_REC_FR";
  // Only month and day are compared, so the end must fall later in the same calendar year: 12/20
  // to 01/05 is refused, and so is an end equal to the start.
  if (endDateOn != 0 && (endDate.month() < startDate.month() ||
                         (endDate.month() == startDate.month() && endDate.day() <= startDate.day()))) {
    return "RES_ERR_SCH_DAY";
  }
  // An end of 00:00 stands for the end of the day: 22:00 to 00:00 passes, while 22:00 to 06:00 and
  // 09:00 to 09:00 are refused.
  const bool midnight = endTime.hour() == 0 && endTime.minute() == 0;
  if (!midnight && (endTime.hour() < startTime.hour() ||
                    (endTime.hour() == startTime.hour() && endTime.minute() <= startTime.minute()))) {
    return "RES_ERR_SCH_TIME";
  }
  CMaralSDB& db = app_.GetDB();
  db.Query(std::string("SELECT * FROM SCHEDULE_TB WHERE ") + kKeySql, KeyArgs(Key()), 0);
  // For a new schedule a record with the same key is a clash; a modified one may match its own
  // record. The frame rate is not part of the key, so changing it alone finds that own record and
  // passes.
  if (db.GetRowCount(0) > 0 && (mode_ == 0 || db.GetInt(0, "no", 0) != recordNo_)) return "RES_ERR_SCH_EXIST";
  return {};
}

void CScheduleListDlg::Build() {
  BuildStandard(1160, "RES_LIST_SCHEDULE", 1119, {12, 42, 12 + 770, 42 + 502},
                {{"No.", 35},
                 {T("RES_SPAN_START"), 80},
                 {T("RES_SPAN_END"), 80},
                 {T("RES_REPEAT"), 65},
                 {T("RES_TIME_START"), 70},
                 {T("RES_TIME_END"), 70},
                 {T("RES_SCH_CONT"), 95},
                 {T("RES_SCH_SUBJ"), 175},
                 {T("RES_FR_S"), 72}});
  if (Option("MULTICAST_VIEWER", 0, 0, 1) == 1) {
    // OnModify and OnDelete test their button's state, so disabling the buttons also stops those
    // methods when they are called another way.
    for (int id : {kRegister, kModify, kDelete, 1119}) controls_.Enable(id, false);
  }
}

// The cell texts written here are what RowKey reads back, so a change to a column's order or
// wording must be made in both.
void CScheduleListDlg::UpdateList() {
  List().Clear();
  Db().Query("SELECT * FROM SCHEDULE_TB ORDER BY termStart, termEnd, repeat, startTime, endTime, schType, schName ASC",
             0);
  for (int i = 0; i < Db().GetRowCount(0); ++i) {
    const bool rec = Db().GetValue(i, "schType", 0) == "rec";
    List().AddRow({"", Db().GetValue(i, "termStart", 0), Db().GetValue(i, "termEnd", 0),
                   Db().GetDayString(CMaralSDB::kDayTexts, Db().GetInt(i, "repeat", 0)),
                   Db().GetValue(i, "startTime", 0), Db().GetValue(i, "endTime", 0),
                   T(rec ? "RES_REC" : "RES_ALARMSTOP"), Db().GetValue(i, "schName", 0),
                   Db().GetValue(i, "fps", 0) + "fps"});
  }
  List().Renumber();
}

ScheduleKey CScheduleListDlg::RowKey(int row) {
  ScheduleKey k;
  k.termStart = List().Text(row, 1);
  k.termEnd = List().Text(row, 2);
  // Uses the same day texts as UpdateList, so the text shown leads back to the stored number.
  k.repeat = Db().GetDayIndex(CMaralSDB::kDayTexts, List().Text(row, 3));
  k.startTime = List().Text(row, 4);
  k.endTime = List().Text(row, 5);
  k.schType = List().Text(row, 6) == T("RES_REC") ? "rec" : "alarmStop";
  k.schName = List().Text(row, 7);
  return k;
}

// The literal 'rec' agrees with the type Key returns, so a later lookup by key finds the record.
void CScheduleListDlg::Insert(const CScheduleRegDlg& dialog) {
  const ScheduleKey k = dialog.Key();
  Db().Query("INSERT INTO SCHEDULE_TB VALUES (NULL, ?, ?, ?, ?, ?, 'rec', ?, ?, ?, 0)",
             {k.startTime, k.endTime, k.repeat, k.termStart, k.termEnd, dialog.unitName, k.schName, dialog.fps}, 0);
}

void CScheduleListDlg::OnRegister() {
  CScheduleRegDlg dialog(app_, 0, 0);
  if (runDialog(dialog) != SetupDialog::kIdOk) return;
  Insert(dialog);
  UpdateList();
  // At kLimit entries registering is switched off; OnDelete switches it on again once the count is
  // below the limit.
  if (List().Count() >= kLimit) controls_.Enable(kRegister, false);
}

void CScheduleListDlg::OnModify() {
  if (!controls_.IsEnabled(kModify)) return;  // read-only installation
  const int row = List().Selected();
  if (row < 0) return;
  Db().Query(std::string("SELECT * FROM SCHEDULE_TB WHERE ") + kKeySql, KeyArgs(RowKey(row)), 0);
  const bool found = Db().GetRowCount(0) > 0;
  CScheduleRegDlg dialog(app_, 1, found ? Db().GetInt(0, "no", 0) : 0);
  if (found) {
    const std::string termStart = Db().GetValue(0, "termStart", 0), termEnd = Db().GetValue(0, "termEnd", 0);
    if (termStart != "-") {
      dialog.term = 1;
      dialog.startDate = MonthDay(termStart);
      if (termEnd != "-") dialog.endDate = MonthDay(termEnd);
      // Equal dates mean that no separate end was given: "04/01" to "04/30" ticks the end date
      // box, "04/01" twice does not.
      dialog.endDateOn = termEnd != "-" && termEnd != termStart ? 1 : 0;
    }
    dialog.startTime = HourMinute(Db().GetValue(0, "startTime", 0));
    dialog.endTime = HourMinute(Db().GetValue(0, "endTime", 0));
    dialog.repeat = Db().GetInt(0, "repeat", 0);
    dialog.cameraName = Db().GetValue(0, "schName", 0);
    dialog.unitName = Db().GetValue(0, "schUnitName", 0);
    dialog.fps = Db().GetInt(0, "fps", 0);
  }
  // Must be read before the dialog runs, because the dialog's own queries replace the result in
  // slot 0.
  const int recordNo = found ? Db().GetInt(0, "no", 0) : 0;
  if (runDialog(dialog) != SetupDialog::kIdOk) return;
  // The old record is removed and the edited one inserted anew. This happens after OK, so a cancel
  // leaves the record untouched.
  Db().Query("DELETE FROM SCHEDULE_TB WHERE no=?", {recordNo}, 0);
  Insert(dialog);
  UpdateList();
}

void CScheduleListDlg::OnDelete() {
  // This test also keeps a read-only installation from reaching the last line, which would enable
  // registering.
  if (!controls_.IsEnabled(kDelete)) return;
  const int row = List().Selected();
  if (row < 0) return;
  Db().Query(std::string("DELETE FROM SCHEDULE_TB WHERE ") + kKeySql, KeyArgs(RowKey(row)), 0);
  List().RemoveRow(row);
  UpdateList();
  // Comes after UpdateList because refilling the list clears its rows and with them the selection.
  SelectAfterRemoval(row);
  if (List().Count() < kLimit) controls_.Enable(kRegister, true);
}

}  // namespace tuvo::setup
