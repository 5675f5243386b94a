#pragma once
// The manager of tuvo.user: the template's start, then the text passwords
// of "/userList" hashed (and the setting file saved with the hashes), and
// one user object when the list has an entry, filed under
// "control.user:tuvo.user[0]/user".
#include <string>

#include "framework/service/app/tuvo_service_object_manager_sample.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::user {

class WexaObjectManager final : public TuvoServiceObjectManagerSample {
 public:
  static constexpr const char* kNode = "[0]/user";

  explicit WexaObjectManager(int32_t /*argument*/ = 0) : TuvoServiceObjectManagerSample("WexaObjectManager") {}
  ~WexaObjectManager() override { EndManager(); }
  TuvoServiceObjectManager* NewInstance(int32_t argument) override { return new WexaObjectManager(argument); }

  TuvoServiceObject GetServiceObject(int32_t id) override;
  TuvoServiceObject GetServiceObject(const BaseString& node, const BaseString& interfaceName,
                                     int32_t* index) override;

 protected:
  bool StartObjects(const UtilValues& active) override TUVO_REQUIRES(ManagerLock());
  void StopObjects() override;

 private:
  // Hashes text passwords in the configuration and the active tree and
  // saves the setting file; false only when hashing failed.
  bool HashStoredPasswords(UtilValues active);

  Mutex objectLock_;
  std::string key_ TUVO_GUARDED_BY(objectLock_);
  TuvoServiceObject object_ TUVO_GUARDED_BY(objectLock_);
};

}  // namespace tuvo::user
