// The adapters between the panels' interfaces and the shell's classes, and
// the panels' link operations that take the shell's classes.
#include "viewer/shell/shell_ports.h"

#include "viewer/managers/cam_ctrl_mng_wnd.h"
#include "viewer/managers/event_mng_wnd.h"
#include "viewer/managers/info_mng_wnd.h"
#include "viewer/managers/play_mng_wnd.h"
#include "viewer/managers/rec_mng_wnd.h"
#include "viewer/managers/view_mng_dlg.h"
#include "viewer/panels/cam_ctrl_dlg.h"
#include "viewer/panels/event_list_dlg.h"
#include "viewer/panels/event_search_dlg.h"
#include "viewer/panels/layout_dlg.h"
#include "viewer/panels/message_dlgs.h"
#include "viewer/panels/password_dlg.h"
#include "viewer/panels/play_ope_dlg.h"
#include "viewer/panels/soft_keyboard_dlg.h"
#include "viewer/panels/page_dlg.h"
#include "viewer/panels/rec_dlg.h"
#include "viewer/panels/title_dlg.h"
#include "viewer/panels/volume_dlg.h"
#include "viewer/shell/app_log_maral.h"
#include "viewer/records/app_records.h"
#include "viewer/shell/maral_dlg.h"

namespace tuvo::viewer {
namespace {

// Lets the panels call the main dialog through MainDlgPort without knowing its class. The calls go
// straight through with their arguments and results unchanged, so a new operation for the panels
// has to be added to the port and here.
class MainDlgAdapter : public MainDlgPort {
 public:
  explicit MainDlgAdapter(CMaralDlg* d) : d_(d) {}
  // The dialog is returned as its base class desk::Window, a conversion that needs the full
  // definition of CMaralDlg.
  desk::Window* MainWindow() override { return d_; }
  std::string GetSysString(const std::string& key, const std::string& fallback) override {
    return d_->GetSysString(key, fallback);
  }
  int32_t ShowMessage(int32_t mode, const std::string& text, int32_t v1, int32_t v2) override {
    return d_->ShowMessage(mode, text, v1, v2);
  }
  int32_t ShowSoftKyeBoard(int32_t kind, int32_t* number, std::string* text, DateTimeValue* dt) override {
    return d_->ShowSoftKyeBoard(kind, number, text, dt);
  }
  int32_t ChangeViewMode(int32_t mode, int32_t layout, const std::string& node) override {
    return d_->ChangeViewMode(mode, layout, node);
  }
  int32_t ChangePage(int32_t kind, int32_t page, int32_t byUser) override { return d_->ChangePage(kind, page, byUser); }
  int32_t ChangePageAuto() override { return d_->ChangePageAuto(); }
  int32_t ChangeInfoMode() override { return d_->ChangeInfoMode(); }
  int32_t ShowFrameRate(int32_t seconds) override { return d_->ShowFrameRate(seconds); }
  int32_t ShowErrorDlg() override { return d_->ShowErrorDlg(); }
  int32_t UpdateWindows(int32_t kind) override { return d_->UpdateWindows(kind); }
  int32_t QuitApp() override { return d_->QuitApp(); }
  int32_t MinimizeWindow() override { return d_->MinimizeWindow(); }
  std::string GetLanguage() override { return d_->GetLanguage(); }
  std::string GetFontName() override { return d_->GetFontName(); }
  int32_t GetExportMaxTime() override { return d_->GetExportMaxTime(); }

 private:
  // Not owned. The adapter is kept by a panel, and the panels belong to this same dialog.
  CMaralDlg* d_;
};

// Carries a panel's log entries to the log object chosen in AdaptLog, which the adapter does not
// own.
class LogAdapter : public LogPort {
 public:
  explicit LogAdapter(CAppLogMaral* log) : log_(log) {}
  void Write(int32_t level, int32_t code, const std::string& path, const std::string& place,
             const std::string& info) override {
    log_->Write(level, code, path, place, info);
  }

