/*
 * Builds one camera list, from the recorders of a group or from the local one, in the shared
 * active tree. Start picks the mode and either imports the cache file or starts the list thread,
 * whose passes reload the discovery data and redo the merge while ready_ is false. After a merge
 * or an import the control thread starts; it takes the events queued by Message and moves the
 * cameras of the matching view. lock_ guards the trees and the state, queueLock_ the event queue,
 * and both are free while a merge asks the recorders or a camera moves.
 */
#include "services/camera-sorn/camera_sorn_service_object.h"

#include <vector>

#include "framework/base/lock/base_lock_convention.h"
#include "platform/clock/clock.h"
#include "framework/base/system/util_system_info.h"
#include "framework/service/execute_control.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/server/request_values.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/values/config/config_file_io.h"
#include "framework/values/config/last_write_time.h"
#include "framework/values/tree/util_values_io.h"
#include "services/camera-sorn/camera_cache_file.h"
#include "services/camera-sorn/group_camera_merge.h"
#include "services/camera-sorn/map_names.h"

namespace tuvo::camerasorn {
namespace {

namespace fs = std::filesystem;

// Passed to the lock and log calls to tell which path took a lock or wrote a record; a queue lock
// time-out logs the tag found on the lock.
enum Tag : int32_t {
  kTagStart = 1,
  kTagList = 2,
  kTagRecv = 3,
  kTagMessage = 4,
  kTagSession = 5,
  kTagValue = 6,
  kTagControl = 7,
  kTagQueue = 8,
};

// Given to the two threads at their start and told apart again in ThreadCall, so the values must
// differ.
constexpr int32_t kListThread = 0;
constexpr int32_t kControlThread = 1;

// The commands of EXECUTE, in the order of Command.
enum Command : size_t { kUpdateCamera, kUpdateMap };
// The position of a name in this list is the routed command number, so the list and the Command
// enum must change together: "updateCamera" is 0, "updateMap" is 1.
const ExecuteControl& Control() {
  static const ExecuteControl control(CameraSornServiceObject::kInterface, {"updateCamera", "updateMap"});
  return control;
}

// "/unit/groupNum" and "/unit/modelName" of the discovery service's
// settings; false when either cannot be read.
bool ReadRecorderIdentity(int32_t& group, std::string& model) {
  // The outputs are written only after both values were read, so a failure never leaves a new
  // group number beside an old model. The text is copied into `model` before the property stops,
  // and Exit runs on the failing paths too.
  TuvoClientSessionProperty session(0, 0, kMakeShared);
  const BaseString none("");
  bool ok = session.SetTarget(BaseString("tuvo.discovery[0]/localSetting"), none, none, 300, -1) &&
            session.StartProperty(false, true, CameraSornServiceObject::kDiscoveryWaitMs);
  if (ok) {
    const int32_t number = session.GetLong(PathText("/unit/groupNum"), ok);
    bool textOk = ok;
    const char* text = ok ? session.GetStringPtr(PathText("/unit/modelName"), textOk) : nullptr;
    ok = ok && textOk && text != nullptr;
    if (ok) {
      group = number;
      model = text;
    }
    session.StopProperty(CameraSornServiceObject::kDiscoveryWaitMs);
  }
  session.Exit();
  return ok;
}

// Admits only texts of 17 digits. At equal length, digit texts sort as their numbers do, which the
// plain text comparison in DiscoveryChanged relies on; the empty text used when there is no
// discovery session is turned away here.
bool IsTimeText(const std::string& text) {
  if (text.size() != 17) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A file whose time cannot be read yields the default time instead of an error. If the discovery
// file vanishes after a load, its stamp therefore differs from the stored one, and
// DiscoveryChanged reports a change.
fs::file_time_type StampOf(const fs::path& file) {
  std::error_code ec;
  const fs::file_time_type stamp = fs::last_write_time(file, ec);
  return ec ? fs::file_time_type{} : stamp;
}

int64_t NowUs() { return Clock::TickUs(); }

}  // namespace

// An id of 0 or less, such as that of the registered prototype, gets no log name and no thread
// targets; Start refuses such an object and Stop returns at once.
CameraSornServiceObject::CameraSornServiceObject(int32_t id) : TuvoServiceObject(ImplementationRole{}), id_(id) {
  if (id <= 0) return;
  log_.SetName(kName);
  listThread_.SetTarget(this, kName);
  controlThread_.SetTarget(this, "CameraSornServiceObject.m_threadCameraControl");
}

CameraSornServiceObject::~CameraSornServiceObject() { Stop(); }

// A source set before Start is kept, since Start makes the property source only when there is
// none. A merge takes its own shared pointer under the lock, so replacing the source while one
// runs affects the next merge, not that one.
void CameraSornServiceObject::SetListSource(std::shared_ptr<CameraListSource> source) {
  BaseMutexLock lock(lock_);
  if (lock.Lock(kTagStart)) source_ = std::move(source);
}

// --- start and stop ----------------------------------------------------------------

bool CameraSornServiceObject::Start() {
  if (id_ <= 0) return false;
  log_.Debug(kTagStart, BaseString(""), BaseString("GetActivePropertyInstance()"));
  TuvoServiceObjectManager manager(0);
  int32_t group = 0;
  std::string model = "Maral";
  // Done before lock_ is taken, because the session may wait for the discovery service. When the
  // identity cannot be read, group 0 and "Maral" are used, which lead to kLocal below: the service
  // then lists its own recorder only.
  if (!ReadRecorderIdentity(group, model)) {
    log_.Error(kTagStart, BaseString(""), BaseString("get discovery info error"));
    group = 0;
    model = "Maral";
  }
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagStart)) {
    return false;
  }
  // Shared, never copied: clients read the very tree the merge fills.
  config_.Share(manager.GetPropertyInstance());
  active_.Share(manager.GetActivePropertyInstance());
  common_.Share(manager.GetServiceObjectCommon());
  discoveryLoaded_ = false;
  groupNum_ = group;
  modelName_ = model;
  dataFolder_ = fs::path(UtilSystemInfo(0).GetDataPath().Str());
  if (!source_) source_ = std::make_shared<PropertyCameraListSource>();
  const fs::path cacheFile = dataFolder_ / "conf" / (serviceName_ + "_cache.xml");
  mode_ = Mode::kGroup;
  // Only models containing "Maral" are split by group number: 0 lists the local recorder, 1 merges
  // the group, and 3, for example, exports its tree and makes Start return false. With another
  // model the mode stays kGroup whatever the number is.
  if (model.find("Maral") != std::string::npos) {
    if (group == 0) {
      mode_ = Mode::kLocal;
    } else if (group != 1) {
      // A member of a group whose list is merged elsewhere: it only leaves
      // its tree where the information control finds it.
      if (!ExportCameraCacheLocked()) return false;
      log_.Info(kTagStart, BaseString(""), BaseString("group member: no merge"), group);
      return false;
    }
  }

