/*
 * Fetches JPEG pictures from one camera over UDP with a state machine run by a worker thread. The
 * owner's calls change settings under lock_ and post events, Recv queues datagrams, and ThreadCall
 * hands each event to the step for the current state. In frame mode each picture is requested,
 * received, closed with a frame-done command and followed by a pause that keeps the rate; in
 * stream mode one start command brings picture after picture. Pictures and error notices reach the
 * client after lock_ is released. Nothing runs until SetTargetAddress has started the worker.
 */
#include "services/com-brevlinks/stream/com_brev_client_session_stream_udp_jpeg.h"

#include <algorithm>
#include <cassert>

#include "framework/base/time/base_time.h"
#include "framework/base/lock/base_lock_convention.h"
#include "platform/clock/clock.h"
#include "framework/base/object/util_typed_value.h"
#include "framework/session/server/request_values.h"
#include "services/com-brevlinks/stream/camera_datagram.h"

namespace tuvo {
namespace {

using brevlinks::CameraDatagram;
using brevlinks::DatagramKind;
using brevlinks::ReadCameraDatagram;

constexpr const char* kInterface = "stream.video.jpeg";
constexpr int32_t kLockAttempts = 6;
constexpr int32_t kLockPauseMs = 5;
constexpr int32_t kLiveNode = 1;
constexpr uint16_t kStreamStart = 1;
constexpr uint16_t kStreamStop = 2;
constexpr uint16_t kStreamRefresh = 0;
constexpr int32_t kFrameRequestType = 3;
constexpr int32_t kStreamCommandType = 4;
constexpr int32_t kValueWord = 6;

enum Tag : int32_t {
  kTagThread = 10, kTagMessage = 11, kTagRecv = 12, kTagSetClient = 14, kTagSetTarget = 15, kTagStart = 18,
  kTagStop = 19, kTagSetParameters = 20,
};

// The head shared by pictures and error notices; the two differ only in what is added under /param
// and /data.
TuvoMessage NewData() {
  TuvoMessage message(0, 0, kMakeShared);
  message.SetType(kMessageDevice);
  UtilValues values = message.GetValues();
  values.PutValue(PathText("/interface"), UtilTypedValue(kInterface, 0, kMakeOwning));
  values.PutValue(PathText("/command"), UtilTypedValue("DATA", 0, kMakeOwning));
  return message;
}

TuvoMessage ErrorData(const char* text) {
  TuvoMessage message = NewData();
  UtilValues values = message.GetValues();
  values.PutValue(PathText("/param/blank"), UtilTypedValue(true, 0, kMakeOwning));
  values.PutValue(PathText("/param/error"), UtilTypedValue(text, 0, kMakeOwning));
  return message;
}

// Narrows a received datagram's block to its payload (shared, not copied).
BaseMemoryBlock Narrowed(BaseMemoryBlock block, const brevlinks::Payload& payload) {
  block.SetData(block.GetData() + payload.offset, static_cast<int32_t>(payload.length));
  return block;
}

}  // namespace

// The state steps run under lock_ and only collect their messages here, in order; ThreadCall
// delivers them once the lock is free.
struct ComBrevClientSessionStreamUdpJpeg::Outgoing {
  std::vector<TuvoMessage> messages;
};

ComBrevClientSessionStreamUdpJpeg::ComBrevClientSessionStreamUdpJpeg()
    : socket_(0, kTransportUdp, kMakeShared) {
  log_.SetName(BaseString(kClass));
  // The session is its own socket's client, which is how datagrams come to Recv. The buffer starts
  // at the frame-mode size and SetValue changes it together with the mode.
  socket_.SetClient(this, 0);
  socket_.SetRecvBufferSize(kFrameModeBuffer);
}

ComBrevClientSessionStreamUdpJpeg::~ComBrevClientSessionStreamUdpJpeg() { End(); }

void ComBrevClientSessionStreamUdpJpeg::End() {
  {
    MutexLock guard(threadMutex_);
    if (ended_) return;
    // Set before anything is torn down, so that a SetTargetAddress running at the same time cannot
    // start the worker again. A second End returns above, which lets the destructor call it after
    // an explicit one.
    ended_ = true;
  }
  // No datagram after this, then no worker: nothing reaches the client later.
  EndDetached(socket_);
  // The mutex was released while the socket was detached and is taken again for the thread. The
  // worker's steps do not take threadMutex_, so a call still running can finish.
  MutexLock guard(threadMutex_);
  if (threadStarted_) thread_.End();
  threadStarted_ = false;
}

// The low 32 bits of the tick count, which wrap about every 49.7 days. Pace therefore compares
// times by unsigned difference and not by size.
uint32_t ComBrevClientSessionStreamUdpJpeg::Now() const { return static_cast<uint32_t>(Clock::TickMs()); }

// Turns a rate into milliseconds between pictures. A positive rate is pictures per second: 5 gives
// 200, 15 gives 66, and anything above 1000 is held at 1. A negative rate is seconds per picture:
// -5 gives 5000, capped at one hour. Zero gives 100000; the result is never 0, so the remainders
// taken with it are defined.
uint32_t ComBrevClientSessionStreamUdpJpeg::PeriodOf(int32_t rate) {
  if (rate == 0) return 100000;
  if (rate > 0) return static_cast<uint32_t>(std::max(1000 / rate, 1));
  // -1000 * r in 64 bits: no overflow for any rate given.
  return static_cast<uint32_t>(std::min<int64_t>(-1000 * static_cast<int64_t>(rate), 3600000));
}

// --- the owner's calls -------------------------------------------------------

bool ComBrevClientSessionStreamUdpJpeg::SetClient(UtilLockedObject* client, int32_t number) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagSetClient)) {
    WriteMutexTimeout(log_, kLogError, kTagSetClient, BaseString(kClass));
    return false;
  }
  client_ = client;
  clientNumber_ = number;
  return true;
}

