/*
 * Loads property trees from a remote service or from a local cache file and flattens them into
 * comma-joined records that the class's readers hand out. Start creates the two session handles
 * and has to come first, because a session load without them returns kInfoTargetSet. Loads read
 * inside WithSession, which brackets the reading with start and stop calls; camera and map loads
 * first pass through LoadCachedTree, which picks file or service and may rewrite the file.
 * CheckUser runs on the second handle and uses the address that a successful LoadUser remembered.
 * Methods report 0 or a negative kInfo code.
 */
#include "controls/info/property_mng_wnd.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "controls/common/record_text.h"
#include "framework/base/text/base_string.h"
#include "framework/base/system/util_system_info.h"
#include "framework/values/config/last_write_time.h"
#include "framework/values/tree/path_text.h"
#include "framework/values/tree/util_values_io.h"

namespace tuvo::controls {
namespace {

constexpr int32_t kSessionWaitMs = 2000;
// A whole camera or map tree comes back in one call, so these loads raise the command timeout to
// one and two minutes. Loads that pass 0 to WithSession leave the session's timeout as it is.
constexpr int32_t kCameraTimeoutMs = 60000;
constexpr int32_t kMapTimeoutMs = 120000;
constexpr int32_t kUserAnswerMs = 3000;
constexpr const char* kCacheService = "tuvo.camera.sorn";

// Callers append "conf/" and "log/" directly, so the path has to end with a separator.
std::string DataFolder() { return UtilSystemInfo(0).GetDataPath().Str(); }

// Fourteen digits of local time, from year down to second, so file names built from it sort by
// time. Two calls within one second give the same text.
std::string NowStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return text;
}

UtilValues NewTree() { return UtilValues(0, kValuesTree, kMakeOwning); }

// Indexed("/cameraList/camera", 2) gives "/cameraList/camera[2]". Tree indexes count from 0 while
// records count from 1, so camera[2] ends up as record 3.
std::string Indexed(const std::string& base, int32_t i) { return base + "[" + std::to_string(i) + "]"; }

}  // namespace

CMPropertyMngWnd::CMPropertyMngWnd() : log_(0, 0, kMakeOwning) { log_.SetName(BaseString("CMPropertyMngWnd")); }

CMPropertyMngWnd::~CMPropertyMngWnd() { Stop(); }

std::string CMPropertyMngWnd::CacheFileName() {
  return DataFolder() + "conf/" + kCacheService + "_cache.xml";
}

// May be called again: Stop first exits the earlier handles. A missing or unreadable cache is only
// logged and still gives 0; it leaves cacheTime_ empty, which sends the next cached load to the
// service. App, user and camera type records are not cleared here and survive a restart.
int32_t CMPropertyMngWnd::Start(const void* control) {
  if (control == nullptr) return kInfoNoControl;
  Stop();
  control_ = control;
  property_.emplace(0, 0, kMakeShared);
  user_.emplace(0, 0, kMakeShared);
  // Answers reach a control session only through its client.
  user_->SetClient(&client_, 0);
  // Cleared before the checks, so each failing branch below leaves the time unknown.
  cacheTime_.clear();
  const std::string file = CacheFileName();
  struct stat info {};
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  // An absent file is a normal state and logged as information. The open test in the next branch
  // is needed besides stat, which succeeds on a file that this process may not read.
  if (status.type() == std::filesystem::file_type::not_found) {
    log_.Info(0, BaseString("Start"), BaseString("no cache"));
  } else if (!std::ifstream(file, std::ios::binary).is_open()) {
    log_.Error(0, BaseString("Start"), BaseString("cache File open error"));
  } else if (::stat(file.c_str(), &info) != 0) {
    log_.Error(0, BaseString("Start"), BaseString("GetFileTime error"));
  } else {
    // Seconds and nanoseconds are joined to milliseconds: 5 s and 250000000 ns give 5250. The cast
    // comes before the multiplication so that the product is computed in 64 bits.
    cacheTime_ = values::LastWriteText(static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 +
                                       info.st_mtim.tv_nsec / 1000000);
  }
  ClearCameras();
  ClearMap();
  return 0;
}

// Can run before Start or twice in a row, since the tests skip handles that do not exist. Each
// session is exited before its handle is destroyed. Map records and cacheTime_ stay until the next
// Start.
void CMPropertyMngWnd::Stop() {
  ClearCameras();
  if (property_) property_->Exit();
  if (user_) user_->Exit();
  property_.reset();
  user_.reset();
  localized_ = UtilValues();
  control_ = nullptr;
}

