/*
 * Turns the multicast datagrams of one camera channel into JPEG messages for the sessions that
 * asked for a rate. Commands change rates_ under lock_, and ResetStreamLocked boils them down to
 * wanted_ plus a call to the worker; the worker alone compares wanted_ with joined_ and joins or
 * leaves the group. Recv puts datagrams into queue_, from which the worker drains them into the
 * assembler and fans out the result. Where both are needed, lock_ is taken before ratesLock_;
 * queueLock_ is held on its own, so a command or a fan-out under way does not hold up the receive
 * thread.
 */
#include "services/device-family/objects/com_brev_service_object_multicast_jpeg_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/time/base_time.h"
#include "platform/clock/clock.h"
#include "framework/session/server/request_values.h"
#include "services/device-family/objects/stream_object_support.h"
#include "services/device-family/objects/stream_rates.h"

namespace tuvo {
namespace {

// One tag serves both the log record and the lock request of a step. kTagCommand therefore also
// stands for the rates lock in ResetStreamLocked when a deleted session, not a command, led there.
enum MulticastTag : int32_t {
  kTagThreadCall = 5,
  kTagReceipt = 7,
  kTagCommand = 8,
  kTagStart = 10,
  kTagAdd = 12,
  kTagDelete = 13,
  kTagSet = 16,
  kTagDrain = 25,
  kTagAssembly = 26,
  kTagSendData = 27,
  kTagCheckTimeout = 28,
};
constexpr int32_t kAboveNormal = 1;
// Gives the datagrams of a burst a moment to queue up, so that one worker call can drain several.
constexpr int32_t kDatagramDelayMs = 2;
const BaseString kNoSource("");

constexpr ComBrevServiceObject::Identity kMulticastIdentity{.className = ComBrevServiceObjectMulticastJpegStream::kClass,
                                                   .interfaceName = ComBrevServiceObjectMulticastJpegStream::kInterface,
                                                   .joiner = ".",
                                                   .copyPerSession = true,
                                                   .sessionsByKind = true,
                                                   .tagAddSession = kTagAdd,
                                                   .tagDeleteSession = kTagDelete,
                                                   .tagSetValue = kTagSet};

// The service names whose cameras send camera-block datagrams.
bool SendsCameraBlocks(const std::string& service) {
  // A service not listed here is read as RTP: StartMulticast picks the assembler's family from
  // this answer alone.
  for (const char* name : {"tuvo.com.kd-107", "tuvo.com.kd-108", "tuvo.com.kd-105", "tuvo.com.kd-102"}) {
    if (service == name) return true;
  }
  return false;
}

}  // namespace

ComBrevServiceObjectMulticastJpegStream::ComBrevServiceObjectMulticastJpegStream(int32_t nodeId, ObjectEnv env)
    : ComBrevServiceObjectOf(kMulticastIdentity, nodeId, std::move(env)) {
  if (nodeId <= 0) return;  // the prototype and Clone
  lostLog_.SetName(BaseString("MulticastLostPacket"));
  // Only made here. The ticks start with the first nonzero rate, in StartStreamLocked, so a
  // channel nobody watches costs no worker calls.
  worker_ = Env().makeTimer(this, "ComBrevServiceObjectMulticastJpegStream.m_thread", kAboveNormal);
  socket_ = Env().makeMulticastSocket(this);
  queueLimit_ = Env().setting("multicastRecvBufferSize", 80, 20, 100);
  dropOnFull_ = Env().setting("multicastRecvBufferFullDeleteSize", 1, 0, 100);
  // Datagrams from anyone but the configured unit are not pictures of it.
  checkSource_ = Env().setting("multicastSourceCheck", 1, 0, 1) == 1;
}

ComBrevServiceObjectMulticastJpegStream::~ComBrevServiceObjectMulticastJpegStream() {
  // The worker first: it joins and leaves through the socket. Datagrams that
  // still arrive only queue up; the socket's end waits out a delivery.
  if (worker_) worker_->End();
  if (socket_) socket_->End();
}

void ComBrevServiceObjectMulticastJpegStream::ReportLockTimeout(const char* /*operation*/, int32_t tag,
                                                                int32_t /*session*/) {
  WriteMutexTimeout(log_, kLogError, tag, kNoSource, lock_.GetLockTag());
}

bool ComBrevServiceObjectMulticastJpegStream::OnSetValue(const std::string& name, const UtilTypedValue& value) {
  if (name == "position") {
    // A value without text clears the position, and later pictures then carry no /param/position.
    const char* text = value.GetStringPtr();
    position_ = text != nullptr ? text : "";
  }
  return true;
}

bool ComBrevServiceObjectMulticastJpegStream::OnStart() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStart)) return false;
  UtilValues config = GetActiveConfig();
  if (!config.HasImplementation()) {
    log_.Fatal(kTagStart, kNoSource, BaseString("GetActivePropertyInstance error"));
    return false;
  }
  const StreamChannelEntry entry = ReadStreamChannelEntry(config, GetNodeId());
  cameraName_ = entry.cameraName;
  unitIp_ = entry.unitIp;
  unitId_ = entry.unitId;
  channelId_ = entry.channelId;
  // A missing group or port is recorded but does not fail the start: the object keeps an empty
  // group or port 0 and still takes commands. If the join then fails, the ticks still lead to
  // blank pictures through CheckTimeout.
  if (!entry.multicastIp) log_.Fatal(kTagStart, kNoSource, BaseString("ip error"));
  if (!entry.multicastPort) log_.Fatal(kTagStart, kNoSource, BaseString("port error"));
  group_ = entry.multicastIp.value_or("");
  port_ = entry.multicastPort.value_or(0);
  return true;
}

