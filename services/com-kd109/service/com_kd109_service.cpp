#include "services/com-kd109/service/com_kd109_service.h"

#include "framework/base/object/util_factory_setups.h"
#include "framework/session/server/tuvo_server_session.h"

namespace tuvo {

ComKd109Service::ComKd109Service(const std::function<void(ServiceObjectPrototypes&)>& addPrototypes)
    // Under the service host the network setup has put the common session
    // into slot 0 already; this registration then keeps -1 and leaves it.
    : sessionEntry_(std::make_unique<UtilFactoryEntry<TuvoServerSessionCommon>>(false, 0, kServerSessionCommon, 0)) {
  if (addPrototypes) addPrototypes(prototypes_);
  managerEntry_ = std::make_unique<UtilFactoryEntry<ComBrevServiceObjectManager>>(false, 0, 0, 0);
  startTuvoLib(nullptr, "qv5hw");
  log_.SetName(BaseString("ComKd109Service"));
}

ComKd109Service::~ComKd109Service() {
  end();
  managerEntry_.reset();
  prototypes_.UnregisterAll();
  sessionEntry_.reset();
}

bool ComKd109Service::Start(int32_t argument) {
  log_.Trace(5, BaseString("ComKd109Service"), BaseString("Start"));
  return TuvoServiceObjectManager(0).Start(kServiceName, argument);
}

bool ComKd109Service::Stop() {
  log_.Trace(6, BaseString("ComKd109Service"), BaseString("Stop"));
  TuvoServiceObjectManager(0).Stop();
  return true;
}

}  // namespace tuvo
