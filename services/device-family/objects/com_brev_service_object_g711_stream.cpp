/*
 * Hands audio blocks from the unit to the registered sessions and, where the object owns the
 * device connection, keeps that connection in step with what the sessions ask for. Recv notes a
 * rate per session, and ResetStreamLocked turns the highest of them into a device request and a
 * running or stopped timer. Message passes blocks on and moves a counter, which ThreadCall
 * compares at each tick to notice that the blocks have stopped. Where both locks are needed, lock_
 * is taken before ratesLock_.
 */
#include "services/device-family/objects/com_brev_service_object_g711_stream.h"

#include "framework/base/lock/base_lock_convention.h"
#include "framework/session/server/request_values.h"
#include "services/device-family/objects/stream_object_support.h"
#include "services/device-family/objects/stream_rates.h"

namespace tuvo {
namespace {

// Subtracted from the channel number to give the index the device calls take: channel 10 becomes
// 0.
constexpr int32_t kAudioFromDevice = 10;

}  // namespace

G711OutStreamObject::G711OutStreamObject(const char* className, bool ownsDevice, int32_t nodeId, ObjectEnv env)
    : ComBrevServiceObject(Identity{className, kInterface, "::", true, kLogError, true}, nodeId, std::move(env)),
      ownsDevice_(ownsDevice),
      worker_(MakeTimer(kStreamTimerBelowNormal)) {}

bool G711OutStreamObject::OnStart() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamObjectTag)) return false;
  log_.Trace(kStreamObjectTag, BaseString(GetIdentity().className), BaseString("Start"));
  const int32_t nodeId = GetNodeId();
  if (nodeId == 0 || GetServiceName().empty()) return true;
  UtilValues config = GetActiveConfig();
  if (!config.HasImplementation()) {
    log_.Fatal(kStreamObjectTag, BaseString(GetIdentity().className), BaseString("GetActivePropertyInstance"));
    return true;
  }
  // With a negative node id the unit, channel and time-out keep their initial zeros.
  if (nodeId > 0) {
    const StreamChannelEntry entry = ReadStreamChannelEntry(config, nodeId);
    channelId_ = GetChannel();
    unitId_ = GetUnitId();
    notConnectSeconds_ = AudioNotConnectSeconds(entry.notConnectTimeoutMs);
  }
  return true;
}

void G711OutStreamObject::ReportLockTimeout(const char* operation, int32_t tag, int32_t session) {
  if (tag == kTagSetValue) return;
  WriteMutexTimeout(log_, kLogError, kStreamObjectTag, BaseString(Where(operation)), session);
}

void G711OutStreamObject::OnAddSession(int32_t number) {
  BaseMutexLock rates(ratesLock_);
  // A new session starts at 0, so it does not raise the highest rate until its START; emplace
  // leaves the rate of a number already present alone.
  if (rates.Lock(kStreamObjectTag)) rates_.emplace(number, 0);
}

bool G711OutStreamObject::OnDeleteSession(int32_t number, bool wasThere) {
  if (!wasThere) return false;
  BaseMutexLock rates(ratesLock_);
  bool removed = false;
  if (rates.Lock(kStreamObjectTag)) {
    removed = rates_.erase(number) == 1;
    // ResetStreamLocked takes ratesLock_ itself, so the table is released before that call, here
    // and in Recv.
    rates.Unlock();
  }
  if (removed && ownsDevice_) ResetStreamLocked();
  return removed;
}

int32_t G711OutStreamObject::Recv(TuvoMessage& message, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamObjectTag)) return 0;
  UtilValues request = message.GetValues();
  const int32_t session = LongValue(request, "/header/session").value_or(-1);
  const std::string command = CommandOf(request);
  BaseMutexLock rates(ratesLock_);
  if (!rates.Lock(kStreamObjectTag) || rates_.count(session) == 0) {
    log_.Debug(session, BaseString(GetIdentity().className), BaseString("no framerate map"));
    return kMessageNoReply;  // nothing is answered
  }
  std::optional<std::string> answer;
  if (command == "START" || command == "STOP") {
    log_.Debug(session, BaseString(GetIdentity().className), BaseString(command));
    // STOP keeps the entry at 0 instead of erasing it, so the session stays registered and can
    // START again.
    rates_[session] = command == "START" ? kStartedRate : 0;
    rates.Unlock();
    if (ownsDevice_) ResetStreamLocked();
    answer = "OK." + command;
  } else if (command == "SET") {
    rates.Unlock();
    log_.Debug(session, BaseString(GetIdentity().className), BaseString("SET"));
    answer = "ERROR.SET";
  }
  ReplaceWithAnswer(message, kInterface, answer);
  return kMessageReply;
}

