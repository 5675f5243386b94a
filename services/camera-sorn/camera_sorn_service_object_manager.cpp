/*
 * Keeps the server socket shut until the service object reports a list. StartObjects starts the
 * polling thread once the base has started the objects; ThreadCall opens the server and, when that
 * works, suspends the thread, which StopObjects does too.
 */
#include "services/camera-sorn/camera_sorn_service_object_manager.h"

namespace tuvo::camerasorn {

CameraSornServiceObjectManager::CameraSornServiceObjectManager(int32_t /*argument*/)
    : TuvoServiceObjectManagerSample("CameraSornServiceObjectManager") {
  thread_.SetTarget(this, "CameraSornServiceObjectManager");
}

CameraSornServiceObjectManager::~CameraSornServiceObjectManager() {
  // The thread calls back into this object, so it has to end here, before the members are
  // destroyed.
  EndManager();
  thread_.Exit();
}

int32_t CameraSornServiceObjectManager::Message(TuvoMessage& message, int32_t argument) {
  TuvoServiceObjectManagerSample::Message(message, argument);
  return -1;
}

bool CameraSornServiceObjectManager::StartObjects(const UtilValues& active) {
  if (!TuvoServiceObjectManagerSample::StartObjects(active)) return false;
  thread_.Start(0, true, kWaitIntervalMs, kWaitIntervalMs);
  return true;
}

void CameraSornServiceObjectManager::StopObjects() { thread_.Suspend(); }

bool CameraSornServiceObjectManager::ThreadCall(int32_t /*argument*/) {
  const bool ready = GetServiceObject(0).GetValue(BaseString("isStart")).GetBool();
  // A server that would not open is tried again on the next call.
  if (ready && OpenServer()) thread_.Suspend();
  return false;
}

}  // namespace tuvo::camerasorn
