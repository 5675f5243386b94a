#include "framework/transport/framing/tuvo_transport_socket_ssp.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "framework/base/log/failure_bursts.h"
#include "framework/base/log/log_peer_scope.h"
#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/log/trace_scope.h"
#include "framework/base/system/util_system_info.h"
#include "framework/transport/capture_text.h"
#include "framework/transport/ssp/ssp_payload_budget.h"
#include "framework/transport/tcp/tuvo_transport_socket_tcp_win.h"

namespace tuvo {
namespace {

constexpr int32_t kTagEnd = 7;
constexpr int32_t kTagSetSocket = 10;
constexpr int32_t kTagInitSocket = 16;
constexpr int32_t kTagSend = 18;
constexpr int32_t kTagRecv = 20;
constexpr int32_t kTagParse = 24;
constexpr int32_t kTagComplete = 25;
constexpr int32_t kTagSendStep = 26;
constexpr int32_t kTagReset = 32;
constexpr int32_t kTagMessage = 33;

// A session number as the header carries it: decimal digits only.
int32_t SessionOf(const std::string& text) {
  if (text.empty() || text.size() > 10) return -1;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
  }
  const long long value = std::atoll(text.c_str());
  return value > 0 && value <= 0x7fffffff ? static_cast<int32_t>(value) : -1;
}

bool HoldsRawHeader(BaseMemoryBlock& block) {
  return block.GetDataSize() >= 4 && std::string_view(reinterpret_cast<const char*>(block.GetData()), 4) == "SSP/";
}

// A command line encoded for sending (not a header kept as it was read).
bool HoldsCommandLine(BaseMemoryBlock& block) {
  return block.HasImplementation() && block.GetDataSize() > 0 && !HoldsRawHeader(block);
}

}  // namespace

const TuvoTransportSocketSsp::Profile& TuvoTransportSocketSsp::FramingProfile() {
  static const Profile profile{"TuvoTransportSocketSsp", &SspFramingDialect, "TuvoTransportSocketSsp.m_parserThread",
                               "TuvoTransportSocketSsp.m_sendThread", false, false, nullptr};
  return profile;
}

TuvoTransportSocketSsp::TuvoTransportSocketSsp(int32_t /*argument*/, const Profile& profile)
    : TuvoTransportSocket(ImplementationRole{}), profile_(profile) {}

TuvoTransportSocket* TuvoTransportSocketSsp::NewInstance(int32_t argument) {
  auto* made = Linked(new TuvoTransportSocketSsp(argument, profile_));
  made->init(argument);
  return made;
}

void TuvoTransportSocketSsp::GetErrorText(int32_t code, int32_t tag) {
  if (profile_.carrier != nullptr && profile_.carrier->reportError != nullptr) {
    profile_.carrier->reportError(log_, code, tag);
  }
}

bool TuvoTransportSocketSsp::init(int32_t argument) {
  const std::string name = profile_.name;
  TraceScope trace(log_, (name + "::init(%d)").c_str(), argument);
  log_.SetName(BaseString(name));
  UtilSystemInfo info(0);
  if (profile_.tcpSspSettings) {
    shareMode_ = info.GetRegValue((name + ".useShare").c_str(), argument, -2, 2) == 1 ? 1 : 0;
    dataBound_ = info.GetRegValue("sendBufferNum", 5, 1, 20);
    thinAt_ = kMaxQueued + 1;  // bounded by sendBufferNum instead
    stopReadingAbove_ = info.GetRegValue("recvBufferNum", 10, 1, 20);
    resumeReadingAt_ = stopReadingAbove_ - 1;
    sendInStatistics_.SetName(BaseString(name + ".sendIn"));
    sendOutStatistics_.SetName(BaseString(name + ".sendOut"));
    decodeStatistics_.SetName(BaseString(name + ".sspDecodeTime"));
  } else {
    shareMode_ = info.GetRegValue((name + ".useShare").c_str(), argument, 0, 4);
  }
  if (!ShareRow().sharedParse) {
    parserThread_->SetLog(kLogInfo, profile_.parserThreadName);
    parserThread_->SetPriority(info.GetRegValue((name + ".parserThreadPriority").c_str(), 5, 1, 6) - 3);
  }
  if (!ShareRow().sharedSend) {
    sendThread_->SetLog(kLogInfo, profile_.sendThreadName);
    sendThread_->SetPriority(info.GetRegValue((name + ".sendThreadPriority").c_str(), 4, 1, 6) - 3);
  }
  captureLog_.SetName(BaseString("capture"));
  probe_.SetType(kMessageRead);
  ready_.SetType(kMessageReceiveReady);
  trailer_.AddString(BaseString("\r\n\r\n"));
  reader_ = std::make_unique<SspReader>(profile_.dialect(), log_);
  writer_ = std::make_unique<SspWriter>(profile_.dialect(), log_);
  inner_.Share(TuvoTransportSocket(0, kTransportTcp, kMakeShared));
  if (profile_.carrier != nullptr) {
    if (TuvoTransportSocket* carrier = inner_.GetImplementation()) {
      carrier->Personalise(*profile_.carrier);
      gatedCarrier_ = carrier;
    }
  }
  return inner_.HasImplementation();
}

