#include "services/rec/service/rec_service_object_stream.h"

#include <algorithm>
#include <cstring>

#include "framework/base/lock/base_lock_convention.h"
#include "platform/clock/clock.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/server/request_values.h"
#include "services/rec/service/rec_control_interface.h"
#include "services/rec/service/rec_store_parts.h"
#include "services/rec-format/rec_clock.h"
#include "services/rec-format/ssa_time.h"

namespace tuvo::rec {
namespace {

enum StreamTag : int32_t {
  kStreamTagStep = 15,
  kStreamTagStart = 17,
  kStreamTagStop = 18,
  kStreamTagMessage = 19,
  kStreamTagRecv = 20,
  kStreamTagAddSession = 21,
  kStreamTagDeleteSession = 22,
  kStreamTagGetValue = 23
};

constexpr const char* kStreamName = "RecServiceObjectStream";

// A parameter as text, whether it came typed as a number or as text, into
// `text`; a received header field is read from its kept text.
bool AnyText(const UtilValues& values, const char* path, std::string& text) {
  const PathText at(path);
  switch (values.GetText(at, text)) {
    case kTypeString:
      return true;
    case kTypeLong:
      text = std::to_string(values.GetLong(at));
      return true;
    default:
      return false;
  }
}

UtilTimeStatistics Counter(const char* name) {
  UtilTimeStatistics counter(0, 0, kMakeOwning);
  counter.SetName(BaseString(name));
  return counter;
}

}  // namespace

RecServiceObjectStream::RecServiceObjectStream(int32_t argument)
    : TuvoServiceObject(ImplementationRole{}),
      fixedDate_(RecNow()),
      local_(log_, RecNow()),
      recvCount_(Counter("RecServiceObjectStream.recvCount")),
      dropCount_(Counter("RecServiceObjectStream.doropCount")),
      sendCount_(Counter("RecServiceObjectStream.sendCount")),
      insertErrorCount_(Counter("RecServiceObjectStream.insertErrorCount")) {
  log_.SetName(BaseString(kStreamName));
  init(argument);
}

RecServiceObjectStream::~RecServiceObjectStream() { Stop(); }

bool RecServiceObjectStream::init(int32_t id) {
  if (id <= 0) return false;
  UtilValues active = TuvoServiceObjectManager(0).GetActivePropertyInstance();
  if (!active.IsValid()) {
    log_.Fatal(0, BaseString(kStreamName), BaseString("GetActivePropertyInstance"));
    return false;
  }
  RecRecorderConfig read;
  configured_ = ReadRecorderConfig(active, id, log_, read);
  config_ = read;
  local_.SetThinned(config_.dataType == RecDataType::kJpeg && config_.channel.PreRecordConfigured());
  fixedDate_ = FixedDateFor(RecNow());
  return configured_;
}

bool RecServiceObjectStream::TakeLock(BaseMutexLock& lock, int32_t tag) {
  return LockOrReportIn(lock, lock_, log_, tag, kStreamName);
}

int64_t RecServiceObjectStream::FixedDateFor(int64_t now) const {
  // Without a stream nothing more can come; with one, everything up to its
  // newest item is final, and the rest after kFixLagMs at the latest.
  int64_t fixed = now - kPresentMarginMs;
  if (streamRate_ != 0) {
    const int64_t slack = config_.dataType == RecDataType::kG711 ? kSoundSlackMs : 0;
    fixed = std::clamp(newestItem_ - slack, now - kFixLagMs, now - kPresentMarginMs);
  }
  if (config_.channel.PreRecordConfigured()) fixed -= int64_t{config_.channel.preRecPeriod} * 1000;
  return fixed;
}

// --- start and stop ----------------------------------------------------------

bool RecServiceObjectStream::Start() {
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, kStreamTagStart)) return false;
  if (streamReleased_) return false;
  if (!stream_.HasImplementation()) stream_.Share(TuvoClientSessionStream(0, 0, kMakeShared));
  TuvoServiceObject self;
  MakeHandle(self);
  stream_.SetClient(self, 0);
  if (!config_.targetNode.empty()) {
    stream_.SetTarget(BaseString(config_.targetNode), BaseString(""), BaseString(""), kStreamTimeout, -1);
  }
  // Each received message keeps its header as sent, so that it is stored
  // as it came.
  stream_.SetRecvHeaderEncode(true);
  // Message takes the object lock; no holder of it waits for the session
  // (StopStream and the starts only record what is wanted, "/rec" goes out
  // from the flag sender or after the step's lock, Stop lets go of the lock
  // before it stops and exits): the pictures may come on the reading thread.
  stream_.SetClientOnReadingThread(true);
  return true;
}

