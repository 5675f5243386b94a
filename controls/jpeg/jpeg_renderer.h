#pragma once
// The picture pipeline of the view control: each DATA message of the stream
// session is decoded through the plug-in, measured, drawn scaled into an
// off-screen image of the window's size with the overlays on top, and that
// image becomes the window's surface in one step (no flicker). It keeps the
// last picture and its JPEG bytes for snapshots and saving, and reports
// errors and the first picture to the control's window as posted messages.
//
// Pictures arrive on the session's thread, everything else on the
// user-interface thread; all of it runs under the renderer's lock.
#include <QImage>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controls/jpeg/jpeg_decoder_plugin.h"
#include "controls/jpeg/jpeg_overlays.h"
#include "framework/values/message/tuvo_message.h"
#include "platform/desktop/window.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::controls {

// The control's window timer that shows a picture held back by the drop
// period once the period is over.
constexpr int kHeldPictureTimer = 1;

class CJpegRenderer {
 public:
  // Told when the size of the drawn picture changes (under the renderer lock).
  using StreamSizeSink = std::function<void(int width, int height)>;
  // Shows a load failure of the plug-in (caption, text).
  using LoadErrorSink = std::function<void(const std::string&, const std::string&)>;

  // `frameDropPeriod` < 0 reads the setting "frameDropPeriod" (default 5,
  // held to 0..4000).
  explicit CJpegRenderer(std::string pluginName = kJpegPluginName, int32_t frameDropPeriod = -1);
  ~CJpegRenderer();
  CJpegRenderer(const CJpegRenderer&) = delete;
  CJpegRenderer& operator=(const CJpegRenderer&) = delete;

  // At window creation: remembers the window and loads the plug-in; a
  // failure is shown and posted as "WM_EV_ERROR" (0, 1).
  void Attach(desk::WindowHandle window, StreamSizeSink streamSize, LoadErrorSink loadError = {});
  // The window is gone: pictures are refused from now on.
  void Detach();

  // A DATA message of the stream session: 0 taken (drawn, or held back
  // while not streaming), 1 refused. A picture too soon after the last one
  // drawn is dropped, but the latest of them is kept: when no other follows
  // within the drop period the window's timer shows it (DrawHeldPicture), so
  // the end of a burst stays on the screen, not the picture before it.
  int32_t Picture(TuvoMessage& message);
  // On the window's timer: shows the kept picture once the drop period since
  // the last drawing is over; true when none is kept any more.
  bool DrawHeldPicture();

  void SetSize(int width, int height);
  void SetStreaming(bool on);
  // Draws the surface again from the held picture; 1 without a window.
  int32_t Repaint();
  // While not streaming: forgets the held picture.
  void Clear();
  // While streaming: the picture shown gives way to a blank one (no error
  // text) until the next picture comes. Playback calls it after a seek: the
  // last picture belongs to the time before, and a seek into a gap would
  // show it until the service's no-data notice. With `shownBefore` (what
  // ShownPictures said before the seek was asked for) a picture shown since
  // then stays: the new position's first picture may arrive before the
  // seek's answer, and a paused playback sends no other.
  void ShowBlank(int64_t shownBefore = -1);
  // How many pictures have been shown so far.
  int64_t ShownPictures() const;
  void SetViewPort(int x, int y, int width, int height);
  // Colours 0 (fill without picture), 1 (veil), 2 (blank picture); 1 for
  // another id.
  int32_t SetBackColor(int32_t id, int32_t r, int32_t g, int32_t b, int32_t tr);
  // Changes the overlay settings under the lock; returns what `change` does.
  int32_t Overlays(const std::function<int32_t(OverlaySettings&)>& change);
  // Guide mode of the camera-control view; a non-zero mode drops the view port.
  void SetGuideMode(int mode);
  void Highlight(int x, int y);
  void ClearHighlight();

  // The current picture as a 24-bit bottom-up bitmap (40-byte header and
  // rows) for a buffer of `bufferSize` bytes: 0 done (`bitmap` holds the
  // needed bytes, no more), 1 no live picture, 2 the buffer is too small
  // (nothing written).
  int32_t SnapShot(int32_t bufferSize, int32_t* actualSize, std::string* bitmap, int32_t zoomMode,
                   std::string* date);
  // The received JPEG bytes of the current picture into the file: 0 or 1.
  int32_t SaveJpeg(const std::string& fileName);
  std::string GetDateTime();
  void ReleaseHeld();