  eventLogSession_.Share(TuvoClientSessionControl(0, 0, kMakeShared));
  eventLogSession_.SetClient(static_cast<UtilLockedObject*>(this), 0);
  eventLogSession_.SetTarget(BaseString("tuvo.eventlog.master[0]/getLog"), BaseString(""), BaseString(""), -1, -1);
  UtilValues parameters(0, kValuesTree, kMakeShared);
  parameters.PutValue(PathText("/name"), UtilTypedValue("event", 0, kMakeOwning));
  // Not waited for: the session starts whenever the master event log is
  // there, and starts again after it comes back.
  eventLogSession_.StartControl(BaseString("control.eventlog"), parameters, 0);
  cameraSession_.Share(TuvoClientSessionControl(0, 0, kMakeShared));

  bool readable = true;
  // A setting that cannot be read counts as off, so the service then takes the path with the list
  // thread.
  const bool fromCache = config_.GetBool(PathText("/serviceInfo/cameraInfoFromCache"), readable) && readable;
  if (fromCache && FileExists(cacheFile)) {
    if (ImportCameraCache(cacheFile, active_)) {
      cacheUsed_ = true;
      ready_ = true;
      lock.Unlock();
      StartCameraControl();
      log_.Info(kTagStart, BaseString(""), BaseString("camera list from the cache file"));
      return true;
    }
    // The list the service already holds (from its configuration) stays.
    log_.Error(kTagStart, BaseString(cacheFile.string()), BaseString("tuvo.camera.sorn_cache import error"));
  }
  // Released before the discovery session starts, as that may wait up to kDiscoveryWaitMs and
  // requests need the same lock.
  lock.Unlock();
  discoverySession_.Share(TuvoClientSessionProperty(0, 0, kMakeShared));
  discoverySession_.SetTarget(BaseString("tuvo.discovery[0]"), BaseString(""), BaseString(""), 300, -1);
  discoverySession_.StartProperty(true, true, kDiscoveryWaitMs);
  // The flag is set before the thread runs. Recv looks at it to decide whether "updateCamera" can
  // ask for a new merge; the cache path above returns without setting it.
  if (lock.Lock(kTagStart)) {
    listThreadStarted_ = true;
    lock.Unlock();
  }
  listThread_.Start(kListThread, true, kListIntervalMs, 0);
  return true;
}

