#pragma once
// The object manager of tuvo.rec: one recorder per usable entry of
// "/recNodeList" (at most 65), each entered into the collection buffer and
// the file writer under its target node; the recording folder and the disk
// limits handed to the writer and the purge, which then start. A control
// session reaches a recorder by the part of its node after the first "/".
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/service/app/tuvo_service_object_manager_sample.h"
#include "services/rec/store/rec_stream_object.h"

namespace tuvo::rec {

class RecServiceObjectManager final : public TuvoServiceObjectManagerSample {
 public:
  static constexpr int32_t kMaxRecorders = 65;

  explicit RecServiceObjectManager(int32_t argument = 0);
  ~RecServiceObjectManager() override;
  RecServiceObjectManager(const RecServiceObjectManager&) = delete;
  RecServiceObjectManager& operator=(const RecServiceObjectManager&) = delete;
  TuvoServiceObjectManager* NewInstance(int32_t argument) override { return new RecServiceObjectManager(argument); }

  // Lookups by number are not kept here: always empty.
  TuvoServiceObject GetServiceObject(int32_t /*id*/) override { return TuvoServiceObject(); }
  // The recorder whose target node is the node text after its first "/";
  // the interface is the recorder's to check.
  TuvoServiceObject GetServiceObject(const BaseString& node, const BaseString& interfaceName,
                                     int32_t* index) override;
  // The target nodes of the recorders, in order (tests, records).
  std::vector<std::string> GetNodes();

 protected:
  bool StartObjects(const UtilValues& active) override TUVO_REQUIRES(ManagerLock());
  void StopObjects() override;

 private:
  struct Recorder {
    TuvoServiceObject object;
    RecStreamObjectPtr link;
  };

  // Makes the recorders; false when the store is not there.
  bool MakeRecorders(const UtilValues& active);
  // Gives the writer and the purge their folder and limits and starts them;
  // false when the folder cannot be made.
  bool StartStore(const UtilValues& active);

  BaseMutexHolder mapLock_;
  std::map<std::string, Recorder> recorders_ TUVO_GUARDED_BY(mapLock_);
};

}  // namespace tuvo::rec
