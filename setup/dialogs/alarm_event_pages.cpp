/*
 * Lists, adds, changes and deletes the events that tie an alarm to a camera recording, a viewer
 * event or both, kept in ALARM_EVENT_TB. The registration and modification dialogs share one block
 * of controls and one set of fields: SaveControls copies controls to fields, LoadControls copies
 * them back, and the checks work on the fields alone. A handler therefore saves first, changes the
 * fields, then loads. The registration dialog stores its rows itself, while the modification
 * dialog only edits fields that the list page fills beforehand and writes to the table after OK.
 */
#include "setup/dialogs/alarm_event_pages.h"
#include "setup/dialogs/joined_value.h"
#include "setup/dialogs/page_fields.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace tuvo::setup {
namespace {

// Gives the same text as UpdateList builds for the time columns, such as "15s", so an edited row
// looks like a freshly loaded one.
std::string Seconds(int s) { return std::to_string(s) + "s"; }
constexpr int kCameraEdits[] = {AlarmEventDialog::kCameraName, AlarmEventDialog::kAlarmTime, AlarmEventDialog::kFps,
                                AlarmEventDialog::kRecTime};

}  // namespace

// Lays out the shared block from the given top edge: 360 below the two lists when registering, 16
// when modifying. The position name and position time lie hidden on the same spots as the camera
// name and alarm time, yet are loaded and saved like the rest, so their values survive an edit.
void AlarmEventDialog::BuildFields(int top) {
  ControlSet& c = controls_;
  c.AddLabel(1236, T("RES_ALARMNANE"), {20, top, 150, top + 22});
  c.AddEdit(kAlarmName, {150, top, 400, top + 22})->setReadOnly(true);
  c.AddLabel(1237, T("RES_REC_CAMERA"), {20, top + 28, 150, top + 50});
  c.AddEdit(kCameraName, {150, top + 28, 400, top + 50})->setReadOnly(true);
  c.AddEdit(kPositionName, {150, top + 28, 400, top + 50})->hide();
  c.AddLabel(1239, T("RES_REC_FR"), {20, top + 56, 150, top + 78});
  c.AddEdit(kFps, {150, top + 56, 210, top + 78});
  c.AddLabel(-1, "fps", {214, top + 56, 260, top + 78});
  c.AddLabel(1240, T("RES_REC_TIME"), {20, top + 84, 150, top + 106});
  c.AddEdit(kRecTime, {150, top + 84, 210, top + 106});
  c.AddLabel(1242, T("RES_SEC"), {214, top + 84, 260, top + 106});
  c.AddLabel(1241, T("RES_ALARM_TIME"), {20, top + 112, 150, top + 134});
  c.AddEdit(kAlarmTime, {150, top + 112, 210, top + 134});
  c.AddLabel(1243, T("RES_SEC"), {214, top + 112, 260, top + 134});
  c.AddEdit(kPosTime, {150, top + 112, 210, top + 134})->hide();
  c.AddCheck(kToCamera, T("RES_ALM_TO_CAMERA"), {280, top + 56, 560, top + 78});
  c.AddCheck(kToViewer, T("RES_ALM_TO_SornVIEW"), {280, top + 84, 560, top + 106});
  c.AddLabel(1168, T("RES_ALM_AREA_NAME"), {280, top + 112, 360, top + 134});
  c.AddEdit(kArea, {360, top + 112, 560, top + 134});
  c.AddLabel(1167, T("RES_ALM_VIEW_NAME"), {280, top + 140, 360, top + 162});
  c.AddEdit(kView, {360, top + 140, 560, top + 162});
  // The sibling viewer's view events exist only with the option.
  sornViewEvent_ = Option("SornViewEvent", 0, 0, 2) == 1;
  for (int id : {kToCamera, kToViewer, 1168, 1167, kArea, kView}) c.Show(id, sornViewEvent_);
}

// Overwrites every control of the block, so anything typed since the last SaveControls is lost.
void AlarmEventDialog::LoadControls() {
  ControlSet& c = controls_;
  c.SetText(kAlarmName, fields.alarmName);
  c.SetText(kCameraName, fields.cameraName);
  c.SetText(kPositionName, fields.positionName);
  c.SetText(kArea, fields.areaName);
  c.SetText(kView, fields.viewName);
  c.SetInt(kFps, fields.fps);
  c.SetInt(kRecTime, fields.recTime);
  c.SetInt(kAlarmTime, fields.alarmTime);
  c.SetInt(kPosTime, fields.posTime);
  c.SetChecked(kToCamera, fields.cameraOperation != 0);
  c.SetChecked(kToViewer, fields.viewerEvent != 0);
}