 private:
  CAppLogMaral* log_;
};

// Gives the password and volume panels the part of the information manager they are linked with:
// users, password check, language and registry values.
class InfoAdapter : public InfoPort {
 public:
  explicit InfoAdapter(CMInfoMngWnd* m) : m_(m) {}
  int32_t GetUserCount() override { return m_->GetUserCount(); }
  int32_t GetUser(int32_t index, std::string& out) override { return m_->GetUser(index, out); }
  bool IsWinAuthUser(const std::string& name) override { return m_->IsWinAuthUser(name); }
  int32_t ConfPassword(const std::string& name, const std::string& password, bool windowsAuth) override {
    return m_->ConfPassword(name, password, windowsAuth);
  }
  std::string GetLanguage() override { return m_->GetLanguage(); }
  int32_t GetRegistry(const std::string& key, int32_t def, int32_t minimum, int32_t maximum) override {
    return m_->GetRegistry(key, def, minimum, maximum);
  }

 private:
  // Not owned. CMaralDlg declares its managers before panels_, so the panels and the adapters they
  // keep are destroyed first and this pointer outlives its use. The same order covers the other
  // manager adapters; keep it when members are moved.
  CMInfoMngWnd* m_;
};

// Narrows the view manager to sound: the live audio sending, the volume and the mute. CVVolumeDlg
// is linked through it.
class ViewAdapter : public ViewPort {
 public:
  explicit ViewAdapter(CMViewMngDlg* m) : m_(m) {}
  int32_t StartLiveAudioSendStream() override { return m_->StartLiveAudioSendStream(); }
  int32_t StopLiveAudioSendStream() override { return m_->StopLiveAudioSendStream(); }
  int32_t SetVolume(int32_t volume) override { return m_->SetVolume(volume); }
  int32_t SetMute(int32_t mute) override { return m_->SetMute(mute); }

 private:
  CMViewMngDlg* m_;
};

// Passes the play panel's commands and questions to the play manager. GetPlayState is the one
// method that reshapes its answer.
class PlayAdapter : public PlayPort {
 public:
  explicit PlayAdapter(CMPlayMngWnd* m) : m_(m) {}
  int32_t OpenPlayStream(const DateTimeValue& t, int32_t seek) override { return m_->OpenPlayStream(t, seek); }
  int32_t Play(int32_t direction, int32_t speed) override { return m_->Play(direction, speed); }
  int32_t Pause() override { return m_->Pause(); }
  int32_t Step(int32_t direction) override { return m_->Step(direction); }
  int32_t Seek(const DateTimeValue& t, int32_t seek) override { return m_->Seek(t, seek); }
  int32_t ChangePlaypeed(int32_t speed) override { return m_->ChangePlaypeed(speed); }
  int32_t ChangePlaySpanAbsolute(int32_t span) override { return m_->ChangePlaySpanAbsolute(span); }
  int32_t SlidePlaySpan(int32_t direction, int32_t seek) override { return m_->SlidePlaySpan(direction, seek); }
  int32_t SnapShot(int32_t showMessage) override { return m_->SnapShot(showMessage); }
  int32_t StartExportAVI(const DateTimeValue& a, const DateTimeValue& b) override { return m_->StartExportAVI(a, b); }
  int32_t CancelExportAVI() override { return m_->CancelExportAVI(); }
  // The manager fills a whole record, but the port returns a single number, so speed and direction
  // are dropped here. They reach the panel the other way, through CVPlayOpeDlg::SetPlayState.
  int32_t GetPlayState() override {
    stPlayState state;
    m_->GetPlayState(state);
    return state.state;
  }
  int32_t GetPlaySpan(DateTimeValue& start, DateTimeValue& end) override { return m_->GetPlaySpan(start, end); }
  int32_t GetNowPlayOffset() override { return m_->GetNowPlayOffset(); }