TuvoTransportSocketSsp::~TuvoTransportSocketSsp() {
  TraceScope trace(log_, "TuvoTransportSocketSsp::end()");
  EndThreads();
  {
    // A step still running on a shared thread finishes before the lists go.
    BaseMutexLock lock(lock_);
    LockOrReport(lock, lock_, log_, kTagEnd);
  }
  inner_.Reset();
}

void TuvoTransportSocketSsp::EndThreads() {
  exit_ = true;
  ReleaseWorkers(true);
  inner_.Exit();
}

TuvoTransportSocket TuvoTransportSocketSsp::SelfHandle() {
  TuvoTransportSocket self;
  MakeHandle(self);
  return self;
}

// --- set-up --------------------------------------------------------------

bool TuvoTransportSocketSsp::SetClient(UtilLockedObject* client, int32_t argument) {
  TraceScope trace(log_, "TuvoTransportSocketSsp::SetClient()");
  clientArgument_ = argument;
  client_ = client;
  inner_.SetClient(this, 0);
  return true;
}

bool TuvoTransportSocketSsp::SetClientOnReadingThread(bool on) {
  clientOnReadingThread_ = on;
  return true;
}

bool TuvoTransportSocketSsp::LetCloseOvertake(bool on) {
  overtakable_ += on ? 1 : -1;
  return true;
}

bool TuvoTransportSocketSsp::InitSocket(const BaseString& address, int32_t port, int32_t session) {
  TraceScope trace(log_, "TuvoTransportSocketSsp::InitSocket()");
  BaseMutexLock lock(lock_);
  if (!LockOrReportIn(lock, lock_, log_, kTagInitSocket, "InitSocket")) return false;
  TakeShareThreads(kShareClientRecv, kShareClientSend);
  sessionNumber_ = session;
  ResetBuffer();
  reader_->Reset();
  handedOff_.clear();  // the old connection's messages never reach the new one's client
  handedOffCount_ = 0;
  // Its end does, before any event of the new one.
  DeliverPendingClose();
  closed_ = false;
  lastReplySent_ = false;
  exit_ = false;
  open_ = true;
  return inner_.InitSocket(address, port, session);
}

bool TuvoTransportSocketSsp::SetSocket(int socket) {
  TraceScope trace(log_, "TuvoTransportSocketSsp::SetSocket()");
  BaseMutexLock lock(lock_);
  if (!LockOrReportIn(lock, lock_, log_, kTagSetSocket, "SetSocket")) return false;
  TuvoTransportSocket* inner = inner_.GetImplementation();
  if (inner == nullptr) return false;
  inner_.SetClient(this, 0);
  TakeShareThreads(kShareServerRecv, kShareServerSend);
  open_ = true;
  // An accepted connection: small payloads until a START is answered OK,
  // and every payload counted in the process's budget.
  SspPayloadBudget::SetLimit(static_cast<int64_t>(UtilSystemInfo(0).GetRegValue(
                                 "payloadBudgetKB", static_cast<int32_t>(SspPayloadBudget::kDefaultBytes / 1024), 1024,
                                 4 * 1024 * 1024)) *
                             1024);
  reader_->Guard(kPayloadBeforeStart, true);
  if (!inner->SetSocket(socket)) return false;
  // A client's bad requests are logged once per burst of that client.
  peer_ = inner->GetPeerAddress();
  reader_->SetPeer(peer_);
  writer_->SetPeer(peer_);
  return true;
}

void TuvoTransportSocketSsp::RequestFailed(int32_t tag, const char* message, std::optional<int32_t> number) {
  if (peer_.empty()) {
    if (number) {
      log_.Error(tag, BaseString(""), BaseString(message), *number);
    } else {
      log_.Error(tag, BaseString(""), BaseString(message));
    }
    return;
  }
  FailureBursts::OfProcess().Failed(log_, kLogError, tag, peer_, "", message, number);
}

void TuvoTransportSocketSsp::OnError(const SspReadError& error) {
  if (error.fatal) Abort();
}

bool TuvoTransportSocketSsp::Start() {
  TraceScope trace(log_, "TuvoTransportSocketSsp::Start()");
  return inner_.Start();
}

bool TuvoTransportSocketSsp::CloseSocket() {
  TraceScope trace(log_, "TuvoTransportSocketSsp::CloseSocket()");
  open_ = false;
  return inner_.CloseSocket();
}

bool TuvoTransportSocketSsp::Exit() {
  TraceScope trace(log_, "TuvoTransportSocketSsp::Exit()");
  exit_ = true;
  inner_.Exit();
  BaseMutexLock lock(lock_);
  if (lock.Lock(kTagEnd)) session_.reset();
  return true;
}

bool TuvoTransportSocketSsp::SetRequestHeaderData(bool on) {
  TraceScope trace(log_, "TuvoTransportSocketSsp::SetRequestHeaderData()");
  requestHeader_ = on;
  return true;
}

void TuvoTransportSocketSsp::Clear(BaseLockedList<TuvoMessage>& list) {
  BaseMutexLock listLock(list.OwnerLock());
  if (!listLock.Lock(kTagReset)) {
    log_.Error(kTagReset, BaseString(""),
               BaseString(&list == &sendBuffer_ ? "m_sendBuffer lock timeout" : "m_sendDataBuffer lock timeout"),
               list.OwnerLock().GetLockTag());
    return;
  }
  list.Clear();
}

