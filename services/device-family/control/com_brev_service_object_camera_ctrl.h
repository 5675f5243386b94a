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
  Outcome OnRequest(Request& request) override;
  void OnMessage(TuvoMessage& message, int32_t argument) override;

 private:
  enum Slot : int32_t { kPanQuery = 0, kTiltQuery, kZoomQuery, kLens, kTrigger, kSlots };
  struct Parked {
    int32_t code = 0;   // 0: empty
    int32_t value = 0;  // serial: zoom or speed; HTTP lens: the converted zoom
    std::string text;   // HTTP trigger: its API text
  };

  void ReadConfiguration();
  CameraCommand CommandFrom(const UtilValues& values, const std::string& command) const;
  // Under lock_: sends, parks or refuses.
  Outcome Handle(ComBrevDevice& device, Request& request, const CameraCommand& command);
  int32_t SendToDevice(ComBrevDevice& device, const DeviceRequest& request);
  void BecomePending(const std::string& command, const std::string& name);
  Outcome Refuse(Request& request, const CameraCommand& command);
  void Tell(const std::string& command, const std::string& name);
  void Park(Slot slot, const DeviceRequest& request);
  void OnTimeoutTick();
  void OnRetry();
  void OnPortMonitor();
  void ClearDevicePending(ComBrevDevice& device);
  bool ReportDue(int64_t& lastMs);
  void Report(const char* text, const char* path);

  std::string serviceName_;        // guarded by lock_ (taken at the start step)
  CameraGroup group_ = CameraGroup::kNone;  // guarded by lock_
  int32_t unitId_ = 0;             // guarded by lock_
  int32_t channelId_ = 0;          // guarded by lock_
  std::string cameraType_;         // guarded by lock_
  int32_t videoChannel_ = -1;      // guarded by lock_
  uint32_t timeoutMs_ = 0;         // guarded by lock_
  TriggerSpeeds speeds_;           // guarded by lock_
  std::string fullNode_;           // guarded by lock_
  PendingRequest pending_;         // guarded by lock_
  CameraPresetTable presets_;      // guarded by lock_
  std::string lastPresetName_;     // guarded by lock_
  std::array<Parked, kSlots> parked_{};  // guarded by lock_
  bool keepPort_ = false;          // guarded by lock_
  int32_t errorIntervalMin_ = 1;   // guarded by lock_
  int64_t lastUnauthorizedMs_;     // guarded by lock_ (wall time of the last report)
  int64_t lastReserveErrorMs_;     // guarded by lock_
  // Last, ended by the destructor; each calls ThreadCall with its role.
  std::unique_ptr<ObjectTimer> timer_;
  std::unique_ptr<ObjectTimer> monitor_;
  std::unique_ptr<ObjectTimer> retry_;
};

}  // namespace tuvo
