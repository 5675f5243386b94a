#pragma once
// The recording requests of one recorder, one per control session, and how
// they combine with the recorder's continuous recording into the state of
// its channel. Requests are shared out of the table, so a reader never
// holds the table's lock while it reads a request.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "framework/base/lock/base_mutex_lock.h"
#include "services/rec/service/rec_service_request_status.h"

namespace tuvo::rec {

// What the recorder's configuration says about recording on its own.
struct RecChannelConfig {
  int32_t contRecFramerate = 0;
  int32_t preRecPeriod = 0;
  int32_t preRecFramerate = 0;
  bool PreRecordConfigured() const { return preRecPeriod != 0 && preRecFramerate != 0; }
};

class RecRequestTable {
 public:
  using Request = std::shared_ptr<RecServiceRequestStatus>;

  // A fresh request for `session` unless it has one; false when the lock
  // could not be had.
  bool Add(int32_t session);
  // Removes the session's request: its contribution ends at once.
  bool Remove(int32_t session);
  // The session's request; empty when it has none or the lock was not had.
  Request Find(int32_t session);
  size_t Size();

  // Continuous recording configured, or any request on.
  bool GetChannelMode(const RecChannelConfig& config);
  // The highest wanted rate: any positive rate above any negative one, and
  // among negative ones the one nearest 0; 0 for none.
  int32_t GetChannelFrameRate(const RecChannelConfig& config);
  // Some request's start asked for a pre-recording window not yet made
  // (only when pre-recording is configured).
  bool IsPreRecordRequested(const RecChannelConfig& config);
  void ClearPreRecordRequests();

 private:
  std::vector<Request> Snapshot();

  BaseMutexHolder lock_;
  std::map<int32_t, Request> requests_ TUVO_GUARDED_BY(lock_);
};

}  // namespace tuvo::rec