bool RecServiceObjectStream::Stop() { return StopBy(Clock::TickMs() + kLogoutWaitMs); }

bool RecServiceObjectStream::StopBy(int64_t deadline) {
  TuvoClientSessionStream stream;
  {
    BaseMutexLock lock(lock_);
    if (!TakeLock(lock, kStreamTagStop)) return false;
    streamReleased_ = true;
    stream.Share(stream_);
    stream_.Reset();
    streamRate_ = 0;
  }
  // Outside the object lock: the session's threads may be delivering a
  // message to this recorder right now.
  if (const RecStoreParts store = RecStoreParts::Current(); store.flags) store.flags->Forget(this);
  if (stream.HasImplementation()) {
    // Only a stream that runs has a logout to wait for: one still
    // connecting would hold the stop up for nothing.
    const bool running = stream.WaitStarted(0);
    if (config_.dataType == RecDataType::kJpeg) stream.SetParameters(RecFlagParameters(false));
    if (!stream.StopStream())
      log_.Error(kStreamTagStop, BaseString("Error"), BaseString("m_streamSession.StopStream ()"));
    const int64_t left = running ? std::clamp<int64_t>(deadline - Clock::TickMs(), 0, kLogoutWaitMs) : 0;
    if (!stream.ExitTarget(static_cast<int32_t>(left)))
      log_.Error(kStreamTagStop, BaseString("Error"), BaseString("m_streamSession.ExitTarget ()"));
    // The session held this recorder as its client: the circle ends here.
    stream.SetClient(TuvoServiceObject(), 0);
  }
  stream.Reset();
  {
    // What the recorder still holds goes on to the writer, as the steps
    // would have handed it on: a stop loses none of it.
    BaseMutexLock lock(lock_);
    if (TakeLock(lock, kStreamTagStop)) {
      local_.Flush(INT64_MAX, [this](int64_t time, const BaseMemoryBlock& item) { HandOver(time, item); });
    }
  }
  local_.Clear();
  return true;
}

// --- the periodic step ---------------------------------------------------------

int32_t RecServiceObjectStream::GetStreamFrameRate() {
  const int32_t channel = requests_.GetChannelFrameRate(config_.channel);
  if (config_.channel.PreRecordConfigured() && channel < config_.channel.preRecFramerate) {
    return config_.channel.preRecFramerate;
  }
  return channel;
}