std::string ComBrevServiceObjectMulticastJpegStream::NodeName() const {
  return ChannelNodeName(GetServiceName(), unitId_, channelId_);
}

// A new session enters with rate 0, so it does not affect the fastest rate until it sends START or
// SET. The entry is also its admission: HandleCommand answers ERROR to a session that has none. A
// number already in the map keeps its rate.
void ComBrevServiceObjectMulticastJpegStream::OnAddSession(int32_t number) {
  BaseMutexLock rates(ratesLock_);
  if (rates.Lock(kTagAdd)) rates_.emplace(number, 0);
}

bool ComBrevServiceObjectMulticastJpegStream::OnDeleteSession(int32_t number, bool wasThere) {
  // The recording mark goes with the session that last set it; otherwise pictures would stay
  // marked with nobody left to clear it. The alarm text has no such owner and stays until another
  // SET.
  if (number == recSession_) rec_ = false;
  if (!wasThere) return false;
  BaseMutexLock rates(ratesLock_);
  if (!rates.Lock(kTagDelete) || rates_.erase(number) == 0) return false;
  // ResetStreamLocked takes the rates lock itself, so it must be given up first. The entry has to
  // be gone by then too, or the departed session's rate would keep the group joined.
  rates.Unlock();
  ResetStreamLocked();
  return true;
}

int32_t ComBrevServiceObjectMulticastJpegStream::Recv(TuvoMessage& message, int32_t argument) {
  return argument == kDatagramArgument ? TakeDatagram(message) : HandleCommand(message);
}

// Reads the message header as the sender's sockaddr_in and compares only the IPv4 address, so the
// source port does not matter. With the check on, a header that is missing or too short, or a
// unitIp_ that is not a dotted IPv4 address, turns the datagram away.
bool ComBrevServiceObjectMulticastJpegStream::SenderAllowed(TuvoMessage& message) {
  if (!checkSource_) return true;
  BaseMemoryBlock header;
  message.GetHeader(header);
  if (!header.HasImplementation() || header.GetDataSize() < static_cast<int32_t>(sizeof(sockaddr_in)) ||
      header.GetData() == nullptr) {
    return false;
  }
  sockaddr_in from{};
  // Copied out because the header is a plain byte block, with no promise of the alignment a
  // sockaddr_in needs.
  std::memcpy(&from, header.GetData(), sizeof(from));
  in_addr unit{};
  return ::inet_pton(AF_INET, unitIp_.c_str(), &unit) == 1 && unit.s_addr == from.sin_addr.s_addr;
}

