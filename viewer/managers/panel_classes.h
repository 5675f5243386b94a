#pragma once
// The panels and dialogs of the main window (built in viewer/panels), as the
// managers and the main dialog know them: by pointer only.
namespace tuvo::viewer {

class CVTitleDlg;
class CVLayoutDlg;
class CVPageDlg;
class CVCamCtrlDlg;
class CVRecDlg;
class CVEventListDlg;
class CVPlayOpeDlg;
class CVVolumeDlg;
class CVEventSearchDlg;
class CVASoftKeyboardDlg;
class CVAPasswordDlg;
class CVAErrorDlg;
class CVAMessageDlg;

}  // namespace tuvo::viewer