// Names and ticks are taken over before the numbers, and the chain stops at the first number that
// cannot be read. On false the fields are thus only partly up to date, and the handlers here stop
// at once.
bool AlarmEventDialog::SaveControls() {
  ControlSet& c = controls_;
  fields.alarmName = c.Text(kAlarmName);
  fields.cameraName = c.Text(kCameraName);
  fields.positionName = c.Text(kPositionName);
  fields.areaName = c.Text(kArea);
  fields.viewName = c.Text(kView);
  fields.cameraOperation = c.Checked(kToCamera) ? 1 : 0;
  fields.viewerEvent = c.Checked(kToViewer) ? 1 : 0;
  return ReadInt(kFps, fields.fps) && ReadInt(kRecTime, fields.recTime) && ReadInt(kAlarmTime, fields.alarmTime) &&
         ReadInt(kPosTime, fields.posTime);
}

// Goes by the fields, not by the ticks on screen, so SaveControls has to run first after a click.
void AlarmEventDialog::EnableKinds() {
  for (int id : kCameraEdits) controls_.Enable(id, fields.cameraOperation != 0);
  for (int id : {kArea, kView}) controls_.Enable(id, fields.viewerEvent != 0);
}

// Returns the message key of the first value out of range, or an empty string. It also changes the
// fields: a kind that is not ticked is reset, and this stays so even if the other kind is then
// refused.
std::string AlarmEventDialog::CheckKinds() {
  AlarmEventFields& f = fields;
  if (f.cameraOperation != 0) {
    if (!Within(f.fps, 1, 30)) return "RES_ERR_AL_REC_FR";
    if (!Within(f.recTime, 10, 3600)) return "RES_ERR_REC_TIME";
    if (!Within(f.alarmTime, 10, 3600)) return "RES_ERR_ALARM_TIME";
    // Zero passes as well as 10 to 3600; the other two times have no such exception.
    if (f.posTime != 0 && !Within(f.posTime, 10, 3600)) return "RES_ERR_POS_TIME";
  } else {
    f.cameraName.clear();
    f.positionName.clear();
    // The lowest values that the checks above accept, so a viewer-only event still stores numbers
    // within range.
    f.fps = 1;
    f.recTime = f.alarmTime = f.posTime = 10;
    LoadControls();
  }
  if (f.viewerEvent != 0) {
    if (f.areaName.empty()) return "RES_ERR_INPUT_AREA";
    if (f.viewName.empty()) return "RES_ERR_INPUT_VIEW";
  } else {
    f.areaName.clear();
    f.viewName.clear();
    LoadControls();
  }
  return {};
}