// The single blank entry makes the first push_back land at index 1 and RecordCount answer 0.
// positions_ becomes fully empty, so until a load fills it each camera index is out of range
// there.
void CMPropertyMngWnd::ClearCameras() {
  cameras_.assign(1, std::string());
  positions_.clear();
}

void CMPropertyMngWnd::ClearMap() {
  allMapFileName_.clear();
  mapAreas_.assign(1, std::string());
  mapViews_.assign(1, std::string());
  mapCameras_.assign(1, std::string());
  mapPoints_.assign(1, std::string());
  mapViewCameras_.clear();
}

// An empty address looks the target up by its text alone; otherwise address and port are used. The
// first failure decides the result: if `read` returns kInfoSession and ExitTarget then fails too,
// the caller still gets kInfoSession.
template <class Read>
int32_t CMPropertyMngWnd::WithSession(const std::string& address, int32_t port, const std::string& target,
                                      bool active, int32_t commandTimeoutMs, Read read) {
  if (!property_) return kInfoTargetSet;
  const BaseString none("");
  const bool set = address.empty()
                       ? property_->SetTarget(BaseString(target), none, none, kSessionWaitMs, -1)
                       : property_->SetTargetAddress(BaseString(address), port, BaseString(target), none, none,
                                                    kSessionWaitMs, -1);
  if (!set) {
    property_->ExitTarget(0);
    return kInfoTargetSet;
  }
  int32_t status = 0;
  // The timeout can only be set on a started session, and `read` runs only when both steps worked.
  if (!property_->StartProperty(active, true, kSessionWaitMs) ||
      (commandTimeoutMs > 0 && !property_->SetTimeout(commandTimeoutMs))) {
    status = kInfoSession;
  } else {
    status = read();
  }
  // The calls stand left of && so that they run even when status already holds an error. With the
  // operands swapped, a failed read would leave session and target open.
  if (!property_->StopProperty(kSessionWaitMs) && status == 0) status = kInfoSession;
  if (!property_->ExitTarget(kSessionWaitMs) && status == 0) status = kInfoTargetExit;
  return status;
}

// Splits a source marker off the target: "a/localCache" gives kCache with "a", "a/autoCache" gives
// kAuto with "a", and plain "a" gives kService. The search starts at 1, so the remaining target is
// never cut down to an empty text. Everything from the marker on is dropped.
CMPropertyMngWnd::Choice CMPropertyMngWnd::ChooseSource(const std::string& target) {
  // A registry's own tree is never cached: only the group service's is.
  const bool registry = target.find("maral") != std::string::npos;
  for (const auto& [suffix, source] : {std::pair{"/localCache", Source::kCache}, {"/autoCache", Source::kAuto}}) {
    const size_t at = target.find(suffix, 1);
    if (at == std::string::npos) continue;
    // For a registry the marker is still removed, because the session needs the bare target; only
    // the source is forced to kService.
    return {registry ? Source::kService : source, target.substr(0, at)};
  }
  return {Source::kService, target};
}

// A failed import gives the same kInfoSession as a failed session, so only the log tells them
// apart. There is no second try at the service.
int32_t CMPropertyMngWnd::ImportCache(UtilValues& tree) {
  UtilValuesIO io(0, 0, kMakeOwning);
  if (!io.Import(tree, BaseString(CacheFileName()))) {
    log_.Error(0, BaseString("ImportFile"), BaseString("ImportFile error"));
    return kInfoSession;
  }
  return 0;
}

bool CMPropertyMngWnd::WriteCache(UtilValues& tree, const std::string& serviceTime) {
  namespace fs = std::filesystem;
  const std::string file = CacheFileName();
  // Beside the final file, so the rename stays within one file system, where it replaces the old
  // file in one step.
  const std::string temporary = file + ".tmp";
  std::error_code error;
  fs::create_directories(fs::path(file).parent_path(), error);
  UtilValuesIO io(0, 0, kMakeOwning);
  // Written aside and renamed: a reader never sees half a cache file.
  if (!io.Save(tree, BaseString(temporary), true)) {
    fs::remove(temporary, error);
    return false;
  }
  fs::rename(temporary, file, error);
  if (error) return false;
  // Set only after the rename, so after a failure it still describes the old file. It takes the
  // service's time rather than the file's own; the next Start replaces it with the file's write
  // time.
  cacheTime_ = serviceTime;
  // The stamped copy under "log/" is an extra: its errors are ignored and the cache counts as
  // written without it.
  const std::string copy = DataFolder() + "log/" + kCacheService + "_cache-" + NowStamp() + ".xml";
  fs::create_directories(fs::path(copy).parent_path(), error);
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing, error);
  return true;
}

