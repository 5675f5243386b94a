/*
 * Holds the connection state that server sessions share and the operations on it. The object lock
 * orders whole operations under the tags of the derived class, while socketMutex_ covers only the
 * number and the transport handle, so both can be read while an operation is running.
 */
#include "framework/session/server/tuvo_server_session_base.h"

#include <string>

#include "framework/base/log/trace_scope.h"

namespace tuvo {

TuvoServerSessionBase::TuvoServerSessionBase(const char* className, ServerSessionTags tags)
    : TuvoServerSession(ImplementationRole{}), className_(className), tags_(tags) {
  log_.SetName(BaseString(className));
}

bool TuvoServerSessionBase::Exit() {
  TraceScope trace(log_, "%s::Exit()", className_);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, tags_.exit)) return false;
  ReleaseSocket();
  return true;
}

bool TuvoServerSessionBase::SetSocket(int32_t number, TuvoTransportSocket& socket) {
  TraceScope trace(log_, "%s::SetSocket()", className_);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, tags_.setSocket)) return false;
  TuvoTransportSocket shared(socket, kCopyShare);
  if (!socket.HasImplementation() && socket.GetMode() == kModeImplementation) {
    // An implementation passed itself: take a counted handle on it.
    socket.MakeHandle(shared);
  }
  MutexLock guard(socketMutex_);
  number_ = number;
  socket_.Share(shared);
  return true;
}

bool TuvoServerSessionBase::Send(TuvoMessage& message) {
  TraceScope trace(log_, "%s::Send()", className_);
  BaseMutexLock lock(lock_);
  // With a negative tag the lock attempt is skipped, so Send does not wait for an operation that
  // holds the object lock.
  if (tags_.send >= 0 && !LockOrReport(lock, lock_, log_, tags_.send)) return false;
  // Sending through a handle of its own keeps socketMutex_ free meanwhile, and a concurrent
  // ReleaseSocket cannot drop the last reference during the call.
  TuvoTransportSocket socket = GetSocket();
  return socket.HasImplementation() && socket.Send(message);
}

int32_t TuvoServerSessionBase::GetSessionNumber() {
  MutexLock guard(socketMutex_);
  return number_;
}

TuvoTransportSocket TuvoServerSessionBase::GetSocket() {
  MutexLock guard(socketMutex_);
  TuvoTransportSocket shared;
  shared.Share(socket_);
  return shared;
}

// The number is kept; only the transport goes, after which Send returns false.
void TuvoServerSessionBase::ReleaseSocket() {
  TuvoTransportSocket released;
  {
    MutexLock guard(socketMutex_);
    released.Share(socket_);
    socket_.Reset();
  }
  // The last reference may end the transport: outside the mutex.
}

}  // namespace tuvo
