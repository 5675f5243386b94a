/*
 * Holds the settings, the pending request and the live state of one device, so that threads can
 * hand work to each other through it. Strings, alarm intervals and camera values share one mutex
 * and are handed out as copies, so no reader keeps a reference into the record. Port numbers and
 * serial and audio states are single values read without that mutex. Audio for the device passes
 * through a ring of fixed blocks under a lock of its own, and the stream hold has a third lock. An
 * index out of range is ignored by setters, while getters answer it with 0, false or an empty
 * string.
 */
#include "services/device-family/device/com_brev_unit_info.h"

#include <cstring>

#include "platform/clock/clock.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

const char* const kDefaultDeviceAddress = "192.168.20.80";
const char* const kDefaultDeviceUser = "admin";

namespace {
Mutex g_passwordMutex;
std::string g_defaultPassword;  // guarded by g_passwordMutex

// Writes the most significant byte first whatever the host's byte order: 512 becomes 0, 0, 2, 0.
// The caller provides room for four bytes.
void PutBigEndian(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}
}  // namespace

void SetDefaultDevicePassword(const std::string& password) {
  MutexLock lock(g_passwordMutex);
  g_defaultPassword = password;
}

std::string GetDefaultDevicePassword() {
  MutexLock lock(g_passwordMutex);
  return g_defaultPassword;
}

// The default password is copied here, so a later SetDefaultDevicePassword reaches only records
// constructed after it.
ComBrevUnitInfo::ComBrevUnitInfo()
    : ip_(kDefaultDeviceAddress), user_(kDefaultDeviceUser), password_(GetDefaultDevicePassword()) {}

void ComBrevUnitInfo::SetIp(const std::string& ip) {
  MutexLock lock(textMutex_);
  ip_ = ip;
}
std::string ComBrevUnitInfo::GetIp() const {
  MutexLock lock(textMutex_);
  return ip_;
}
void ComBrevUnitInfo::SetUserName(const std::string& user) {
  MutexLock lock(textMutex_);
  user_ = user;
}
std::string ComBrevUnitInfo::GetUserName() const {
  MutexLock lock(textMutex_);
  return user_;
}
void ComBrevUnitInfo::SetPassword(const std::string& password) {
  MutexLock lock(textMutex_);
  password_ = password;
}
std::string ComBrevUnitInfo::GetPassword() const {
  MutexLock lock(textMutex_);
  return password_;
}

void ComBrevUnitInfo::SetComPort(int32_t port, int32_t index) {
  if (index >= 0 && index < 2) comPorts_[index] = port;
}
int32_t ComBrevUnitInfo::GetComPort(int32_t index) const { return index >= 0 && index < 2 ? comPorts_[index].load() : 0; }

// Trigger and interval change under one lock, so GetAlarmTriggers cannot return a new trigger with
// its old interval.
void ComBrevUnitInfo::SetAlarmTrigger(int32_t index, const std::string& trigger, int32_t minIntervalMs) {
  if (index < 0 || index >= 8) return;
  MutexLock lock(textMutex_);
  alarmTriggers_[index] = trigger;
  alarmIntervals_[index] = minIntervalMs;
}

void ComBrevUnitInfo::GetAlarmTriggers(std::array<std::string, 8>& triggers, std::array<int32_t, 8>& intervals) const {
  MutexLock lock(textMutex_);
  triggers = alarmTriggers_;
  intervals = alarmIntervals_;
}

void ComBrevUnitInfo::SetRequest(const std::string& path, int32_t code) {
  {
    MutexLock lock(textMutex_);
    requestPath_ = path;
  }
  // Stored after the path, so the new code is not set while the old path is still in place.
  requestCode_ = code;
}
std::string ComBrevUnitInfo::GetRequest() const {
  MutexLock lock(textMutex_);
  return requestPath_;
}
void ComBrevUnitInfo::SetRequestText(const std::string& text) {
  MutexLock lock(textMutex_);
  requestText_ = text;
}
std::string ComBrevUnitInfo::GetRequestText() const {
  MutexLock lock(textMutex_);
  return requestText_;
}
void ComBrevUnitInfo::SetCameraRequestValues(int32_t first, int32_t second) {
  MutexLock lock(textMutex_);
  cameraValues_[0] = first;
  cameraValues_[1] = second;
}
void ComBrevUnitInfo::GetCameraRequestValues(int32_t* first, int32_t* second) const {
  // If either pointer is null, neither value is written.
  if (first == nullptr || second == nullptr) return;
  MutexLock lock(textMutex_);
  *first = cameraValues_[0];
  *second = cameraValues_[1];
}