 private:
  CMPlayMngWnd* m_;
};

// Passes the camera panel's buttons to the camera control manager. Focus and iris come as start
// and stop calls, so a movement begun by one call is ended by another.
class CamCtrlAdapter : public CamCtrlPort {
 public:
  explicit CamCtrlAdapter(CMCamCtrlMngWnd* m) : m_(m) {}
  int32_t ChangeViewCamCtrl(int32_t kind) override { return m_->ChangeViewCamCtrl(kind); }
  int32_t ChangeMtChPos(int32_t position) override { return m_->ChangeMtChPos(position); }
  int32_t ChangeMtChPosNext(int32_t position, int32_t direction) override {
    return m_->ChangeMtChPosNext(position, direction);
  }
  int32_t StartFocusNear() override { return m_->StartFocusNear(); }
  int32_t StartFocusFar() override { return m_->StartFocusFar(); }
  int32_t StopFocus() override { return m_->StopFocus(); }
  int32_t AutoFocus() override { return m_->AutoFocus(); }
  int32_t StartIrisClose() override { return m_->StartIrisClose(); }
  int32_t StartIrisOpen() override { return m_->StartIrisOpen(); }
  int32_t StopIris() override { return m_->StopIris(); }
  int32_t ChangeAutoPan(int32_t on) override { return m_->ChangeAutoPan(on); }
  int32_t ChangeAutoSQ(int32_t on) override { return m_->ChangeAutoSQ(on); }
  int32_t ChangeNightMode(int32_t on) override { return m_->ChangeNightMode(on); }
  int32_t ChangeWiper(int32_t on) override { return m_->ChangeWiper(on); }
  int32_t AlarmOut(int32_t output) override { return m_->AlarmOut(output); }
  int32_t OpenExFunction() override { return m_->OpenExFunction(); }

 private:
  CMCamCtrlMngWnd* m_;
};

// Serves both the event list and the event search panel. Their SetPtrLink methods make an adapter
// apiece, and both adapters point at the same manager.
class EventAdapter : public EventPort {
 public:
  explicit EventAdapter(CMEventMngWnd* m) : m_(m) {}
  int32_t ChangeCamList() override { return m_->ChangeCamList(); }
  int32_t ChangeLiveStream(const stAlarmData& alarm) override { return m_->ChangeLiveStream(alarm); }
  int32_t ChangePlayStream(const stAlarmData& alarm) override { return m_->ChangePlayStream(alarm); }
  int32_t ChangeMtCh(int32_t channel) override { return m_->ChangeMtCh(channel); }
  int32_t ShowCVEventSearch() override { return m_->ShowCVEventSearch(); }
  int32_t StartSearch() override { return m_->StartSearch(); }
  int32_t CancelSearch() override { return m_->CancelSearch(); }
  // The keypad request goes to the event manager here, whereas MainDlgAdapter sends the request of
  // the same name directly to the main dialog.
  int32_t ShowSoftKyeBoard(int32_t kind, int32_t* number, std::string* text, DateTimeValue* dt) override {
    return m_->ShowSoftKyeBoard(kind, number, text, dt);
  }

 private:
  CMEventMngWnd* m_;
};

// Passes the start and stop of a recording from the recording panel to its manager.
class RecAdapter : public RecPort {
 public:
  explicit RecAdapter(CMRecMngWnd* m) : m_(m) {}
  int32_t StartRec() override { return m_->StartRec(); }
  int32_t StopRec() override { return m_->StopRec(); }

