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

#include "framework/base/base_thread.h"
#include "services/com-kd109/control/camera_request.h"
#include "services/com-kd109/control/control_device.h"
#include "services/com-kd109/control/control_object_base.h"

namespace tuvo {

class ComBrevServiceObjectCameraCtrl final : public ComBrevControlObject {
 public:
  static constexpr const char* kClassName = "ComBrevServiceObjectCameraCtrl";
  static constexpr const char* kInterface = "control.camera";
  // ThreadCall arguments of the three threads.
  enum ThreadRole : int32_t { kTimeoutTimer = 0, kPortMonitor = 1, kRetry = 2 };
  static constexpr int32_t kTickMs = 100;
  static constexpr int32_t kMonitorMs = 1000;

  explicit ComBrevServiceObjectCameraCtrl(int32_t nodeId = 0);
  ~ComBrevServiceObjectCameraCtrl() override;
  TuvoServiceObject* NewInstance(int32_t argument) override { return new ComBrevServiceObjectCameraCtrl(argument); }
  TuvoServiceObject* Clone() override { return new ComBrevServiceObjectCameraCtrl(0); }

  // The start step: configuration, presets, threads.
  bool Start() override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  bool ThreadCall(int32_t argument) override;

  // For tests and figures.
  std::string GetPendingName();
  uint32_t GetTimeoutMs();
  int32_t GetUnitId();
  int32_t GetVideoChannel();

 private:
  enum Slot : int32_t { kPanQuery = 0, kTiltQuery, kZoomQuery, kLens, kTrigger, kSlots };
  struct Parked {
    int32_t code = 0;   // 0: empty
    int32_t value = 0;  // serial: zoom or speed; HTTP lens: the converted zoom
    std::string text;   // HTTP trigger: its API text
  };

  bool StartStep();
  void ReadConfiguration();
  CameraCommand CommandFrom(const UtilValues& values, const std::string& command) const;
  // Under lock_: sends, parks or refuses; the Recv result.
  int32_t Handle(ControlDevice& device, UtilValues& values, const CameraCommand& request);
  int32_t Send(ControlDevice& device, const DeviceRequest& request);
  void BecomePending(const std::string& command, const std::string& name);
  int32_t Refuse(UtilValues& values, const std::string& command);
  void Park(Slot slot, const DeviceRequest& request);
  void OnTimeoutTick();
  void OnRetry();
  void OnPortMonitor();
  void ClearDevicePending(ControlDevice& device);
  bool ReportDue(int64_t& lastMs);
  void Report(const char* text, const char* path);

  int32_t nodeId_;                 // guarded by lock_ (set at construction and by the start step)
  CameraGroup group_ = CameraGroup::kNone;  // guarded by lock_
  int32_t unitId_ = 0;             // guarded by lock_
  int32_t channelId_ = 0;          // guarded by lock_
  std::string cameraType_;         // guarded by lock_
  int32_t videoChannel_ = -1;      // guarded by lock_
  uint32_t timeoutMs_ = 0;         // guarded by lock_
  TriggerSpeeds speeds_;           // guarded by lock_
  std::string fullNode_;           // guarded by lock_
  std::string pendingCommand_;     // guarded by lock_
  std::string pendingName_;        // guarded by lock_
  uint32_t ticks_ = 0;             // guarded by lock_
  bool timing_ = false;            // guarded by lock_: the time-out counts only while this is set
  CameraPresetTable presets_;      // guarded by lock_
  std::string lastPresetName_;     // guarded by lock_
  std::array<Parked, kSlots> parked_{};  // guarded by lock_
  bool keepPort_ = false;          // guarded by lock_
  int32_t errorIntervalMin_ = 1;   // guarded by lock_
  int64_t lastUnauthorizedMs_;     // guarded by lock_ (wall time of the last report)
  int64_t lastReserveErrorMs_;     // guarded by lock_
  // Started and ended by the object's owner; they call ThreadCall on their own threads.
  BaseThread timer_{0, kThreadSingle, kMakeOwning};
  BaseThread monitor_{0, kThreadSingle, kMakeOwning};
  BaseThread retry_{0, kThreadSingle, kMakeOwning};
};

}  // namespace tuvo