// kCache reads the file without opening a session, but becomes kAuto when no cache time is known,
// as there may be no file. kAuto asks the service for its last write time and uses the file unless
// it is older. kService fetches the tree and leaves the file alone. Camera and map loads share the
// one file and cacheTime_.
int32_t CMPropertyMngWnd::LoadCachedTree(const std::string& address, int32_t port, const std::string& target,
                                         int32_t timeoutMs, bool logCompare, UtilValues& tree) {
  Choice choice = ChooseSource(target);
  if (choice.source == Source::kCache && !CacheTimeKnown()) choice.source = Source::kAuto;
  if (choice.source == Source::kCache) return ImportCache(tree);
  return WithSession(address, port, choice.target, true, timeoutMs, [&]() -> int32_t {
    if (choice.source == Source::kService) {
      tree = property_->GetAllProperty();
      return tree.IsValid() ? 0 : kInfoSession;
    }
    // Both times are 17-digit local standard time texts: they compare as text.
    const std::string serviceTime = property_->GetLastWriteTime().Str();
    if (logCompare) {
      const int compared = serviceTime.compare(cacheTime_);
      log_.Debug(0, BaseString("CompareFileTime"), BaseString(serviceTime + " " + cacheTime_),
                 compared < 0 ? -1 : compared > 0 ? 1 : 0);
    }
    // Equal times still use the file. The length test matters because an empty or short answer
    // could sort below cacheTime_ and pass an outdated file as current; such an answer leads to a
    // fetch instead.
    if (CacheTimeKnown() && serviceTime.size() == 17 && serviceTime <= cacheTime_) return ImportCache(tree);
    tree = property_->GetAllProperty();
    if (!tree.IsValid()) return kInfoSession;
    // A fetched tree that cannot be written counts as a failed load, so the caller builds no
    // records from it.
    return WriteCache(tree, serviceTime) ? 0 : kInfoSession;
  });
}

// The two set records are emptied up front and stay empty if the load fails. camTypes_ is replaced
// only once a valid tree has arrived, so a failure keeps the earlier types.
int32_t CMPropertyMngWnd::LoadApp(const std::string& address, int32_t port, const std::string& target) {
  appSet_.clear();
  appViewFps_.clear();
  return WithSession(address, port, target, false, 0, [&]() -> int32_t {
    const UtilValues tree = property_->GetAllProperty();
    if (!tree.IsValid()) return kInfoSession;
    appSet_ = ChildValuesRecord(tree, tree.GetId(PathText("/set")));
    appViewFps_ = ChildValuesRecord(tree, tree.GetId(PathText("/viewFPS")));
    // Types no longer configured must not linger from an earlier load.
    camTypes_.clear();
    // Probes index after index until one has no name, so a gap in the numbering ends the list.
    for (int32_t i = 0;; ++i) {
      const std::string base = Indexed("/_cameraTypes/_cameraType", i);
      const int32_t nameId = tree.GetId(PathText((base + "/name").c_str()));
      if (nameId < 0) break;
      const std::string name = tree.GetValue(nameId).GetString().Str();
      std::string record;
      AppendField(record, name);
      // From here the order of the siblings counts: the node after the name is taken as text, the
      // later ones as flags, of which only the true ones add their node name. Name "a", text "b",
      // x true, y false, z true gives "a,b,x,z".
      const int32_t second = tree.GetNextChildId(nameId);
      if (second >= 0) {
        AppendField(record, tree.GetValue(second).GetString().Str());
        for (int32_t flag = tree.GetNextChildId(second); flag >= 0; flag = tree.GetNextChildId(flag)) {
          bool ok = true;
          if (tree.GetBool(flag, ok) && ok) AppendField(record, tree.GetNodeName(flag).Str());
        }
      }
      // A repeated name replaces the earlier record.
      camTypes_[name] = record;
    }
    return 0;
  });
}

