/*
 * Shows the cameras of CAMERA_TB as a list and edits their properties and their order. UpdateList
 * fills the rows by assignNo, and OnProperty hands one CameraProperties to CCameraPropDlg and,
 * after OK, writes it to each selected camera through ApplyProperties. The camera name in column 1
 * ties a row to its database record, so the handlers depend on the column order set in Build. Swap
 * and MoveRow change assignNo in the database first, inside a transaction, and then bring the rows
 * into the same order without a reload.
 */
#include "setup/dialogs/camera_pages.h"

#include <algorithm>

#include "platform/desktop/key_state.h"
#include "setup/dialogs/joined_value.h"
#include "setup/dialogs/page_fields.h"

namespace tuvo::setup {
namespace {

std::string ContRecText(int contRec, int contRecFps) { return contRec != 0 ? Rate(contRecFps) : "-"; }
// With preRec on, 10 and 5 give "10fps : 5s"; with it off the two numbers are ignored and a dash
// is shown.
std::string PreRecText(int preRec, int preRecFps, int preRecTime) {
  return preRec != 0 ? std::to_string(preRecFps) + "fps : " + std::to_string(preRecTime) + "s" : "-";
}

}  // namespace

void CCameraPropDlg::Build() {
  SetText(T("RES_CAMPROP"));
  ControlSet& c = controls_;
  c.AddLabel(1225, T("RES_CAMERANAME"), {16, 14, 150, 36});
  c.AddEdit(kCameraName, {150, 12, 380, 36});
  c.SetReadOnly(kCameraName, true);
  c.SetTextMargins(kCameraName, 3, 3);
  c.AddLabel(1226, T("RES_LIVE_FR"), {16, 46, 180, 68});
  c.AddEdit(kFps, {180, 46, 230, 68});
  // Labels that no handler touches take id -1: AddLabel keeps ids above 0 only, so several may
  // share it without counting as reused.
  c.AddLabel(-1, "fps", {234, 46, 270, 68});
  c.AddCheck(kContRec, T("RES_CONTREC_EN"), {16, 78, 380, 98});
  c.AddLabel(1227, T("RES_CONTREC_FR"), {32, 102, 180, 124});
  c.AddEdit(kContRecFps, {180, 102, 230, 124});
  c.AddLabel(-1, "fps", {234, 102, 270, 124});
  c.AddCheck(kPreRec, T("RES_PREREC_EN"), {16, 134, 380, 154});
  c.AddLabel(1228, T("RES_PREREC_FR"), {32, 158, 180, 180});
  c.AddEdit(kPreRecFps, {180, 158, 230, 180});
  c.AddLabel(-1, "fps", {234, 158, 270, 180});
  c.AddLabel(1229, T("RES_PREREC_TIME"), {32, 184, 180, 206});
  c.AddEdit(kPreRecTime, {180, 184, 230, 206});
  c.AddLabel(1230, T("RES_SEC"), {234, 184, 270, 206});
  c.AddCheck(kExBtn, T("RES_EXCONTROL"), {16, 214, 380, 234});
  c.AddLabel(1231, T("RES_EXNAME"), {32, 238, 180, 260});
  c.AddEdit(kExName, {180, 238, 380, 260});
  c.AddLabel(1232, T("RES_EXCOMMAND"), {32, 264, 180, 286});
  c.AddEdit(kExCommand, {180, 264, 380, 286});
  AddOkCancel({190, 296, 280, 320}, {290, 296, 380, 320});
  // The handlers are attached after the boxes are added, because OnClick looks the control up at
  // once and does nothing for an unknown id.
  for (int id : {kContRec, kPreRec, kExBtn}) {
    c.OnClick(id, [this] { OnCheck(); });
  }
  const bool exControl = Option("ExControl", 0, 0, 1) == 1;
  // The labels are hidden together with their edits, which is why they have ids of their own.
  for (int id : {kExBtn, 1231, kExName, 1232, kExCommand}) c.Show(id, exControl);
  // The boxes are disabled rather than hidden. LoadControls still ticks them from p and
  // SaveControls reads them back, so the stored flags survive an OK. LoadControls must not enable
  // them, or this setting would be undone.
  if (Option("MULTICAST_VIEWER", 0, 0, 1) == 1) {
    c.Enable(kContRec, false);
    c.Enable(kPreRec, false);
  }
}

void CCameraPropDlg::LoadControls() {
  ControlSet& c = controls_;
  c.SetText(kCameraName, p.cameraName);
  c.SetInt(kFps, p.fps);
  c.SetChecked(kContRec, p.contRec != 0);
  c.SetInt(kContRecFps, p.contRecFps);
  c.SetChecked(kPreRec, p.preRec != 0);
  c.SetInt(kPreRecFps, p.preRecFps);
  c.SetInt(kPreRecTime, p.preRecTime);
  c.SetChecked(kExBtn, p.exBtn != 0);
  c.SetText(kExName, p.exName);
  c.SetText(kExCommand, p.exCommand);
  // Each edit follows its check box, so a rate can be typed only while its kind of recording is
  // on.
  c.Enable(kContRecFps, p.contRec != 0);
  c.Enable(kPreRecFps, p.preRec != 0);
  c.Enable(kPreRecTime, p.preRec != 0);
  c.Enable(kExName, p.exBtn != 0);
  c.Enable(kExCommand, p.exBtn != 0);
}

// Flags and texts are taken first, then the numbers. The chain stops at the first ReadInt that
// returns false, so p may then be partly updated: the flags are new while the later numbers keep
// their old values. The camera name is not read back, as its edit is read-only.
bool CCameraPropDlg::SaveControls() {
  ControlSet& c = controls_;
  p.contRec = c.Checked(kContRec) ? 1 : 0;
  p.preRec = c.Checked(kPreRec) ? 1 : 0;
  p.exBtn = c.Checked(kExBtn) ? 1 : 0;
  p.exName = c.Text(kExName);
  p.exCommand = c.Text(kExCommand);
  return ReadInt(kContRecFps, p.contRecFps) && ReadInt(kFps, p.fps) && ReadInt(kPreRecFps, p.preRecFps) &&
         ReadInt(kPreRecTime, p.preRecTime);
}

// Goes through p and back so that numbers already typed are kept while the edits are enabled or
// disabled to match the boxes. This does not call itself again: LoadControls sets the boxes by
// SetChecked, which raises no click.
void CCameraPropDlg::OnCheck() {
  if (SaveControls()) LoadControls();
}

// Returns the resource key of the first failing check, or an empty string when all pass. The live
// rate may be -60 to 30 but not 0.
std::string CCameraPropDlg::Check() {
  if (p.fps == 0 || p.fps < -60 || p.fps > 30) return "RES_ERR_LIVE_FR";
  // Zero is refused only while recording is on, but the range holds either way: contRecFps 45 is
  // an error even with the box off.
  if ((p.contRec == 1 && p.contRecFps == 0) || p.contRecFps < -60 || p.contRecFps > 30) return "RES_ERR_CONTREC_FR";
  // The lower limits of the pre-recording values apply only when it is on, the upper ones in both
  // cases: 1 to 30 fps and 2 to 20 seconds.
  if ((p.preRec == 1 && p.preRecFps < 1) || p.preRecFps > 30) return "RES_ERR_PREREC_FR";
  if ((p.preRec == 1 && p.preRecTime < 2) || p.preRecTime > 20) return "RES_ERR_PREREC_TIME";
  if (HasDoubleQuote(p.exCommand) || HasDoubleQuote(p.exName)) return "RES_ERR_PROHIBIT_CHAR";
  return {};
}

void CCameraListDlg::Build() {
  ControlSet& c = controls_;
  c.AddLabel(1150, T("RES_LIST_CAMERA"), {16, 11, 16 + 150, 11 + 21});
  const std::tuple<int, const char*, desk::Rect> buttons[] = {
      {kProperty, "RES_PROP", {428, 11, 428 + 88, 11 + 21}},
      {kCameraView, "RES_CAM_VIEWPOS", {524, 11, 524 + 208, 11 + 21}},
      {kUp, "RES_UP", {743, 180, 743 + 40, 180 + 90}},
      {kDown, "RES_DOWN", {743, 280, 743 + 40, 280 + 90}}};
  for (const auto& [id, key, rect] : buttons) {
    c.AddButton(id, T(key), rect);
    // The handler copies id, because the binding refers to the local buttons array, which is gone
    // once Build returns. The M key is read at the moment of the click.
    c.OnClick(id, [this, id = id] {
      if (id == kProperty) OnProperty(desk::IsKeyDown('M'));
      if (id == kCameraView) OnCameraView();
      if (id == kUp) OnUp();
      if (id == kDown) OnDown();
    });
  }
  listId_ = kList;
  ReportList& list = c.AddList(kList, {12, 42, 12 + 720, 42 + 502});
  // Code below uses these positions as fixed numbers: 1 is the camera name, and 5 to 7 are the
  // live, continuous and pre-recording texts. A new or moved column means changing
  // ApplyProperties, Swap and the name lookups too.
  const std::pair<std::string, int> columns[] = {
      {"No.", 35},           {T("RES_CAMERANAME"), 160}, {T("RES_UNITTYPE"), 89}, {T("RES_UNITNAME"), 175},
      {T("RES_CHANNEL"), 50}, {T("RES_LIVE"), 50},       {T("RES_CONTREC"), 63},  {T("RES_PREREC"), 75}};
  for (const auto& [header, width] : columns) list.AddColumn(header, width);
  list.OnDoubleClick([this] { OnProperty(false); });
  list.AllowRowDrag([this](int from, int to) { MoveRow(from, to); });
  InstallEnterKeys();
}

void CCameraListDlg::Paint(int row) {
  // Cameras beyond the first 32 are set apart in grey.
  List().SetRowGrey(row, row >= kGreyFrom);
}

void CCameraListDlg::UpdateList() {
  List().Clear();
  CMaralSDB& db = Db();
  // The inner join leaves out a camera whose unit has no record in UNIT_TB. The sort makes row
  // order equal to assignNo order, which Swap and MoveRow build on.
  db.Query("SELECT * FROM CAMERA_TB INNER JOIN UNIT_TB USING(unitType, unitId) ORDER BY CAMERA_TB.assignNo ASC", 0);
  for (int i = 0; i < db.GetRowCount(0); ++i) {
    const auto number = [&](const char* column) { return std::atoi(JoinedValue(db, i, column, 0).c_str()); };
    List().AddRow({"", JoinedValue(db, i, "CAMERA_TB.cameraName", 0), JoinedValue(db, i, "CAMERA_TB.unitType", 0),
                   JoinedValue(db, i, "UNIT_TB.unitName", 0), JoinedValue(db, i, "CAMERA_TB.liveCh", 0) + "CH",
                   Rate(number("CAMERA_TB.fps")),
                   ContRecText(number("CAMERA_TB.contRec"), number("CAMERA_TB.contRecFps")),
                   PreRecText(number("CAMERA_TB.preRec"), number("CAMERA_TB.preRecFps"),
                              number("CAMERA_TB.preRecTime"))});
    // Colouring needs the row to exist, so it follows AddRow; i is the row index because the list
    // was cleared first.
    Paint(i);
  }
  List().Renumber();
}

// Finds the camera by name to get the unit type, unit id and channel that the update is keyed by.
// A name no longer in the table changes neither database nor row.
void CCameraListDlg::ApplyProperties(int row, const std::string& cameraName, const CameraProperties& p) {
  Db().Query("SELECT * FROM CAMERA_TB WHERE cameraName=?", {cameraName}, 0);
  if (Db().GetRowCount(0) == 0) return;
  Db().UpdateCameraProperty(Db().GetValue(0, "unitType", 0), Db().GetInt(0, "unitId", 0), Db().GetInt(0, "liveCh", 0),
                            p.fps, p.contRec, p.contRecFps, p.preRec, p.preRecFps, p.preRecTime, p.exBtn, p.exName,
                            p.exCommand);
  List().SetText(row, 5, Rate(p.fps));
  List().SetText(row, 6, ContRecText(p.contRec, p.contRecFps));
  List().SetText(row, 7, PreRecText(p.preRec, p.preRecFps, p.preRecTime));
}

// With the M key held, the button switches between single and multiple selection and opens no
// dialog.
void CCameraListDlg::OnProperty(bool toggleSelectionMode) {
  if (toggleSelectionMode) {
    multiSelect_ = !multiSelect_;
    List().SetMultiSelect(multiSelect_);
    return;
  }
  const std::vector<int> rows = List().SelectedRows();
  if (rows.empty()) return;
  CCameraPropDlg dialog(app_);
  CameraProperties& p = dialog.p;
  if (rows.size() == 1) {
    Db().Query("SELECT * FROM CAMERA_TB WHERE cameraName=?", {List().Text(rows[0], 1)}, 0);
    p.cameraName = Db().GetValue(0, "cameraName", 0);
    p.fps = Db().GetInt(0, "fps", 0);
    p.contRec = Db().GetInt(0, "contRec", 0);
    p.contRecFps = Db().GetInt(0, "contRecFps", 0);
    p.preRec = Db().GetInt(0, "preRec", 0);
    p.preRecFps = Db().GetInt(0, "preRecFps", 0);
    p.preRecTime = Db().GetInt(0, "preRecTime", 0);
    p.exBtn = Db().GetInt(0, "exBtn", 0);
    p.exName = Db().GetValue(0, "exName", 0);
    p.exCommand = Db().GetValue(0, "exCommand", 0);
    // Zeros are replaced by values Check accepts, so ticking a box gives a usable start: 1 fps, or
    // 1 fps and 5 seconds.
    if (p.contRecFps == 0) p.contRecFps = 1;
    if (p.preRecFps == 0) p.preRecFps = 1;
    if (p.preRecTime == 0) p.preRecTime = 5;
  } else {
    // For several cameras the other fields keep their defaults. The live rate is then 0, which
    // Check refuses, so a rate has to be entered; all the values then go to every selected camera.
    p.cameraName = T("RES_MULTISELECT");
  }
  if (runDialog(dialog) != SetupDialog::kIdOk) return;
  // A kind that is off is stored with zeros: a rate of 10 with contRec off is saved as 0 and comes
  // up as 1 next time.
  if (p.contRec == 0) p.contRecFps = 0;
  if (p.preRec == 0) p.preRecFps = p.preRecTime = 0;
  std::vector<std::string> names;
  for (int row : rows) names.push_back(List().Text(row, 1));
  // Several cameras are written in one transaction; a single update needs none.
  if (rows.size() > 1) Db().Begin();
  for (size_t i = 0; i < rows.size(); ++i) ApplyProperties(rows[i], names[i], p);
  if (rows.size() > 1) Db().Commit();
}

bool CCameraListDlg::CanTurn(const std::string& cameraType) {
  static const char* const kTypes[] = {"KD-104", "KD-107", "KD-108", "KD-113", "KD-114", "KD-115",
                                       "KD-116", "KD-117", "KP-201", "KP-202", "KP-203", "KP-204",
                                       "KP-205", "KP-206", "KP-207", "KP-208", "KP-209", "KP-210"};
  // The elements are C strings, but the comparison is with a std::string and so goes by content.
  // The whole type must match, including case.
  return std::find(std::begin(kTypes), std::end(kTypes), cameraType) != std::end(kTypes);
}

void CCameraListDlg::OnCameraView() {
  const std::vector<int> rows = List().SelectedRows();
  if (rows.size() > 1) return;
  // This check comes before the one for an empty selection, so the message appears even when no
  // camera is selected.
  if (app_.IsUnitModified() != 0) {
    app_.Message(T("RES_ERR_MODUNIT"));
    return;
  }
  if (rows.empty()) return;
  const std::string name = List().Text(rows[0], 1);
  Db().Query("SELECT * FROM CAMERA_TB WHERE cameraName=?", {name}, 0);
  const int panTilt = CanTurn(Db().GetValue(0, "cameraType", 0)) ? 1 : 0;
  if (openCameraView) openCameraView(name, panTilt);
}

// Runs its own query, which replaces the last result in slot 0; take what you need from an earlier
// one first.
int CCameraListDlg::AssignNo(const std::string& cameraName) {
  Db().Query("SELECT * FROM CAMERA_TB WHERE cameraName=?", {cameraName}, 0);
  return Db().GetInt(0, "assignNo", 0);
}

// A step of -1 or +1 exchanges the selected row with its neighbour. At either end of the list
// nothing moves and the list just gets the focus back.
void CCameraListDlg::Swap(int step) {
  const int s = List().Selected();
  if (s < 0) return;
  const int t = s + step;
  if (t < 0 || t >= List().Count()) {
    List().Focus();
    return;
  }
  Db().Begin();
  const int a = AssignNo(List().Text(s, 1));
  const int b = AssignNo(List().Text(t, 1));
  // Through a free number, so that no two cameras share one in between.
  Db().Query("UPDATE CAMERA_TB SET assignNo=99999 WHERE assignNo=?", {a}, 0);
  // With a = 5 and b = 6: the first camera goes from 5 to 99999, the second from 6 to 5, and the
  // first then from 99999 to 6.
  Db().Query("UPDATE CAMERA_TB SET assignNo=? WHERE assignNo=?", {a, b}, 0);
  Db().Query("UPDATE CAMERA_TB SET assignNo=? WHERE assignNo=99999", {b}, 0);
  Db().Commit();
  // Column 0 is left out, since the number belongs to the position and not to the camera. The grey
  // colouring stays in place for the same reason.
  for (int c = 1; c < 8; ++c) {
    const std::string text = List().Text(s, c);
    List().SetText(s, c, List().Text(t, c));
    List().SetText(t, c, text);
  }
  // The selection follows the camera, so pressing the button again moves it further.
  List().Select(t);
}

void CCameraListDlg::MoveRow(int from, int to) {
  // Also catches the -1 of a drop on empty space.
  if (from < 0 || to < 0 || from == to || from >= List().Count() || to >= List().Count()) return;
  Db().Begin();
  const int target = AssignNo(List().Text(to, 1));
  const auto set = [this](int row, int number) {
    Db().Query("UPDATE CAMERA_TB SET assignNo=? WHERE cameraName=?", {number, List().Text(row, 1)}, 0);
  };
  if (from < to) {
    // Each row takes the number of the one above, from the bottom up, so a number is read before
    // it is overwritten. With numbers 10, 20, 30, 40 and a move from row 1 to 3, row 3 gets 30,
    // row 2 gets 20 and the moved row 40. The list must stay unchanged until then, as names are
    // read from it by row.
    for (int f = to; f > from; --f) set(f, AssignNo(List().Text(f - 1, 1)));
  } else {
    // The mirror case runs from the top down: moving row 3 to 1 gives row 1 the 30, row 2 the 40
    // and the moved row the 20.
    for (int h = to; h < from; ++h) set(h, AssignNo(List().Text(h + 1, 1)));
  }
  set(from, target);
  Db().Commit();
  const std::vector<std::string> texts = List().RowTexts(from);
  List().RemoveRow(from);
  // Index `to` is right in both directions, because it is the final position once the row has been
  // taken out.
  List().InsertRow(to, texts);
  List().Renumber();
  // The inserted row is a new item without colours, and others may have crossed the limit: moving
  // row 40 to 3 pushes row 31 to 32, which turns grey.
  for (int i = 0; i < List().Count(); ++i) Paint(i);
  List().Select(to);
}

}  // namespace tuvo::setup
