#pragma once
// The unit table of the KD-103 build: the encoder family's table with the
// KD-103 session variants (one JPEG session, channel 0, and one HTTP control
// session per unit), the service name of every slot (both names share the
// 64 slots), the three alarm entries of each unit, and the alarm record:
// the UDP receive port, whether it could be opened, and its receiver.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sync/annotated_mutex.h"
#include "services/com-kd103/com_brev_client_session_udp_ctrl_win.h"
#include "services/device-family/core/com_brev_device_window.h"
#include "services/device-family/device/com_brev_client_wnd_win.h"

namespace tuvo::kd103 {

class ComBrevClientWndWin final : public tuvo::ComBrevClientWndWin {
 public:
  explicit ComBrevClientWndWin(DeviceServiceContext* context);
  // Ends the alarm receiver first, then (the base) every unit's sessions.
  ~ComBrevClientWndWin() override;

  // A unit of `serviceName` at `slot` (0-63); false when refused.
  bool SetUnitInfo(int32_t slot, int32_t unitId, const std::string& ip, int32_t httpPort, int32_t jpegPort,
                   const std::string& userName, const std::string& password, const std::string& serviceName);
  // The slot of the unit `unitId` of `serviceName`, -1 when none.
  int32_t FindSlot(const std::string& serviceName, int32_t unitId) const;
  // Alarm entry `channel` (0-2) of that unit; false for another channel or no such unit.
  bool SetAlarmTrigger(const std::string& serviceName, int32_t unitId, int32_t channel, const std::string& trigger,
                       int32_t minIntervalMs);
  // The least intervals (ms) of a slot's three alarm entries; false for an empty slot.
  bool GetAlarmIntervals(int32_t slot, std::array<int32_t, 3>& intervals) const;
  // The first slot (kd-103's units come first) whose unit has exactly this
  // address, with its id and service name; -1 when none.
  int32_t FindUnitByAddress(const std::string& ip, int32_t& unitId, std::string& serviceName) const;

  // --- the alarm record ---------------------------------------------------------
  void SetAlarmReceivePort(int32_t port) { alarmPort_ = port; }
  int32_t GetAlarmReceivePort() const { return alarmPort_.load(); }
  void SetAlarmPortOpened(bool opened) { alarmPortOpened_ = opened; }
  bool IsAlarmPortOpened() const { return alarmPortOpened_.load(); }
  // 0 started, -1 refused (no port set, already started, no thread).
  int32_t StartUdpCtrl();
  ComBrevClientSessionUdpCtrlWin* GetUdpSession() const;
  // True for the first caller only: it runs the process's port watch.
  bool MarkAlarmThreadStarted() { return !alarmThreadStarted_.exchange(true); }
  // When the last alarm-port notice was given (wall ms); starts at construction.
  int64_t GetLastAlarmPortNoticeMs() const { return lastNoticeMs_.load(); }
  void SetLastAlarmPortNoticeMs(int64_t ms) { lastNoticeMs_ = ms; }

 protected:
  std::unique_ptr<tuvo::ComBrevClientSessionHttpCtrlWin> NewHttpSession() override;
  std::unique_ptr<tuvo::ComBrevClientSessionJpegStreamWin> NewJpegSession() override;
  int32_t JpegChannelCount() const override { return 1; }

 private:
  mutable Mutex namesMutex_;
  std::array<std::string, kUnits> slotServices_ TUVO_GUARDED_BY(namesMutex_);
  std::atomic<int32_t> alarmPort_{-1};
  std::atomic<bool> alarmPortOpened_{false};
  std::atomic<bool> alarmThreadStarted_{false};
  std::atomic<int64_t> lastNoticeMs_;
  mutable Mutex udpMutex_;
  std::unique_ptr<ComBrevClientSessionUdpCtrlWin> udp_ TUVO_GUARDED_BY(udpMutex_);
};

// Runs use(table) on the process's KD-103 unit table (the installed device
// window); `absent` when there is none.
template <class Use, class Result>
Result WithKd103Table(Use&& use, Result absent) {
  return ComBrevDeviceWindow::With(
      [&](tuvo::ComBrevClientWndWin& w) {
        auto* table = dynamic_cast<ComBrevClientWndWin*>(&w);
        return table != nullptr ? use(*table) : absent;
      },
      absent);
}

}  // namespace tuvo::kd103
