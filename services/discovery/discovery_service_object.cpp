/*
 * Runs discovery in passes: send a search, read the units that are due, merge both into one list
 * and write the cache when something changed. StartWithTrees loads the trees and the port, then
 * either writes the cache once (standalone) or starts the worker, which calls PassThenWait for a
 * request and for its timer. Search and Fetch copy what they need under the object lock and wait
 * on the network without it. Recv queues a pass or restarts a service on the calling thread.
 */
#include "services/discovery/discovery_service_object.h"

#include "framework/base/lock/base_lock_convention.h"
#include "platform/clock/clock.h"
#include "framework/base/system/util_system_info.h"
#include "framework/service/execute_control.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/server/request_values.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/values/property/tuvo_client_session_property.h"
#include "services/discovery/discovery_cache.h"
#include "services/discovery/discovery_datagram.h"
#include "services/discovery/discovery_reboot.h"

namespace tuvo::discovery {
namespace {

enum Tag : int32_t { kTagStart = 1, kTagPass = 2, kTagRecv = 3, kTagMessage = 4, kTagSession = 5, kTagExport = 6 };

// The commands of EXECUTE, in the order of Command.
enum Command : size_t { kUpdateNetwork, kReboot };
// A name's position in the list is its command number, so "reboot", the second, arrives as kReboot
// (1); a new name must take the same place here and in Command.
const ExecuteControl& Control() {
  static const ExecuteControl control(DiscoveryServiceObject::kInterface, {"updateNetwork", "reboot"});
  return control;
}

// A parentId of 0 looks the path up from the root, another id below that node. A missing node, a
// failed read and a null text all give an empty string, so callers cannot tell them from an empty
// value.
std::string Text(const UtilValues& tree, int32_t parentId, const char* path) {
  const int32_t id = parentId == 0 ? tree.GetId(PathText(path)) : tree.GetId(parentId, PathText(path));
  bool ok = true;
  const char* text = id < 0 ? nullptr : tree.GetStringPtr(id, ok);
  return ok && text != nullptr ? std::string(text) : std::string();
}

// The configuration's discovery list: units known in advance.
std::vector<DiscoveryEntry> ConfiguredEntries(const UtilValues& tree) {
  std::vector<DiscoveryEntry> entries;
  const int32_t list = tree.GetId(PathText("/discoveryList"));
  const int32_t count = list < 0 ? 0 : tree.GetSizeOfChildlen(list);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t entry = tree.GetChildId(list, i);
    if (entry < 0) continue;
    DiscoveryEntry e;
    e.ip = Text(tree, entry, "ip");
    e.update = Text(tree, entry, "update");
    e.status = Text(tree, entry, "status");
    entries.push_back(std::move(e));
  }
  return entries;
}

int64_t NowUs() { return Clock::TickUs(); }

}  // namespace

// Id 0 marks the prototype and clones: it gets no log name, and Start refuses it.
DiscoveryServiceObject::DiscoveryServiceObject(int32_t id) : TuvoServiceObject(ImplementationRole{}), id_(id) {
  if (id > 0) log_.SetName(kName);
}

// The worker goes first because a pass sends through client_.
DiscoveryServiceObject::~DiscoveryServiceObject() {
  Stop();
  client_.Close();
}

void DiscoveryServiceObject::SetOptions(const Options& options) {
  BaseMutexLock lock(lock_);
  if (lock.Lock(kTagStart)) options_ = options;
}

bool DiscoveryServiceObject::Start() {
  if (id_ <= 0) return false;
  TuvoServiceObjectManager manager(0);
  return StartWithTrees(manager.GetPropertyInstance(), manager.GetActivePropertyInstance());
}

