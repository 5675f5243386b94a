#include "services/rec/service/rec_service_object_manager.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "platform/clock/clock.h"
#include "platform/files/file_system.h"
#include "services/rec/service/rec_cut_files.h"
#include "services/rec/service/rec_recorder_config.h"
#include "services/rec/service/rec_recorder_link.h"
#include "services/rec/service/rec_service_object_stream.h"
#include "services/rec/service/rec_store_parts.h"
#include "services/rec/store/rec_store_settings.h"

namespace tuvo::rec {
namespace {

enum ManagerTag : int32_t { kManagerTagMap = 0, kManagerTagLookup = 17 };

constexpr const char* kManagerName = "RecServiceObjectManager";
// What the recorders held at a stop is written within this, at the most.
constexpr int64_t kStopFlushMs = 3000;

// A setting of the service: present or not, as an integer.
std::optional<int32_t> Setting(const UtilValues& active, const char* name) {
  if (active.GetId(PathText(std::string("/") + name)) < 0) return std::nullopt;
  return EntryLong(active, 0, name);
}

}  // namespace

RecServiceObjectManager::RecServiceObjectManager(int32_t /*argument*/)
    : TuvoServiceObjectManagerSample(kManagerName) {}

RecServiceObjectManager::~RecServiceObjectManager() { EndManager(); }

bool RecServiceObjectManager::StartObjects(const UtilValues& active) {
  return MakeRecorders(active) && StartStore(active);
}

bool RecServiceObjectManager::MakeRecorders(const UtilValues& active) {
  const RecStoreParts store = RecStoreParts::Current();
  if (!store.buffer || !store.writer || !store.purge) {
    Log().Fatal(0, BaseString(kManagerName), BaseString("recording store missing"));
    return false;
  }
  const int32_t list = active.GetId(PathText("/recNodeList"));
  int32_t made = 0;
  for (int32_t entry = list < 0 ? -1 : active.GetChildId(list, 0); entry >= 0 && made < kMaxRecorders;
       entry = active.GetNextChildId(entry)) {
    bool present = false;
    const std::string node = EntryText(active, entry, "targetNode", present);
    if (node.empty()) continue;
    if (!IsUsableTargetNode(node)) {
      // A comma or a blank would break every index record it is written into.
      Log().Error(0, BaseString(kManagerName), BaseString("targetNode refused: " + node.substr(0, 64)));
      continue;
    }
    {
      BaseMutexLock lock(mapLock_);
      if (!lock.Lock(kManagerTagMap)) continue;
      if (recorders_.count(node) != 0) {
        // A second recorder of the node would never be reached and would
        // stream for nothing.
        Log().Error(0, BaseString(kManagerName), BaseString("targetNode twice: " + node));
        continue;
      }
    }
    TuvoServiceObject recorder(entry, 0, kMakeShared);
    if (!recorder.HasImplementation()) {
      Log().Fatal(0, BaseString(kManagerName), BaseString("no recorder prototype"));
      return false;
    }
    auto link = std::make_shared<RecRecorderLink>(recorder);
    {
      BaseMutexLock lock(mapLock_);
      if (!lock.Lock(kManagerTagMap)) continue;
      recorders_.emplace(node, Recorder{TuvoServiceObject(recorder, kCopyShare), link});
    }
    ++made;
    store.buffer->AddStream(link);
    store.writer->AddStream(link);
    recorder.Start();
  }
  Log().Info(0, BaseString(kManagerName), BaseString("recorders"), made);
  return true;
}

bool RecServiceObjectManager::StartStore(const UtilValues& active) {
  const RecStoreParts store = RecStoreParts::Current();
  bool present = false;
  std::string folder = EntryText(active, 0, "recDir", present);
  if (!present) folder = DefaultRecDir();  // the writer's and the purge's one default
  if (present && folder.empty()) {
    // Nothing is written nor purged; the recorders still stream.
    Log().Warn(0, BaseString(kManagerName), BaseString("saveDestination not indicated"));
  } else {
    platform::MakeDirs(folder);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
      Log().Fatal(0, BaseString(folder), BaseString("recDir error"));
      return false;
    }
    // What a crash of an earlier run left half written goes before the
    // writer starts again.
    RemoveCutRecordings(folder, Log());
  }
  store.writer->SetRecDir(folder);
  store.purge->SetRecDir(folder);
  if (const auto days = Setting(active, "savePeriod")) store.purge->SetSavePeriod(*days);
  const int32_t recStop = std::max(Setting(active, "recStopFreeSpace").value_or(1), 1);
  store.writer->SetRecStopFreeSpace(recStop);
  const auto deleteStart = Setting(active, "deleteStartFreeSpace");
  store.purge->SetDeleteStartFreeSpace(
      PurgeThresholdFor(deleteStart.value_or(RecStorageManagerWin::kDefaultDeleteStart), recStop, Log()));
  if (folder.empty()) return true;
  if (store.writer->Start() != kRecOk || store.purge->Start() != 0) {
    Log().Fatal(0, BaseString(kManagerName), BaseString("recording store start error"));
    return false;
  }
  Log().Info(0, BaseString(folder), BaseString("recording folder"));
  return true;
}

void RecServiceObjectManager::StopObjects() {
  const RecStoreParts store = RecStoreParts::Current();
  if (store.purge) store.purge->Stop();
  std::map<std::string, Recorder> recorders;
  {
    BaseMutexLock lock(mapLock_);
    if (lock.Lock(kManagerTagMap)) recorders.swap(recorders_);
  }
  // One wait for all the logouts: a device service that does not answer
  // holds up the stop that long, not that long for each of its recorders.
  const int64_t logoutDeadline = Clock::TickMs() + RecServiceObjectStream::kLogoutWaitMs;
  for (auto& [node, recorder] : recorders) {
    if (!recorder.object.HasImplementation()) continue;
    if (auto* stream = dynamic_cast<RecServiceObjectStream*>(recorder.object.GetImplementation())) {
      stream->StopBy(logoutDeadline);
    } else {
      recorder.object.Stop();
    }
  }
  // The recorders have handed on all they held: the writer writes it, the
  // span not yet complete too, before it stops.
  if (store.writer) {
    store.writer->Flush(Clock::TickMs() + kStopFlushMs);
    store.writer->Stop();
  }
  for (auto& [node, recorder] : recorders) {
    if (!recorder.object.HasImplementation()) continue;
    if (store.writer) store.writer->DeleteStream(recorder.link);
    if (store.buffer) store.buffer->DeleteStream(recorder.link);
  }
}

TuvoServiceObject RecServiceObjectManager::GetServiceObject(const BaseString& node, const BaseString& /*interfaceName*/,
                                                            int32_t* /*index*/) {
  const std::string text = node.Str();
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return TuvoServiceObject();
  BaseMutexLock lock(mapLock_);
  if (!lock.Lock(kManagerTagLookup)) {
    Log().Error(kManagerTagLookup, BaseString(kManagerName), BaseString("mutex timeout "),
                mapLock_.GetLockTag());
    return TuvoServiceObject();
  }
  const auto found = recorders_.find(text.substr(slash + 1));
  if (found == recorders_.end()) return TuvoServiceObject();
  return TuvoServiceObject(found->second.object, kCopyShare);
}

std::vector<std::string> RecServiceObjectManager::GetNodes() {
  std::vector<std::string> nodes;
  BaseMutexLock lock(mapLock_);
  if (!lock.Lock(kManagerTagMap)) return nodes;
  for (const auto& [node, recorder] : recorders_) nodes.push_back(node);
  return nodes;
}

}  // namespace tuvo::rec
