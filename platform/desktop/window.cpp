/*
 * Binds each Window to a Qt widget and to a numeric handle that other code may keep after the
 * window has ended. Create makes the widget and registers the handle; the widget turns Qt's events
 * into calls of the owner's virtual handlers, and its destructor leads to WidgetGone, which undoes
 * the registration whichever side ended first. Posted messages and timers carry only the handle
 * and look the window up on delivery, so late ones find nothing. The handle and message-name
 * tables are locked because posting is allowed from other threads, while Create, SendMessage and
 * FromHandle refuse to work off the user-interface thread.
 */
#include "platform/desktop/window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/desktop/desktop_app.h"
#include "platform/desktop/event_sinks.h"
#include "platform/desktop/key_state.h"
#include "platform/desktop/painter.h"
#include "platform/desktop/window_registry.h"
#include "platform/desktop/window_widget.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::desk {
namespace {

// Held only for the table access itself, never while a window's handler runs, so handlers may
// create, end or look up windows without blocking on it.
Mutex gHandlesMutex;
std::map<WindowHandle, Window*>& Handles() {  // guarded by gHandlesMutex
  static std::map<WindowHandle, Window*> handles;
  return handles;
}
WindowHandle gNextHandle = 0x10000;  // guarded by gHandlesMutex; never reused

Mutex gMessagesMutex;
// std::less<> lets find take a string_view directly, without building a string for each lookup.
std::map<std::string, uint32_t, std::less<>>& RegisteredMessages() {  // guarded by gMessagesMutex
  static std::map<std::string, uint32_t, std::less<>> names;
  return names;
}

}  // namespace

// Numbers count up from 0x10000, so 0, which a window holds after it has ended, never names a live
// one.
WindowHandle RegisterWindowHandle(Window* window) {
  MutexLock lock(gHandlesMutex);
  const WindowHandle handle = gNextHandle++;
  Handles()[handle] = window;
  return handle;
}

void UnregisterWindowHandle(WindowHandle handle) {
  MutexLock lock(gHandlesMutex);
  Handles().erase(handle);
}

// The answer can be out of date as soon as the lock is released; PostMessage therefore uses it as
// an early refusal, and the delivery looks the handle up again.
bool IsLiveHandle(WindowHandle handle) {
  MutexLock lock(gHandlesMutex);
  return Handles().count(handle) != 0;
}

// The lock protects the table, not the window behind the pointer. The result is usable only while
// the window cannot end meanwhile, which is why SendMessage and FromHandle check for the
// user-interface thread first.
Window* LookupWindow(WindowHandle handle) {
  MutexLock lock(gHandlesMutex);
  const auto it = Handles().find(handle);
  return it == Handles().end() ? nullptr : it->second;
}

// --- the widget -------------------------------------------------------------

namespace {

// The widget that took the last left-button press whose release has not
// come yet (user-interface thread only).
QPointer<WindowWidget> gPressHolder;

}  // namespace

// Ends a press whose release will not arrive, but only if the pressed widget is `root` or lies
// inside it in the same top-level window; other presses go on.
void WindowWidget::CancelPressWithin(QWidget* root) {
  // The QPointer turns null by itself when the pressed widget is deleted, so no dangling holder
  // can be met here.
  WindowWidget* holder = gPressHolder;
  if (holder == nullptr || (holder != root && !root->isAncestorOf(holder))) return;
  // Cleared before the call: the handler may hide or disable windows and come back here, and the
  // press must be cancelled only once.
  gPressHolder = nullptr;
  if (holder->owner_ != nullptr) holder->owner_->OnCancelMode();
}

