#include "services/device-family/core/com_brev_service_object_manager.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"
#include "framework/base/system/util_system_info.h"
#include "framework/session/server/tuvo_server_session_manager.h"
#include "services/device-family/core/com_brev_device_window.h"
#include "services/device-family/core/com_brev_object_slots.h"
#include "services/device-family/core/com_brev_service_build.h"
#include "services/device-family/core/unit_list_reader.h"
#include "services/device-family/device/device_config.h"

namespace tuvo {
namespace {

enum Tag : int32_t { kTagStart = 1, kTagStop = 2, kTagGet = 3, kTagProperty = 4, kTagMessage = 5, kTagTable = 6,
                     kTagConfig = 7, kTagPort = 8 };

constexpr const char* kSubject = "ComBrevServiceObjectManager";
constexpr int32_t kLowestPort = 1024;
constexpr int32_t kHighestPort = 65535;

bool Contains(const std::string& name, const char* model) { return name.find(model) != std::string::npos; }

// Camera names whose picture channels always get a camera-control node.
bool IsPtzCameraName(const std::string& name) {
  for (const char* model : {"tuvo.com.kd-113", "tuvo.com.kd-114", "tuvo.com.kd-115", "tuvo.com.kd-116",
                            "tuvo.com.kd-117"}) {
    if (Contains(name, model)) return true;
  }
  return false;
}

// Camera names whose picture channels get one when "alarmOut" is 1.
bool IsAlarmOutCameraName(const std::string& name) {
  for (const char* model : {"tuvo.com.kd-110", "tuvo.com.kd-111", "tuvo.com.kd-112"}) {
    if (Contains(name, model)) return true;
  }
  return false;
}

std::string UnitNode(const std::string& name, int32_t unitId) {
  return name + "[0]/unit[" + std::to_string(unitId) + "]";
}

std::string ChannelNode(const std::string& name, int32_t unitId, int32_t channel) {
  return UnitNode(name, unitId) + "/ch[" + std::to_string(channel) + "]";
}

// What the device sessions hold of a service object: a counted handle, so
// the object outlives a delivery that is under way.
class ObjectReceiver final : public DeviceMessageReceiver {
 public:
  explicit ObjectReceiver(TuvoServiceObject object) : object_(std::move(object)) {}
  int32_t Message(TuvoMessage& message, int32_t argument) override { return object_.Message(message, argument); }

 private:
  TuvoServiceObject object_;
};

}  // namespace

// The manager as the device sessions see it.
class ComBrevServiceObjectManager::DeviceLink final : public DeviceServiceContext {
 public:
  explicit DeviceLink(ComBrevServiceObjectManager& owner) : owner_(owner) {}

  std::shared_ptr<DeviceMessageReceiver> GetServiceObject(const std::string& node,
                                                          const std::string& interface) override {
    TuvoServiceObject found = owner_.GetServiceObject(BaseString(node), BaseString(interface), nullptr);
    if (!found.HasImplementation()) return nullptr;
    return std::make_shared<ObjectReceiver>(std::move(found));
  }
  uint64_t GetObjectsGeneration() override { return owner_.objectsGeneration_.load(); }
  DeviceErrorTexts GetErrorTexts(const std::string& service) override {
    UtilValues config = ActiveConfig(service);
    return ReadDeviceErrorTexts(config);
  }
  // The camera name goes with every picture of the channel (the viewer's
  // cells show it), the unit name with the alarm session's warnings.
  std::string GetCameraName(const std::string& service, int32_t unitId, int32_t channel) override {
    return ReadCameraName(ActiveConfig(service), unitId, channel);
  }
  std::string GetUnitName(const std::string& service, int32_t unitId) override {
    return ReadUnitName(ActiveConfig(service), unitId);
  }
  std::string GetSerialCameraType(const std::string& service, int32_t unitId, int32_t port) override {
    UtilValues config = ActiveConfig(service);
    return ReadSerialCameraType(config, unitId, port);
  }
  // The camera registry's settings, read through its property client as they are now.
  SerialCameraPositions GetStoredPositions(const std::string& controlNode) override {
    UtilValues cameras = ReadCameraRegistrySettings();
    if (!cameras.HasImplementation()) return {};
    return ReadStoredPositions(cameras, controlNode);
  }