bool ComBrevClientSessionStreamUdpJpeg::SetTargetAddress(const std::string& address, int32_t port,
                                                         const std::string& node, const std::string& password) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagSetTarget)) {
    WriteMutexTimeout(log_, kLogError, kTagSetTarget, BaseString(kClass));
    return false;
  }
  log_.Debug(kTagSetTarget, BaseString(kClass), BaseString("<<CS.SetTargetAddress>>"));
  // The address is only left here for the worker, which opens the socket in Idle. Owner calls thus
  // do not touch the connection themselves.
  pendingAddress_ = address;
  pendingPort_ = port;
  node_ = node;
  codec_.SetPassword(password.c_str());
  MutexLock guard(threadMutex_);
  // The first address starts the worker; later calls find it running. After End it stays down,
  // whatever address is given.
  if (!threadStarted_ && !ended_) {
    threadStarted_ = thread_->Start(kEventTick, true, kTickMs, kTickMs);
    PostNow(kEventTarget);
  }
  return true;
}

bool ComBrevClientSessionStreamUdpJpeg::SetValue(const std::string& name, const UtilTypedValue& value) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagSetTarget)) return false;
  if (name == "modelCode") {
    modelCode_ = value.GetLong();
    return true;
  }
  if (name == "streamMode") {
    streamMode_ = value.GetBool();
    // The receive buffer follows the mode, so both change under the same lock.
    socket_.SetRecvBufferSize(streamMode_ ? kStreamModeBuffer : kFrameModeBuffer);
    return true;
  }
  return false;
}

bool ComBrevClientSessionStreamUdpJpeg::StartVideoStream(int32_t rate, int32_t offsetMs) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStart)) {
    log_.Error(kTagStart, BaseString(kClass), BaseString("StartVideoStream mutex timeout"));
    return false;
  }
  streaming_ = true;
  stopPending_ = false;  // a start after a stop cancels the stop not yet sent
  rate_ = rate;
  period_ = PeriodOf(rate);
  offset_ = static_cast<uint32_t>(std::max(offsetMs, 0));
  const uint32_t now = Now();
  // Requests sit on a grid of whole periods shifted by the offset, which lets sessions with
  // different offsets take turns. With period 200, offset 133 and now 10050, the grid point is
  // 10000 and next_ becomes 10333.
  next_ = offset_ + period_ + (now - now % period_);
  log_.Debug(kTagStart, BaseString("<<CS.StartVideoStream>>rate="), BaseString(""), rate);
  PostNow(kEventStart);
  return true;
}

