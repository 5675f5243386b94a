#include "services/device-family/objects/com_brev_service_object_jpeg_stream.h"

#include <algorithm>

#include "framework/base/lock/base_lock_convention.h"
#include "platform/clock/clock.h"
#include "framework/session/server/request_values.h"
#include "services/device-family/objects/stream_object_support.h"
#include "services/device-family/objects/stream_rates.h"

namespace tuvo {
namespace {

// A connected device session takes a new rate only when it connects again:
// this long is it left disconnected before the rate check posts the new rate.
constexpr int32_t kRateChangePauseMs = 100;
constexpr int64_t kRetryGraceMs = 500;
// How much earlier than a period a look may come and still count.
constexpr int64_t kLookSlackMs = 100;

// Every session is handed the one picture message: no transport writes into
// what it is given (each writes its session number in a prefix of its own),
// and the picture's command line comes made, so every reader sees the same
// values and nothing is copied per session.
const ComBrevServiceObject::Identity kJpegStreamIdentity{ComBrevServiceObjectJpegStream::kClass,
                                                         ComBrevServiceObjectJpegStream::kInterface, "::", true, kLogError,
                                                         false};

}  // namespace

ComBrevServiceObjectJpegStream::ComBrevServiceObjectJpegStream(int32_t nodeId, ObjectEnv env)
    : ComBrevServiceObjectOf(kJpegStreamIdentity, nodeId, std::move(env)),
      watchThread_(MakeTimer(kStreamTimerBelowNormal)),
      rateThread_(MakeTimer(kStreamTimerBelowNormal)) {}

ComBrevServiceObjectJpegStream::~ComBrevServiceObjectJpegStream() {
  watchThread_->End();
  rateThread_->End();
}

bool ComBrevServiceObjectJpegStream::SlowRatesAllowed() const { return Env().setting("under1Fps", 0, 0, 1) == 1; }

bool ComBrevServiceObjectJpegStream::OnStart() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamObjectTag)) return false;
  log_.Trace(kStreamObjectTag, BaseString(kClass), BaseString("Start"));
  const int32_t nodeId = GetNodeId();
  if (nodeId == 0 || GetServiceName().empty()) return true;
  rateThread_->Start(kRateCall, kPeriodMs, kPeriodMs);
  UtilValues config = GetActiveConfig();
  if (!config.HasImplementation()) {
    log_.Fatal(kStreamObjectTag, BaseString(kClass), BaseString("GetActivePropertyInstance"));
    return true;
  }
  const StreamChannelEntry entry = ReadStreamChannelEntry(config, nodeId);
  if (nodeId > 0) {
    channelId_ = GetChannel();
    unitId_ = GetUnitId();
    notConnectSeconds_ = PictureNotConnectSeconds(entry.notConnectTimeoutMs);
  }
  notEncodedText_ = entry.notEncodedText;
  return true;
}

void ComBrevServiceObjectJpegStream::ReportLockTimeout(const char* operation, int32_t tag, int32_t session) {
  if (tag == kTagSetValue) return;
  WriteMutexTimeout(log_, kLogError, kStreamObjectTag, BaseString(Where(operation)), session);
}

void ComBrevServiceObjectJpegStream::OnAddSession(int32_t number) {
  BaseMutexLock rates(ratesLock_);
  if (rates.Lock(kStreamObjectTag)) rates_.emplace(number, 0);
}

bool ComBrevServiceObjectJpegStream::OnDeleteSession(int32_t number, bool wasThere) {
  if (number == recSession_) {
    if (auto window = Device()) {
      window->SetJpegRec(unitId_, channelId_, false);
      recSession_ = 0;
    }
  }
  startedMs_.erase(number);
  if (!wasThere) return false;
  BaseMutexLock rates(ratesLock_);
  if (!rates.Lock(kStreamObjectTag) || rates_.erase(number) == 0) return false;
  rates.Unlock();
  ScheduleRateCheck(kPeriodMs);
  return true;
}

