/*
 * Keeps one shared request per control session and works out from them, with the configured
 * continuous rate, whether and how fast the channel records. The map is touched only under the
 * table's lock, while the channel queries walk a snapshot of shared pointers taken under it. A
 * request removed meanwhile therefore stays valid for the reader, and that query may still count
 * it.
 */
#include "services/rec/service/rec_request_table.h"

namespace tuvo::rec {
namespace {

enum RequestsTag : int32_t { kRequestsTagTable = 0 };

}  // namespace

bool RecRequestTable::Add(int32_t session) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kRequestsTagTable)) return false;
  if (requests_.find(session) == requests_.end()) requests_.emplace(session, std::make_shared<RecServiceRequestStatus>());
  return true;
}

bool RecRequestTable::Remove(int32_t session) {
  Request gone;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kRequestsTagTable)) return false;
    const auto found = requests_.find(session);
    // An unknown session is no failure: false means only that the lock was not had.
    if (found == requests_.end()) return true;
    gone = std::move(found->second);
    requests_.erase(found);
  }
  return true;  // the request goes here, outside the table's lock
}

RecRequestTable::Request RecRequestTable::Find(int32_t session) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kRequestsTagTable)) return nullptr;
  const auto found = requests_.find(session);
  return found == requests_.end() ? nullptr : found->second;
}

size_t RecRequestTable::Size() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kRequestsTagTable)) return 0;
  return requests_.size();
}

std::vector<RecRequestTable::Request> RecRequestTable::Snapshot() {
  std::vector<Request> all;
  BaseMutexLock lock(lock_);
  // Without the lock the list is empty, so callers see the channel as if no session had a request.
  if (!lock.Lock(kRequestsTagTable)) return all;
  all.reserve(requests_.size());
  for (const auto& [session, request] : requests_) all.push_back(request);
  return all;
}

bool RecRequestTable::GetChannelMode(const RecChannelConfig& config) {
  if (config.contRecFramerate != 0) return true;
  for (const Request& request : Snapshot()) {
    bool active = false;
    if (request->GetMode(active) == 1 && active) return true;
  }
  return false;
}

int32_t RecRequestTable::GetChannelFrameRate(const RecChannelConfig& config) {
  int32_t result = config.contRecFramerate;
  for (const Request& request : Snapshot()) {
    bool active = false;
    if (request->GetMode(active) != 1 || !active) continue;
    int32_t rate = 0;
    if (request->GetFrameRate(rate) != 1) continue;
    if (rate != 0 && result < rate) {
      result = rate;
    } else if (result == 0 && rate < 0) {
      // 0 stands for no rate yet but is greater than a negative one, so the first negative rate
      // needs this branch. With a continuous rate of 0 and active requests at -5, -2 and 3, the
      // result goes 0, -5, -2, 3.
      result = rate;
    }
  }
  return result;
}

bool RecRequestTable::IsPreRecordRequested(const RecChannelConfig& config) {
  if (!config.PreRecordConfigured()) return false;
  for (const Request& request : Snapshot()) {
    bool pending = false;
    if (request->GetPreRecordPending(pending) == 1 && pending) return true;
  }
  return false;
}

void RecRequestTable::ClearPreRecordRequests() {
  for (const Request& request : Snapshot()) {
    bool pending = false;
    if (request->GetPreRecordPending(pending) == 1 && pending) request->ClearPreRecordPending();
  }
}

}  // namespace tuvo::rec