bool RecServiceObjectStream::ThreadCall(int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, kStreamTagStep)) return false;
  if (streamReleased_) return true;
  const int64_t now = RecNow();
  const int64_t tick = Clock::TickMs();
  StepStream(tick);
  StepRecordRate(now);
  StepPreRecord(now);
  // The fixed date told to the collection buffer covers only what has been
  // handed to it: the writer takes a span once every fixed date has passed
  // its end, and an item still held here then came too late for its file.
  fixedDate_ = FixedDateFor(RecNow());
  const int64_t droppedBefore = local_.Counts().dropped;
  local_.Flush(fixedDate_, [this](int64_t time, const BaseMemoryBlock& item) { HandOver(time, item); });
  for (int64_t n = local_.Counts().dropped - droppedBefore; n > 0; --n) dropCount_.In();
  if (steps_ % kRecRefreshSteps == 0 && streamRate_ != 0) UpdateRecParameter();
  ++steps_;
  if (!unsentFlag_ && !unsentStop_) return true;
  // SetParameters waits for the session's worker, which may be closing the
  // connection and so waiting for a delivery to Message, which needs the
  // object lock: sent without it.
  const std::optional<bool> on = unsentFlag_;
  const bool stop = unsentStop_;
  unsentFlag_.reset();
  unsentStop_ = false;
  TuvoClientSessionStream stream;
  stream.Share(stream_);
  lock.Unlock();
  if (stop) {
    // The device keeps marking the pictures as recorded until it is told
    // otherwise, and the session sends parameters only while its stream
    // runs: the flag goes first, from here, and a flag still waiting in the
    // flag sender must not follow the stop (with several streams ending at
    // once it came too late, and the mark stayed on the live pictures).
    if (const RecStoreParts store = RecStoreParts::Current(); store.flags) store.flags->Forget(this);
    stream.SetParameters(RecFlagParameters(false));
    stream.StopStream();
  } else {
    stream.SetParameters(RecFlagParameters(*on));
  }
  return true;
}

void RecServiceObjectStream::StepStream(int64_t tick) {
  const int32_t wanted = GetStreamFrameRate();
  if (wanted == streamRate_) return;
  // After a start that did not go out, the next try waits a little; the
  // step itself never waits.
  if (wanted != 0 && tick < nextStartTick_) return;
  streamRate_ = wanted;
  nextStartTick_ = 0;
  if (wanted == 0 && config_.dataType == RecDataType::kJpeg) {
    unsentStop_ = true;   // the flag and then the stop, after the lock
    return;
  }
  stream_.StopStream();
  if (wanted == 0) return;
  bool started = false;
  if (config_.dataType == RecDataType::kJpeg) {
    UtilValues parameters(0, kValuesTree, kMakeShared);
    parameters.PutValue(PathText("/realTime"), UtilTypedValue(false, 0, kMakeOwning));
    started = stream_.StartVideoStream(BaseString(kVideoInterface), wanted, -1, parameters);
  } else if (config_.dataType == RecDataType::kG711) {
    started = stream_.StartAudioStream(BaseString(kAudioInterface), -1, false, 8000);
  } else {
    // Without a data type there is nothing to try again until the rate changes.
    log_.Fatal(kStreamTagStep, BaseString(kStreamName), BaseString("ILLEGAL DATA TYPE"));
    log_.Error(kStreamTagStep, BaseString(kStreamName), BaseString("startStream Failed"),
               static_cast<int32_t>(config_.dataType));
    return;
  }
  if (!started) {
    log_.Error(kStreamTagStep, BaseString(kStreamName), BaseString("startStream Failed"),
               static_cast<int32_t>(config_.dataType));
    streamRate_ = 0;
    nextStartTick_ = tick + kStartRetryMs;
  }
}

void RecServiceObjectStream::UpdateRecParameter() {
  if (config_.dataType != RecDataType::kJpeg) return;
  int32_t status = kDiskNone;
  const RecStoreParts store = RecStoreParts::Current();
  const bool writing = recordRate_ != 0 && store.writer && store.writer->GetDiskStatus(status) == kRecOk &&
                       status == kDiskWriting;
  SendRecFlag(writing);
}

void RecServiceObjectStream::SendRecFlag(bool on) {
  const RecStoreParts store = RecStoreParts::Current();
  if (store.flags) {
    store.flags->Post(this, stream_, on);
  } else {
    unsentFlag_ = on;
  }
}