bool ComBrevClientSessionStreamUdpJpeg::StopStream() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStop)) {
    log_.Error(kTagStop, BaseString(kClass), BaseString("StopStream mutex timeout"));
    return false;
  }
  log_.Debug(kTagStop, BaseString(kClass), BaseString("<<CS.StopStream>>"));
  // In frame mode this is enough: the picture under way is finished and Ready asks for no other. A
  // streaming camera goes on sending by itself, so there the worker is also woken to send the stop
  // command.
  streaming_ = false;
  stopPending_ = true;
  if (streamMode_) PostNow(kEventStop);
  return true;
}

bool ComBrevClientSessionStreamUdpJpeg::SetParameters(const UtilValues& parameters) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagSetParameters)) {
    log_.Error(kTagSetParameters, BaseString(kClass), BaseString("SetParameters mutex timeout"));
    return false;
  }
  if (const auto rate = LongValue(parameters, "/rate")) {
    rate_ = *rate;
    period_ = PeriodOf(rate_);
  }
  // next_ is left alone here: a new period counts from the next Pace, and a new offset only when
  // Pace has to realign the grid.
  if (const auto offset = LongValue(parameters, "/offset")) offset_ = static_cast<uint32_t>(std::max(*offset, 0));
  log_.Debug(kTagSetParameters, BaseString("<<CS.SetParameters>>rate="), BaseString(""), rate_);
  // A session waiting in Ready, perhaps for a long period, asks at once instead of sitting out the
  // old delay.
  if (state_ == State::kReady) PostNow(kEventStart);
  return true;
}

// --- the transport's deliveries ---------------------------------------------

int32_t ComBrevClientSessionStreamUdpJpeg::Recv(TuvoMessage& message, int32_t /*argument*/) {
  // Runs on the transport's side and does not take lock_, so datagrams are still queued while the
  // worker is busy with a step. Blocks without data are ignored.
  BaseMemoryBlock block = message.GetData();
  if (!block.HasImplementation() || block.GetDataSize() <= 0) return kMessageNoReply;
  uint64_t dropped = 0;
  {
    UniqueMutexLock guard(queueMutex_);
    if (queue_.size() > kQueueBound) {
      // The worker is behind: it is told to run, and given a moment.
      PostNow(kEventReceived);
      // The wait releases queueMutex_, which lets TakeDatagram make room. If none is made in time,
      // the oldest datagram is given up for the new one. As the test is "greater than", the queue
      // holds at most kQueueBound + 1 entries.
      Clock::WaitFor(queueRoom_, guard.Native(), kQueueWaitMs,
                     [&]() TUVO_REQUIRES(queueMutex_) { return queue_.size() <= kQueueBound; });
    }
    if (queue_.size() > kQueueBound) {
      log_.Warn(kTagRecv, BaseString("ReadEvent"), BaseString("m_recvBuffer full"),
                static_cast<int32_t>(queue_.size()));
      queue_.pop_front();
      dropped = 1;
    }
    queue_.push_back(std::move(block));
    // Handed over at once: a pause per datagram here capped a session at a
    // thousand datagrams a second, fewer than a fast large-picture stream
    // needs; a full queue holds the sender back instead (above). Posted
    // under the queue's lock, so that the worker's re-arm sees either the
    // datagram or this posting (see ThreadCall).
    PostNow(kEventReceived);
  }
  if (dropped != 0) {
    // Counted after the queue's lock is released, so the two mutexes are not held together.
    MutexLock guard(countersMutex_);
    counters_.queueDropped += dropped;
  }
  return kMessageNoReply;
}

int32_t ComBrevClientSessionStreamUdpJpeg::Message(TuvoMessage& /*message*/, int32_t /*argument*/) {
  log_.Debug(kTagMessage, BaseString(kClass), BaseString("Message"));
  return 1;
}

bool ComBrevClientSessionStreamUdpJpeg::TakeDatagram(BaseMemoryBlock& block) {
  MutexLock guard(queueMutex_);
  if (queue_.empty()) return false;
  block.Share(queue_.front());  // shared, not copied (a handle's assignment copies the bytes)
  queue_.pop_front();
  // Wakes a Recv waiting for room; that one checks the size again, so a wake-up that comes too
  // early does no harm.
  queueRoom_.notify_one();
  return true;
}