WindowWidget::WindowWidget(Window* owner, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), owner_(owner) {
  // Without tracking, Qt reports moves only while a button is held.
  setMouseTracking(true);
  // Tells Qt that paintEvent covers every pixel, so it need not draw what is behind. Create and
  // paintEvent switch this off for a hollow window.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Also runs when Qt deletes this widget as the child of another, which is how a Window learns that
// its parent took it along.
WindowWidget::~WindowWidget() {
  if (owner_ != nullptr) owner_->WidgetGone();
}

void WindowWidget::paintEvent(QPaintEvent*) {
  if (owner_ == nullptr) return;
  const QImage surface = owner_->PaintedSurface();
  // A surface of another size, for example one made before a resize, is not used; the window is
  // painted through OnPaint instead.
  if (!surface.isNull() && surface.size() == size()) {
    QPainter(this).drawImage(0, 0, surface);
    return;
  }
  // The image has the full size of the widget whatever part needs repainting, so OnPaint draws the
  // whole window from (0, 0).
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  const Color back = owner_->BackgroundColor();
  // A background colour of alpha 0 is the hollow brush: the window paints
  // only what it draws, and its parent shows through everywhere else.
  const bool hollow = back.a == 0;
  // The attribute must be the opposite of hollow, so equal values mean it is out of date, as when
  // the background colour changed after Create.
  if (testAttribute(Qt::WA_OpaquePaintEvent) == hollow) setAttribute(Qt::WA_OpaquePaintEvent, !hollow);
  image.fill(hollow ? QColor(Qt::transparent) : QColor(back.r, back.g, back.b));
  {
    // The inner scope ends the Painter before the finished image is copied to the widget.
    Painter painter(image);
    owner_->OnPaint(painter);
  }
  QPainter(this).drawImage(0, 0, image);
}

void WindowWidget::resizeEvent(QResizeEvent*) {
  if (owner_ != nullptr) owner_->OnSize(width(), height());
}

void WindowWidget::Mouse(QMouseEvent* event, int action) {
  if (owner_ == nullptr) return;
  // The window system aims a press at the window under the pointer when it
  // happens; one that waited while this window was hidden (a mode change
  // that took a moment) was meant for something no longer on the screen.
  // Releases still come, so that a control pressed before lets go.
  const auto kind = static_cast<MouseAction>(action);
  if (!isVisible() && (kind == MouseAction::kDown || kind == MouseAction::kDoubleClick)) return;
  MouseInput input;
  input.action = kind;
  switch (event->button()) {
    case Qt::LeftButton: input.button = MouseButton::kLeft; break;
    case Qt::RightButton: input.button = MouseButton::kRight; break;
    case Qt::MiddleButton: input.button = MouseButton::kMiddle; break;
    default: input.button = MouseButton::kNone; break;
  }
  const QPoint p = event->position().toPoint();
  input.position = {p.x(), p.y()};
  // Only the left button is tracked. A double click counts as a press because Qt sends it in place
  // of the second one. The holder is set before OnMouse runs, so a handler that hides or disables
  // this window, or opens a modal dialog, already finds the press and cancels it.
  if (input.button == MouseButton::kLeft) {
    if (kind == MouseAction::kDown || kind == MouseAction::kDoubleClick) gPressHolder = this;
    if (kind == MouseAction::kUp && gPressHolder == this) gPressHolder = nullptr;
  }
  input.shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  input.control = (event->modifiers() & Qt::ControlModifier) != 0;
  owner_->OnMouse(input);
}

void WindowWidget::mousePressEvent(QMouseEvent* e) { Mouse(e, static_cast<int>(MouseAction::kDown)); }
void WindowWidget::mouseReleaseEvent(QMouseEvent* e) { Mouse(e, static_cast<int>(MouseAction::kUp)); }
void WindowWidget::mouseDoubleClickEvent(QMouseEvent* e) { Mouse(e, static_cast<int>(MouseAction::kDoubleClick)); }
void WindowWidget::mouseMoveEvent(QMouseEvent* e) { Mouse(e, static_cast<int>(MouseAction::kMove)); }

void WindowWidget::keyPressEvent(QKeyEvent* e) {
  if (owner_ == nullptr) return;
  // Typed characters go to OnChar first: only the layout knows which
  // character a key makes; shortcuts with Ctrl or Alt type nothing.
  const QString text = e->text();
  // Keys such as Shift have empty text, and Enter or Escape give control characters that fail
  // isPrint, so these go on to OnKey.
  const bool printable = !text.isEmpty() && (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0 &&
                         std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
  // A character the owner takes ends here; one it declines is offered again as a key.
  if (printable && owner_->OnChar(text.toStdString())) return;
  owner_->OnKey(VirtualKeyOfKey(*e), true);
}

void WindowWidget::keyReleaseEvent(QKeyEvent* e) {
  // Releases have no OnChar step, so OnKey can see the release of a key whose press was taken as a
  // character.
  if (owner_ != nullptr) owner_->OnKey(VirtualKeyOfKey(*e), false);
}

void WindowWidget::closeEvent(QCloseEvent* e) {
  // The owner can refuse by returning false. Accepting only hides the widget: it is not deleted,
  // so the Window still exists until Destroy.
  if (owner_ == nullptr || owner_->OnClose()) {
    e->accept();
  } else {
    e->ignore();
  }
}

void WindowWidget::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::EnabledChange && !isEnabled()) CancelPressWithin(this);
  // Child widgets get this event as well; isWindow lets only the top-level one report it.
  if (e->type() == QEvent::ActivationChange && owner_ != nullptr && isWindow()) owner_->OnActivate(isActiveWindow());
}

