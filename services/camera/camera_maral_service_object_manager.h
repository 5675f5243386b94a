#pragma once
// The camera registry's object manager: on the spine's start it makes one
// alarm-event rule per usable "/alarmEventList" entry (keyed by the entry's
// own long value) and one arbitration per camera with a control node
// (keyed by that node). Entries that would never work are refused at load
// with an ERROR: a rule naming no alarm, an unknown alarm or an unknown
// camera, a second rule with the same key, a second camera on one control
// node. A control.exclusion session reaches a camera's arbitration by the
// part of its node after the first "/".
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/service/app/tuvo_service_object_manager_sample.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::camera {

// Service-object factory slots.
enum CameraObjectSlot : int32_t { kEventControlSlot = 0, kCameraControlSlot = 1 };

class CameraMaralServiceObjectManager final : public TuvoServiceObjectManagerSample {
 public:
  static constexpr const char* kClassName = "CameraMaralServiceObjectManager";

  explicit CameraMaralServiceObjectManager(int32_t argument = 0);
  ~CameraMaralServiceObjectManager() override;
  CameraMaralServiceObjectManager(const CameraMaralServiceObjectManager&) = delete;
  CameraMaralServiceObjectManager& operator=(const CameraMaralServiceObjectManager&) = delete;
  TuvoServiceObjectManager* NewInstance(int32_t argument) override {
    return new CameraMaralServiceObjectManager(argument);
  }

  TuvoServiceObject GetServiceObject(int32_t /*id*/) override { return TuvoServiceObject(); }
  TuvoServiceObject GetServiceObject(const BaseString& node, const BaseString& interfaceName,
                                     int32_t* index) override;

  // What the registries hold (tests, records).
  std::vector<int32_t> GetRuleKeys();
  std::vector<std::string> GetControlNodes();

 protected:
  bool StartObjects(const UtilValues& active) override TUVO_REQUIRES(ManagerLock());
  void StopObjects() override;

 private:
  void MakeRules(const UtilValues& active);
  void MakeArbitrations(const UtilValues& active);

  Mutex rulesLock_;
  std::map<int32_t, TuvoServiceObject> rules_ TUVO_GUARDED_BY(rulesLock_);
  Mutex controlsLock_;
  std::map<std::string, TuvoServiceObject> controls_ TUVO_GUARDED_BY(controlsLock_);
};

}  // namespace tuvo::camera