int32_t ComBrevServiceObjectMulticastJpegStream::TakeDatagram(TuvoMessage& message) {
  if (!SenderAllowed(message)) return kMessageNoReply;
  BaseMemoryBlock data;
  message.GetData(data);
  {
    BaseMutexLock lock(queueLock_);
    if (!lock.Lock(kTagReceipt)) {
      log_.Error(kTagReceipt, BaseString("ReadEvent"), BaseString("m_recvBuffer timeout"), queueLock_.GetLockTag());
      return kMessageNoReply;
    }
    // The test comes before the new datagram is added, so one more than the limit can wait. With a
    // limit of 80 and a drop count of 1, the datagram that finds 80 waiting makes it 81; the next
    // finds 81, drops the oldest and brings it back to 81.
    if (static_cast<int32_t>(queue_.size()) > queueLimit_) {
      for (int32_t i = 0; i < dropOnFull_ && !queue_.empty(); ++i) queue_.pop_front();
      ++fullCount_;
    } else if (fullCount_ > 0) {
      // Overflow is recorded once, when a datagram finds room again, with the number that had
      // found the queue full. A record for each of them would flood the log just when the worker
      // is behind.
      log_.Warn(kTagReceipt, kNoSource, BaseString("m_recvBuffer full"), fullCount_);
      fullCount_ = 0;
    }
    // With a drop count of 0 nothing is queued; a full queue would otherwise lose nothing above
    // and go on growing.
    if (dropOnFull_ > 0 && data.HasImplementation() && data.GetData() != nullptr) {
      queue_.emplace_back(data.GetData(), data.GetData() + data.GetDataSize());
    }
  }
  // Done after queueLock_ is released, so that the Drain it leads to does not find the lock still
  // held here.
  if (worker_) worker_->Restart(kDatagram, kDatagramDelayMs);
  return kMessageNoReply;
}

