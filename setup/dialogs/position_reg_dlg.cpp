/*
 * Shows one camera's live picture beside a list whose row number is the positionId stored in
 * POSITION_TB. Build looks up the camera, starts the stream and, when panTilt_ is 1, also starts
 * camera control and fills the list. Registering writes the control's present pan, tilt and zoom
 * to both list and table; selecting a row reads the cell texts back and sends them to the control.
 * The cells are therefore working data, and a blank name marks a free slot.
 */
#include "setup/dialogs/position_reg_dlg.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "platform/clock/clock.h"
#include "setup/core/device_models.h"
#include "setup/dialogs/position_name_dlg.h"

namespace tuvo::setup {
namespace {

constexpr int kZoomFirstTimer = 1;

}  // namespace

// A result that holds no int32_t comes back as 0, so a 0 from GetPan, GetTilt or GetZoom can be a
// real value or a missing one.
int32_t CTuvoJpeg::Call(int32_t dispid, std::vector<desk::DispArg> args) {
  desk::DispValue result;
  host_.Invoke(dispid, args, &result);
  const auto* value = std::get_if<int32_t>(&result);
  return value != nullptr ? *value : 0;
}

int32_t CTuvoJpeg::TargetPath(int32_t dispid, const std::string& node, const std::string& login,
                              const std::string& password, int32_t sessionTime) {
  std::vector<desk::DispArg> args(4);
  args[0].value.emplace<std::string>(node);
  args[1].value.emplace<std::string>(login);
  args[2].value.emplace<std::string>(password);
  args[3].value.emplace<int32_t>(sessionTime);
  return Call(dispid, std::move(args));
}

void CPositionRegDlg::Build() {
  SetText(T("RES_CAM_VIEWPOS"));
  ControlSet& c = controls_;
  jpeg_.Create(controlClassId, this, {15, 38, 15 + 640, 38 + 480}, kJpeg);
  QPushButton* end = c.AddButton(kIdOk, T("RES_END"), {905, 18, 905 + 88, 18 + 21});
  end->setDefault(true);
  QObject::connect(end, &QPushButton::clicked, [this] { OnOK(); });
  c.AddLabel(1225, T("RES_CAMERANAME"), {670, 18, 670 + 190, 18 + 21});
  QLineEdit* name = c.AddEdit(kCameraName, {670, 38, 670 + 190, 38 + 21});
  name->setReadOnly(true);
  name->setTextMargins(3, 3, 0, 0);
  name->setText(QString::fromStdString(cameraName_));
  c.AddLabel(1231, T("RES_LIST_POS"), {670, 77, 670 + 132, 77 + 21});
  QObject::connect(c.AddButton(kRegister, T("RES_REG"), {807, 72, 807 + 88, 72 + 21}), &QPushButton::clicked,
                   [this] { OnRegister(); });
  QObject::connect(c.AddButton(kDelete, T("RES_DEL"), {905, 72, 905 + 88, 72 + 21}), &QPushButton::clicked,
                   [this] { OnDelete(); });
  ReportList& list = c.AddList(kList, {670, 103, 670 + 322, 103 + 430});

  // With this option at 1 the dialog only shows the picture: panTilt_ 0 makes Build return early
  // below, after the stream has started but before camera control, the rows and the list's
  // handlers are set up.
  if (Option("MULTICAST_VIEWER", 0, 0, 1) == 1) panTilt_ = 0;
  CMaralSDB& db = app_.GetDB();
  db.Query("SELECT * FROM CAMERA_TB WHERE cameraName=?", {cameraName_}, 0);
  const int liveCh = db.GetInt(0, "liveCh", 0), unitId = db.GetInt(0, "unitId", 0), ctrlCh = db.GetInt(0, "ctrlCh", 0),
            fps = db.GetInt(0, "fps", 0);
  const std::string type = db.GetValue(0, "unitType", 0);
  // Unit and channel numbers are stored counting from 1 and handed on counting from 0: unitId 3
  // with liveCh 1 becomes 2 and 0.
  jpeg_.SetStreamTargetPath(GetChannelNode(type, unitId - 1, liveCh - 1), "", "", -1);
  jpeg_.StartStream(fps, -1);
  db.Query("SELECT * FROM UNIT_TB WHERE unitType=? AND unitId=?", {type, unitId}, 0);
  unitName_ = db.GetValue(0, "unitName", 0);
  if (panTilt_ != 1) {
    for (int id : {kList, kRegister, kDelete}) c.Enable(id, false);
    return;
  }
  jpeg_.SetCamCtrlTargetPath(GetChannelNode(type, unitId - 1, ctrlCh - 1), "", "", -1);
  jpeg_.StartCamCtrl(-1);
  // Must be set before the rows are filled, because IsHomeType reads it to decide whether row 0
  // shows dashes.
  unitType_ = type;
  jpeg_.ChangeView(type == "KD-104" ? 1 : 3);
  // The name column gives up ten pixels so that the five columns fit
  // beside the list's vertical scroll bar at our font and style.
  const std::pair<const char*, int> columns[] = {
      {"No.", 32}, {"RES_POSNAME", 150}, {"RES_PAN_S", 42}, {"RES_TILT_S", 40}, {"RES_ZOOM_S", 42}};
  for (const auto& [key, width] : columns) list.AddColumn(std::string(key) == "No." ? key : T(key), width);
  // All 31 rows exist from the start, so a slot can be addressed by its row index whether or not a
  // position is stored for it.
  for (int i = 0; i < kSlots; ++i) list.AddRow({"", "", "", "", ""});
  db.Query("SELECT * FROM POSITION_TB WHERE cameraName=? ORDER BY positionId ASC", {cameraName_}, 0);
  for (int i = 0; i < db.GetRowCount(0); ++i) {
    const int slot = db.GetInt(i, "positionId", 0);
    // A stored id outside 0 to 30 has no row to go to and is left out of the list.
    if (slot < 0 || slot >= kSlots) continue;
    // Only the home slot hides its values: a camera without a stored home
    // position shows its first preset's pan, tilt and zoom as stored.
    const bool home = slot == 0 && IsHomeType();
    list.SetText(slot, 1, db.GetValue(i, "positionName", 0));
    list.SetText(slot, 2, home ? "-" : db.GetValue(i, "pan", 0));
    list.SetText(slot, 3, home ? "-" : db.GetValue(i, "tilt", 0));
    list.SetText(slot, 4, home ? "-" : db.GetValue(i, "zoom", 0));
  }
  NumberRows();
  QTreeWidget* tree = list.Tree();
  // A click on another row raises this signal first and then itemClicked. The flag tells the click
  // handler that the move has been sent, so the camera gets it once; with the flag at 0, a click
  // on the row that is already current sends the move again.
  QObject::connect(tree, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* item) {
    if (item == nullptr) return;
    movedBySelection_ = 1;
    MoveToPosition();
  });
  QObject::connect(tree, &QTreeWidget::itemClicked, [this] {
    if (movedBySelection_ == 0) MoveToPosition();
    movedBySelection_ = 0;
  });
  QObject::connect(tree, &QTreeWidget::itemDoubleClicked, [this] { OnRegister(); });
}

