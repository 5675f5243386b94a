/*
 * Registers factory entries for the demo's three prototypes, starts the library, then passes start
 * and stop on to the service object manager. The entries stay registered for the life of the
 * service object. Pause and continue write a log record and report success, without telling the
 * manager.
 */
#include "tools/demo/demo_service.h"

#include "framework/base/time/base_time.h"
#include "framework/base/log/trace_scope.h"
#include "framework/base/object/util_factory_setups.h"
#include "framework/base/system/util_system_info.h"

namespace tuvo::demo {

DemoService::DemoService()
    : controlEntry_(std::make_unique<UtilFactoryEntry<DemoControlObject>>(false, 0, kDemoControlSlot, 0)),
      streamEntry_(std::make_unique<UtilFactoryEntry<DemoStreamObject>>(false, 0, kDemoStreamSlot, 0)),
      managerEntry_(std::make_unique<UtilFactoryEntry<DemoObjectManager>>(false, 0, 0, 0)) {
  startTuvoLib(nullptr, "qv5hw");
  log_.SetName(BaseString("Demo"));
  if (log_.GetLevel() > kLogInfo && trace_.AddThread(threadId_)) trace_.GetContext(threadId_).SetName(log_.GetName());
}

DemoService::~DemoService() {
  // The entries are still in place while end() runs. Resetting them here, not leaving it to member
  // destruction, removes them while log_ and trace_ still exist.
  end();
  trace_.DeleteThread(threadId_);
  managerEntry_.reset();
  streamEntry_.reset();
  controlEntry_.reset();
}

bool DemoService::Start(int32_t argument) {
  TraceScope trace(log_, "Demo::Start(%d)", argument);
  log_.Debug(0, BaseString("data folder"), UtilSystemInfo(0).GetDataPath());
  const bool started = TuvoServiceObjectManager(0).Start(kServiceName, argument);
  BaseTime now(0, 0, kMakeOwning);
  // A failed start leaves no "running since" record; the caller sees it in the result.
  if (started) log_.Info(0, BaseString("running since"), now.GetString(kTimeLocalStandard));
  return started;
}

bool DemoService::Stop() {
  TraceScope trace(log_, "Demo::Stop()");
  return TuvoServiceObjectManager(0).Stop();
}

bool DemoService::Pause() {
  log_.Info(0, BaseString("paused"), BaseString(""));
  return true;
}

bool DemoService::Continue() {
  log_.Info(0, BaseString("continued"), BaseString(""));
  return true;
}

}  // namespace tuvo::demo