void CAlarmEventRegDlg::Build() {
  SetText(T("RES_REG_ALARMEVENT"));
  ControlSet& c = controls_;
  const std::vector<std::pair<std::string, int>> alarmColumns = {
      {"No.", 32}, {T("RES_ALARMNANE"), 160}, {T("RES_UNITTYPE"), 89}, {T("RES_UNITNAME"), 175}, {T("RES_CHANNEL"), 50}};
  c.AddLabel(1234, T("RES_LIST_ALARM"), {12, 8, 300, 26});
  ReportList& alarms = c.AddList(kAlarmList, {12, 28, 608, 168});
  c.AddLabel(1150, T("RES_LIST_CAMERA"), {12, 172, 300, 190});
  ReportList& cameras = c.AddList(kCameraList, {12, 192, 608, 332});
  for (const auto& [header, width] : alarmColumns) {
    alarms.AddColumn(header, width);
    // Both lists share the column set; only the name column gets another heading for cameras.
    cameras.AddColumn(header == T("RES_ALARMNANE") ? T("RES_CAMERANAME") : header, width);
  }
  c.AddLabel(1235, T("RES_ALARMEVENT"), {12, 338, 300, 356});
  BuildFields(360);
  c.AddLabel(kStatus, "", {20, 530, 300, 552});
  QPushButton* add = c.AddButton(kAdd, T("RES_ADD"), {420, 528, 510, 552});
  add->setDefault(true);
  QObject::connect(add, &QPushButton::clicked, [this] { OnAdd(); });
  QObject::connect(c.AddButton(kEnd, T("RES_END"), {518, 528, 608, 552}), &QPushButton::clicked,
                   [this] { OnCancel(); });
  QObject::connect(alarms.Tree(), &QTreeWidget::itemSelectionChanged, [this] { OnAlarmSelected(); });
  QObject::connect(cameras.Tree(), &QTreeWidget::itemSelectionChanged, [this] { OnCameraSelected(); });
  QObject::connect(cameras.Tree(), &QTreeWidget::itemDoubleClicked, [this] { OnCameraDoubleClick(); });
  // Qt emits clicked for a user's click but not for setChecked. The handlers set ticks themselves
  // through LoadControls, so a signal that follows each state change could call them again.
  QObject::connect(static_cast<QAbstractButton*>(c.Ctl(kToCamera)), &QAbstractButton::clicked, [this] { OnToCamera(); });
  QObject::connect(static_cast<QAbstractButton*>(c.Ctl(kToViewer)), &QAbstractButton::clicked, [this] { OnToViewer(); });

  CMaralSDB& db = app_.GetDB();
  // The inner join leaves out alarms whose unit has no row in UNIT_TB.
  db.Query("SELECT * FROM ALARM_TB INNER JOIN UNIT_TB USING(unitType, unitId) "
           "ORDER BY UNIT_TB.unitId, ALARM_TB.alarmType, ALARM_TB.alarmCh ASC",
           0);
  for (int i = 0; i < db.GetRowCount(0); ++i) {
    // The selection handlers read the name from cell 1 and the unit name from cell 3, here and in
    // the camera list, so the order of the cells matters.
    alarms.AddRow({"", JoinedValue(db, i, "ALARM_TB.alarmName", 0), JoinedValue(db, i, "ALARM_TB.unitType", 0),
                   JoinedValue(db, i, "UNIT_TB.unitName", 0), JoinedValue(db, i, "ALARM_TB.alarmCh", 0) + "CH"});
  }
  alarms.Renumber();
  db.Query("SELECT * FROM CAMERA_TB INNER JOIN UNIT_TB USING(unitType, unitId) ORDER BY CAMERA_TB.assignNo ASC", 0);
  for (int i = 0; i < db.GetRowCount(0); ++i) {
    cameras.AddRow({"", JoinedValue(db, i, "CAMERA_TB.cameraName", 0), JoinedValue(db, i, "CAMERA_TB.unitType", 0),
                    JoinedValue(db, i, "UNIT_TB.unitName", 0), JoinedValue(db, i, "CAMERA_TB.liveCh", 0) + "CH"});
  }
  cameras.Renumber();
  // Each kind's fields take input only while the kind is ticked, from the start.
  EnableKinds();
}

// Saves before changing the name, because LoadControls would otherwise put old values over numbers
// just typed. If a number cannot be read, the new selection is not taken over.
void CAlarmEventRegDlg::OnAlarmSelected() {
  const int row = controls_.List(kAlarmList).Selected();
  if (row < 0 || !SaveControls()) return;
  controls_.SetText(kStatus, "");
  fields.alarmName = controls_.List(kAlarmList).Text(row, 1);
  alarmUnitName = controls_.List(kAlarmList).Text(row, 3);
  LoadControls();
}

void CAlarmEventRegDlg::OnCameraSelected() {
  const int row = controls_.List(kCameraList).Selected();
  if (row < 0 || !SaveControls()) return;
  controls_.SetText(kStatus, "");
  fields.cameraName = controls_.List(kCameraList).Text(row, 1);
  cameraUnitName = controls_.List(kCameraList).Text(row, 3);
  LoadControls();
}

// A double click does not pass through the add button, so disabling that button at the limit would
// not stop it; limitReached does.
void CAlarmEventRegDlg::OnCameraDoubleClick() {
  if (limitReached != 0) {
    Message("RES_ERR_REGMAX");
    return;
  }
  OnAdd();
}

