#pragma once
// The alarm connection of one unit: one worker thread that keeps a TCP
// connection to the unit's alarm port open, reads the status blocks the
// device pushes (alarm input pins, motion detection of the video inputs),
// and reports each alarm as a REPORT "event" (type 2) to the event object
// of the alarm's channel ("[0]/unit[N]/ch[K]", interface "control.event"),
// at most once per minimum interval of that channel. A lost connection is
// made again at once (after 500 ms when it brought no block); failed
// connects are retried every 500 ms, with a warning for the event log at
// most once per errorNotifyInterval minutes.
//
// The alarm control objects drive it through the dispatcher only:
// SetAlarmTrigger fills the unit's triggers and minimum intervals before
// StartAlarmCtrl starts it (they are taken once, when the thread starts),
// and SendAlarmRequest, every 10 s, lets it send its keep-alive.
//
// Event channels: an encoder ("tuvo.com.kd-109" services) has pins 1-4 on
// channels 0-3 and motion of inputs 1-4 on channels 4-7; every other model
// pins 1-2 on channels 0-1 and motion of input 1 on channel 2.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "services/device-family/wire/alarm_block_reader.h"
#include "services/device-family/device/com_brev_client_session_win.h"

namespace tuvo {

class ComBrevClientSessionAlarmCtrlWin : public ComBrevClientSessionWin {
 public:
  static constexpr int kEvents = 8;
  static constexpr int64_t kRetryMs = 500;
  static constexpr int64_t kKeepAliveMs = 8000;

  explicit ComBrevClientSessionAlarmCtrlWin(DeviceServiceContext* context);
  ~ComBrevClientSessionAlarmCtrlWin() override;

  // Dispatcher, before the thread runs; `port` is the unit's alarm port.
  bool SetSessionInfo(const std::string& ip, int32_t port, int32_t unitId, const std::string& serviceName,
                      std::shared_ptr<ComBrevUnitInfo> unit);

  // Figures (any thread): blocks evaluated, alarms reported, oversized
  // blocks dropped, connects that failed.
  int64_t GetBlocks() const { return blocks_.load(); }
  int64_t GetReports() const { return reports_.load(); }
  int64_t GetDroppedBlocks() const { return droppedBlocks_.load(); }
  int64_t GetConnectFailures() const { return connectFailures_.load(); }
  // Memory the block being received holds (session thread's reader).
  std::size_t GetBlockMemory() const { return blockMemory_.load(); }

  // Session thread. WM_NBREV_SENDHTTP: 0 after a send attempt, 1 otherwise.
  int OnKeepAlive(int64_t wParam, int64_t lParam);
  void connect();  // NOLINT(readability-identifier-naming)

 protected:
  bool InitInstance() override;
  void ExitInstance() override;
  void Disconnect() override;
  void OnClientSocketConnect(int64_t wParam, int64_t error) override;
  void OnClientSocketClose(int64_t wParam, int64_t error) override;
  void ProcessRecvData() override;
  void OnSessionMessage(const platform::WorkerMessage& message) override;
  void OnTimer() override;

 private:
  void Evaluate(std::string_view block);
  void Report(int32_t eventIndex);
  void WarnDisconnect(int64_t error);
  std::string UnitText() const;

  BaseLog alarmLog_{0, 0, kMakeOwning};
  // Session thread only (set up before the thread runs):
  std::string unitName_;
  int32_t errorNotifyMinutes_ = 1;
  int32_t pins_ = 2;
  int32_t inputs_ = 1;
  int64_t lastKeepAlive_ = 0;
  int64_t lastErrorNotice_ = 0;
  int64_t blocksOfConnection_ = 0;
  AlarmBlockReader reader_;
  std::array<std::string, 4> lastPin_;
  std::array<std::string, 4> lastMotion_;
  std::array<uint32_t, kEvents> lastAlarmTick_{};
  std::array<bool, kEvents> alarmed_{};
  std::array<std::string, kEvents> triggers_;
  std::array<int32_t, kEvents> minIntervals_{};
  // Figures, read by any thread:
  std::atomic<int64_t> blocks_{0};
  std::atomic<int64_t> reports_{0};
  std::atomic<int64_t> droppedBlocks_{0};
  std::atomic<int64_t> connectFailures_{0};
  std::atomic<std::size_t> blockMemory_{0};
};

}  // namespace tuvo
