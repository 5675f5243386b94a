/*
 * Keeps one TCP connection to a module and runs one request with its reply over it at a time.
 * ReadAll and WriteCoil take the lock and go through RequestLocked, which connects if needed,
 * sends, and gathers bytes until CheckReply gives a verdict; the result then decides whether the
 * connection may stay open. The methods ending in Locked share the socket, the state, the failure
 * count and the reply buffer, so apart from the destructor their callers hold lock_.
 */
#include "services/com-adam/service/adam_module_link.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/base/lock/base_lock_convention.h"
#include "platform/clock/clock.h"
#include "framework/transport/clock_wait.h"
#include "platform/net/net_socket.h"

namespace tuvo::adam {
namespace {

enum Tag : int32_t { kTagRead = 30, kTagWrite = 31, kTagDisconnect = 32, kTagConfigure = 33, kTagState = 34 };

// Point type of the connection records ("LawName").
constexpr int32_t kPointLaw = 3;

std::string ExceptionCause(int32_t code) { return "exception reply " + std::to_string(code); }

}  // namespace

AdamModuleLink::AdamModuleLink(BaseLog& log) : log_(log) { levels_.fill(kUnknownLevel); }

AdamModuleLink::~AdamModuleLink() { CloseSocketLocked(); }

// Starts over for a new address: the old connection is closed, the levels are unknown again, and
// the cleared failure count lifts any back-off and lets "Not found" be recorded anew. If the lock
// is not obtained, the old address stays in use.
void AdamModuleLink::Configure(const ModuleAddress& address) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagConfigure)) return;
  CloseSocketLocked();
  address_ = address;
  state_ = kNeverConnected;
  failures_ = 0;
  lastFailureMs_ = 0;
  levels_.fill(kUnknownLevel);
}

int32_t AdamModuleLink::GetState() {
  BaseMutexLock lock(lock_);
  // -1 means that the lock was not obtained; it is not a connection state.
  if (!LockOrReport(lock, lock_, log_, kTagState)) return -1;
  return state_;
}

int32_t AdamModuleLink::GetFailureCount() {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagState)) return -1;
  return failures_;
}

void AdamModuleLink::PointRecord(int32_t level, const char* path, const char* text) {
  log_.Write(level, 0, BaseString(path), BaseString(text), 0, BaseString(address_.name), kPointLaw);
}

// --- connection ------------------------------------------------------------------

bool AdamModuleLink::ConnectLocked(std::string& cause) {
  if (state_ == kConnected) {
    if (!PeerClosedLocked()) return true;
    DisconnectLocked(true);  // the module closed it: connect again at once
  }
  const int64_t now = Clock::TickMs();
  // After more than kFastAttempts failures, requests fail at once until kBackOffMs has passed
  // since the last one, so callers do not wait out a connection time-out each time. Requests
  // turned away here do not add to the count.
  if (failures_ > kFastAttempts && now - lastFailureMs_ < kBackOffMs) {
    cause = "not connected";
    return false;
  }
  int err = 0;
  sockaddr_in peer{};
  bool connected = false;
  if (net::ResolveIpv4(address_.ip, address_.port, peer) && !address_.ip.empty()) {
    fd_ = net::CreateTcpSocket(err);
    if (fd_ >= 0) {
      switch (net::StartConnect(fd_, peer, err)) {
        case net::ConnectResult::kConnected:
          connected = true;
          break;
        case net::ConnectResult::kInProgress: {
          bool timedOut = false;
          const net::WaitResult r = WaitOnClock(waiter_, fd_, false, true, address_.timeoutMs, timedOut);
          // Being writable is not enough: a refused connection wakes the wait as well, so the
          // socket's pending error has to be 0 too.
          connected = !timedOut && !r.failed && net::TakeSocketError(fd_) == 0 && (r.writable || r.error);
          break;
        }
        case net::ConnectResult::kFailed:
          break;
      }
    }
  }
  if (connected) {
    state_ = kConnected;
    failures_ = 0;
    PointRecord(kLogInfo, "/string/service/com/foundUnit", "Found");
    return true;
  }
  // `before` is the count without this failure. Comparing it for equality writes each record once
  // in a run of failures, not at every further attempt.
  const int32_t before = failures_++;
  if (state_ == kNeverConnected && before == kNotFoundAfter) {
    PointRecord(kLogWarn, "/string/service/com/notFoundUnit", "Not found");
  }
  if (state_ == kDisconnected && before == kDisconnectAfter) {
    PointRecord(kLogWarn, "/string/service/com/disconnectUnit", "Disconnect");
  }
  // The clock is read again because the attempt may have waited for the whole time-out; the
  // back-off runs from its end.
  lastFailureMs_ = Clock::TickMs();
  CloseSocketLocked();
  cause = "not connected";
  return false;
}

