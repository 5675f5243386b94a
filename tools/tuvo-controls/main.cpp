// tuvo-controls: hosts controls by ProgID in one window, for a person to
// look at them, or writes a screenshot of that window and ends.
//
//   tuvo-controls [--init] [--wait MS] [--screenshot FILE] PROGID [--call "METHOD ARG..."]... ...
//   tuvo-controls --list
// A --call goes to the control named before it, in the order given, after
// every control is hosted (and initialised with --init). To watch a camera
// in a view control, for example:
//   tuvo-controls QELVIEW.QelViewCtrl.1 --call "InitializeOCX 1"
//     --call 'ComMoveTuvoView 1 0 1 0 0 480 360'
//     --call 'LivStartSessionLive 1 1 "" 0 tuvo.com.kd-109[0]/unit[1]/ch[0]' --call "LivStartLiveStream 1 5"
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop/control.h"
#include "platform/desktop/desktop_app.h"
#include "tools/tuvo-controls/host_window.h"
#include "tools/tuvo-controls/known_controls.h"

namespace {

// Asked for (--help): stdout and success; met as a mistake: stderr and 2.
int Usage(bool asked = false) {
  std::fprintf(asked ? stdout : stderr,
               "usage: tuvo-controls [--init] [--wait MS] [--screenshot FILE] PROGID [--call \"METHOD ARG...\"]...\n"
               "       tuvo-controls --list\n"
               "  --call   calls a dispatch method of the control named before it; ARG is a number (a long),\n"
               "           \"TEXT\" (a text; \"\" is empty) or a word (a text)\n"
               "  --wait   with --screenshot: runs the controls that many ms before the picture\n");
  return asked ? 0 : 2;
}

// A headless run needs a screen: Qt's off-screen one, 1024x768, described
// in a file of a private temporary folder.
std::filesystem::path UseHeadlessScreen() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && std::strcmp(platform, "offscreen") != 0) return {};
  std::string pattern = (std::filesystem::temp_directory_path() / "tuvo-controls-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  tuvo::desk::UseOffscreenScreen(pattern);
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  bool list = false;
  bool initialize = false;
  std::string screenshot;
  int waitMs = 0;
  std::vector<std::string> progIds;
  struct PendingCall {
    size_t row;
    std::string words;
  };
  std::vector<PendingCall> calls;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--list") {
      list = true;
    } else if (arg == "--init") {
      initialize = true;
    } else if (arg == "--screenshot" && i + 1 < argc) {
      screenshot = argv[++i];
    } else if (arg == "--wait" && i + 1 < argc) {
      waitMs = std::atoi(argv[++i]);
    } else if (arg == "--call" && i + 1 < argc) {
      if (progIds.empty()) return Usage();
      calls.push_back({progIds.size() - 1, argv[++i]});
    } else if (arg == "--help") {
      return Usage(true);
    } else if (arg.starts_with("--")) {
      return Usage();
    } else {
      progIds.push_back(arg);
    }
  }
  tuvo::tools::RegisterKnownControls();
  if (list) {
    for (const auto& id : tuvo::desk::ControlRegistry::ProgIds()) std::printf("%s\n", id.c_str());
    return 0;
  }
  if (progIds.empty()) return Usage();

  const std::filesystem::path screenFolder = screenshot.empty() ? std::filesystem::path() : UseHeadlessScreen();
  int status = 0;
  {
    tuvo::desk::DesktopApp app(argc, argv);
    tuvo::tools::HostWindow window;
    window.Create(nullptr, tuvo::desk::Rect::FromSize(0, 0, 1024, 768), 0, false);
    window.SetText("Tuvo controls");
    for (const auto& id : progIds) {
      if (!window.Host(id, initialize)) {
        std::fprintf(stderr, "tuvo-controls: no control is registered as \"%s\"\n", id.c_str());
        status = 1;
      }
    }
    for (const auto& call : calls) {
      if (status != 0) break;
      std::string method;
      auto args = tuvo::tools::ParseCallArgs(call.words, method);
      if (method.empty() || !window.Call(call.row, method, std::move(args))) status = 1;
    }
    if (status == 0) {
      window.Show(true);
      if (screenshot.empty()) {
        status = app.Run();
      } else {
        if (waitMs > 0) {
          const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
          tuvo::desk::DesktopApp::PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, waitMs + 1000);
        }
        tuvo::desk::DesktopApp::PumpPending();
        const QImage image = window.Snapshot();
        if (image.save(QString::fromStdString(screenshot), "PNG")) {
          std::printf("screenshot: %s\n", screenshot.c_str());
        } else {
          std::fprintf(stderr, "tuvo-controls: cannot write %s\n", screenshot.c_str());
          status = 1;
        }
      }
    }
  }
  std::error_code ec;
  if (!screenFolder.empty()) std::filesystem::remove_all(screenFolder, ec);
  return status;
}