bool CameraSornServiceObject::Stop() {
  if (id_ <= 0) return true;
  // The threads end before the sessions they use: a list pass reads discoverySession_, and
  // draining the queue drives cameraSession_.
  listThread_.Exit();
  controlThread_.Exit();
  if (discoverySession_.HasImplementation()) {
    discoverySession_.StopProperty(kDiscoveryWaitMs);
    discoverySession_.Exit();
  }
  for (TuvoClientSessionControl* session : {&eventLogSession_, &cameraSession_}) {
    if (!session->HasImplementation()) continue;
    // The client is taken off before the session is stopped, so that this object is no longer its
    // receiver while it shuts down.
    session->SetClient(static_cast<UtilLockedObject*>(nullptr), 0);
    session->StopControl(0);
    session->ExitTarget(0);
  }
  return true;
}

// Called after a cache import and after each merge, but the flag lets only the first call start
// the thread. It takes lock_ itself, so callers release theirs first.
void CameraSornServiceObject::StartCameraControl() {
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagControl) || controlThreadStarted_) return;
    controlThreadStarted_ = true;
  }
  controlThread_.Start(kControlThread, true, kControlIntervalMs, kControlIntervalMs);
}

bool CameraSornServiceObject::ThreadCall(int32_t argument) {
  if (argument == kListThread) {
    ListPass();
  } else if (argument == kControlThread) {
    DrainQueue();
  }
  return false;
}

// --- the list thread -----------------------------------------------------------------

void CameraSornServiceObject::ListPass() {
  // Newly loaded discovery data makes the present list out of date, so ready_ is cleared and the
  // merge below runs in this same pass. If the load fails, ready_ keeps its value and a finished
  // list stays in use.
  if (DiscoveryChanged() && LoadDiscoveryInfo()) {
    BaseMutexLock lock(lock_);
    if (lock.Lock(kTagList)) ready_ = false;
  }
  Mode mode = Mode::kGroup;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagList)) {
      return;
    }
    // Without discovery data there is nothing to merge from, and with ready_ set the list is
    // current. Clearing ready_, as Recv does, is thus enough to have the next pass merge again.
    if (!discoveryLoaded_ || ready_) return;
    mode = mode_;
  }
  if (mode == Mode::kLocal) {
    RemakeCameraInfo0();
  } else {
    RemakeCameraInfo();
  }
}

// Tells whether LoadDiscoveryInfo has to run. It is true as long as nothing is loaded, which is
// also how a merge with a silent recorder gets its retry: RemakeCameraInfo clears
// discoveryLoaded_. If the lock is not obtained it answers false and the next pass looks again.
bool CameraSornServiceObject::DiscoveryChanged() {
  // The discovery service's tree time tells of a change before the file
  // may show it; the file's own time catches a file written without the
  // service (or between its tree's change and our last load).
  const std::string written = discoverySession_.HasImplementation() ? discoverySession_.GetLastWriteTime().Str() : "";
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagList)) return false;
  if (!discoveryLoaded_) return true;
  if (IsTimeText(written) && written > discoveryLoadTime_) return true;
  return StampOf(discoveryFile_) != discoveryStamp_;
}

