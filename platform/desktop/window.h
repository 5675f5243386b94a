#pragma once
// A window of the desktop programs: a handle that any thread may post to, a
// control id that its parent finds it by, placement, z-order, visibility,
// enabled state, text and font, drawing through a Painter, timers by id,
// posted messages and mouse input. The object lives apart from its on-screen
// window: Create makes the window, Destroy (or the parent's destruction)
// ends it, and the object may outlive it.
//
// Everything except PostMessage runs on the user-interface thread. A class
// that needs OnDestroy for its own state calls Destroy in its destructor
// (the base destructor can only reach the base handlers).
#include <QImage>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/font.h"
#include "platform/desktop/geometry.h"

class QWidget;

namespace tuvo::desk {

class EventSinks;
class Painter;
class WindowWidget;

using WindowHandle = uint32_t;  // 0: no window

// Message numbers below kWmUser are the system's; kWmUser and kWmApp start
// the program's own ranges; registered messages come from 0xC000 on.
constexpr uint32_t kWmUser = 0x0400;
constexpr uint32_t kWmApp = 0x8000;

struct WindowMessage {
  uint32_t id = 0;
  intptr_t wParam = 0;
  intptr_t lParam = 0;
  // A text carried with the message and freed with it (instead of a pointer
  // in lParam that the handler must free).
  std::string text;
};

enum class MouseAction { kDown, kUp, kDoubleClick, kMove };
enum class MouseButton { kNone, kLeft, kRight, kMiddle };
struct MouseInput {
  MouseAction action = MouseAction::kMove;
  MouseButton button = MouseButton::kNone;
  Point position;        // client coordinates
  bool shift = false;
  bool control = false;
};

class Window {
 public:
  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Makes the window: a child of `parent` at `rect` (parent's client
  // coordinates), or a top-level window at `rect` (screen coordinates) when
  // `parent` is null; hidden unless `visible`. False when it exists already
  // or the parent has no window.
  bool Create(Window* parent, const Rect& rect, int id, bool visible);
  // Ends the window and its children (each gets OnDestroy, its timers stop,
  // its handle stops taking messages). Nothing when there is none.
  void Destroy();
  bool Exists() const { return widget_ != nullptr; }

  WindowHandle Handle() const { return handle_.load(); }
  int Id() const { return id_; }
  Window* Parent() const { return parent_; }
  // The child window with control id `id`; null when none.
  Window* Child(int id) const;
  // Children from the top of the z-order down.
  std::vector<Window*> ChildrenTopFirst() const;
  // The window of a live handle (UI thread); null when it is gone.
  static Window* FromHandle(WindowHandle handle);

  void Show(bool show);
  bool IsVisible() const;
  void Move(const Rect& rect);
  Rect WindowRect() const;  // in the parent's client coordinates (screen for top-level)
  Rect ClientRect() const;  // (0, 0, width, height)
  void BringToTop();
  void SendToBottom();
  // Puts this window just below `sibling` in the z-order.
  void PlaceBelow(Window& sibling);
  void Enable(bool enable);
  bool IsEnabled() const;
  // Keyboard input goes to this window from now on (its keys reach OnKey
  // and OnChar); HasFocus tells whether it has it.
  void SetFocus();
  bool HasFocus() const;
  // Top-level windows: made the active window again (after a window that
  // disabled it, such as a progress window, has gone).
  void Activate();
  void SetText(const std::string& text);
  std::string Text() const;
  void SetFont(const Font& font);
  const Font& GetFont() const { return font_; }
  // Marks the window for drawing at the next turn of the event loop.
  void Invalidate();
  // Draws it now.
  void UpdateNow();
  // The window and its visible children as drawn now (screenshots); for a
  // hollow child window, the screen at its place with the parent under it.
  QImage Snapshot() const;

  // Starts timer `id` (setting an id again restarts it with the new
  // interval); OnTimer(id) follows every interval of the framework clock.
  // False without a window or for an interval below 1.
  bool SetTimer(int id, int64_t intervalMs);
  bool KillTimer(int id);
  // Forgets the mouse input still queued for this window and its children.
  void DropQueuedMouseInput();

  // The event handlers of the controls this window hosts.
  EventSinks& Sinks();

  QWidget* Widget() const;

  // Top-level windows: shown as an icon on the task bar (restored by the
  // window manager), and the icon the window manager shows for it.
  void Minimize();
  bool IsMinimized() const;
  void SetIcon(const QImage& icon);

 protected:
  virtual void OnCreate() {}
  virtual void OnDestroy() {}
  virtual void OnSize(int /*width*/, int /*height*/) {}
  // The painter draws on an image of the client area, filled with the
  // background colour first; a colour of alpha 0 (kHollow) fills nothing, so
  // the parent shows through wherever the window draws nothing.
  virtual void OnPaint(Painter& /*painter*/) {}
  // A window that keeps its whole client area drawn in an image of its own
  // returns it here: an image of the client area's size goes to the screen
  // as it is, with no image filled and painted in between; a null or
  // otherwise sized one falls back to OnPaint.
  virtual QImage PaintedSurface() const { return QImage(); }
  virtual Color BackgroundColor() const { return Rgb(240, 240, 240); }
  virtual void OnTimer(int /*id*/) {}
  virtual intptr_t OnMessage(const WindowMessage& /*message*/) { return 0; }
  virtual void OnMouse(const MouseInput& /*input*/) {}
  // The left-button press this window took gets no release: a modal dialog
  // took the input, or the window (or one it lies in) was disabled or
  // hidden. A window that shows a press ends it here.
  virtual void OnCancelMode() {}
  virtual void OnKey(int /*virtualKey*/, bool /*down*/) {}
  // The printable text a key press typed (what the keyboard layout makes of
  // the key, "-" or "@" as well as letters); true when the window took it,
  // false hands the press on to OnKey.
  virtual bool OnChar(const std::string& /*text*/) { return false; }
  // Top-level windows of dialogs are made by Dialog.
  virtual bool IsDialogWindow() const { return false; }
  // A top-level window without the window manager's frame and title bar.
  virtual bool IsBorderless() const { return false; }
  // A close request from the window manager (its close button, Alt+F4):
  // true lets the window close, false keeps it.
  virtual bool OnClose() { return true; }
  // The top-level window became the active one (true) or stopped being it.
  virtual void OnActivate(bool /*active*/) {}

 private:
  friend class WindowWidget;
  friend intptr_t SendMessage(WindowHandle, uint32_t, intptr_t, intptr_t, std::string);
  friend void DeliverTimer(WindowHandle, int);
  friend void DeliverMessage(WindowHandle, WindowMessage);
  void WidgetGone();

  std::atomic<WindowHandle> handle_{0};
  int id_ = 0;
  Window* parent_ = nullptr;
  WindowWidget* widget_ = nullptr;
  Font font_;
  std::unique_ptr<EventSinks> sinks_;
};

// Queues a message for the window of `handle`; safe from any thread. False
// when the window is gone (a message whose window goes before it is handled
// is dropped).
bool PostMessage(WindowHandle handle, uint32_t id, intptr_t wParam, intptr_t lParam, std::string text = {});
// Handles the message at once (UI thread only); 0 when the window is gone or
// when called from another thread.
intptr_t SendMessage(WindowHandle handle, uint32_t id, intptr_t wParam, intptr_t lParam, std::string text = {});
// The message number of a name: the same number for the same name for the
// whole process, from 0xC000 on.
uint32_t RegisterWindowMessage(std::string_view name);

}  // namespace tuvo::desk