// Wakes the worker at once. This can displace a delayed event, but scheduledEvent_ and
// scheduledDue_ stay as they are, and ThreadCall arms that event again.
void ComBrevClientSessionStreamUdpJpeg::PostNow(int32_t event) { thread_->Restart(true, event, -1); }

// Notes the event and its due time besides arming the thread, so it can be restored after another
// wake-up. There is one such event at a time: a new call replaces the one before.
void ComBrevClientSessionStreamUdpJpeg::Schedule(int32_t event, int32_t delayMs) {
  scheduledEvent_ = event;
  scheduledDue_ = Clock::TickMs() + delayMs;
  thread_->Restart(false, event, delayMs);
}

// --- the worker --------------------------------------------------------------

bool ComBrevClientSessionStreamUdpJpeg::ThreadCall(int32_t event) {
  Outgoing out;
  UtilLockedObject* client = nullptr;
  int32_t number = 0;
  {
    BaseMutexLock lock(lock_);
    // A timed-out attempt pauses before the next one (not the usual retry
    // at once): the camera's worker has always done so.
    const bool had = LockOrReportWithPausedRetries(lock, lock_, log_, kTagThread, kClass, kLockAttempts, kLockPauseMs);
    if (!had) return false;
    // The event has fired and must not be armed again below. -1 means that nothing is pending; a
    // step may schedule the next event.
    if (event == scheduledEvent_) scheduledEvent_ = -1;
    switch (state_) {
      case State::kIdle: Idle(event, out); break;
      case State::kReady: Ready(event, out); break;
      case State::kWaitReply: WaitReply(event, out); break;
      case State::kReceive: Receive(event, out); break;
      case State::kFrameDone: FrameDone(event, out); break;
    }
    if (scheduledEvent_ >= 0) {
      // Only the time still left is armed: an event set for 1000 ms and interrupted after 300 gets
      // 700. One already overdue gets 0.
      const int64_t left = std::max<int64_t>(scheduledDue_ - Clock::TickMs(), 0);
      // The thread keeps one restart: a datagram that came during this call
      // posted its wake-up before this re-arm, which would replace it, and a
      // reply on time would wait for its own time-out. Such a datagram is
      // taken at once instead; that call re-arms the event afterwards.
      MutexLock guard(queueMutex_);
      if (queue_.empty() || state_ == State::kIdle) {
        thread_->Restart(false, scheduledEvent_, static_cast<int32_t>(left));
      } else {
        PostNow(kEventReceived);
      }
    }
    // Copied under the lock, since SetClient may change both while the messages are being
    // delivered.
    client = client_;
    number = clientNumber_;
  }
  // Outside the lock: the client may call back into the session.
  for (TuvoMessage& message : out.messages) {
    if (client != nullptr) client->Message(message, number);
  }
  return true;
}

void ComBrevClientSessionStreamUdpJpeg::Idle(int32_t event, Outgoing& out) {
  if (event != kEventTick && event != kEventTarget && event != kEventStart) return;
  if (pendingAddress_.empty() || pendingPort_ < 1) return;
  activeAddress_ = pendingAddress_;
  activePort_ = pendingPort_;
  // On failure the pending address stays in place and the state stays Idle, so a later tick tries
  // again.
  if (!socket_.InitSocket(BaseString(activeAddress_), activePort_, 0)) {
    log_.Error(0, BaseString(kClass), BaseString("InitSocket Error"));
    return;
  }
  pendingAddress_.clear();
  SetState(State::kReady);
  // The start event has been used up by opening the socket, so the first request is sent here and
  // does not wait for another event.
  if (event == kEventStart) Ready(event, out);
}

void ComBrevClientSessionStreamUdpJpeg::ClearPages() { pages_.Clear(); }

void ComBrevClientSessionStreamUdpJpeg::SetState(State to) {
  // With NDEBUG defined the check is gone and the state is set regardless, so a new path between
  // states needs its pair in IsTransition.
  assert(IsTransition(state_, to) && "a state change the transition list does not have");
  state_ = to;
}