// Reads the discovery cache, preferring the XML file and falling back to "discovery_cache.cfg".
// The tree is built apart and put in place under lock_ only after a complete import, so a failed
// read leaves the earlier data and its stamps as they were.
bool CameraSornServiceObject::LoadDiscoveryInfo() {
  log_.Debug(kTagList, BaseString(""), BaseString("loadDiscoveryInfo() in"));
  const fs::path conf = fs::path(UtilSystemInfo(0).GetDataPath().Str()) / "conf";
  fs::path file = conf / "tuvo.discovery_cache.xml";
  if (!FileExists(file)) file = conf / "discovery_cache.cfg";
  if (!FileExists(file)) {
    // Until the discovery service has written it: once per burst.
    uint64_t repeats = 0;
    const RepeatedFailure::Record record = discoveryMissing_.Failed(Clock::TickMs(), repeats);
    if (record == RepeatedFailure::Record::kFirst) {
      log_.Error(kTagList, BaseString(""), BaseString("tuvo.discovery_cache file not found"));
    } else if (record == RepeatedFailure::Record::kSummary) {
      log_.Error(kTagList, BaseString(""), BaseString("tuvo.discovery_cache file not found repeated"),
                 static_cast<int32_t>(repeats));
    }
    return false;
  }
  if (const uint64_t repeats = discoveryMissing_.Succeeded()) {
    log_.Info(kTagList, BaseString(""), BaseString("tuvo.discovery_cache file not found repeated"),
              static_cast<int32_t>(repeats));
  }
  // Taken before the import: if the file is rewritten while it is being read, the stored stamp is
  // the older one, and the next DiscoveryChanged sees a difference and loads again. Taken
  // afterwards, it would hide that change.
  const fs::file_time_type stamp = StampOf(file);
  UtilValues tree(0, kValuesTree, kMakeShared);
  UtilValuesIO io(0, 0, kMakeOwning);
  if (!io.Import(tree, BaseString(file.string()))) {
    log_.Error(kTagList, BaseString(file.string()), BaseString("tuvo.discovery_cache import error"));
    return false;
  }
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagList)) return false;
  discovery_.Share(tree);
  discoveryFile_ = file;
  discoveryStamp_ = stamp;
  discoveryLoadTime_ = values::LastWriteText(Clock::WallMs());
  discoveryLoaded_ = true;
  log_.Debug(kTagList, BaseString(""), BaseString("loadDiscoveryInfo() out"));
  return true;
}