 private:
  UtilValues ActiveConfig(const std::string& service) {
    TuvoServiceObjectCommon common = owner_.GetServiceObjectCommon();
    if (!common.HasImplementation()) return UtilValues(0, kValuesTree, kMakeShared);
    return common.getActiveConfig(service.c_str());
  }

  ComBrevServiceObjectManager& owner_;
};

// The manager as another build's walk sees it (under the manager's lock).
class ComBrevServiceObjectManager::BuildSite final : public ComBrevBuildSite {
 public:
  explicit BuildSite(ComBrevServiceObjectManager& owner) : owner_(owner) {}
  bool LoadName(const std::string& name) override TUVO_REQUIRES(owner_.lock_) {
    owner_.serviceName_ = name;
    return owner_.LoadName(name.c_str());
  }
  UtilValues ActiveConfig(const std::string& name) override { return owner_.common_.getActiveConfig(name.c_str()); }
  DeviceServiceContext* DeviceContext() override { return owner_.link_.get(); }
  void InstallWindow(std::unique_ptr<ComBrevClientWndWin> window) override {
    std::unique_ptr<ComBrevClientWndWin> previous = ComBrevDeviceWindow::Install(std::move(window));
    previous.reset();  // none is left after the start's teardown
  }
  bool CreateObject(int32_t slot, int32_t nodeId, const std::string& node, const char* interfaceName) override
      TUVO_REQUIRES(owner_.lock_) {
    return owner_.CreateObject(slot, nodeId, node, interfaceName);
  }
  BaseLog& Log() override { return owner_.log_; }

 private:
  ComBrevServiceObjectManager& owner_;
};

namespace {
Mutex buildMutex;
std::shared_ptr<ComBrevServiceBuild> currentBuild TUVO_GUARDED_BY(buildMutex);
}  // namespace

void UseComBrevServiceBuild(std::shared_ptr<ComBrevServiceBuild> build) {
  MutexLock guard(buildMutex);
  currentBuild = std::move(build);
}

std::shared_ptr<ComBrevServiceBuild> CurrentComBrevServiceBuild() {
  MutexLock guard(buildMutex);
  return currentBuild;
}

// What a teardown takes out of the manager, ended outside its lock.
struct ComBrevServiceObjectManager::Parts {
  TuvoServerSocket server;
  std::map<std::string, TuvoServiceObject> objects;
  std::unique_ptr<ComBrevClientWndWin> window;
};

// State of one Start's walk over the nine names.
struct ComBrevServiceObjectManager::Build {
  int32_t unitsBefore = 0;  // unit entries of the names already walked
  bool alarmOut = false;
  bool serialContConnect = false;
};

ComBrevServiceObjectManager::ComBrevServiceObjectManager(int32_t /*argument*/)
    : TuvoServiceObjectManager(ImplementationRole{}), link_(std::make_unique<DeviceLink>(*this)) {
  log_.SetName(BaseString(kSubject));
  common_.Share(TuvoServiceObjectCommon(1, 0, kMakeShared));  // one configuration per service name
}

ComBrevServiceObjectManager::~ComBrevServiceObjectManager() {
  BaseMutexLock table(tableLock_);
  if (table.Lock(kTagTable)) objects_.clear();
}

// --- start -----------------------------------------------------------------

bool ComBrevServiceObjectManager::Start(const char* /*serviceName*/, int32_t port) {
  // Whatever an earlier start left (also a failed one) goes first, so that
  // no second device window or second set of sessions can exist.
  Parts old = TakeParts();
  EndParts(old);
  {
    MutexLock guard(stopMutex_);
    stopping_ = false;
  }

  std::vector<int32_t> modelUnits;
  uint64_t stops = 0;
  const std::shared_ptr<ComBrevServiceBuild> build = CurrentComBrevServiceBuild();
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagStart)) return false;
    if (build) {
      // Another build's walk; it asks no unit for its model.
      BuildSite site(*this);
      if (!build->Build(site)) return false;
    } else if (!StartLocked(modelUnits)) {
      return false;
    }
    stops = stops_;
  }
  // The first name's units are asked for their model a while after their
  // sessions started. The wait holds no lock (lookups go on) and a stop ends it.
  if (!build) {
    UniqueMutexLock guard(stopMutex_);
    if (Clock::WaitFor(stopCv_, guard.Native(), kModelQueryDelayMs,
                       [this]() TUVO_REQUIRES(stopMutex_) { return stopping_; }))
      return false;
  }
  for (const int32_t unitId : modelUnits) {
    ComBrevDeviceWindow::With(
        [&](ComBrevClientWndWin& w) { return w.SendHttpRequest(unitId, "param?system.model", 1, ""); }, -1);
  }

  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStart) || stops != stops_) return false;  // stopped meanwhile
  if (port == 0) port = common_.getServicePort(serviceName_.c_str());
  if (port < kLowestPort || port > kHighestPort) {
    log_.Fatal(0, BaseString(kSubject), BaseString("settingPort error"), port);
    return false;
  }
  server_.Share(TuvoServerSocket(0, 0, kMakeShared));
  if (!server_.Start(port)) {
    // A port in use, or one that cannot be bound: the service cannot serve.
    log_.Fatal(0, BaseString(kSubject), BaseString("server start error"), port);
    server_.Reset();
    return false;
  }
  port_ = server_.GetPort();
  started_ = true;
  log_.Info(0, BaseString("ssp port"), BaseString(""), port_);
  return true;
}

