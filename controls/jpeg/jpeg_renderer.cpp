/*
 * Turns stream messages into the image that the window shows. Picture either keeps a message that
 * comes too soon, for DrawHeldPicture to show later, or hands it to Draw, which decodes it,
 * updates the rates and swaps it in; Compose then scales it, adds the overlays and asks the
 * user-interface thread to repaint. Attach has to succeed before pictures are taken, and
 * SetStreaming(true) has to come before they are shown. Setters such as SetSize, SetViewPort and
 * SetBackColor only store values, which appear with the next picture or Repaint.
 */
#include "controls/jpeg/jpeg_renderer.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "controls/common/registered_events.h"
#include "controls/jpeg/jpeg_zones.h"
#include "framework/base/time/base_time.h"
#include "platform/clock/clock.h"
#include "framework/base/system/util_system_info.h"
#include "platform/desktop/desktop_app.h"
#include "platform/desktop/painter.h"

namespace tuvo::controls {
namespace {

constexpr int kBlankWidth = 320;
constexpr int kBlankHeight = 240;
// A view that drops pictures tells its container at most once a second.
constexpr int64_t kDropEventPeriodMs = 1000;

// Nothing is returned both for an unknown path and for a value without content, so callers can put
// their own default in one place.
std::optional<std::string> Param(const UtilValues& values, const char* path) {
  const int32_t id = values.GetId(path);
  if (id < 0) return std::nullopt;
  const UtilTypedValue value = values.GetValue(id);
  if (!value.HasImplementation()) return std::nullopt;
  return value.GetString().Str();
}

// The picture's 17-digit local standard time as local time with daylight
// saving; empty when there is none or it does not read.
std::string LocalTimeText(const std::optional<std::string>& text) {
  if (!text || text->empty()) return "";
  BaseTime time(0, 0, kMakeOwning);
  if (time.SetString(BaseString(*text), kTimeLocalStandard) != 0) return "";
  const BaseString local = time.GetString(kTimeLocal);
  return local.IsNull() ? "" : local.Str();
}

int32_t FrameDropSetting() { return UtilSystemInfo().GetRegValue("frameDropPeriod", 5, 0, 4000); }

}  // namespace

// A period of 0 turns dropping off, because TooSoon asks for more than 0.
CJpegRenderer::CJpegRenderer(std::string pluginName, int32_t frameDropPeriod)
    : frameDropPeriod_(frameDropPeriod < 0 ? FrameDropSetting() : std::min(frameDropPeriod, 4000)),
      decoder_(std::move(pluginName)) {
  // The first rate period starts here, not at the first picture: one picture arriving 10 s later
  // is first reported as 0.1 per second.
  rateStart_ = Clock::TickMs();
}

CJpegRenderer::~CJpegRenderer() = default;

// The pairs posted here are (0, 1) plug-in not loaded, (0, 2) no window or no decoder, (1, 0)
// picture not decoded and (2, 0) pictures dropped. It reads window_, hence the lock.
void CJpegRenderer::PostError(int32_t type, int32_t code) { PostRegisteredEvent(window_, kEvErrorMessage, type, code); }

void CJpegRenderer::Attach(desk::WindowHandle window, StreamSizeSink streamSize, LoadErrorSink loadError) {
  // Loaded before the lock is taken, so a slow load does not hold up the other methods. The
  // loadError sink below does run under the lock, and window_ must be set before PostError can
  // reach the window.
  const std::string failure = decoder_.Load();
  MutexLock lock(mutex_);
  window_ = window;
  streamSize_ = std::move(streamSize);
  if (!failure.empty()) {
    if (loadError) loadError(std::string(kJpegPluginName) + " Load ERROR", failure);
    PostError(0, 1);
  }
}

// Clearing the handle makes Picture and Repaint refuse and DrawHeldPicture discard what is kept.
// The size sink goes too, so it is not called once its window is gone.
void CJpegRenderer::Detach() {
  MutexLock lock(mutex_);
  window_ = 0;
  streamSize_ = nullptr;
}

CJpegRenderer::Incoming CJpegRenderer::Read(TuvoMessage& message) {
  const UtilValues values = message.GetValues();
  Incoming in;
  in.time = Param(values, "/param/time");
  in.camera = Param(values, "/param/camera");
  in.position = Param(values, "/param/position");
  in.alarm = Param(values, "/param/alarm");
  in.error = Param(values, "/param/error");
  // The two flags read differently: the recording mark needs exactly "true", while for a blank
  // picture everything except "false" or a missing value counts.
  in.rec = Param(values, "/param/rec").value_or("false") == "true";
  in.blank = Param(values, "/param/blank").value_or("false") != "false";
  if (!in.blank) in.payload = message.GetData();
  return in;
}

// A gap equal to the period is still too soon: with period 5, 5 ms is dropped and 6 ms drawn. The
// unsigned difference turns a clock that went back by 1 ms into a huge gap, so the picture is
// drawn instead of being held up. Before the first drawing nothing is too soon.
bool CJpegRenderer::TooSoon(int64_t now) const {
  return frameDropPeriod_ > 0 && drawnBefore_ &&
         static_cast<uint32_t>(now - lastDraw_) <= static_cast<uint32_t>(frameDropPeriod_);
}

int32_t CJpegRenderer::Picture(TuvoMessage& message) {
  MutexLock lock(mutex_);
  if (window_ == 0 || !decoder_.Loaded()) {
    PostError(0, 2);
    return 1;
  }
  const int64_t now = Clock::TickMs();
  if (TooSoon(now)) {
    ++droppedCount_;
    ++totalDropped_;
    // The first drop is posted at once, later ones after a full second: drops at 0, 300 and 1000
    // ms post at 0 and 1000.
    if (!dropPosted_ || now - lastDropPost_ >= kDropEventPeriodMs) {
      dropPosted_ = true;
      lastDropPost_ = now;
      PostError(2, 0);
    }
    // Pictures that come in a burst (a session held up and catching up) are
    // dropped but the last of them: playback paused or stepped, or a camera
    // that stops, sends none after it, and the picture before would stay.
    const bool timerRunning = kept_.has_value();
    kept_ = Read(message);
    // Counted as shown: it will be, unless a newer picture is shown first.
    ++shownPictures_;
    if (!timerRunning) {
      const desk::WindowHandle window = window_;
      // One more than the period, because TooSoon still refuses a gap equal to it.
      const int64_t waitMs = frameDropPeriod_ + 1;
      // The timer is set on the user-interface thread, as this method runs on the session's. Only
      // the handle is captured and looked up again there, since the window may be gone by then.
      desk::PostToUi([window, waitMs] {
        if (desk::Window* target = desk::Window::FromHandle(window)) target->SetTimer(kHeldPictureTimer, waitMs);
      });
    }
    return 1;
  }
  // This picture is newer than a kept one; without the reset the timer would later draw the older
  // over it.
  kept_.reset();
  Incoming in = Read(message);
  return Draw(in, true);
}

// False means that the period is not over yet and the picture stays kept for a later call.
bool CJpegRenderer::DrawHeldPicture() {
  MutexLock lock(mutex_);
  if (!kept_) return true;
  if (window_ == 0 || !decoder_.Loaded()) {
    kept_.reset();
    return true;
  }
  if (TooSoon(Clock::TickMs())) return false;
  Incoming in = std::move(*kept_);
  // Moving the content out leaves the optional filled, so it has to be reset, or Picture would
  // believe a timer is still running.
  kept_.reset();
  Draw(in, false);
  return true;
}

// Returns 1 only when decoding fails. Texts and recording mark are taken over before that, and a
// field missing from the message empties its text, so nothing from an earlier picture lingers.
int32_t CJpegRenderer::Draw(Incoming& in, bool counted) {
  const int64_t now = Clock::TickMs();
  timeText_ = LocalTimeText(in.time);
  overlays_.items[kItemCamera].text = in.camera.value_or("");
  overlays_.items[kItemPosition].text = in.position.value_or("");
  overlays_.items[kItemAlarm].text = in.alarm.value_or("");
  overlays_.items[kItemError].text = in.error.value_or("");
  rec_ = in.rec;
  const bool blank = in.blank;

  // Decoded over the image of the picture before last (nobody else holds
  // it), which then becomes the held picture.
  QImage& decoded = spare_;
  if (!blank) {
    const auto* bytes = static_cast<const uint8_t*>(in.payload.GetData());
    const auto size = in.payload.GetDataSize() > 0 ? static_cast<size_t>(in.payload.GetDataSize()) : 0;
    // A failure leaves picture_ and heldJpeg_ as they were, so the screen, snapshots and saved
    // files keep to the last good picture.
    if (decoder_.Decode(bytes, size, decoded) != 0) {
      PostError(1, 0);
      return 1;
    }
    // The received block itself is held (each message has its own), not a copy.
    heldJpeg_.Share(in.payload);
  }

  // A kept picture was counted as dropped when it came: the rates count
  // each received picture once.
  if (counted) ++drawnCount_;
  // Rates are renewed once at least 1000 ms have passed: 25 drawn and 5 dropped in 1000 ms give 25
  // drawn and 30 received.
  const int64_t elapsed = now - rateStart_;
  if (elapsed > 999) {
    drawnRate_ = drawnCount_ * 1000.0 / static_cast<double>(elapsed);
    receivedRate_ = (drawnCount_ + droppedCount_) * 1000.0 / static_cast<double>(elapsed);
    rateStart_ = now;
    drawnCount_ = 0;
    droppedCount_ = 0;
  }
  // Without streaming the picture has been decoded and counted but is not shown, and lastDraw_
  // stays, so it does not start a new drop period.
  if (!streaming_) return 0;

  if (blank) {
    decoded = QImage(kBlankWidth, kBlankHeight, QImage::Format_RGB32);
    const desk::Color c = colors_[2];
    decoded.fill(QColor(c.r, c.g, c.b));
  }
  std::swap(picture_, decoded);
  pictureBlank_ = blank;
  ++shownPictures_;
  // Blank pictures count as well: after a 1920 x 1080 picture a blank one reports 320 x 240.
  if (picture_.width() != pictureWidth_ || picture_.height() != pictureHeight_) {
    pictureWidth_ = picture_.width();
    pictureHeight_ = picture_.height();
    if (streamSize_) streamSize_(pictureWidth_, pictureHeight_);
  }
  const bool first = !firstPictureDrawn_;
  // Set before Compose, or the overlays would still draw the veil over this picture. The state
  // event follows Compose, so the surface is ready when the container hears of it.
  firstPictureDrawn_ = true;
  Compose(true);
  if (first) PostRegisteredEvent(window_, kEvStateMessage, 0, 0);
  // The clock is read again so that the drop period runs from the end of decoding and drawing, not
  // from the arrival.
  lastDraw_ = Clock::TickMs();
  drawnBefore_ = true;
  return 0;
}

// Rebuilds the whole surface from picture_ and the current settings. With fromPicture false the
// one-to-one mark in the rate text stays as the last picture set it.
void CJpegRenderer::Compose(bool fromPicture) {
  const int w = windowWidth_;
  const int h = windowHeight_;
  // Drawn over the surface shown last unless the screen still holds it (or
  // its size changed): then a new one, never a copy of the old.
  if (w <= 0 || h <= 0) {
    surface_ = QImage();
  } else {
    if (surface_.width() != w || surface_.height() != h || !surface_.isDetached()) {
      surface_ = QImage(w, h, QImage::Format_RGB32);
    }
    desk::Painter painter(surface_);
    const QImage& p = picture_;
    // How the picture is drawn: a part of it (the view port) or all of it
    // stretched over the window, or one to one.
    enum class Draw { kNone, kViewPort, kWhole, kOneToOne } draw = Draw::kNone;
    if (!p.isNull()) {
      // A view port counts only with a positive size and a real picture. If it equals the window's
      // rectangle from 0, 0, nothing needs scaling: in a 640 x 480 window the view port 0, 0, 640,
      // 480 is a plain copy, and 100, 0, 640, 480 goes through StretchBlt.
      if (!pictureBlank_ && vpW_ > 0 && vpH_ > 0) {
        draw = (vpX_ != 0 || vpY_ != 0 || vpW_ != w || vpH_ != h) ? Draw::kViewPort : Draw::kOneToOne;
      } else {
        draw = (w == p.width() && h == p.height()) ? Draw::kOneToOne : Draw::kWhole;
      }
    }
    // The fill shows only where the picture leaves the window uncovered.
    const bool covered = draw == Draw::kWhole ||
                         (draw == Draw::kOneToOne && p.width() >= w && p.height() >= h) ||
                         (draw == Draw::kViewPort && vpX_ >= 0 && vpY_ >= 0 && vpX_ + vpW_ <= p.width() &&
                          vpY_ + vpH_ <= p.height());
    if (!covered) {
      const desk::Color fill = colors_[0];
      painter.FillRect(desk::Rect{0, 0, w, h}, desk::Color{fill.r, fill.g, fill.b, 255});
    }
    if (draw != Draw::kNone) {
      const bool oneToOne = draw == Draw::kOneToOne;
      if (draw == Draw::kViewPort) {
        painter.StretchBlt(desk::Rect{0, 0, w, h}, p, desk::Rect::FromSize(vpX_, vpY_, vpW_, vpH_));
      } else if (draw == Draw::kWhole) {
        painter.StretchBlt(desk::Rect{0, 0, w, h}, p, desk::Rect{0, 0, p.width(), p.height()});
      } else {
        painter.BitBlt(0, 0, w, h, p, 0, 0);
      }
      if (fromPicture) oneToOne_ = oneToOne;
      OverlayInputs in;
      in.windowWidth = w;
      in.windowHeight = h;
      in.streaming = streaming_;
      in.firstPictureDrawn = firstPictureDrawn_;
      in.oneToOne = oneToOne_;
      in.drawnRate = drawnRate_;
      in.receivedRate = receivedRate_;
      in.timeText = timeText_;
      in.rec = rec_;
      in.veil = colors_[1];
      DrawOverlays(painter, overlays_, in);
    } else if (!streaming_ && overlays_.items[kItemInitial].shown) {
      DrawOverlayItem(painter, overlays_.items[kItemInitial], overlays_.items[kItemInitial].text, w, h);
    }
  }
  const desk::WindowHandle window = window_;
  // Compose may run on the session's thread, so the repaint is posted, again with the handle only.
  desk::PostToUi([window] {
    if (desk::Window* target = desk::Window::FromHandle(window)) target->Invalidate();
  });
}

// Negative sizes become 0, for which Compose leaves an empty surface.
void CJpegRenderer::SetSize(int width, int height) {
  MutexLock lock(mutex_);
  windowWidth_ = std::max(width, 0);
  windowHeight_ = std::max(height, 0);
}

void CJpegRenderer::SetStreaming(bool on) {
  MutexLock lock(mutex_);
  streaming_ = on;
  // The picture itself stays, so a later Repaint shows it under the veil until Clear drops it.
  if (!on) {
    firstPictureDrawn_ = false;
    timeText_.clear();
  }
}

int32_t CJpegRenderer::Repaint() {
  MutexLock lock(mutex_);
  if (window_ == 0) {
    PostError(0, 2);
    return 1;
  }
  Compose(false);
  return 0;
}

void CJpegRenderer::Clear() {
  MutexLock lock(mutex_);
  if (!streaming_) picture_ = QImage();
}

void CJpegRenderer::ShowBlank(int64_t shownBefore) {
  MutexLock lock(mutex_);
  if (!streaming_ || !firstPictureDrawn_ || pictureBlank_) return;
  // The count is only compared for equality: asked with 12 while it now stands at 13, a picture
  // has come since and stays. A negative number skips the test.
  if (shownBefore >= 0 && shownPictures_ != shownBefore) return;
  kept_.reset();  // came before the move: it belongs to the time before
  QImage blank(kBlankWidth, kBlankHeight, QImage::Format_RGB32);
  const desk::Color c = colors_[2];
  blank.fill(QColor(c.r, c.g, c.b));
  picture_ = std::move(blank);
  // heldJpeg_ still has the bytes of the picture before; this flag is what makes SaveJpeg and
  // SnapShot refuse them.
  pictureBlank_ = true;
  overlays_.items[kItemError].text.clear();
  Compose(true);
}

int64_t CJpegRenderer::ShownPictures() const {
  MutexLock lock(mutex_);
  return shownPictures_;
}

// In picture pixels and not checked against the picture; a width or height of 0 or less turns the
// view port off.
void CJpegRenderer::SetViewPort(int x, int y, int width, int height) {
  MutexLock lock(mutex_);
  vpX_ = x;
  vpY_ = y;
  vpW_ = width;
  vpH_ = height;
}

int32_t CJpegRenderer::SetBackColor(int32_t id, int32_t r, int32_t g, int32_t b, int32_t tr) {
  if (id < 0 || id > 2) return 1;
  MutexLock lock(mutex_);
  // Only the low 8 bits count, so 300 becomes 44. The transparency matters for the veil alone, as
  // the other two colours are painted opaque.
  colors_[id] = desk::Rgb(r & 0xFF, g & 0xFF, b & 0xFF, tr & 0xFF);
  return 0;
}

int32_t CJpegRenderer::Overlays(const std::function<int32_t(OverlaySettings&)>& change) {
  MutexLock lock(mutex_);
  // The callback gets the live settings, so it must not keep the reference after it returns, when
  // the lock no longer covers it.
  return change(overlays_);
}

void CJpegRenderer::SetGuideMode(int mode) {
  MutexLock lock(mutex_);
  overlays_.guideMode = mode;
  if (mode != 0) vpX_ = vpY_ = vpW_ = vpH_ = 0;
}

void CJpegRenderer::Highlight(int x, int y) {
  MutexLock lock(mutex_);
  // Needs the size from SetSize, because the zones are laid out in cells of the window.
  overlays_.highlightedZone = HighlightZone(overlays_.guideMode, x, y, CellWidth(windowWidth_),
                                            CellHeight(windowHeight_), overlays_.highlightedZone);
}

void CJpegRenderer::ClearHighlight() {
  MutexLock lock(mutex_);
  overlays_.highlightedZone = 0;
}

int32_t CJpegRenderer::SnapShot(int32_t bufferSize, int32_t* actualSize, std::string* bitmap, int32_t zoomMode,
                                std::string* date) {
  MutexLock lock(mutex_);
  if (!streaming_ || !firstPictureDrawn_ || pictureBlank_ || picture_.isNull()) return 1;
  const int width = picture_.width();
  const int height = picture_.height();
  // Rows are padded to 4 bytes: 5 pixels take 16 bytes, not 15. A 640 x 480 picture needs 40 +
  // 1920 x 480 = 921640 bytes.
  const int64_t row = DibRowBytes(width);
  const int64_t needed = static_cast<int64_t>(sizeof(BitmapInfoHeader)) + row * height;
  if (bufferSize < needed) return 2;
  if (bitmap == nullptr) return 1;
  QImage source = picture_;
  // The view port is stretched to the full picture size, so the size worked out above still holds.
  // Black shows where it reaches beyond the picture.
  if (zoomMode != 0 && vpW_ > 0 && vpH_ > 0) {
    QImage zoomed(width, height, QImage::Format_RGB32);
    desk::Painter painter(zoomed);
    painter.FillRect(desk::Rect{0, 0, width, height}, desk::Color{0, 0, 0, 255});
    painter.StretchBlt(desk::Rect{0, 0, width, height}, picture_, desk::Rect::FromSize(vpX_, vpY_, vpW_, vpH_));
    source = zoomed;
  }
  source = source.convertToFormat(QImage::Format_BGR888);
  BitmapInfoHeader header;
  header.width = width;
  header.height = height;
  // Filling with zeros also sets the padding at the row ends, which the copy below does not touch.
  bitmap->assign(static_cast<size_t>(needed), '\0');
  auto* buffer = reinterpret_cast<uint8_t*>(bitmap->data());
  std::memcpy(buffer, &header, sizeof(header));
  for (int y = 0; y < height; ++y) {
    // Turns the rows over, as a positive height puts the bottom row first: with height 3, row 0
    // goes to place 2.
    uint8_t* target = buffer + sizeof(header) + (height - 1 - y) * row;
    std::memcpy(target, source.constScanLine(y), static_cast<size_t>(width) * 3);
  }
  // The cast cannot overflow, because needed is at most bufferSize here.
  if (actualSize != nullptr) *actualSize = static_cast<int32_t>(needed);
  if (date != nullptr) *date = timeText_;
  return 0;
}

int32_t CJpegRenderer::SaveJpeg(const std::string& fileName) {
  MutexLock lock(mutex_);
  if (!streaming_ || !firstPictureDrawn_ || pictureBlank_ || fileName.empty()) return 1;
  std::string path = fileName;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const std::filesystem::path file(path);
  std::error_code error;
  // The error code is tested rather than the result, which is also false when the directories
  // already exist.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  if (error) return 1;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return 1;
  if (!heldJpeg_.HasImplementation() || heldJpeg_.GetData() == nullptr) return 1;
  out.write(reinterpret_cast<const char*>(heldJpeg_.GetData()), static_cast<std::streamsize>(heldJpeg_.GetDataSize()));
  // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows in
  // the result.
  out.close();
  return out ? 0 : 1;
}

std::string CJpegRenderer::GetDateTime() {
  MutexLock lock(mutex_);
  return timeText_;
}

// Gives up the shared message blocks. SaveJpeg then fails until a new picture comes, while
// SnapShot still works from picture_.
void CJpegRenderer::ReleaseHeld() {
  MutexLock lock(mutex_);
  heldJpeg_.Reset();
  kept_.reset();
}

// The returned QImage shares its pixels with surface_, so the copy is cheap. While the caller
// holds it, isDetached in Compose is false and the next drawing goes to a new image.
QImage CJpegRenderer::Surface() const {
  MutexLock lock(mutex_);
  return surface_;
}

CJpegRenderer::Stats CJpegRenderer::GetStats() const {
  MutexLock lock(mutex_);
  return Stats{drawnRate_, receivedRate_, totalDropped_, oneToOne_, pictureWidth_, pictureHeight_};
}

}  // namespace tuvo::controls
