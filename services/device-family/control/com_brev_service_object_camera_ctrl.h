#pragma once
// control.camera on one camera node: turns each client request into one
// device request (a serial request for the cameras on the encoder's serial
// ports, an API text for the HTTP cameras), keeps one request pending with
// a time-out, parks queries, lens moves and triggers while the device is
// busy and retries them, forwards the device's answers to every session,
// and on the encoder keeps the serial port reserved while clients are there.
#include <array>
#include <cstdint>
#include <string>

#include "services/device-family/control/camera_request.h"
#include "services/device-family/control/pending_request.h"
#include "services/device-family/core/com_brev_service_object.h"

namespace tuvo {

class ComBrevServiceObjectCameraCtrl final : public ComBrevServiceObjectOf<ComBrevServiceObjectCameraCtrl> {
 public:
  static constexpr const char* kClassName = "ComBrevServiceObjectCameraCtrl";
  static constexpr const char* kInterface = "control.camera";
  // ThreadCall arguments of the three threads.
  enum ThreadRole : int32_t { kTimeoutTimer = 0, kPortMonitor = 1, kRetry = 2 };
  static constexpr int32_t kTickMs = PendingRequest::kTickMs;
  static constexpr int32_t kMonitorMs = 1000;

  explicit ComBrevServiceObjectCameraCtrl(int32_t argument = 0, ObjectEnv env = DefaultObjectEnv());
  // Ends the three timers before any goes: their calls start and stop each other.
  ~ComBrevServiceObjectCameraCtrl() override;

  // Without a device window nothing is answered (0).
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool ThreadCall(int32_t argument) override;

  // For tests and figures.
  std::string GetPendingName();
  uint32_t GetTimeoutMs();
  int32_t GetDeviceUnitId();
  int32_t GetVideoChannel();

 protected:
  // Configuration, presets, threads.
  bool OnStart() override;
  Outcome OnRequest(Request& request) override TUVO_REQUIRES(lock_);
  void OnMessage(TuvoMessage& message, int32_t argument) override TUVO_REQUIRES(lock_);

 private:
  enum Slot : int32_t { kPanQuery = 0, kTiltQuery, kZoomQuery, kLens, kTrigger, kSlots };
  struct Parked {
    int32_t code = 0;   // 0: empty
    int32_t value = 0;  // serial: zoom or speed; HTTP lens: the converted zoom
    std::string text;   // HTTP trigger: its API text
  };

  void ReadConfiguration() TUVO_REQUIRES(lock_);
  CameraCommand CommandFrom(const UtilValues& values, const std::string& command) const;
  // Sends, parks or refuses.
  Outcome Handle(ComBrevDevice& device, Request& request, const CameraCommand& command) TUVO_REQUIRES(lock_);
  int32_t SendToDevice(ComBrevDevice& device, const DeviceRequest& request) TUVO_REQUIRES(lock_);
  void BecomePending(const std::string& command, const std::string& name) TUVO_REQUIRES(lock_);
  Outcome Refuse(Request& request, const CameraCommand& command) TUVO_REQUIRES(lock_);
  void Tell(const std::string& command, const std::string& name) TUVO_REQUIRES(lock_);
  void Park(Slot slot, const DeviceRequest& request) TUVO_REQUIRES(lock_);
  void OnTimeoutTick() TUVO_REQUIRES(lock_);
  void OnRetry() TUVO_REQUIRES(lock_);
  void OnPortMonitor() TUVO_REQUIRES(lock_);
  void ClearDevicePending(ComBrevDevice& device) TUVO_REQUIRES(lock_);
  bool ReportDue(int64_t& lastMs) TUVO_REQUIRES(lock_);
  void Report(const char* text, const char* path) TUVO_REQUIRES(lock_);

  std::string serviceName_ TUVO_GUARDED_BY(lock_);  // taken at the start step
  CameraGroup group_ TUVO_GUARDED_BY(lock_) = CameraGroup::kNone;
  int32_t unitId_ TUVO_GUARDED_BY(lock_) = 0;
  int32_t channelId_ TUVO_GUARDED_BY(lock_) = 0;
  std::string cameraType_ TUVO_GUARDED_BY(lock_);
  int32_t videoChannel_ TUVO_GUARDED_BY(lock_) = -1;
  uint32_t timeoutMs_ TUVO_GUARDED_BY(lock_) = 0;
  TriggerSpeeds speeds_ TUVO_GUARDED_BY(lock_);
  std::string fullNode_ TUVO_GUARDED_BY(lock_);
  PendingRequest pending_ TUVO_GUARDED_BY(lock_);
  CameraPresetTable presets_ TUVO_GUARDED_BY(lock_);
  std::string lastPresetName_ TUVO_GUARDED_BY(lock_);
  std::array<Parked, kSlots> parked_ TUVO_GUARDED_BY(lock_) = {};
  bool keepPort_ TUVO_GUARDED_BY(lock_) = false;
  int32_t errorIntervalMin_ TUVO_GUARDED_BY(lock_) = 1;
  int64_t lastUnauthorizedMs_ TUVO_GUARDED_BY(lock_);  // wall time of the last report
  int64_t lastReserveErrorMs_ TUVO_GUARDED_BY(lock_);
  // Last, ended by the destructor; each calls ThreadCall with its role.
  std::unique_ptr<ObjectTimer> timer_;
  std::unique_ptr<ObjectTimer> monitor_;
  std::unique_ptr<ObjectTimer> retry_;
};

}  // namespace tuvo