// Probes without waiting. Leftover bytes are read and dropped until nothing is pending (still
// open), or until end of stream or a real error shows that the connection is gone. Dropping them
// also keeps them from being taken for the start of the next reply.
bool AdamModuleLink::PeerClosedLocked() {
  for (;;) {
    bool timedOut = false;
    const net::WaitResult r = WaitOnClock(waiter_, fd_, true, false, 0, timedOut);
    if (timedOut || !(r.readable || r.hangup || r.error)) return false;
    uint8_t stray[kMaxFrameBytes];
    int err = 0;
    const ssize_t got = net::Receive(fd_, stray, sizeof stray, err);
    if (got == 0) return true;
    if (got < 0) return err != EAGAIN && err != EWOULDBLOCK;
    log_.Debug(0, BaseString(address_.name), BaseString("stray bytes dropped"), static_cast<int32_t>(got));
  }
}

void AdamModuleLink::Disconnect(bool forced) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagDisconnect)) return;
  DisconnectLocked(forced);
}

void AdamModuleLink::DisconnectLocked(bool forced) {
  // While polling_ is set, an unforced call leaves the connection open for the next request.
  // Without a connection nothing changes, so kNeverConnected and the failure count survive.
  if ((polling_ && !forced) || state_ != kConnected) return;
  CloseSocketLocked();
  state_ = kDisconnected;
  // Counting starts anew, so the next request may reconnect at once without a back-off.
  failures_ = 0;
  log_.Debug(0, BaseString(address_.name), BaseString("disconnect"));
}

void AdamModuleLink::CloseSocketLocked() {
  if (fd_ >= 0) net::CloseSocket(fd_);
  fd_ = -1;
}

// --- exchanges ------------------------------------------------------------------

bool AdamModuleLink::SendLocked(std::span<const uint8_t> request) {
  size_t sent = 0;
  // One deadline covers the whole request, however many partial sends it takes.
  const int64_t deadline = Clock::TickMs() + address_.timeoutMs;
  while (sent < request.size()) {
    iovec part{const_cast<uint8_t*>(request.data() + sent), request.size() - sent};
    int err = 0;
    const ssize_t n = net::SendGather(fd_, &part, 1, err);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && err != EAGAIN && err != EWOULDBLOCK) return false;
    bool timedOut = false;
    WaitOnClock(waiter_, fd_, false, true, std::max<int64_t>(deadline - Clock::TickMs(), 0), timedOut);
    if (timedOut) return false;
  }
  return true;
}

