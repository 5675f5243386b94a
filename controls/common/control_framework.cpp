#include "controls/common/control_framework.h"

#include <memory>
#include <mutex>

#include "framework/base/object/util_factory_setups.h"
#include "framework/session/setup/tuvo_network_setup.h"
#include "framework/session/tuvo_framework_program.h"
#include "framework/values/cipher/value_cipher_key.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::controls {
namespace {

// Containers change the count on their user-interface thread; the lock only
// keeps a stray worker-thread construction from corrupting it.
Mutex gMutex;
int32_t gUseCount = 0;   // guarded by gMutex
bool gOwnsFramework = false;  // guarded by gMutex: the controls built it and end it

}  // namespace

void ControlFramework::Start(const char* controlName) {
  MutexLock lock(gMutex);
  if (gUseCount <= 0 && !gOwnsFramework) {
    if (!factorySetupsRunning()) {
      AddFrameworkLayers(createFactorySetups());
      // The controls' client sessions need the transports and sessions.
      createFactorySetups().AddLayer(std::make_shared<TuvoNetworkSetup>());
      gOwnsFramework = true;
    }
  }
  ++gUseCount;
  startTuvoLib(controlName, kServiceSystemName);
}

void ControlFramework::Release() {
  MutexLock lock(gMutex);
  if (--gUseCount > 0) return;
  gUseCount = 0;
  if (gOwnsFramework) {
    gOwnsFramework = false;
    destroyFactorySetups("End Program");
  }
}

int32_t ControlFramework::UseCount() {
  MutexLock lock(gMutex);
  return gUseCount;
}

}  // namespace tuvo::controls
