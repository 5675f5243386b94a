#pragma once
// The manager of tuvo.schedule: one ScheduleServiceObject per child of
// "/scheduleList", filed under "schedule[" + the child's number + "]"; a
// client reaches an entry with the node "<instance>/schedule[n]".
#include <map>
#include <mutex>
#include <string>

#include "framework/service/app/tuvo_service_object_manager_sample.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::schedule {

class ScheduleServiceObjectManager final : public TuvoServiceObjectManagerSample {
 public:
  explicit ScheduleServiceObjectManager(int32_t /*argument*/ = 0)
      : TuvoServiceObjectManagerSample("ScheduleServiceObjectManager") {}
  ~ScheduleServiceObjectManager() override { EndManager(); }
  TuvoServiceObjectManager* NewInstance(int32_t argument) override {
    return new ScheduleServiceObjectManager(argument);
  }

  TuvoServiceObject GetServiceObject(int32_t id) override;
  TuvoServiceObject GetServiceObject(const BaseString& node, const BaseString& interfaceName,
                                     int32_t* index) override;
  // The entry filed under `key` ("schedule[3]"), or an empty handle.
  TuvoServiceObject FindEntry(const std::string& key);

 protected:
  bool StartObjects(const UtilValues& active) override TUVO_REQUIRES(ManagerLock());
  void StopObjects() override;
  // "mutexTimeout": this manager's word for a stop that could not have its lock.
  void LockTimedOut() override;

 private:
  Mutex registryLock_;
  std::map<std::string, TuvoServiceObject> registry_ TUVO_GUARDED_BY(registryLock_);
};

}  // namespace tuvo::schedule