bool WindowWidget::event(QEvent* e) {
  // A modal dialog now takes the input of this window and its children; a
  // hidden window's release goes to whatever is under the mouse.
  if (e->type() == QEvent::WindowBlocked || e->type() == QEvent::Hide) CancelPressWithin(this);
  return QWidget::event(e);
}

// --- the window -------------------------------------------------------------

Window::Window() = default;

// Virtual calls made from here reach only the base versions. A derived class that needs its own
// OnDestroy must call Destroy in its own destructor.
Window::~Window() {
  Destroy();
  if (widget_ != nullptr) widget_->Forget();
}

// Fails when the window already exists, when called off the user-interface thread, or when the
// given parent has no widget of its own. It also returns false if OnCreate ended the window.
bool Window::Create(Window* parent, const Rect& rect, int id, bool visible) {
  if (widget_ != nullptr || !DesktopApp::IsUiThread()) return false;
  QWidget* parentWidget = nullptr;
  if (parent != nullptr) {
    parentWidget = parent->Widget();
    if (parentWidget == nullptr) return false;
  }
  // A child is a plain widget inside its parent, a window without a parent becomes top-level, and
  // a dialog is top-level either way. The frame is dropped only when there is no parent.
  Qt::WindowFlags flags = IsDialogWindow() ? Qt::Dialog : Qt::Widget;
  if (parentWidget == nullptr && !IsDialogWindow()) flags = Qt::Window;
  if (parentWidget == nullptr && IsBorderless()) flags |= Qt::FramelessWindowHint;
  widget_ = new WindowWidget(this, parentWidget, flags);
  parent_ = parent;
  id_ = id;
  // A rectangle with right before left would give a negative size: left 10 and right 5 make a
  // width of -5, which becomes 0.
  widget_->setGeometry(rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()));
  widget_->setFont(ToQFont(font_));
  // Registered before OnCreate, so that OnCreate can already set timers and post messages to its
  // own handle.
  handle_.store(RegisterWindowHandle(this));
  OnCreate();
  // OnCreate may have destroyed the window, so the pointer is tested again before use.
  if (widget_ != nullptr) {
    widget_->setAttribute(Qt::WA_OpaquePaintEvent, BackgroundColor().a != 0);
    // Qt sends no resize event to a widget that has not been shown, so the first size is reported
    // by hand and a layout exists before the window appears.
    OnSize(widget_->width(), widget_->height());
    widget_->setVisible(visible);
  }
  return widget_ != nullptr;
}

void Window::Destroy() {
  if (widget_ == nullptr) return;
  // The pointer is cleared in WidgetGone, not here, so a second Destroy finds null and does
  // nothing.
  delete widget_;  // WidgetGone runs from the widget's destructor
}

