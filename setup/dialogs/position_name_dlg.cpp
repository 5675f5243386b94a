/*
 * Takes a position name from the user and answers with a message key while a rule fails; the
 * accepted text stays in positionName for the caller to read.
 */
#include "setup/dialogs/position_name_dlg.h"

namespace tuvo::setup {

void CPositionNameDlg::Build() {
  SetText(T("RES_REG_POS"));
  controls_.AddLabel(1232, T("RES_POSNAME"), {12, 14, 110, 36});
  controls_.AddEdit(kName, {112, 12, 318, 36});
  AddOkCancel({130, 62, 220, 86}, {228, 62, 318, 86});
}

void CPositionNameDlg::LoadControls() {
  controls_.SetText(kName, positionName);
  controls_.Focus(kName, true);
}

bool CPositionNameDlg::SaveControls() {
  positionName = controls_.Text(kName);
  return true;
}

std::string CPositionNameDlg::Check() {
  if (positionName.empty()) return "RES_ERR_POSNAME";
  if (LongerThan(positionName, 32)) return "RES_ERR_POSNAME_LEN";
  if (HasDoubleQuote(positionName)) return "RES_ERR_PROHIBIT_CHAR";
  CMaralSDB& db = app_.GetDB();
  db.Query("SELECT * FROM POSITION_TB WHERE cameraName=? AND positionName=?", {cameraName_, positionName}, 0);
  // A row found is no clash when it is the slot's own: slot 5 confirming its present name finds
  // positionId 5 and passes.
  if (db.GetRowCount(0) > 0 && (positionId_ == -1 || db.GetInt(0, "positionId", 0) != positionId_)) {
    return "RES_ERR_POS_EXIST";
  }
  return {};
}

}  // namespace tuvo::setup