bool TuvoTransportSocketSsp::ResetBuffer() {
  TraceScope trace(log_, "TuvoTransportSocketSsp::ResetBuffer()");
  Clear(sendBuffer_);
  Clear(sendDataBuffer_);
  BaseMutexLock listLock(recvBuffer_.OwnerLock());
  if (!listLock.Lock(kTagReset)) {
    log_.Error(kTagReset, BaseString(""), BaseString("m_recvBuffer lock timeout"), recvBuffer_.OwnerLock().GetLockTag());
    return true;
  }
  recvBuffer_.Clear();
  return true;
}

// --- workers -------------------------------------------------------------

void TuvoTransportSocketSsp::RequestParse() {
  TraceScope trace(log_, "TuvoTransportSocketSsp::requestRecvThread()");
  if (feeding_) return;
  if (ShareRow().sharedParse) {
    AddShareTarget(kStepParse, sharedRecv_);
  } else {
    parserThread_->Start(kStepParse, false, 0, -1);
  }
}

void TuvoTransportSocketSsp::RequestSend() {
  TraceScope trace(log_, "TuvoTransportSocketSsp::requestSendThread()");
  if (ShareRow().sharedSend) {
    AddShareTarget(kStepSend, sharedSend_);
  } else {
    sendThread_->Start(kStepSend, false, 0, -1);
  }
}

void TuvoTransportSocketSsp::TakeShareThreads(int32_t recvKind, int32_t sendKind) {
  ShareThreadPool* pool = links_.pool;
  if (pool == nullptr) return;
  if (ShareRow().sharedParse) sharedRecv_ = pool->GetThreadNum(recvKind);
  if (ShareRow().sharedSend) sharedSend_ = pool->GetThreadNum(sendKind);
}

void TuvoTransportSocketSsp::AddShareTarget(int32_t step, int32_t thread) {
  if (links_.pool != nullptr) links_.pool->AddThreadTarget(step, this, thread);
}

void TuvoTransportSocketSsp::ReleaseWorkers(bool exitOwn) {
  ShareThreadPool* pool = links_.pool;
  const ShareModeRow& share = ShareRow();
  if (!share.sharedSend) {
    sendThread_->Suspend();
    if (exitOwn) sendThread_.End();
  }
  if (pool != nullptr && share.sharedSend) pool->DeleteThreadTarget(this, sharedSend_);
  if (!share.sharedParse) {
    parserThread_->Suspend();
    if (exitOwn) parserThread_.End();
  }
  if (pool != nullptr && share.sharedParse) pool->DeleteThreadTarget(this, sharedRecv_);
}

// The owner may drop the last reference on this transport as soon as it
// has it; the hand-back therefore touches nothing of the object after the
// call that gives it away.
static void HandBack(TransportOwner* owner, int32_t session, TuvoTransportSocket self) {
  if (owner != nullptr) owner->GiveBack(self, session);
}

bool TuvoTransportSocketSsp::ThreadCall(int32_t step) {
  switch (step) {
    case kStepParse: {
      bool handBack = false;
      const bool result = ParseStep(handBack);
      if (handBack) HandBack(links_.owner, sessionNumber_, SelfHandle());
      return result;
    }
    case kStepSend:
      // A worker runs when the socket takes bytes again; it never waits
      // for a send pass that another thread is making.
      SendNow();
      return true;
    default: return false;
  }
}

// --- sending ---------------------------------------------------------------

bool TuvoTransportSocketSsp::Send(TuvoMessage& message) {
  TraceScope trace(log_, "TuvoTransportSocketSsp::Send()");
  if (closed_ || exit_) return false;
  sendInStatistics_.In();
  if (profile_.tcpSspSettings && !CheckHeader(message)) return false;
  const bool data = IsStreamData(message);
  if (data && gatedCarrier_ != nullptr && gatedCarrier_->IsSendGated()) {
    // Stream data is dropped while the socket is congested; every other
    // command is queued.
    log_.Debug(kTagSend, BaseString(""), BaseString("Send lost ( send disable)"));
    return false;
  }
  if (data && SendAtOnce(message)) return true;
  BaseLockedList<TuvoMessage>& queue = data ? sendDataBuffer_ : sendBuffer_;
  {
    BaseMutexLock listLock(queue.OwnerLock());
    if (!listLock.Lock(kTagSend)) {
      log_.Error(kTagSend, BaseString(""), BaseString("Send m_sendBuffer timeout"), queue.OwnerLock().GetLockTag());
      return false;
    }
    if (data && dataBound_ < kMaxQueued && queue.GetSize() > dataBound_) {
      // Stream data that cannot keep up: the newest pictures win.
      log_.Warn(kTagSend, BaseString(""), BaseString("m_sendBuffer full"), queue.GetSize());
      queue.RemoveAt(0);
    }
    queue.Insert(message, -1);
    if (queue.GetSize() > kMaxQueued) {
      queue.Clear();
      if (data) {
        log_.Error(kTagSend, BaseString(""), BaseString("send data buffer over flow. "));
        return false;
      }
      log_.Error(kTagSend, BaseString(""), BaseString("send buffer over flow. "));
    } else {
      listLock.Unlock();
      SendNow();
      return true;
    }
  }
  // Replies that cannot be delivered any more: the peer has stopped
  // reading. Closing resynchronises both sides; dropping replies would not.
  Abort();
  return false;
}