int32_t G711OutStreamObject::Message(TuvoMessage& message, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamObjectTag)) {
    WriteMutexTimeout(log_, kLogError, kStreamObjectTag, BaseString(Where("Message")));
    return 0;
  }
  // Other message types are neither passed on nor counted, so they cannot hide an outage from the
  // watch.
  if (message.GetType() != kMessageDevice) return 1;
  FanOut(message);
  ++dataCounter_;
  return 1;
}

bool G711OutStreamObject::ResetStreamLocked() {
  int32_t highest = 0;
  {
    BaseMutexLock rates(ratesLock_);
    if (rates.Lock(kStreamObjectTag)) {
      for (const auto& [number, rate] : rates_) highest = std::max(highest, rate);
    }
  }
  if (auto window = Device()) {
    log_.Debug(highest, BaseString(Where("resetStream")), BaseString("resetG711Client"));
    // During a hold the device is asked for rate 0, but currentRate_ still follows the sessions.
    // The watch therefore keeps running, and its next time-out reads the hold again and can ask
    // for the real rate.
    const bool hold = window->GetStreamHold(unitId_) != 0;
    window->ResetG711Stream(unitId_, channelId_ - kAudioFromDevice, hold ? 0 : highest, hold ? 1 : 0);
  }
  // The device has already been told by now; only the timer is left as it is, so a second START
  // does not disturb the watch.
  if (currentRate_ == highest) {
    log_.Trace(kStreamObjectTag, BaseString(Where("resetStream")), BaseString("same framerate"));
    return true;
  }
  if (highest != 0) {
    if (currentRate_ != 0) worker_->Stop();
    currentRate_ = highest;
    // The rate is also the number of ticks per second: 15 gives a period of 66 ms.
    const int32_t period = 1000 / highest;
    return worker_->Start(0, period, period);
  }
  currentRate_ = 0;
  log_.Trace(kStreamObjectTag, BaseString(Where("resetStream")), BaseString("stop"));
  worker_->Stop();
  return true;
}

bool G711OutStreamObject::ResetStream() {
  BaseMutexLock lock(lock_);
  return lock.Lock(kStreamObjectTag) && ResetStreamLocked();
}

bool G711OutStreamObject::ThreadCall(int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamObjectTag)) {
    WriteMutexTimeout(log_, kLogError, kStreamObjectTag, BaseString(Where("ThreadCall")));
    return false;
  }
  auto window = Device();
  // A tick that arrives after the stop ends here, which also keeps the division below from
  // dividing by zero.
  if (!window || currentRate_ == 0) return true;
  // Only a difference matters, so the 8-bit counter may wrap from 255 to 0 and still show new
  // blocks.
  if (dataCounter_ != lastSeenCounter_) {
    outage_ = false;
    lastSeenCounter_ = dataCounter_;
    idleTicks_ = 0;
    return true;
  }
  ++idleTicks_;
  // Ticks become whole seconds, and the limit must be exceeded: at rate 15 with a limit of 5, tick
  // 89 still gives 5 and tick 90 gives 6, so the reconnect comes after about 6 seconds.
  if (idleTicks_ / static_cast<uint32_t>(currentRate_) <= notConnectSeconds_) return true;
  int32_t notify = 0;
  if (!outage_) {
    outage_ = true;
    notify = 1;
    // The JPEG stream object sets this value to 1 for the unit once pictures arrive, so nonzero is
    // reported as a lost device and zero as one not found.
    const bool delivered = window->GetNotFound(unitId_) != 0;
    log_.Write(kLogWarn, unitId_,
               BaseString(delivered ? "/string/service/com/disconnect" : "/string/service/com/notFound"),
               BaseString(delivered ? "Disconnect" : "NotFound"), channelId_,
               BaseString(ChannelNodeName(GetServiceName(), unitId_, channelId_)), kStreamLiveNode);
  }
  // Rate 0 goes out first, then ResetStreamLocked posts the wanted rate again. This repeats at
  // each time-out, while notify is 1 only for the first one of an outage.
  window->ResetG711Stream(unitId_, channelId_ - kAudioFromDevice, 0, notify);
  window.reset();
  ResetStreamLocked();
  idleTicks_ = 0;
  return true;
}

int32_t G711OutStreamObject::GetCurrentRate() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamObjectTag)) return 0;
  return currentRate_;
}

}  // namespace tuvo
