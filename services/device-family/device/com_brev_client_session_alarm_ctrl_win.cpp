/*
 * Turns the status blocks a unit pushes over TCP into alarm events on the service objects of its
 * channels. Worker thread events drive it: connect results, closes, received bytes, the retry
 * timer and the keep-alive message have a handler each, and state_ decides what most of them may
 * do. Received bytes pass through reader_ to Evaluate(), which compares each status with the
 * previous block's and with the unit's trigger; Report() then sends the alarms that the minimum
 * interval lets through. SetSessionInfo() has to run before the thread starts, because it fills
 * members the thread uses without a lock.
 */
#include "services/device-family/device/com_brev_client_session_alarm_ctrl_win.h"

#include <algorithm>
#include <cerrno>

#include "platform/clock/clock.h"
#include "framework/base/system/util_system_info.h"
#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/device/device_message_builder.h"

namespace tuvo {
namespace {

constexpr char kLogName[] = "ComBrevClientSessionAlarmCtrlWin";
constexpr char kInterface[] = "control.event";
constexpr char kDisconnectKey[] = "/string/service/com/alarmDisconnect";

}  // namespace

ComBrevClientSessionAlarmCtrlWin::ComBrevClientSessionAlarmCtrlWin(DeviceServiceContext* context)
    : ComBrevClientSessionWin(context, "dev.alarm"), lastKeepAlive_(Clock::TickMs()), lastErrorNotice_(Clock::TickMs()) {}

ComBrevClientSessionAlarmCtrlWin::~ComBrevClientSessionAlarmCtrlWin() = default;

bool ComBrevClientSessionAlarmCtrlWin::SetSessionInfo(const std::string& ip, int32_t port, int32_t unitId,
                                                      const std::string& serviceName, std::shared_ptr<ComBrevUnitInfo> unit) {
  alarmLog_.SetName(BaseString(kLogName));
  maxRecvSize_ = kReceiveBufferBytes;
  if (context_ != nullptr) {
    const std::string unitNode = serviceName + "[0]/unit[" + std::to_string(unitId) + "]";
    // The first channel with an event object leads to the unit's name, and the loop goes on only
    // while that name is empty. The name is used in the event log warnings alone.
    for (int32_t ch = 0; ch < kEvents && unitName_.empty(); ++ch) {
      if (!context_->GetServiceObject(unitNode + "/ch[" + std::to_string(ch) + "]", kInterface)) continue;
      unitName_ = context_->GetUnitName(serviceName, unitId);
    }
  }
  errorNotifyMinutes_ = UtilSystemInfo(0).GetRegValue("errorNotifyInterval", 1, 1, 60);
  const bool encoder = serviceName.find("tuvo.com.kd-109") != std::string::npos;
  // Pins and inputs share the per-event arrays, so their sum must not exceed kEvents: 4 + 4 = 8
  // fills them for an encoder, 2 + 1 = 3 leaves the rest unused.
  pins_ = encoder ? 4 : 2;
  inputs_ = encoder ? 4 : 1;
  return ComBrevClientSessionWin::SetSessionInfo(std::move(unit), ip, port, unitId, -1, serviceName);
}

bool ComBrevClientSessionAlarmCtrlWin::InitInstance() {
  if (!ComBrevClientSessionWin::InitInstance()) return false;
  if (unit_ != nullptr) {
    std::array<int32_t, kEvents> intervals{};
    unit_->GetAlarmTriggers(triggers_, intervals);
    // Evaluate() compares intervals as unsigned numbers. An interval of -1 would turn into
    // 4294967295 ms and hold back repeats for about 49 days, so negatives become 0, which holds
    // back nothing.
    for (int k = 0; k < kEvents; ++k) minIntervals_[k] = std::max(intervals[k], 0);
  }
  connect();
  return true;
}

void ComBrevClientSessionAlarmCtrlWin::ExitInstance() {
  // The timer goes first, so that a pending retry does not open a new connection during shutdown.
  worker_.ClearTimer();
  if (unit_ != nullptr && state_ != kStateIdle) Disconnect();
  ComBrevClientSessionWin::ExitInstance();
}

void ComBrevClientSessionAlarmCtrlWin::OnSessionMessage(const platform::WorkerMessage& message) {
  if (message.id == kWmNbrevSendHttp) OnKeepAlive(message.wParam, message.lParam);
}

std::string ComBrevClientSessionAlarmCtrlWin::UnitText() const {
  return unit_ != nullptr ? std::to_string(unitId_) : std::string("x");
}

void ComBrevClientSessionAlarmCtrlWin::connect() {
  // Retry timer, close handler and keep-alive all come through here; the check keeps a second
  // request from starting another connect while one is pending or up.
  if (state_ != kStateIdle) return;
  if (Connect()) state_ = kStateConnecting;
}

void ComBrevClientSessionAlarmCtrlWin::OnTimer() { connect(); }

void ComBrevClientSessionAlarmCtrlWin::Disconnect() {
  ComBrevClientSessionWin::Disconnect();
  alarmLog_.Info(unitId_, BaseString(kLogName), BaseString("Alarm Disconnect(" + UnitText() + ")"));
}

void ComBrevClientSessionAlarmCtrlWin::WarnDisconnect(int64_t error) {
  const std::string text = "Alarm Disconnect(" + UnitText() + ")[" + std::to_string(error) + "]";
  alarmLog_.Warn(0, BaseString(kDisconnectKey), BaseString(text), 0, BaseString(unitName_), 3);
}

void ComBrevClientSessionAlarmCtrlWin::OnClientSocketConnect(int64_t /*wParam*/, int64_t error) {
  if (error != 0) {
    // The failed socket goes, so that the retry starts with a new one.
    socket_.reset();
    state_ = kStateIdle;
    const int64_t now = Clock::TickMs();
    // Failures inside the interval are retried without a warning. With 1 minute, a notice at tick
    // 100000 silences those up to tick 160000. The constructor sets the first mark, so the first
    // minute of failures is silent too. Warnings about lost connections neither wait for this mark
    // nor move it.
    if (lastErrorNotice_ + int64_t{errorNotifyMinutes_} * 60000 < now) {
      WarnDisconnect(error);
      lastErrorNotice_ = now;
    }
    // OnTimer() calls connect(), which acts only because the state was set to idle above.
    worker_.SetTimer(kRetryMs);
    connectFailures_.fetch_add(1);  // counted once handled, for whoever waits on it
    return;
  }
  if (state_ != kStateConnecting) return;
  state_ = kStateConnected;
  blocksOfConnection_ = 0;
  // Every connection starts clean: its first block only records the statuses.
  reader_.Reset();
  for (auto& s : lastPin_) s.clear();
  for (auto& s : lastMotion_) s.clear();
  alarmLog_.Info(unitId_, BaseString(kLogName), BaseString("Alarm Connect(" + UnitText() + ")"));
}

void ComBrevClientSessionAlarmCtrlWin::OnClientSocketClose(int64_t /*wParam*/, int64_t error) {
  // A read that found the connection reset has already set the state to 0;
  // that loss is warned about as well.
  const bool lost = state_ == kStateConnected || state_ == kStateAwaitHeader || (state_ == kStateIdle && socket_);
  if (lost) WarnDisconnect(error);
  // `lost` had to be worked out before this call, as it depends on the state and socket of the old
  // connection. The connect() below does nothing unless the state is idle by then.
  Disconnect();
  // A device that closes before it sent a block is not hammered: it is
  // tried again after the connect retry time, every other one at once.
  if (blocksOfConnection_ == 0) {
    worker_.SetTimer(kRetryMs);
  } else {
    connect();
  }
}

int ComBrevClientSessionAlarmCtrlWin::OnKeepAlive(int64_t /*wParam*/, int64_t /*lParam*/) {
  if (state_ != kStateConnected || !socket_ || unit_ == nullptr) return 1;
  const int64_t now = Clock::TickMs();
  // Calls 10 s apart each send, while one 3 s after the last send is skipped and still returns 0.
  // The time is noted before sending, so a failed send also waits its 8 s.
  if (lastKeepAlive_ + kKeepAliveMs < now) {
    lastKeepAlive_ = now;
    const long n = socket_->Send("\r\n", 2);
    // Send() reports failure as a negative error number. Errors that do not mean a lost connection
    // are ignored, and the next keep-alive tries again.
    if (n < 0 && platform::IsConnectionLost(static_cast<int>(-n))) {
      // No close event follows a connection this side has ended: connect
      // again here.
      Disconnect();
      connect();
    }
  }
  return 0;
}

void ComBrevClientSessionAlarmCtrlWin::ProcessRecvData() {
  if (unit_ == nullptr) return;
  const int32_t n = ReadCount();
  // The dropped count is told before the block after a dropped one is
  // counted: whoever sees that block counted sees the drop too.
  reader_.Feed(std::string_view(reinterpret_cast<const char*>(ReadBytes()), static_cast<std::size_t>(n)),
               [this](std::string_view block) {
                 droppedBlocks_.store(reader_.Dropped());
                 Evaluate(block);
               });
  // Stored once more because a dropped block with no complete block after it never reaches the
  // callback.
  droppedBlocks_.store(reader_.Dropped());
  blockMemory_.store(reader_.Held());
}

// Event numbers run over the pins first, then the motion inputs: with 4 pins, pin 2 is event 1 and
// motion input 2 is event 4 + 2 - 1 = 5.
void ComBrevClientSessionAlarmCtrlWin::Evaluate(std::string_view block) {
  std::array<bool, kEvents> changed{};
  for (int32_t p = 1; p <= pins_; ++p) {
    const int32_t k = p - 1;
    std::string value = AlarmStatusValue(block, AlarmPinPrefix(p));
    std::string& last = lastPin_[static_cast<std::size_t>(p - 1)];
    // A pin raises an alarm only on the change to its trigger value. With trigger "1", the
    // statuses "0", "1", "1" raise one alarm, at the first "1". An empty trigger never matches,
    // since the value must not be empty.
    if (!value.empty() && value != last && !last.empty() && value == triggers_[k]) changed[k] = true;
    // Empty values are stored as well, so after a block without this status the next value is only
    // recorded: "0", nothing, "1" raises no alarm.
    last = std::move(value);
  }
  for (int32_t i = 1; i <= inputs_; ++i) {
    const int32_t k = pins_ + i - 1;
    std::string value = AlarmStatusValue(block, AlarmMotionPrefix(i));
    std::string& last = lastMotion_[static_cast<std::size_t>(i - 1)];
    // Motion raises an alarm with every block that reports it, not only on a change.
    if (!value.empty() && !last.empty() && value == triggers_[k]) changed[k] = true;
    last = std::move(value);
  }
  ++blocksOfConnection_;
  const auto now = static_cast<uint32_t>(Clock::TickMs());
  for (int32_t k = 0; k < pins_ + inputs_; ++k) {
    if (!changed[k]) continue;
    // Unsigned subtraction survives the 32-bit wrap: 704 - 4294967000 gives 1000 ms. alarmed_
    // marks whether a last tick exists at all. A pin change held back here is lost rather than
    // delayed, because its status is already recorded, whereas motion gets another chance with the
    // next block.
    if (alarmed_[k] && now - lastAlarmTick_[k] < static_cast<uint32_t>(minIntervals_[k])) continue;
    Report(k);
  }
  // Counted last, so whoever sees this block counted also sees its reports counted.
  blocks_.fetch_add(1);
}

void ComBrevClientSessionAlarmCtrlWin::Report(int32_t k) {
  alarmLog_.Debug(unitId_, BaseString(kLogName), BaseString("Alarm[" + std::to_string(k) + "]!!"));
  auto object = FindObject(UnitNode() + "/ch[" + std::to_string(k) + "]", kInterface);
  if (!object) {
    alarmLog_.Fatal(unitId_, BaseString(kLogName), BaseString("GetServiceObject"));
    // The tick stays untouched, so an alarm that found no object does not start the minimum
    // interval.
    return;
  }
  DeviceMessageBuilder m;
  object->Message(m.AlarmEvent().Get(), 0);
  lastAlarmTick_[k] = static_cast<uint32_t>(Clock::TickMs());
  alarmed_[k] = true;
  reports_.fetch_add(1);
}

}  // namespace tuvo
