/*
 * Extends the family's unit table with service names per slot and with ownership of the alarm
 * receiver. SetUnitInfo fills a slot, and the lookups then find it by service name and unit id or
 * by address. Names and receiver have separate mutexes, so waiting on one does not hold up the
 * other.
 */
#include "services/com-kd103/kd103_client_wnd_win.h"

#include "platform/clock/clock.h"
#include "services/com-kd103/kd103_client_sessions.h"

namespace tuvo::kd103 {

ComBrevClientWndWin::ComBrevClientWndWin(DeviceServiceContext* context)
    : tuvo::ComBrevClientWndWin(context), lastNoticeMs_(Clock::WallMs()) {}

ComBrevClientWndWin::~ComBrevClientWndWin() {
  // The receiver is moved out under the mutex but awaited without it, so a GetUdpSession call made
  // meanwhile gets null instead of blocking until the thread ends.
  std::unique_ptr<ComBrevClientSessionUdpCtrlWin> udp;
  {
    MutexLock lock(udpMutex_);
    udp = std::move(udp_);
  }
  if (!udp) return;
  udp->PostQuit();
  if (!udp->WaitEnded(Clock::TickMs() + 10000)) {
    // It reads this table: it must end before the table goes.
    udp->WaitEnded(INT64_MAX);
  }
}

// This override and the next make the base table create sessions with the connect back-off.
std::unique_ptr<tuvo::ComBrevClientSessionHttpCtrlWin> ComBrevClientWndWin::NewHttpSession() {
  return std::make_unique<ComBrevClientSessionHttpCtrlWin>(context_);
}

std::unique_ptr<tuvo::ComBrevClientSessionJpegStreamWin> ComBrevClientWndWin::NewJpegSession() {
  return std::make_unique<ComBrevClientSessionJpegStreamWin>(context_);
}

bool ComBrevClientWndWin::SetUnitInfo(int32_t slot, int32_t unitId, const std::string& ip, int32_t httpPort,
                                      int32_t jpegPort, const std::string& userName, const std::string& password,
                                      const std::string& serviceName) {
  // The KD-103 build uses only the HTTP and JPEG ports, so the others are passed as -1. The name
  // is stored only after the base accepts the unit, and the array index below relies on that
  // acceptance meaning a slot from 0 to 63.
  if (!tuvo::ComBrevClientWndWin::SetUnitInfo(slot, unitId, ip, httpPort, -1, jpegPort, -1, -1, -1, -1, userName,
                                              password)) {
    return false;
  }
  MutexLock lock(namesMutex_);
  slotServices_[static_cast<std::size_t>(slot)] = serviceName;
  return true;
}

int32_t ComBrevClientWndWin::FindSlot(const std::string& serviceName, int32_t unitId) const {
  MutexLock lock(namesMutex_);
  for (int32_t slot = 0; slot < kUnits; ++slot) {
    // Both parts must match, since the same unit id may occur under each service name.
    if (slotServices_[static_cast<std::size_t>(slot)] == serviceName && units_[slot]->GetId() == unitId) return slot;
  }
  return -1;
}

bool ComBrevClientWndWin::SetAlarmTrigger(const std::string& serviceName, int32_t unitId, int32_t channel,
                                          const std::string& trigger, int32_t minIntervalMs) {
  if (channel < 0 || channel >= kAlarmChannels) return false;
  const int32_t slot = FindSlot(serviceName, unitId);
  if (slot < 0) return false;
  units_[slot]->SetAlarmTrigger(channel, trigger, minIntervalMs);
  return true;
}

// The unit hands out eight entries, of which the first three are copied and the trigger texts
// dropped. On false, `intervals` is left as it was.
bool ComBrevClientWndWin::GetAlarmIntervals(int32_t slot, std::array<int32_t, 3>& intervals) const {
  if (slot < 0 || slot >= kUnits || units_[slot]->GetId() < 0) return false;
  std::array<std::string, 8> triggers;
  std::array<int32_t, 8> all{};
  units_[slot]->GetAlarmTriggers(triggers, all);
  for (std::size_t k = 0; k < intervals.size(); ++k) intervals[k] = all[k];
  return true;
}

int32_t ComBrevClientWndWin::FindUnitByAddress(const std::string& ip, int32_t& unitId,
                                               std::string& serviceName) const {
  MutexLock lock(namesMutex_);
  for (int32_t slot = 0; slot < kUnits; ++slot) {
    const std::string& name = slotServices_[static_cast<std::size_t>(slot)];
    // Skips slots without a name or a valid id, then compares the address as text, so another
    // spelling of the same address does not match. If two slots share an address, the lower one
    // wins; with no match the output arguments stay unchanged.
    if (name.empty() || units_[slot]->GetId() < 0 || units_[slot]->GetIp() != ip) continue;
    unitId = units_[slot]->GetId();
    serviceName = name;
    return slot;
  }
  return -1;
}

int32_t ComBrevClientWndWin::StartUdpCtrl() {
  // Held through the whole start, so two callers cannot both create a receiver. If the thread
  // fails to start, udp_ stays empty and a later call may try again.
  MutexLock lock(udpMutex_);
  if (udp_ || alarmPort_.load() < 0) return -1;
  auto session = std::make_unique<ComBrevClientSessionUdpCtrlWin>(context_, this);
  session->SetParams(alarmPort_.load());
  if (!session->Start()) return -1;
  udp_ = std::move(session);
  return 0;
}

// The table keeps ownership. Once set, the receiver is not replaced, so the pointer stays valid
// until the table's destructor runs; the mutex covers only the reading of it.
ComBrevClientSessionUdpCtrlWin* ComBrevClientWndWin::GetUdpSession() const {
  MutexLock lock(udpMutex_);
  return udp_.get();
}

}  // namespace tuvo::kd103
