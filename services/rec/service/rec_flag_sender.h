#pragma once
// Sends the recorders' "/rec" flags to the device services from a thread of
// its own. Setting a stream parameter waits until the session has sent it;
// done on the collection buffer's thread for every recorder every five
// seconds it would hold back every recorder's step. Only the latest flag of
// a recorder is sent.
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "framework/session/client/tuvo_client_session_stream.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::rec {

class RecFlagSender {
 public:
  RecFlagSender();
  ~RecFlagSender();
  RecFlagSender(const RecFlagSender&) = delete;
  RecFlagSender& operator=(const RecFlagSender&) = delete;

  // Queues "/rec" = `on` for the stream of `owner` (replacing one queued).
  void Post(const void* owner, const TuvoClientSessionStream& stream, bool on);
  // Drops what is queued for `owner` and waits while its flag is being sent.
  void Forget(const void* owner);

 private:
  struct Pending {
    TuvoClientSessionStream stream;
    bool on = false;
  };
  void Run();

  Mutex mutex_;
  std::condition_variable changed_;
  std::map<const void*, Pending> pending_ TUVO_GUARDED_BY(mutex_);
  const void* sending_ TUVO_GUARDED_BY(mutex_) = nullptr;
  bool ending_ TUVO_GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

// The parameter set that carries the flag.
UtilValues RecFlagParameters(bool on);

}  // namespace tuvo::rec
