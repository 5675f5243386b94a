/*
 * Keeps the sessions of a stream object under one lock and sends each its own copy of a message.
 * The table stores bare pointers and owns no session, so a session must be removed before it is
 * destroyed.
 */
#include "services/com-kd109/objects/session_table.h"

#include "framework/base/base_memory_block.h"
#include "framework/values/util_values.h"

namespace tuvo {

TuvoMessage CopyForSession(TuvoMessage& source) {
  TuvoMessage copy(0, 0, kMakeShared);
  copy.SetType(source.GetType());
  UtilValues values = source.GetValues();
  // A deep copy, because a session that writes into its values would otherwise change what the
  // next session receives.
  copy.SetValues(UtilValues(values, kCopyDeep));
  BaseMemoryBlock header;
  source.GetHeader(header);
  if (header.HasImplementation()) copy.SetHeader(header);
  BaseMemoryBlock data;
  source.GetData(data);
  if (data.HasImplementation()) copy.SetData(data);
  for (int32_t i = 0; i < source.GetDataCount(); ++i) {
    BaseMemoryBlock part;
    copy.AddData(source.GetDataAt(part, i));
  }
  return copy;
}

bool SessionTable::Add(int32_t number, UtilLockedObject& session) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return false;
  return sessions_.emplace(number, &session).second;
}

bool SessionTable::Remove(int32_t number) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return false;
  return sessions_.erase(number) == 1;
}

bool SessionTable::Contains(int32_t number) {
  BaseMutexLock lock(lock_);
  return lock.Lock(0) && sessions_.count(number) == 1;
}

int32_t SessionTable::Count() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 0;
  return static_cast<int32_t>(sessions_.size());
}

// The lock is held for the whole round, so Remove waits until no send is using the pointer. A
// session whose Send returns false stays in the table and is just not counted.
int32_t SessionTable::SendToAll(TuvoMessage& message) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(0)) return 0;
  int32_t taken = 0;
  for (const auto& [number, session] : sessions_) {
    TuvoMessage copy = CopyForSession(message);
    if (session->Send(copy)) ++taken;
  }
  return taken;
}

}  // namespace tuvo
