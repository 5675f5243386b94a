/*
 * Resolves service names to addresses from an XML service list and spreads work over a fixed set
 * of shared threads. The constructor makes the threads, sets priorities and loads the list. A
 * lookup that finds nothing starts a background thread whose ThreadCall loads the list again, so a
 * service added to the file can be found by a later lookup. The list, the record of missing names
 * and the rotation counters share one lock, so lookups wait while a file is parsed. Queuing and
 * removing thread targets bypass that lock and go straight to the chosen thread.
 */
#include "framework/session/client/tuvo_client_session_manager_imp.h"

#include <sched.h>
#include <sys/resource.h>

#include <cerrno>
#include <optional>
#include <string>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/log/trace_scope.h"
#include "framework/base/system/util_system_info.h"
#include "platform/clock/clock.h"
#include "platform/files/file_stamp.h"
#include "framework/values/tree/util_values_io.h"

namespace tuvo {
namespace {

constexpr int32_t kTagLookup = 6;
constexpr int32_t kTagThreadNum = 7;
constexpr int32_t kTagLoad = 8;

// Setting name, default, and the share threads it sets.
struct PrioritySetting {
  const char* name;
  int32_t def;
  // The list only refers to its elements, so an entry must not outlive the table it is written in.
  std::initializer_list<int32_t> threads;
};

// Process priority classes as nice values: idle, normal, high, real-time.
int NiceOfClass(int32_t setting) {
  if (setting <= 1) return 19;
  if (setting <= 3) return 0;
  if (setting <= 5) return -10;
  return -20;
}

// Adds a slash only where one is needed; an empty folder gives the bare name, a relative path.
std::string Join(const BaseString& folder, const char* name) {
  std::string path = folder.Str();
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

}  // namespace

TuvoClientSessionManagerImp::TuvoClientSessionManagerImp(int32_t argument)
    : TuvoClientSessionManager(ImplementationRole{}) {
  TraceScope trace(log_, "TuvoClientSessionManagerImp::init(%d)", argument);
  log_.SetName(BaseString("TuvoClientSessionManager"));
  // The threads start out without a target; AddThreadTarget supplies the work later. They must
  // exist before ApplyPriorities indexes them.
  for (size_t i = 0; i < shareThreads_.size(); ++i) {
    shareThreads_[i].Share(BaseThread(0, kThreadShare, kMakeShared));
    const std::string name = "TuvoClientSessionManager.Thread" + std::to_string(i);
    shareThreads_[i].SetTarget(nullptr, name.c_str());
  }
  ApplyPriorities();
  // The result is ignored on purpose of construction: without a list the manager still works, and
  // the first failed lookup asks for another load.
  loadConfig();
}

TuvoClientSessionManagerImp::~TuvoClientSessionManagerImp() {
  // Threads are ended here in the body, while the lock, the log and the list that a background
  // reload uses still exist.
  for (BaseThread& thread : shareThreads_) thread.Exit();
  thread_.End();
}

void TuvoClientSessionManagerImp::ApplyPriorities() {
  const PrioritySetting settings[] = {
      {"clientRecvShareThreadPriority", 5, {0, 6, 7, 8}}, {"clientSendShareThreadPriority", 4, {1}},
      {"serverRecvShareThreadPriority", 5, {2}},          {"serverSendShareThreadPriority", 4, {3, 9, 10, 11}},
      {"option1ShareThreadPriority", 5, {4}},             {"option2ShareThreadPriority", 1, {5}},
  };
  UtilSystemInfo info(0);
  for (const PrioritySetting& setting : settings) {
    // Settings 0..6 become -3..3: the default 5 gives 2, 4 gives 1 and 1 gives -2.
    const int32_t priority = info.GetRegValue(setting.name, setting.def, 0, 6) - 3;
    // 0 and 6 fall outside the scale -2..2: those threads keep their priority.
    for (int32_t thread : setting.threads) shareThreads_[static_cast<size_t>(thread)].SetPriority(priority);
  }
  // The default 7 leaves the process priority alone. Values 4 to 6 map to negative nice values,
  // which need privileges on Linux; a refusal is logged and start-up goes on.
  const int32_t processPriority = info.GetRegValue("processPriority", 7, 0, 7);
  if (processPriority < 7 && ::setpriority(PRIO_PROCESS, 0, NiceOfClass(processPriority)) != 0) {
    log_.Warn(0, BaseString(""), BaseString("SetPriorityClass error"), processPriority);
  }
}

bool TuvoClientSessionManagerImp::ThreadCall(int32_t /*kind*/) {
  loadConfig();
  return true;
}

bool TuvoClientSessionManagerImp::loadConfig() {
  TraceScope trace(log_, "TuvoClientSessionManagerImp::loadConfig()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagLoad)) return false;
  UtilSystemInfo info(0);
  const std::string candidates[] = {
      Join(info.GetDataPath(), "conf/tuvo.discovery_cache.xml"),
      Join(info.GetConfPath(), "tuvo.discovery_config.xml"),
      Join(info.GetConfPath(), "tuvo_config.xml"),
  };
  std::string chosen;
  std::optional<platform::FileStamp> stamp;
  // The first candidate that yields a stamp wins. If it then fails to parse, the later ones are
  // not tried. The stamp is taken before the import, so a change made during parsing shows as a
  // difference at the next load.
  for (const std::string& candidate : candidates) {
    if ((stamp = platform::StampOf(candidate))) {
      chosen = candidate;
      break;
    }
  }
  if (chosen.empty()) {
    loadedFrom_.clear();
    log_.Error(kTagLoad, BaseString(""), BaseString("service list file not found"));
    return false;
  }
  // Every lookup of a missing name asks for a reload: an unchanged file is
  // not parsed again.
  if (chosen == loadedFrom_ && loadedStamp_.settled && *stamp == loadedStamp_) return true;
  // Cleared before the tree is emptied: if the import fails, the next load cannot take the
  // unchanged-file shortcut and parses again.
  loadedFrom_.clear();
  serviceList_.DeleteChildNodes(0);
  UtilValuesIO io(0, 0, kMakeOwning);
  if (!io.Import(serviceList_, BaseString(chosen))) {
    log_.Error(kTagLoad, BaseString(""), BaseString("conf file error"));
    return false;
  }
  loadedFrom_ = chosen;
  loadedStamp_ = *stamp;
  return true;
}

BaseString TuvoClientSessionManagerImp::getIpAndPort(const BaseString& name, int32_t group, const BaseString& node,
                                                     int32_t& port) {
  TraceScope trace(log_, "TuvoClientSessionManagerImp::getIpAndPort(%s,%d,%s)", name.Str().c_str(), group,
                   node.Str().c_str());
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagLookup)) return BaseString();
  bool ok = true;
  // A missing or zero own group turns redirects off, and entries are then used as they stand.
  const int32_t ownGroup = serviceList_.GetLong("/unit/groupNum", ok);
  const bool hasOwnGroup = ok && ownGroup != 0;
  int32_t wanted = group;
  const int32_t list = serviceList_.GetId("/serviceList");
  for (int32_t entry = list >= 0 ? serviceList_.GetChildId(list, 0) : -1; entry >= 0;
       entry = serviceList_.GetNextChildId(entry)) {
    ok = true;
    const char* entryName = serviceList_.GetStringPtr(serviceList_.GetId(entry, "name"), ok);
    if (!ok || entryName == nullptr || name.Str() != entryName) continue;
    ok = true;
    const int32_t entryGroup = serviceList_.GetLong(serviceList_.GetId(entry, "group"), ok);
    if (!ok || entryGroup != wanted) continue;
    ok = true;
    const int32_t redirect = serviceList_.GetLong(serviceList_.GetId(entry, "redirect"), ok);
    // For example, with own group 3, a lookup of group 5 that meets an entry with redirect 7 goes
    // on looking for group 7. An entry of group 0 that redirects to the own group is not followed;
    // its own address is used.
    if (ok && redirect != 0 && redirect != entryGroup && hasOwnGroup &&
        (entryGroup != 0 || redirect != ownGroup)) {
      wanted = redirect;  // the redirect group's entries come after this one
      continue;
    }
    ok = true;
    // An entry with an unusable port or no address is skipped, and a later entry of the same name
    // and group can still answer.
    const int32_t entryPort = serviceList_.GetLong(serviceList_.GetId(entry, "port"), ok);
    // A port no connection can use is as good as none.
    if (!ok || entryPort <= 0 || entryPort > 65535) continue;
    ok = true;
    const char* ip = serviceList_.GetStringPtr(serviceList_.GetId(entry, "ip"), ok);
    if (!ok || ip == nullptr) continue;
    // Written only once the entry has passed every check, so a failed lookup leaves the caller's
    // port untouched.
    port = entryPort;
    // A success ends the burst: repeats not yet reported are logged, and the next failure of this
    // name counts as a first one. The key is the name alone, without the group.
    if (auto missing = missingNames_.find(name.Str()); missing != missingNames_.end()) {
      if (const uint64_t repeats = missing->second.Succeeded()) {
        log_.Info(0, BaseString("getIpAndPort error repeated"), name, static_cast<int32_t>(repeats));
      }
      missingNames_.erase(missing);
    }
    return BaseString(ip);
  }
  // A client that retries while its service is away asks again and again:
  // one record per burst, and the number of repeats.
  constexpr std::size_t kMostNamesTracked = 256;
  auto missing = missingNames_.find(name.Str());
  // The cap bounds the map when many different names fail. A name beyond it is not tracked, so
  // each of its failures is logged as a first one.
  if (missing == missingNames_.end() && missingNames_.size() < kMostNamesTracked) {
    missing = missingNames_.emplace(name.Str(), RepeatedFailure()).first;
  }
  uint64_t repeats = 0;
  const RepeatedFailure::Record record =
      missing == missingNames_.end() ? RepeatedFailure::Record::kFirst : missing->second.Failed(Clock::TickMs(), repeats);
  if (record == RepeatedFailure::Record::kFirst) {
    // Logs the group searched last, which after a redirect differs from the one asked for.
    log_.Error(0, BaseString("getIpAndPort error"), name, wanted);
  } else if (record == RepeatedFailure::Record::kSummary) {
    log_.Error(0, BaseString("getIpAndPort error repeated"), name, static_cast<int32_t>(repeats));
  }
  // The reload needs the lock held here, so it cannot change the list before this lookup returns
  // its empty answer.
  thread_->Start(0, false, 0, 0);  // reload in the background
  return BaseString();
}

bool TuvoClientSessionManagerImp::AddThreadTarget(int32_t code, UtilObject* target, int32_t thread) {
  // Checked before the cast, which would turn a negative number into a huge index.
  if (thread < 0 || thread >= kShareThreadCount) return false;
  return shareThreads_[static_cast<size_t>(thread)].AddTarget(code, target);
}

bool TuvoClientSessionManagerImp::DeleteThreadTarget(UtilObject* target, int32_t thread) {
  if (thread < 0 || thread >= kShareThreadCount) return false;
  return shareThreads_[static_cast<size_t>(thread)].DeleteTarget(target);
}

int32_t TuvoClientSessionManagerImp::RotationWidth(int32_t processors) {
  // The result must not exceed 4, the length of the tables GetThreadNum indexes with it. Three
  // processors give 2.
  if (processors >= 4) return 4;
  if (processors >= 2) return 2;
  return 1;
}

void TuvoClientSessionManagerImp::SetProcessorCount(int32_t processors) {
  BaseMutexLock lock(lock_);
  // Setting 0 makes the next GetThreadNum detect the count again.
  if (lock.Lock(kTagThreadNum)) processors_ = processors;
}

int32_t TuvoClientSessionManagerImp::GetThreadNum(int32_t kind) {
  TraceScope trace(log_, "TuvoClientSessionManagerImp::GetThreadNum()");
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagThreadNum)) return kind;
  if (processors_ == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this process may run on, not those installed: a process bound to 2 of
    // 16 gets 2. If the query fails, 1 is assumed, which switches rotation off.
    processors_ = ::sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
    log_.Debug(kTagThreadNum, BaseString(""), BaseString("systemAffinityMask"), processors_);
  }
  static constexpr int32_t kReceive[] = {0, 6, 7, 8};
  static constexpr int32_t kSend[] = {3, 9, 10, 11};
  const int32_t width = RotationWidth(processors_);
  if (kind == kShareClientRecv) {
    // With width 2 the turns give threads 0, 6, 0, 6. The remainder is taken before indexing too,
    // because the width may have shrunk since the turn was stored: turn 3 at width 2 picks entry
    // 1.
    const int32_t thread = kReceive[receiveTurn_ % width];
    receiveTurn_ = (receiveTurn_ + 1) % width;
    return thread;
  }
  if (kind == kShareServerSend) {
    const int32_t thread = kSend[sendTurn_ % width];
    sendTurn_ = (sendTurn_ + 1) % width;
    return thread;
  }
  // Kinds that do not rotate serve directly as their thread number, as does any kind when the lock
  // cannot be taken.
  return kind;
}

}  // namespace tuvo