void TuvoTransportSocketSsp::Abort() {
  if (TuvoTransportSocket* inner = inner_.GetImplementation()) inner->Abort();
}

void TuvoTransportSocketSsp::SetAbortiveClose() {
  if (TuvoTransportSocket* inner = inner_.GetImplementation()) inner->SetAbortiveClose();
}

bool TuvoTransportSocketSsp::SendAtOnce(TuvoMessage& message) {
  if (sending_.exchange(true)) return false;
  bool sent = false;
  if (!answeringStart_.load() && QueueEmpty(sendBuffer_) && QueueEmpty(sendDataBuffer_) && inner_.Send(probe_)) {
    SendOne(message);
    sent = true;
  }
  sending_.store(false);
  // A message queued while the pass was held is sent now, behind this one.
  if (sendWanted_.load()) SendNow();
  return sent;
}

bool TuvoTransportSocketSsp::QueueEmpty(BaseLockedList<TuvoMessage>& queue) {
  BaseMutexLock listLock(queue.OwnerLock());
  return listLock.Lock(kTagSend) && queue.GetSize() == 0;
}

void TuvoTransportSocketSsp::SendNow() {
  sendWanted_.store(true);
  // The wish is looked at after the pass is given up: a thread that found
  // the pass taken had set it before, so its message goes in this loop.
  while (sendWanted_.load() && !sending_.exchange(true)) {
    sendWanted_.store(false);
    // Control first; the byte transport writes at once while the socket
    // takes bytes and tells (type 10) when a refused send may go on.
    SendStep();
    sending_.store(false);
  }
}

bool TuvoTransportSocketSsp::SendStep() {
  TraceScope trace(log_, "TuvoTransportSocketSsp::sendBuffer()");
  // Control messages first; stream data one message at a time between
  // them, so a burst of pictures never holds a reply back.
  for (;;) {
    bool controlEmpty = true;
    if (!SendQueue(sendBuffer_, false, -1, controlEmpty)) return false;
    if (answeringStart_.load()) return true;  // the answer's own SendNow takes the data
    bool dataEmpty = true;
    if (!SendQueue(sendDataBuffer_, true, 1, dataEmpty)) return false;
    if (dataEmpty) return true;
  }
}

bool TuvoTransportSocketSsp::SendQueue(BaseLockedList<TuvoMessage>& queue, bool data, int32_t limit,
                                       bool& empty) {
  for (int32_t sent = 0; limit < 0 || sent < limit; ++sent) {
    TuvoMessage queued;
    bool drained = false;
    {
      BaseMutexLock listLock(queue.OwnerLock());
      if (!listLock.Lock(kTagSendStep)) {
        log_.Error(kTagSendStep, BaseString(""), BaseString(data ? "m_sendDataBuffer timeout" : "m_sendBuffer timeout"),
                   queue.OwnerLock().GetLockTag());
        return false;
      }
      if (data && queue.GetSize() >= thinAt_) {
        // Stream data that cannot keep up is thinned, never the control
        // traffic: the first, third, fifth and seventh waiting go.
        for (int32_t position : {6, 4, 2, 0}) queue.RemoveAt(position);
      }
      if (queue.GetSize() == 0) {
        empty = true;
        return true;
      }
      empty = false;
      if (!inner_.Send(probe_)) {
        log_.Debug(kTagSend, BaseString(""), BaseString("m_socket.Send busy"));
        return false;
      }
      queued.Share(queue.GetAt(0));
      queue.RemoveAt(0);
      // The last one waiting: no second look at the queues after it. What
      // comes after this look asks for a send pass of its own (SendNow).
      drained = queue.GetSize() == 0;
    }
    if (!queued.HasImplementation()) {
      log_.Error(kTagSendStep, BaseString(""), BaseString(data ? "m_sendDataBuffer get error" : "m_sendBuffer get error"));
      return false;
    }
    SendOne(queued);
    if (drained) {
      empty = true;
      return true;
    }
  }
  empty = false;
  return true;
}