// Keeps at least one kind ticked: clearing the camera tick while the viewer tick is off turns the
// viewer kind on. OnToViewer does the reverse.
void CAlarmEventRegDlg::OnToCamera() {
  if (!SaveControls()) return;
  if (fields.cameraOperation == 0 && fields.viewerEvent == 0) {
    fields.viewerEvent = 1;
    LoadControls();
  }
  EnableKinds();
}

void CAlarmEventRegDlg::OnToViewer() {
  if (!SaveControls()) return;
  if (fields.viewerEvent == 0 && fields.cameraOperation == 0) {
    fields.cameraOperation = 1;
    LoadControls();
  }
  EnableKinds();
}

// Stores one event and leaves the dialog open for the next. Each refusal shows its message and
// returns before the insert.
void CAlarmEventRegDlg::OnAdd() {
  if (!SaveControls()) return;
  CMaralSDB& db = app_.GetDB();
  const auto refuse = [this](const char* key) { Message(key); };
  if (fields.alarmName.empty()) return refuse("RES_ERR_SEL_ALARM");
  db.Query("SELECT * FROM ALARM_EVENT_TB", 0);
  // At the limit or beyond (imported tables may hold more).
  if (db.GetRowCount(0) >= maximum_) return refuse("RES_ERR_REGMAX");
  if (fields.cameraOperation != 0 && fields.cameraName.empty()) return refuse("RES_ERR_SEL_CAMERA");
  // The unit name is not among the fields that CheckKinds clears; left alone, a viewer-only event
  // would carry the unit of a camera chosen earlier.
  if (fields.cameraOperation == 0) cameraUnitName.clear();
  if (const std::string key = CheckKinds(); !key.empty()) return Message(key);
  const AlarmEventFields& f = fields;
  // Has to follow CheckKinds, which empties the camera and position names of a viewer-only event.
  // A second viewer-only event for the same alarm is therefore a duplicate, whatever its area or
  // view.
  db.Query("SELECT * FROM ALARM_EVENT_TB WHERE alarmName=? AND cameraName=? AND positionName=?",
           {f.alarmName, f.cameraName, f.positionName}, 0);
  if (db.GetRowCount(0) > 0) return refuse("RES_ERR_ALEVENT_EXIST");
  // No columns are named, so the values must keep the table's order: seven parameters up to the
  // alarm time, then the frame rate between two fixed zeros, then area, view and position time.
  db.Query("INSERT INTO ALARM_EVENT_TB VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, ?, ?, ?)",
           {alarmUnitName, f.alarmName, cameraUnitName, f.cameraName, f.positionName, f.recTime, f.alarmTime, f.fps,
            f.areaName, f.viewName, f.posTime},
           0);
  controls_.SetText(kStatus, T("RES_MSG_ADD"));
  LoadControls();
  // Counts again with the new row. Once the maximum is reached, the add button, the page's
  // register button and the double click are all shut off.
  db.Query("SELECT * FROM ALARM_EVENT_TB", 0);
  if (db.GetRowCount(0) >= maximum_) {
    controls_.Enable(kAdd, false);
    if (page_ != nullptr) page_->DisableRegister();
    limitReached = 1;
  }
}

void CAlarmEventModDlg::Build() {
  SetText(T("RES_MOD_ALARMEVENT"));
  BuildFields(16);
  // The kinds are fixed here: the UPDATE in OnModify does not write the camera name, so a changed
  // camera tick could not be stored in full.
  controls_.Enable(kToCamera, false);
  controls_.Enable(kToViewer, false);
  controls_.AddButton(1006, "OK", {200, 290, 290, 314})->setDefault(true);
  QObject::connect(static_cast<QPushButton*>(controls_.Ctl(1006)), &QPushButton::clicked, [this] { OnOK(); });
  QObject::connect(controls_.AddButton(kIdCancel, T("RES_CANCEL"), {300, 290, 390, 314}), &QPushButton::clicked,
                   [this] { OnCancel(); });
  EnableKinds();
}

