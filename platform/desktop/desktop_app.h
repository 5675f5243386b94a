#pragma once
// The desktop program's application object: the Qt application on the
// thread that makes it (the user-interface thread), the hand-off of work
// from any thread to that thread, and the headless screen of tests.
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/desktop/geometry.h"

class QApplication;
class QLocale;

namespace tuvo::desk {

// Selects Qt's off-screen platform with one screen of the given size,
// described in a file written below `folder`. Call before DesktopApp; the
// tests and the screenshot tool need no X server then.
bool UseOffscreenScreen(const std::filesystem::path& folder, int width = 1024, int height = 768);

class DesktopApp {
 public:
  DesktopApp(int& argc, char** argv);
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // Runs the event loop until Quit.
  int Run();
  static void Quit(int code);
  // True on the thread that made the application.
  static bool IsUiThread();
  // Handles queued events on the UI thread until `done()` is true or
  // `maxRealMs` of real time passed (a deadline that only catches hangs);
  // returns done().
  static bool PumpUntil(const std::function<bool()>& done, int maxRealMs = 10000);
  // Handles the events queued now.
  static void PumpPending();
  // Qt's own texts (its dialogs' and buttons' captions) in the language of
  // `locale`, in place of the ones used so far; false when the machine has
  // none for it (Qt's English then). The application starts with the
  // system's locale.
  static bool UseQtTexts(const QLocale& locale);

 private:
  std::unique_ptr<QApplication> app_;
};

// The size of the primary screen in pixels ((0, 0) without an application).
Size ScreenSize();
// The part of the primary screen that windows may take (without the
// desktop's panels), in screen coordinates; empty without an application.
Rect WorkArea();

// Runs `work` on the UI thread, after the events queued before it. Safe from
// any thread; false when no application exists (the work is dropped).
bool PostToUi(std::function<void()> work);

}  // namespace tuvo::desk
