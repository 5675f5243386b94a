#pragma once
// The recording store of the running service: one collection buffer, one
// file writer, one purge, and what the writer and the purge share. The
// service's root makes them (RecStoreScope) and publishes them for as long
// as it lives; the manager and the recorders find them here.
#include <memory>

#include "services/rec/service/rec_flag_sender.h"
#include "services/rec/store/file_creator.h"
#include "services/rec/store/multi_stream_buffer.h"
#include "services/rec/store/rec_storage_manager.h"

namespace tuvo::rec {

struct RecStoreParts {
  std::shared_ptr<MultiStreamBuffer> buffer;
  std::shared_ptr<FileCreator> writer;
  std::shared_ptr<RecStorageManager> purge;
  // Sends the recorders' "/rec" flags; without it a recorder sends them itself.
  std::shared_ptr<RecFlagSender> flags;

  // The parts published now; all empty outside a scope.
  static RecStoreParts Current();
};

// Makes the store's parts (the buffer's thread runs from here on) and
// publishes them until it goes; it then stops the writer and the purge and
// lets the parts go with their last user.
class RecStoreScope {
 public:
  RecStoreScope();
  // With parts a test made (its own seams).
  explicit RecStoreScope(RecStoreParts parts);
  ~RecStoreScope();
  RecStoreScope(const RecStoreScope&) = delete;
  RecStoreScope& operator=(const RecStoreScope&) = delete;

  const RecStoreParts& Parts() const { return parts_; }

 private:
  RecStoreParts parts_;
};

}  // namespace tuvo::rec
