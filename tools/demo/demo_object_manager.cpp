/*
 * Brings a service up and down in a fixed order. Start loads the configuration, settles the port,
 * creates and starts two objects and opens the listening socket last, so clients cannot connect
 * before the objects are ready. One lock guards the handles and the port; Stop takes the handles
 * out under it and ends the parts after releasing it. Lookups return shared handles under the same
 * lock, or an empty one when nothing matches or the lock is not obtained.
 */
#include "tools/demo/demo_object_manager.h"

#include "framework/base/lock/base_lock_convention.h"
#include "framework/session/server/tuvo_server_session_manager.h"
#include "tools/demo/demo_control_object.h"
#include "tools/demo/demo_stream_object.h"

namespace tuvo::demo {
namespace {

// Passed to LockOrReport to tell which operation asked for the lock; the lookups share kTagGet.
enum Tag : int32_t { kTagStart = 1, kTagStop = 2, kTagGet = 3, kTagPort = 4 };

// Unix systems traditionally reserve the ports below 1024 for privileged processes.
constexpr int32_t kLowestPort = 1024;

}  // namespace

DemoObjectManager::DemoObjectManager(int32_t /*argument*/) : TuvoServiceObjectManager(ImplementationRole{}) {
  log_.SetName(BaseString("DemoObjectManager"));
}

// The cleanup after a failure runs under the same hold of the lock, so other callers never see a
// half-started service. A null name means "tuvo.demo".
bool DemoObjectManager::Start(const char* serviceName, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagStart)) return false;
  const std::string name = serviceName != nullptr ? serviceName : "tuvo.demo";
  if (StartLocked(name)) return true;
  StopLocked();
  return false;
}

// Gives up at the first failing step and leaves what it has created in the members; the caller
// must then run StopLocked.
bool DemoObjectManager::StartLocked(const std::string& name) {
  common_.Share(TuvoServiceObjectCommon(1, 0, kMakeShared));
  if (!common_.loadConfig(name.c_str())) {
    log_.Error(0, BaseString(""), BaseString("LoadConfig error"));
    return false;
  }
  if (!common_.loadSetting(name.c_str())) {
    log_.Error(0, BaseString(""), BaseString("LoadProperty error"));
    return false;
  }
  if (!common_.copyActive(name.c_str())) {
    log_.Error(0, BaseString(""), BaseString("CopyActive error"));
    return false;
  }
  UtilValues active = common_.getActiveConfig(name.c_str());
  int32_t port = active.GetLong(PathText("/settingPort"));
  // A configured port wins; 0 falls back to the service's port. The range check covers both: with
  // 0 configured and a service port of 80, the start fails.
  if (port == 0) port = common_.getServicePort(name.c_str());
  if (port < kLowestPort || port > 65535) {
    log_.Fatal(0, BaseString(""), BaseString("settingPort error"), port);
    return false;
  }
  port_ = port;
  control_.Share(TuvoServiceObject(0, kDemoControlSlot, kMakeShared));
  stream_.Share(TuvoServiceObject(0, kDemoStreamSlot, kMakeShared));
  // Has to come before the cast below, which uses the implementation and relies on the control
  // slot yielding a DemoControlObject.
  if (control_.IsNull() || stream_.IsNull()) return false;
  static_cast<DemoControlObject*>(control_.GetImplementation())->SetConfig(active);
  control_.SetValue(BaseString("serviceName"), UtilTypedValue(name.c_str(), 0, kMakeOwning));
  stream_.SetValue(BaseString("serviceName"), UtilTypedValue(name.c_str(), 0, kMakeOwning));
  if (!control_.Start() || !stream_.Start()) return false;
  server_.Share(TuvoServerSocket(0, 0, kMakeShared));
  if (!server_.Start(port)) {
    log_.Error(0, BaseString(""), BaseString("server socket start error"), port);
    return false;
  }
  log_.Info(0, BaseString("ssp port"), BaseString(""), server_.GetPort());
  return true;
}

bool DemoObjectManager::Stop() {
  TuvoServerSocket server;
  TuvoServiceObject control;
  TuvoServiceObject stream;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagStop)) return false;
    // Shared before the members are reset, so the locals still refer to the parts while lookups
    // already get empty handles.
    server.Share(server_);
    control.Share(control_);
    stream.Share(stream_);
    server_.Reset();
    control_.Reset();
    stream_.Reset();
    port_ = 0;
  }
  // Without the manager's lock: a session ending now may still be asking
  // the manager for an object.
  StopParts(server, control, stream);
  return true;
}

// Passes the members themselves, so StopParts also empties them and only the port is left to
// clear.
void DemoObjectManager::StopLocked() {
  StopParts(server_, control_, stream_);
  port_ = 0;
}

// Touches no members, so it works with the lock held or not. After an early failure, such as a
// configuration that does not load, it can be given handles that were never filled.
void DemoObjectManager::StopParts(TuvoServerSocket& server, TuvoServiceObject& control, TuvoServiceObject& stream) {
  // No new connections, then no sessions, then no objects.
  server.Stop();
  server.Reset();
  TuvoServerSessionManager(0).Stop();
  control.Stop();
  stream.Stop();
  control.Reset();
  stream.Reset();
}

TuvoServiceObject DemoObjectManager::GetServiceObject(int32_t id) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagGet)) return TuvoServiceObject();
  if (id == kDemoControlSlot) return TuvoServiceObject(control_, kCopyShare);
  if (id == kDemoStreamSlot) return TuvoServiceObject(stream_, kCopyShare);
  return TuvoServiceObject();
}

TuvoServiceObject DemoObjectManager::GetServiceObject(const BaseString& node, const BaseString& interfaceName,
                                                      int32_t* /*index*/) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagGet)) return TuvoServiceObject();
  const std::string where = node.Str();
  const std::string what = interfaceName.Str();
  // Node and interface must both match: "[0]/demo" with "control.demo" gives the control object,
  // while the same node with an unknown interface gives an empty one.
  if (where == DemoControlObject::kNode && what == DemoControlObject::kInterface) {
    return TuvoServiceObject(control_, kCopyShare);
  }
  if (where == DemoStreamObject::kNode && what == DemoStreamObject::kInterface) {
    return TuvoServiceObject(stream_, kCopyShare);
  }
  return TuvoServiceObject();
}

// Takes no lock here, because GetServiceObjectCommon locks for itself; getConfig then runs on the
// returned handle with the lock released.
UtilValues DemoObjectManager::GetPropertyInstance() { return GetServiceObjectCommon().getConfig(nullptr); }

UtilValues DemoObjectManager::GetActivePropertyInstance() {
  return GetServiceObjectCommon().getActiveConfig(nullptr);
}

TuvoServiceObjectCommon DemoObjectManager::GetServiceObjectCommon() {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagGet)) return TuvoServiceObjectCommon();
  return TuvoServiceObjectCommon(common_, kCopyShare);
}

int32_t DemoObjectManager::GetPort() {
  BaseMutexLock lock(lock_);
  // A caller cannot tell a lock that was not obtained from a service that is not started: both
  // give 0.
  if (!LockOrReport(lock, lock_, log_, kTagPort)) return 0;
  return port_;
}

}  // namespace tuvo::demo