void CPositionRegDlg::NumberRows() {
  ReportList& list = controls_.List(kList);
  for (int i = 0; i < list.Count(); ++i) list.SetText(i, 0, i == 0 ? "H" : std::to_string(i));
}

// A blank name cell leaves id at -1 and leads to an INSERT; a filled one is looked up by camera
// and name and leads to an UPDATE. The selected row serves as positionId in both statements.
void CPositionRegDlg::OnRegister() {
  ReportList& list = controls_.List(kList);
  const int row = list.Selected();
  if (row < 0) return;
  CMaralSDB& db = app_.GetDB();
  const std::string present = list.Text(row, 1);
  int id = -1;
  if (!present.empty()) {
    db.Query("SELECT * FROM POSITION_TB WHERE cameraName=? AND positionName=?", {cameraName_, present}, 0);
    id = db.GetInt(0, "positionId", 0);
  }
  const bool home = row == 0 && IsHomeType();
  if (home) app_.Message(T("RES_MSG_KD114_HOME"));
  CPositionNameDlg dialog(app_, cameraName_, present, id);
  if (runDialog(dialog) != kIdOk) return;
  // Read after the name dialog has returned OK, so a cancel changes neither list nor table. For
  // the home row of a home type the table gets these numbers while the cells show dashes.
  const int pan = jpeg_.GetPan(), tilt = jpeg_.GetTilt(), zoom = jpeg_.GetZoom();
  list.SetText(row, 1, dialog.positionName);
  list.SetText(row, 2, home ? "-" : std::to_string(pan));
  list.SetText(row, 3, home ? "-" : std::to_string(tilt));
  list.SetText(row, 4, home ? "-" : std::to_string(zoom));
  if (id == -1) {
    db.Query("INSERT INTO POSITION_TB VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, 0)",
             {unitName_, cameraName_, dialog.positionName, row, pan, tilt, zoom}, 0);
  } else {
    db.Query("UPDATE POSITION_TB SET positionName=?, pan=?, tilt=?, zoom=? WHERE cameraName=? AND positionId=?",
             {dialog.positionName, pan, tilt, zoom, cameraName_, row}, 0);
  }
}

