/*
 * Ties a service's registered parts to the lifetime of its root: the constructor registers them
 * and then starts the library, Start and Stop go to the object manager at slot 0, and the
 * destructor takes the parts out again.
 */
#include "framework/service/app/tuvo_service_root.h"

#include "framework/base/object/util_factory_setups.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/server/tuvo_server_session.h"

namespace tuvo {
namespace {

enum Tag : int32_t { kTagStart = 5, kTagStop = 6 };

}  // namespace

TuvoServiceRoot::TuvoServiceRoot(std::string serviceName, const char* logName,
                                 const std::function<void(ServiceRegistrations&)>& registerParts)
    : serviceName_(std::move(serviceName)),
      sessionEntry_(std::make_unique<UtilFactoryEntry<TuvoServerSessionCommon>>(false, 0, kServerSessionCommon, 0)) {
  if (registerParts) registerParts(registrations_);
  startTuvoLib(nullptr, kSystemName);
  log_.SetName(BaseString(logName != nullptr ? logName : serviceName_.c_str()));
}

TuvoServiceRoot::~TuvoServiceRoot() {
  // Comes first because Stop reaches the manager through slot 0, which is empty once the
  // registrations are cleared.
  end();
  registrations_.Clear();
  sessionEntry_.reset();
}

bool TuvoServiceRoot::Start(int32_t argument) {
  log_.Trace(kTagStart, BaseString(log_.GetName()), BaseString("Start"));
  // The argument is handed on as the port; the sample manager takes 0 as a request to look it up
  // in the service list.
  return TuvoServiceObjectManager(0).Start(serviceName_.c_str(), argument);
}

bool TuvoServiceRoot::Stop() {
  log_.Trace(kTagStop, BaseString(log_.GetName()), BaseString("Stop"));
  TuvoServiceObjectManager(0).Stop();
  return true;
}

}  // namespace tuvo