void RecServiceObjectStream::StepRecordRate(int64_t now) {
  const int32_t rate = requests_.GetChannelFrameRate(config_.channel);
  if (rate == recordRate_) return;
  log_.Debug(kStreamTagStep, BaseString(config_.targetNode), BaseString("mark rec-fr-change"), rate);
  recordRate_ = rate;
  UpdateRecParameter();
  int64_t at = now;
  local_.InsertMarker(at, "recLocal fr1 " + std::to_string(rate) + " ", -1);
}

void RecServiceObjectStream::StepPreRecord(int64_t now) {
  if (!requests_.IsPreRecordRequested(config_.channel)) return;
  requests_.ClearPreRecordRequests();
  log_.Debug(kStreamTagStep, BaseString(config_.targetNode), BaseString("mark p-r-start"));
  const std::string sequence = std::to_string(markerSequence_);
  int64_t start = now - int64_t{config_.channel.preRecPeriod} * 1000 - 10;
  local_.InsertMarker(start, "recLocal fr2 " + std::to_string(config_.channel.preRecFramerate) + " " + sequence + " ",
                      -1);
  int64_t end = now;
  local_.InsertMarker(end, "recLocal fr2 0 " + sequence + " ", 1);
  ++markerSequence_;
}

void RecServiceObjectStream::HandOver(int64_t time, const BaseMemoryBlock& item) {
  const RecStoreParts store = RecStoreParts::Current();
  if (store.buffer) store.buffer->Insert(config_.targetNode, time, item);
  sendCount_.In();
}

// --- received messages ------------------------------------------------------------

bool RecServiceObjectStream::MakeItem(TuvoMessage& message, BaseMemoryBlock& item) {
  BaseMemoryBlock header = message.GetHeader();
  BaseMemoryBlock payload = message.GetData();
  const int32_t headerSize = header.GetDataSize();
  const int32_t payloadSize = payload.GetDataSize();
  if (headerSize < 1 || headerSize > kMaxPartBytes) {
    log_.Error(kStreamTagMessage, BaseString("drop message "), BaseString("Illegal headder size "),
               headerSize);
    return false;
  }
  if (payloadSize < 1 || payloadSize > kMaxPartBytes) {
    log_.Error(kStreamTagMessage, BaseString("drop message "), BaseString("Illegal data size"), payloadSize);
    return false;
  }
  // The transport leaves room in front of the payload: the header goes
  // there and the payload's own block is the item, shared from here on by
  // the collection buffer and the writer (this recorder is the message's
  // last reader, so the block's window may move).
  uint8_t* const payloadData = payload.GetData();
  if (payloadData != nullptr && payloadData - payload.GetBuffer() >= headerSize) {
    std::memcpy(payloadData - headerSize, header.GetData(), static_cast<size_t>(headerSize));
    if (payload.SetData(payloadData - headerSize, headerSize + payloadSize)) {
      item.Share(payload);
      return true;
    }
  }
  // Without the room: the one copy of the message, header and payload into
  // one block.
  BaseMemoryBlock block(headerSize + payloadSize, kMakeShared);
  if (block.GetBuffer() == nullptr || block.GetBufferSize() < headerSize + payloadSize) {
    log_.Error(kStreamTagMessage, BaseString("drop message "), BaseString("MoveData error(headder) "),
               headerSize);
    return false;
  }
  std::memcpy(block.GetBuffer(), header.GetData(), static_cast<size_t>(headerSize));
  std::memcpy(block.GetBuffer() + headerSize, payload.GetData(), static_cast<size_t>(payloadSize));
  block.SetData(nullptr, headerSize + payloadSize);
  // Shared, not assigned: a handle's assignment copies the bytes.
  item.Share(block);
  return true;
}

