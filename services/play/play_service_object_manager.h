#pragma once
// The playback service's object manager: on the spine's start (configuration,
// server socket) it starts the recording status inspector, and it makes a
// fresh sequencer for every client that opens a control session on the node
// "sequencer", numbered from 1 and never reused while the service runs. A
// sequencer lives as long as its client's control session.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "framework/service/app/tuvo_service_object_manager_sample.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::play {

// Service-object factory slots of the service's prototypes.
enum PlayObjectSlot : int32_t { kSequencerSlot = 0, kInspectorSlot = 1 };

class PlayServiceObjectManager final : public TuvoServiceObjectManagerSample {
 public:
  static constexpr const char* kSequencerNode = "sequencer";
  // Every sequencer holds two threads and its frame store (a few MiB): the
  // program setting "maxSequencers" bounds how many live at once; a client
  // beyond it gets the framework's ERROR.START.
  static constexpr const char* kMaxSequencersSetting = "maxSequencers";
  static constexpr int32_t kDefaultMaxSequencers = 64;
  static constexpr int32_t kMaxSequencersLimit = 1024;
  // Sequencers one client address may hold at once (program setting
  // "maxSequencersPerClient"): a viewer playing every cell of a 24-cell
  // layout on its own fits, one client alone cannot take them all. The
  // one beyond gets an ERROR.START whose cause names the limit.
  static constexpr const char* kMaxPerClientSetting = "maxSequencersPerClient";
  static constexpr int32_t kDefaultMaxPerClient = 32;

  explicit PlayServiceObjectManager(int32_t argument = 0);
  ~PlayServiceObjectManager() override;
  TuvoServiceObjectManager* NewInstance(int32_t argument) override { return new PlayServiceObjectManager(argument); }

  // A new sequencer for a control session on "<service>/sequencer" (its
  // number in `index`); nothing for any other node.
  TuvoServiceObject GetServiceObject(const BaseString& node, const BaseString& interfaceName,
                                     int32_t* index) override;
  // The same within the share of `peer`.
  TuvoServiceObject GetServiceObjectFor(const BaseString& node, const BaseString& interfaceName,
                                        const std::string& peer, int32_t* index, std::string& refusal) override;
  // The live sequencer of that number (stream sessions attach by it).
  TuvoServiceObject GetServiceObject(int32_t id) override;
  // Stops the sequencer and lets it go (its last handle ends it).
  bool ReleaseServiceObject(int32_t index) override;

  size_t SequencerCount();

  // Lets go of the sequencers whose clients have ended their connections
  // but whose sessions have not yet been ended: a client that leaves and
  // one that comes at once must not find the limit taken by the leaver.
  void ReleaseLeavers();

 protected:
  bool StartObjects(const UtilValues& active) override TUVO_REQUIRES(ManagerLock());
  void StopObjects() override;

 private:
  Mutex mapLock_;
  struct Held {
    TuvoServiceObject sequencer;
    std::string peer;  // the client's address ("" when not known)
  };
  std::map<int32_t, Held> sequencers_ TUVO_GUARDED_BY(mapLock_);
  int32_t counter_ TUVO_GUARDED_BY(mapLock_) = 0;
  int32_t refused_ TUVO_GUARDED_BY(mapLock_) = 0;  // refusals not yet logged
  int64_t refusalLoggedMs_ TUVO_GUARDED_BY(mapLock_) = INT64_MIN / 2;
  TuvoServiceObject inspector_ TUVO_GUARDED_BY(mapLock_);
};

}  // namespace tuvo::play