void ComBrevUnitInfo::SetG711InState(int32_t index, int32_t state) {
  if (index == 0) g711InState_ = state;
}
int32_t ComBrevUnitInfo::GetG711InState(int32_t index) const { return index == 0 ? g711InState_.load() : 0; }
void ComBrevUnitInfo::SetSerialState(int32_t port, int32_t state) {
  if (port >= 0 && port < 2) serialStates_[port] = state;
}
int32_t ComBrevUnitInfo::GetSerialState(int32_t port) const {
  // 0 is also the answer for a port out of range, so a caller cannot tell that from a stored 0.
  return port >= 0 && port < 2 ? serialStates_[port].load() : 0;
}
void ComBrevUnitInfo::SetSerialPending(int32_t code, int32_t port) {
  if (port >= 0 && port < 2) serialPending_[port] = code;
}
int32_t ComBrevUnitInfo::GetSerialPending(int32_t port) const {
  return port >= 0 && port < 2 ? serialPending_[port].load() : 0;
}
void ComBrevUnitInfo::SetPositionName(const std::string& name, int32_t channel) {
  if (channel < 0 || channel >= 4) return;
  MutexLock lock(textMutex_);
  positionNames_[channel] = name;
}
std::string ComBrevUnitInfo::GetPositionName(int32_t channel) const {
  std::string name;
  PositionNameInto(channel, name);
  return name;
}
// Fills the caller's string, which lets a repeated call reuse its capacity; a channel out of range
// empties it, so no earlier name remains.
void ComBrevUnitInfo::PositionNameInto(int32_t channel, std::string& out) const {
  if (channel < 0 || channel >= 4) {
    out.clear();
    return;
  }
  MutexLock lock(textMutex_);
  out.assign(positionNames_[channel]);
}

void ComBrevUnitInfo::PutG711In(uint32_t stamp, const uint8_t* audio512, int32_t index) {
  if (index != 0 || audio512 == nullptr) return;
  MutexLock lock(ringMutex_);
  // When the ring is full the new block is dropped and the waiting ones stay untouched.
  if (ringCount_ >= kG711InMaxWaiting) return;
  // The index is wrapped just before use, so between calls it may equal kG711InSlots; GetG711In
  // treats its read index the same way.
  if (ringWrite_ >= kG711InSlots) ringWrite_ = 0;
  uint8_t* slot = ring_[ringWrite_].data();
  PutBigEndian(slot, 128);
  PutBigEndian(slot + 4, 512);
  PutBigEndian(slot + 8, stamp);
  // The audio follows the 12 header bytes, so a block fills 524 bytes; the caller's buffer must
  // hold at least 512.
  std::memcpy(slot + 12, audio512, 512);
  ++ringWrite_;
  ++ringCount_;
}

bool ComBrevUnitInfo::GetG711In(int32_t index, std::array<uint8_t, kG711InBlockBytes>& block) {
  if (index != 0) return false;
  MutexLock lock(ringMutex_);
  if (ringCount_ == 0) return false;
  --ringCount_;
  if (ringRead_ >= kG711InSlots) ringRead_ = 0;
  // Copied out under the lock, because the slot may be overwritten by PutG711In once it is counted
  // as free.
  block = ring_[ringRead_];
  ++ringRead_;
  return true;
}

int32_t ComBrevUnitInfo::GetG711InCount() const {
  MutexLock lock(ringMutex_);
  return ringCount_;
}

void ComBrevUnitInfo::SetStreamHold(uint8_t value) {
  MutexLock lock(holdMutex_);
  if (streamHold_ == 0 && value == 1) {
    // Edges add up only when GetStreamHold has cleared the flag between two calls with 1, since a
    // call with 0 resets the count. The 33rd such edge starts the hold period, during which
    // GetStreamHold leaves the flag set.
    if (++risingEdges_ > 32) {
      holdStart_ = static_cast<uint32_t>(Clock::TickMs());
      risingEdges_ = 0;
    }
  } else if (value == 0) {
    risingEdges_ = 0;
  }
  streamHold_ = value;
}

// Reading also changes state: once the hold period is over the flag is cleared, which makes the
// next SetStreamHold(1) count as a new edge.
uint8_t ComBrevUnitInfo::GetStreamHold() {
  MutexLock lock(holdMutex_);
  const uint32_t now = static_cast<uint32_t>(Clock::TickMs());
  // The unsigned difference stays right when the 32-bit tick count wraps: a start 10 ms before the
  // wrap and a reading 5 ms after it give 15.
  if (now - holdStart_ > kStreamHoldMs) streamHold_ = 0;
  return streamHold_;
}

}  // namespace tuvo