int32_t ComBrevServiceObjectJpegStream::Recv(TuvoMessage& message, int32_t /*argument*/) {
  UtilValues request = message.GetValues();
  const int32_t session = LongValue(request, "/header/session").value_or(-1);
  const std::string command = CommandOf(request);
  auto refuse = [&](const char* why) {
    log_.Error(kStreamObjectTag, BaseString(Where("Recv")), BaseString(why), session);
    ReplaceWithAnswer(message, kInterface, "ERROR." + command);
    message.SetType(kMessageDevice);
    return kMessageReplyError;
  };
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamObjectTag)) return refuse(kMutexTimeout);
  BaseMutexLock rates(ratesLock_);
  auto window = Device();
  if (!rates.Lock(kStreamObjectTag) || rates_.count(session) == 0 || !window) return refuse("no framerate map");

  std::optional<std::string> answer;
  std::optional<int32_t> answerRate;
  if (command == "START") {
    log_.Debug(kStreamObjectTag, BaseString(Where("Recv")), BaseString("START"), session);
    const std::optional<int32_t> asked = LongValue(request, "/param/rate");
    const int32_t rate = ClampPictureRate(asked.value_or(-1), SlowRatesAllowed());
    rates_[session] = rate;
    rates.Unlock();
    startedMs_[session] = Clock::TickMs();
    ScheduleRateCheck(deviceRate_ < rate ? 0 : kPeriodMs);
    awaitingFirstPicture_ = true;
    lastSeenCounter_ = pictureCounter_;
    idleTicks_ = 0;
    answer = "OK.START";
    answerRate = AnsweredPictureRate(asked, rate);
  } else if (command == "STOP") {
    log_.Debug(kStreamObjectTag, BaseString(Where("Recv")), BaseString("STOP"), session);
    rates_[session] = 0;
    rates.Unlock();
    ScheduleRateCheck(kPeriodMs);
    // A stop before any picture counts towards the unit's stream hold when
    // its session waited a period for one and the device gave none to
    // anybody meanwhile: a client that stops at once says nothing about the
    // device, and a burst of such clients used to start the hold and take
    // the pictures from every other client of the unit for 3 minutes.
    const int64_t now = Clock::TickMs();
    const auto started = startedMs_.find(session);
    const bool waited = started != startedMs_.end() && now - started->second >= kPeriodMs;
    const bool deviceQuiet = now - std::max(lastPictureMs_, lastArrivalMs_.load()) >= kPeriodMs;
    window->SetStreamHold(unitId_, awaitingFirstPicture_ && waited && deviceQuiet ? 1 : 0);
    startedMs_.erase(session);
    answer = "OK.STOP";
  } else if (command == "SET") {
    rates.Unlock();
    log_.Debug(kStreamObjectTag, BaseString(Where("Recv")), BaseString("SET"), session);
    if (const std::optional<bool> rec = BoolValue(request, "/param/rec")) {
      window->SetJpegRec(unitId_, channelId_, *rec);
      recSession_ = *rec ? session : 0;
    } else if (const std::optional<std::string> alarm = TextValue(request, "/param/alarm")) {
      window->SetJpegAlarm(unitId_, channelId_, *alarm);
    }
    answer = "OK.SET";
  }
  ReplaceWithAnswer(message, kInterface, answer, answerRate);
  log_.Debug(kStreamObjectTag, BaseString(Where("Recv")), BaseString("return TuvoMessage::RET_OK"), session);
  return kMessageReply;
}