void CAlarmEventListDlg::Build() {
  BuildStandard(1233, "RES_LIST_ALARMEVENT", 1114, {12, 42, 12 + 770, 42 + 502},
                {{"No.", 35},
                 {T("RES_ALARMNANE"), 175},
                 {T("RES_REC_CAMERA"), 175},
                 {T("RES_REC_FR"), 130},
                 {T("RES_REC_TIME"), 110},
                 {T("RES_ALARM_TIME"), 114}});
  controls_.Ctl(1233)->move(16, 11);
  // With this option the page is for viewing only. The disabled buttons also serve as the mark
  // that OnModify and OnDelete test.
  if (Option("MULTICAST_VIEWER", 0, 0, 1) == 1) {
    for (int id : {kRegister, kModify, kDelete, 1114}) controls_.Enable(id, false);
  }
}

void CAlarmEventListDlg::UpdateList() {
  List().Clear();
  Db().Query("SELECT * FROM ALARM_EVENT_TB ORDER BY alarmName, cameraName, positionName ASC", 0);
  for (int i = 0; i < Db().GetRowCount(0); ++i) {
    List().AddRow({"", Db().GetValue(i, "alarmName", 0), Db().GetValue(i, "cameraName", 0),
                   Db().GetValue(i, "fps", 0) + "fps", Db().GetValue(i, "recTime", 0) + "s",
                   Db().GetValue(i, "alarmTime", 0) + "s"});
  }
  List().Renumber();
}

void CAlarmEventListDlg::OnRegister() {
  CAlarmEventRegDlg dialog(app_, this, kLimit);
  runDialog(dialog);
  // Needed however the dialog was closed, because each add has already been stored by then.
  UpdateList();
  if (List().Count() >= kLimit) controls_.Enable(kRegister, false);
}

void CAlarmEventListDlg::OnModify() {
  if (!controls_.IsEnabled(kModify)) return;  // read-only installation
  const int row = List().Selected();
  if (row < 0) return;
  const std::string alarm = List().Text(row, 1), camera = List().Text(row, 2);
  // The list shows events with a position name too, but only those without one can be edited; for
  // the others no row is found and no dialog opens.
  Db().Query("SELECT * FROM ALARM_EVENT_TB WHERE alarmName=? AND cameraName=? AND positionName=''", {alarm, camera}, 0);
  if (Db().GetRowCount(0) == 0) return;
  CAlarmEventModDlg dialog(app_);
  AlarmEventFields& f = dialog.fields;
  f.alarmName = alarm;
  f.cameraName = camera;
  f.recTime = Db().GetInt(0, "recTime", 0);
  f.alarmTime = Db().GetInt(0, "alarmTime", 0);
  f.fps = Db().GetInt(0, "fps", 0);
  f.posTime = Db().GetInt(0, "posTime", 0);
  f.areaName = Db().GetValue(0, "areaName", 0);
  f.viewName = Db().GetValue(0, "viewName", 0);
  // The table has no column read for the kinds, so they follow from the names. An empty camera
  // with area "Gate" gives a viewer-only event, which fits CheckKinds: it clears the camera name
  // of an unticked kind and demands an area for a ticked one.
  f.cameraOperation = camera.empty() ? 0 : 1;
  f.viewerEvent = f.areaName.empty() ? 0 : 1;
  if (runDialog(dialog) != SetupDialog::kIdOk) return;
  Db().Query("UPDATE ALARM_EVENT_TB SET recTime=?, alarmTime=?, recMode=0, fps=?, posTime=?, areaName=?, viewName=? "
             "WHERE alarmName=? AND cameraName=? AND positionName=''",
             {f.recTime, f.alarmTime, f.fps, f.posTime, f.areaName, f.viewName, alarm, camera}, 0);
  // Updating the cells in place is enough, since the names that the list is sorted by cannot
  // change here.
  List().SetText(row, 3, Rate(f.fps));
  List().SetText(row, 4, Seconds(f.recTime));
  List().SetText(row, 5, Seconds(f.alarmTime));
}

void CAlarmEventListDlg::OnDelete() {
  if (!controls_.IsEnabled(kDelete)) return;
  const int row = List().Selected();
  if (row < 0) return;
  Db().Query("DELETE FROM ALARM_EVENT_TB WHERE alarmName=? AND cameraName=? AND positionName=''",
             {List().Text(row, 1), List().Text(row, 2)}, 0);
  List().RemoveRow(row);
  SelectAfterRemoval(row);
  List().Renumber();
  // Undoes the lock that OnRegister sets once the list is full.
  if (List().Count() < kLimit) controls_.Enable(kRegister, true);
}

}  // namespace tuvo::setup
