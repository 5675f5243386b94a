/*
 * Drives real windows and dialogs on the off-screen screen and checks stacking, painting,
 * teardown, messages, timers, modal loops and input. ProbeWindow notes what its handlers receive;
 * a test acts on it, sends Qt events straight to its widget or queues work and pumps the loop
 * until a condition holds, and then compares the notes. Key state is held outside the windows, so
 * the tests that send presses directly finish with ClearKeyState to keep a held key from leaking
 * into the next test.
 */
#include "platform/desktop/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/desktop/dialog.h"
#include "platform/desktop/key_state.h"
#include "platform/desktop/tests/desktop_test_support.h"

namespace tuvo::desk {
namespace {

// Records what reaches it, and on which thread.
class ProbeWindow : public Window {
 public:
  // The journal is optional and not owned. It must outlive the window, because OnDestroy still
  // writes to it.
  explicit ProbeWindow(std::vector<std::string>* journal = nullptr) : journal_(journal) {}
  // Destroy has to run here, not only in the base destructor: by then the ProbeWindow part is gone
  // and the virtual OnDestroy would no longer reach the override below.
  ~ProbeWindow() override { Destroy(); }

  std::vector<WindowMessage> messages;
  std::vector<int> timers;
  std::vector<MouseInput> mouse;
  std::vector<int> keys;  // virtual-key codes of the key presses
  int cancels = 0;         // presses ended without their release
  // Stays true once a single message has arrived on another thread.
  bool offUiThread = false;
  // The timer id that OnTimer kills from inside its own call; 0 matches none of the timers the
  // tests set.
  int killTimerInHandler = 0;

 protected:
  void OnDestroy() override {
    // The id is still readable here, since OnDestroy runs before the window lets go of its state.
    if (journal_ != nullptr) journal_->push_back("destroy " + std::to_string(Id()));
  }
  intptr_t OnMessage(const WindowMessage& message) override {
    offUiThread |= !DesktopApp::IsUiThread();
    messages.push_back(message);
    // Gives SendMessage a result that depends on its input and differs from the 0 of a message not
    // delivered: 41 comes back as 42.
    return message.wParam + 1;
  }
  void OnTimer(int id) override {
    timers.push_back(id);
    if (id == killTimerInHandler) KillTimer(id);
  }
  void OnMouse(const MouseInput& input) override { mouse.push_back(input); }
  void OnCancelMode() override { ++cancels; }
  void OnKey(int virtualKey, bool down) override {
    // Releases are ignored, so `keys` holds one entry per press.
    if (down) keys.push_back(virtualKey);
  }

 private:
  std::vector<std::string>* journal_;
};

// The size comes from the screen set up in main before the application object exists.
TEST(WindowTest, TheHeadlessScreenIsTheViewersSize) { EXPECT_EQ(ScreenSize(), (Size{1024, 768})); }

// Three children of one frame, made in the order 407, 409, 410, are moved, shown and restacked;
// each step is checked against the state left by the one before.
TEST(WindowTest, PlacementVisibilityZOrderAndChildrenById) {
  ProbeWindow frame;
  ASSERT_TRUE(frame.Create(nullptr, Rect::FromSize(0, 0, 1024, 768), 0, true));
  // A second Create on a living window is refused and must leave the first one as it is.
  EXPECT_FALSE(frame.Create(nullptr, Rect::FromSize(0, 0, 10, 10), 0, true));  // exists already
  ProbeWindow a, b, c;
  ASSERT_TRUE(a.Create(&frame, Rect::FromSize(10, 20, 100, 50), 407, false));
  ASSERT_TRUE(b.Create(&frame, Rect::FromSize(0, 0, 30, 30), 409, true));
  ASSERT_TRUE(c.Create(&frame, Rect::FromSize(0, 0, 30, 30), 410, true));

  EXPECT_EQ(a.WindowRect(), Rect::FromSize(10, 20, 100, 50));
  EXPECT_EQ(a.ClientRect(), (Rect{0, 0, 100, 50}));
  // Move takes a full rectangle: position (5, 6) with size 320x240 gives right 325 and bottom 246.
  a.Move(Rect::FromSize(5, 6, 320, 240));
  EXPECT_EQ(a.WindowRect(), (Rect{5, 6, 325, 246}));
  EXPECT_FALSE(a.IsVisible());  // a child made without the visible flag stays hidden
  a.Show(true);
  EXPECT_TRUE(a.IsVisible());
  a.Show(false);
  EXPECT_FALSE(a.IsVisible());

  EXPECT_EQ(frame.Child(409), &b);
  EXPECT_EQ(frame.Child(408), nullptr);
  // Lists the ids of the children from top to bottom, read anew at each call.
  auto ids = [&] {
    std::vector<int> out;
    for (Window* w : frame.ChildrenTopFirst()) out.push_back(w->Id());
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<int>{410, 409, 407}));  // the last made is on top
  a.BringToTop();
  EXPECT_EQ(ids(), (std::vector<int>{407, 410, 409}));
  a.SendToBottom();
  EXPECT_EQ(ids(), (std::vector<int>{410, 409, 407}));
  // Puts 410 directly under 409, so {410, 409, 407} becomes {409, 410, 407}; 407 keeps its place
  // at the bottom.
  c.PlaceBelow(b);
  EXPECT_EQ(ids(), (std::vector<int>{409, 410, 407}));

