#pragma once
// The object manager of tuvo.com.brevlinks. Its Start loads the
// configurations of the six camera names, makes one picture object per
// configured camera channel (numbered across the whole process, so that
// their requests are spread over one period), and opens the server socket
// on the port the service list gives tuvo.com.kd-107. Sessions find the
// objects through GetServiceObject: the key is interface + ":" + node;
// "control.camera" reaches the object of the unit's channel 0 and
// "control.event" the one alarm server, whatever the node.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/transport/socket/tuvo_server_socket.h"

namespace tuvo {

enum BrevlinksObjectSlot : int32_t {
  kSlotUdpJpegCtrl = 0,     // ComBrevServiceObjectUdpJpegCtrl
  kSlotUdpCameraCtrl = 1,   // camera control (made when its prototype is registered)
  kSlotAlarmServer = 2,     // alarm server (likewise)
};

class ComBrevServiceObjectManagerBrevlinks final : public TuvoServiceObjectManager {
 public:
  static constexpr const char* kPrimaryName = "tuvo.com.kd-107";
  // In the order that numbers the channels.
  static constexpr std::array<const char*, 6> kServiceNames = {"tuvo.com.kd-107", "tuvo.com.kd-102",
                                                               "tuvo.com.kd-104", "tuvo.com.kd-101",
                                                               "tuvo.com.kd-108", "tuvo.com.kd-105"};
  static constexpr int32_t kLowestPort = 1024;

  explicit ComBrevServiceObjectManagerBrevlinks(int32_t argument = 0);
  ~ComBrevServiceObjectManagerBrevlinks() override;
  ComBrevServiceObjectManagerBrevlinks(const ComBrevServiceObjectManagerBrevlinks&) = delete;
  ComBrevServiceObjectManagerBrevlinks& operator=(const ComBrevServiceObjectManagerBrevlinks&) = delete;
  TuvoServiceObjectManager* NewInstance(int32_t argument) override {
    return new ComBrevServiceObjectManagerBrevlinks(argument);
  }

  // The name given is not used: all six are served. port 0: the service
  // list's port of tuvo.com.kd-107. true when the server socket listens;
  // false after a FATAL record otherwise.
  bool Start(const char* serviceName, int32_t port) override;
  bool Stop() override;
  TuvoServiceObject GetServiceObject(int32_t /*id*/) override { return TuvoServiceObject(); }
  TuvoServiceObject GetServiceObject(const BaseString& node, const BaseString& interfaceName,
                                     int32_t* index) override;
  // The configuration (and its active copy) of tuvo.com.kd-107.
  UtilValues GetPropertyInstance() override;
  UtilValues GetActivePropertyInstance() override;
  TuvoServiceObjectCommon GetServiceObjectCommon() override;

  int32_t GetPort();
  std::vector<std::string> GetObjectKeys();
  // The table key an interface and node are looked up under.
  static std::string KeyOf(const std::string& node, const std::string& interfaceName);

 private:
  bool StartLocked(int32_t& port) TUVO_REQUIRES(lock_);
  void LoadName(const char* name);
  // Made from the slot's prototype, placed and started; entered unless its
  // key is taken (then dropped). Empty when the slot has no prototype.
  TuvoServiceObject CreateObject(int32_t slot, int32_t argument, const std::string& node)
      TUVO_REQUIRES(lock_);
  bool Enter(const std::string& key, TuvoServiceObject& object);

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;       // Start, Stop and the lookups
  BaseMutexHolder tableLock_;  // taken after lock_
  std::map<std::string, TuvoServiceObject> objects_ TUVO_GUARDED_BY(tableLock_);
  std::string serviceName_ TUVO_GUARDED_BY(lock_) = kPrimaryName;
  TuvoServiceObjectCommon common_;                    // made by the constructor, never replaced
  TuvoServerSocket server_ TUVO_GUARDED_BY(lock_);
  int32_t port_ TUVO_GUARDED_BY(lock_) = 0;
};

}  // namespace tuvo
