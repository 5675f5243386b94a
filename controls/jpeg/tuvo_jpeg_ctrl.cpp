/*
 * Connects a container to one camera view by checking the control's state and passing the work on
 * to sessions_, renderer_ and mouse_. Calls enter through the Dispatch table. Pointer input goes
 * to the container as events in view mode 0 and to the camera and the guide highlight in other
 * modes, while error and state messages come back through OnMessage. streaming_, camCtrlStarted_
 * and viewMode_ decide what a call may do, so a target can be set only while its session is not
 * marked as running. OnCreate links the three parts and Exit takes them apart. The sizes and the
 * view port are shared with the picture thread under controlLock_.
 */
#include "controls/jpeg/tuvo_jpeg_ctrl.h"

#include <QMessageBox>

#include "platform/clock/clock.h"
#include "framework/base/object/util_factory_setups.h"

namespace tuvo::controls {
namespace {

// Used by both GetVersion and AboutBox, so the two report the same text.
constexpr const char* kFileVersion = "1.0.0.1";
// Repaints for the guide highlight follow presses and releases at most this often.
constexpr int64_t kHighlightRepaintMs = 500;

// Keeps only the low eight bits of each channel, so an out-of-range value wraps instead of being
// clamped: 256 becomes 0 and -1 becomes 255.
desk::Color Channels(int32_t r, int32_t g, int32_t b, int32_t tr) { return desk::Rgb(r & 0xFF, g & 0xFF, b & 0xFF, tr & 0xFF); }

// show() returns at once, so a load failure does not hold up the caller until somebody answers the
// box. The box has no parent to delete it, hence the heap allocation together with
// WA_DeleteOnClose.
void ShowLoadError(const std::string& caption, const std::string& text) {
  auto* box = new QMessageBox(QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

// options.mouse counts only when readMouseSettings is false; with the default of true it is
// ignored and the stored settings are read.
MouseCamSettings MouseSettings(const TuvoJpegOptions& options) {
  return options.readMouseSettings ? MouseCamSettings::Read() : options.mouse;
}

}  // namespace

// Members are initialised in the order the class declares them. options_ comes after renderer_ and
// mouse_, so the two still read from the parameter before it is moved away. Declaring options_
// earlier would hand them a moved-from object.
CTuvoJpegCtrl::CTuvoJpegCtrl(TuvoJpegOptions options)
    : framework_("TuvoJpeg"),
      log_(0, 0, kMakeOwning),
      renderer_(options.pluginName, options.frameDropPeriod),
      mouse_(MouseSettings(options)),
      options_(std::move(options)) {
  log_.SetName(BaseString("CTuvoJpegCtrl"));
  // Ties each registered message to the event id that OnMessage later finds in the match and
  // fires.
  events_.Bind(kEvErrorMessage, kEvJpegError);
  events_.Bind(kEvStateMessage, kEvState);
}

// Destroy is called here because virtual calls still reach this class's overrides while this body
// runs; in a base destructor they no longer would. OnDestroy calls Exit as well, so Exit has to
// bear being run more than once.
CTuvoJpegCtrl::~CTuvoJpegCtrl() {
  Destroy();
  Exit();
}

// --- window ------------------------------------------------------------------

void CTuvoJpegCtrl::OnCreate() {
  // The size callback captures this, so the renderer must not call it after the control is gone;
  // OnDestroy detaches the renderer for that reason.
  renderer_.Attach(
      Handle(), [this](int w, int h) { StreamSize(w, h); },
      options_.loadError ? options_.loadError : CJpegRenderer::LoadErrorSink(&ShowLoadError));
  // The links run both ways: sessions_ holds pointers to the renderer and the mouse control, and
  // mouse_ sends its commands through sessions_. Exit ends both links.
  sessions_.SetReceivers(&renderer_, &mouse_);
  mouse_.SetCommandSender(&sessions_);
}

void CTuvoJpegCtrl::OnDestroy() {
  // Exit comes first because it still works on the renderer, switching streaming off and releasing
  // what it holds, before the renderer is detached from the window.
  Exit();
  renderer_.Detach();
}

void CTuvoJpegCtrl::OnSize(int width, int height) {
  {
    // The inner block lets go of controlLock_ before the renderer is called. The picture thread
    // takes the renderer's lock first and this one second, so holding this one across renderer
    // calls could deadlock.
    MutexLock lock(controlLock_);
    windowWidth_ = width;
    windowHeight_ = height;
  }
  renderer_.SetSize(width, height);
  mouse_.SetSize(width, height);
  Repaint();
}

void CTuvoJpegCtrl::OnTimer(int id) {
  // The timer keeps firing until DrawHeldPicture returns true, and is then stopped. Other timer
  // ids are ignored.
  if (id == kHeldPictureTimer && renderer_.DrawHeldPicture()) KillTimer(id);
}

// The composed surface goes to the screen as it is.
QImage CTuvoJpegCtrl::PaintedSurface() const { return renderer_.Surface(); }

void CTuvoJpegCtrl::OnPaint(desk::Painter& painter) {
  // One local image serves the null check, the size and the blit, so the three agree even if the
  // renderer's surface changes in the meantime.
  const QImage surface = renderer_.Surface();
  if (!surface.isNull()) painter.BitBlt(0, 0, surface.width(), surface.height(), surface, 0, 0);
}

intptr_t CTuvoJpegCtrl::OnMessage(const desk::WindowMessage& message) {
  const auto raised = events_.Match(message);
  if (!raised) return 0;
  // Events are raised on this thread only, so they never overlap; no lock is
  // held while the container handles one (it may call back into the control,
  // and the picture thread takes the control lock under the renderer's).
  FireEvent(raised->dispid, {raised->type, raised->code});
  return 0;
}

// Handed to the renderer in OnCreate and run with the renderer's lock held, so it takes only
// controlLock_ and does no more than store the numbers.
void CTuvoJpegCtrl::StreamSize(int width, int height) {
  MutexLock lock(controlLock_);
  streamWidth_ = width;
  streamHeight_ = height;
}

// Maps a window position to a picture position through the view port. With vpX_ 100, vpW_ 320 and
// a window 640 wide, px 320 gives 100 + 320 * 320 / 640 = 260. Each axis is handled on its own,
// and one whose window or view port size is 0 passes its coordinate through unchanged, which also
// avoids a division by zero. The product is formed in 64 bits so that large sizes do not overflow
// before the division.
void CTuvoJpegCtrl::PicturePosition(int px, int py, int& psx, int& psy) {
  MutexLock lock(controlLock_);
  psx = windowWidth_ != 0 && vpW_ != 0 ? static_cast<int>(vpX_ + static_cast<int64_t>(vpW_) * px / windowWidth_) : px;
  psy = windowHeight_ != 0 && vpH_ != 0 ? static_cast<int>(vpY_ + static_cast<int64_t>(vpH_) * py / windowHeight_)
                                        : py;
}

// In view mode 0 the container gets the press with both window and picture coordinates, and
// nothing else happens. In other modes the camera move depends on camCtrlStarted_ and the
// highlight on streaming_, each without regard to the other.
void CTuvoJpegCtrl::ButtonDown(int x, int y, int button) {
  if (viewMode_ == 0) {
    int psx = 0, psy = 0;
    PicturePosition(x, y, psx, psy);
    FireEvent(kEvMouseDown, {x, y, psx, psy, button});
    return;
  }
  if (camCtrlStarted_ != 0) mouse_.Press(x, y, button);
  if (streaming_ == 0) return;
  // Only the left button, 0, sets the highlight.
  if (button == 0) renderer_.Highlight(x, y);
  const int64_t now = Clock::TickMs();
  // The flag lets the first press repaint whatever the clock says. After that, time counts from
  // the last repaint, not from the last press: presses at 1000, 1300 and 1500 ms repaint at 1000
  // and 1500. Releases keep their own flag and time, so a press does not use up the repaint of its
  // release.
  if (!pressRepainted_ || now - lastPressRepaint_ >= kHighlightRepaintMs) {
    pressRepainted_ = true;
    lastPressRepaint_ = now;
    Repaint();
  }
}

// Mirrors ButtonDown. OnCancelMode also ends up here, so in view mode 0 the container receives a
// cancel as EvMouseUp with button 0 at the last pointer position, even if no button was held.
void CTuvoJpegCtrl::ButtonUp(int x, int y, int button) {
  if (viewMode_ == 0) {
    int psx = 0, psy = 0;
    PicturePosition(x, y, psx, psy);
    FireEvent(kEvMouseUp, {x, y, psx, psy, button});
    return;
  }
  if (camCtrlStarted_ != 0) mouse_.Release(x, y);
  if (streaming_ == 0) return;
  renderer_.ClearHighlight();
  const int64_t now = Clock::TickMs();
  if (!releaseRepainted_ || now - lastReleaseRepaint_ >= kHighlightRepaintMs) {
    releaseRepainted_ = true;
    lastReleaseRepaint_ = now;
    Repaint();
  }
}

void CTuvoJpegCtrl::OnMouse(const desk::MouseInput& input) {
  const int x = input.position.x;
  const int y = input.position.y;
  // Buttons other than right also become 0 here, so leftOrRight is needed to keep a middle button
  // from acting as the left one.
  const int button = input.button == desk::MouseButton::kRight ? 1 : 0;
  const bool leftOrRight = input.button == desk::MouseButton::kLeft || input.button == desk::MouseButton::kRight;
  // Stored before the switch and for every action, since OnCancelMode, StopCamCtrl and Exit have
  // no position of their own and release at this point.
  lastPointer_ = input.position;
  switch (input.action) {
    case desk::MouseAction::kDown:
    case desk::MouseAction::kDoubleClick:  // one more press
      if (leftOrRight) ButtonDown(x, y, button);
      break;
    case desk::MouseAction::kUp:
      if (leftOrRight) ButtonUp(x, y, button);
      break;
    case desk::MouseAction::kMove:
      if (viewMode_ == 0) {
        FireEvent(kEvMouseMove, {x, y});
      } else if (camCtrlStarted_ != 0) {
        mouse_.Move(x, y);
      }
      break;
  }
}

// A camera moved by holding an arrow would go on moving when its release is
// lost to a dialog or a hidden view: the release is made here instead.
void CTuvoJpegCtrl::OnCancelMode() { ButtonUp(lastPointer_.x, lastPointer_.y, 0); }

// --- sessions ------------------------------------------------------------------

int32_t CTuvoJpegCtrl::SetStreamTargetAddress(const std::string& ipAddress, int32_t port,
                                              const std::string& nodePathName, const std::string& loginName,
                                              const std::string& password, int32_t sessionTime) {
  // 2 means the call does not fit the current state; here the target cannot change under a running
  // stream.
  if (streaming_ != 0) return 2;
  return sessions_.SetStreamTargetAddress(ipAddress, port, nodePathName, loginName, password, sessionTime);
}

int32_t CTuvoJpegCtrl::SetStreamTargetNode(const std::string& serviceName, int32_t serviceId,
                                           const std::string& nodePathName, const std::string& loginName,
                                           const std::string& password, int32_t sessionTime) {
  if (streaming_ != 0) return 2;
  return sessions_.SetStreamTargetNode(serviceName, serviceId, nodePathName, loginName, password, sessionTime);
}

// Goes through SetStreamTargetNode, so the check for a running stream applies here too.
int32_t CTuvoJpegCtrl::SetStreamTargetPath(const std::string& fullPathNode, const std::string& loginName,
                                           const std::string& password, int32_t sessionTime) {
  return SetStreamTargetNode("", 0, fullPathNode, loginName, password, sessionTime);
}

// Returns 2 when already streaming and 1 for any failure of the session, whose own code is not
// passed on. The state and the renderer change only after the session has started, so a failed
// start leaves both as they were.
int32_t CTuvoJpegCtrl::StartStream(int32_t fps, int32_t sid) {
  if (streaming_ != 0) return 2;
  if (sessions_.StartStream(fps, sid) != 0) return 1;
  streaming_ = 1;
  renderer_.SetStreaming(true);
  Repaint();
  return 0;
}

int32_t CTuvoJpegCtrl::StopStream() {
  if (streaming_ == 0) return 2;
  // If the session fails to stop, streaming_ stays 1, so the container can call StopStream again
  // instead of getting 2.
  if (sessions_.StopStream() != 0) return 1;
  streaming_ = 0;
  renderer_.SetStreaming(false);
  Repaint();
  return 0;
}

int32_t CTuvoJpegCtrl::ExitStreamTarget() { return sessions_.ExitStreamTarget(); }

int32_t CTuvoJpegCtrl::SetCamCtrlTargetAddress(const std::string& ipAddress, int32_t port,
                                               const std::string& nodePathName, const std::string& loginName,
                                               const std::string& password, int32_t sessionTime) {
  if (camCtrlStarted_ != 0) return 2;
  return sessions_.SetCamCtrlTargetAddress(ipAddress, port, nodePathName, loginName, password, sessionTime);
}

int32_t CTuvoJpegCtrl::SetCamCtrlTargetNode(const std::string& serviceName, int32_t serviceId,
                                            const std::string& nodePathName, const std::string& loginName,
                                            const std::string& password, int32_t sessionTime) {
  if (camCtrlStarted_ != 0) return 2;
  return sessions_.SetCamCtrlTargetNode(serviceName, serviceId, nodePathName, loginName, password, sessionTime);
}

// As with the stream path, the state check is made in the node variant.
int32_t CTuvoJpegCtrl::SetCamCtrlTargetPath(const std::string& fullPathNode, const std::string& loginName,
                                            const std::string& password, int32_t sessionTime) {
  return SetCamCtrlTargetNode("", 0, fullPathNode, loginName, password, sessionTime);
}

// Unlike StartStream, this hands the session's own status to the caller, so a 2 can come from the
// check here or from the session.
int32_t CTuvoJpegCtrl::StartCamCtrl(int32_t mdid) {
  if (camCtrlStarted_ != 0) return 2;
  const int32_t status = sessions_.StartCamCtrl(mdid);
  if (status == 0) camCtrlStarted_ = 1;
  return status;
}

int32_t CTuvoJpegCtrl::StopCamCtrl() {
  if (camCtrlStarted_ == 0) return 2;
  // A move under way by a held press ends first: its release would reach
  // no camera once the control is stopped.
  mouse_.Release(lastPointer_.x, lastPointer_.y);
  const int32_t status = sessions_.StopCamCtrl();
  // After a failed stop the control still counts as started and the call can be repeated, though
  // the held move has already been released.
  if (status == 0) camCtrlStarted_ = 0;
  return status;
}

int32_t CTuvoJpegCtrl::ExitCamCtrlTarget() { return sessions_.ExitCamCtrlTarget(); }

// Ends both sessions whatever streaming_ says and ignores their results, so one failing step does
// not keep the later ones from running. The order matters: the camera move is released while
// commands can still be sent, sessions stop before their targets are exited, and the links between
// the parts go last.
int32_t CTuvoJpegCtrl::Exit() {
  log_.Debug(0, BaseString(""), BaseString("Exit"), 0);
  sessions_.StopStream();
  if (camCtrlStarted_ != 0) mouse_.Release(lastPointer_.x, lastPointer_.y);
  sessions_.StopCamCtrl();
  sessions_.ExitStreamTarget();
  sessions_.ExitCamCtrlTarget();
  streaming_ = 0;
  renderer_.SetStreaming(false);
  // mouse_ and renderer_ are declared after sessions_ and so are destroyed before it. The pointers
  // exchanged in OnCreate must therefore be given up here, not left to the destructors.
  sessions_.Detach();
  renderer_.ReleaseHeld();
  mouse_.ForgetCommandSender();
  return 0;
}

// --- view and overlays -------------------------------------------------------------

int32_t CTuvoJpegCtrl::ChangeView(int32_t view) {
  viewMode_ = view;
  renderer_.SetGuideMode(view);
  mouse_.SetViewMode(view);
  Repaint();
  return 0;
}

// The shared path of the item setters. The id is checked before the array is indexed, and a bad
// one returns 1 without calling change. No repaint is requested here, so a caller can set
// position, font and colours and then repaint once, for example through ShowText.
int32_t CTuvoJpegCtrl::ChangeItem(int32_t id, const std::function<void(OverlayItem&)>& change) {
  if (id < 0 || id >= kOverlayItemCount) return 1;
  return renderer_.Overlays([&](OverlaySettings& s) {
    change(s.items[id]);
    return 0;
  });
}

// The result is 0 in every case: a show value other than 0 or 1, or an id out of range, changes
// nothing but still repaints.
int32_t CTuvoJpegCtrl::ShowText(int32_t id, int32_t show) {
  if (show == 0 || show == 1) ChangeItem(id, [show](OverlayItem& item) { item.shown = show == 1; });
  Repaint();
  return 0;
}

int32_t CTuvoJpegCtrl::SetTextPos(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
  return ChangeItem(id, [&](OverlayItem& item) {
    item.x = x;
    item.y = y;
    item.width = width;
    item.height = height;
  });
}

int32_t CTuvoJpegCtrl::SetTextFont(int32_t id, const std::string& fontName, int32_t fontSize, int32_t fontStyle) {
  return ChangeItem(id, [&](OverlayItem& item) {
    item.fontName = fontName;
    item.fontSize = fontSize;
    item.fontStyle = fontStyle;
  });
}

int32_t CTuvoJpegCtrl::SetTextColor(int32_t id, int32_t r, int32_t g, int32_t b, int32_t tr) {
  return ChangeItem(id, [&](OverlayItem& item) { item.textColor = Channels(r, g, b, tr); });
}

int32_t CTuvoJpegCtrl::SetTextBackColor(int32_t id, int32_t r, int32_t g, int32_t b, int32_t tr) {
  return ChangeItem(id, [&](OverlayItem& item) { item.backColor = Channels(r, g, b, tr); });
}

int32_t CTuvoJpegCtrl::SetEdge(int32_t id, int32_t edgeType, int32_t edgeSize) {
  return ChangeItem(id, [&](OverlayItem& item) {
    item.edgeType = edgeType;
    item.edgeSize = edgeSize;
  });
}

// The three text setters differ only in the fixed item they write to, so they need no id from the
// caller.
int32_t CTuvoJpegCtrl::SetTextString(const std::string& text) {
  return ChangeItem(kItemFree, [&](OverlayItem& item) { item.text = text; });
}

int32_t CTuvoJpegCtrl::SetInitTextString(const std::string& text) {
  return ChangeItem(kItemInitial, [&](OverlayItem& item) { item.text = text; });
}

int32_t CTuvoJpegCtrl::SetDisconnectTextString(const std::string& text) {
  return ChangeItem(kItemDisconnect, [&](OverlayItem& item) { item.text = text; });
}

int32_t CTuvoJpegCtrl::ShowRec(int32_t show) {
  // The comma operator makes the lambda assign first and then return 0, the status Overlays
  // expects back. The other one-line overlay setters do the same.
  renderer_.Overlays([show](OverlaySettings& s) { return s.showRec = show != 0, 0; });
  Repaint();
  return 0;
}

int32_t CTuvoJpegCtrl::ShowFramerate(int32_t show) {
  renderer_.Overlays([show](OverlaySettings& s) { return s.showFrameRate = show != 0, 0; });
  Repaint();
  return 0;
}

int32_t CTuvoJpegCtrl::ShowFrame(int32_t show) {
  renderer_.Overlays([show](OverlaySettings& s) { return s.showFrame = show != 0, 0; });
  Repaint();
  return 0;
}

// Like the item setters, this and SetFrameColor request no repaint, whereas ShowFrame does.
int32_t CTuvoJpegCtrl::SetFrameWidth(int32_t width) {
  return renderer_.Overlays([width](OverlaySettings& s) { return s.frameWidth = width, 0; });
}

int32_t CTuvoJpegCtrl::SetFrameColor(int32_t r, int32_t g, int32_t b, int32_t tr) {
  return renderer_.Overlays([&](OverlaySettings& s) { return s.frameColor = Channels(r, g, b, tr), 0; });
}

int32_t CTuvoJpegCtrl::SetDateFormat(int32_t format, int32_t msec) {
  renderer_.Overlays([&](OverlaySettings& s) {
    s.dateFormat = format;
    s.milliseconds = msec != 0;
    return 0;
  });
  Repaint();
  return 0;
}

// Outside view mode 0 the call is ignored yet returns 0, and the earlier view port stays in force.
// The numbers are stored twice, here for PicturePosition and in the renderer, so both must be set
// together or reported positions would not match the picture.
int32_t CTuvoJpegCtrl::SetViewPort(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (viewMode_ != 0) return 0;
  {
    MutexLock lock(controlLock_);
    vpX_ = x;
    vpY_ = y;
    vpW_ = width;
    vpH_ = height;
  }
  // Called after controlLock_ is released, for the same lock order as in OnSize.
  renderer_.SetViewPort(x, y, width, height);
  Repaint();
  return 0;
}

int32_t CTuvoJpegCtrl::SetBackColor(int32_t id, int32_t r, int32_t g, int32_t b, int32_t tr) {
  return renderer_.SetBackColor(id, r, g, b, tr);
}

int32_t CTuvoJpegCtrl::Clear() {
  renderer_.Clear();
  Repaint();
  return 0;
}

// --- pictures ------------------------------------------------------------------------

int32_t CTuvoJpegCtrl::GetStreamWidth() {
  MutexLock lock(controlLock_);
  return streamWidth_;
}

int32_t CTuvoJpegCtrl::GetStreamHeight() {
  MutexLock lock(controlLock_);
  return streamHeight_;
}

int32_t CTuvoJpegCtrl::SnapShot(int32_t dibBuffSize, int32_t* pActualDibSize, std::string* pDibBuff,
                                int32_t zoomMode, std::string* pSnapDate) {
  return renderer_.SnapShot(dibBuffSize, pActualDibSize, pDibBuff, zoomMode, pSnapDate);
}

int32_t CTuvoJpegCtrl::SaveJpeg(const std::string& fileName) { return renderer_.SaveJpeg(fileName); }

std::string CTuvoJpegCtrl::GetDateTime() { return renderer_.GetDateTime(); }

std::string CTuvoJpegCtrl::GetTuvoLibVersion() { return getTuvoLibVersion(); }

std::string CTuvoJpegCtrl::GetVersion() { return kFileVersion; }

// --- camera ---------------------------------------------------------------------------

int32_t CTuvoJpegCtrl::GetPan() { return camCtrlStarted_ != 0 ? mouse_.GetPan() : -1; }
int32_t CTuvoJpegCtrl::GetTilt() { return camCtrlStarted_ != 0 ? mouse_.GetTilt() : -1; }
int32_t CTuvoJpegCtrl::GetZoom() { return camCtrlStarted_ != 0 ? mouse_.GetZoom() : -1; }
int32_t CTuvoJpegCtrl::SetPan(int32_t pan) { return camCtrlStarted_ != 0 ? mouse_.SetPan(pan) : 1; }
int32_t CTuvoJpegCtrl::SetTilt(int32_t tilt) { return camCtrlStarted_ != 0 ? mouse_.SetTilt(tilt) : 1; }
int32_t CTuvoJpegCtrl::SetZoom(int32_t zoom) { return camCtrlStarted_ != 0 ? mouse_.SetZoom(zoom) : 1; }
int32_t CTuvoJpegCtrl::SetPanTilt(int32_t pan, int32_t tilt) {
  return camCtrlStarted_ != 0 ? mouse_.SetPanTilt(pan, tilt) : 1;
}

void CTuvoJpegCtrl::AboutBox() {
  // Unlike the load error box, this one is modal and returns only when it is closed.
  QMessageBox::about(nullptr, "About TuvoJpeg", QString("TuvoJpeg Version ") + kFileVersion);
}

// The table is built on the first call and shared by all instances; C++ makes that initialisation
// safe across threads.
const desk::DispatchTable<CTuvoJpegCtrl>& CTuvoJpegCtrl::Dispatch() {
  using C = CTuvoJpegCtrl;
  static const desk::DispatchTable<C> table = [] {
    desk::DispatchTable<C> t;
    // Containers may call by number, so an id must keep its method and a new method needs an
    // unused one. Ids 1 to 46 run without a gap, and AboutBox stands apart with a negative id.
    t.Method(1, "SetStreamTargetAddress", &C::SetStreamTargetAddress)
        .Method(2, "SetStreamTargetNode", &C::SetStreamTargetNode)
        .Method(3, "StartStream", &C::StartStream)
        .Method(4, "StopStream", &C::StopStream)
        .Method(5, "SetCamCtrlTargetAddress", &C::SetCamCtrlTargetAddress)
        .Method(6, "SetCamCtrlTargetNode", &C::SetCamCtrlTargetNode)
        .Method(7, "StartCamCtrl", &C::StartCamCtrl)
        .Method(8, "StopCamCtrl", &C::StopCamCtrl)
        .Method(9, "ChangeView", &C::ChangeView)
        .Method(10, "ShowText", &C::ShowText)
        .Method(11, "SetTextPos", &C::SetTextPos)
        .Method(12, "SetTextFont", &C::SetTextFont)
        .Method(13, "SetTextColor", &C::SetTextColor)
        .Method(14, "SetTextBackColor", &C::SetTextBackColor)
        .Method(15, "SetTextString", &C::SetTextString)
        .Method(16, "SetDisconnectTextString", &C::SetDisconnectTextString)
        .Method(17, "ShowRec", &C::ShowRec)
        .Method(18, "ShowFramerate", &C::ShowFramerate)
        .Method(19, "ShowFrame", &C::ShowFrame)
        .Method(20, "SetFrameWidth", &C::SetFrameWidth)
        .Method(21, "SetFrameColor", &C::SetFrameColor)
        .Method(22, "SetViewPort", &C::SetViewPort)
        .Method(23, "GetStreamWidth", &C::GetStreamWidth)
        .Method(24, "GetStreamHeight", &C::GetStreamHeight)
        .Method(25, "SnapShot", &C::SnapShot)
        .Method(26, "SetBackColor", &C::SetBackColor)
        .Method(27, "SetEdge", &C::SetEdge)
        .Method(28, "Clear", &C::Clear)
        .Method(29, "ExitStreamTarget", &C::ExitStreamTarget)
        .Method(30, "ExitCamCtrlTarget", &C::ExitCamCtrlTarget)
        .Method(31, "Exit", &C::Exit)
        .Method(32, "SetDateFormat", &C::SetDateFormat)
        .Method(33, "GetDateTime", &C::GetDateTime)
        .Method(34, "GetTuvoLibVersion", &C::GetTuvoLibVersion)
        .Method(35, "SetStreamTargetPath", &C::SetStreamTargetPath)
        .Method(36, "SetCamCtrlTargetPath", &C::SetCamCtrlTargetPath)
        .Method(37, "SaveJpeg", &C::SaveJpeg)
        .Method(38, "SetInitTextString", &C::SetInitTextString)
        .Method(39, "GetVersion", &C::GetVersion)
        .Method(40, "GetPan", &C::GetPan)
        .Method(41, "GetTilt", &C::GetTilt)
        .Method(42, "GetZoom", &C::GetZoom)
        .Method(43, "SetPan", &C::SetPan)
        .Method(44, "SetTilt", &C::SetTilt)
        .Method(45, "SetZoom", &C::SetZoom)
        .Method(46, "SetPanTilt", &C::SetPanTilt)
        .Method(-552, "AboutBox", &C::AboutBox);
    return t;
  }();
  return table;
}

bool RegisterTuvoJpegControl() {
  // The factory uses the default constructor, so controls created through the registry run with
  // default options and read the mouse settings.
  return desk::ControlRegistry::Register(
      {kTuvoJpegProgId, kTuvoJpegClassId, [] { return std::make_unique<CTuvoJpegCtrl>(); }});
}

}  // namespace tuvo::controls
