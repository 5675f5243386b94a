#pragma once
// The manager of tuvo.com.adam: one ComAdamUnitServiceObject per child of
// "/unitList" of tuvo.com.adam-6050, filed under "<name>[0]/unit[id]". A
// node with a channel behind the unit (".../unit[1]/ch[5]") reaches the
// unit's object. A Stop keeps the objects; the next Start reads the
// settings again, restarts every kept object on its module's new settings
// and adds the modules that are new. Two modules with one id: the first
// serves the node.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/service/app/tuvo_service_object_manager_sample.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::adam {

class ComAdamServiceObjectManager final : public TuvoServiceObjectManagerSample {
 public:
  explicit ComAdamServiceObjectManager(int32_t /*argument*/ = 0)
      : TuvoServiceObjectManagerSample("ComAdamServiceObjectManager") {}
  ~ComAdamServiceObjectManager() override;
  TuvoServiceObjectManager* NewInstance(int32_t argument) override { return new ComAdamServiceObjectManager(argument); }

  // Node lookups go only through the second form.
  TuvoServiceObject GetServiceObject(int32_t id) override;
  TuvoServiceObject GetServiceObject(const BaseString& node, const BaseString& interfaceName,
                                     int32_t* index) override;
  // The node keys, in order (tests).
  std::vector<std::string> GetNodeKeys();
  // The node text cut before its second "/": "a[0]/unit[1]/ch[5]" → "a[0]/unit[1]".
  static std::string UnitKeyOf(const std::string& node);

 protected:
  bool StartObjects(const UtilValues& active) override TUVO_REQUIRES(ManagerLock());
  void StopObjects() override;

 private:
  Mutex mapLock_;
  std::map<std::string, TuvoServiceObject> nodes_ TUVO_GUARDED_BY(mapLock_);
};

}  // namespace tuvo::adam
