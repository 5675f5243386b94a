// The main dialog's start-up (locks, login, the controls, managers and
// panels made and linked, the two loads, the screen check) and its
// shut-down. The view modes, layouts, pages, timers and the services the
// dialog offers are in maral_dlg.cpp.
#include "viewer/shell/maral_dlg.h"

#include <thread>

#include "platform/clock/clock.h"
#include "platform/desktop/bitmaps.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/painter.h"
#include "platform/desktop/system_menu.h"
#include "viewer/controls/qel_camera_ctrl_ocx.h"
#include "viewer/controls/qel_event_ocx.h"
#include "viewer/controls/qel_info_ocx.h"
#include "viewer/controls/qel_view_ocx.h"
#include "viewer/shell/about_dlg.h"
#include "viewer/shell/app_log_maral.h"
#include "viewer/shell/file_version_info.h"
#include "viewer/panels/panels.h"
#include "viewer/shell/message_box.h"

namespace tuvo::viewer {

namespace {
// Marks this method in the trace lines and forms the first part of the place that FailLogged
// writes to the log.
constexpr const char* kInitPlace = "### APP CMaralDlg::OnInitDialog";
constexpr int kEventSessionAttempts = 5;
constexpr int kFirstLoadAttempts = 12;
}  // namespace

// log_ points at the application's shared log, which the dialog does not own; the destructor
// disconnects it but does not delete it.
CMaralDlg::CMaralDlg() : log_(&AppLog()) {}

// Destroy() has to run here, while the object is still a CMaralDlg: in the base destructor a
// virtual call would no longer reach this class's OnDestroy, and the members it closes would be
// gone. The log is disconnected afterwards because OnDestroy can still write to it. The
// application lock goes last, so a second viewer started during the shut-down is still refused
// with the "In termination" text.
CMaralDlg::~CMaralDlg() {
  Destroy();
  if (log_->IsConnected()) log_->Disconnect();
  appLock_.reset();
}

// A language value other than "JPN", an empty one included, gives the English text.
std::string CMaralDlg::Text(const std::string& japanese, const std::string& english) const {
  return infoMng_.GetLanguage() == "JPN" ? japanese : english;
}

// A caller whose text holds "%s" must set errorText_ first, since the first "%s" is replaced by
// it; a text without one is shown as it stands. With " [[[ InfoMngWnd ]]] " the create text ends
// in "of the  [[[ InfoMngWnd ]]] . It exits." The message is stored before the box opens, and
// EndDialog(0) runs once the box is closed. The caller still has to return false itself to stop
// the start-up.
void CMaralDlg::Fail(const std::string& japanese, const std::string& english, bool warning) {
  std::string text = Text(japanese, english);
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, errorText_);
  failureMessage_ = text;
  ShowMessageBox(this, text, "Maral", warning ? BoxIcon::kWarning : BoxIcon::kNone);
  EndDialog(0);
}

// The start-up's two texts for a step that could not be made; the step's
// name stands in errorText_.
static const std::string kInitFailedJa = "初期化に失敗しました %s。 終了します。";
// Holds one "%s", which Fail fills with the step's name.
static const std::string kCreateFailedEn = "It failed in Create of the %s. It exits.";

// The false result lets a caller leave with one "return CreateFailed(...)". errorText_ is set
// first because both the message and the log entry read it.
bool CMaralDlg::CreateFailed(const char* step) {
  errorText_ = step;
  FailLogged(kInitFailedJa, kCreateFailedEn);
  return false;
}

// Serves the steps after LoadAndLogin, which sets up the log; the earlier steps call Fail alone.
// The box comes first, so the entry is written after the operator has closed it.
void CMaralDlg::FailLogged(const std::string& japanese, const std::string& english) {
  Fail(japanese, english);
  log_->Write(kLogError, -1, {}, std::string(kInitPlace) + errorText_, errorText_);
}