bool ComBrevServiceObjectManager::LoadName(const char* name) {
  bool loaded = true;
  if (!common_.loadConfig(name)) {
    log_.Error(0, BaseString(kSubject), BaseString("LoadConfig error"));
    loaded = false;
  }
  if (log_.GetLevel() == kLogTrace) common_.getConfig(name).TraceMember(log_, BaseString("load config"));
  if (!common_.loadSetting(name)) log_.Error(0, BaseString(kSubject), BaseString("LoadProperty error"));
  if (log_.GetLevel() == kLogTrace) common_.getConfig(name).TraceMember(log_, BaseString("load setting"));
  if (!common_.copyActive(name)) log_.Error(0, BaseString(kSubject), BaseString("CopyActive error"));
  return loaded;
}

bool ComBrevServiceObjectManager::StartLocked(std::vector<int32_t>& modelUnits) {
  Build build;
  build.alarmOut = UtilSystemInfo(0).GetRegValue("alarmOut", 0, 0, 1) == 1;
  int32_t loadedNames = 0;
  for (size_t position = 0; position < kServiceNames.size(); ++position) {
    const std::string name = kServiceNames[position];
    serviceName_ = name;
    if (LoadName(name.c_str())) ++loadedNames;
    UtilValues config = common_.getActiveConfig(name.c_str());
    if (!config.IsValid()) {
      log_.Fatal(0, BaseString("/error/memory"), BaseString("GetActivePropertyInstance"));
      return false;
    }
    const UnitList units = ReadUnitList(config);
    if (position == 0) {
      // The unit records take it when the window makes them.
      SetDefaultDevicePassword(units.defaultPassword);
      auto window = std::make_unique<ComBrevClientWndWin>(link_.get());
      std::unique_ptr<ComBrevClientWndWin> previous = ComBrevDeviceWindow::Install(std::move(window));
      previous.reset();  // none is left after the teardown above
      build.serialContConnect = units.serialContConnect;
      ComBrevDeviceWindow::With([&](ComBrevClientWndWin& w) {
        w.SetSearchHttpPort(units.searchHttpPort);
        return 0;
      }, 0);
      CreateObject(kSlotSearchCtrl, 0, kSearchNode, kInterfaceSearchCtrl);
      ComBrevDeviceWindow::With([](ComBrevClientWndWin& w) { return w.StartSearchCtrl(); }, -1);
    }
    const bool serialContConnect = units.serialContConnect;
    for (const UnitEntry& unit : units.units) {
      WalkUnit(build, name, unit, build.unitsBefore + unit.slotValue, serialContConnect);
    }
    if (position == 0) {
      for (const UnitEntry& unit : units.units) modelUnits.push_back(unit.id);
    }
    build.unitsBefore += static_cast<int32_t>(units.units.size());
  }
  if (loadedNames == 0) {
    // Not one of the nine names has its configuration: nothing to serve.
    log_.Fatal(0, BaseString(kSubject), BaseString("LoadConfig error"));
    return false;
  }
  return true;
}