  b.Enable(false);
  EXPECT_FALSE(b.IsEnabled());
  // The text goes in and out as UTF-8 and passes through a QString in between, so non-Latin
  // characters must survive both conversions.
  b.SetText("日本語 and Latin");
  EXPECT_EQ(b.Text(), "日本語 and Latin");
  EXPECT_EQ(Window::FromHandle(b.Handle()), &b);
}

// A window whose background is the hollow brush paints only what it draws:
// its parent shows through everywhere else, also after a repaint of the
// window alone.
class FilledWindow : public Window {
 public:
  explicit FilledWindow(Color back, bool mark) : back_(back), mark_(mark) {}
  ~FilledWindow() override { Destroy(); }

 protected:
  Color BackgroundColor() const override { return back_; }
  void OnPaint(Painter& painter) override {
    // In the window's own coordinates. For a window at (10, 10) of its parent the mark covers 10
    // to 13 there, which is why (12, 12) is checked for blue.
    if (mark_) painter.FillRect({0, 0, 4, 4}, Rgb(0, 0, 255));
  }

 private:
  Color back_;
  bool mark_;
};

// The hollow and the solid window lie side by side on a red parent, so one picture of the parent
// shows both behaviours.
TEST(WindowTest, HollowBackgroundShowsTheParentWhereTheWindowDrawsNothing) {
  FilledWindow parent(Rgb(200, 30, 30), false);
  ASSERT_TRUE(parent.Create(nullptr, Rect::FromSize(0, 0, 100, 80), 1, true));
  FilledWindow hollow(kHollow, true);
  ASSERT_TRUE(hollow.Create(&parent, Rect::FromSize(10, 10, 40, 30), 2, true));
  FilledWindow solid(Rgb(20, 200, 20), false);
  ASSERT_TRUE(solid.Create(&parent, Rect::FromSize(60, 10, 20, 20), 3, true));
  // Repainting the hollow window alone, at once, is the critical case: the parent must still be
  // drawn under it and not be replaced by leftover or black pixels.
  hollow.Invalidate();
  hollow.UpdateNow();
  const QImage shot = parent.Snapshot();
  EXPECT_EQ(shot.pixelColor(12, 12), QColor(0, 0, 255));    // what the hollow window drew
  // (30, 25) lies inside the hollow window, which spans x 10 to 49 and y 10 to 39, but outside its
  // mark.
  EXPECT_EQ(shot.pixelColor(30, 25), QColor(200, 30, 30));  // the parent under it
  EXPECT_EQ(shot.pixelColor(65, 15), QColor(20, 200, 20));  // an opaque window covers
  // The hollow window's own picture is the screen at its place.
  const QImage own = hollow.Snapshot();
  EXPECT_EQ(own.size(), QSize(40, 30));
  // Here the coordinates are the window's own: (2, 2) is in the mark and (20, 15) is not.
  EXPECT_EQ(own.pixelColor(2, 2), QColor(0, 0, 255));
  EXPECT_EQ(own.pixelColor(20, 15), QColor(200, 30, 30));
}

// The child object lives on the stack and is not deleted by the parent: only its widget ends, and
// the object must notice and behave as a window that was never made.
TEST(WindowTest, DestroyingAParentEndsItsChildrenAfterIt) {
  std::vector<std::string> journal;
  auto parent = std::make_unique<ProbeWindow>(&journal);
  ProbeWindow child(&journal);
  ASSERT_TRUE(parent->Create(nullptr, Rect::FromSize(0, 0, 200, 200), 1, false));
  ASSERT_TRUE(child.Create(parent.get(), Rect::FromSize(0, 0, 20, 20), 2, true));
  // Taken now because the window gives up its handle when it ends, and the stale value is needed
  // below.
  const WindowHandle childHandle = child.Handle();
  ASSERT_TRUE(child.SetTimer(1, 100));
  parent->Destroy();
  // The parent reports first, while its children still exist.
  EXPECT_EQ(journal, (std::vector<std::string>{"destroy 1", "destroy 2"}));
  EXPECT_FALSE(child.Exists());
  EXPECT_EQ(child.Parent(), nullptr);
  EXPECT_EQ(Window::FromHandle(childHandle), nullptr);
  EXPECT_FALSE(PostMessage(childHandle, kWmUser, 0, 0));
  // Without a widget there is nothing to bind a timer to, so the call fails instead of starting
  // one that nobody receives.
  EXPECT_FALSE(child.SetTimer(1, 100));
  // The objects may be made again.
  ASSERT_TRUE(parent->Create(nullptr, Rect::FromSize(0, 0, 200, 200), 1, false));
  // Handles are not reused, so a stale one kept by other code cannot reach a window made later.
  EXPECT_NE(parent->Handle(), childHandle);
}

// Four threads post 200 messages each to one window. Order is promised per posting thread only,
// and the check follows that: messages of different threads may interleave freely.
TEST(WindowTest, MessagesPostedFromWorkerThreadsArriveInOrderOnTheUiThread) {
  ProbeWindow window;
  ASSERT_TRUE(window.Create(nullptr, Rect::FromSize(0, 0, 50, 50), 0, false));
  // Registered names get ids from 0xC000 up; the same name gives the same id again and another
  // name a different one.
  const uint32_t evError = RegisterWindowMessage("WM_EV_ERROR");
  EXPECT_GE(evError, 0xC000u);
  EXPECT_EQ(RegisterWindowMessage("WM_EV_ERROR"), evError);
  EXPECT_NE(RegisterWindowMessage("WM_EV_STATE"), evError);

  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // wParam carries the thread and lParam the running number, which lets the receiver check
      // each thread's order separately.
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(PostMessage(window.Handle(), evError, t, i, "text " + std::to_string(i)));
    });
  }
  // The workers can be joined before any event is handled, because PostMessage only queues and
  // does not wait for the handler.
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(test::PumpUntil([&] { return window.messages.size() == kThreads * kEach; }));
  EXPECT_FALSE(window.offUiThread);
  // next[t] is the number expected next from thread t; a lost, repeated or swapped message breaks
  // the sequence.
  std::vector<intptr_t> next(kThreads, 0);
  for (const auto& m : window.messages) {
    EXPECT_EQ(m.id, evError);
    EXPECT_EQ(m.lParam, next[m.wParam]++);
    EXPECT_EQ(m.text, "text " + std::to_string(m.lParam));
  }
  // Sending runs the handler at once and gives its result; from another
  // thread it does nothing.
  EXPECT_EQ(SendMessage(window.Handle(), kWmApp + 1, 41, 0), 42);
  // Starts at -1 so that the 0 compared below must come from SendMessage itself.
  intptr_t fromWorker = -1;
  std::thread([&] { fromWorker = SendMessage(window.Handle(), kWmApp + 1, 41, 0); }).join();
  EXPECT_EQ(fromWorker, 0);
}

