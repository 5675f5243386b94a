#pragma once
// The object manager of tuvo.com.kd-109. Its Start loads the configuration of
// the nine service names, creates the device window, hands every configured
// unit to it, creates one service object per configured node from the
// prototypes in the service-object factory, keeps them in its object table
// and opens the server socket. Server sessions, device session threads and
// the objects themselves find the objects through GetServiceObject.
//
// Objects are kept under the key interface + ":" + node, e.g.
// "control.event:tuvo.com.kd-109[0]/unit[1]/ch[4]"; the first object made
// for a key wins.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/log/base_log.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/transport/socket/tuvo_server_socket.h"
#include "platform/sync/annotated_mutex.h"
#include "services/device-family/core/unit_list_reader.h"
#include "services/device-family/device/com_brev_client_wnd_win.h"
#include "services/device-family/device/device_service_context.h"

namespace tuvo {

class ComBrevServiceObjectManager final : public TuvoServiceObjectManager {
 public:
  // The service names the process serves, in the order that fixes the
  // units' record indexes.
  static constexpr std::array<const char*, 9> kServiceNames = {
      "tuvo.com.kd-109", "tuvo.com.kd-110", "tuvo.com.kd-111", "tuvo.com.kd-112", "tuvo.com.kd-113",
      "tuvo.com.kd-114", "tuvo.com.kd-115", "tuvo.com.kd-116", "tuvo.com.kd-117"};
  static constexpr int32_t kModelQueryDelayMs = 1000;
  static constexpr int32_t kMaxAlarmChannel = 7;

  explicit ComBrevServiceObjectManager(int32_t argument = 0);
  ~ComBrevServiceObjectManager() override;
  ComBrevServiceObjectManager(const ComBrevServiceObjectManager&) = delete;
  ComBrevServiceObjectManager& operator=(const ComBrevServiceObjectManager&) = delete;
  TuvoServiceObjectManager* NewInstance(int32_t argument) override { return new ComBrevServiceObjectManager(argument); }

  // Builds everything (the service name given is not used; every one of the
  // nine is served). port 0: the port of the service list. true when the
  // server socket listens; false after a FATAL record otherwise (nothing
  // found to serve, no usable port, the port taken).
  bool Start(const char* serviceName, int32_t port) override;
  // Closes the server socket and every session, destroys the objects and
  // the device window; also when already stopped. false only when the
  // object lock was not had.
  bool Stop() override;
  // Lookups by number are not kept by this manager: always empty.
  TuvoServiceObject GetServiceObject(int32_t /*id*/) override { return TuvoServiceObject(); }
  // The object of `node` and `interfaceName` (a shared handle), else empty.
  TuvoServiceObject GetServiceObject(const BaseString& node, const BaseString& interfaceName,
                                     int32_t* index) override;
  // The configuration of no service name: an empty tree.
  UtilValues GetPropertyInstance() override;
  UtilValues GetActivePropertyInstance() override;
  // The common service object that holds the nine configurations; objects
  // read the active copy of their own name from it.
  TuvoServiceObjectCommon GetServiceObjectCommon() override;
  // -1 after taking and releasing the lock; 0 when it was not had.
  int32_t Message(TuvoMessage& message, int32_t argument) override;

  // The port the server socket listens on, 0 when it does not.
  int32_t GetPort();
  // The keys of the object table, in order (tests and records).
  std::vector<std::string> GetObjectKeys();

 private:
  class DeviceLink;
  class BuildSite;
  struct Build;

  struct Parts;

  // Everything but the server socket; `modelUnits` gets the units whose
  // model is asked for after the walk.
  bool StartLocked(std::vector<int32_t>& modelUnits) TUVO_REQUIRES(lock_);
  // loadConfig, loadSetting and copyActive of one name; false when its
  // configuration could not be loaded.
  bool LoadName(const char* name);
  // The device window calls and the objects of one unit at record `index`.
  void WalkUnit(Build& build, const std::string& name, const UnitEntry& unit, int32_t index,
                bool serialContConnect) TUVO_REQUIRES(lock_);
  // One object on a node: made from the slot's prototype, placed, started
  // and entered into the table unless its key is taken.
  bool CreateObject(int32_t slot, int32_t nodeId, const std::string& node, const char* interfaceName)
      TUVO_REQUIRES(lock_);
  // Takes the server socket and the object table out under the lock, then
  // the device window; EndParts ends them outside any lock.
  Parts TakeParts();
  static void EndParts(Parts& parts);

  BaseLog log_{0, 0, kMakeOwning};
  // The manager's lock: Start, Stop, the lookups and Message.
  BaseMutexHolder lock_;
  // The object table's own lock, taken after lock_.
  BaseMutexHolder tableLock_;
  std::map<std::string, TuvoServiceObject> objects_ TUVO_GUARDED_BY(tableLock_);
  // Moves on (under tableLock_) whenever objects_ changes; starts at 1, as
  // 0 tells a session that changes are not known.
  std::atomic<uint64_t> objectsGeneration_{1};
  std::string serviceName_ TUVO_GUARDED_BY(lock_) = "tuvo.com.kd-109";
  TuvoServiceObjectCommon common_;  // made by the constructor, never replaced
  TuvoServerSocket server_ TUVO_GUARDED_BY(lock_);
  int32_t port_ TUVO_GUARDED_BY(lock_) = 0;
  bool started_ TUVO_GUARDED_BY(lock_) = false;
  uint64_t stops_ TUVO_GUARDED_BY(lock_) = 0;  // teardowns so far
  // Ends the wait of a start before its model queries.
  Mutex stopMutex_;
  std::condition_variable stopCv_;
  bool stopping_ TUVO_GUARDED_BY(stopMutex_) = false;
  std::unique_ptr<DeviceLink> link_;  // made by the constructor, read-only after
};

}  // namespace tuvo