void ComBrevClientSessionStreamUdpJpeg::Ready(int32_t event, Outgoing& /*out*/) {
  if (event == kEventReceived) {
    // Stragglers of an answer already given up: they ask for nothing, so
    // the pacing of the requests holds.
    BaseMemoryBlock block;
    while (TakeDatagram(block)) {
    }
    return;
  }
  if (!streaming_) return;
  // A retry asks for the same frame number again; every other event that gets here moves on to the
  // next one.
  if (event != kEventRetry) ++frame_;
  ClearPages();
  keepAlive_ = Clock::TickMs();
  SetState(State::kWaitReply);
  // Armed before the send, so a request that could not be sent is only logged here and then
  // handled like one without an answer.
  Schedule(kEventTimeout, kReplyTimeoutMs);
  ++sequence_;
  BaseMemoryBlock request =
      streamMode_ ? codec_.MakeCommand(sequence_, kStreamCommandType) : codec_.MakeCommand129(sequence_, frame_);
  if (streamMode_) codec_.SetParam(request, kStreamCommandType, kValueWord, kStreamStart);
  {
    MutexLock guard(countersMutex_);
    ++counters_.requests;
  }
  TuvoMessage message(0, 0, kMakeShared);
  message.SetData(request);
  if (!request.HasImplementation() || !socket_.Send(message)) {
    log_.Error(0, BaseString(kClass),
               BaseString(streamMode_ ? "getStreamCommand Send Error" : "getFrameCommand Send Error"));
  }
}

void ComBrevClientSessionStreamUdpJpeg::WaitReply(int32_t event, Outgoing& out) {
  if (event != kEventReceived) {
    // No reply came.
    const int32_t n = retry_;
    // Decides between a camera that had answered before and one that never acknowledged a request.
    const char* lost = found_ ? "DISCONNECT" : "NOT FOUND";
    // retry_ is read before Fail raises it: counts 0, 1 and 2 are repeated after 1 ms, later ones
    // after a second. From kLostAfter on the client is also told, while the log entry is written
    // only when that count is reached.
    if (n < 3) {
      Fail(1, nullptr, 0, out);
    } else if (n < kLostAfter) {
      Fail(1000, nullptr, 0, out);
    } else {
      if (n == kLostAfter) {
        if (found_) {
          log_.Write(kLogWarn, 0, BaseString("/string/service/com/disconnect"), BaseString("Disconnect"), 0,
                     BaseString(node_), kLiveNode);
        } else {
          log_.Write(kLogWarn, 0, BaseString("/string/service/com/notFound"), BaseString("Not found"), 0,
                     BaseString(node_), kLiveNode);
        }
        lostReported_ = true;
      }
      Fail(1000, lost, 0, out);
    }
    return;
  }
  BaseMemoryBlock block;
  // Datagrams that do not answer the current request are passed over. If none does, the state and
  // the pending time-out stay as they are and the wait goes on.
  while (TakeDatagram(block)) {
    const CameraDatagram d = ReadCameraDatagram(BytesOf(block));
    if (d.kind == DatagramKind::kGarbage) {
      MutexLock guard(countersMutex_);
      ++counters_.garbage;
      continue;
    }
    if (d.kind == DatagramKind::kAck && d.sequence == sequence_) {
      log_.Debug(0, BaseString(kClass), BaseString("recv ack"), d.status);
      switch (d.status) {
        case 1:
          // Closes the earlier loss report, so the log shows one "found" for a loss that was
          // announced.
          if (lostReported_) {
            log_.Write(kLogInfo, 0, BaseString("/string/service/com/found"), BaseString("Found"), 0,
                       BaseString(node_), kLiveNode);
            lostReported_ = false;
          }
          found_ = true;
          retry_ = 0;
          SetState(State::kReceive);
          Receive(kEventReceived, out);  // what is queued behind the acknowledgement
          return;
        case 2:
        case 4:
          // Statuses 2 and 4 are first retried quietly after kBusyRetryMs, without a message to
          // the client. Only when retry_ has reached kBusyRetries does Fail take over.
          if (retry_ < kBusyRetries) {
            ++retry_;
            SetState(State::kReady);
            Schedule(kEventRetry, kBusyRetryMs);
          } else {
            Fail(1000, "camera busy", d.status, out);
          }
          return;
        case 0: Fail(5000, "camera error 0", d.status, out); return;
        case 3: Fail(5000, "password error", d.status, out); return;
        // Passed on only after repeated failures: with retry_ from 0 to 3 the text is null and the
        // client hears nothing.
        case 5: Fail(1000, retry_ > 3 ? "compression error" : nullptr, d.status, out); return;
        case 6: Fail(5000, "MPEG MODE", d.status, out); return;
        case 7: Fail(5000, "multicast MODE", d.status, out); return;
        case 101: Fail(1000, "init camera", d.status, out); return;
        case 102: Fail(1000, "warming up", d.status, out); return;
        default: Fail(5000, "camera error", d.status, out); return;
      }
    }
    // A header with the request's sequence stands in for an acknowledgement that has not been
    // seen. It is already off the queue, so it has to be stored here; Receive only gets what
    // follows.
    if (d.kind == DatagramKind::kHeader && d.sequence == sequence_) {
      ClearPages();
      pictureSequence_ = d.sequence;
      pages_.StoreHeader(Narrowed(block, d.payload), static_cast<int64_t>(d.payload.length));
      log_.Debug(0, BaseString(kClass), BaseString("recv jpeg header"));
      retry_ = 0;
      SetState(State::kReceive);
      Receive(kEventReceived, out);
      return;
    }
  }
}

