/*
 * Starts the user service's single object and hands it out by number or by key. Starting first
 * replaces text passwords by hashes, then publishes the object and its key together under
 * objectLock_; an empty user list starts successfully without an object. The getters take the same
 * lock, so they see both or neither. Stopping withdraws the object first and stops it afterwards.
 */
#include "services/user/service/wexa_object_manager.h"

#include <filesystem>

#include "framework/base/system/util_system_info.h"
#include "framework/service/tuvo_service_object_common.h"
#include "services/user/check/user_list.h"

namespace tuvo::user {

bool WexaObjectManager::StartObjects(const UtilValues& active) {
  // Hashing comes first, so that no object is published when it fails.
  if (!HashStoredPasswords(active)) return false;
  const int32_t list = active.GetId(PathText("/userList"));
  if (list < 0 || active.GetSizeOfChildlen(list) < 1) {
    Log().Info(0, BaseString(ClassName().c_str()), BaseString("no user: control.user is not served"));
    return true;
  }
  TuvoServiceObject made(1, 0, kMakeShared);
  if (!made.HasImplementation()) {
    Log().Fatal(0, BaseString(ClassName().c_str()), BaseString("no service object"));
    return false;
  }
  MutexLock guard(objectLock_);
  // With the service name tuvo.user the key is "control.user:tuvo.user[0]/user"; the getter by
  // node builds the same form from interface, colon and node.
  key_ = std::string("control.user:") + ServiceNameLocked() + kNode;
  object_.Share(made);
  return true;
}

bool WexaObjectManager::HashStoredPasswords(UtilValues active) {
  UtilValues config = GetPropertyInstance();
  // With nothing left to hash, the setting file is not rewritten at each start.
  if (!HasTextPasswords(config) && !HasTextPasswords(active)) return true;
  // Both trees need it: the configuration is what gets saved, the active tree is what logins are
  // checked against.
  if (HashTextPasswords(config) < 0 || HashTextPasswords(active) < 0) {
    Log().Fatal(0, BaseString(ClassName().c_str()), BaseString("password hash error"));
    return false;
  }
  const std::string name = ServiceNameLocked();
  TuvoServiceObjectCommon common = GetServiceObjectCommon();
  if (!common.saveSetting(name.c_str())) {
    Log().Error(0, BaseString(ClassName().c_str()), BaseString("hashed passwords not saved"));
    return true;  // checked against the hashes in memory all the same
  }
  // The previous setting file kept the texts: it goes.
  const std::filesystem::path folder = std::filesystem::path(UtilSystemInfo(0).GetDataPath().Str()) / "conf";
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing; the result is not looked at.
  for (const char* extension : {".xml", ".cfg"}) std::filesystem::remove(folder / (name + "_setting_back" + extension), ec);
  Log().Warn(0, BaseString(ClassName().c_str()),
             BaseString("text passwords hashed into the setting file; remove them from " + name + "_config"));
  return true;
}

void WexaObjectManager::StopObjects() {
  TuvoServiceObject object;
  {
    MutexLock guard(objectLock_);
    // Taking the object out under the lock and stopping it outside keeps the getters from waiting
    // on Stop; from the reset on they find no object.
    object.Share(object_);
    object_.Reset();
  }
  if (object.HasImplementation()) object.Stop();
}

// The number is ignored, as there is one object at most.
TuvoServiceObject WexaObjectManager::GetServiceObject(int32_t /*id*/) {
  MutexLock guard(objectLock_);
  return TuvoServiceObject(object_, kCopyShare);
}

TuvoServiceObject WexaObjectManager::GetServiceObject(const BaseString& node, const BaseString& interfaceName,
                                                      int32_t* /*index*/) {
  MutexLock guard(objectLock_);
  // Another interface or node gets an empty object, as does any request before the start or after
  // the stop.
  if (!object_.HasImplementation() || interfaceName.Str() + ":" + node.Str() != key_) return TuvoServiceObject();
  return TuvoServiceObject(object_, kCopyShare);
}

}  // namespace tuvo::user
