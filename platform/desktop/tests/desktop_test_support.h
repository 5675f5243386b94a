#pragma once
// Helpers of the desktop tests: pumping the event loop until something
// happened, and where screenshots go.
#include <filesystem>
#include <functional>
#include <string>

#include <QImage>

#include "platform/clock/clock.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/dialog.h"
#include "platform/desktop/window.h"
#include "platform/desktop/window_registry.h"

namespace tuvo::desk::test {

// Handles events until `done()`; the deadline only catches hangs.
inline bool PumpUntil(const std::function<bool()>& done) { return DesktopApp::PumpUntil(done, 20000); }

// Moves the framework clock on by `ms` and handles events until every window
// timer due by then has run (once: a late timer does not catch up).
inline bool AdvanceClockAndRunTimers(int64_t ms) {
  Clock::Advance(ms);
  return PumpUntil([] { return !AnyWindowTimerDue(); });
}

// Writes `image` as <TUVO_SCREENSHOT_DIR or the temp folder>/<name>.png and
// prints the path; returns it (empty when it could not be written).
inline std::string SaveScreenshot(const QImage& image, const std::string& name) {
  const char* dir = std::getenv("TUVO_SCREENSHOT_DIR");
  const std::filesystem::path folder = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path file = folder / (name + ".png");
  if (!image.save(QString::fromStdString(file.string()), "PNG")) return {};
  std::printf("screenshot: %s\n", file.c_str());
  return file.string();
}

// A modal dialog that closes as soon as it is shown: what a press held
// under a dialog that pops up meets.
class ClosesAtOnce : public Dialog {
 protected:
  void OnInitDialog() override { PostMessage(Handle(), kWmApp, 0, 0); }
  intptr_t OnMessage(const WindowMessage&) override {
    EndDialog(1);
    return 0;
  }
};

}  // namespace tuvo::desk::test