// False only when the object lock cannot be had; a bad port or a socket that does not open is
// logged and the start goes on.
bool DiscoveryServiceObject::StartWithTrees(const UtilValues& property, const UtilValues& active) {
  bool standalone = false;
  bool ownThread = true;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagStart)) {
      return false;
    }
    property_ = property;
    active_ = active;
    // The dump leaves out what the cache leaves out: users and every value
    // whose name speaks of a password, not only those named "password".
    if (log_.GetLevel() == kLogTrace) SanitisedCopy(property_).TraceMember(log_, BaseString("m_property"));
    list_ = DiscoveryList();
    const std::vector<DiscoveryEntry> configured = ConfiguredEntries(property_);
    // One configured entry is enough to turn the search off: RunPass then only fetches.
    staticList_ = !configured.empty();
    for (const DiscoveryEntry& e : configured) list_.AddConfigured(e);
    port_ = kDefaultDiscoveryPort;
    bool found = false;
    const int32_t services = property_.GetId(PathText("/serviceList"));
    const int32_t count = services < 0 ? 0 : property_.GetSizeOfChildlen(services);
    // Takes the first tuvo.discovery entry with a port from 1 to 65535. A port of 70000, or none,
    // clears found again, so the loop goes on to a later entry of that name; without one, port_
    // keeps the default and the error below logs it.
    for (int32_t i = 0; i < count && !found; ++i) {
      const int32_t entry = property_.GetChildId(services, i);
      if (Text(property_, entry, "name") != "tuvo.discovery") continue;
      found = true;
      const int32_t portId = property_.GetId(entry, PathText("port"));
      bool ok = portId >= 0;
      const int32_t port = ok ? property_.GetLong(portId, ok) : 0;
      if (ok && port > 0 && port <= 65535) {
        port_ = port;
      } else {
        found = false;
      }
    }
    if (!found) log_.Error(kTagStart, BaseString(""), BaseString("get discovery port error"), port_);
    // Standalone needs a group number that was read and is 0, and a model name containing "Maral";
    // a unit whose group number cannot be read runs passes like the others.
    bool ok = true;
    const int32_t group = property_.GetLong(PathText("/unit/groupNum"), ok);
    const std::string model = Text(property_, 0, "/unit/modelName");
    standalone = ok && group == 0 && model.find("Maral") != std::string::npos;
    // Copied out because the object lock ends with this block; Export below takes it again.
    ownThread = options_.ownThread;
  }
  if (standalone) {
    // A recorder on its own: its own services are all there is.
    Export();
    return true;
  }
  if (!client_.Open()) log_.Error(kTagStart, BaseString(""), BaseString("InitSocket Error"));
  if (!ownThread) return true;
  if (worker_.Running()) return true;
  worker_.Post(0);  // the first pass at once
  worker_.Start();
  return true;
}

bool DiscoveryServiceObject::Stop() {
  worker_.Stop();
  return true;
}

// Serves queued requests and the timer alike. The timer is armed after the pass, so the interval
// counts from its end: with a search of 1.1 s and the default 60 s, timed passes start at least
// 61.1 s apart.
void DiscoveryServiceObject::PassThenWait() {
  RunPass();
  int32_t interval = kPassIntervalMs;
  {
    BaseMutexLock lock(lock_);
    if (lock.Lock(kTagPass)) interval = options_.passIntervalMs;
  }
  worker_.Arm(kPassTimer, interval);
}

void DiscoveryServiceObject::RunPass() {
  MutexLock pass(passLock_);
  bool changed = false;
  bool staticList = false;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagPass)) {
      return;
    }
    staticList = staticList_;
  }
  if (!staticList) changed = Search();
  // Fetch stands on the left so that it runs even after a search that changed the list; the other
  // way round, || would skip it and new units would stay unread in this pass.
  changed = Fetch() || changed;
  if (changed) Export();
  MutexLock guard(workLock_);
  ++passes_;
}

