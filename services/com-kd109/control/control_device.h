#pragma once
// What the control objects ask of the process's device window. The objects
// never hold the window itself: they take the current one from
// ControlObjectEnvironment before each use, so a window that the manager
// has deleted is never called. Tests put a recording stand-in here.
#include <cstdint>
#include <string>

namespace tuvo {

class ControlDevice {
 public:
  virtual ~ControlDevice() = default;
  // 0 posted, 1 busy (a request of the unit or port is pending), -1 no such
  // unit or session. Code 0 with empty texts clears the pending mark.
  virtual int32_t SendHttpRequest(int32_t unitId, const std::string& path, int32_t code,
                                  const std::string& text) = 0;
  virtual int32_t SendCameraRequest(int32_t unitId, int32_t channel, const std::string& path, int32_t code,
                                    int32_t x, int32_t y) = 0;
  virtual int32_t SendSearchRequest(const std::string& path, const std::string& ip, const std::string& user,
                                    const std::string& password, int32_t code, int32_t port) = 0;
  virtual int32_t SendSerial(int32_t unitId, int32_t port, int32_t code, int32_t a, int32_t b) = 0;
  virtual int32_t GetSerialState(int32_t unitId, int32_t port) = 0;
  virtual void SetSerialState(int32_t unitId, int32_t port, int32_t state) = 0;
  virtual int32_t ReserveSerial(int32_t unitId, int32_t port) = 0;
  virtual int32_t ReleaseSerial(int32_t unitId, int32_t port) = 0;
  virtual int32_t ConnectSerial(int32_t unitId, int32_t port) = 0;
  virtual int32_t DisconnectSerial(int32_t unitId, int32_t port) = 0;
  // The position name the channel's pictures carry (channels 0-3 only).
  virtual void SetJpegPosition(int32_t unitId, int32_t channel, const std::string& name) = 0;
  virtual void SetAlarmTrigger(int32_t unitId, int32_t channel, const std::string& trigger, int32_t minIntervalMs) = 0;
  virtual int32_t SendAlarmRequest(int32_t unitId) = 0;
};

// The control objects' view of the process's device window (installed by
// the manager): every call holds the window for its duration.
class DeviceWindowControl final : public ControlDevice {
 public:
  int32_t SendHttpRequest(int32_t unitId, const std::string& path, int32_t code, const std::string& text) override;
  int32_t SendCameraRequest(int32_t unitId, int32_t channel, const std::string& path, int32_t code, int32_t x,
                            int32_t y) override;
  int32_t SendSearchRequest(const std::string& path, const std::string& ip, const std::string& user,
                            const std::string& password, int32_t code, int32_t port) override;
  int32_t SendSerial(int32_t unitId, int32_t port, int32_t code, int32_t a, int32_t b) override;
  int32_t GetSerialState(int32_t unitId, int32_t port) override;
  void SetSerialState(int32_t unitId, int32_t port, int32_t state) override;
  int32_t ReserveSerial(int32_t unitId, int32_t port) override;
  int32_t ReleaseSerial(int32_t unitId, int32_t port) override;
  int32_t ConnectSerial(int32_t unitId, int32_t port) override;
  int32_t DisconnectSerial(int32_t unitId, int32_t port) override;
  void SetJpegPosition(int32_t unitId, int32_t channel, const std::string& name) override;
  void SetAlarmTrigger(int32_t unitId, int32_t channel, const std::string& trigger, int32_t minIntervalMs) override;
  int32_t SendAlarmRequest(int32_t unitId) override;
};

}  // namespace tuvo