// Common end of a failed attempt: back to Ready with a delayed retry. Long outages slow the
// retries down: a delay of 1000 ms becomes 2000 from the 61st failure in a row and 10000 from the
// 3601st.
void ComBrevClientSessionStreamUdpJpeg::Fail(int32_t delayMs, const char* text, int32_t status, Outgoing& out) {
  ++retry_;
  if (retry_ > 3600) {
    delayMs *= 10;
  } else if (retry_ > 60) {
    delayMs *= 2;
  }
  // Only the first failure of a row is logged here, which keeps a long outage from filling the
  // log; the client gets the text every time there is one.
  if (retry_ == 1) {
    if (text != nullptr) {
      log_.Warn(0, BaseString(kClass), BaseString(text), status);
    } else {
      log_.Debug(0, BaseString(kClass), BaseString("Ack error"));
    }
  }
  SetState(State::kReady);
  Schedule(kEventRetry, delayMs);
  if (text != nullptr) out.messages.push_back(ErrorData(text));
}

void ComBrevClientSessionStreamUdpJpeg::Receive(int32_t event, Outgoing& out) {
  if (event == kEventStop) {
    // A start that came after the stop has cleared the flag; the late event is then ignored and
    // the stream goes on.
    if (stopPending_) {
      SetState(State::kReady);
      if (streamMode_) SendStream(kStreamStop);
      stopPending_ = false;
    }
    return;
  }
  // The time-out or another wake-up ends the wait for this picture, and its missing pages are
  // given up.
  if (event != kEventReceived) {
    FollowUp();
    return;
  }
  BaseMemoryBlock block;
  // The state is tested each round because completing a picture can leave Receive; what is still
  // queued then belongs to the next state.
  while (state_ == State::kReceive && TakeDatagram(block)) {
    const CameraDatagram d = ReadCameraDatagram(BytesOf(block));
    if (d.kind == DatagramKind::kGarbage) {
      MutexLock guard(countersMutex_);
      ++counters_.garbage;
      continue;
    }
    if (d.kind != DatagramKind::kHeader && d.kind != DatagramKind::kBlock) continue;
    // In frame mode everything belonging to the picture carries the request's sequence, so
    // leftovers of earlier requests drop out. A stream cannot be checked this way, because its
    // refresh commands raise sequence_ while pictures keep coming.
    if (!streamMode_ && d.sequence != sequence_) continue;
    if (d.kind == DatagramKind::kHeader) {
      // A header always begins a picture: what a lost datagram left of the
      // one before is not mistaken for pages of this one.
      ClearPages();
      pictureSequence_ = d.sequence;
      pages_.StoreHeader(Narrowed(block, d.payload), static_cast<int64_t>(d.payload.length));
      log_.Debug(0, BaseString(kClass), BaseString("recv jpeg header"));
      continue;
    }
    // The pages of a picture carry its header's sequence: after a lost
    // header, the next picture's pages must not complete the one before.
    if (streamMode_ && (!pages_.HasHeader() || d.sequence != pictureSequence_)) continue;
    const int64_t length = static_cast<int64_t>(d.payload.length);
    using Added = brevlinks::PicturePages<BaseMemoryBlock>::Added;
    const Added added = pages_.AddBlock(d.page, d.pages, Narrowed(block, d.payload), length);
    if (added == Added::kDuplicate) {
      log_.Warn(0, BaseString(kClass), BaseString("recv same page"), d.page);
      // A repeated page makes a streamed picture doubtful: it is dropped and the stream is started
      // anew after the reply time-out. In frame mode the extra copy is skipped and the picture
      // stays open.
      if (streamMode_) {
        SetState(State::kReady);
        Schedule(kEventRetry, kReplyTimeoutMs);
        return;
      }
      continue;
    }
    if (added == Added::kTooLarge) {
      log_.Error(0, BaseString(kClass), BaseString("page error"), d.page);
      FollowUp();
      return;
    }
    // Page and page count share one log number: page 3 of 12 shows as 1203.
    log_.Debug(0, BaseString(kClass), BaseString("recv jpeg data"), d.page + 100 * d.pages);
    if (added == Added::kComplete) CompletePicture(out);
  }
  // A picture still open waits for its next datagram at most the reply
  // time-out: every datagram's posting would otherwise push the pending
  // time-out 5 s on, and one lost page would hold the session that long.
  if (state_ == State::kReceive) Schedule(kEventTimeout, kReplyTimeoutMs);
}