void Window::WidgetGone() {
  // The parent goes first, its children after it (the widget's destructor
  // ends the child widgets after this returns).
  OnDestroy();
  // Taken after OnDestroy, which can still use the handle. The exchange leaves 0 for later
  // readers, while the old value serves to stop the timers and leave the table.
  const WindowHandle handle = handle_.exchange(0);
  KillWindowTimers(handle);
  UnregisterWindowHandle(handle);
  // With these cleared the other methods fall back to their empty answers and Create may be called
  // again; the id and the font are kept.
  widget_ = nullptr;
  parent_ = nullptr;
}

// Searches direct children only; if two share an id, the upper one is returned.
Window* Window::Child(int id) const {
  for (Window* child : ChildrenTopFirst()) {
    if (child->id_ == id) return child;
  }
  return nullptr;
}

std::vector<Window*> Window::ChildrenTopFirst() const {
  std::vector<Window*> out;
  if (widget_ == nullptr) return out;
  const auto& children = widget_->children();
  // Qt keeps child widgets in stacking order with the topmost last, so walking backwards gives the
  // top first.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto* child = dynamic_cast<WindowWidget*>(*it);
    // Leaves out dialogs, which are Qt children but windows of their own, and widgets whose owner
    // has let go.
    if (child != nullptr && child->isWidgetType() && !child->isWindow() && child->Owner() != nullptr) {
      out.push_back(child->Owner());
    }
  }
  return out;
}

Window* Window::FromHandle(WindowHandle handle) { return DesktopApp::IsUiThread() ? LookupWindow(handle) : nullptr; }

void Window::Show(bool show) {
  if (widget_ != nullptr) widget_->setVisible(show);
}

bool Window::IsVisible() const { return widget_ != nullptr && widget_->isVisible(); }

void Window::Move(const Rect& rect) {
  if (widget_ != nullptr) widget_->setGeometry(rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()));
}

Rect Window::WindowRect() const {
  if (widget_ == nullptr) return {};
  // Relative to the parent for a child and to the screen for a top-level window, without the frame
  // the window system adds.
  const QRect g = widget_->geometry();
  return Rect::FromSize(g.x(), g.y(), g.width(), g.height());
}

Rect Window::ClientRect() const {
  if (widget_ == nullptr) return {};
  return {0, 0, widget_->width(), widget_->height()};
}

void Window::BringToTop() {
  if (widget_ != nullptr) widget_->raise();
}

void Window::SendToBottom() {
  if (widget_ != nullptr) widget_->lower();
}

void Window::PlaceBelow(Window& sibling) {
  // Stacking order exists only among children of one parent, so other pairs are ignored.
  if (widget_ != nullptr && sibling.widget_ != nullptr && sibling.parent_ == parent_) widget_->stackUnder(sibling.widget_);
}

void Window::Enable(bool enable) {
  if (widget_ != nullptr) widget_->setEnabled(enable);
}

// Also false when an enclosing window is disabled, since Qt passes that state down.
bool Window::IsEnabled() const { return widget_ != nullptr && widget_->isEnabled(); }

void Window::SetFocus() {
  if (widget_ != nullptr) widget_->setFocus(Qt::OtherFocusReason);
}

bool Window::HasFocus() const { return widget_ != nullptr && widget_->hasFocus(); }

void Window::Activate() {
  if (widget_ != nullptr && widget_->isWindow()) widget_->activateWindow();
}

void Window::SetText(const std::string& text) {
  if (widget_ != nullptr) widget_->setWindowTitle(QString::fromStdString(text));
}

std::string Window::Text() const { return widget_ ? widget_->windowTitle().toStdString() : std::string(); }

void Window::SetFont(const Font& font) {
  // Kept even without a widget, so a font set before Create is applied there.
  font_ = font;
  if (widget_ != nullptr) widget_->setFont(ToQFont(font_));
}

void Window::Invalidate() {
  // Only requests a repaint from the event loop, where several requests merge into one; UpdateNow
  // paints before it returns.
  if (widget_ != nullptr) widget_->update();
}

void Window::UpdateNow() {
  if (widget_ != nullptr) widget_->repaint();
}

