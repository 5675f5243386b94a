#include "platform/desktop/desktop_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <QEvent>
#include <QScreen>
#include <QThread>
#include <chrono>
#include <deque>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/desktop/key_state.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::desk {
namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Work for the UI thread passes through this queue, not through Qt's: the
// hand-over is then ordered by a lock that ThreadSanitizer sees (Qt's own
// locks are not instrumented). Each wake event posted to the dispatcher runs
// one item, so work keeps its place among the other queued events.
Mutex gQueueMutex;
std::deque<std::function<void()>> gQueue;  // guarded by gQueueMutex
class Dispatcher;
Dispatcher* gDispatcher = nullptr;  // guarded by gQueueMutex

// Lives on the UI thread and runs the queued work.
class Dispatcher : public QObject {
 public:
  bool event(QEvent* e) override {
    std::function<void()> work;
    {
      // Taken before the event is read: it orders this thread after the
      // poster, who made the event before releasing the lock.
      MutexLock lock(gQueueMutex);
      if (e->type() != kWakeEvent) return QObject::event(e);
      if (!gQueue.empty()) {
        work = std::move(gQueue.front());
        gQueue.pop_front();
      }
    }
    if (work) work();
    return true;
  }
};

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
  // Qt's own dialogs and buttons (the setup's file choosers) speak the
  // operator's language, as the programs' own texts do.
  UseQtTexts(QLocale::system());
  MutexLock lock(gQueueMutex);
  gDispatcher = new Dispatcher();
}

DesktopApp::~DesktopApp() {
  {
    MutexLock lock(gQueueMutex);
    delete gDispatcher;  // its queued work is dropped with it
    gDispatcher = nullptr;
    gQueue.clear();
  }
  app_.reset();
}

bool DesktopApp::UseQtTexts(const QLocale& locale) {
  static QPointer<QTranslator> installed;  // owned by the application
  if (installed) {
    QApplication::removeTranslator(installed);
    delete installed;
  }
  auto translator = std::make_unique<QTranslator>(qApp);
  if (!translator->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return false;
  QApplication::installTranslator(translator.get());
  installed = translator.release();
  return true;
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

Size ScreenSize() {
  const QScreen* screen = QCoreApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
  if (screen == nullptr) return {};
  return {screen->geometry().width(), screen->geometry().height()};
}

Rect WorkArea() {
  const QScreen* screen = QCoreApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
  if (screen == nullptr) return {};
  const QRect area = screen->availableGeometry();
  return Rect::FromSize(area.left(), area.top(), area.width(), area.height());
}

bool PostToUi(std::function<void()> work) {
  auto* wake = new QEvent(kWakeEvent);
  MutexLock lock(gQueueMutex);
  if (gDispatcher == nullptr) {
    delete wake;
    return false;
  }
  gQueue.push_back(std::move(work));
  QCoreApplication::postEvent(gDispatcher, wake);
  return true;
}

}  // namespace tuvo::desk
