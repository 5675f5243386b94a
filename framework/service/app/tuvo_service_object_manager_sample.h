#pragma once
// The object manager every service's own manager derives from. Its Start
// loads the service's configuration (common file, `_config`, `_setting`,
// `_patch`; the first two must be there), makes the active copy, lets the service make its objects
// (StartObjects), and opens the server socket on the service's port; any
// failure there fails the start with a FATAL record, and whatever was made
// is ended again (StopObjects). Its Stop closes the server socket, ends
// every session, then lets the service end its objects.
//
// By default the service has one working service object, made from the
// prototype at service-object slot 0 with the argument 1 and answered for
// every node and interface; it lives until the manager is destroyed.
// Services with objects per configured entry override StartObjects,
// StopObjects and the node lookup.
#include <cstdint>
#include <mutex>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/transport/socket/tuvo_server_socket.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo {

class TuvoServiceObjectManagerSample : public TuvoServiceObjectManager {
 public:
  static constexpr int32_t kLowestPort = 1024;
  static constexpr int32_t kHighestPort = 65535;

  // `className` names the manager's logger and the subject of its records.
  explicit TuvoServiceObjectManagerSample(const char* className);
  ~TuvoServiceObjectManagerSample() override;
  TuvoServiceObjectManagerSample(const TuvoServiceObjectManagerSample&) = delete;
  TuvoServiceObjectManagerSample& operator=(const TuvoServiceObjectManagerSample&) = delete;

  // `serviceName` empty or null: the program's own name. `port` 0: the
  // service's port in the service list. True once the server socket
  // listens; true at once when already started.
  bool Start(const char* serviceName, int32_t port) override;
  // True when stopped (also when it was not started); false when the
  // server socket would not stop or the manager's lock was not had in time
  // (LockTimedOut).
  bool Stop() override;
  // The one service object, whatever is asked.
  TuvoServiceObject GetServiceObject(int32_t id) override;
  TuvoServiceObject GetServiceObject(const BaseString& node, const BaseString& interfaceName,
                                     int32_t* index) override;
  // The service's configuration tree and its active copy (the trees are
  // shared: service objects read their settings from the active one).
  UtilValues GetPropertyInstance() override;
  UtilValues GetActivePropertyInstance() override;
  TuvoServiceObjectCommon GetServiceObjectCommon() override;
  // -1 after taking and releasing the manager's lock; 0 when it was not had.
  int32_t Message(TuvoMessage& message, int32_t argument) override;

  // The port the server socket listens on, 0 while it does not.
  int32_t GetPort();
  std::string GetServiceName();
  bool IsStarted();
  // For tests: the manager's lock, for a test that holds it past every wait.
  const BaseMutexHolder& LockForTest() const { return lock_; }

 protected:
  // The service's own steps of Start, under the manager's lock, on the
  // active configuration. False fails the start; the override logs why
  // (FATAL for what stops the service). The default makes and starts the
  // one service object.
  virtual bool StartObjects(const UtilValues& active) TUVO_REQUIRES(ManagerLock());
  // The manager's lock, for the annotations of the overrides.
  const BaseMutexHolder& ManagerLock() const TUVO_RETURN_CAPABILITY(lock_) { return lock_; }
  // Ends what StartObjects made, after the sessions have ended (in Stop,
  // and after a failed Start), outside the manager's lock. The default
  // leaves the one service object running.
  virtual void StopObjects() {}
  // Stop could not have the manager's lock within its wait and fails; a
  // service that records it does so here (the default writes nothing).
  virtual void LockTimedOut() {}
  // Derived destructors call this first: the base destructor's Stop no
  // longer reaches their StopObjects.
  void EndManager() { Stop(); }
  // False for a service that has nothing to serve at once: its start checks
  // the port and starts the objects but leaves the server socket closed
  // until the service calls OpenServer.
  virtual bool OpensServerAtStart() const { return true; }
  // Opens the deferred server socket of a started manager: true once it
  // listens (also when it already did); false (ERROR "server start error")
  // when it cannot, so that the caller may try again later.
  bool OpenServer();

  BaseLog& Log() { return log_; }
  const std::string& ClassName() const { return className_; }
  // The name Start was given (resolved), for use inside StartObjects.
  const std::string& ServiceNameLocked() const { return serviceName_; }

 private:
  bool StartLocked(const std::string& name, int32_t port) TUVO_REQUIRES(lock_);
  // False when the service's configuration could not be loaded.
  bool LoadConfiguration(const std::string& name);
  int32_t ResolvePort(const std::string& name, int32_t port);
  // Opens the server socket on wantedPort_ (lock_ held); INFO "Service Start".
  bool OpenServerLocked() TUVO_REQUIRES(lock_);

  const std::string className_;
  BaseLog log_{0, 0, kMakeOwning};
  // The manager's lock: Start, the end of Stop, the lookups and Message.
  BaseMutexHolder lock_;
  // Made by the constructor, never replaced: its trees are read without
  // the manager's lock (service objects read them while Start runs).
  TuvoServiceObjectCommon common_;
  Mutex nameLock_;
  std::string serviceName_ = "sample";  // written under lock_ and nameLock_; read under either
  TuvoServiceObject object_ TUVO_GUARDED_BY(lock_);
  TuvoServerSocket server_ TUVO_GUARDED_BY(lock_);
  int32_t port_ TUVO_GUARDED_BY(lock_) = 0;
  int32_t wantedPort_ TUVO_GUARDED_BY(lock_) = 0;  // the checked port to open
  bool started_ TUVO_GUARDED_BY(lock_) = false;
};

}  // namespace tuvo