void ComBrevClientSessionStreamUdpJpeg::CompletePicture(Outgoing& out) {
  std::string error;
  // Gives the blocks of the picture or, on failure, nothing and a reason. The client then gets no
  // message for this picture, and the session goes on as after a time-out.
  const auto blocks = pages_.Assemble(error);
  if (!blocks) {
    log_.Error(0, BaseString(kClass), BaseString(error), pages_.received());
    FollowUp();
    return;
  }
  TuvoMessage message = NewData();
  UtilValues values = message.GetValues();
  BaseTime now(0, 0, kMakeOwning);
  values.PutValue(PathText("/param/time"),
                  UtilTypedValue(now.GetString(kTimeLocalStandard).Str().c_str(), 0, kMakeOwning));
  UtilTypedValue length(0, 0, kMakeOwning);
  length.SetLong(static_cast<int32_t>(pages_.total()));
  values.PutValue(PathText("/data/length"), length);
  // The blocks are added one after another, and /data/length above gives their total size.
  for (const BaseMemoryBlock& block : *blocks) message.AddData(block);
  log_.Debug(0, BaseString(kClass), BaseString("total="), static_cast<int32_t>(pages_.total()));
  {
    MutexLock guard(countersMutex_);
    ++counters_.pictures;
  }
  if (streamMode_) {
    // The flag is checked here too, since a datagram's wake-up may have displaced the stop event.
    // The picture in hand is still delivered.
    if (stopPending_) {
      SetState(State::kReady);
      SendStream(kStreamStop);
      stopPending_ = false;
    }
    // Only now, as the total and the blocks were needed for the message. The next picture must
    // start without pages.
    ClearPages();
    // Keeps a long stream alive: once kKeepAliveMs have passed since the start request or the last
    // refresh, the refresh value is sent. The check runs only when a picture is complete.
    if (Clock::TickMs() - keepAlive_ > kKeepAliveMs) {
      SendStream(kStreamRefresh);
      keepAlive_ = Clock::TickMs();
    }
  } else {
    SetState(State::kFrameDone);
    Schedule(kEventTimeout, kReplyTimeoutMs);
    SendFrameDone();
  }
  out.messages.push_back(std::move(message));
}

// Leaves a picture that cannot be finished. A stream waits in Ready and is then started again;
// frame mode still sends the frame-done command and goes through FrameDone, so that the next
// request keeps its pace.
void ComBrevClientSessionStreamUdpJpeg::FollowUp() {
  if (streamMode_) {
    SetState(State::kReady);
    Schedule(kEventRetry, kReplyTimeoutMs);
    return;
  }
  SetState(State::kFrameDone);
  Schedule(kEventTimeout, kReplyTimeoutMs);
  SendFrameDone();
}

