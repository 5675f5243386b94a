#pragma once
// The group camera object of tuvo.camera.sorn: it copies the camera lists
// of every tuvo.camera.maral of its group into one "/cameraList" (with
// "/maralList" naming the recorders) in the service's active tree, keeps
// the map data of its configuration in line with that list, saves it and
// exports the camera cache file; on the master event log's events naming a
// map view it moves that view's cameras to their presets; and it serves
// `control.service` ("updateCamera", "updateMap").
//
// Start ends in one of four states: an idle group member (only the cache
// file written, Start false), cache mode (the list from the cache file),
// or group or local mode (the list rebuilt whenever the discovery data
// changes or "updateCamera" arrives, checked every 5 s).
//
// Threads and locks: the list thread (ThreadCall(0)) fetches the recorders'
// lists without any lock held and takes the object lock only to rewrite the
// trees, so requests are answered while a recorder is slow; the
// camera-control thread (ThreadCall(1)) drains the event queue, whose own
// lock is held only to take or add an entry, never while a camera moves.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/base_thread.h"
#include "framework/service/service_session_list.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/service/tuvo_service_object_common.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "framework/values/property/tuvo_client_session_property.h"
#include "framework/values/tree/util_values.h"
#include "framework/base/log/repeated_failure.h"
#include "services/camera-sorn/camera_list_source.h"

namespace tuvo::camerasorn {

class CameraSornServiceObject final : public TuvoServiceObject {
 public:
  static constexpr const char* kName = "CameraSornServiceObject";
  static constexpr const char* kInterface = "control.service";
  static constexpr int32_t kListIntervalMs = 5000;
  static constexpr int32_t kControlIntervalMs = 1000;
  static constexpr int32_t kDiscoveryWaitMs = 2000;
  static constexpr size_t kQueueLimit = 1000;  // events waiting for the camera-control thread

  explicit CameraSornServiceObject(int32_t id = 0);
  ~CameraSornServiceObject() override;
  CameraSornServiceObject(const CameraSornServiceObject&) = delete;
  CameraSornServiceObject& operator=(const CameraSornServiceObject&) = delete;
  TuvoServiceObject* NewInstance(int32_t argument) override { return new CameraSornServiceObject(argument); }
  TuvoServiceObject* Clone() override { return new CameraSornServiceObject(0); }

  // False for an idle group member (it wrote its cache file and serves nothing).
  bool Start() override;
  // Ends both threads and the client sessions.
  bool Stop() override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  // Reports of the event log: queued for the camera-control thread.
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  bool ThreadCall(int32_t argument) override;
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool AddSession(int32_t number, UtilLockedObject& session, int32_t kind) override;
  bool DeleteSession(int32_t number) override;
  // "isStart": whether a list is there to serve.
  UtilTypedValue GetValue(const BaseString& name) override;
  // "serviceName": the name the manager started under.
  bool SetValue(const BaseString& name, const UtilTypedValue& value) override;

  // For the benchmark and tests: lists from elsewhere (before Start).
  void SetListSource(std::shared_ptr<CameraListSource> source);
  // The merge on the caller's thread, on the given trees and discovery
  // tree, without files (benchmark).
  void MergeForTest(const UtilValues& config, const UtilValues& active, const UtilValues& discovery);
  // Longest hold of the object lock by the list thread, in µs.
  int64_t LongestHoldUs();

 private:
  enum class Mode { kGroup, kLocal };
  void ListPass();
  bool DiscoveryChanged();
  bool LoadDiscoveryInfo();
  void RemakeCameraInfo();
  void RemakeCameraInfo0();
  // The WARN of a registry that answered without a camera list, once per
  // burst (the list thread asks again every pass); `empty` false ends it.
  void NoteEmptyList(bool empty, int32_t group);
  // After a rebuild: names, setting, cache, ready.
  void FinishLocked() TUVO_REQUIRES(lock_);
  bool SaveCameraSettingLocked() TUVO_REQUIRES(lock_);
  bool UpdateMapOfCacheLocked() TUVO_REQUIRES(lock_);
  bool ExportCameraCacheLocked() TUVO_REQUIRES(lock_);
  void StartCameraControl();
  void DrainQueue();
  void MoveViewCameras(const UtilValues& values);
  std::filesystem::path SettingFile() const TUVO_REQUIRES(lock_);
  void Held(int64_t sinceUs) TUVO_REQUIRES(lock_);

  const int32_t id_;
  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;  // the object lock

  std::string serviceName_ TUVO_GUARDED_BY(lock_) = "tuvo.camera.sorn";
  UtilValues config_ TUVO_GUARDED_BY(lock_);     // the configuration: map data, service information
  UtilValues active_ TUVO_GUARDED_BY(lock_);     // what clients read: the merged lists
  UtilValues discovery_ TUVO_GUARDED_BY(lock_);  // the discovery cache file's tree
  TuvoServiceObjectCommon common_ TUVO_GUARDED_BY(lock_);
  std::filesystem::path dataFolder_ TUVO_GUARDED_BY(lock_);
  std::filesystem::path discoveryFile_ TUVO_GUARDED_BY(lock_);  // the one last loaded
  std::filesystem::file_time_type discoveryStamp_ TUVO_GUARDED_BY(lock_){};
  std::string discoveryLoadTime_ TUVO_GUARDED_BY(lock_);  // 17 digits, as the discovery tree's time
  bool discoveryLoaded_ TUVO_GUARDED_BY(lock_) = false;
  bool ready_ TUVO_GUARDED_BY(lock_) = false;
  bool cacheUsed_ TUVO_GUARDED_BY(lock_) = false;
  bool listThreadStarted_ TUVO_GUARDED_BY(lock_) = false;
  bool controlThreadStarted_ TUVO_GUARDED_BY(lock_) = false;
  Mode mode_ TUVO_GUARDED_BY(lock_) = Mode::kGroup;
  int32_t groupNum_ TUVO_GUARDED_BY(lock_) = 0;
  std::string modelName_ TUVO_GUARDED_BY(lock_) = "Maral";
  std::shared_ptr<CameraListSource> source_ TUVO_GUARDED_BY(lock_);
  ServiceSessionList sessions_ TUVO_GUARDED_BY(lock_);  // never sent to
  int64_t longestHoldUs_ TUVO_GUARDED_BY(lock_) = 0;
  bool withoutFiles_ TUVO_GUARDED_BY(lock_) = false;  // the benchmark's merges leave names and files alone

  BaseMutexHolder queueLock_;            // m_messageQue's own lock
  std::deque<UtilValues> messageQue_ TUVO_GUARDED_BY(queueLock_);
  int64_t dropped_ TUVO_GUARDED_BY(queueLock_) = 0;

  // Made by Start; then used by one thread each: the list thread, none
  // (it delivers to Message), the control thread.
  TuvoClientSessionProperty discoverySession_;
  TuvoClientSessionControl eventLogSession_;
  TuvoClientSessionControl cameraSession_;
  BaseThread listThread_{0, kThreadSingle, kMakeOwning};
  BaseThread controlThread_{0, kThreadSingle, kMakeOwning};
  // The list thread's failures while a peer is away (it tries every pass),
  // written once per burst. List thread only.
  RepeatedFailure discoveryMissing_;
  RepeatedFailure listMissing_;
  RepeatedFailure listEmpty_;  // a registry that answers without cameras
};

}  // namespace tuvo::camerasorn