TEST(WindowTest, MessageQueuedForAWindowThatEndsIsDropped) {
  auto window = std::make_unique<ProbeWindow>();
  ASSERT_TRUE(window->Create(nullptr, Rect::FromSize(0, 0, 50, 50), 0, false));
  const WindowHandle handle = window->Handle();
  // Joining makes sure that the message is queued before the window is freed.
  std::thread([&] { EXPECT_TRUE(PostMessage(handle, kWmUser + 5, 1, 2)); }).join();
  window.reset();  // freed before the queued message is handled
  bool marker = false;
  // The marker is queued behind the message, so once it has run the message has already been taken
  // from the queue.
  PostToUi([&] { marker = true; });
  ASSERT_TRUE(test::PumpUntil([&] { return marker; }));  // the message went by without a handler
}

// Time moves by Advance alone here, which makes the due times exact and the test independent of
// the machine's speed.
TEST(WindowTest, TimersRunOnTheFrameworkClock) {
  ClockOverride clock;
  Clock::SetManual(true);
  ProbeWindow window;
  ASSERT_TRUE(window.Create(nullptr, Rect::FromSize(0, 0, 50, 50), 0, false));
  // Intervals below 1 ms are refused.
  EXPECT_FALSE(window.SetTimer(9, 0));
  ASSERT_TRUE(window.SetTimer(1, 500));
  ASSERT_TRUE(window.SetTimer(2, 1000));

  // At 500 ms timer 1 is due. At 1000 ms both are due and run in the order 1, 2, which gives {1,
  // 1, 2} in total.
  Clock::Advance(500);
  ASSERT_TRUE(test::PumpUntil([&] { return window.timers.size() == 1; }));
  Clock::Advance(500);
  ASSERT_TRUE(test::PumpUntil([&] { return window.timers.size() == 3; }));
  EXPECT_EQ(window.timers, (std::vector<int>{1, 1, 2}));

  // Setting an id again restarts it with the new interval.
  ASSERT_TRUE(window.SetTimer(1, 2000));
  EXPECT_TRUE(window.KillTimer(2));
  // Killing a timer that is already gone reports false.
  EXPECT_FALSE(window.KillTimer(2));
  // Timer 1 was restarted at 1000 ms with an interval of 2000, so it is due at 3000: after 1500 it
  // still waits, and the next 500 reach it.
  Clock::Advance(1500);
  DesktopApp::PumpPending();
  Clock::Advance(500);
  ASSERT_TRUE(test::PumpUntil([&] { return window.timers.size() == 4; }));
  EXPECT_EQ(window.timers.back(), 1);

  // A late timer fires once, not once per missed interval; a handler may kill its own timer.
  window.timers.clear();
  window.killTimerInHandler = 1;
  // Five intervals of 2000 ms pass in one step, yet the handler runs once, and in that run it
  // kills the timer.
  Clock::Advance(10000);
  ASSERT_TRUE(test::PumpUntil([&] { return window.timers.size() == 1; }));
  Clock::Advance(10000);
  bool marker = false;
  // The marker and the extra pumping give a timer that wrongly survived its chance to run before
  // the list is compared.
  PostToUi([&] { marker = true; });
  ASSERT_TRUE(test::PumpUntil([&] { return marker; }));
  DesktopApp::PumpPending();
  EXPECT_EQ(window.timers, (std::vector<int>{1}));
}