// Clears the cells but keeps the row, since removing it would shift the later rows away from their
// slot numbers. The home row of a home type cannot be deleted.
void CPositionRegDlg::OnDelete() {
  ReportList& list = controls_.List(kList);
  const int row = list.Selected();
  if (row < 0 || (row == 0 && IsHomeType())) return;
  for (int c = 1; c <= 4; ++c) list.SetText(row, c, "");
  app_.GetDB().Query("DELETE FROM POSITION_TB WHERE cameraName=? AND positionId=?", {cameraName_, row}, 0);
}

void CPositionRegDlg::MoveToPosition() {
  ReportList& list = controls_.List(kList);
  const int row = list.Tree()->indexOfTopLevelItem(list.Tree()->currentItem());
  // The home row of a home type holds dashes, which atoi would turn into 0, 0, 0 and send as a
  // real target; free slots would do the same with their blank cells.
  if (row < 0 || (row == 0 && IsHomeType()) || list.Text(row, 1).empty()) return;
  const int pan = std::atoi(list.Text(row, 2).c_str()), tilt = std::atoi(list.Text(row, 3).c_str()),
            zoom = std::atoi(list.Text(row, 4).c_str());
  if (unitType_ == "KD-116" || unitType_ == "KD-117") {
    // These cameras take the zoom first and the direction half a second later.
    jpeg_.SetZoom(zoom);
    // Another selection before the timer fires overwrites this pair, so the direction sent is that
    // of the latest row.
    pendingPan_ = pan;
    pendingTilt_ = tilt;
    SetTimer(kZoomFirstTimer, 500);
    return;
  }
  jpeg_.SetPanTilt(pan, tilt);
  jpeg_.SetZoom(zoom);
}

// Killing the timer first makes it fire once for each move.
void CPositionRegDlg::OnTimer(int id) {
  if (id != kZoomFirstTimer) return;
  KillTimer(kZoomFirstTimer);
  jpeg_.SetPanTilt(pendingPan_, pendingTilt_);
}

void CPositionRegDlg::OnDestroy() {
  // Both sessions of the control end before its window goes.
  KillTimer(kZoomFirstTimer);
  // With the timer gone, no late SetPanTilt can reach a control that is shutting down. Each
  // session is stopped before its target is left, and the camera control calls are made even if
  // Build returned before starting it.
  jpeg_.StopStream();
  jpeg_.ExitStreamTarget();
  jpeg_.StopCamCtrl();
  jpeg_.ExitCamCtrlTarget();
  jpeg_.Exit();
  // The control's sessions finish their last work on threads of their own;
  // its window goes only after this pause.
  Clock::SleepMs(kControlEndPauseMs);
  jpeg_.Destroy();
}

}  // namespace tuvo::setup