// The group merge: takes what it needs under lock_, asks the recorders without it, then rebuilds
// the lists in one hold of the lock. Code that takes lock_ therefore meets the old lists or the
// new ones, not a half-filled state.
void CameraSornServiceObject::RemakeCameraInfo() {
  log_.Debug(kTagList, BaseString(""), BaseString("remakeCameraInfo() in"));
  UtilValues discovery;
  std::shared_ptr<CameraListSource> source;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagList)) return;
    discovery.Share(discovery_);
    source = source_;
  }
  const RecorderWalk walk = GroupRecorders(discovery);
  for (const int32_t group : walk.repeatedGroups) {
    log_.Warn(kTagList, BaseString(""), BaseString("same group twice in the discovery list"), group);
  }
  const int32_t limit = CameraLimit(discovery);
  // The slow part, without the object lock: one recorder after another.
  std::vector<std::pair<GroupRecorder, UtilValues>> lists;
  bool retry = false;
  // The first recorder without a list ends the walk, but what was gathered before it is still
  // published. With recorders 1, 2 and 3 where 2 does not answer, the tree gets recorder 1, and 3
  // is not asked. An empty copy ends the walk too, but without asking for a retry.
  for (const GroupRecorder& recorder : walk.recorders) {
    const CameraListFetch fetch = source->Fetch("tuvo.camera.maral[" + std::to_string(recorder.group) + "]");
    if (fetch.result == CameraListFetch::Result::kNoList) {
      // A recorder that is away is asked again every pass: once per burst.
      uint64_t repeats = 0;
      const RepeatedFailure::Record record = listMissing_.Failed(Clock::TickMs(), repeats);
      if (record == RepeatedFailure::Record::kFirst) {
        log_.Error(kTagList, BaseString(recorder.ip), BaseString("get cameraList error"), recorder.group);
      } else if (record == RepeatedFailure::Record::kSummary) {
        log_.Error(kTagList, BaseString(recorder.ip), BaseString("get cameraList error repeated"),
                   static_cast<int32_t>(repeats));
      }
      retry = true;
      break;
    }
    NoteEmptyList(fetch.result == CameraListFetch::Result::kEmpty, recorder.group);
    if (fetch.result == CameraListFetch::Result::kEmpty) break;
    lists.emplace_back(recorder, fetch.copy);
  }
  if (!retry) {
    if (const uint64_t repeats = listMissing_.Succeeded()) {
      log_.Info(kTagList, BaseString(""), BaseString("get cameraList error repeated"), static_cast<int32_t>(repeats));
    }
  }
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagList)) {
    return;
  }
  // Counted from here so that the recorded time covers holding the lock, not waiting for it or for
  // the recorders.
  const int64_t since = NowUs();
  // FinishLocked sets ready_ even for a partial list, so the retry has to come from here: the next
  // pass finds no discovery data loaded, loads it again, clears ready_ and repeats the whole
  // merge.
  if (retry) discoveryLoaded_ = false;
  // The old entries go first because the calls below append; without this a second merge would
  // list the same recorders and cameras twice.
  ClearGroupLists(active_);
  for (const auto& [recorder, copy] : lists) {
    AppendRecorder(active_, config_, recorder.group, recorder.name, recorder.ip);
    bool limited = false;
    AppendCameras(active_, config_, copy, CameraCopyRule{recorder.group, recorder.name, true, limit}, limited);
    if (limited) log_.Warn(kTagList, BaseString(recorder.name), BaseString("camera limit reached"), limit);
  }
  FinishLocked();
  Held(since);
  lock.Unlock();
  StartCameraControl();
}

// Limits the log to one record at the start of a burst of empty lists and summaries after it. A
// call with `empty` false ends the burst and logs the repeats, if there were any.
void CameraSornServiceObject::NoteEmptyList(bool empty, int32_t group) {
  if (!empty) {
    if (const uint64_t repeats = listEmpty_.Succeeded()) {
      log_.Info(kTagList, BaseString(""), BaseString("get tuvo.camera.maral proprty error repeated"),
                static_cast<int32_t>(repeats));
    }
    return;
  }
  uint64_t repeats = 0;
  const RepeatedFailure::Record record = listEmpty_.Failed(Clock::TickMs(), repeats);
  if (record == RepeatedFailure::Record::kFirst) {
    log_.Warn(kTagList, BaseString(""), BaseString("get tuvo.camera.maral proprty error"), group);
  } else if (record == RepeatedFailure::Record::kSummary) {
    log_.Warn(kTagList, BaseString(""), BaseString("get tuvo.camera.maral proprty error repeated"),
              static_cast<int32_t>(repeats));
  }
}

// The merge for a recorder on its own: one fetch from index 0, entered as group 0 at "localhost".
// Unlike the group merge it publishes nothing unless a list was copied; the old lists then stay
// and ready_ remains false, which brings the next pass back here.
void CameraSornServiceObject::RemakeCameraInfo0() {
  log_.Debug(kTagList, BaseString(""), BaseString("remakeCameraInfo0() in"));
  std::shared_ptr<CameraListSource> source;
  std::string unitName;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagList)) return;
    source = source_;
    bool ok = true;
    const char* name = discovery_.GetStringPtr(PathText("/unit/name"), ok);
    if (ok && name != nullptr) unitName = name;
  }
  const CameraListFetch fetch = source->Fetch("tuvo.camera.maral[0]");
  // No answer says nothing about whether the list is empty, so it neither counts as an empty list
  // nor ends a burst of them.
  if (fetch.result != CameraListFetch::Result::kNoList) {
    NoteEmptyList(fetch.result == CameraListFetch::Result::kEmpty, 0);
  }
  if (fetch.result != CameraListFetch::Result::kCopied) return;  // tried again on the next pass
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagList)) {
    return;
  }
  const int64_t since = NowUs();
  ClearGroupLists(active_);
  AppendRecorder(active_, config_, 0, unitName, "localhost");
  bool limited = false;
  AppendCameras(active_, config_, fetch.copy, CameraCopyRule{0, unitName, false, -1}, limited);
  FinishLocked();
  Held(since);
  lock.Unlock();
  StartCameraControl();
}