int32_t ComBrevServiceObjectJpegStream::Message(TuvoMessage& message, int32_t /*argument*/) {
  if (message.GetType() == kMessageJpeg) {
    lastArrivalMs_.store(Clock::TickMs());
    arrivals_.fetch_add(1);
  }
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamObjectTag)) {
    WriteMutexTimeout(log_, kLogError, kStreamObjectTag, BaseString(Where("Message")));
    return 0;
  }
  const int32_t type = message.GetType();
  if (type != kMessageJpeg && type != kMessageDevice) return 1;
  if (type == kMessageJpeg && log_.GetLevel() >= kLogDebug) {
    log_.Debug(kStreamObjectTag, BaseString(Where("Message")), BaseString("TYPE_FRAME_DATA"));  // texts made only when written
  }
  FanOut(message);
  if (type == kMessageJpeg) {
    awaitingFirstPicture_ = false;
    lastPictureMs_ = Clock::TickMs();
    ++pictureCounter_;
  } else {
    UtilValues values = message.GetValues();
    const std::string error = TextValue(values, "/param/error").value_or("");
    // The device's refusal is its own report: no outage event after it.
    if (!notEncodedText_.empty() && error == notEncodedText_) {
      outage_ = true;
      foundReported_ = false;
    }
  }
  return 1;
}

void ComBrevServiceObjectJpegStream::ScheduleRateCheck(int32_t delayMs) {
  // A rate post put off by the pause goes out when the pause ends: not
  // earlier, and not a period later.
  if (pauseEndsMs_ != 0) delayMs = static_cast<int32_t>(std::max<int64_t>(0, pauseEndsMs_ - Clock::TickMs()));
  rateThread_->Restart(kRateCall, delayMs);
}

std::optional<int32_t> ComBrevServiceObjectJpegStream::HighestLocked() {
  BaseMutexLock rates(ratesLock_);
  if (!rates.Lock(kStreamObjectTag)) return std::nullopt;
  return HighestRequestedRate(rates_, SlowRatesAllowed());
}

bool ComBrevServiceObjectJpegStream::resetStream(int32_t notify) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamObjectTag)) {
    WriteMutexTimeout(log_, kLogError, kStreamObjectTag, BaseString(Where("resetStream")));
    return false;
  }
  return ResetStreamLocked(notify);
}

bool ComBrevServiceObjectJpegStream::ResetStreamLocked(int32_t notify) {
  const std::optional<int32_t> asked = HighestLocked();
  if (!asked) {
    // What the device was told is no longer sure (a caller may have just
    // stopped it): the periodic rate check tells it again.
    deviceRate_ = kRateUnknown;
    return false;
  }
  int32_t highest = *asked;
  if (Env().setting("useConfFramerate", 0, 0, 1) == 1 && highest != 0) highest = 1;
  if (auto window = Device()) {
    log_.Debug(kStreamObjectTag, BaseString(Where("resetStream")), BaseString("resetClient"), highest);
    const bool hold = window->GetStreamHold(unitId_) != 0;
    const int32_t rate = hold ? 0 : highest;
    // A new rate reconnects the device: the watch gives it a look's time.
    if (rate != deviceRate_) rateChangeMs_ = Clock::TickMs();
    if (rate != deviceRate_ && rate != 0 && deviceRate_ != 0) {
      // Disconnected now; the rate check after the pause posts the new rate.
      window->ResetJpegStream(unitId_, channelId_, 0, 0);
      deviceRate_ = 0;
      pausedNotify_ = notify;
      pauseEndsMs_ = Clock::TickMs() + kRateChangePauseMs;
      rateThread_->Restart(kRateCall, kRateChangePauseMs);
    } else {
      window->ResetJpegStream(unitId_, channelId_, rate, hold ? 1 : (notify | pausedNotify_));
      deviceRate_ = rate;
      pausedNotify_ = 0;
    }
  }
  if (currentRate_ == highest) {
    log_.Debug(kStreamObjectTag, BaseString(Where("resetStream")), BaseString("same framerate"), currentRate_);
    return true;
  }
  if (highest != 0) {
    if (currentRate_ > 0) watchThread_->Stop();
    currentRate_ = highest;
    log_.Debug(kStreamObjectTag, BaseString(Where("resetStream")), BaseString("framerate"), highest);
    rateStartMs_ = Clock::TickMs();
    return watchThread_->Start(kWatchCall, kPeriodMs, kPeriodMs);
  }
  currentRate_ = 0;
  log_.Debug(kStreamObjectTag, BaseString(Where("resetStream")), BaseString("stop"), 0);
  watchThread_->Stop();
  return true;
}