// Appends only, so ClearCameras has to run before. The order of the fourteen fields is what
// readers depend on: FindCamDataByName, for one, expects the name right after the leading number.
void CMPropertyMngWnd::BuildCameras(const UtilValues& tree) {
  // The null entry holds the place of the frame rate, which is read as a number, so that one table
  // fixes the order.
  static const char* const kTexts[] = {"/name", "/live/video/targetNode", nullptr, "/live/audio/targetNode",
                                       "/live/audioIn/targetNode", "/live/audioLoopback/targetNode",
                                       "/live/control/targetNode", "/live/control/type"};
  const int32_t count = tree.GetSizeOfChildlen(tree.GetId(PathText("/cameraList")));
  for (int32_t i = 0; i < count; ++i) {
    const std::string base = Indexed("/cameraList/camera", i);
    std::string record;
    AppendField(record, TreeLongText(tree, base));
    for (const char* path : kTexts) {
      AppendField(record, path != nullptr ? TreeText(tree, base + path) : TreeLongText(tree, base + "/live/video/framerate"));
    }
    AppendField(record, TreeLongText(tree, base + "/live/control/id"));
    bool ok = true;
    const bool ex = tree.GetBool(PathText((base + "/live/control/exControl").c_str()), ok);
    AppendField(record, ok && ex ? "1" : "0");
    AppendField(record, TreeText(tree, base + "/live/control/exName"));
    AppendField(record, TreeText(tree, base + "/live/control/exCommand"));
    AppendField(record, TreeLongText(tree, base + "/recording/preRecPeriod"));
    // Pushed before the position check, so a camera without positions still takes its index and
    // later cameras stay aligned.
    cameras_.push_back(record);
    const int32_t positions = tree.GetSizeOfChildlen(tree.GetId(PathText((base + "/positionList").c_str())));
    if (positions <= 0) continue;
    RecordList list(1);
    for (int32_t n = 0; n < positions; ++n) {
      const std::string at = Indexed(base + "/positionList/position", n);
      std::string position;
      AppendField(position, TreeLongText(tree, at + "/id"));
      AppendField(position, TreeText(tree, at + "/name"));
      list.push_back(position);
    }
    // If only camera[2] has positions, the vector grows to 4: lists 0 to 2 are empty and list 3
    // holds them. Cameras after the last one with positions get no entry at all.
    if (positions_.size() < static_cast<size_t>(i) + 2) positions_.resize(i + 2);
    positions_[i + 1] = std::move(list);
  }
}

int32_t CMPropertyMngWnd::LoadCamera(const std::string& address, int32_t port, const std::string& target) {
  ClearCameras();
  UtilValues tree = NewTree();
  const int32_t status = LoadCachedTree(address, port, target, kCameraTimeoutMs, true, tree);
  if (status == 0) BuildCameras(tree);
  return status;
}

int32_t CMPropertyMngWnd::LoadUser(const std::string& address, int32_t port, const std::string& target) {
  // A shorter list must not leave former users behind.
  users_.assign(1, std::string());
  const int32_t status = WithSession(address, port, target, false, 0, [&]() -> int32_t {
    const UtilValues tree = property_->GetAllProperty();
    if (!tree.IsValid()) return kInfoSession;
    const int32_t list = tree.GetId(PathText("/userList"));
    // A tree without a user list gives no users and still status 0.
    for (int32_t user = list < 0 ? -1 : tree.GetChildId(list, 0); user >= 0; user = tree.GetNextChildId(user)) {
      std::string record;
      for (int32_t field = tree.GetChildId(user, 0); field >= 0; field = tree.GetNextChildId(field)) {
        // The password field keeps its place but never leaves the service.
        const bool secret = tree.GetNodeName(field).Str() == "password";
        // GetUserAuthority skips the second field as the password's, so the blank has to stay:
        // "ann", a password and "true" become "ann,,true".
        AppendField(record, secret ? std::string() : tree.GetValue(field).GetString().Str());
      }
      users_.push_back(record);
    }
    return 0;
  });
  // Remembered for CheckUser. After a failed load it keeps using the service of the last
  // successful one.
  if (status == 0) {
    userAddress_ = address;
    userPort_ = port;
    userTarget_ = target;
  }
  return status;
}

// Keeps the whole tree instead of records, because SysString looks up whatever path the caller
// names.
int32_t CMPropertyMngWnd::LoadLocalized(const std::string& address, int32_t port, const std::string& target) {
  localized_ = UtilValues();
  return WithSession(address, port, target, false, 0, [&]() -> int32_t {
    localized_ = property_->GetAllProperty();
    return localized_.IsValid() ? 0 : kInfoSession;
  });
}

std::string CMPropertyMngWnd::SysString(const std::string& path) const {
  return localized_.IsValid() ? TreeText(localized_, path) : std::string();
}

int32_t CMPropertyMngWnd::LoadSessionNode(const std::string& address, int32_t port, const std::string& target) {
  sessionNode_.clear();
  return WithSession(address, port, target, false, 0, [&]() -> int32_t {
    const UtilValues tree = property_->GetAllProperty();
    if (!tree.IsValid()) return kInfoSession;
    sessionNode_ = ChildValuesRecord(tree, tree.GetId(PathText("/node")));
    return 0;
  });
}