int32_t ComBrevServiceObjectMulticastJpegStream::HandleCommand(TuvoMessage& message) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagCommand)) {
    return kMessageReplyError;
  }
  UtilValues request = message.GetValues();
  if (!request.HasImplementation() || request.GetSizeOfChildlen(0) <= 0) {
    log_.Error(kTagCommand, kNoSource, BaseString("header is blank"));
  }
  const std::optional<int32_t> header = LongValue(request, "/header/session");
  const int32_t session = header.value_or(-1);
  const std::string command = CommandOf(request);
  // A missing session number is only logged here. The refusal comes from the lookup in rates_
  // below, where -1 has no entry unless a session was added under that number.
  if (session == -1) {
    log_.Error(kTagCommand, BaseString(command), BaseString("sessionNum is -1"));
    if (header) log_.Error(kTagCommand, kNoSource, BaseString("id is"), GetNodeId());
  }
  BaseMutexLock rates(ratesLock_);
  // A time-out on the rates lock and an unknown session get the same answer, for example
  // "ERROR.START", and change nothing.
  if (!rates.Lock(kTagCommand) || rates_.count(session) == 0) {
    log_.Error(kTagCommand, BaseString(kClass), BaseString("no framerate map"), session);
    ReplaceWithAnswer(message, kInterface, "ERROR." + command);
    return kMessageReplyError;
  }
  // Rates are limited as the device picture object limits them, so that
  // every rate has a picture period.
  const bool slowRates = Env().setting("under1Fps", 0, 0, 1) == 1;
  std::optional<std::string> answer;
  std::optional<int32_t> answerRate;
  if (command == "START") {
    const std::optional<int32_t> asked = LongValue(request, "/param/rate");
    // A START without a rate goes in as -1 and is limited like any other. The answer is worked out
    // from both the asked and the limited rate, so asked must stay empty rather than become -1.
    const int32_t rate = ClampPictureRate(asked.value_or(-1), slowRates);
    rates_[session] = rate;
    // Each branch gives up the rates lock before ResetStreamLocked, which takes it again to read
    // all the rates. lock_ stays held throughout, so no other command comes between the change and
    // its effect.
    rates.Unlock();
    ResetStreamLocked();
    answer = "OK.START";
    answerRate = AnsweredPictureRate(asked, rate);
  } else if (command == "STOP") {
    // The entry stays with rate 0 instead of being erased, so the same session can send START
    // again; erasing it would have that START refused.
    rates_[session] = 0;
    rates.Unlock();
    ResetStreamLocked();
    answer = "OK.STOP";
  } else if (command == "SET") {
    // Each parameter of a SET is optional and leaves its value alone when absent. Recording and
    // alarm exist once per object, so the last session to set them decides for all.
    if (const std::optional<int32_t> rate = LongValue(request, "/param/rate")) {
      rates_[session] = ClampPictureRate(*rate, slowRates);
      rates.Unlock();
      ResetStreamLocked();
    }
    if (const std::optional<bool> rec = BoolValue(request, "/param/rec")) {
      rec_ = *rec;
      recSession_ = session;
    }
    if (const std::optional<std::string> alarm = TextValue(request, "/param/alarm")) alarm_ = *alarm;
    answer = "OK.SET";
  }
  // A command other than the three above changes nothing and arrives here with an empty answer.
  ReplaceWithAnswer(message, kInterface, answer, answerRate);
  return kMessageReply;
}

int32_t ComBrevServiceObjectMulticastJpegStream::GetCurrentRate() {
  BaseMutexLock lock(lock_);
  // A lock time-out also gives 0, which the caller cannot tell from a stopped stream.
  if (!lock.Lock(kTagCommand)) return 0;
  return currentRate_;
}

// Works out the fastest rate and acts only when the stream goes between 0 and some rate. A change
// from 2 to 5 merely updates currentRate_, since the camera sends at its own pace and the group is
// joined already. The caller holds lock_ and must not hold ratesLock_.
void ComBrevServiceObjectMulticastJpegStream::ResetStreamLocked() {
  int32_t rate = 0;
  {
    BaseMutexLock rates(ratesLock_);
    if (rates.Lock(kTagCommand)) rate = FastestRateByPeriod(rates_);
  }
  if (rate == currentRate_) return;
  if (rate != 0) {
    if (currentRate_ == 0) StartStreamLocked(rate);
    currentRate_ = rate;
    return;
  }
  StopStreamLocked();
  currentRate_ = 0;
}

void ComBrevServiceObjectMulticastJpegStream::StartStreamLocked(int32_t rate) {
  // A negative rate stands for a period of that many seconds, which is added to the time-out: -5
  // gives 10000 + 5000 = 15000 ms. Without it, a slow picture could be late enough to count as an
  // outage.
  timeOutMs_ = rate > 0 ? kTimeOutMs : kTimeOutMs - 1000 * rate;
  if (!worker_) return;
  // Tried again at the next start if it failed; once it succeeds, the ticks are not started a
  // second time.
  if (!threadStarted_) threadStarted_ = worker_->Start(kTick, kPeriodMs, kPeriodMs);
  wanted_ = true;
  // The join itself is left to the worker, because joined_ and the assembler belong to its thread
  // and are used there without a lock.
  worker_->Restart(kJoin, 0);
}

void ComBrevServiceObjectMulticastJpegStream::StopStreamLocked() {
  wanted_ = false;
  if (worker_) worker_->Restart(kLeave, 0);
}

