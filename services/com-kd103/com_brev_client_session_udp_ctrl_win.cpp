/*
 * Turns UDP alarm datagrams into alarm events on the matching channel objects. The worker's start
 * opens the socket, each receive event drains it, and a non-empty datagram passes a sender lookup,
 * marker parsing and an interval check per channel before its message goes out. The unit table
 * supplies addresses and intervals and takes the port's open flag. SetParams has to come before
 * the start, since the port is read when the socket is opened.
 */
#include "services/com-kd103/com_brev_client_session_udp_ctrl_win.h"

#include "platform/clock/clock.h"
#include "services/com-kd103/kd103_client_wnd_win.h"
#include "services/device-family/device/device_message_builder.h"

namespace tuvo::kd103 {
namespace {
constexpr char kLogName[] = "ComBrevClientSessionUdpCtrlWin";
}  // namespace

ComBrevClientSessionUdpCtrlWin::ComBrevClientSessionUdpCtrlWin(DeviceServiceContext* context,
                                                               ComBrevClientWndWin* units)
    : context_(context), units_(units) {
  log_.SetName(BaseString(kLogName));
}

ComBrevClientSessionUdpCtrlWin::~ComBrevClientSessionUdpCtrlWin() = default;

void ComBrevClientSessionUdpCtrlWin::SetParams(int32_t port) {
  // An out-of-range value leaves the earlier port in place, which is 0 if none was set.
  if (port >= 0 && port <= 65535) port_ = port;
}

bool ComBrevClientSessionUdpCtrlWin::OnStart() {
  Open();  // a port that cannot be opened is watched by the alarm objects
  return true;
}

bool ComBrevClientSessionUdpCtrlWin::Open() {
  if (units_ == nullptr) return false;
  socket_ = std::make_unique<platform::WorkerSocket>(worker_, true);
  if (!socket_->CreateDatagramSocket(port_)) {
    units_->SetAlarmPortOpened(false);
    socket_.reset();
    return false;
  }
  // The port is read back because port_ may be 0, and then the real number is known only after
  // binding.
  std::string address;
  int bound = 0;
  socket_->GetSockName(address, bound);
  socket_->SetReceiveBufferSize(0xfffe);
  buffer_.assign(kAlarmDatagramBytes, 0);
  log_.Info(bound, BaseString("ComBrevClientSessionUdpCtrlWin.Create"),
            BaseString("Alarm Receive Port(" + std::to_string(bound) + ") Open"));
  // The flag first: whoever sees the port also sees it marked open.
  units_->SetAlarmPortOpened(true);
  boundPort_ = bound;
  return true;
}

void ComBrevClientSessionUdpCtrlWin::Close() {
  if (!socket_) return;
  socket_.reset();
  log_.Info(boundPort_.load(), BaseString("ComBrevClientSessionUdpCtrlWin.Close"),
            BaseString("Alarm Receive Port(" + std::to_string(boundPort_.load()) + ") Close"));
  boundPort_ = 0;
}

void ComBrevClientSessionUdpCtrlWin::OnMessage(const platform::WorkerMessage& message) {
  if (message.id == platform::kWorkerSocketRecv) OnReceive();
}

int ComBrevClientSessionUdpCtrlWin::OnReceive() {
  if (!socket_) return 0;
  int port = 0;
  // Every datagram waiting is taken; the next event comes with the next one.
  while (true) {
    const long n = socket_->ReceiveFrom(buffer_.data(), buffer_.size(), sender_, port);
    if (n < 0) return -1;  // nothing more (or an error): wait for the next datagram
    // Only the n bytes just received are passed on, so the tail of a longer earlier datagram in
    // the reused buffer is not parsed. An empty datagram is skipped and the loop goes on.
    if (n > 0) ProcessDatagram(std::string_view(buffer_.data(), static_cast<std::size_t>(n)), sender_);
  }
}

void ComBrevClientSessionUdpCtrlWin::ProcessDatagram(std::string_view datagram, const std::string& sender) {
  if (units_ == nullptr) return;
  int32_t unitId = -1;
  std::string serviceName;
  const int32_t slot = units_->FindUnitByAddress(sender, unitId, serviceName);
  if (slot < 0) return;  // not one of ours
  const auto marks = ReadAlarmMarkers(datagram);
  std::array<int32_t, kAlarmChannels> intervals{};
  if (!units_->GetAlarmIntervals(slot, intervals)) return;
  const auto now = static_cast<uint32_t>(Clock::TickMs());
  for (int32_t channel = 0; channel < kAlarmChannels; ++channel) {
    if (!marks[static_cast<std::size_t>(channel)]) continue;
    const auto key = std::make_pair(slot, channel);
    const auto last = lastReport_.find(key);
    // The unsigned difference survives a wrap of the 32-bit tick: last 4294967290 and now 10 give
    // 16 ms. With an interval of 0 the test is never true, so no marker is held back.
    if (last != lastReport_.end() &&
        now - last->second < static_cast<uint32_t>(intervals[static_cast<std::size_t>(channel)])) {
      continue;
    }
    log_.Debug(channel, BaseString(kLogName), BaseString("Alarm[" + std::to_string(channel) + "]!!"));
    const std::string node =
        serviceName + "[0]/unit[" + std::to_string(unitId) + "]/ch[" + std::to_string(channel) + "]";
    auto object = context_ != nullptr ? context_->GetServiceObject(node, "control.event") : nullptr;
    if (!object) {
      log_.Fatal(channel, BaseString(kLogName), BaseString("GetServiceObject"));
      continue;
    }
    DeviceMessageBuilder m;
    object->Message(m.AlarmEvent().Get(), 0);
    // Set only after a report, so a held-back marker does not restart the interval: with 5000 ms,
    // markers at 0, 3000 and 6000 ms report at 0 and 6000.
    lastReport_[key] = now;
    reports_.fetch_add(1);
  }
}

}  // namespace tuvo::kd103