// The wire form as blocks, nothing copied: the per-connection prefix, the
// command line (encoded once into the queued message and reused by every
// connection that sends it), the payload or extra blocks and the trailer.
void TuvoTransportSocketSsp::SendOne(TuvoMessage& queued) {
  // Encoded already (by the message's maker, or by another connection that
  // sent it): the values are not looked at.
  BaseMemoryBlock commandLine = queued.GetHeader();
  if (!HoldsCommandLine(commandLine)) {
    commandLine.Reset();
    UtilValues values = queued.GetValues();
    if (!values.Lock(kTagSendStep)) {
      log_.Error(kTagSendStep, BaseString(""), BaseString("header lock error"));
      return;
    }
    BaseMemoryBlock cached = queued.GetHeader();
    if (HoldsCommandLine(cached)) {
      commandLine.Share(cached);
    } else {
      std::string text;
      if (writer_->WriteCommandLine(values, SspWriter::PayloadSize(queued), text)) {
        commandLine.Share(SharedBlockOf(text));
        if (!cached.HasImplementation()) queued.SetHeader(commandLine);
      }
    }
    values.Unlock(kTagSendStep);
  }
  if (!commandLine.HasImplementation()) {
    RequestFailed(kTagSendStep, "header Mem error");
    return;
  }
  const int32_t session = sessionNumber_;
  if (!prefix_.HasImplementation() || prefixSession_ != session) {
    // Made again only when the connection's session number changes; the
    // block is never written after, so messages in flight share it.
    std::string prefix;
    writer_->WritePrefix(session, prefix);
    prefix_.Share(SharedBlockOf(prefix));
    prefixSession_ = session;
  }
  TuvoMessage& wire = wire_.Next();
  wire.SetType(queued.GetType());
  wire.SetNumber(queued.GetNumber());
  wire.AddData(prefix_);
  wire.AddData(commandLine);
  BaseMemoryBlock payload = queued.GetData();
  bool trailer = false;
  if (payload.GetDataSize() > 0) {
    wire.AddData(payload);
    trailer = true;
  }
  const int32_t extras = queued.GetDataCount();
  for (int32_t i = 0; i < extras; ++i) {
    BaseMemoryBlock block = queued.GetDataAt(i);
    if (block.GetDataSize() > 0) trailer = true;
    wire.AddData(block);
  }
  if (trailer) wire.AddData(trailer_);
  if (inner_.Send(wire)) sendOutStatistics_.In();
  wire_.Done();
}

// --- receiving ------------------------------------------------------------

int32_t TuvoTransportSocketSsp::Message(TuvoMessage& message, int32_t /*argument*/) {
  TraceScope trace(log_, "TuvoTransportSocketSsp::Message()");
  const int32_t type = message.GetType();
  if (UtilLockedObject* client = client_) {
    if (type == kMessageConnection && message.GetStatus() == kConnectionClosed) {
      CloseForClient(*client, message);
      return kMessageNoReply;
    }
    log_.Debug(kTagMessage, BaseString(""), BaseString("Message"));
    client->Message(message, clientArgument_);
    return kMessageNoReply;
  }
  if (type == kMessageConnection || type == kMessageCloseAfterSend) {
    // A close asked for by the session (the idle check) resets the
    // connection; a close after "OK.LOGOUT" goes out in order.
    if (type == kMessageConnection) {
      if (TuvoTransportSocket* inner = inner_.GetImplementation()) inner->SetAbortiveClose();
    } else {
      lastReplySent_ = true;
    }
    if (!closed_.exchange(true)) RequestParse();
  }
  return kMessageNoReply;
}

// The byte transport has handed up every block it read before this event,
// on this thread: each was parsed and delivered here, or waits in the
// receive list, or (handed off by the client) in the hand-off list, or is
// in the hands of a parse pass on another thread. Only in the first case
// may the close go to the client now; otherwise the parse step delivers it
// behind them. After Exit nothing parses any more: it goes at once, so that
// a waiter for the close (an exit of the client's session) is not left
// waiting for a worker that is gone.
void TuvoTransportSocketSsp::CloseForClient(UtilLockedObject& client, TuvoMessage& close) {
  if (!ParseCanRun()) {
    log_.Debug(kTagMessage, BaseString(""), BaseString("Message"));
    client.Message(close, clientArgument_);
    return;
  }
  {
    MutexLock guard(closeMutex_);
    pendingClose_.Share(close);
  }
  // A pass that holds the object lock may be delivering what came before:
  // it, or the pass requested now, delivers the close after it.
  BaseMutexLock lock(lock_);
  if (lock.TryLock(kTagMessage)) {
    if (NothingListed()) {
      DeliverPendingClose();
      return;
    }
  } else if (OvertakesHandOff()) {
    TuvoMessage now;
    {
      MutexLock guard(closeMutex_);
      now.Share(pendingClose_);
      pendingClose_.Reset();
    }
    if (now.HasImplementation()) {
      log_.Debug(kTagMessage, BaseString(""), BaseString("Message"));
      client.Message(now, clientArgument_);
    }
    return;
  }
  RequestParse();
}

bool TuvoTransportSocketSsp::OvertakesHandOff() {
  if (!inHandOffCall_ || overtakable_.load() <= 0 || handedOffCount_ != 0) return false;
  BaseMutexLock listLock(recvBuffer_.OwnerLock());
  return listLock.Lock(kTagMessage) && recvBuffer_.GetSize() == 0;
}

bool TuvoTransportSocketSsp::ParseCanRun() const {
  if (exit_) return false;
  return feeding_ || !ShareRow().sharedParse || links_.pool != nullptr;
}

bool TuvoTransportSocketSsp::NothingListed() {
  if (!handedOff_.empty()) return false;
  BaseMutexLock listLock(recvBuffer_.OwnerLock());
  return listLock.Lock(kTagMessage) && recvBuffer_.GetSize() == 0;
}

bool TuvoTransportSocketSsp::ClosePending() {
  MutexLock guard(closeMutex_);
  return pendingClose_.HasImplementation();
}

void TuvoTransportSocketSsp::DeliverPendingClose() {
  TuvoMessage close;
  {
    MutexLock guard(closeMutex_);
    close.Share(pendingClose_);
    pendingClose_.Reset();
  }
  UtilLockedObject* client = client_;
  if (!close.HasImplementation() || client == nullptr || exit_) return;
  log_.Debug(kTagMessage, BaseString(""), BaseString("Message"));
  client->Message(close, clientArgument_);
}