// Sends one request and collects its reply into reply_. The buffer is emptied first, so old bytes
// are not judged, and is kept afterwards: ReadAll takes the levels from it, and RequestLocked
// looks at whether anything arrived.
int32_t AdamModuleLink::ExchangeLocked(std::span<const uint8_t> request, std::string& cause) {
  reply_.clear();
  if (!SendLocked(request)) {
    log_.Error(0, BaseString(address_.name), BaseString("onePushAutoFocusCommand Send Error"));
    cause = "send error";
    return kExchangeSendError;
  }
  // The reply may come in any number of pieces: bytes are gathered until
  // the frame its length field announces is whole, or judged bad.
  const int64_t deadline = Clock::TickMs() + address_.timeoutMs;
  uint8_t chunk[kMaxFrameBytes];
  for (;;) {
    // The check comes before the wait, so a reply that is already complete returns without another
    // read. An empty buffer is incomplete and goes on to wait.
    const ReplyCheck check = CheckReply(request, reply_);
    if (check.kind == ReplyCheck::kOk) return kExchangeOk;
    if (check.kind == ReplyCheck::kException) {
      log_.Error(check.exceptionCode, BaseString(address_.name), BaseString("exception reply"), check.exceptionCode);
      cause = ExceptionCause(check.exceptionCode);
      return kExchangeException;
    }
    if (check.kind == ReplyCheck::kMalformed) {
      log_.Error(0, BaseString(address_.name), BaseString(std::string("bad reply: ") + check.cause));
      cause = std::string("bad reply: ") + check.cause;
      return kExchangeBadReply;
    }
    // Time left for the whole reply: a module that sends byte by byte does not extend it.
    const int64_t left = deadline - Clock::TickMs();
    bool timedOut = left <= 0;
    net::WaitResult r;
    if (!timedOut) r = WaitOnClock(waiter_, fd_, true, false, left, timedOut);
    if (timedOut || r.failed) {
      log_.Error(0, BaseString(address_.name), BaseString("timeout Error"));
      cause = "timeout";
      return kExchangeTimeout;
    }
    int err = 0;
    // Never more than the largest frame can still take: the rest of a
    // too-long reply is left unread and fails the check above.
    const size_t room = kMaxFrameBytes + 1 - reply_.size();
    // `room` is at least 1 here, because a buffer of 260 bytes already has its verdict from the
    // check. A result of 0 therefore means that the module closed the connection, not that nothing
    // was asked for.
    const ssize_t got = net::Receive(fd_, chunk, std::min(room, sizeof chunk), err);
    if (got > 0) {
      reply_.insert(reply_.end(), chunk, chunk + got);
    } else if (got == 0 || (err != EAGAIN && err != EWOULDBLOCK)) {
      log_.Error(0, BaseString(address_.name), BaseString("connection closed"));
      cause = "connection closed";
      return kExchangeClosed;
    }
  }
}

int32_t AdamModuleLink::RequestLocked(std::span<const uint8_t> request, std::string& cause) {
  // Remembered before ConnectLocked changes the state: only a request that found the link
  // connected may be repeated.
  const bool kept = state_ == kConnected;
  if (!ConnectLocked(cause)) return kExchangeNotConnected;
  int32_t result = ExchangeLocked(request, cause);
  // A kept connection the module closed before it read the request: the
  // request goes once more on a new connection, as if the close had been
  // seen first.
  if (result == kExchangeClosed && kept && reply_.empty()) {
    // Forced, so that ConnectLocked sees a disconnected link and opens a new socket instead of
    // keeping this one.
    DisconnectLocked(true);
    if (!ConnectLocked(cause)) return kExchangeNotConnected;
    result = ExchangeLocked(request, cause);
  }
  return result;
}

// After a failed exchange or connection `levels` receives the last good levels, or unknown ones if
// no read has succeeded since Configure. When the lock is not obtained, it is left as it was.
bool AdamModuleLink::ReadAll(Levels& levels, std::string& cause) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagRead)) {
    cause = "busy";
    return false;
  }
  const ReadRequest request = ReadCoilsRequest();
  const int32_t result = RequestLocked(request, cause);
  if (result == kExchangeOk) {
    levels_ = LevelsOf(reply_);
    DisconnectLocked(false);
  } else if (result != kExchangeNotConnected) {
    log_.Error(0, BaseString(address_.name), BaseString("ADAM Read error"), result);
    // Every request carries transaction id 0, so a late reply could match the next request.
    // Closing the connection after a failed exchange keeps the two apart.
    DisconnectLocked(true);
  }
  levels = levels_;
  return result == kExchangeOk;
}

// The channel is checked before the lock is taken or anything is sent. A successful write leaves
// levels_ alone; the new level appears there with the next good read.
bool AdamModuleLink::WriteCoil(int32_t channel, int64_t value, std::string& cause) {
  if (!IsOutputChannel(channel)) {
    cause = "not an output channel";
    return false;
  }
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagWrite)) {
    cause = "busy";
    return false;
  }
  const WriteRequest request = WriteCoilRequest(channel, value);
  const int32_t result = RequestLocked(request, cause);
  if (result == kExchangeOk) {
    DisconnectLocked(false);
  } else if (result != kExchangeNotConnected) {
    log_.Error(0, BaseString(address_.name), BaseString("ADAM Write error"), result);
    DisconnectLocked(true);
  }
  return result == kExchangeOk;
}

}  // namespace tuvo::adam
