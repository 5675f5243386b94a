/*
 * Registers what the service needs with the framework and takes it away again at the end. The
 * constructor sets up the session factory, the prototypes, the manager factory and the KD-103
 * build before it starts the framework, and the destructor undoes this after ending it. Start and
 * Stop in between only drive the shared object manager.
 */
#include "services/com-kd103/com_kd103_service.h"

#include "framework/base/object/util_factory_setups.h"
#include "framework/session/server/tuvo_server_session.h"
#include "services/com-kd103/com_brev_service_object_alarm_ctrl.h"
#include "services/com-kd103/com_brev_service_object_camera_ctrl.h"
#include "services/device-family/control/com_brev_service_object_http_ctrl.h"
#include "services/device-family/control/com_brev_service_object_search_ctrl.h"
#include "services/device-family/objects/com_brev_service_object_jpeg_stream.h"
#include "services/device-family/objects/com_brev_service_object_multicast_jpeg_stream.h"

namespace tuvo::kd103 {

void AddKd103Prototypes(ServiceObjectPrototypes& table) {
  table.Add<ComBrevServiceObjectJpegStream>(kSlotJpegStream);
  table.Add<ComBrevServiceObjectHttpCtrl>(kSlotHttpCtrl);
  table.Add<ComBrevServiceObjectCameraCtrl>(kSlotCameraCtrl);
  table.Add<ComBrevServiceObjectSearchCtrl>(kSlotSearchCtrl);
  table.Add<ComBrevServiceObjectAlarmCtrl>(kSlotAlarmCtrl);
  table.Add<ComBrevServiceObjectMulticastJpegStream>(kSlotMulticastJpegStream);
}

// An empty function leaves the prototype table empty; a caller can also pass its own to register a
// different set.
ComKd103Service::ComKd103Service(const std::function<void(ServiceObjectPrototypes&)>& addPrototypes)
    : sessionEntry_(std::make_unique<UtilFactoryEntry<TuvoServerSessionCommon>>(false, 0, kServerSessionCommon, 0)) {
  if (addPrototypes) addPrototypes(prototypes_);
  managerEntry_ = std::make_unique<UtilFactoryEntry<ComBrevServiceObjectManager>>(false, 0, 0, 0);
  UseComBrevServiceBuild(std::make_shared<Kd103ServiceBuild>());
  // Comes after the registrations above, so the framework starts with the factories and the build
  // already in place.
  startTuvoLib(nullptr, "qv5hw");
  log_.SetName(BaseString("ComKd103Service"));
}

ComKd103Service::~ComKd103Service() {
  // The framework ends before anything it may still use is withdrawn. Resetting the entries here,
  // rather than leaving them to member destruction, also keeps log_ alive until they are gone.
  end();
  UseComBrevServiceBuild(nullptr);
  managerEntry_.reset();
  prototypes_.UnregisterAll();
  sessionEntry_.reset();
}

bool ComKd103Service::Start(int32_t argument) {
  log_.Trace(5, BaseString("ComKd103Service"), BaseString("Start"));
  return TuvoServiceObjectManager(0).Start(kServiceName, argument);
}

bool ComKd103Service::Stop() {
  log_.Trace(6, BaseString("ComKd103Service"), BaseString("Stop"));
  // The manager's stop has no influence on the result, which is true in every case.
  TuvoServiceObjectManager(0).Stop();
  return true;
}

}  // namespace tuvo::kd103