int32_t TuvoTransportSocketSsp::Recv(TuvoMessage& message, int32_t /*argument*/) {
  if (closed_ || exit_) return 0;
  switch (message.GetType()) {
    case kMessageRead: {
      BaseMutexLock listLock(recvBuffer_.OwnerLock());
      if (!listLock.Lock(kTagRecv)) {
        log_.Error(kTagRecv, BaseString("ReadEvent"), BaseString("m_recvBuffer timeout"), recvBuffer_.OwnerLock().GetLockTag());
        return -1;
      }
      if (recvBuffer_.GetSize() > stopReadingAbove_) {
        // Cleared under the list's lock, where the parse step looks at it
        // when it takes a block: a step that empties the list after this
        // probe always lets the byte transport read again.
        if (profile_.tcpSspSettings && reading_) {
          log_.Warn(kTagRecv, BaseString(""), BaseString("m_recvBuffer full"), recvBuffer_.GetSize());
        }
        reading_ = false;
        listLock.Unlock();
        RequestParse();
        return -1;
      }
      reading_ = true;
      return 1;
    }
    case kMessageWrite:
      // On the byte transport's thread, inside its write pass: the send
      // step goes on on a worker.
      RequestSend();
      return 1;
    default: {
      BaseMemoryBlock bytes = message.GetData();
      if (ParseOnReadingThread(bytes, message.GetStatus() == kChunkBlockGivenUp)) return 1;
      {
        BaseMutexLock listLock(recvBuffer_.OwnerLock());
        if (!listLock.Lock(kTagRecv)) {
          log_.Error(kTagRecv, BaseString("ReadEvent"), BaseString("m_recvBuffer timeout"),
                     recvBuffer_.OwnerLock().GetLockTag());
          return -1;
        }
        recvBuffer_.Insert(bytes, -1);
      }
      RequestParse();
      return 1;
    }
  }
}

bool TuvoTransportSocketSsp::ParseStep(bool& handBack) {
  TraceScope trace(log_, "TuvoTransportSocketSsp::parthMemory()");
  const LogPeerScope peer(peer_);
  BaseMutexLock lock(lock_);
  if (!LockOrReportIn(lock, lock_, log_, kTagParse, "parthMemory")) {
    if (ClosePending()) RequestParse();  // a close is never left behind
    return false;
  }
  if (exit_) {
    log_.Debug(kTagParse, BaseString(""), BaseString("m_exit detect"));
    return true;
  }
  switch (ParseListed()) {
    case Listed::kMore:
      RequestParse();  // blocks are left: another pass after other work
      return false;
    case Listed::kFailed:
      if (ClosePending()) RequestParse();
      return false;
    case Listed::kDone:
      break;
  }
  if (exit_) return true;
  if (!open_) {
    ResetBuffer();
    reader_->Reset();
    handedOff_.clear();
    handedOffCount_ = 0;
  }
  // Everything read before the end of the connection has been delivered:
  // now the end itself.
  if (client_.load() != nullptr) {
    DeliverPendingClose();
  } else if (closed_) {
    Teardown();
    handBack = true;
  }
  return true;
}

TuvoTransportSocketSsp::Listed TuvoTransportSocketSsp::ParseListed() {
  // Closed by the client (or after the last reply): what is listed is for nobody.
  if (!open_ || lastReplySent_) return Listed::kDone;
  if (!DeliverHandedOff()) return Listed::kDone;
  PrepareReader();
  for (int32_t fed = 0; fed < kBlocksPerPass; ++fed) {
    BaseMemoryBlock block;
    {
      BaseMutexLock listLock(recvBuffer_.OwnerLock());
      if (!listLock.Lock(kTagParse)) {
        log_.Error(kTagParse, BaseString("parthMemory"), BaseString("m_recvBuffer timeout"),
                   recvBuffer_.OwnerLock().GetLockTag());
        return Listed::kFailed;
      }
      if (recvBuffer_.GetSize() == 0) return Listed::kDone;
      block.Share(recvBuffer_.GetAt(0));
      recvBuffer_.RemoveAt(0);
      if (recvBuffer_.GetSize() <= resumeReadingAt_ && !reading_) {
        reading_ = true;
        inner_.Send(ready_);
      }
    }
    if (!block.HasImplementation()) {
      log_.Error(kTagParse, BaseString("parthMemory"), BaseString("get recv buffer error"));
      continue;
    }
    FeedReader(block);
    if (exit_ || !open_ || lastReplySent_) return Listed::kDone;
  }
  return Listed::kMore;
}

// On the byte transport's event thread, for each block it read. Each
// accepted connection has an event thread of its own, so a request served
// here holds up only the requests behind it on the same connection, which
// wait for it anyway: the reply is queued before the next request is parsed.
// The block goes to the list (and the parse worker) instead whenever this
// could reorder or race: a parse pass holds the object lock on another
// thread (never waited for: a caller holding it may be waiting for this
// thread's pass), blocks or handed-off messages are still listed, the
// connection is closing, the transport is fed by hand, or it is the
// connection of a client that did not ask for it: such a client may hold its
// own lock while it closes the socket (a stop that waits for this thread's
// pass) and take the same lock in its Recv.
bool TuvoTransportSocketSsp::ParseOnReadingThread(BaseMemoryBlock& block, bool givenUp) {
  if (!block.HasImplementation() || !ReadingThreadMayTry()) return false;
  const LogPeerScope peer(peer_);
  BaseMutexLock lock(lock_);
  if (!lock.TryLock(kTagParse) || !ReadingThreadMayParse()) return false;
  PrepareReader();
  readingPass_ = true;
  FeedReader(block, givenUp);
  readingPass_ = false;
  // What the client handed off waits for the parse step, and so does every
  // block read after it (the list is not empty).
  if (!handedOff_.empty()) RequestParse();
  // A close that came meanwhile asked the parse worker to hand the
  // connection back; it runs once the object lock is free.
  return true;
}