// Ends during its own initialisation, before the nested loop has handled anything; DoModal must
// return the result and not wait for an end that has already happened.
class InitEndsDialog : public Dialog {
 protected:
  void OnInitDialog() override { EndDialog(7); }
};

// Ends from a message that arrives while DoModal is running, so it finishes only if the nested
// loop delivers posted messages.
class WaitingDialog : public Dialog {
 public:
  int messagesSeen = 0;

 protected:
  // The thread is detached and captures the handle by value, not the dialog, so it never touches
  // an object that may be gone.
  void OnInitDialog() override {
    // Ended later by a message from a worker thread, handled in the nested loop.
    std::thread([handle = Handle()] { PostMessage(handle, kWmUser + 1, 3, 0); }).detach();
  }
  intptr_t OnMessage(const WindowMessage& message) override {
    ++messagesSeen;
    // The posted wParam of 3 becomes the value that DoModal returns.
    EndDialog(static_cast<int>(message.wParam));
    return 0;
  }
};

TEST(DialogTest, ModalDialogsEndFromTheirInitOrFromTheirLoop) {
  ProbeWindow owner;
  ASSERT_TRUE(owner.Create(nullptr, Rect::FromSize(0, 0, 400, 300), 0, true));
  InitEndsDialog quick;
  EXPECT_EQ(quick.DoModal(&owner, Rect::FromSize(10, 10, 200, 100)), 7);
  // DoModal ends the window before it returns; the Dialog object itself remains and can be asked.
  EXPECT_FALSE(quick.Exists());

  WaitingDialog waiting;
  EXPECT_EQ(waiting.DoModal(&owner, Rect::FromSize(10, 10, 200, 100)), 3);
  EXPECT_EQ(waiting.messagesSeen, 1);
  EXPECT_FALSE(waiting.Exists());

  Dialog modeless;
  ASSERT_TRUE(modeless.CreateModeless(&owner, Rect::FromSize(20, 20, 100, 100)));
  EXPECT_TRUE(modeless.IsVisible());
  // For a modeless dialog EndDialog only hides: the window still exists until it is destroyed.
  modeless.EndDialog(0);
  EXPECT_FALSE(modeless.IsVisible());
  EXPECT_TRUE(modeless.Exists());
}

