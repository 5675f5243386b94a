/*
 * Builds and serves the table that leads from a node and interface to a service object. Start
 * empties what is left, loads each service name, creates and enters the objects under lock_, and
 * opens the server socket last, so no session arrives before the table is filled. Entering and
 * looking up both go through KeyOf for camera and picture objects, which keeps the two sides in
 * agreement. Where both locks are needed, lock_ comes before tableLock_; Stop takes the contents
 * out under them and tears down after releasing both.
 */
#include "services/com-brevlinks/service/com_brev_service_object_manager_brevlinks.h"

#include <utility>

#include "framework/session/server/tuvo_server_session_manager.h"
#include "services/device-family/core/unit_list_reader.h"

namespace tuvo {
namespace {

enum Tag : int32_t { kTagStart = 1, kTagStop = 2, kTagGet = 3, kTagProperty = 4, kTagTable = 6, kTagPort = 8 };

constexpr const char* kSubject = "ComBrevServiceObjectManagerBrevlinks";
constexpr const char* kJpegInterface = "stream.video.jpeg";
constexpr const char* kCameraInterface = "control.camera";
constexpr const char* kEventKey = "control.event";
constexpr int32_t kHighestPort = 65535;

UtilTypedValue Text(const std::string& text) { return UtilTypedValue(text.c_str(), 0, kMakeOwning); }
UtilTypedValue Long(int32_t value) {
  UtilTypedValue v(0, 0, kMakeOwning);
  v.SetLong(value);
  return v;
}

}  // namespace

ComBrevServiceObjectManagerBrevlinks::ComBrevServiceObjectManagerBrevlinks(int32_t /*argument*/)
    : TuvoServiceObjectManager(ImplementationRole{}) {
  log_.SetName(BaseString(kSubject));
  common_.Share(TuvoServiceObjectCommon(1, 0, kMakeShared));  // one configuration per service name
}

ComBrevServiceObjectManagerBrevlinks::~ComBrevServiceObjectManagerBrevlinks() {
  BaseMutexLock table(tableLock_);
  if (table.Lock(kTagTable)) objects_.clear();
}

std::string ComBrevServiceObjectManagerBrevlinks::KeyOf(const std::string& node, const std::string& interfaceName) {
  if (interfaceName == kEventKey) return kEventKey;
  if (interfaceName == kCameraInterface) {
    // Every channel of a unit is steered by the object of its channel 0.
    const size_t bracket = node.rfind('[');
    // Cuts at the last bracket: node "a[0]/unit[3]/ch[1]" gives
    // "control.camera:a[0]/unit[3]/ch[0]", the same key as ch[0]. A node without brackets, such as
    // "x", becomes "control.camera:x[0]".
    return interfaceName + ":" + (bracket == std::string::npos ? node : node.substr(0, bracket)) + "[0]";
  }
  return interfaceName + ":" + node;
}

bool ComBrevServiceObjectManagerBrevlinks::Start(const char* /*serviceName*/, int32_t port) {
  Stop();  // what an earlier start left goes first
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStart)) return false;
  if (!StartLocked(port)) return false;
  // Checked only now because StartLocked replaces port 0 with the configured one. A configured
  // port outside 1024 to 65535 is refused here too.
  if (port < kLowestPort || port > kHighestPort) {
    log_.Fatal(port, BaseString(kSubject), BaseString("settingPort error"), port);
    return false;
  }
  server_.Share(TuvoServerSocket(0, 0, kMakeShared));
  if (!server_.Start(port)) {
    log_.Fatal(0, BaseString(kSubject), BaseString("server start error"), port);
    server_.Reset();
    return false;
  }
  port_ = server_.GetPort();
  log_.Info(0, BaseString("ssp port"), BaseString(""), port_);
  return true;
}

// Failures are logged and the sequence goes on; StartLocked gives up only if the active
// configuration is then invalid. copyActive comes last because StartLocked reads the active copy,
// which has to follow both loads.
void ComBrevServiceObjectManagerBrevlinks::LoadName(const char* name) {
  if (!common_.loadConfig(name)) log_.Error(0, BaseString(kSubject), BaseString("LoadConfig error"));
  if (log_.GetLevel() == kLogTrace) common_.getConfig(name).TraceMember(log_, BaseString("load config"));
  if (!common_.loadSetting(name)) log_.Error(0, BaseString(kSubject), BaseString("LoadProperty error"));
  if (log_.GetLevel() == kLogTrace) common_.getConfig(name).TraceMember(log_, BaseString("load setting"));
  if (!common_.copyActive(name)) log_.Error(0, BaseString(kSubject), BaseString("CopyActive error"));
}

