#pragma once
// The UDP alarm receiver of the KD-103 build: one worker thread owning one
// datagram socket on the alarm receive port for the units of both service
// names. A datagram counts only when its sender's address is a configured
// unit's "ip"; each marker in it raises its channel once, unless the same
// channel of the same unit reported less than its "minInterval" ago, and
// goes out as REPORT "event" through the channel's control.event object.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/base/log/base_log.h"
#include "platform/worker/worker_socket.h"
#include "platform/worker/worker_thread.h"
#include "services/com-kd103/udp_alarm_text.h"
#include "services/device-family/device/device_service_context.h"

namespace tuvo::kd103 {

class ComBrevClientWndWin;

class ComBrevClientSessionUdpCtrlWin final : public platform::WorkerHandler {
 public:
  ComBrevClientSessionUdpCtrlWin(DeviceServiceContext* context, ComBrevClientWndWin* units);
  ~ComBrevClientSessionUdpCtrlWin() override;
  ComBrevClientSessionUdpCtrlWin(const ComBrevClientSessionUdpCtrlWin&) = delete;
  ComBrevClientSessionUdpCtrlWin& operator=(const ComBrevClientSessionUdpCtrlWin&) = delete;

  // Before Start: the port is kept when it lies in 0 .. 65535 (0: the
  // kernel picks one, for tests).
  void SetParams(int32_t port);
  bool Start() { return worker_.Start(*this); }
  bool PostQuit() { return worker_.PostQuit(999); }
  bool WaitEnded(int64_t deadlineTick) { return worker_.WaitEnded(deadlineTick); }

  // The port the socket is bound to, 0 while none is open (any thread).
  int32_t GetBoundPort() const { return boundPort_.load(); }
  // REPORTs sent so far (any thread).
  int64_t GetReports() const { return reports_.load(); }

  // On the session thread (and in tests): one datagram from `sender`.
  void ProcessDatagram(std::string_view datagram, const std::string& sender);

 private:
  bool OnStart() override;
  void OnMessage(const platform::WorkerMessage& message) override;
  void OnExit() override { Close(); }
  bool Open();
  void Close();
  int OnReceive();

  platform::WorkerThread worker_{"dev.udpalarm"};
  DeviceServiceContext* context_;
  ComBrevClientWndWin* units_;  // not owned; outlives the thread
  BaseLog log_{0, 0, kMakeOwning};
  int32_t port_ = 0;
  std::atomic<int32_t> boundPort_{0};
  std::atomic<int64_t> reports_{0};
  // Session thread only:
  std::unique_ptr<platform::WorkerSocket> socket_;
  std::vector<char> buffer_;
  std::string sender_ = "0.0.0.0";
  // Last report tick per (unit slot, channel): one unit's alarm never
  // silences another's.
  std::map<std::pair<int32_t, int32_t>, uint32_t> lastReport_;
};

}  // namespace tuvo::kd103