// The events go straight to the widget and IsKeyDown is read after each one, so the state must
// follow the event alone and not the real keyboard.
TEST(InputTest, KeyStateFollowsPressesAndReleases) {
  ProbeWindow window;
  ASSERT_TRUE(window.Create(nullptr, Rect::FromSize(0, 0, 50, 50), 0, true));
  QWidget* widget = window.Widget();
  struct Case {
    int qtKey;
    int virtualKey;
  };
  for (const Case& c : {Case{Qt::Key_Shift, kVkShift}, Case{Qt::Key_Control, kVkControl}, Case{Qt::Key_A, 'A'},
                        Case{Qt::Key_Escape, kVkEscape}}) {
    SCOPED_TRACE(c.virtualKey);
    QKeyEvent press(QEvent::KeyPress, c.qtKey, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    EXPECT_TRUE(IsKeyDown(c.virtualKey));
    QKeyEvent release(QEvent::KeyRelease, c.qtKey, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
    EXPECT_FALSE(IsKeyDown(c.virtualKey));
  }
  // Left and right Shift apart, by the key symbol the window system gives
  // (whatever scan code the keyboard uses for them).
  struct Side {
    // `down` is the side expected to be held and `up` the other one, which must stay released.
    quint32 scanCode;
    quint32 keySymbol;
    int down;
    int up;
  };
  for (const Side& s : {Side{62, 0xffe1, kVkLShift, kVkRShift}, Side{50, 0xffe2, kVkRShift, kVkLShift}}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, s.scanCode, s.keySymbol, 0);
    QCoreApplication::sendEvent(widget, &press);
    EXPECT_TRUE(IsKeyDown(s.down));
    EXPECT_FALSE(IsKeyDown(s.up));
    // The general Shift code is held whichever side is pressed.
    EXPECT_TRUE(IsKeyDown(kVkShift));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, s.scanCode, s.keySymbol, 0);
    QCoreApplication::sendEvent(widget, &release);
    EXPECT_FALSE(IsKeyDown(s.down));
  }
  QMouseEvent down(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &down);
  EXPECT_TRUE(IsKeyDown(kVkRButton));
  // A press of the right button must not mark the left one as held.
  EXPECT_FALSE(IsKeyDown(kVkLButton));
  ASSERT_EQ(window.mouse.size(), 1u);
  EXPECT_EQ(window.mouse[0].button, MouseButton::kRight);
  EXPECT_EQ(window.mouse[0].position, (Point{5, 5}));
  // No release was sent, so only the clearing can make the button read as up.
  ClearKeyState();
  EXPECT_FALSE(IsKeyDown(kVkRButton));
}