 private:
  CMRecMngWnd* m_;
};

// SetPtrIni of every panel: the main dialog is required, the log optional.
template <class Panel>
int32_t LinkIni(Panel& panel, CMaralDlg* dlg, CAppLogMaral* log) {
  // Checked before anything is made, so a null dialog leaves the panel as it was.
  if (dlg == nullptr) return -1;
  auto main = AdaptMainDlg(dlg);
  auto logPort = AdaptLog(log);  // the application's log unless one is given
  // The panel gets plain pointers first. If it refuses them, both adapters are freed when this
  // function returns.
  if (panel.SetPorts(main.get(), logPort.get()) != 0) return -1;
  // Hands the ownership to the panel. Moving a unique_ptr does not move the object, so the
  // pointers given to SetPorts remain valid.
  panel.Keep(std::move(main), std::move(logPort));
  return 0;
}

}  // namespace

// A null dialog gives a null port. The adapter is later deleted through the port type, so
// MainDlgPort has to have a virtual destructor; the same holds for the other ports.
std::unique_ptr<MainDlgPort> AdaptMainDlg(CMaralDlg* dlg) {
  return dlg ? std::make_unique<MainDlgAdapter>(dlg) : nullptr;
}
// Differs from the other factories: a null argument selects the application's log, so the result
// is not null. That is why LinkAll can pass nullptr for the log.
std::unique_ptr<LogPort> AdaptLog(CAppLogMaral* log) { return std::make_unique<LogAdapter>(log ? log : &AppLog()); }
// A null manager gives a null port in this and the following factories, which leaves the refusal
// to the caller.
std::unique_ptr<InfoPort> AdaptInfo(CMInfoMngWnd* m) { return m ? std::make_unique<InfoAdapter>(m) : nullptr; }
std::unique_ptr<ViewPort> AdaptView(CMViewMngDlg* m) { return m ? std::make_unique<ViewAdapter>(m) : nullptr; }
std::unique_ptr<PlayPort> AdaptPlay(CMPlayMngWnd* m) { return m ? std::make_unique<PlayAdapter>(m) : nullptr; }
std::unique_ptr<CamCtrlPort> AdaptCamCtrl(CMCamCtrlMngWnd* m) {
  return m ? std::make_unique<CamCtrlAdapter>(m) : nullptr;
}
std::unique_ptr<EventPort> AdaptEvent(CMEventMngWnd* m) { return m ? std::make_unique<EventAdapter>(m) : nullptr; }
std::unique_ptr<RecPort> AdaptRec(CMRecMngWnd* m) { return m ? std::make_unique<RecAdapter>(m) : nullptr; }

// --- the panels' links with the shell's classes -----------------------------

int32_t CVLayoutDlg::SetPtrIni(CMaralDlg* d, CAppLogMaral* l) { return LinkIni(*this, d, l); }
int32_t CVPageDlg::SetPtrIni(CMaralDlg* d, CAppLogMaral* l) { return LinkIni(*this, d, l); }
int32_t CVTitleDlg::SetPtrIni(CMaralDlg* d, CAppLogMaral* l) { return LinkIni(*this, d, l); }
int32_t CVRecDlg::SetPtrIni(CMaralDlg* d, CAppLogMaral* l) { return LinkIni(*this, d, l); }
int32_t CVVolumeDlg::SetPtrIni(CMaralDlg* d, CAppLogMaral* l) { return LinkIni(*this, d, l); }

int32_t CVAErrorDlg::SetPtrIni(CMaralDlg* d, CAppLogMaral* l) { return LinkIni(*this, d, l); }
int32_t CVAMessageDlg::SetPtrIni(CMaralDlg* d, CAppLogMaral* l) { return LinkIni(*this, d, l); }
int32_t CVASoftKeyboardDlg::SetPtrIni(CMaralDlg* d, CAppLogMaral* l) { return LinkIni(*this, d, l); }
int32_t CVAPasswordDlg::SetPtrIni(CMaralDlg* d, CAppLogMaral* l) { return LinkIni(*this, d, l); }

// The pattern of the single-manager links below: wrap the manager, offer the port to the panel,
// and keep the adapter if the panel accepts it. A null manager reaches SetPortLink as a null port,
// and its answer decides the result.
int32_t CVAPasswordDlg::SetPtrLink(CMInfoMngWnd* info) {
  auto port = AdaptInfo(info);
  if (SetPortLink(port.get()) != 0) return -1;
  // The assignment frees an adapter from an earlier link. By then SetPortLink has already received
  // the new one.
  ownedInfo_ = std::move(port);
  return 0;
}

int32_t CVEventSearchDlg::SetPtrIni(CMaralDlg* d, CAppLogMaral* l) { return LinkIni(*this, d, l); }

// Called once from LinkAll, although the event search panel's window is not among those made in
// CreatePanelsAndManagers.
int32_t CVEventSearchDlg::SetPtrLink(CMEventMngWnd* manager) {
  auto port = AdaptEvent(manager);
  if (SetPortLink(port.get()) != 0) return -1;
  ownedEvent_ = std::move(port);
  return 0;
}

int32_t CVPlayOpeDlg::SetPtrIni(CMaralDlg* d, CAppLogMaral* l) { return LinkIni(*this, d, l); }

// On success the panel owns the adapter but not the play manager behind it.
int32_t CVPlayOpeDlg::SetPtrLink(CMPlayMngWnd* manager) {
  auto port = AdaptPlay(manager);
  if (SetPortLink(port.get()) != 0) return -1;
  ownedPlay_ = std::move(port);
  return 0;
}

// Unpacks the manager's record for the overload with three numbers, so that the panel's own code
// does not need stPlayState.
int32_t CVPlayOpeDlg::SetPlayState(const stPlayState& state) {
  return SetPlayState(state.state, state.speed, state.direction);
}

int32_t CVCamCtrlDlg::SetPtrIni(CMaralDlg* d, CAppLogMaral* l) { return LinkIni(*this, d, l); }

// If the panel refuses the port, the adapter is freed on return and an earlier ownedCam_ stays.
int32_t CVCamCtrlDlg::SetPtrLink(CMCamCtrlMngWnd* manager) {
  auto port = AdaptCamCtrl(manager);
  if (SetPortLink(port.get()) != 0) return -1;
  ownedCam_ = std::move(port);
  return 0;
}

// Copies the manager's record field by field into the panel's own type. A field added to
// stCamFunction does not reach the panel until it is added to CamFunctionShown and copied here.
int32_t CVCamCtrlDlg::SetCamFunction(const stCamFunction& f) {
  CamFunctionShown shown;
  shown.typeName = f.typeName;
  shown.ptz = f.ptz;
  shown.position = f.position;
  shown.focus = f.focus;
  shown.iris = f.iris;
  shown.nightMode = f.nightMode;
  shown.autoPan = f.autoPan;
  shown.autoSequence = f.autoSequence;
  shown.wiper = f.wiper;
  shown.alarmOut = f.alarmOut;
  shown.exControl = f.exControl;
  shown.exName = f.exName;
  // The argument is a CamFunctionShown, so this selects the other overload and does not call
  // itself.
  return SetCamFunction(shown);
}

int32_t CVEventListDlg::SetPtrIni(CMaralDlg* d, CAppLogMaral* l) { return LinkIni(*this, d, l); }

// Makes an adapter of its own, separate from the one the event search panel keeps for the same
// manager.
int32_t CVEventListDlg::SetPtrLink(CMEventMngWnd* manager) {
  auto port = AdaptEvent(manager);
  if (SetPortLink(port.get()) != 0) return -1;
  ownedEvent_ = std::move(port);
  return 0;
}

// Of the camera's nodes only the one at kCamLiveVideo is passed on, together with the id and the
// name.
int32_t CVEventListDlg::AddCamList(const stCamData& camera) {
  return AddCamList(camera.cameraId, camera.name, camera.nodes.nodes[kCamLiveVideo]);
}

// LinkAll calls this before the recording manager gets its pointer back to the panel, so both
// directions are linked in turn.
int32_t CVRecDlg::SetPtrLink(CMRecMngWnd* manager) {
  auto port = AdaptRec(manager);
  if (SetPortLink(port.get()) != 0) return -1;
  ownedRec_ = std::move(port);
  return 0;
}

// The one link here that takes two managers. Both are needed: if either is null, it returns -1
// before the panel is changed.
int32_t CVVolumeDlg::SetPtrLink(CMViewMngDlg* view, CMInfoMngWnd* info) {
  auto viewPort = AdaptView(view);
  auto infoPort = AdaptInfo(info);
  if (!viewPort || !infoPort) return -1;
  // The adapters are stored first, and the panel is then given the addresses of the stored
  // objects. Reading viewPort or infoPort after the moves would give null.
  ownedView_ = std::move(viewPort);
  ownedInfo_ = std::move(infoPort);
  // The panel's own result is returned as it is; LinkAll treats a value other than 0 as a failure.
  return SetPortLink(ownedView_.get(), ownedInfo_.get());
}

}  // namespace tuvo::viewer
