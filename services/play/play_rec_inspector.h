#pragma once
// Keeps a daily text log of how many pictures each camera recorded per
// hour: every five seconds it reads the index of the recording file of a
// span that the recorder has surely finished, counts each camera's records
// (those whose node holds its node's text), and once an hour appends one line per camera to
// "RecordingStatus-YYYYMMDD.log" in the log folder. It serves no interface.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "framework/session/tuvo_service_object.h"

namespace tuvo::play {

struct InspectedCamera {
  std::string name;
  std::string node;
  int64_t count = 0;
};

class PlayRecInspectorServiceObject final : public TuvoServiceObject {
 public:
  static constexpr int64_t kCheckEveryMs = 5000;
  // How far behind the present the checked span starts: the recorder
  // writes a span 5-12 s after its end, and with a pre-recording (up to
  // 30 s) every span that much later still; 30 s would find none then.
  static constexpr int64_t kLookBackMs = 60000;
  static constexpr int32_t kThreadIntervalMs = 1000;

  // Where the camera list comes from: by default the camera service's
  // configuration ("/cameraList/camera[n]" with "name" and
  // "live/video/targetNode").
  using CameraSource = std::function<std::vector<InspectedCamera>()>;
  struct Options {
    std::string recDir;     // empty: the manager's "/dataDir" (or the recorder's default)
    std::string logFolder;  // empty: the data folder's log/
    CameraSource cameras;   // empty: the camera service's configuration
    bool ownThread = true;
  };

  explicit PlayRecInspectorServiceObject(int32_t id = 0);
  PlayRecInspectorServiceObject(int32_t id, Options options);
  ~PlayRecInspectorServiceObject() override;
  PlayRecInspectorServiceObject(const PlayRecInspectorServiceObject&) = delete;
  PlayRecInspectorServiceObject& operator=(const PlayRecInspectorServiceObject&) = delete;

  TuvoServiceObject* NewInstance(int32_t argument) override { return new PlayRecInspectorServiceObject(argument); }
  TuvoServiceObject* Clone() override { return new PlayRecInspectorServiceObject(0); }

  bool Start() override;
  bool Stop() override;
  bool ThreadCall(int32_t argument) override;
  int32_t Recv(TuvoMessage& message, int32_t argument) override;

  // The day's log file as it stands (tests).
  std::string GetLogPath();

  // The cameras of the camera service's configuration.
  static std::vector<InspectedCamera> CamerasFromCameraService();

 private:
  void Prepare(int64_t now) TUVO_REQUIRES(lock_);
  void Check() TUVO_REQUIRES(lock_);
  void WriteHour(int hour) TUVO_REQUIRES(lock_);
  void BeginDay() TUVO_REQUIRES(lock_);

  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;
  const int32_t id_;
  Options options_ TUVO_GUARDED_BY(lock_);
  std::string recDir_ TUVO_GUARDED_BY(lock_);
  std::string logPrefix_ TUVO_GUARDED_BY(lock_);
  std::vector<InspectedCamera> cameras_ TUVO_GUARDED_BY(lock_);
  int64_t nextCheck_ TUVO_GUARDED_BY(lock_) = 0;  // store time of the next check
  std::string fileName_ TUVO_GUARDED_BY(lock_);  // "<17 digits>.ssa" to check next
  std::string logText_ TUVO_GUARDED_BY(lock_);  // the day's file as it is to be
  std::string logPath_ TUVO_GUARDED_BY(lock_);
  int32_t filesChecked_ TUVO_GUARDED_BY(lock_) = 0;
  bool started_ TUVO_GUARDED_BY(lock_) = false;
  OwnedWorkerThread thread_;
};

}  // namespace tuvo::play