bool TuvoTransportSocketSsp::ReadingThreadMayTry() const {
  return !feeding_ && (client_.load() == nullptr || clientOnReadingThread_);
}

bool TuvoTransportSocketSsp::ReadingThreadMayParse() {
  if (exit_ || closed_ || !open_ || !handedOff_.empty()) return false;
  // Only this thread adds blocks: an empty list stays empty while the
  // reader is fed here.
  BaseMutexLock listLock(recvBuffer_.OwnerLock());
  return listLock.Lock(kTagRecv) && recvBuffer_.GetSize() == 0;
}

// On the byte transport's event thread, before it reads a block of its own:
// the rest of a large payload goes from the socket into the payload's block
// (the part that came with the header was copied from the header's block),
// under the same conditions as a block parsed here.
bool TuvoTransportSocketSsp::ReceiveDirect(const Read& read) {
  if (!ReadingThreadMayTry()) return false;
  const LogPeerScope peer(peer_);
  BaseMutexLock lock(lock_);
  if (!lock.TryLock(kTagParse) || !ReadingThreadMayParse()) return false;
  uint8_t* at = nullptr;
  size_t room = 0;
  BaseMemoryBlock block;
  if (!reader_->PayloadRoom(at, room, block) || room < kDirectReadFrom) return false;
  const ssize_t got = read(at, room);
  if (got <= 0) return true;
  readingPass_ = true;
  reader_->PayloadLanded(block, static_cast<size_t>(got), *this);
  readingPass_ = false;
  if (!handedOff_.empty()) RequestParse();
  return true;
}

bool TuvoTransportSocketSsp::DeliverHandedOff() {
  UtilLockedObject* client = client_;
  while (!handedOff_.empty()) {
    HandedOff next = std::move(handedOff_.front());
    handedOff_.pop_front();
    handedOffCount_ = handedOff_.size();
    if (client != nullptr) {
      inHandOffCall_ = true;
      const int32_t result = client->Recv(next.message, next.argument);
      inHandOffCall_ = false;
      if (result == kMessageReply || result == kMessageReplyError) Send(next.message);
    }
    if (exit_ || !open_) return false;
  }
  return true;
}

void TuvoTransportSocketSsp::PrepareReader() {
  reader_->SetKeepRawHeader(!profile_.encodedHeader && (requestHeader_ || captureLog_.GetLevel() >= kLogDebug));
  // A client that keeps the header stores it with the payload (the
  // recorder): room for it in front spares copying the payload.
  reader_->SetPayloadHeadroom(requestHeader_ ? kKeptHeaderRoom : 0);
}

void TuvoTransportSocketSsp::FeedReader(BaseMemoryBlock& block, bool givenUp) {
  if (!reader_->InMessage()) decodeStatistics_.In();
  if (givenUp) {
    reader_->FeedBlock(block, *this);
  } else {
    reader_->Feed(block.GetData(), static_cast<size_t>(block.GetDataSize()), *this);
  }
}

DirectReceiver::ReadBlock TuvoTransportSocketSsp::NextReadBlock() {
  const int32_t last = lastLargeMessage_.load(std::memory_order_relaxed);
  if (last <= 0) return {};
  const int32_t room = requestHeader_ ? kKeptHeaderRoom : 0;
  return {room + last, room};
}

bool TuvoTransportSocketSsp::OnMessage(SspReceived& received) {
  // After Exit or CloseSocket (a client may close from its own delivery)
  // the rest of the block is for nobody.
  if (exit_ || !open_ || lastReplySent_) return false;
  decodeStatistics_.Out();
  if (received.message.GetData().GetDataSize() >= static_cast<int32_t>(kDirectReadFrom)) {
    lastLargeMessage_.store(static_cast<int32_t>(std::min<int64_t>(received.bytes, kSspMaxPayloadBytes)),
                            std::memory_order_relaxed);
  }
  CompletePacket(received);
  return !exit_ && open_ && !lastReplySent_;
}

void TuvoTransportSocketSsp::Capture(TuvoMessage& message, int32_t tag) {
  if (captureLog_.GetLevel() < kLogDebug) return;
  BaseMemoryBlock header = message.GetHeader();
  if (!header.HasImplementation()) return;
  const std::string text =
      CaptureText(std::string_view(reinterpret_cast<const char*>(header.GetData()), header.GetDataSize()));
  if (!text.empty()) captureLog_.Debug(tag, BaseString("Recv ->"), BaseString(std::string_view(text)));
}