// Ends a merge; the caller holds lock_. The order matters: UpdateMapOfCacheLocked reads the
// setting file that the save has just written, and the export comes last so that the cache file
// includes the renewed map lists. ready_ is set even if a file step fails, since the list in
// memory is usable without the files.
void CameraSornServiceObject::FinishLocked() {
  if (withoutFiles_) {
    ready_ = true;
    return;
  }
  if (UpdateMapNames(config_, active_, log_)) {
    SaveCameraSettingLocked();
    UpdateMapOfCacheLocked();
  }
  ExportCameraCacheLocked();
  ready_ = true;
}

// --- setting and cache ---------------------------------------------------------------

fs::path CameraSornServiceObject::SettingFile() const {
  const fs::path conf = dataFolder_ / "conf";
  const fs::path cfg = conf / (serviceName_ + "_setting.cfg");
  if (FileExists(cfg)) return cfg;
  const fs::path xml = conf / (serviceName_ + "_setting.xml");
  return FileExists(xml) ? xml : fs::path();
}

bool CameraSornServiceObject::SaveCameraSettingLocked() {
  // The framework's save keeps the previous file and leaves the dated copy
  // in the log folder.
  if (!common_.HasImplementation() || !common_.saveSetting(serviceName_.c_str())) {
    log_.Error(kTagList, BaseString(""), BaseString("save setting error"));
    return false;
  }
  log_.Debug(kTagList, BaseString(""), BaseString("save setting"));
  if (SettingFile().empty()) {
    log_.Error(kTagList, BaseString(""), BaseString("save file not found"));
    return false;
  }
  return true;
}

// Brings the map lists of the active tree in line with the saved setting; the caller holds lock_.
// The three lists are emptied first so that entries no longer in the setting do not survive under
// the ones read from the file.
bool CameraSornServiceObject::UpdateMapOfCacheLocked() {
  for (const char* path : {"/map/mapAreaList", "/map/mapViewList", "/map/mapCameraList"}) {
    const int32_t id = active_.GetId(PathText(path));
    if (id > 0) active_.DeleteChildNodes(id);
  }
  const fs::path file = SettingFile();
  if (file.empty()) {
    log_.Error(kTagList, BaseString(""), BaseString("load default setting"));
    return false;
  }
  UtilValuesIO io(0, 0, kMakeOwning);
  if (!io.Overload(active_, BaseString(file.string()))) {
    log_.Error(kTagList, BaseString(file.string()), BaseString("setting overload error"));
    return false;
  }
  log_.Info(kTagList, BaseString(""), BaseString("updateMapOfCache"));
  return true;
}

// The caller holds lock_, as the active tree is read while it is written out. An unchanged file
// counts as success; only kFailed returns false, and in Start that ends a group member's start
// with an error in the log.
bool CameraSornServiceObject::ExportCameraCacheLocked() {
  const fs::path file = dataFolder_ / "conf" / (serviceName_ + "_cache.xml");
  switch (ExportCameraCache(active_, file, dataFolder_ / "log", serviceName_)) {
    case CacheWrite::kWritten:
      log_.Debug(kTagList, BaseString(file.string()), BaseString("export cache file"));
      return true;
    case CacheWrite::kUnchanged:
      log_.Debug(kTagList, BaseString(file.string()), BaseString("cache file unchanged"));
      return true;
    case CacheWrite::kFailed:
    default:
      log_.Error(kTagList, BaseString(file.string()), BaseString("cache export error"));
      return false;
  }
}

// --- requests ------------------------------------------------------------------------