QImage Window::Snapshot() const {
  if (widget_ == nullptr) return QImage();
  // A hollow window alone is only what it draws: its picture is what the
  // screen shows at its place, its parent under it.
  QWidget* parent = widget_->parentWidget();
  if (parent != nullptr && !widget_->isWindow() && BackgroundColor().a == 0) {
    return parent->grab(widget_->geometry()).toImage();
  }
  return widget_->grab().toImage();
}

bool Window::SetTimer(int id, int64_t intervalMs) {
  // Refuses an interval below 1 ms and a window that does not exist.
  if (widget_ == nullptr || intervalMs < 1) return false;
  SetWindowTimer(Handle(), id, intervalMs);
  return true;
}

bool Window::KillTimer(int id) { return widget_ != nullptr && KillWindowTimer(Handle(), id); }

void Window::DropQueuedMouseInput() {
  if (widget_ == nullptr) return;
  // findChildren goes down through all levels but leaves out the widget itself, which is added
  // next.
  QList<QWidget*> widgets = widget_->findChildren<QWidget*>();
  widgets.push_back(widget_);
  for (QWidget* w : widgets) {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseMove}) {
      // Removes only what waits in Qt's queue at this moment; input arriving later is handled as
      // usual.
      QCoreApplication::removePostedEvents(w, type);
    }
  }
}

EventSinks& Window::Sinks() {
  // Made on first use, so windows that never ask for it carry only an empty pointer.
  if (!sinks_) sinks_ = std::make_unique<EventSinks>();
  return *sinks_;
}

QWidget* Window::Widget() const { return widget_; }

void Window::Minimize() {
  if (widget_ != nullptr && widget_->isWindow()) widget_->showMinimized();
}

bool Window::IsMinimized() const { return widget_ != nullptr && widget_->isMinimized(); }

void Window::SetIcon(const QImage& icon) {
  if (widget_ != nullptr) widget_->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}

// --- messages ---------------------------------------------------------------

void DeliverMessage(WindowHandle handle, WindowMessage message) {
  // Looked up at delivery and not when posted: a window that ended in between is simply not found
  // and the message is dropped.
  if (Window* window = LookupWindow(handle)) window->OnMessage(message);
}

// True means queued, not handled: the window can still end before delivery. A handle that is
// already dead is refused at once.
bool PostMessage(WindowHandle handle, uint32_t id, intptr_t wParam, intptr_t lParam, std::string text) {
  if (!IsLiveHandle(handle)) return false;
  // The text is moved into the queued call and on from there to avoid copies, which is why the
  // lambda is mutable.
  return PostToUi([handle, message = WindowMessage{id, wParam, lParam, std::move(text)}]() mutable {
    DeliverMessage(handle, std::move(message));
  });
}

// Runs the handler before returning. A 0 can mean the wrong thread, a dead handle or a handler
// that returned 0; the caller cannot tell these apart.
intptr_t SendMessage(WindowHandle handle, uint32_t id, intptr_t wParam, intptr_t lParam, std::string text) {
  if (!DesktopApp::IsUiThread()) return 0;
  Window* window = LookupWindow(handle);
  return window ? window->OnMessage(WindowMessage{id, wParam, lParam, std::move(text)}) : 0;
}

uint32_t RegisterWindowMessage(std::string_view name) {
  MutexLock lock(gMessagesMutex);
  auto& names = RegisteredMessages();
  const auto it = names.find(name);
  if (it != names.end()) return it->second;
  // Names are never removed, so the count is the next free number: the first name gets 0xC000, the
  // second 0xC001. Searching and adding under one lock keeps two threads from giving one name two
  // ids.
  const uint32_t id = 0xC000 + static_cast<uint32_t>(names.size());
  names.emplace(std::string(name), id);
  return id;
}

}  // namespace tuvo::desk

namespace tuvo::desk {

void DeliverTimer(WindowHandle handle, int id) {
  // A timer call whose window has ended finds no entry and does nothing.
  if (Window* window = LookupWindow(handle)) window->OnTimer(id);
}

}  // namespace tuvo::desk
