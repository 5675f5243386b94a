/*
 * Registers what the service needs, starts the framework, and passes Start and Stop on to the
 * object manager. Neither call keeps a manager pointer: each goes through a
 * TuvoServiceObjectManager(0) handle, so the manager's entry has to be registered first, which the
 * constructor sees to. Teardown has to run against the order of construction.
 */
#include "services/com-brevlinks/service/com_brevlinks_service.h"

#include "framework/base/object/util_factory_setups.h"
#include "framework/session/server/tuvo_server_session.h"
#include "services/com-brevlinks/control/com_brev_service_object_udp_camera_ctrl.h"
#include "services/com-brevlinks/control/com_brevlinks_service_object_alarm_server.h"
#include "services/com-brevlinks/stream/com_brev_service_object_udp_jpeg_ctrl.h"

namespace tuvo {

void ComBrevlinksService::AddBrevlinksPrototypes(ServiceObjectPrototypes& table) {
  table.Add<ComBrevServiceObjectUdpJpegCtrl>(kSlotUdpJpegCtrl);
  table.Add<ComBrevServiceObjectUdpCameraCtrl>(kSlotUdpCameraCtrl);
  table.Add<ComBrevlinksServiceObjectAlarmServer>(kSlotAlarmServer);
}

ComBrevlinksService::ComBrevlinksService(const std::function<void(ServiceObjectPrototypes&)>& addPrototypes)
    // Under the service host the network setup has put the common session
    // into slot 0 already; this registration then keeps -1 and leaves it.
    : sessionEntry_(std::make_unique<UtilFactoryEntry<TuvoServerSessionCommon>>(false, 0, kServerSessionCommon, 0)) {
  // An empty function is allowed and leaves the table without prototypes.
  if (addPrototypes) addPrototypes(prototypes_);
  managerEntry_ = std::make_unique<UtilFactoryEntry<ComBrevServiceObjectManagerBrevlinks>>(false, 0, 0, 0);
  startTuvoLib(nullptr, "qv5hw");
  log_.SetName(BaseString("ComBrevlinksService"));
}

ComBrevlinksService::~ComBrevlinksService() {
  // Ends the service while the manager and the prototypes are still registered; the entries go
  // only afterwards.
  end();
  managerEntry_.reset();
  prototypes_.UnregisterAll();
  sessionEntry_.reset();
}

bool ComBrevlinksService::Start(int32_t argument) {
  log_.Info(0, BaseString("ComBrevlinksService"), BaseString("Start"));
  return TuvoServiceObjectManager(0).Start(ComBrevServiceObjectManagerBrevlinks::kPrimaryName, argument);
}

bool ComBrevlinksService::Stop() {
  log_.Info(0, BaseString("ComBrevlinksService"), BaseString("Stop"));
  TuvoServiceObjectManager(0).Stop();
  // The manager's own result is not looked at, so a stop reports success in every case.
  return true;
}

}  // namespace tuvo
