#pragma once
// The live JPEG video of one camera channel of a unit: one worker thread
// that asks the device for the stream at the requested rate, finds each
// picture by its start code and the length in its head, and publishes every
// complete picture as a DATA message of type 7 to the JPEG stream object of
// its node ("[0]/unit[N]/ch[C]", interface "stream.video.jpeg").
//
// The stream object drives it through the dispatcher only:
// StartJpegStream creates it, ResetJpegStream(unit, ch, rate, wParam)
// starts the stream (rate != 0; ignored while it runs) or stops it (rate
// 0; a new rate is a stop and then a start), wParam 1 also reports "Not
// Connect"; SetJpegRec / SetJpegAlarm / SetJpegPosition set what each
// picture carries. A stream the device ends stays ended until the next start.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "framework/base/log/util_time_statistics.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/time/base_time.h"
#include "framework/transport/reused_message.h"
#include "platform/sync/annotated_mutex.h"
#include "services/device-family/device/com_brev_client_session_win.h"
#include "services/device-family/device/picture_command_line.h"
#include "services/device-family/device/picture_values.h"

namespace tuvo {

class ComBrevClientSessionJpegStreamWin : public ComBrevClientSessionWin {
 public:
  static constexpr int32_t kPictureMessageType = 7;
  // The most one read takes through the session base (a body behind held
  // back data); otherwise a body's rest is read straight into its slot in
  // one call.
  static constexpr int32_t kReadBytes = 65536;
  // Outside a body a read takes about a head: the body behind it is read
  // straight into its block rather than copied out of the receive buffer.
  static constexpr int32_t kHeadReadBytes = 4096;

  explicit ComBrevClientSessionJpegStreamWin(DeviceServiceContext* context);
  ~ComBrevClientSessionJpegStreamWin() override;

  // Dispatcher, before the thread runs. false when a value is refused.
  bool SetSessionInfo(const std::string& ip, int32_t port, int32_t unitId, int32_t channel, int32_t frameRate,
                      const std::string& frameSize, const std::string& serviceName, std::shared_ptr<ComBrevUnitInfo> unit);
  // Any thread: what the following pictures carry.
  void SetRec(int32_t flag) { rec_.store(flag); }
  void SetAlarm(const std::string& alarm);

  // Figures (any thread): pictures published, and pictures dropped for a
  // bad end code or for want of a memory block.
  int64_t GetPublished() const { return published_.load(); }
  int64_t GetDropped() const { return dropped_.load(); }
  int32_t GetFrameRate() const { return frameRate_.load(); }
  const std::string& GetCameraName() const { return cameraName_; }

  // Session thread (WM_NBREV_RESETSTREAM): lParam the new frame rate, 0 to
  // stop; wParam 1 reports "Not Connect" as well. Returns 0.
  int ResetStream(int64_t wParam, int64_t lParam);

 protected:
  bool InitInstance() override;
  void ExitInstance() override;
  void Disconnect() override;
  int SendRequest() override;
  void GetTimeStamp(const uint8_t* bodyStart, std::string& timeText) override;
  int32_t GetSize(const uint8_t* bodyStart) override;
  int32_t GetStartCodePos(const uint8_t* data, int32_t length) override;
  void OnRecvComplete() override;
  int32_t ReadBytesOutsideBody() const override { return kHeadReadBytes; }
  void OnClientSocketConnect(int64_t wParam, int64_t error) override;
  void OnClientSocketRecv(int64_t wParam, int64_t lParam) override;
  void OnSessionMessage(const platform::WorkerMessage& message) override;

  // Publishes the picture of the publish slot, then frees the slot and
  // advances the publish index (also when it cannot be published).
  void SetJpegBuff();
  void DisconnectOnExit();
  // Hands on or drops the picture of the receive slot once it is complete;
  // false while it is not.
  bool CompletePicture();
  // The block a picture is assembled in and sent as (a seam for tests).
  virtual BaseMemoryBlock NewPictureBlock(int32_t size);
  // The body goes into a block of its exact size, which is later sent as
  // it is; without one, into the slot's buffer, and the picture is dropped.
  void AllocateBody(RecvSlot& slot) override;
  // Inside a body with nothing carried over: one read of the body's rest
  // straight into its slot. false when not inside such a body.
  bool ReadBodyStraight();
  // The bytes the next read needs before it can do anything with them: the
  // rest of a body, or what a start code needs to be decided on. The socket
  // wakes the session only then, so a picture costs one or two reads
  // instead of one for every piece the kernel hands on (and a trailing line
  // end alone no longer wakes it).
  int32_t BytesWanted() const;
  void SetWakeThreshold();

 private:
  // The marks of the next picture, taken into `marks_` (their room kept).
  const PictureCommandLine::Marks& PictureMarks();
  // The JPEG stream object of the channel, looked up again only when the
  // service's objects changed.
  std::shared_ptr<DeviceMessageReceiver> StreamObject();

  BaseLog jpegLog_{0, 0, kMakeOwning};
  UtilTimeStatistics statistics_{0, 0, kMakeOwning};
  std::atomic<int32_t> frameRate_{0};  // set up before the thread runs, then session thread
  std::string frameSize_;              // set up before the thread runs
  std::atomic<int32_t> rec_{0};        // written by the stream object's thread
  mutable Mutex alarmMutex_;
  std::string alarm_ TUVO_GUARDED_BY(alarmMutex_);
  PictureCommandLine commandLine_;                       // session thread
  PictureValues pictureValues_;                          // session thread
  PictureCommandLine::Marks marks_;                      // session thread
  TimeTextBuffer timeText_;                     // session thread
  ReusedMessage picture_;                                // session thread
  std::shared_ptr<DeviceMessageReceiver> streamObject_;  // session thread
  uint64_t streamObjectGeneration_ = 0;                  // session thread: 0 = not looked up
  int32_t wakeThreshold_ = 1;                            // session thread: the socket's, 1 on a new one
  std::atomic<int64_t> published_{0};
  std::atomic<int64_t> dropped_{0};
};

}  // namespace tuvo