void ComBrevServiceObjectManager::WalkUnit(Build& build, const std::string& name, const UnitEntry& unit,
                                           int32_t index, bool serialContConnect) {
  if (unit.ip.empty()) return;
  if (index < 0 || index >= ComBrevClientWndWin::kUnits) {
    // The device window has 64 unit records; a unit beyond them is not served.
    log_.Error(0, BaseString(kSubject), BaseString("unit index error"), index);
    return;
  }
  const int32_t id = unit.id;
  ComBrevDeviceWindow::With(
      [&](ComBrevClientWndWin& w) {
        return w.SetUnitInfo(index, id, unit.ip, unit.httpPort, unit.alarmPort, unit.jpegPort, unit.g711Port,
                             unit.g711InPort, unit.com1Port, unit.com2Port, unit.userName,
                             unit.password.value_or(GetDefaultDevicePassword()));
      },
      false);

  int32_t alarms = 0;
  for (const ChannelEntry& ch : unit.alarmChannels) {
    if (ch.id < 0 || ch.id > kMaxAlarmChannel) {
      log_.Error(0, BaseString(kSubject), BaseString("alarm channel error"), ch.id);
      continue;
    }
    CreateObject(kSlotAlarmCtrl, ch.nodeId, ChannelNode(name, id, ch.id), kInterfaceAlarmCtrl);
    ++alarms;
  }
  if (alarms > 0) {
    ComBrevDeviceWindow::With([&](ComBrevClientWndWin& w) { return w.StartAlarmCtrl(index, id, name); }, -1);
  }

  for (const ChannelEntry& ch : unit.jpegChannels) {
    const std::string node = ChannelNode(name, id, ch.id);
    if (IsPtzCameraName(name) || (IsAlarmOutCameraName(name) && build.alarmOut)) {
      CreateObject(kSlotCameraCtrl, ch.nodeId, node, kInterfaceCameraCtrl);
    }
    const int32_t slot = ch.transmissionMode == "Multicast" ? kSlotMulticastJpegStream : kSlotJpegStream;
    CreateObject(slot, ch.nodeId, node, kInterfaceJpegStream);
    ComBrevDeviceWindow::With(
        [&](ComBrevClientWndWin& w) {
          return w.StartJpegStream(index, id, ch.id, ch.framerate, ch.framesize, name);
        },
        -1);
  }

  bool audioIn = false;
  for (const ChannelEntry& ch : unit.g711Channels) {
    const std::string node = ChannelNode(name, id, ch.id);
    if (ch.id == kAudioFromDevice) {
      CreateObject(kSlotG711Stream, ch.nodeId, node, kInterfaceG711Out);
      ComBrevDeviceWindow::With(
          [&](ComBrevClientWndWin& w) {
            return w.StartG711Stream(index, id, ch.id, ch.assured, ch.lowdelay, name);
          },
          -1);
    } else if (ch.id == kAudioToDevice) {
      CreateObject(kSlotG711InStream, ch.nodeId, node, kInterfaceG711In);
      audioIn = true;
      // The audio-to-device session takes no options of its own.
      ComBrevDeviceWindow::With([&](ComBrevClientWndWin& w) { return w.StartG711InStream(index, id, ch.id, name); },
                                -1);
    } else if (ch.id == kAudioLoopback && audioIn) {
      CreateObject(kSlotG711LoopbackStream, ch.nodeId, node, kInterfaceG711Out);
    }
  }

  for (const ChannelEntry& ch : unit.serialChannels) {
    CreateObject(kSlotCameraCtrl, ch.nodeId, ChannelNode(name, id, ch.id), kInterfaceCameraCtrl);
    ComBrevDeviceWindow::With(
        [&](ComBrevClientWndWin& w) { return w.StartSerialCtrl(index, id, ch.id, serialContConnect ? 1 : 0, name); },
        -1);
  }

  // The unit's HTTP parameter control, so that clients can reach it.
  CreateObject(kSlotHttpCtrl, unit.nodeId, UnitNode(name, id), kInterfaceHttpCtrl);
  ComBrevDeviceWindow::With([&](ComBrevClientWndWin& w) { return w.StartHttpCtrl(index, id, name); }, -1);
}