void ComBrevClientSessionStreamUdpJpeg::FrameDone(int32_t event, Outgoing& /*out*/) {
  if (event == kEventReceived) {
    BaseMemoryBlock block;
    while (TakeDatagram(block)) {
      const CameraDatagram d = ReadCameraDatagram(BytesOf(block));
      if (d.kind == DatagramKind::kAck && d.sequence == sequence_) {
        log_.Debug(0, BaseString(kClass), BaseString("recv ack_block_data"));
      }
    }
    // Any datagram ends the wait, matching or not: the acknowledgement is only logged, and the
    // time for the next request is set either way.
    Pace();
    return;
  }
  if (event == kEventTick || event == kEventTimeout) {
    Pace();
    return;
  }
  // Another event, such as a start, leaves the time-out from entering this state pending.
  // ThreadCall arms it again, and in Ready it sets off the next request.
  SetState(State::kReady);
}

// Sets when the next frame is requested and moves next_ on by a period. With period 200, next_
// 10333 and now 10300, the request is due in 33 ms and next_ becomes 10533.
void ComBrevClientSessionStreamUdpJpeg::Pace() {
  const uint32_t now = Now();
  const uint32_t delay = next_ - now;
  next_ += period_;
  if (delay <= period_) {
    Schedule(kEventDue, static_cast<int32_t>(delay));
  } else {
    // Reached when the slot has passed, as the unsigned difference then wraps to a huge number, or
    // when it lies more than a period ahead. With now 10600 in the same example, next_ moves to
    // 10733, which is 133 ms away and is kept; a value further off is put back on the grid. The
    // request itself follows after 10 ms.
    next_ += period_;
    if (next_ - now > period_) next_ = offset_ + period_ + now - (now % period_);
    Schedule(kEventDue, 10);
  }
  SetState(State::kReady);
}

// Sends a start, stop or refresh value under a sequence of its own. A failed send is logged and
// not repeated here.
void ComBrevClientSessionStreamUdpJpeg::SendStream(uint16_t value) {
  ++sequence_;
  BaseMemoryBlock request = codec_.MakeCommand(sequence_, kStreamCommandType);
  codec_.SetParam(request, kStreamCommandType, kValueWord, value);
  TuvoMessage message(0, 0, kMakeShared);
  message.SetData(request);
  if (!request.HasImplementation() || !socket_.Send(message)) {
    log_.Error(0, BaseString(kClass), BaseString("getStreamCommand Send Error"));
  }
}

void ComBrevClientSessionStreamUdpJpeg::SendFrameDone() {
  // From here on sequence_ belongs to this command, so FrameDone looks for its acknowledgement and
  // not for the one of the frame request. frame_ still names the picture being closed.
  ++sequence_;
  BaseMemoryBlock request = codec_.MakeCommand254(sequence_, frame_);
  TuvoMessage message(0, 0, kMakeShared);
  message.SetData(request);
  if (!request.HasImplementation() || !socket_.Send(message)) {
    log_.Error(0, BaseString(kClass), BaseString("frameDoneCommand Send Error"));
  }
}

ComBrevClientSessionStreamUdpJpeg::State ComBrevClientSessionStreamUdpJpeg::GetState() {
  BaseMutexLock lock(lock_);
  // If the lock cannot be had, the answer is the same as for an idle session; the getters below
  // likewise return 0, which callers cannot tell from a real value.
  if (!lock.Lock(0)) return State::kIdle;
  return state_;
}

int32_t ComBrevClientSessionStreamUdpJpeg::GetRate() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 0;
  return rate_;
}

uint32_t ComBrevClientSessionStreamUdpJpeg::GetPeriod() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 0;
  return period_;
}

uint32_t ComBrevClientSessionStreamUdpJpeg::GetOffset() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 0;
  return offset_;
}

ComBrevClientSessionStreamUdpJpeg::Counters ComBrevClientSessionStreamUdpJpeg::GetCounters() {
  // The counters have their own mutex, so they can be read while a step holds lock_.
  MutexLock guard(countersMutex_);
  return counters_;
}

}  // namespace tuvo