bool ComBrevServiceObjectJpegStream::ThreadCall(int32_t argument) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamObjectTag)) {
    WriteMutexTimeout(log_, kLogError, kStreamObjectTag, BaseString(Where("ThreadCall")));
    return false;
  }
  if (argument == kRateCall) {
    pauseEndsMs_ = 0;
    const std::optional<int32_t> highest = HighestLocked();
    if (highest && *highest != deviceRate_) {
      ResetStreamLocked(0);
      idleTicks_ = 0;
    }
    return true;
  }
  auto window = Device();
  if (!window || currentRate_ == 0) return true;
  Watch(*window);
  return true;
}

void ComBrevServiceObjectJpegStream::WriteDeliveryEvent(int32_t level, const char* key, const char* name) {
  log_.Write(level, unitId_, BaseString(key), BaseString(name), channelId_,
             BaseString(ChannelNodeName(GetServiceName(), unitId_, channelId_)), kStreamLiveNode);
}

void ComBrevServiceObjectJpegStream::Watch(ComBrevDevice& window) {
  // The last session is gone (the rate check that stops the watch is on its
  // way): nobody to reconnect for.
  if (HighestLocked().value_or(0) == 0) return;
  if (pictureCounter_ != lastSeenCounter_) {
    retryGap_.Succeeded();
    nextRetryMs_ = 0;
    if (!foundReported_) {
      foundReported_ = true;
      outage_ = false;
      window.SetNotFound(unitId_, 1);
      WriteDeliveryEvent(kLogInfo, "/string/service/com/found", "Found");
    }
    idleTicks_ = 0;
    lastSeenCounter_ = pictureCounter_;
    lastQuietLookMs_ = Clock::TickMs();
    return;
  }
  // A quiet look counts once a period: a call that comes early (a stop and
  // start of the timer once made one at once), counted, made time-outs and
  // "Disconnect" of a device that was only given no time.
  if (Clock::TickMs() - lastQuietLookMs_ < kPeriodMs - kLookSlackMs) return;
  lastQuietLookMs_ = Clock::TickMs();
  // A rate change in progress (the device disconnected for it and
  // reconnecting) is no quiet time of the device.
  if (Clock::TickMs() - rateChangeMs_ < kPeriodMs) return;
  ++idleTicks_;
  const uint32_t limit =
      notConnectSeconds_ + static_cast<uint32_t>(PictureWatchAllowanceSeconds(currentRate_, SlowRatesAllowed()));
  if (idleTicks_ > limit) {
    if (!outage_) {
      outage_ = true;
      foundReported_ = false;
      if (window.GetNotFound(unitId_) != 0) {
        WriteDeliveryEvent(kLogWarn, "/string/service/com/disconnect", "Disconnect");
      } else {
        WriteDeliveryEvent(kLogWarn, "/string/service/com/notFound", "NotFound");
      }
    }
    window.ResetJpegStream(unitId_, channelId_, 0, 1);
    ResetStreamLocked(0);
    idleTicks_ = 0;
    return;
  }
  const int64_t now = Clock::TickMs();
  if (now - rateStartMs_ > kRetryGraceMs && now >= nextRetryMs_ &&
      (currentRate_ > 1 || (currentRate_ == 1 && idleTicks_ > 1))) {
    window.ResetJpegStream(unitId_, channelId_, 0, 0);
    ResetStreamLocked(0);
    log_.Info(kStreamObjectTag, BaseString(Where("ThreadCall")), BaseString("connect retry"), unitId_);
    // A device that a reconnect did not bring back is given longer each time.
    nextRetryMs_ = now + retryGap_.Failed();
  }
}

int32_t ComBrevServiceObjectJpegStream::GetDeviceRate() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamObjectTag)) return 0;
  return deviceRate_;
}

int32_t ComBrevServiceObjectJpegStream::GetCurrentRate() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamObjectTag)) return 0;
  return currentRate_;
}

}  // namespace tuvo