int32_t CameraSornServiceObject::Recv(TuvoMessage& message, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagRecv)) {
    return kMessageNoReply;
  }
  const ExecuteControl::Routed routed = Control().Route(message, log_, kTagRecv);
  if (routed.answered) return *routed.answered;
  if (routed.command == kUpdateCamera) {
    // After a start from the cache file there is no list thread: the
    // cached list stays until the service restarts.
    if (listThreadStarted_) {
      ready_ = false;
      listThread_.Restart(true, -1, -1);
    }
  } else if (UpdateMapNames(config_, active_, log_)) {  // updateMap
    SaveCameraSettingLocked();
    UpdateMapOfCacheLocked();
    ExportCameraCacheLocked();
  }
  return Control().Reply(message, "EXECUTE");
}

// --- events and camera moves -----------------------------------------------------------

int32_t CameraSornServiceObject::Message(TuvoMessage& message, int32_t /*argument*/) {
  // The queue outlives this call, so it gets a deep copy that does not depend on the message's own
  // values.
  UtilValues copy(message.GetValues(), kCopyDeep);
  {
    BaseMutexLock lock(queueLock_);
    if (!lock.Lock(kTagQueue)) {
      log_.Error(kTagMessage, BaseString(""), BaseString("m_messageQue lock timeout"), queueLock_.GetLockTag());
      return kMessageNoReply;
    }
    // Checked before the push, so the queue never exceeds kQueueLimit. Dropping from the front
    // keeps the newest events; the logged number is the running total of dropped ones.
    if (messageQue_.size() >= kQueueLimit) {
      messageQue_.pop_front();
      log_.Warn(kTagMessage, BaseString(""), BaseString("event queue full: oldest dropped"), ++dropped_);
    }
    messageQue_.push_back(copy);
  }
  bool started = false;
  {
    BaseMutexLock lock(lock_);
    if (lock.Lock(kTagMessage)) started = controlThreadStarted_;
  }
  // Before the first list is ready there is no control thread; events then wait in the queue, up
  // to its limit, until the thread starts and drains them.
  if (started) controlThread_.Restart(true, -1, -1);
  return kMessageNoReply;
}

// Takes one entry per lock and releases queueLock_ before the cameras move, so Message can go on
// queueing during a slow move. Entries that arrive meanwhile are handled in the same run, which
// ends when the queue is empty.
void CameraSornServiceObject::DrainQueue() {
  for (;;) {
    UtilValues entry;
    {
      BaseMutexLock lock(queueLock_);
      if (!lock.Lock(kTagQueue)) {
        log_.Error(kTagControl, BaseString(""), BaseString("m_messageQue lock timeout"), queueLock_.GetLockTag());
        return;
      }
      if (messageQue_.empty()) return;
      entry.Share(messageQue_.front());
      messageQue_.pop_front();
    }
    if (!entry.HasImplementation()) {
      log_.Error(kTagControl, BaseString(""), BaseString("m_messageQue get error"));
      continue;
    }
    MoveViewCameras(entry);
  }
}

