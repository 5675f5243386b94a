/*
 * Passes audio blocks from one client session at a time, the talker, to a device's audio input,
 * with a copy to a loopback channel. START only notes the talker and the wish to reserve; a
 * periodic watch then moves the channel through reservation and connection, and Recv drops blocks
 * until it is connected. The channel's state is kept by the device window, and both the watch and
 * the client commands act on it. STOP, the end of the talker's session or the absence of any
 * session ends the talk.
 */
#include "services/device-family/objects/com_brev_service_object_g711_in_stream.h"

#include <vector>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/memory/base_memory_block.h"
#include "platform/clock/clock.h"
#include "framework/session/server/request_values.h"
#include "services/device-family/objects/stream_object_support.h"
#include "services/device-family/objects/wall_time_text.h"

namespace tuvo {
namespace {

constexpr int32_t kWatchCall = 1;
// Each watch call acts on the one state it read, so reserving and connecting take at least two
// calls after START.
constexpr int32_t kPeriodMs = 1000;
constexpr int32_t kLoopbackChannel = 12;

const ComBrevServiceObject::Identity kIdentity{ComBrevServiceObjectG711InStream::kClass,
                                               ComBrevServiceObjectG711InStream::kInterface, ".", true, kLogDebug, true};

// The payload of a client's block when it is exactly `size` bytes.
bool PayloadOfSize(TuvoMessage& message, int32_t size, std::vector<uint8_t>& out) {
  BaseMemoryBlock data;
  message.GetData(data);
  if (data.HasImplementation() && data.GetDataSize() > 0) {
    if (data.GetDataSize() != size || data.GetData() == nullptr) return false;
    out.assign(data.GetData(), data.GetData() + size);
    return true;
  }
  int64_t total = 0;
  for (int32_t i = 0; i < message.GetDataCount(); ++i) {
    BaseMemoryBlock part;
    total += message.GetDataAt(part, i).GetDataSize();
  }
  if (total != size) return false;
  out.clear();
  for (int32_t i = 0; i < message.GetDataCount(); ++i) {
    BaseMemoryBlock part;
    message.GetDataAt(part, i);
    if (part.GetData() != nullptr) out.insert(out.end(), part.GetData(), part.GetData() + part.GetDataSize());
  }
  // A part may report a size but give no pointer; it was counted in the total but not copied, and
  // this check catches it.
  return static_cast<int32_t>(out.size()) == size;
}

}  // namespace

// The warning times start at the present, so neither warning is written during the first notify
// interval.
ComBrevServiceObjectG711InStream::ComBrevServiceObjectG711InStream(int32_t nodeId, ObjectEnv env)
    : ComBrevServiceObjectOf(kIdentity, nodeId, std::move(env)),
      lastRefusalEventMs_(Clock::TickMs()),
      lastReserveErrorEventMs_(Clock::TickMs()),
      loopbackTime_(Clock::WallMs()),
      watch_(MakeTimer(kStreamTimerBelowNormal)) {}

// Only a lock that cannot be had makes this fail. Without a node id or a service name it succeeds
// but starts no watch, and a missing configuration is logged while the watch keeps running.
bool ComBrevServiceObjectG711InStream::OnStart() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamObjectTag)) return false;
  log_.Trace(kStreamObjectTag, BaseString(kClass), BaseString("Start"));
  const int32_t nodeId = GetNodeId();
  if (nodeId == 0 || GetServiceName().empty()) return true;
  watch_->Start(kWatchCall, kPeriodMs, kPeriodMs);
  UtilValues config = GetActiveConfig();
  if (!config.HasImplementation()) {
    log_.Fatal(kStreamObjectTag, BaseString(kClass), BaseString("GetActivePropertyInstance"));
  } else if (nodeId > 0) {
    const StreamChannelEntry entry = ReadStreamChannelEntry(config, nodeId);
    channelId_ = GetChannel();
    unitId_ = GetUnitId();
  }
  notifyIntervalMinutes_ = Env().setting("errorNotifyInterval", 1, 1, 60);
  return true;
}

void ComBrevServiceObjectG711InStream::ReportLockTimeout(const char* operation, int32_t tag, int32_t /*session*/) {
  if (tag == kTagSetValue) return;
  WriteMutexTimeout(log_, kLogDebug, kStreamObjectTag, BaseString(Where(operation)));
}

// Ends the talk only when the talker's own session goes. The talker is forgotten even if there is
// no device to tell.
bool ComBrevServiceObjectG711InStream::OnDeleteSession(int32_t number, bool wasThere) {
  if (number == talker_) {
    talker_ = -1;
    if (auto window = Device()) EndTalk(*window);
  }
  return wasThere;
}

// Only a connected channel needs a disconnect. Any other state becomes idle, for which the watch
// has no step, and a unit without a session keeps its state so that START stays refused. Repeated
// calls are expected: the watch makes one each time it finds no sessions.
void ComBrevServiceObjectG711InStream::EndTalk(ComBrevDevice& window) {
  const int32_t state = window.GetG711InState(unitId_, Index());
  if (state == kG711InConnected) {
    window.SetG711InState(unitId_, Index(), kG711InReleaseWanted);
    window.DisconnectG711In(unitId_, 0);
  } else if (state != kG711InNoSession) {
    window.SetG711InState(unitId_, Index(), kG711InIdle);
  }
}

