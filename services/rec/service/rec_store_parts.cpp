/*
 * Builds the store's parts and keeps one global set of shared pointers to them, which Current()
 * copies out under a mutex. A copy keeps its parts alive even after the scope has withdrawn the
 * global set.
 */
#include "services/rec/service/rec_store_parts.h"

#include <mutex>

#include "platform/sync/annotated_mutex.h"
#include "services/rec/store/rec_files_in_use.h"

namespace tuvo::rec {
namespace {

Mutex g_publishedLock;
RecStoreParts g_published;  // guarded by g_publishedLock

RecStoreParts MakeParts() {
  // Writer and purge must get the same object, or neither would see the files the other has
  // marked.
  auto filesInUse = std::make_shared<RecFilesInUse>();
  RecStoreParts parts;
  parts.buffer = std::make_shared<MultiStreamBufferImp>();
  parts.writer = std::make_shared<FileCreatorWin>(parts.buffer, filesInUse);
  parts.purge = std::make_shared<RecStorageManagerWin>(filesInUse);
  parts.flags = std::make_shared<RecFlagSender>();
  return parts;
}

}  // namespace

RecStoreParts RecStoreParts::Current() {
  MutexLock lock(g_publishedLock);
  return g_published;
}

RecStoreScope::RecStoreScope() : RecStoreScope(MakeParts()) {}

RecStoreScope::RecStoreScope(RecStoreParts parts) : parts_(std::move(parts)) {
  MutexLock lock(g_publishedLock);
  g_published = parts_;
}

RecStoreScope::~RecStoreScope() {
  {
    // Withdrawn before the stops, so no new user finds parts that are ending; the mutex is let go
    // first, so Current() never waits for a stop.
    MutexLock lock(g_publishedLock);
    g_published = RecStoreParts();
  }
  if (parts_.writer) parts_.writer->Stop();
  if (parts_.purge) parts_.purge->Stop();
}

}  // namespace tuvo::rec
