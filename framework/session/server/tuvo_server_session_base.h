#pragma once
// What every server session keeps: its logger and lock, the session number
// and the connection's transport, with the Exit, SetSocket and Send that
// only differ by their lock tags. The per-connection session and the inner
// sessions (service, property, control, stream) derive from it.
#include <cstdint>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/log/base_log.h"
#include "framework/session/server/tuvo_server_session.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

// Lock tags of the shared operations, per session class.
struct ServerSessionTags {
  int32_t exit;
  int32_t setSocket;
  int32_t send;  // -1: Send takes no lock
};

class TuvoServerSessionBase : public TuvoServerSession {
 public:
  TuvoServerSessionBase(const char* className, ServerSessionTags tags);
  ~TuvoServerSessionBase() override = default;
  TuvoServerSessionBase(const TuvoServerSessionBase&) = delete;
  TuvoServerSessionBase& operator=(const TuvoServerSessionBase&) = delete;

  // Releases the transport (under the lock with the exit tag).
  bool Exit() override;
  // Stores the number and shares the transport.
  bool SetSocket(int32_t number, TuvoTransportSocket& socket) override;
  // The transport's Send; false without a transport.
  bool Send(TuvoMessage& message) override;
  bool ThreadCall(int32_t /*argument*/) override { return false; }

  int32_t GetSessionNumber();
  // A shared handle on the connection's transport; empty when none.
  TuvoTransportSocket GetSocket();

 protected:
  // Drops the transport handle (a closed connection, or the end).
  void ReleaseSocket();
  // The class name as the trace scopes write it.
  const char* ClassName() const { return className_; }

  const char* className_;
  ServerSessionTags tags_;
  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;  // the object lock; operations take it with their tags

 private:
  // The number and the transport are read from several threads (the
  // transport's receive thread, the service objects' push threads, the
  // manager's idle check); a plain mutex guards just these two.
  Mutex socketMutex_;
  int32_t number_ TUVO_GUARDED_BY(socketMutex_) = 0;
  TuvoTransportSocket socket_ TUVO_GUARDED_BY(socketMutex_);
};

}  // namespace tuvo