// Keys go to the window given the focus, and to no other; activating a
// top-level window again after another took the activation brings its
// focused window's keys back.
TEST(InputTest, KeysGoToTheWindowGivenTheFocus) {
  // Two children share one frame, and a separate top-level window can take the activation away
  // from it.
  ProbeWindow frame, a, b, other;
  ASSERT_TRUE(frame.Create(nullptr, Rect::FromSize(0, 0, 200, 100), 0, true));
  ASSERT_TRUE(a.Create(&frame, Rect::FromSize(0, 0, 50, 50), 1, true));
  ASSERT_TRUE(b.Create(&frame, Rect::FromSize(60, 0, 50, 50), 2, true));
  ASSERT_TRUE(other.Create(nullptr, Rect::FromSize(300, 0, 50, 50), 0, true));
  // Activation is not finished when Activate returns, so the loop is pumped until Qt names the
  // window as the active one.
  const auto activated = [](Window& w) {
    w.Activate();
    return test::PumpUntil([&] { return QApplication::activeWindow() == w.Widget(); });
  };
  // Sends to the widget Qt holds as focused, not to one picked by the test, so the routing itself
  // is checked. Without a focused widget nothing is sent, and the missing key shows in the lists
  // below.
  const auto type = [](int qtKey) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) return;
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
  };
  ASSERT_TRUE(activated(frame));
  b.SetFocus();
  EXPECT_TRUE(b.HasFocus());
  EXPECT_FALSE(a.HasFocus());
  type(Qt::Key_B);
  a.SetFocus();
  EXPECT_FALSE(b.HasFocus());
  type(Qt::Key_A);
  // Exactly one key each: B was typed while b had the focus and A after it moved to a.
  EXPECT_EQ(a.keys, (std::vector<int>{'A'}));
  EXPECT_EQ(b.keys, (std::vector<int>{'B'}));

  // Another top-level window takes the focus from a; activating the frame again must give it back
  // to a without a new SetFocus.
  ASSERT_TRUE(activated(other));
  EXPECT_FALSE(a.HasFocus());
  ASSERT_TRUE(activated(frame));
  EXPECT_TRUE(a.HasFocus());
  ClearKeyState();
}

// The numeric pad's digits are keys of their own (the keypad dialog and
// the camera-control panel take them, not the digits of the top row).
TEST(InputTest, DigitsOfTheNumericPadHaveCodesOfTheirOwn) {
  ProbeWindow window;
  ASSERT_TRUE(window.Create(nullptr, Rect::FromSize(0, 0, 50, 50), 0, true));
  // Qt reports the same key for both digits and sets them apart by KeypadModifier, so each case
  // names the modifier too.
  struct Case {
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    int virtualKey;
  };
  // The digit 5 is tried with and without the modifier. Enter on the pad has no code of its own
  // and arrives as kVkReturn.
  for (const Case& c : {Case{Qt::Key_5, Qt::KeypadModifier, kVkNumpad0 + 5},
                        Case{Qt::Key_0, Qt::KeypadModifier, kVkNumpad0}, Case{Qt::Key_5, Qt::NoModifier, '5'},
                        Case{Qt::Key_Enter, Qt::KeypadModifier, kVkReturn}}) {
    SCOPED_TRACE(c.virtualKey);
    QKeyEvent press(QEvent::KeyPress, c.qtKey, c.modifiers);
    QCoreApplication::sendEvent(window.Widget(), &press);
    // Stops here on an empty list, since back() on it would be undefined.
    ASSERT_FALSE(window.keys.empty());
    EXPECT_EQ(window.keys.back(), c.virtualKey);
    EXPECT_TRUE(IsKeyDown(c.virtualKey));
    QKeyEvent release(QEvent::KeyRelease, c.qtKey, c.modifiers);
    QCoreApplication::sendEvent(window.Widget(), &release);
    EXPECT_FALSE(IsKeyDown(c.virtualKey));
  }
  ClearKeyState();
}