bool DiscoveryServiceObject::Search() {
  std::string address;
  int32_t port = 0;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagPass)) return false;
    const int64_t since = NowUs();
    address = options_.searchAddress;
    port = port_;
    Held(since);
  }
  client_.Clear();
  // A search is timed by sleeps, not by an event: three SEARCH datagrams
  // 300 ms apart, then the answers that came within 1.1 s count. Recorders
  // of other sites answer within that window; nothing signals "all answered".
  for (int32_t i = 0; i < kSearchSends; ++i) {
    if (!client_.Send(address, port)) log_.Error(kTagPass, BaseString(""), BaseString("setCommand Send Error"));
    Clock::SleepMs(kSearchSendWaitMs + kSearchGapMs);
  }
  // Completes the window: 3 × (200 + 100) + 200 = 1100 ms. The last SEARCH thus has 300 + 200 =
  // 500 ms for its answers.
  Clock::SleepMs(kSearchTailMs);
  const std::map<std::string, std::string> answers = client_.Answers();
  for (const auto& [ip, update] : answers) log_.Debug(kTagPass, BaseString("reach from"), BaseString(ip));
  BaseMutexLock lock(lock_);
  // Without the lock the collected answers are dropped and the list stays as it was.
  if (!LockOrReport(lock, lock_, log_, kTagPass)) {
    return false;
  }
  const int64_t since = NowUs();
  const bool changed = list_.ApplySearch(answers);
  Held(since);
  return changed;
}

// Talks to the units one after another without the object lock and takes it again only to merge
// each tree, so a silent unit delays the pass but not the requests that Recv serves.
bool DiscoveryServiceObject::Fetch() {
  std::vector<std::string> ips;
  int32_t port = 0;
  {
    BaseMutexLock lock(lock_);
    if (!lock.Lock(kTagPass)) return false;
    const int64_t since = NowUs();
    ips = list_.ToFetch();
    port = port_;
    Held(since);
  }
  bool changed = false;
  for (const std::string& ip : ips) {
    TuvoClientSessionProperty property(0, 0, kMakeShared);
    UtilValues tree;
    property.SetTargetAddress(BaseString(ip), port, BaseString(""), BaseString(""), BaseString(""), kFetchTimeoutMs, -1);
    if (property.StartProperty(false, true, kFetchTimeoutMs)) {
      tree = property.GetAllProperty();
      property.StopProperty(kFetchTimeoutMs);
    }
    // Covers a session that did not start as well as an answer without nodes. The unit is skipped
    // before ApplyTree, and the next address is tried.
    if (!tree.HasImplementation() || tree.GetSizeOfChildlen(0) <= 0) {
      log_.Error(kTagPass, BaseString(ip), BaseString("get prop error"), port);
      continue;
    }
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagPass)) {
      continue;
    }
    const int64_t since = NowUs();
    // ApplyTree comes first: with changed on the left, the first change would keep the trees of
    // all later units from being merged.
    changed = list_.ApplyTree(ip, tree) || changed;
    Held(since);
  }
  return changed;
}

// Rebuilds the working tree and its text under the object lock but writes the file after releasing
// it, so a slow disk does not block requests.
void DiscoveryServiceObject::Export() {
  std::string text;
  std::filesystem::path file;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagExport)) {
      return;
    }
    const int64_t since = NowUs();
    if (!active_.HasImplementation()) return;
    RebuildActiveTree(active_, property_, list_);
    // Clearing the text after a failure makes the check below skip WriteCache and log the error,
    // so the old cache file stays.
    if (!CacheText(active_, text)) text.clear();
    file = options_.cacheFile;
    Held(since);
  }
  if (file.empty()) file = std::filesystem::path(UtilSystemInfo(0).GetDataPath().Str()) / "conf" / kCacheFileName;
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  if (text.empty() || !WriteCache(text, file, 100, 50)) {
    log_.Error(kTagExport, BaseString(file.string()), BaseString("cache export error"));
  }
}

// Reads the configuration as loaded, so units found on the network add no names. Reboot passes the
// result on with the requested name; it is empty when the lock cannot be had.
std::vector<std::string> DiscoveryServiceObject::OwnServiceNames() {
  std::vector<std::string> names;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagRecv)) return names;
  const int32_t services = property_.GetId(PathText("/serviceList"));
  const int32_t count = services < 0 ? 0 : property_.GetSizeOfChildlen(services);
  for (int32_t i = 0; i < count; ++i) names.push_back(Text(property_, property_.GetChildId(services, i), "name"));
  return names;
}