// Numbers the channels across all names: with two channels under the first name and two under the
// second, they get 0, 1 and 2, 3, and the total is 4. A unit without an address takes no number,
// while a channel whose picture object could not be made still uses one up.
bool ComBrevServiceObjectManagerBrevlinks::StartLocked(int32_t& port) {
  int32_t channelNo = 0;
  for (const char* name : kServiceNames) {
    serviceName_ = name;
    LoadName(name);
    UtilValues config = common_.getActiveConfig(name);
    if (!config.IsValid()) {
      log_.Fatal(0, BaseString("/error/memory"), BaseString("GetActivePropertyInstance"));
      return false;
    }
    const UnitList units = ReadUnitList(config);
    for (const UnitEntry& unit : units.units) {
      if (unit.ip.empty()) continue;
      for (const ChannelEntry& channel : unit.jpegChannels) {
        const std::string node =
            std::string(name) + "[0]/unit[" + std::to_string(unit.id) + "]/ch[" + std::to_string(channel.id) + "]";
        TuvoServiceObject camera = CreateObject(kSlotUdpCameraCtrl, channel.nodeId, node);
        // A unit's second channel yields the key its first one already holds, so Enter refuses
        // this object and the local handle drops it at the end of the iteration.
        if (camera.HasImplementation()) Enter(KeyOf(node, kCameraInterface), camera);
        TuvoServiceObject picture = CreateObject(kSlotUdpJpegCtrl, channel.nodeId, node);
        if (picture.HasImplementation()) {
          picture.SetValue(BaseString("jpegChannelNo"), Long(channelNo));
          Enter(KeyOf(node, kJpegInterface), picture);
        }
        ++channelNo;
      }
    }
  }
  {
    // The total is known only after the last name, hence this second pass. It covers camera
    // objects as well as picture objects, but not the alarm server, which is entered afterwards. A
    // refusal is only logged.
    BaseMutexLock table(tableLock_);
    if (table.Lock(kTagTable)) {
      for (auto& [key, object] : objects_) {
        if (!object.HasImplementation() || !object.SetValue(BaseString("jpegChannelTotal"), Long(channelNo))) {
          log_.Error(0, BaseString(kSubject), BaseString("set jpegChannelTotal error"));
        }
      }
    }
  }
  TuvoServiceObject alarm(1, kSlotAlarmServer, kMakeShared);
  if (alarm.HasImplementation()) Enter(kEventKey, alarm);
  serviceName_ = kPrimaryName;
  if (port == 0) port = common_.getServicePort(kPrimaryName);
  return true;
}

TuvoServiceObject ComBrevServiceObjectManagerBrevlinks::CreateObject(int32_t slot, int32_t argument,
                                                                      const std::string& node) {
  TuvoServiceObject object(argument, slot, kMakeShared);
  if (!object.HasImplementation()) return object;
  // Set before Start so that the object knows its service and node when it begins. serviceName_
  // must already hold the name being loaded.
  object.SetValue(BaseString("serviceName"), Text(serviceName_));
  object.SetValue(BaseString("node"), Text(node));
  object.SetValue(BaseString("nodeName"), Text(node));
  object.Start();
  return object;
}

// try_emplace leaves its argument unmoved when the key exists, so a refused object stays with the
// caller, whose handle then releases it.
bool ComBrevServiceObjectManagerBrevlinks::Enter(const std::string& key, TuvoServiceObject& object) {
  BaseMutexLock table(tableLock_);
  if (!table.Lock(kTagTable)) return false;
  // The first object made for a key serves it; a later one is released.
  return objects_.try_emplace(key, std::move(object)).second;
}

// Moves the socket and the table into locals under the locks, so lookups made during the teardown
// find nothing instead of waiting for it. A repeated call finds both empty and still returns true.
bool ComBrevServiceObjectManagerBrevlinks::Stop() {
  TuvoServerSocket server;
  std::map<std::string, TuvoServiceObject> objects;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagStop)) return false;
    server.Share(server_);
    server_.Reset();
    port_ = 0;
    BaseMutexLock table(tableLock_);
    if (table.Lock(kTagTable)) objects.swap(objects_);
  }
  // Outside the lock: no new connections, then no sessions, then no objects.
  if (server.HasImplementation()) {
    server.Stop();
    TuvoServerSessionManager(0).Stop();
  }
  objects.clear();
  return true;
}

// Returns a handle sharing the table's object, so a caller may keep using it after Stop has
// emptied the table. An unknown key or a failed lock gives an empty handle, which callers must
// test with HasImplementation.
TuvoServiceObject ComBrevServiceObjectManagerBrevlinks::GetServiceObject(const BaseString& node,
                                                                         const BaseString& interfaceName,
                                                                         int32_t* /*index*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagGet)) return TuvoServiceObject();
  BaseMutexLock table(tableLock_);
  if (!table.Lock(kTagTable)) return TuvoServiceObject();
  const auto found = objects_.find(KeyOf(node.Str(), interfaceName.Str()));
  if (found == objects_.end()) return TuvoServiceObject();
  return TuvoServiceObject(found->second, kCopyShare);
}

UtilValues ComBrevServiceObjectManagerBrevlinks::GetPropertyInstance() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagProperty)) return UtilValues();
  return common_.getConfig(kPrimaryName);
}

UtilValues ComBrevServiceObjectManagerBrevlinks::GetActivePropertyInstance() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagProperty)) return UtilValues();
  return common_.getActiveConfig(kPrimaryName);
}

TuvoServiceObjectCommon ComBrevServiceObjectManagerBrevlinks::GetServiceObjectCommon() {
  return TuvoServiceObjectCommon(common_, kCopyShare);
}

// 0 before a successful Start, after Stop, and when the lock cannot be taken.
int32_t ComBrevServiceObjectManagerBrevlinks::GetPort() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagPort)) return 0;
  return port_;
}

// Takes only tableLock_, so it can run while Start holds lock_ and may then see a partly filled
// table. The keys come in the map's sorted order, not in order of creation.
std::vector<std::string> ComBrevServiceObjectManagerBrevlinks::GetObjectKeys() {
  std::vector<std::string> keys;
  BaseMutexLock table(tableLock_);
  if (!table.Lock(kTagTable)) return keys;
  for (const auto& [key, object] : objects_) keys.push_back(key);
  return keys;
}

}  // namespace tuvo