// The left button's press, double click or release at (5, 5) of `w`.
void SendLeft(Window& w, QEvent::Type type) {
  // The last button argument is the set still held after the event, so a release passes NoButton.
  QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w.Widget(), &event);
}

// A disabled window gets no mouse input: the release of a press inside a
// window that is disabled never comes, and the pressed window hears so.
// A released press is over: disabling later ends nothing.
TEST(InputTest, DisablingAWindowEndsThePressOfAWindowInsideIt) {
  ProbeWindow panel, button, other;
  ASSERT_TRUE(panel.Create(nullptr, Rect::FromSize(0, 0, 200, 100), 0, true));
  ASSERT_TRUE(button.Create(&panel, Rect::FromSize(10, 10, 80, 30), 1, true));
  ASSERT_TRUE(other.Create(&panel, Rect::FromSize(100, 10, 80, 30), 2, true));
  SendLeft(button, QEvent::MouseButtonPress);
  other.Enable(false);  // not the pressed one
  EXPECT_EQ(button.cancels, 0);
  // Qt disables the children together with the panel, so several widgets see the change; the count
  // of 1 shows that the button is told once all the same.
  panel.Enable(false);
  EXPECT_EQ(button.cancels, 1);
  panel.Enable(true);
  // This second press gets its release, so disabling the button afterwards finds no press to end
  // and the count stays at 1.
  SendLeft(button, QEvent::MouseButtonPress);
  SendLeft(button, QEvent::MouseButtonRelease);
  button.Enable(false);
  EXPECT_EQ(button.cancels, 1);
  ClearKeyState();
}

TEST(InputTest, APressThatReachesAHiddenWindowIsDroppedAndItsReleaseStillComes) {
  // The window system aimed these at the window while it showed; it was
  // hidden before they were handled.
  ProbeWindow panel, button;
  ASSERT_TRUE(panel.Create(nullptr, Rect::FromSize(0, 0, 200, 100), 0, true));
  ASSERT_TRUE(button.Create(&panel, Rect::FromSize(10, 10, 80, 30), 1, true));
  SendLeft(button, QEvent::MouseButtonPress);
  ASSERT_EQ(button.mouse.size(), 1u);
  panel.Show(false);
  // Sent straight to the widget, as input that was already on its way would arrive. Of the three
  // only the release is recorded, which makes two entries with the first press.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    SendLeft(button, type);
  }
  ASSERT_EQ(button.mouse.size(), 2u);
  EXPECT_EQ(button.mouse[1].action, MouseAction::kUp);
  ClearKeyState();
}

TEST(InputTest, QueuedMouseInputOfAWindowTreeIsDropped) {
  ProbeWindow parent, child, other;
  ASSERT_TRUE(parent.Create(nullptr, Rect::FromSize(0, 0, 200, 200), 0, true));
  ASSERT_TRUE(child.Create(&parent, Rect::FromSize(0, 0, 50, 50), 1, true));
  ASSERT_TRUE(other.Create(nullptr, Rect::FromSize(0, 0, 50, 50), 0, true));
  // Posted, not sent, so the press waits in Qt's queue where it can still be removed. postEvent
  // takes ownership of the event, hence the plain new.
  auto post = [](Window& w) {
    QCoreApplication::postEvent(w.Widget(), new QMouseEvent(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1),
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  };
  post(parent);
  post(child);
  post(other);
  parent.DropQueuedMouseInput();
  // `other` is a separate top-level window and not part of the tree, so its press must survive.
  ASSERT_TRUE(test::PumpUntil([&] { return other.mouse.size() == 1; }));
  // Handles whatever is still queued, so a press left over for parent or child would show in the
  // checks below.
  DesktopApp::PumpPending();
  EXPECT_TRUE(parent.mouse.empty());
  EXPECT_TRUE(child.mouse.empty());
}

}  // namespace
}  // namespace tuvo::desk