int32_t DiscoveryServiceObject::Recv(TuvoMessage& message, int32_t /*argument*/) {
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagRecv)) {
      return kMessageNoReply;
    }
  }
  ExecuteControl::Routed routed = Control().Route(message, log_, kTagRecv);
  if (routed.answered) return *routed.answered;
  if (routed.command == kReboot) return Reboot(message, routed.values);
  // Only queues the pass: the reply does not wait for it, so the cache may still be the old one
  // when the caller gets the answer.
  worker_.Post(0);  // updateNetwork: a pass now
  return Control().Reply(message, "EXECUTE");
}

// Returns only once the restart has succeeded, failed or been refused. Inside this member the
// plain name Reboot means the member itself, so the call that does the work needs the discovery::
// prefix.
int32_t DiscoveryServiceObject::Reboot(TuvoMessage& message, UtilValues& values) {
  const std::optional<std::string> service = TextValue(values, "/param/service");
  if (!service) {
    log_.Error(kTagRecv, BaseString(""), BaseString("reboot:no service name"));
    return Control().Reply(message, "EXECUTE", "not found param(service)");
  }
  std::filesystem::path install;
  {
    BaseMutexLock lock(lock_);
    if (lock.Lock(kTagRecv)) install = options_.installFolder;
  }
  if (install.empty()) {
    // Trailing slashes must go before parent_path: "/opt/tuvo/conf/" would give "/opt/tuvo/conf",
    // while "/opt/tuvo/conf" gives the wanted "/opt/tuvo".
    std::string conf = UtilSystemInfo(0).GetConfPath().Str();
    while (!conf.empty() && conf.back() == '/') conf.pop_back();
    install = std::filesystem::path(conf).parent_path();
  }
  // Off the object lock: a restart may take a minute.
  switch (discovery::Reboot(*service, OwnServiceNames(), install, kRebootWaitMs)) {
    case RebootOutcome::kRestarted:
      return Control().Reply(message, "EXECUTE");
    case RebootOutcome::kRefused:
      log_.Error(kTagRecv, BaseString(*service), BaseString("reboot:service not allowed"));
      return Control().Reply(message, "EXECUTE", "not allowed service");
    case RebootOutcome::kFailed:
    default:
      log_.Error(kTagRecv, BaseString(*service), BaseString("reboot:restart failed"));
      return Control().Reply(message, "EXECUTE", "restart failed");
  }
}

int32_t DiscoveryServiceObject::Message(TuvoMessage& /*message*/, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  LockOrReport(lock, lock_, log_, kTagMessage);
  return kMessageNoReply;
}

bool DiscoveryServiceObject::AddSession(int32_t number, UtilLockedObject& session, const BaseString& /*name*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagSession)) return false;
  return sessions_.Add(number, session);
}

bool DiscoveryServiceObject::AddSession(int32_t number, UtilLockedObject& session, int32_t /*kind*/) {
  return AddSession(number, session, BaseString(kInterface));
}

// True means that the lock was had; it does not tell whether the number was in the list.
bool DiscoveryServiceObject::DeleteSession(int32_t number) {
  BaseMutexLock lock(lock_);
  if (!LockToLeave(lock, lock_, kTagSession, [] {})) return false;
  sessions_.Delete(number);
  return true;
}

int64_t DiscoveryServiceObject::Passes() {
  MutexLock guard(workLock_);
  return passes_;
}

int64_t DiscoveryServiceObject::LongestHoldUs() {
  MutexLock guard(workLock_);
  return longestHoldUs_;
}

int32_t DiscoveryServiceObject::DiscoveryPort() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagStart)) return -1;
  return port_;
}

// Called while the object lock is still held, with a start time taken after it was obtained, so
// waiting for the lock does not count. This sets the order lock_ before workLock_: code holding
// workLock_ must not take lock_.
void DiscoveryServiceObject::Held(int64_t sinceUs) {
  const int64_t held = NowUs() - sinceUs;
  MutexLock guard(workLock_);
  if (held > longestHoldUs_) longestHoldUs_ = held;
}

}  // namespace tuvo::discovery
