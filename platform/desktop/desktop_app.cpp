#include "platform/desktop/desktop_app.h"

#include <QApplication>
#include <QEvent>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/desktop/key_state.h"

namespace tuvo::desk {
namespace {

const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class CallEvent : public QEvent {
 public:
  explicit CallEvent(std::function<void()> work) : QEvent(kCallEvent), work_(std::move(work)) {}
  void Run() { work_(); }

 private:
  std::function<void()> work_;
};

// Lives on the UI thread and runs the work posted to it.
class Dispatcher : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != kCallEvent) return QObject::event(e);
    static_cast<CallEvent*>(e)->Run();
    return true;
  }
};

std::mutex gDispatcherMutex;
Dispatcher* gDispatcher = nullptr;  // guarded by gDispatcherMutex

}  // namespace

bool UseOffscreenScreen(const std::filesystem::path& folder, int width, int height) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto file = folder / "offscreen-screen.json";
  std::ofstream out(file);
  out << "{ \"screens\": [ { \"name\": \"screen-1\", \"x\": 0, \"y\": 0, \"width\": " << width
      << ", \"height\": " << height << ", \"dpi\": 96, \"dpr\": 1 } ] }\n";
  out.close();
  if (!out) return false;
  const std::string platform = "offscreen:configfile=" + file.string();
  return ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1) == 0;
}

DesktopApp::DesktopApp(int& argc, char** argv) : app_(std::make_unique<QApplication>(argc, argv)) {
  InstallKeyStateTracking();
  std::lock_guard lock(gDispatcherMutex);
  gDispatcher = new Dispatcher();
}

DesktopApp::~DesktopApp() {
  {
    std::lock_guard lock(gDispatcherMutex);
    delete gDispatcher;  // its queued work is dropped with it
    gDispatcher = nullptr;
  }
  app_.reset();
}

int DesktopApp::Run() { return QApplication::exec(); }

void DesktopApp::Quit(int code) { QApplication::exit(code); }

bool DesktopApp::IsUiThread() {
  const auto* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

bool DesktopApp::PumpUntil(const std::function<bool()>& done, int maxRealMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxRealMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents();
    QThread::usleep(200);
  }
  return true;
}

void DesktopApp::PumpPending() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool PostToUi(std::function<void()> work) {
  std::lock_guard lock(gDispatcherMutex);
  if (gDispatcher == nullptr) return false;
  QCoreApplication::postEvent(gDispatcher, new CallEvent(std::move(work)));
  return true;
}

}  // namespace tuvo::desk
