#pragma once
// Helpers of the view control's tests: JPEG pictures made here, picture
// messages as the stream session delivers them, and a control in a window
// whose events are recorded.
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "controls/jpeg/tuvo_jpeg_ctrl.h"
#include "framework/testing/framework_fixture.h"
#include "platform/desktop/event_sinks.h"
#include "platform/desktop/tests/desktop_test_support.h"
#include "platform/desktop/window.h"

namespace tuvo::controls::test {

using tuvo::test::TestRoot;

// A test picture: four coloured quarters and a diagonal, so that a wrong
// orientation or channel order shows.
inline QImage TestPicture(int width, int height, QColor tint = QColor(200, 40, 40)) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(20, 20, 20));
  QPainter p(&image);
  p.fillRect(0, 0, width / 2, height / 2, tint);
  p.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(40, 200, 40));
  p.fillRect(0, height / 2, width / 2, height - height / 2, QColor(40, 40, 220));
  p.setPen(QPen(Qt::white, 3));
  p.drawLine(0, 0, width - 1, height - 1);
  return image;
}

inline std::string Jpeg(const QImage& image, int quality = 90) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", quality);
  return bytes.toStdString();
}

// A DATA message of "stream.video.jpeg" with these parameters and payload.
inline TuvoMessage PictureMessage(const std::string& payload, const std::map<std::string, std::string>& params = {}) {
  TuvoMessage message(0, 0, kMakeShared);
  UtilValues values = message.GetValues();
  values.PutValue("/command", UtilTypedValue("DATA", 0, kMakeOwning));
  values.PutValue("/interface", UtilTypedValue("stream.video.jpeg", 0, kMakeOwning));
  for (const auto& [name, value] : params) {
    values.PutValue("/param/" + name, UtilTypedValue(value.c_str(), 0, kMakeOwning));
  }
  if (!payload.empty()) {
    BaseMemoryBlock block(static_cast<int32_t>(payload.size()), 3);
    if (block.GetBuffer() != nullptr) {
      std::memcpy(block.GetBuffer(), payload.data(), payload.size());
      block.SetData(nullptr, static_cast<int32_t>(payload.size()));
      message.SetData(block);
    }
  }
  return message;
}

struct RaisedEvent {
  int32_t dispid;
  std::vector<int32_t> values;
  bool operator==(const RaisedEvent&) const = default;
};

inline std::vector<std::string>& TestLoadErrors() {
  static std::vector<std::string> errors;
  return errors;
}

// Options of tests: the plug-in from the build, no drop period unless
// asked, fixed mouse settings, load failures recorded.
inline TuvoJpegOptions TestOptions(int32_t frameDropPeriod = 0) {
  TuvoJpegOptions o;
  o.frameDropPeriod = frameDropPeriod;
  o.readMouseSettings = false;
  o.loadError = [](const std::string& caption, const std::string& text) {
    TestLoadErrors().push_back(caption + ": " + text);
  };
  return o;
}

// A top-level window hosting one view control (control id 7) and
// recording its events.
class HostedJpeg {
 public:
  explicit HostedJpeg(int width = 320, int height = 240, TuvoJpegOptions options = TestOptions()) {
    parent_.Create(nullptr, desk::Rect{0, 0, width + 40, height + 40}, 0, true);
    control_ = std::make_unique<CTuvoJpegCtrl>(std::move(options));
    control_->Create(&parent_, desk::Rect::FromSize(0, 0, width, height), kId, true);
    for (int32_t id : {kEvJpegError, kEvMouseDown, kEvMouseUp, kEvMouseMove, kEvState}) {
      parent_.Sinks().On(kId, id, [this, id](const std::vector<desk::DispValue>& values) {
        RaisedEvent e{id, {}};
        for (const auto& v : values) e.values.push_back(std::get<int32_t>(v));
        events_.push_back(e);
        if (onEvent) onEvent(e);
      });
    }
  }
  ~HostedJpeg() {
    control_.reset();
    parent_.Destroy();
  }

  static TuvoJpegOptions Options(int32_t frameDropPeriod = 0) { return TestOptions(frameDropPeriod); }
  static std::vector<std::string>& LoadErrors() { return TestLoadErrors(); }

  CTuvoJpegCtrl& operator*() { return *control_; }
  desk::Window& Parent() { return parent_; }
  CTuvoJpegCtrl* operator->() { return control_.get(); }
  // Delivers a picture as the stream session does, then lets the posted
  // messages reach the window.
  int32_t Feed(const std::string& jpeg, const std::map<std::string, std::string>& params = {}) {
    TuvoMessage message = PictureMessage(jpeg, params);
    const int32_t result = control_->Sessions().Message(message, 0);
    desk::DesktopApp::PumpPending();
    return result;
  }
  std::vector<RaisedEvent> TakeEvents() {
    desk::DesktopApp::PumpPending();
    return std::exchange(events_, {});
  }
  bool WaitForEvent(const RaisedEvent& wanted) {
    return desk::test::PumpUntil([&] {
      for (const auto& e : events_) {
        if (e == wanted) return true;
      }
      return false;
    });
  }
  // What the control shows now.
  QImage Shown() {
    desk::DesktopApp::PumpPending();
    control_->UpdateNow();
    return control_->Snapshot();
  }

  static constexpr int kId = 7;
  // Called from the container's handler of every event.
  std::function<void(const RaisedEvent&)> onEvent;

 private:
  desk::Window parent_;
  std::unique_ptr<CTuvoJpegCtrl> control_;
  std::vector<RaisedEvent> events_;
};

// Mouse input as the window system delivers it.
inline void SendMouse(desk::Window& window, QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent event(type, QPointF(x, y), QPointF(x, y), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(window.Widget(), &event);
}

// Mean difference of the channels of two images of one size (256 when the
// sizes differ): JPEG's own losses stay well below 4.
inline double MeanChannelDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  if (x.size() != y.size() || x.isNull()) return 256;
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
             std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
  }
  return sum / (3.0 * x.width() * x.height());
}

}  // namespace tuvo::controls::test
