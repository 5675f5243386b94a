#pragma once
// The record of one device unit: address, ports and credentials from the
// configuration, the pending HTTP request, the channel states of the audio
// input and the serial ports and the audio blocks waiting to be sent. The
// dispatcher, the service objects and the unit's session threads share it
// (the sessions own it with the dispatcher): numbers are atomic (one writer
// per field), texts are guarded by the record's own mutex.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class ComBrevUnitInfo {
 public:
  static constexpr int kG711InSlots = 35;
  static constexpr int kG711InMaxWaiting = 30;
  static constexpr int kG711InBlockBytes = 524;
  static constexpr uint32_t kStreamHoldMs = 180000;

  ComBrevUnitInfo();
  virtual ~ComBrevUnitInfo() = default;
  ComBrevUnitInfo(const ComBrevUnitInfo&) = delete;
  ComBrevUnitInfo& operator=(const ComBrevUnitInfo&) = delete;

  void SetId(int32_t id) { id_ = id; }
  int32_t GetId() const { return id_; }
  void SetIp(const std::string& ip);
  std::string GetIp() const;
  void SetUserName(const std::string& user);
  std::string GetUserName() const;
  void SetPassword(const std::string& password);
  std::string GetPassword() const;
  void SetHttpPort(int32_t port) { httpPort_ = port; }
  int32_t GetHttpPort() const { return httpPort_; }
  void SetAlarmPort(int32_t port) { alarmPort_ = port; }
  int32_t GetAlarmPort() const { return alarmPort_; }
  void SetJpegPort(int32_t port) { jpegPort_ = port; }
  int32_t GetJpegPort() const { return jpegPort_; }
  void SetG711Port(int32_t port) { g711Port_ = port; }
  int32_t GetG711Port() const { return g711Port_; }
  void SetG711InPort(int32_t port) { g711InPort_ = port; }
  int32_t GetG711InPort() const { return g711InPort_; }
  void SetComPort(int32_t port, int32_t index);
  int32_t GetComPort(int32_t index) const;

  void SetAlarmTrigger(int32_t index, const std::string& trigger, int32_t minIntervalMs);
  void GetAlarmTriggers(std::array<std::string, 8>& triggers, std::array<int32_t, 8>& intervals) const;

  // The pending HTTP request: path below "/api/" and code (0: none).
  void SetRequest(const std::string& path, int32_t code);
  std::string GetRequest() const;
  int32_t GetRequestCode() const { return requestCode_; }
  void SetRequestText(const std::string& text);
  std::string GetRequestText() const;
  void SetCameraRequestValues(int32_t first, int32_t second);
  void GetCameraRequestValues(int32_t* first, int32_t* second) const;

  void SetG711InState(int32_t index, int32_t state);
  int32_t GetG711InState(int32_t index) const;
  void SetSerialState(int32_t port, int32_t state);
  int32_t GetSerialState(int32_t port) const;
  void SetSerialPending(int32_t code, int32_t port);
  int32_t GetSerialPending(int32_t port) const;
  void SetPositionName(const std::string& name, int32_t channel);
  std::string GetPositionName(int32_t channel) const;
  // The same into `out`, whose room is kept (a picture takes one).
  void PositionNameInto(int32_t channel, std::string& out) const;

  // The audio ring: one producer (the dispatcher's caller), one consumer
  // (the audio-to-device session).
  void PutG711In(uint32_t stamp, const uint8_t* audio512, int32_t index);
  // Copies the oldest waiting block into `block`; false when none waits.
  bool GetG711In(int32_t index, std::array<uint8_t, kG711InBlockBytes>& block);
  int32_t GetG711InCount() const;

  void SetEModel(uint8_t mark) { eModel_ = mark; }
  uint8_t GetEModel() const { return eModel_; }
  void SetNotFound(uint8_t mark) { found_ = mark; }
  uint8_t GetNotFound() const { return found_; }
  void SetStreamHold(uint8_t value);
  uint8_t GetStreamHold();

 private:
  mutable Mutex textMutex_;
  std::string ip_ TUVO_GUARDED_BY(textMutex_);
  std::string user_ TUVO_GUARDED_BY(textMutex_);
  std::string password_ TUVO_GUARDED_BY(textMutex_);
  std::string requestPath_ TUVO_GUARDED_BY(textMutex_);
  std::string requestText_ TUVO_GUARDED_BY(textMutex_);
  std::array<std::string, 8> alarmTriggers_ TUVO_GUARDED_BY(textMutex_);
  std::array<int32_t, 8> alarmIntervals_ TUVO_GUARDED_BY(textMutex_) = {};
  std::array<std::string, 4> positionNames_ TUVO_GUARDED_BY(textMutex_);
  int32_t cameraValues_[2] TUVO_GUARDED_BY(textMutex_) = {0, 0};

  std::atomic<int32_t> id_{-1};
  std::atomic<int32_t> httpPort_{0}, alarmPort_{0}, jpegPort_{0}, g711Port_{0}, g711InPort_{0};
  std::array<std::atomic<int32_t>, 2> comPorts_{};
  std::atomic<int32_t> requestCode_{0};
  std::array<std::atomic<int32_t>, 2> serialPending_{};
  std::atomic<int32_t> g711InState_{0};
  std::array<std::atomic<int32_t>, 2> serialStates_{};
  std::atomic<uint8_t> eModel_{0};
  std::atomic<uint8_t> found_{0};

  Mutex holdMutex_;
  uint8_t streamHold_ TUVO_GUARDED_BY(holdMutex_) = 0;
  int32_t risingEdges_ TUVO_GUARDED_BY(holdMutex_) = 0;
  uint32_t holdStart_ TUVO_GUARDED_BY(holdMutex_) = 0;

  mutable Mutex ringMutex_;
  std::array<std::array<uint8_t, kG711InBlockBytes>, kG711InSlots> ring_ TUVO_GUARDED_BY(ringMutex_) = {};
  int ringWrite_ TUVO_GUARDED_BY(ringMutex_) = 0;
  int ringRead_ TUVO_GUARDED_BY(ringMutex_) = 0;
  int ringCount_ TUVO_GUARDED_BY(ringMutex_) = 0;
};

// The values unit records start with; the password comes from the program's
// settings (none is built in).
extern const char* const kDefaultDeviceAddress;  // "192.168.20.80"
extern const char* const kDefaultDeviceUser;     // "admin"
void SetDefaultDevicePassword(const std::string& password);
std::string GetDefaultDevicePassword();

}  // namespace tuvo