  // The window's drawn surface (what OnPaint copies to the screen).
  QImage Surface() const;

  struct Stats {
    double drawnRate, receivedRate;
    int32_t dropped;  // since the control was made
    bool oneToOne;
    int pictureWidth, pictureHeight;
  };
  Stats GetStats() const;

 private:
  // What a picture's message carries, read before it is drawn or kept.
  struct Incoming {
    std::optional<std::string> time, camera, position, alarm, error;
    bool rec = false, blank = false;
    BaseMemoryBlock payload;  // shared with the message, not copied
  };
  static Incoming Read(TuvoMessage& message);

  // All under mutex_. `counted`: a picture drawn when it came (a kept one
  // was counted as dropped then).
  int32_t Draw(Incoming& in, bool counted) TUVO_REQUIRES(mutex_);
  bool TooSoon(int64_t now) const TUVO_REQUIRES(mutex_);
  void Compose(bool fromPicture) TUVO_REQUIRES(mutex_);
  void PostError(int32_t type, int32_t code) TUVO_REQUIRES(mutex_);

  const int32_t frameDropPeriod_;
  CJpegDecoderPlugin decoder_;
  mutable Mutex mutex_;
  desk::WindowHandle window_ TUVO_GUARDED_BY(mutex_) = 0;
  StreamSizeSink streamSize_ TUVO_GUARDED_BY(mutex_);
  bool streaming_ TUVO_GUARDED_BY(mutex_) = false;
  int windowWidth_ TUVO_GUARDED_BY(mutex_) = 0;
  int windowHeight_ TUVO_GUARDED_BY(mutex_) = 0;
  QImage picture_ TUVO_GUARDED_BY(mutex_);  // null: none held
  QImage spare_ TUVO_GUARDED_BY(mutex_);  // the picture before, decoded over next
  bool pictureBlank_ TUVO_GUARDED_BY(mutex_) = false;
  int64_t shownPictures_ TUVO_GUARDED_BY(mutex_) = 0;
  // Of the last picture drawn.
  int pictureWidth_ TUVO_GUARDED_BY(mutex_) = 0;
  int pictureHeight_ TUVO_GUARDED_BY(mutex_) = 0;
  // The latest picture dropped since the last drawing, shown by the timer
  // unless another is drawn first.
  std::optional<Incoming> kept_ TUVO_GUARDED_BY(mutex_);
  bool dropPosted_ TUVO_GUARDED_BY(mutex_) = false;
  int64_t lastDropPost_ TUVO_GUARDED_BY(mutex_) = 0;
  int32_t totalDropped_ TUVO_GUARDED_BY(mutex_) = 0;
  int vpX_ TUVO_GUARDED_BY(mutex_) = 0;
  int vpY_ TUVO_GUARDED_BY(mutex_) = 0;
  int vpW_ TUVO_GUARDED_BY(mutex_) = 0;
  int vpH_ TUVO_GUARDED_BY(mutex_) = 0;
  double drawnRate_ TUVO_GUARDED_BY(mutex_) = 0;
  double receivedRate_ TUVO_GUARDED_BY(mutex_) = 0;
  int32_t drawnCount_ TUVO_GUARDED_BY(mutex_) = 0;
  int32_t droppedCount_ TUVO_GUARDED_BY(mutex_) = 0;
  int64_t rateStart_ TUVO_GUARDED_BY(mutex_) = 0;
  int64_t lastDraw_ TUVO_GUARDED_BY(mutex_) = 0;
  bool drawnBefore_ TUVO_GUARDED_BY(mutex_) = false;
  bool oneToOne_ TUVO_GUARDED_BY(mutex_) = false;
  bool firstPictureDrawn_ TUVO_GUARDED_BY(mutex_) = false;
  BaseMemoryBlock heldJpeg_ TUVO_GUARDED_BY(mutex_);  // the received bytes of the current picture
  std::string timeText_ TUVO_GUARDED_BY(mutex_);
  bool rec_ TUVO_GUARDED_BY(mutex_) = false;
  desk::Color colors_[3] TUVO_GUARDED_BY(mutex_) = {
      {0, 0, 96, 255}, {255, 255, 255, 128}, {64, 64, 128, 255}};
  OverlaySettings overlays_ TUVO_GUARDED_BY(mutex_);
  QImage surface_ TUVO_GUARDED_BY(mutex_);
};

}  // namespace tuvo::controls