int32_t RecServiceObjectStream::Message(TuvoMessage& message, int32_t /*argument*/) {
  UtilValues values = message.GetValues();
  const std::optional<std::string> error = TextValue(values, "/param/error");
  const std::optional<int32_t> length = LongValue(values, "/data/length");
  if (error || !length || *length <= 0) {
    // The session's own reports ("SERVICE NOT FOUND", "START ERROR") and
    // blank pictures carry nothing to record; an operator sees the first
    // report of each kind and the return of the pictures.
    if (error) NoteStreamError(*error);
    return kMessageNoReply;
  }
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, kStreamTagMessage)) return kMessageNoReply;
  if (!streamError_.empty()) {
    log_.Info(kStreamTagMessage, BaseString(config_.targetNode),
              BaseString("stream resumed after " + streamError_));
    streamError_.clear();
  }
  // The picture's own time; the clock only for a picture without one.
  int64_t time = 0;
  int64_t stamped = 0;
  if (AnyText(values, "/param/time", paramText_) && ParseTimeText(paramText_, stamped)) {
    time = stamped;
  } else {
    time = RecNow();
  }
  if (config_.dataType == RecDataType::kG711) {
    // A block repeated by the device service (after a reconnection) is
    // stored once.
    if (!AnyText(values, "/param/stamp", paramText_) || paramText_ == lastStamp_) return kMessageNoReply;
    lastStamp_ = paramText_;
  }
  BaseMemoryBlock item;
  if (!MakeItem(message, item)) return kMessageNoReply;
  newestItem_ = std::max(newestItem_, time);
  if (local_.InsertItem(time, item)) {
    recvCount_.In();
  } else {
    insertErrorCount_.In();
  }
  return kMessageNoReply;
}

void RecServiceObjectStream::NoteStreamError(const std::string& error) {
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, kStreamTagMessage) || error == streamError_) return;
  streamError_ = error;
  log_.Warn(kStreamTagMessage, BaseString(config_.targetNode), BaseString("stream error: " + error));
}

// --- control.rec ------------------------------------------------------------------

int32_t RecServiceObjectStream::Recv(TuvoMessage& message, int32_t /*argument*/) {
  UtilValues values = message.GetValues();
  const std::string command = CommandOf(values);
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, kStreamTagRecv) || TextValue(values, "/interface") != kControlRecInterface) {
    values.PutValue(PathText("/command"), UtilTypedValue(("ERROR." + command).c_str(), 0, kMakeOwning));
    return kMessageReplyError;
  }
  return RecvControl(message, requests_, config_.channel);
}

bool RecServiceObjectStream::AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) {
  if (interfaceName.Str() != kControlRecInterface) return false;
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, kStreamTagAddSession)) return false;
  if (!sessions_.Add(number, session)) return false;
  return requests_.Add(number);
}

bool RecServiceObjectStream::DeleteSession(int32_t number) {
  BaseMutexLock lock(lock_);
  if (!LockToLeaveOrReport(lock, lock_, log_, kStreamTagDeleteSession, kMutexTimeout, kStreamName)) return false;
  sessions_.Delete(number);
  return requests_.Remove(number);
}

// --- values ---------------------------------------------------------------------------

bool RecServiceObjectStream::GetTextValue(const std::string& name, std::string& value) {
  if (name == "targetNodeName") {
    value = config_.targetNode;
    return true;
  }
  if (name == "recordFixedDate") {
    value = rec::TimeText(fixedDate_);
    return true;
  }
  return false;
}

UtilTypedValue RecServiceObjectStream::GetValue(const BaseString& name) {
  BaseMutexLock lock(lock_);
  if (!TakeLock(lock, kStreamTagGetValue)) return UtilTypedValue(false, 0, kMakeOwning);
  std::string text;
  if (GetTextValue(name.Str(), text)) return UtilTypedValue(text.c_str(), 0, kMakeOwning);
  return UtilTypedValue(0, 0, kMakeOwning);
}

int32_t RecServiceObjectStream::GetStreamRate() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kStreamTagGetValue)) return 0;
  return streamRate_;
}

int32_t RecServiceObjectStream::GetRecordRate() { return recordRate_; }

}  // namespace tuvo::rec
