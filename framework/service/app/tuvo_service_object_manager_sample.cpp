/*
 * Takes a service from configuration to open socket and back: a start loads the trees, has the
 * objects made, checks the port and opens the socket, and a stop ends socket, sessions and objects
 * in that order. started_ steers the calls: Start and Stop return early on it, and OpenServer
 * refuses without it. server_ keeps a socket only if that socket started, which tells a deferred
 * opening from a finished one. The name and the configuration trees are read without the manager's
 * lock, so service objects can use them while a start is under way.
 */
#include "framework/service/app/tuvo_service_object_manager_sample.h"

#include "framework/base/object/program_identity.h"
#include "framework/session/server/tuvo_server_session_manager.h"

namespace tuvo {
namespace {

enum SampleManagerTag : int32_t { kTagStartStop = 0, kTagGet = 1, kTagMessage = 2, kTagPort = 3 };

// The argument that makes a working service object (0 makes a prototype).
constexpr int32_t kWorkingObject = 1;

}  // namespace

TuvoServiceObjectManagerSample::TuvoServiceObjectManagerSample(const char* className)
    : TuvoServiceObjectManager(ImplementationRole{}),
      className_(className != nullptr ? className : "TuvoServiceObjectManagerSample") {
  log_.SetName(BaseString(className_.c_str()));
  common_.Share(TuvoServiceObjectCommon(0, 0, kMakeShared));  // one service name; a new load replaces it
}

// Stop leaves object_ running between starts, so it is ended here. The Stop call returns at once
// when a derived destructor has already stopped the manager through EndManager; by now only this
// class's own StopObjects can be reached.
TuvoServiceObjectManagerSample::~TuvoServiceObjectManagerSample() {
  Stop();
  BaseMutexLock lock(lock_);
  lock.Lock(kTagStartStop);
  if (object_.HasImplementation()) object_.Stop();
  object_.Reset();
}

// --- start -----------------------------------------------------------------

bool TuvoServiceObjectManagerSample::Start(const char* serviceName, int32_t port) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStartStop)) return false;
  // A started manager keeps its name and port; the arguments of this call are ignored.
  if (started_) return true;
  const std::string name = serviceName != nullptr && *serviceName != '\0' ? serviceName : ProgramBaseName();
  if (StartLocked(name, port)) return true;
  // Nothing listens; what the service made goes again, so that a failed
  // start leaves no thread behind.
  lock.Unlock();
  // Called directly, because Stop returns early while started_ is false. It runs even when loading
  // failed before StartObjects, so an override must cope with having made nothing.
  StopObjects();
  return false;
}

bool TuvoServiceObjectManagerSample::StartLocked(const std::string& name, int32_t port) {
  {
    MutexLock guard(nameLock_);
    serviceName_ = name;
  }
  if (!LoadConfiguration(name)) return false;
  UtilValues active = common_.getActiveConfig(name.c_str());
  if (!active.IsValid()) {
    log_.Fatal(0, BaseString("/error/memory"), BaseString("GetActivePropertyInstance"));
    return false;
  }
  // Comes before the port check, so a start with port 1023 still makes the objects, and Start's
  // failure path then ends them.
  if (!StartObjects(active)) return false;
  port = ResolvePort(name, port);
  // 1023 and 65536 are refused, 1024 and 65535 pass. The -1 that the lookup gives for a service
  // not in the list is refused here too.
  if (port < kLowestPort || port > kHighestPort) {
    log_.Fatal(0, BaseString(className_.c_str()), BaseString("settingPort error"), port);
    return false;
  }
  // Kept for OpenServer, which may be called much later; port_ is set only when a socket listens.
  wantedPort_ = port;
  if (!OpensServerAtStart()) {
    started_ = true;
    return true;
  }
  if (!OpenServerLocked()) {
    // A port in use, or one that cannot be bound: the service cannot serve.
    log_.Fatal(0, BaseString(className_.c_str()), BaseString("server start error"), port);
    return false;
  }
  started_ = true;
  return true;
}

bool TuvoServiceObjectManagerSample::OpenServerLocked() {
  server_.Share(TuvoServerSocket(0, 0, kMakeShared));
  if (!server_.Start(wantedPort_)) {
    // Without this, OpenServer would find an implementation and answer true with nothing
    // listening.
    server_.Reset();
    return false;
  }
  port_ = server_.GetPort();
  log_.Info(0, BaseString(className_.c_str()), BaseString("Service Start"), port_);
  return true;
}

bool TuvoServiceObjectManagerSample::OpenServer() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStartStop) || !started_) return false;
  if (server_.HasImplementation()) return true;
  if (OpenServerLocked()) return true;
  // started_ stays true and wantedPort_ is kept, so a later call tries the same port again.
  log_.Error(0, BaseString(className_.c_str()), BaseString("server start error"), wantedPort_);
  return false;
}