void CMPropertyMngWnd::BuildMap(const UtilValues& tree) {
  allMapFileName_ = TreeText(tree, "/map/allMapFileName");
  // Visits the direct children of a list in order; an absent list has none and is no error.
  const auto each = [&tree](const char* path, auto&& take) {
    const int32_t list = tree.GetId(PathText(path));
    for (int32_t child = list < 0 ? -1 : tree.GetChildId(list, 0); child >= 0; child = tree.GetNextChildId(child)) {
      take(child);
    }
  };
  each("/map/mapAreaList", [&](int32_t id) { mapAreas_.push_back(ChildValuesRecord(tree, id)); });
  each("/map/mapViewList", [&](int32_t view) {
    // The view's last child is its camera list, not a field of its own.
    std::string record;
    int32_t last = -1;
    for (int32_t child = tree.GetChildId(view, 0); child >= 0; child = tree.GetNextChildId(child)) {
      // The last child is known only by having no next sibling. Children "name", "file" and a
      // camera list give the record "name,file"; a view with a single child gives an empty record,
      // as that child is taken for the list.
      if (tree.GetNextChildId(child) < 0) {
        last = child;
        break;
      }
      AppendField(record, tree.GetValue(child).GetString().Str());
    }
    mapViews_.push_back(record);
    RecordList cameras(1);
    for (int32_t c = last < 0 ? -1 : tree.GetChildId(last, 0); c >= 0; c = tree.GetNextChildId(c)) {
      cameras.push_back(ChildValuesRecord(tree, c));
    }
    // Sized after mapViews_ has grown, so the cameras of view k sit at the same index k. Index 0
    // stays a list without even the blank entry.
    mapViewCameras_.resize(mapViews_.size());
    mapViewCameras_.back() = std::move(cameras);
  });
  each("/map/mapCameraList", [&](int32_t id) { mapCameras_.push_back(ChildValuesRecord(tree, id)); });
  each("/map/pointList", [&](int32_t id) { mapPoints_.push_back(ChildValuesRecord(tree, id)); });
}

int32_t CMPropertyMngWnd::LoadMap(const std::string& address, int32_t port, const std::string& target) {
  ClearMap();
  UtilValues tree = NewTree();
  const int32_t status = LoadCachedTree(address, port, target, kMapTimeoutMs, false, tree);
  if (status == 0) BuildMap(tree);
  return status;
}

std::string CMPropertyMngWnd::CamTypeFunction(const std::string& type) const {
  const auto found = camTypes_.find(type);
  return found == camTypes_.end() ? std::string() : found->second;
}

int32_t CMPropertyMngWnd::CheckUser(const std::string& name, const std::string& password) {
  // Without a loaded user list no user service is known.
  if (!user_ || userTarget_.empty()) return kInfoTargetSet;
  // Keeps the part before the first slash: "a/b" becomes "a/user". Without a slash, find gives
  // npos and the whole text is kept, so "a" becomes "a/user" too.
  const std::string target = userTarget_.substr(0, userTarget_.find('/')) + "/user";
  const BaseString none("");
  const bool set = userAddress_.empty()
                       ? user_->SetTarget(BaseString(target), none, none, kSessionWaitMs, -1)
                       : user_->SetTargetAddress(BaseString(userAddress_), userPort_, BaseString(target), none, none,
                                                kSessionWaitMs, -1);
  if (!set) {
    user_->ExitTarget(0);
    return kInfoTargetSet;
  }
  int32_t status = 0;
  if (!user_->StartControl(BaseString("control.user"), false, kSessionWaitMs)) {
    status = kInfoUserStart;
  } else {
    UtilValues parameters(0, kValuesTree, kMakeShared);
    parameters.PutValue("/name", UtilTypedValue(name.c_str(), 0, kMakeOwning));
    parameters.PutValue("/password", UtilTypedValue(password.c_str(), 0, kMakeOwning));
    // The service compares the password with its stored hash.
    if (!user_->ExecuteControl(BaseString("authorization"), parameters, kUserAnswerMs)) status = kInfoUserRefused;
  }
  // As in WithSession, both closing calls run whatever the status, and an earlier error such as
  // kInfoUserRefused is kept.
  if (!user_->StopControl(-1) && status == 0) status = kInfoSession;
  if (!user_->ExitTarget(kSessionWaitMs) && status == 0) status = kInfoTargetExit;
  return status;
}

}  // namespace tuvo::controls