// Finds the view named by the event and moves its cameras to their presets. The moves are copied
// out as plain values under lock_, since the tree may change once the lock is released. An event
// without an area name is ignored.
void CameraSornServiceObject::MoveViewCameras(const UtilValues& values) {
  const std::string area = TextValue(values, "/param/AreaName").value_or("");
  if (area.empty()) return;
  // Area and view name are joined without a separator to match "areaViewName": "Hall" and "East"
  // look for "HallEast". Without a view name the area alone is the key.
  const std::string key = area + TextValue(values, "/param/ViewName").value_or("");
  std::vector<std::pair<std::string, int32_t>> moves;  // node, preset
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagControl)) {
      return;
    }
    const int32_t list = config_.GetId(PathText("/map/mapViewList"));
    const int32_t count = list > 0 ? config_.GetSizeOfChildlen(list) : 0;
    int32_t view = -1;
    for (int32_t i = 0; i < count && view < 0; ++i) {
      const int32_t candidate = config_.GetChildId(list, i);
      bool ok = candidate > 0;
      const char* name = ok ? config_.GetStringPtr(config_.GetId(candidate, PathText("areaViewName")), ok) : nullptr;
      if (ok && name != nullptr && key == name) view = candidate;
    }
    if (view < 0) return;
    const int32_t cameras = config_.GetId(view, PathText("mapViewCameraList"));
    const int32_t size = cameras > 0 ? config_.GetSizeOfChildlen(cameras) : 0;
    for (int32_t i = 0; i < size; ++i) {
      const int32_t entry = config_.GetChildId(cameras, i);
      const std::optional<int32_t> preset = NumberOf(config_, config_.GetId(entry, PathText("positionNo")));
      // A camera with no readable position number, or with -1, is left where it is; the other
      // cameras of the view still move.
      if (!preset || *preset == -1) continue;
      bool ok = true;
      const char* node = config_.GetStringPtr(config_.GetId(entry, PathText("targetNodeName")), ok);
      if (!ok || node == nullptr || *node == '\0') continue;
      moves.emplace_back(node, *preset);
    }
  }
  // Outside every lock: each step waits for its answer.
  for (const auto& [node, preset] : moves) {
    log_.Debug(kTagControl, BaseString(node), BaseString("move to position"), preset);
    // One session serves the moves in turn, so each target is ended with ExitTarget before the
    // next one is set.
    cameraSession_.SetTarget(BaseString(node), BaseString(""), BaseString(""), -1, -1);
    cameraSession_.StartControl(BaseString("control.camera"), false, -1);
    UtilValues parameters(0, kValuesTree, kMakeShared);
    parameters.PutValue(PathText("/name"), UtilTypedValue("position", 0, kMakeOwning));
    parameters.PutValue(PathText("/num"), UtilTypedValue(preset, 0, kMakeOwning));
    cameraSession_.SetControl(parameters, -1);
    cameraSession_.StopControl(-1);
    cameraSession_.ExitTarget(0);
  }
}

// --- sessions and values ----------------------------------------------------------------

bool CameraSornServiceObject::AddSession(int32_t number, UtilLockedObject& session, const BaseString& /*name*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagSession)) return false;
  log_.Debug(kTagSession, BaseString(""), BaseString("AddSession()"), number);
  return sessions_.Add(number, session);
}

bool CameraSornServiceObject::AddSession(int32_t number, UtilLockedObject& session, int32_t /*kind*/) {
  return AddSession(number, session, BaseString(kInterface));
}

bool CameraSornServiceObject::DeleteSession(int32_t number) {
  BaseMutexLock lock(lock_);
  if (!LockToLeave(lock, lock_, kTagSession, [] {})) return false;
  log_.Debug(kTagSession, BaseString(""), BaseString("DeleteSession()"), number);
  sessions_.Delete(number);
  return true;
}

// "isStart" tells whether the camera list is ready; other names read as false, and so does a lock
// that was not obtained.
UtilTypedValue CameraSornServiceObject::GetValue(const BaseString& name) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagValue)) return UtilTypedValue(false, 0, kMakeOwning);
  return UtilTypedValue(name.Str() == "isStart" && ready_, 0, kMakeOwning);
}

// Unknown names and empty values are passed over with true; false means only that the lock was not
// obtained. The name is a prefix of the setting and cache file names, so it has to be set before
// Start for the cache to be looked up under it.
bool CameraSornServiceObject::SetValue(const BaseString& name, const UtilTypedValue& value) {
  if (name.Str() != "serviceName" || value.GetStringPtr() == nullptr || *value.GetStringPtr() == '\0') return true;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagValue)) return false;
  serviceName_ = value.GetStringPtr();
  return true;
}

// --- benchmark ----------------------------------------------------------------------

void CameraSornServiceObject::MergeForTest(const UtilValues& config, const UtilValues& active,
                                           const UtilValues& discovery) {
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagStart)) return;
    config_.Share(config);
    active_.Share(active);
    discovery_.Share(discovery);
    withoutFiles_ = true;
  }
  RemakeCameraInfo();
}

// Longest time in microseconds that a merge has held lock_, or -1 when the lock was not obtained.
int64_t CameraSornServiceObject::LongestHoldUs() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagValue)) return -1;
  return longestHoldUs_;
}

// Called with lock_ still held, which also guards the maximum.
void CameraSornServiceObject::Held(int64_t sinceUs) {
  const int64_t held = NowUs() - sinceUs;
  if (held > longestHoldUs_) longestHoldUs_ = held;
}

}  // namespace tuvo::camerasorn