// Without the lock or a device the message is left as it came and 0 is returned. DATA gets no
// reply even when it is dropped; the other commands have the message turned into an answer.
int32_t ComBrevServiceObjectG711InStream::Recv(TuvoMessage& message, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamObjectTag)) {
    WriteMutexTimeout(log_, kLogDebug, kStreamObjectTag, BaseString(Where("Recv")));
    return 0;
  }
  auto window = Device();
  if (!window) return 0;
  UtilValues request = message.GetValues();
  const int32_t session = LongValue(request, "/header/session").value_or(-1);
  const std::string command = CommandOf(request);
  if (command == "DATA") {
    // Only the talker's blocks, only while connected, only whole blocks.
    std::vector<uint8_t> audio;
    if (session != talker_ || window->GetG711InState(unitId_, Index()) != kG711InConnected ||
        !PayloadOfSize(message, kBlockBytes, audio)) {
      return kMessageNoReply;
    }
    const uint32_t stamp = static_cast<uint32_t>(
        std::strtoul(TextValue(request, "/param/stamp").value_or("0").c_str(), nullptr, 10));
    // The audio and the stamp were taken out beforehand because this call changes the message's
    // type and values.
    ForwardToLoopback(stamp, message);
    window->SendG711In(unitId_, channelId_, stamp, audio.data());
    return kMessageNoReply;
  }
  std::optional<std::string> answer;
  if (command == "START") {
    log_.Debug(session, BaseString(kClass), BaseString(command));
    const int32_t state = window->GetG711InState(unitId_, Index());
    // Refused: a unit without talk-back, a talk that stands, or another
    // session's talk.
    if (state == kG711InNoSession || state == kG711InConnected || (talker_ != -1 && talker_ != session)) {
      answer = "ERROR.START";
    } else {
      // OK.START means the request was noted, not that audio can flow. The same session may send
      // START again until the channel is connected.
      window->SetG711InState(unitId_, Index(), kG711InReserveWanted);
      talker_ = session;
      answer = "OK.START";
    }
  } else if (command == "STOP") {
    log_.Debug(session, BaseString(kClass), BaseString(command));
    // With no talker, STOP from any session succeeds; during a talk only the talker may end it.
    if (talker_ != -1 && session != talker_) {
      answer = "ERROR.STOP";
    } else {
      talker_ = -1;
      EndTalk(*window);
      answer = "OK.STOP";
    }
  } else if (command == "SET") {
    answer = "ERROR.SET";
  }
  ReplaceWithAnswer(message, kInterface, answer);
  return kMessageReply;
}

// Does nothing when the loopback object is missing. Recv still holds the lock here, so a slow
// receiver keeps the watch and other clients waiting.
void ComBrevServiceObjectG711InStream::ForwardToLoopback(uint32_t stamp, TuvoMessage& message) {
  TuvoServiceObject loopback = FindObject(ChannelNodeName(GetServiceName(), unitId_, kLoopbackChannel),
                                               "stream.audio.g711.out");
  if (!loopback.HasImplementation()) return;
  UtilValues values = message.GetValues();
  const std::string time = WallTimeText(loopbackTime_.Next(Clock::WallMs(), stamp));
  values.PutValue(PathText("/param/time"), UtilTypedValue(time.c_str(), 0, kMakeOwning));
  values.PutValue(PathText("/interface"), UtilTypedValue("stream.audio.g711.out", 0, kMakeOwning));
  message.SetType(kMessageDevice);
  loopback.Message(message, 0);
}

// Messages of other types are accepted and ignored; 0 is returned only when the lock cannot be
// had.
int32_t ComBrevServiceObjectG711InStream::Message(TuvoMessage& message, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamObjectTag)) {
    WriteMutexTimeout(log_, kLogDebug, kStreamObjectTag, BaseString(Where("Message")));
    return 0;
  }
  if (message.GetType() == kMessageDevice) FanOut(message);
  return 1;
}

// Each kind of warning has its own time, so one does not silence the other. With an interval of 5
// minutes and a last warning at 1000000, a call at 1300000 is still silent and one at 1300001
// writes.
void ComBrevServiceObjectG711InStream::WarnEvery(int64_t& lastMs, const char* key, const char* name) {
  const int64_t now = Clock::TickMs();
  if (lastMs + int64_t{notifyIntervalMinutes_} * 60000 >= now) return;
  lastMs = now;
  log_.Write(kLogWarn, unitId_, BaseString(key), BaseString(name), channelId_,
             BaseString(ChannelNodeName(GetServiceName(), unitId_, channelId_)), kStreamLiveNode);
}

bool ComBrevServiceObjectG711InStream::ThreadCall(int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamObjectTag)) {
    WriteMutexTimeout(log_, kLogDebug, kStreamObjectTag, BaseString(Where("ThreadCall")));
    return false;
  }
  auto window = Device();
  if (!window) return true;
  const int32_t state = window->GetG711InState(unitId_, Index());
  // This also covers a talk whose sessions have all gone without a STOP.
  if (CountSessions() == 0) {
    talker_ = -1;
    EndTalk(*window);
    return true;
  }
  switch (state) {
    case kG711InRefused:
      // The new state is acted on by the next call, which puts one period between a refusal and
      // the retry.
      window->SetG711InState(unitId_, Index(), kG711InReserveWanted);
      WarnEvery(lastRefusalEventMs_, "/string/service/com/g711InUnauthorized", "G711InUnauthorized");
      break;
    case kG711InReserveWanted:
      window->ReserveG711In(unitId_, 0);
      break;
    case kG711InFailed:
    case kG711InLost:
      // The talker is kept, so after a lost connection the talk is set up again without a new
      // START.
      window->SetG711InState(unitId_, Index(), kG711InReserveWanted);
      WarnEvery(lastReserveErrorEventMs_, "/string/service/com/g711InReserveError", "G711InReserveError");
      break;
    case kG711InReserved:
      window->ConnectG711In(unitId_, 0);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace tuvo
