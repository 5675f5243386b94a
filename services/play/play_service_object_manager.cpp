/*
 * Hands out playback sequencers within a total limit and a share per client, keeping a handle to
 * each in a map guarded by mapLock_. A control session's request is checked against both limits
 * and gets a newly numbered sequencer, which later lookups find by that number. A sequencer is
 * stopped only after its handle has left the map and mapLock_ has been released, so a slow stop
 * does not hold up other requests.
 */
#include "services/play/play_service_object_manager.h"

#include <vector>

#include "framework/base/log/failure_bursts.h"
#include "framework/base/system/util_system_info.h"
#include "platform/clock/clock.h"
#include "services/play/play_service_object.h"

namespace tuvo::play {

PlayServiceObjectManager::PlayServiceObjectManager(int32_t /*argument*/)
    : TuvoServiceObjectManagerSample("PlayServiceObjectManager") {}

// Ends the manager while the map and this class's StopObjects still exist; a virtual call from the
// base's destructor would no longer reach them.
PlayServiceObjectManager::~PlayServiceObjectManager() { EndManager(); }

bool PlayServiceObjectManager::StartObjects(const UtilValues& /*active*/) {
  TuvoServiceObject inspector(1, kInspectorSlot, kMakeShared);
  // The inspector only writes a log: playback goes on without it.
  if (!inspector.HasImplementation() || !inspector.Start()) {
    Log().Warn(0, BaseString(ClassName()), BaseString("recording status inspector not started"));
  }
  MutexLock guard(mapLock_);
  inspector_.Share(inspector);
  return true;
}

void PlayServiceObjectManager::StopObjects() {
  std::map<int32_t, Held> sequencers;
  TuvoServiceObject inspector;
  {
    // From the swap on, lookups find nothing and ReleaseServiceObject returns false, so no
    // sequencer is stopped from both places.
    MutexLock guard(mapLock_);
    sequencers.swap(sequencers_);
    inspector.Share(inspector_);
    inspector_.Reset();
  }
  // Every sequencer before the inspector.
  for (auto& [id, held] : sequencers) held.sequencer.Stop();
  sequencers.clear();
  if (inspector.HasImplementation()) inspector.Stop();
}

TuvoServiceObject PlayServiceObjectManager::GetServiceObject(const BaseString& node, const BaseString& interfaceName,
                                                             int32_t* index) {
  // Without a peer the share per client is not checked, only the total limit; the text of a
  // refusal is dropped.
  std::string refusal;
  return GetServiceObjectFor(node, interfaceName, std::string(), index, refusal);
}

TuvoServiceObject PlayServiceObjectManager::GetServiceObjectFor(const BaseString& node, const BaseString& interfaceName,
                                                                const std::string& peer, int32_t* index,
                                                                std::string& refusal) {
  const std::string path = node.Str();
  const size_t slash = path.find('/');
  // Only a control session makes a sequencer: a stream session attaches to
  // an existing one by its number.
  if (slash == std::string::npos || path.substr(slash + 1) != kSequencerNode || interfaceName.Str() != "control.play" ||
      !IsStarted()) {
    return TuvoServiceObject();
  }
  UtilSystemInfo settings(0);
  const int32_t most = settings.GetRegValue(kMaxSequencersSetting, kDefaultMaxSequencers, 1, kMaxSequencersLimit);
  const int32_t perClient = settings.GetRegValue(kMaxPerClientSetting, kDefaultMaxPerClient, 1, kMaxSequencersLimit);
  const auto heldBy = [this](const std::string& client) TUVO_REQUIRES(mapLock_) {
    int32_t held = 0;
    for (const auto& [id, entry] : sequencers_) held += entry.peer == client ? 1 : 0;
    return held;
  };
  // This first look only decides whether leavers are worth searching for. The lock is let go
  // afterwards because ReleaseLeavers takes it itself.
  bool full = false;
  {
    MutexLock guard(mapLock_);
    full = sequencers_.size() >= static_cast<size_t>(most) || (!peer.empty() && heldBy(peer) >= perClient);
  }
  // The session of a client that has just left is ended a little later, on
  // the session manager's thread: its sequencer still counts until then.
  if (full) ReleaseLeavers();
  // Both limits are checked afresh, since other requests may have run in between. The lock is now
  // held until the new entry is in the map, so two requests cannot both take the last place.
  MutexLock guard(mapLock_);
  if (sequencers_.size() >= static_cast<size_t>(most)) {
    refusal = "too many sequencers, at most " + std::to_string(most);
    // Refusals are logged once per ten seconds with their count.
    ++refused_;
    const int64_t now = Clock::TickMs();
    // The start value of INT64_MIN / 2 lets the first refusal log at once without overflowing the
    // subtraction. Refusals at 0, 3 and 12 s log counts of 1 and then 2.
    if (now - refusalLoggedMs_ >= 10000) {
      Log().Warn(0, BaseString(ClassName()), BaseString("sequencer limit reached, clients refused"), refused_);
      refused_ = 0;
      refusalLoggedMs_ = now;
    }
    return TuvoServiceObject();
  }
  if (!peer.empty()) {
    if (heldBy(peer) >= perClient) {
      refusal = "too many sequencers of one client, at most " + std::to_string(perClient);
      FailureBursts::OfProcess().Failed(Log(), kLogWarn, 0, peer, peer, "sequencer limit of one client reached",
                                        perClient);
      return TuvoServiceObject();
    }
  }
  // Counting up first makes 1 the lowest number, as 0 would build the inert prototype. A failed
  // creation still uses up its number.
  const int32_t id = ++counter_;
  TuvoServiceObject sequencer(id, kSequencerSlot, kMakeShared);
  if (!sequencer.HasImplementation()) return TuvoServiceObject();
  sequencers_.emplace(id, Held{TuvoServiceObject(sequencer, kCopyShare), peer});
  if (index != nullptr) *index = id;
  return sequencer;
}

TuvoServiceObject PlayServiceObjectManager::GetServiceObject(int32_t id) {
  MutexLock guard(mapLock_);
  const auto found = sequencers_.find(id);
  return found == sequencers_.end() ? TuvoServiceObject() : TuvoServiceObject(found->second.sequencer, kCopyShare);
}

bool PlayServiceObjectManager::ReleaseServiceObject(int32_t index) {
  TuvoServiceObject sequencer;
  {
    MutexLock guard(mapLock_);
    const auto found = sequencers_.find(index);
    if (found == sequencers_.end()) return false;
    // The local handle keeps the sequencer alive past the erase. Of two callers releasing the same
    // number, only the one that finds the entry stops it.
    sequencer.Share(found->second.sequencer);
    sequencers_.erase(found);
  }
  sequencer.Stop();
  return true;
}

void PlayServiceObjectManager::ReleaseLeavers() {
  // Works on copied handles because ReleaseServiceObject locks and changes the map. An entry
  // released meanwhile just yields false there, and as numbers are not reused, no newer sequencer
  // is hit.
  std::vector<std::pair<int32_t, TuvoServiceObject>> held;
  {
    MutexLock guard(mapLock_);
    for (const auto& [id, entry] : sequencers_) held.emplace_back(id, TuvoServiceObject(entry.sequencer, kCopyShare));
  }
  for (auto& [id, sequencer] : held) {
    auto* object = dynamic_cast<PlayServiceObject*>(sequencer.GetImplementation());
    if (object != nullptr && object->ClientHasLeft()) ReleaseServiceObject(id);
  }
}

size_t PlayServiceObjectManager::SequencerCount() {
  MutexLock guard(mapLock_);
  return sequencers_.size();
}

}  // namespace tuvo::play