bool TuvoServiceObjectManagerSample::LoadConfiguration(const std::string& name) {
  // Without its shipped configuration a service would run on nothing but
  // defaults, which is never what was installed: the start fails. Missing
  // settings and patch are normal. Dumps mask every password value.
  const bool tracing = log_.GetLevel() == kLogTrace;
  if (!common_.loadConfig(name.c_str())) {
    log_.Fatal(0, BaseString(""), BaseString("LoadConfig error"));
    return false;
  }
  if (tracing) common_.getConfig(name.c_str()).TraceMember(log_, BaseString("load config"));
  if (!common_.loadSetting(name.c_str())) log_.Info(0, BaseString(""), BaseString("LoadProperty error"));
  if (tracing) common_.getConfig(name.c_str()).TraceMember(log_, BaseString("load setting"));
  // A failed copy does not end the start here; StartLocked checks the active tree afterwards.
  if (!common_.copyActive(name.c_str())) log_.Error(0, BaseString(""), BaseString("CopyActive error"));
  if (tracing) common_.getActiveConfig(name.c_str()).TraceMember(log_, BaseString("load setting"));
  return true;
}

int32_t TuvoServiceObjectManagerSample::ResolvePort(const std::string& name, int32_t port) {
  // A given port wins over the list: 5000 is used as it is, and only 0 leads to the lookup.
  return port != 0 ? port : common_.getServicePort(name.c_str());
}

bool TuvoServiceObjectManagerSample::StartObjects(const UtilValues& /*active*/) {
  // The object outlives a stop, so a start, a stop and another start make one object and call its
  // Start twice.
  if (!object_.HasImplementation()) {
    object_.Share(TuvoServiceObject(kWorkingObject, 0, kMakeShared));
    if (!object_.HasImplementation()) {
      log_.Fatal(0, BaseString(className_.c_str()), BaseString("no service object"));
      return false;
    }
    // Reading serviceName_ without nameLock_ is allowed here: lock_ is held, and a writer needs
    // both.
    object_.SetValue(BaseString("serviceName"), UtilTypedValue(serviceName_.c_str(), 0, kMakeOwning));
  }
  object_.Start();  // its answer does not stop the service: the object logs its own trouble
  return true;
}

// --- stop ------------------------------------------------------------------

bool TuvoServiceObjectManagerSample::Stop() {
  TuvoServerSocket server;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagStartStop)) {
      LockTimedOut();
      return false;
    }
    if (!started_) return true;
    // Shares the socket, so that it can be stopped below after the lock is released.
    server.Share(server_);
  }
  // Outside the lock: a session that ends now may still ask for an object.
  // A deferred server that never opened has nothing to stop.
  if (server.HasImplementation() && !server.Stop()) {
    log_.Error(0, BaseString(className_.c_str()), BaseString("server stop error"));
    // started_ and server_ are left as they were, so another Stop begins with the socket again;
    // sessions and objects have not been touched yet.
    return false;
  }
  // Sessions go before the objects, which they may still be using.
  TuvoServerSessionManager(0).Stop();
  StopObjects();
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStartStop)) {
    LockTimedOut();
    return false;
  }
  server_.Reset();
  port_ = 0;
  started_ = false;
  log_.Info(0, BaseString(className_.c_str()), BaseString("Service Stop"));
  return true;
}

// --- lookups ---------------------------------------------------------------

TuvoServiceObject TuvoServiceObjectManagerSample::GetServiceObject(int32_t /*id*/) {
  BaseMutexLock lock(lock_);
  // A lock not had in time gives an empty object, so callers test HasImplementation. Otherwise the
  // result shares the one implementation, and each caller works on the same object.
  if (!lock.Lock(kTagGet)) return TuvoServiceObject();
  return TuvoServiceObject(object_, kCopyShare);
}

TuvoServiceObject TuvoServiceObjectManagerSample::GetServiceObject(const BaseString& /*node*/,
                                                                   const BaseString& /*interfaceName*/,
                                                                   int32_t* /*index*/) {
  return GetServiceObject(0);
}

UtilValues TuvoServiceObjectManagerSample::GetPropertyInstance() {
  // Takes only nameLock_, so a call made while Start holds the manager's lock does not wait for
  // it.
  return common_.getConfig(GetServiceName().c_str());
}

UtilValues TuvoServiceObjectManagerSample::GetActivePropertyInstance() {
  return common_.getActiveConfig(GetServiceName().c_str());
}

TuvoServiceObjectCommon TuvoServiceObjectManagerSample::GetServiceObjectCommon() {
  return TuvoServiceObjectCommon(common_, kCopyShare);
}

int32_t TuvoServiceObjectManagerSample::Message(TuvoMessage& /*message*/, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  return lock.Lock(kTagMessage) ? -1 : 0;
}

int32_t TuvoServiceObjectManagerSample::GetPort() {
  BaseMutexLock lock(lock_);
  // 0 can also mean that the lock was not had in time.
  if (!lock.Lock(kTagPort)) return 0;
  return port_;
}

std::string TuvoServiceObjectManagerSample::GetServiceName() {
  MutexLock guard(nameLock_);
  return serviceName_;
}

bool TuvoServiceObjectManagerSample::IsStarted() {
  BaseMutexLock lock(lock_);
  // As in GetPort, the answer false may come from the lock and not from the state.
  if (!lock.Lock(kTagPort)) return false;
  return started_;
}

}  // namespace tuvo