void TuvoTransportSocketSsp::CompletePacket(SspReceived& received) {
  TraceScope trace(log_, "TuvoTransportSocketSsp::completePacket()");
  TuvoMessage& message = received.message;
  UtilValues values = message.GetValues();

  if (UtilLockedObject* client = client_) {
    // A client connection adopts the session number of each reply.
    bool ok = true;
    const int32_t session = values.GetLong("/header/session", ok);
    sessionNumber_ = ok ? session : -1;
    if (profile_.encodedHeader && (requestHeader_ || captureLog_.GetLevel() >= kLogDebug)) {
      writer_->EncodeHeader(message, sessionNumber_);
    }
    Capture(message, kTagComplete);
    if (!requestHeader_) message.SetHeader(BaseMemoryBlock());
    CompleteForClient(*client, message);
    return;
  }

  TuvoTransportSocket self = SelfHandle();
  if (!session_) {
    TransportOwner* owner = links_.owner;
    const int32_t named = SessionOf(received.sessionText);
    if (named > 0 && owner != nullptr) {
      session_ = owner->FindSession(self, named);
      if (session_) sessionNumber_ = named;
    }
    if (!session_) {
      int32_t number = -1;
      if (owner != nullptr) session_ = owner->NewSession(self, number);
      if (!session_) {
        log_.Error(kTagComplete, BaseString(""), BaseString("no session for the request"));
        return;
      }
      sessionNumber_ = number;
      values.PutValue("/header/session", UtilTypedValue(std::to_string(number).c_str(), 0, kMakeOwning));
    }
  }
  bool ok = true;
  const char* text = values.GetStringPtr("/header/session", ok);
  if (!ok || text == nullptr) {
    values.PutValue("/header/session", UtilTypedValue(std::to_string(sessionNumber_).c_str(), 0, kMakeOwning));
  } else if (SessionOf(text) != sessionNumber_) {
    RequestFailed(kTagComplete, "session num error", SessionOf(text));
  }
  if (profile_.encodedHeader && captureLog_.GetLevel() >= kLogDebug) writer_->EncodeHeader(message, sessionNumber_);
  Capture(message, 0);
  message.SetHeader(BaseMemoryBlock());
  ok = true;
  const char* command = values.GetStringPtr("/command", ok);
  const bool start = ok && command != nullptr && std::string_view(command) == "START";
  // What the object pushes meanwhile goes out once the answer is queued.
  if (start) answeringStart_.store(true);
  const int32_t result = session_->Recv(message);
  if (result == kMessageReply || result == kMessageReplyError) {
    if (start && result == kMessageReply) reader_->Guard(kSspMaxPayloadBytes, true);
    // An error answer never carries the request's payload back.
    if (result == kMessageReplyError) message.SetData(BaseMemoryBlock());
    if (message.GetType() == kMessageStreamStopped) Clear(sendDataBuffer_);
    Send(message);
  }
  if (start) {
    answeringStart_.store(false);
    SendNow();
  }
}

void TuvoTransportSocketSsp::CompleteForClient(UtilLockedObject& client, TuvoMessage& message) {
  if (!handedOff_.empty()) {
    // Behind a hand-off of this pass: never ahead of it.
    handedOff_.push_back({TuvoMessage(message, kCopyShare), 0});
    handedOffCount_ = handedOff_.size();
    return;
  }
  const int32_t result = client.Recv(message, readingPass_ ? kRecvOnReadingThread : 0);
  if (readingPass_ && result == kMessageHandOff) {
    handedOff_.push_back({TuvoMessage(message, kCopyShare), kRecvHandedOff});
    handedOffCount_ = handedOff_.size();
    return;
  }
  if (result == kMessageReply || result == kMessageReplyError) Send(message);
}

// A message whose header cannot be written is refused by Send (false),
// not accepted and lost later; the command line is kept for the send step.
bool TuvoTransportSocketSsp::CheckHeader(TuvoMessage& message) {
  BaseMemoryBlock cached = message.GetHeader();
  if (HoldsCommandLine(cached)) return true;
  UtilValues values = message.GetValues();
  if (!values.Lock(kTagSend)) {
    log_.Error(kTagSend, BaseString(""), BaseString("header.Lock() timeout"));
    return false;
  }
  std::string text;
  const bool written = writer_->WriteCommandLine(values, SspWriter::PayloadSize(message), text);
  values.Unlock(kTagSend);
  if (!written) {
    RequestFailed(kTagSend, "headerToMemory error");
    return false;
  }
  if (!cached.HasImplementation()) message.SetHeader(SharedBlockOf(text));
  return true;
}

bool TuvoTransportSocketSsp::IsStreamData(TuvoMessage& message) {
  if (message.GetType() == kMessageJpeg) return true;
  if (!profile_.tcpSspSettings) return false;
  UtilValues values = message.GetValues();
  bool ok = true;
  ok = true;
  const char* command = values.GetStringPtr("/command", ok);
  return ok && command != nullptr && std::string_view(command) == "DATA";
}

// The workers let go and the queues empty; the parse step's caller hands
// the session and the transport back once the object lock is released.
void TuvoTransportSocketSsp::Teardown() {
  TraceScope trace(log_, "TuvoTransportSocketSsp::parthMemory()");
  ReleaseWorkers(false);
  ResetBuffer();
  reader_->Reset();
  trace.Print("refcount =%d", GetRefCount());
}

}  // namespace tuvo