// Joining and leaving follow wanted_, not the argument, so whichever call comes first does the
// work and a quick START and STOP end in the state asked for last. A failed join leaves joined_
// false and is tried again at the next call. lock_ is held only to read wanted_, as the methods
// called below take it themselves.
bool ComBrevServiceObjectMulticastJpegStream::ThreadCall(int32_t argument) {
  bool wanted = false;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagThreadCall)) {
      return false;
    }
    wanted = wanted_;
  }
  if (wanted && !joined_) {
    joined_ = StartMulticast();
  } else if (!wanted && joined_) {
    socket_->Leave();
    joined_ = false;
  }
  if (joined_) {
    if (argument == kTick && CheckTimeout()) {
      // Leaving with wanted_ still set makes the next call join afresh, which renews the group
      // membership after a silence.
      socket_->Leave();
      joined_ = false;
      return true;
    }
    if (argument == kTick || argument == kDatagram) {
      Drain();
      AssembleAndSend();
    }
  } else if (wanted && argument == kTick) {
    CheckTimeout();
  }
  return true;
}

bool ComBrevServiceObjectMulticastJpegStream::StartMulticast() {
  std::string group;
  int32_t port = 0;
  {
    // Group and port are copied so that lock_ is not held during the join; commands would
    // otherwise wait for the network.
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagThreadCall)) return false;
    group = group_;
    port = port_;
    assembler_.SetFamily(SendsCameraBlocks(GetServiceName()) ? MulticastFamily::kCameraBlock : MulticastFamily::kRtp);
  }
  log_.Trace(kTagThreadCall, kNoSource, BaseString(group));
  assembler_.Reset();
  return socket_ && socket_->Join(group, port);
}

void ComBrevServiceObjectMulticastJpegStream::Drain() {
  assembler_.BeginDrain();
  for (;;) {
    std::vector<uint8_t> datagram;
    {
      // The lock is taken anew for each datagram and given up before parsing, so the receive
      // thread can add more in between. The loop ends when it finds the queue empty.
      BaseMutexLock lock(queueLock_);
      if (!lock.Lock(kTagDrain)) {
        log_.Error(kTagDrain, kNoSource, BaseString("m_recvBuffer timeout"), queueLock_.GetLockTag());
        return;
      }
      if (queue_.empty()) return;
      datagram = std::move(queue_.front());
      queue_.pop_front();
    }
    // Any queued datagram counts as a sign of life, even one the assembler cannot use. The
    // time-out thus measures silence on the group, not the lack of whole pictures.
    idleTicks_ = 0;
    assembler_.Add(datagram.data(), datagram.size());
  }
}