bool ComBrevServiceObjectManager::CreateObject(int32_t slot, int32_t nodeId, const std::string& node,
                                               const char* interfaceName) {
  TuvoServiceObject object(nodeId, slot, kMakeShared);
  if (!object.HasImplementation()) return false;  // no prototype in that slot
  object.SetValue(BaseString("serviceName"), UtilTypedValue(serviceName_.c_str(), 0, kMakeOwning));
  object.SetValue(BaseString("node"), UtilTypedValue(node.c_str(), 0, kMakeOwning));
  object.Start();
  BaseMutexLock table(tableLock_);
  if (!table.Lock(kTagTable)) return false;
  // The first object made for a key serves it; a later one is dropped.
  const bool added = objects_.try_emplace(std::string(interfaceName) + ":" + node, std::move(object)).second;
  if (added) ++objectsGeneration_;
  return added;
}

// --- stop ------------------------------------------------------------------

bool ComBrevServiceObjectManager::Stop() {
  {
    MutexLock guard(stopMutex_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStop)) return false;
  lock.Unlock();
  Parts parts = TakeParts();
  EndParts(parts);
  return true;
}

ComBrevServiceObjectManager::Parts ComBrevServiceObjectManager::TakeParts() {
  Parts parts;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagStop)) return parts;
    ++stops_;
    parts.server.Share(server_);
    server_.Reset();
    port_ = 0;
    BaseMutexLock table(tableLock_);
    if (table.Lock(kTagTable)) {
      parts.objects.swap(objects_);
      ++objectsGeneration_;
    }
  }
  // Outside the manager's lock: a caller of the window that is asking the
  // manager for an object finishes first.
  parts.window = ComBrevDeviceWindow::Remove();
  return parts;
}

void ComBrevServiceObjectManager::EndParts(Parts& parts) {
  // No new connections, then no sessions, then no objects, then no device
  // sessions: each step ends what could still reach the next.
  if (parts.server.HasImplementation()) parts.server.Stop();
  parts.server.Reset();
  TuvoServerSessionManager(0).Stop();
  parts.objects.clear();
  parts.window.reset();
}

// --- lookups ---------------------------------------------------------------

TuvoServiceObject ComBrevServiceObjectManager::GetServiceObject(const BaseString& node,
                                                                const BaseString& interfaceName, int32_t* /*index*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagGet)) return TuvoServiceObject();
  BaseMutexLock table(tableLock_);
  if (!table.Lock(kTagTable)) return TuvoServiceObject();
  const auto found = objects_.find(interfaceName.Str() + ":" + node.Str());
  if (found == objects_.end()) return TuvoServiceObject();
  return TuvoServiceObject(found->second, kCopyShare);
}

UtilValues ComBrevServiceObjectManager::GetPropertyInstance() {
  BaseMutexLock lock(lock_);
  lock.Lock(kTagProperty);
  return UtilValues(0, kValuesTree, kMakeShared);
}

UtilValues ComBrevServiceObjectManager::GetActivePropertyInstance() { return GetPropertyInstance(); }

TuvoServiceObjectCommon ComBrevServiceObjectManager::GetServiceObjectCommon() {
  return TuvoServiceObjectCommon(common_, kCopyShare);  // made by the constructor, never replaced
}

int32_t ComBrevServiceObjectManager::Message(TuvoMessage& /*message*/, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagMessage)) return 0;
  return -1;
}

int32_t ComBrevServiceObjectManager::GetPort() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagPort)) return 0;
  return port_;
}

std::vector<std::string> ComBrevServiceObjectManager::GetObjectKeys() {
  std::vector<std::string> keys;
  BaseMutexLock table(tableLock_);
  if (!table.Lock(kTagTable)) return keys;
  for (const auto& [key, object] : objects_) keys.push_back(key);
  return keys;
}

}  // namespace tuvo
