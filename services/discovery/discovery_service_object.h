#pragma once
// The discovery object: searches the network for the other units every
// minute (or on request), reads the configuration of each unit that is new
// or changed, keeps the discovery list and writes the discovery cache; and
// it serves `control.service` (restart a service of this unit, search now).
//
// Locks: the pass lock serialises passes (held for a whole pass, with its
// network waits); the object lock guards the list and the trees and is
// held only while they change, never across a wait or a restart, so that
// requests are answered while a pass waits for silent units.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "platform/worker/bounded_queue_worker.h"
#include "framework/service/service_session_list.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/values/tree/util_values.h"
#include "platform/sync/annotated_mutex.h"
#include "services/discovery/discovery_list.h"
#include "services/discovery/discovery_search_client.h"

namespace tuvo::discovery {

class DiscoveryServiceObject final : public TuvoServiceObject {
 public:
  static constexpr const char* kName = "DiscoveryServiceObject";
  static constexpr const char* kInterface = "control.service";
  static constexpr int32_t kPassIntervalMs = 60000;
  static constexpr int32_t kPassTimer = 1;
  static constexpr int32_t kSearchSends = 3;
  static constexpr int32_t kSearchGapMs = 100;
  static constexpr int32_t kSearchSendWaitMs = 200;
  static constexpr int32_t kSearchTailMs = 200;
  static constexpr int32_t kFetchTimeoutMs = 2000;
  static constexpr int32_t kRebootWaitMs = 60000;

  // Where the defaults do not serve (tests, the benchmark).
  struct Options {
    int32_t passIntervalMs = kPassIntervalMs;
    std::string searchAddress = "255.255.255.255";
    std::filesystem::path cacheFile;      // empty: conf/ of the data folder
    std::filesystem::path installFolder;  // empty: the parent of the configuration folder
    bool ownThread = true;                // false: the caller runs the passes (benchmark)
  };

  explicit DiscoveryServiceObject(int32_t id = 0);
  ~DiscoveryServiceObject() override;
  DiscoveryServiceObject(const DiscoveryServiceObject&) = delete;
  DiscoveryServiceObject& operator=(const DiscoveryServiceObject&) = delete;
  TuvoServiceObject* NewInstance(int32_t argument) override { return new DiscoveryServiceObject(argument); }
  TuvoServiceObject* Clone() override { return new DiscoveryServiceObject(0); }

  // Reads the manager's trees; a standalone recorder writes its cache now,
  // every other unit starts its passes (the first at once).
  bool Start() override;
  // Start on the given configuration and working trees.
  bool StartWithTrees(const UtilValues& property, const UtilValues& active);
  // Ends the passes (a running pass finishes first).
  bool Stop() override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool AddSession(int32_t number, UtilLockedObject& session, int32_t kind) override;
  bool DeleteSession(int32_t number) override;
  UtilTypedValue GetValue(const BaseString& /*name*/) override { return UtilTypedValue(true, 0, kMakeOwning); }
  bool SetValue(const BaseString& /*name*/, const UtilTypedValue& /*value*/) override { return true; }

  // For tests and the benchmark: set before Start.
  void SetOptions(const Options& options);
  // One whole pass on the caller's thread.
  void RunPass();
  // Passes finished since Start; the longest hold of the object lock, in µs.
  int64_t Passes();
  int64_t LongestHoldUs();
  int32_t DiscoveryPort();

 private:
  // Search and fetch; true when the merged units changed.
  bool Search();
  bool Fetch();
  void Export();
  void PassThenWait();
  int32_t Reboot(TuvoMessage& message, UtilValues& values);
  std::vector<std::string> OwnServiceNames();
  void Held(int64_t sinceUs);

  const int32_t id_;
  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;  // the object lock
  Mutex passLock_;   // one pass at a time; taken before lock_
  DiscoverySearchClient client_;

  Options options_ TUVO_GUARDED_BY(lock_);
  UtilValues property_ TUVO_GUARDED_BY(lock_);  // the configuration as loaded
  UtilValues active_ TUVO_GUARDED_BY(lock_);  // the working copy the cache is made of
  DiscoveryList list_ TUVO_GUARDED_BY(lock_);
  bool staticList_ TUVO_GUARDED_BY(lock_) = false;
  int32_t port_ TUVO_GUARDED_BY(lock_) = 10801;
  ServiceSessionList sessions_;         // taken inside lock_; never sent to

  Mutex workLock_;
  int64_t passes_ TUVO_GUARDED_BY(workLock_) = 0;
  int64_t longestHoldUs_ TUVO_GUARDED_BY(workLock_) = 0;
  // Runs a pass when one is asked for (requests made during a pass come
  // to one more) and an interval after the last one ended.
  BoundedQueueWorker<int32_t> worker_{1, [this](int32_t& /*request*/) { PassThenWait(); },
                                      [this](int32_t /*timer*/) { PassThenWait(); }};
};

}  // namespace tuvo::discovery