void ComBrevServiceObjectMulticastJpegStream::AssembleAndSend() {
  MulticastPictureAssembler::Result result = assembler_.Assemble();
  using Kind = MulticastPictureAssembler::Result::Kind;
  if (result.kind == Kind::kNothing) return;
  if (result.kind == Kind::kEmptyBlock) {
    log_.Error(kTagSendData, kNoSource, BaseString("m_dataBlocks get data error"));
  } else if (result.kind == Kind::kSizeError) {
    log_.Error(kTagSendData, kNoSource, BaseString("jpeg size error"), static_cast<int32_t>(result.total));
  } else {
    TuvoMessage picture(0, 0, kMakeShared);
    picture.SetType(kMessageJpeg);
    UtilValues values = picture.GetValues();
    values.PutValue(PathText("/interface"), UtilTypedValue(kInterface, 0, kMakeOwning));
    values.PutValue(PathText("/command"), UtilTypedValue("DATA", 0, kMakeOwning));
    values.PutValue(PathText("/param/time"),
                    UtilTypedValue(BaseString(LocalStandardTimeText(Clock::WallMs())), 0, kMakeOwning));
    values.PutValue(PathText("/data/length"), UtilTypedValue(result.declared, 0, kMakeOwning));
    BaseMemoryBlock block(result.declared, kMakeShared);
    if (block.GetBuffer() != nullptr && block.GetBufferSize() >= result.declared) {
      // The buffer was sized from declared while the copy takes picture.size(), so this relies on
      // the assembler giving a kPicture exactly its declared size.
      std::memcpy(block.GetBuffer(), result.picture.data(), result.picture.size());
      block.SetData(nullptr, result.declared);
      picture.SetData(block);
    }
    // Taken only after the picture is copied, so commands wait just for the labels and the
    // fan-out. Empty texts and a false rec are left out of the message rather than sent as empty
    // values.
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagSendData)) {
    } else {
      if (!cameraName_.empty()) values.PutValue(PathText("/param/camera"), UtilTypedValue(cameraName_.c_str(), 0, kMakeOwning));
      if (!position_.empty()) values.PutValue(PathText("/param/position"), UtilTypedValue(position_.c_str(), 0, kMakeOwning));
      if (rec_) values.PutValue(PathText("/param/rec"), UtilTypedValue(true, 0, kMakeOwning));
      if (!alarm_.empty()) values.PutValue(PathText("/param/alarm"), UtilTypedValue(alarm_.c_str(), 0, kMakeOwning));
      FanOut(picture);
    }
  }
  if (result.lostFrom) lostLog_.Debug(kTagAssembly, kNoSource, BaseString("lost frame"), *result.lostFrom);
  // Reached by each result but kNothing, so a picture with a size error also ends an outage. The
  // record is written for the first result ever and the first after an outage, not for each
  // picture.
  if (outage_ || !everReceived_) {
    log_.Write(kLogInfo, kTagAssembly, BaseString("/string/service/com/found"), BaseString("Found"), 0,
               BaseString(NodeName()), kStreamLiveNode);
    outage_ = false;
  }
  everReceived_ = true;
}

bool ComBrevServiceObjectMulticastJpegStream::CheckTimeout() {
  ++idleTicks_;
  // The default stands in when the lock is not had, so a busy object still notices a silent
  // camera.
  int32_t timeOutMs = kTimeOutMs;
  {
    BaseMutexLock lock(lock_);
    if (lock.Lock(kTagCheckTimeout)) timeOutMs = timeOutMs_;
  }
  // Ticks come a second apart, so 10000 ms means the tenth tick without a datagram and 15000 ms
  // the fifteenth.
  if (idleTicks_ < timeOutMs / 1000) return false;
  TuvoMessage blank(0, 0, kMakeShared);
  UtilValues values = blank.GetValues();
  values.PutValue(PathText("/interface"), UtilTypedValue(kInterface, 0, kMakeOwning));
  values.PutValue(PathText("/command"), UtilTypedValue("DATA", 0, kMakeOwning));
  values.PutValue(PathText("/param/blank"), UtilTypedValue(true, 0, kMakeOwning));
  // The text depends on whether anything was ever assembled: "Not found" for a camera not yet
  // heard, "Disconnect" for one that fell silent.
  values.PutValue(PathText("/param/error"), UtilTypedValue(everReceived_ ? "Disconnect" : "Not found", 0, kMakeOwning));
  if (!outage_) {
    log_.Write(kLogWarn, kTagCheckTimeout,
               BaseString(everReceived_ ? "/string/service/com/disconnect" : "/string/service/com/notFound"),
               BaseString(everReceived_ ? "Disconnect" : "Not found"), 0, BaseString(NodeName()), kStreamLiveNode);
    outage_ = true;
  }
  BaseMutexLock lock(lock_);
  if (lock.Lock(kTagCheckTimeout)) FanOut(blank);
  // Starts the count again, so in a lasting outage the next blank picture comes a full time-out
  // later and not at the next tick.
  idleTicks_ = 0;
  return true;
}

}  // namespace tuvo
