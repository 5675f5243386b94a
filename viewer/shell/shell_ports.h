#pragma once
// The shell's classes behind the panels' interfaces (panel_ports.h).
#include <memory>

#include "viewer/panels/panel_ports.h"

namespace tuvo::viewer {

class CMaralDlg;
class CAppLogMaral;
class CMInfoMngWnd;
class CMViewMngDlg;
class CMPlayMngWnd;
class CMCamCtrlMngWnd;
class CMEventMngWnd;
class CMRecMngWnd;

std::unique_ptr<MainDlgPort> AdaptMainDlg(CMaralDlg* dlg);
// The given log, or the application's log when none is given.
std::unique_ptr<LogPort> AdaptLog(CAppLogMaral* log);
std::unique_ptr<InfoPort> AdaptInfo(CMInfoMngWnd* info);
std::unique_ptr<ViewPort> AdaptView(CMViewMngDlg* view);
std::unique_ptr<PlayPort> AdaptPlay(CMPlayMngWnd* play);
std::unique_ptr<CamCtrlPort> AdaptCamCtrl(CMCamCtrlMngWnd* camCtrl);
std::unique_ptr<EventPort> AdaptEvent(CMEventMngWnd* event);
std::unique_ptr<RecPort> AdaptRec(CMRecMngWnd* rec);

}  // namespace tuvo::viewer