// The main icon: the skin's picture, or a drawn one when the skin has none
// (a camera lens on the viewer's dark panel colour).
static QImage MainIcon() {
  QImage icon = desk::Bitmaps::Get(kMainIconId);
  if (!icon.isNull()) return icon;
  icon = QImage(32, 32, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it is cleared before the drawing; the margin outside the
  // rectangle stays transparent.
  icon.fill(Qt::transparent);
  desk::Painter p(icon);
  p.SetPen(desk::Rgb(200, 200, 200), 2);
  p.SetBrush(desk::Rgb(60, 64, 70));
  p.Rectangle(desk::Rect{1, 5, 31, 27});
  p.SetBrush(desk::Rgb(21, 215, 112));
  // Both circles have their centre at (16, 16), the middle of the 32 by 32 picture: this one spans
  // 9 to 23, the dark one 13 to 19. The smaller must be drawn second or it would be covered.
  p.Ellipse(desk::Rect{9, 9, 23, 23});
  p.SetBrush(desk::Rgb(10, 10, 10));
  p.Ellipse(desk::Rect{13, 13, 19, 19});
  return icon;
}

void CMaralDlg::OnInitDialog() {
  log_->Trace(kLogTrace, 0, std::string(">>>  ") + kInitPlace);
  desk::AppendSystemMenuItem(*this, kAboutItemText, [this] { OnSysCommand(kAboutCommand); });
  SetIcon(MainIcon());
  // When this is false the dialog has already been told to end, either by Fail or by a login that
  // did not return 1.
  started_ = StartUp();
}

void CMaralDlg::OnSysCommand(int command) {
  // The mask clears the low four bits, so 16 to 31 open the about box: 23 (0x17) becomes 16, while
  // 32 stays 32 and returns here.
  if ((command & 0xFFF0) != kAboutCommand) return;
  CAboutDlg about;
  about.DoModal(this, desk::Rect::FromSize(362, 300, 316, 116));
}

// Tries the names in table order and stops at the first that cannot be taken, after showing the
// message for it. A false result therefore needs no further message from StartUp.
bool CMaralDlg::TakeSingleInstanceLocks() {
  struct Check {
    const char* name;
    const char* japanese;
    const char* english;
  };
  // The viewer's own name has to stay at index 0, because the loop keeps the lock of that index.
  // The other entries name programs that must not be running when the viewer starts.
  static const Check kChecks[] = {
      {"Maral-APP_MUTEX", "複数起動はできません。（Maral Viewer が起動中、または終了処理中です。）",
       "Multiple startup is not possible. (Maral Viewer is \"Be operating\" or \"In termination\".)"},
      {"Maral-SETUP_MUTEX", "Maral Setup が起動しています。終了させてください。",
       "Maral Setup is \"Be operating\". Please end the Setup."},
      {"Sorn-APP_MUTEX",
       "Sorn Viewer が起動しています。終了させてください。（終了処理中の場合は、しばらくお待ちください。）",
       "Sorn Viewer is \"Be operating\". Please end the Viewer. (Please wait for a moment for the Viewer is \"In "
       "termination\"."},
      {"Sorn-SETUP_MUTEX", "Sorn Setup が起動しています。終了させてください。",
       "Sorn Setup is \"Be operationg\". Please end the Setup."},
  };
  // A lock that is not moved to appLock_ ends with its loop pass, so the other three names are
  // tested at this moment and not held while the viewer runs.
  for (size_t i = 0; i < std::size(kChecks); ++i) {
    auto lock = std::make_unique<platform::NamedLock>();
    const platform::NamedLock::Result result = lock->Acquire(kChecks[i].name);
    if (result == platform::NamedLock::Result::kHeldElsewhere) {
      Fail(kChecks[i].japanese, kChecks[i].english, true);
      return false;
    }
    if (result != platform::NamedLock::Result::kAcquired) {
      // Only a lock that another program holds means "already running"; a
      // lock that cannot be made at all says what failed.
      errorText_ = lock->Error();
      // The lock's name is joined in directly, while "%s" is left in the text for Fail to replace
      // with the lock's error.
      Fail(std::string("多重起動の確認ができません（") + kChecks[i].name + "：%s）。終了します。",
           std::string("The check for another start failed (") + kChecks[i].name + ": %s). It exits.", true);
      return false;
    }
    if (i == 0) appLock_ = std::move(lock);  // the viewer holds only its own
  }
  return true;
}

// Runs the steps in a fixed order and returns true only after the last one. The information
// manager comes first because the language of the messages, the settings and the user data are
// read from it. A failure leaves the parts made so far in place; OnDestroy takes them down.
bool CMaralDlg::StartUp() {
  // Steps 4 and 5: the information manager and its control.
  if (infoMng_.Initialize(this) != 0) {
    errorText_ = " [[[ InfoMngWnd ]]] ";
    Fail(kInitFailedJa, kCreateFailedEn);
    return false;
  }
  // A wrapper that already exists is kept. The control is created on the manager's window, so
  // infoMng_.Initialize has to come before it.
  if (!infoOcx_) infoOcx_ = std::make_unique<COQelInfoOCX>();
  if (!infoOcx_->Create(&infoMng_, 411)) {
    errorText_ = " [[[ Create QelInfoOCX ]]] ";
    Fail(kInitFailedJa, kCreateFailedEn);
    return false;
  }
  if (infoOcx_->InitializeOCX() != 0) {
    errorText_ = " [[[ InitializeOCX QelInfoOCX ]]] ";
    Fail(kInitFailedJa, kCreateFailedEn);
    return false;
  }
  // The manager gets its control here, ahead of the first load that is asked of it below.
  if (infoMng_.SetPtrLink(infoOcx_.get()) != 0) {
    errorText_ = " [[[ SetPtrLink m_CMInfoMngWnd ]]] ";
    Fail(kInitFailedJa, kCreateFailedEn);
    return false;
  }
  // Step 6: the first data load, twelve immediate attempts.
  bool loaded = false;
  // The loop ends at the first 0, so a success on the third try means three calls. There is no
  // pause between the tries.
  for (int i = 0; i < kFirstLoadAttempts && !loaded; ++i) loaded = infoMng_.StartDataGettingFirst() == 0;
  if (!loaded) {
    Fail("設定情報の読込みに失敗しました。 終了します。", "It failed in reading initialization (the first time). It exits.%s");
    return false;
  }
  // Step 7: the platform check of the original stands for "a supported system".
  const int32_t os = env_.osMajorVersion == -1 ? CFileVersionInfo().GetOSMajorVersion() : env_.osMajorVersion;
  if (os != 5) {
    // Neither text holds "%s", so errorText_ plays no part in this message.
    Fail("このＯＳでは動作しません。終了します。", "It doesn't operate in this OS. It exits.");
    return false;
  }
  // These four methods show their own message, or end the dialog quietly after a cancelled login,
  // so a false result is just passed on. Their order matters: LoadAndLogin makes the panel
  // objects, CreateControls makes the windows for them, and LinkAll connects the finished parts.
  if (!TakeSingleInstanceLocks()) return false;
  if (!LoadAndLogin()) return false;
  if (!CreateControls()) return false;
  if (!LinkAll()) return false;
  // Step 21: the cameras.
  if (int32_t r = infoMng_.StartDataGettingSecond(); r != 0) {
    errorText_ = " [[[ StartDataGettingSecond m_CMInfoMngWnd ]]] ";
    FailLogged("カメラ情報の読込みに失敗しました %s。 終了します。",
               "It failed in reading initialization (the second time). It exits.%s");
    return false;
  }
  log_->Operation("FINISH    Road Init2Data");
  // Besides testing the size, this call hands it to the information manager, so it comes before
  // GetScreenSize below.
  if (CheckScreenSize() != 0) {
    errorText_ = " [[[ CheckScreenSize ]]] ";
    FailLogged(kInitFailedJa, "It failed in getting the size of the screen. It exits.");
    return false;
  }
  // The 1024 by 768 base size stands unless GetScreenSize puts other values in; the window is then
  // moved to the top left corner with that size.
  int32_t type = 0, baseW = 1024, baseH = 768, realW = 0, realH = 0;
  infoMng_.GetScreenSize(type, baseW, baseH, realW, realH);
  Move(desk::Rect{0, 0, baseW, baseH});
  stAppSetData settings;
  infoMng_.GetAppSetData(settings);
  panels_->title.SetTitle(settings.systemName);
  SetText("Maral");
  // Mode 0 is recorded in the information manager before ChangeViewMode is asked for the same
  // mode.
  infoMng_.SetViewMode(0, 0);
  int32_t layout = 2;
  // Turns the number of windows into a layout number. The squares 1, 4, 9 and 16 become 1, 2, 3
  // and 4; 5 becomes 5 and 12 becomes 6. Another count, such as 6, falls back to layout 2, the one
  // for four windows.
  switch (settings.windowCount) {
    case 1: layout = 1; break;
    case 4: layout = 2; break;
    case 5: layout = 5; break;
    case 9: layout = 3; break;
    case 12: layout = 6; break;
    case 16: layout = 4; break;
    default: layout = 2; break;
  }
  ChangeViewMode(0, layout, {});
  // The event session has been open since LoadAndLogin, but events are enabled only now, when the
  // panels are linked and the first layout has been requested.
  eventMng_.EnableEvent();
  log_->Operation("FINISH    Initialize");
  // Reached on success alone: a start-up that failed leaves the opening ">>>" trace without this
  // closing line.
  log_->Trace(kLogTrace, 0, std::string("<<<  ") + kInitPlace);
  return true;
}

// Makes the panel objects, asks for the login, then sets up the event control, the log and the
// event session. The panels have no windows of their own yet; CreatePanelsAndManagers makes those
// for the panels that stay open.
bool CMaralDlg::LoadAndLogin() {
  // Steps 9 and 10: the keypad's link and the login.
  panels_ = std::make_unique<MaralPanels>();
  if (panels_->keyboard.SetPtrIni(this, nullptr) != 0) {
    errorText_ = " [[[ SetPtrIni m_CVASoftKeyboardDlg ]]] ";
    Fail(kInitFailedJa, kCreateFailedEn);
    return false;
  }
  // A login given through SetLogin is used as it is, and the password panel is then not linked.
  // Otherwise the panel is linked and its modal run stored in login_. Its rectangle is centred on
  // the 1024 by 768 base: 262 + 500 / 2 = 512 and 184 + 400 / 2 = 384.
  if (!login_) {
    if (panels_->password.SetPtrIni(this, nullptr) != 0) {
      errorText_ = " [[[ SetPtrIni m_CVAPasswordDlg ]]] ";
      Fail(kInitFailedJa, kCreateFailedEn);
      return false;
    }
    if (panels_->password.SetPtrLink(&infoMng_) != 0) {
      errorText_ = " [[[ SetPtrLink m_CVAPasswordDlg ]]] ";
      Fail(kInitFailedJa, kCreateFailedEn);
      return false;
    }
    login_ = [this] { return panels_->password.DoModal(this, desk::Rect::FromSize(262, 184, 500, 400)); };
  }
  // A result other than 1 ends the dialog without a box, and FailureMessage() stays empty, which
  // tells a cancelled login from a failed step.
  if (login_() != 1) {
    EndDialog(0);
    return false;
  }
  // Step 11: the event control and the log.
  if (eventMng_.Initialize(this) != 0) {
    errorText_ = " [[[ Initialize EventMngWnd ]]] ";
    Fail(kInitFailedJa, kCreateFailedEn);
    return false;
  }
  if (!eventOcx_) eventOcx_ = std::make_unique<COQelEventOCX>();
  if (!eventOcx_->Create(&eventMng_, kQelEventId)) {
    errorText_ = " [[[ Create QelEventOCX ]]] ";
    Fail(kInitFailedJa, kCreateFailedEn);
    return false;
  }
  if (eventOcx_->InitializeOCX(0) != 0) {
    errorText_ = " [[[ InitializeOCX QelEventOCX ]]] ";
    Fail(kInitFailedJa, kCreateFailedEn);
    return false;
  }
  // This short form links what exists so far, the information manager and the event control.
  // LinkAll calls the longer form once the panels and the other managers are ready.
  eventMng_.SetPtrLink(&infoMng_, eventOcx_.get());
  // The log receives the event manager, which is why it is set up after that manager has its
  // control.
  if (log_->Initialize(this, &eventMng_) != 0) {
    errorText_ = " [[[ Initialize m_pCAppLogMaral ]]] ";
    Fail(kInitFailedJa, kCreateFailedEn);
    return false;
  }
  // Step 13: the event session, five attempts a second apart.
  bool open = false;
  for (int i = 0; i < kEventSessionAttempts && !open; ++i) {
    open = eventMng_.StartEventSession() == 0;
    Clock::SleepMs(env_.sleepMsBetweenEventAttempts);
  }
  if (!open) {
    Fail("初期化に失敗しました(StartEventSession)。 終了します。",
         "It failed in the receiving of the event. It exits.(StartEventSession)");
    return false;
  }
  log_->Operation("STRAT     MaralViewer");
  log_->Operation("FINISH    Check User");
  stUserData user;
  infoMng_.GetLoginUser(user);
  std::string line = "INFO      " + user.userName;
  // A right is listed when its field is exactly 1. A user "op" with live and play rights gives
  // "INFO      op, Live, Play".
  if (user.authLive == 1) line += ", Live";
  if (user.winAuth == 1) line += ", WinAuth";
  if (user.authControl == 1) line += ", CamCtrl";
  if (user.authPlay == 1) line += ", Play";
  if (user.authRec == 1) line += ", Rec";
  if (user.authExport == 1) line += ", Export";
  log_->Operation(line);
  log_->Operation("FINISH    Start Event");
  return true;
}

bool CMaralDlg::CreateControls() {
  // Must come first: the two controls below are created on camCtrlMng_ and viewMng_, which
  // CreatePanelsAndManagers initializes.
  if (!CreatePanelsAndManagers()) return false;
  if (!camCtrlOcx_) camCtrlOcx_ = std::make_unique<COQelCameraCtrlOCX>();
  if (!viewOcx_) viewOcx_ = std::make_unique<COQelViewOCX>();
  if (!camCtrlOcx_->Create(&camCtrlMng_, kQelCameraCtrlId)) return CreateFailed(" [[[ Create QelCameraCtrlOCX ]]] ");
  if (!viewOcx_->Create(&viewMng_, kQelViewId)) return CreateFailed(" [[[ Create QelViewOCX ]]] ");
  if (camCtrlOcx_->InitializeOCX() != 0) return CreateFailed(" [[[ InitializeOCX QelCameraCtrlOCX ]]] ");
  // The audio mode is handed over before InitializeOCX. The registry value defaults to 0 and has
  // the limits 0 and 9999.
  viewOcx_->SetAudioMode(infoMng_.GetRegistry("AUDIO_MODE", 0, 0, 9999));
  if (viewOcx_->InitializeOCX(kViewCells) != 0) return CreateFailed(" [[[ InitializeOCX QelViewOCX ]]] ");
  viewOcx_->ComSetViewBackColor(0, 0, 0);
  viewOcx_->ComSetViewFrame(1);
  log_->Operation("FINISH    Create Component");
  return true;
}

bool CMaralDlg::CreatePanelsAndManagers() {
  MaralPanels& p = *panels_;
  struct PanelToMake {
    desk::Window* window;
    int id;
    const char* step;
  };
  // The panels get an empty rectangle here, so their place and size have to be set later. The
  // third field is the name that the failure message and the log show.
  const PanelToMake windows[] = {
      {&p.camCtrl, CVCamCtrlDlg::kDialogId, " [[[ Create CamCtrlDlg ]]] "},
      {&p.eventList, CVEventListDlg::kDialogId, " [[[ Create EventListDlg ]]] "},
      {&p.layout, CVLayoutDlg::kDialogId, " [[[ Create LayoutDlg ]]] "},
      {&p.page, CVPageDlg::kDialogId, " [[[ Create PageDlg ]]] "},
      {&p.playOpe, CVPlayOpeDlg::kDialogId, " [[[ Create PlayOpeDlg ]]] "},
      {&p.rec, CVRecDlg::kDialogId, " [[[ Create RecDlg ]]] "},
      {&p.title, CVTitleDlg::kDialogId, " [[[ Create TitleDlg ]]] "},
  };
  // Stops at the first window that cannot be made; the ones made before it are destroyed in
  // OnDestroy.
  for (const auto& w : windows)
    if (!w.window->Create(this, desk::Rect{}, w.id, false)) return CreateFailed(w.step);
  if (viewMng_.Initialize(this) != 0) return CreateFailed(" [[[ Create ViewMngDlg ]]] ");
  if (!p.volume.Create(this, desk::Rect{}, CVVolumeDlg::kDialogId, false)) return CreateFailed(" [[[ Create VolumeDlg ]]] ");
  // The error and message dialogs are made once, hidden at once and kept for later use. Both are
  // centred on (512, 384), the middle of the base size: 212 + 600 / 2 and 312 + 400 / 2 are both
  // 512.
  if (!p.errors.CreateModeless(this, desk::Rect::FromSize(212, 184, 600, 400)))
    return CreateFailed(" [[[ Create VAErrorDlg ]]] ");
  p.errors.Show(false);
  if (!p.message.CreateModeless(this, desk::Rect::FromSize(312, 284, 400, 200))) return CreateFailed(" [[[ Create MesDlg ]]] ");
  p.message.Show(false);
  if (camCtrlMng_.Initialize(this) != 0) return CreateFailed(" [[[ Initialize CamCtrlMngWnd ]]] ");
  if (playMng_.Initialize(this) != 0) return CreateFailed(" [[[ Initialize PlayMngWnd ]]] ");
  if (recMng_.Initialize(this) != 0) return CreateFailed(" [[[ Initialize RecMngWnd ]]] ");
  if (viewMng_.Initialize(this) != 0) return CreateFailed(" [[[ Initialize ViewMngDlg ]]] ");
  return true;
}

// Runs a table of link calls from top to bottom and stops at the first that does not return 0. It
// needs the windows and controls of CreateControls, because the managers are given pointers to
// them.
bool CMaralDlg::LinkAll() {
  // The English text has its "%s" at the end, so a failed link reads "... It exits. [[[ SetPtrLink
  // m_CVRecDlg ]]] ".
  auto fail = [&](const char* step) {
    errorText_ = step;
    FailLogged(kInitFailedJa, "It failed in the link between modules. It exits.%s");
    return false;
  };
  MaralPanels& p = *panels_;
  struct Link {
    std::function<int32_t()> call;
    const char* step;
  };
  // A panel first gets the main dialog (SetPtrIni) and then its manager (SetPtrLink); the managers
  // follow the panels. The nullptr stands for the application's log, see AdaptLog. The calls
  // capture by reference, which holds because they run before this method returns. The keypad is
  // absent since LoadAndLogin has linked it.
  const Link links[] = {
      {[&] { return p.camCtrl.SetPtrIni(this, nullptr); }, " [[[ SetPtrIni m_CVCamCtrlDlg ]]] "},
      {[&] { return p.camCtrl.SetPtrLink(&camCtrlMng_); }, " [[[ SetPtrLink m_CVCamCtrlDlg ]]] "},
      {[&] { return p.eventList.SetPtrIni(this, nullptr); }, " [[[ SetPtrIni m_CVEventListDlg ]]] "},
      {[&] { return p.eventList.SetPtrLink(&eventMng_); }, " [[[ SetPtrLink m_CVEventListDlg ]]] "},
      {[&] { return p.eventSearch.SetPtrIni(this, nullptr); }, " [[[ SetPtrIni m_CVEventSearchDlg ]]] "},
      {[&] { return p.eventSearch.SetPtrLink(&eventMng_); }, " [[[ SetPtrLink m_CVEventSearchDlg ]]] "},
      {[&] { return p.layout.SetPtrIni(this, nullptr); }, " [[[ SetPtrIni m_CVLayoutDlg ]]] "},
      {[&] { return p.page.SetPtrIni(this, nullptr); }, " [[[ SetPtrIni m_CVPageDlg ]]] "},
      {[&] { return p.playOpe.SetPtrIni(this, nullptr); }, " [[[ SetPtrIni m_CVPlayOpeDlg ]]] "},
      {[&] { return p.playOpe.SetPtrLink(&playMng_); }, " [[[ SetPtrLink m_CVPlayOpeDlg ]]] "},
      {[&] { return p.rec.SetPtrIni(this, nullptr); }, " [[[ SetPtrIni m_CVRecDlg ]]] "},
      {[&] { return p.rec.SetPtrLink(&recMng_); }, " [[[ SetPtrLink m_CVRecDlg ]]] "},
      {[&] { return p.title.SetPtrIni(this, nullptr); }, " [[[ SetPtrIni m_CVTitleDlg ]]] "},
      {[&] { return p.volume.SetPtrIni(this, nullptr); }, " [[[ SetPtrIni m_CVVolumeDlg ]]] "},
      {[&] { return p.volume.SetPtrLink(&viewMng_, &infoMng_); }, " [[[ SetPtrLink m_CVVolumeDlg ]]] "},
      {[&] { return p.message.SetPtrIni(this, nullptr); }, " [[[ SetPtrIni m_MesDlg ]]] "},
      {[&] { return p.errors.SetPtrIni(this, nullptr); }, " [[[ SetPtrIni m_CVAErrorDlg ]]] "},
      {[&] { return camCtrlMng_.SetPtrLink(&p.camCtrl, &viewMng_, &infoMng_, camCtrlOcx_.get()); },
       " [[[ SetPtrLink m_CMCamCtrlMngWnd ]]] "},
      {[&] { return recMng_.SetPtrLink(&p.rec, &infoMng_, camCtrlOcx_.get()); }, " [[[ SetPtrLink m_CMRecMngWnd ]]] "},
      {[&] { return playMng_.SetPtrLink(&viewMng_, &infoMng_, viewOcx_.get(), &p.playOpe); },
       " [[[ SetPtrLink m_CMPlayMngWnd ]]] "},
      {[&] { return viewMng_.SetPtrLink(&infoMng_, viewOcx_.get()); }, " [[[ SetPtrLink m_CMViewMngDlg ]]] "},
      {[&] {
         // Completes the short link made in LoadAndLogin with the two event panels and the view
         // and play managers.
         return eventMng_.SetPtrLink(&p.eventList, &p.eventSearch, &viewMng_, &infoMng_, &playMng_, eventOcx_.get());
       },
       " [[[ SetPtrLink m_CMEventMngWnd ]]] "},
  };
  for (const auto& link : links)
    if (link.call() != 0) return fail(link.step);
  // The captions are set after the whole table has succeeded, so these panels already have their
  // ports.
  p.camCtrl.SetComponentText();
  p.eventList.SetComponentText();
  p.page.SetComponentText();
  p.playOpe.SetComponentText();
  p.rec.SetComponentText();
  p.title.SetComponentText();
  p.volume.SetComponentText();
  log_->Operation("FINISH    Link Component");
  return true;
}

int32_t CMaralDlg::CheckScreenSize() {
  log_->Trace(kLogTrace, 0, ">>>  ### APP CMaralDlg::CheckScreenSize");
  desk::Size screen = desk::ScreenSize();
  // A width above 0 replaces both values, so a test that sets it must set the height too; a height
  // left at 0 would be refused below.
  if (env_.screenWidth > 0) screen = {env_.screenWidth, env_.screenHeight};
  // Both sides have to reach their limit: 1014 by 758 passes, 1013 by 900 does not. A refusal
  // skips SetScreenSize and the closing trace.
  if (screen.width < 1014 || screen.height < 758) return -1;
  infoMng_.SetScreenSize(0, screen.width, screen.height);
  log_->Trace(kLogTrace, 0, "<<<  ### APP CMaralDlg::CheckScreenSize");
  return 0;
}

// Takes things down from the outside in: timers, panels, controls, then managers. It also runs
// after an incomplete start-up, so it must cope with parts that were not made.
void CMaralDlg::OnDestroy() {
  // This entry comes before the teardown because the log was set up with the event manager, which
  // is closed further down.
  if (eventOcx_ && eventMng_.Exists()) log_->Operation("FINISH    CMaralDlg::OnDestroy");
  KillTimer(kTimerPageWait);
  KillTimer(kTimerPagePrepare);
  // Still null when the start-up stopped before LoadAndLogin. Only the windows are destroyed here;
  // the panel objects live until panels_ itself goes.
  if (panels_) {
    MaralPanels& p = *panels_;
    for (desk::Window* w : std::initializer_list<desk::Window*>{
             &p.camCtrl, &p.eventList, &p.eventSearch, &p.layout, &p.page, &p.playOpe, &p.rec, &p.title, &p.volume,
             &p.keyboard, &p.message, &p.password, &p.errors, &p.modalMessage})
      w->Destroy();
  }
  // The controls were created on the managers' windows, so they are closed while those windows
  // still exist.
  CloseControls();
  camCtrlMng_.Destroy();
  eventMng_.Destroy();
  playMng_.Destroy();
  recMng_.Destroy();
  infoMng_.Destroy();
  viewMng_.Destroy();
}

void CMaralDlg::CloseControls() {
  // Takes the member by reference, so reset() empties the dialog's own pointer. A wrapper without
  // a window skips the two closing calls and is just freed; an empty one is left empty.
  auto close = [](auto& wrapper) {
    if (wrapper && wrapper->HasWindow()) {
      wrapper->CloseOCX();
      wrapper->DestroyWindow();
    }
    wrapper.reset();
  };
  close(camCtrlOcx_);
  close(eventOcx_);
  close(infoOcx_);
  close(viewOcx_);
}

}  // namespace tuvo::viewer
