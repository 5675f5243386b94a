#pragma once
// control.camera of one UDP camera unit (the object of the unit's channel 0
// serves every channel). A request becomes the pending job of the object's
// worker thread, which alone talks to the camera: one request datagram at a
// time, a reply time-out that adapts to the shortest round trip seen,
// retries, model detection first, positioning step by step, and the
// registration of the service's alarm port. The session's thread waits up
// to 4000 ms for the job's reply.
//
// Requests take turns (one job at a time); every request has a generation,
// so a job that finishes after its request gave up never answers a later one.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/memory/base_memory_block.h"
#include "framework/transport/tuvo_transport_socket.h"
#include "platform/sync/annotated_mutex.h"
#include "services/com-brevlinks/codec/com_brev_brevlinks_command.h"
#include "services/com-brevlinks/control/camera_request.h"
#include "services/com-brevlinks/control/camera_scales.h"
#include "services/com-brevlinks/control/serial_commands.h"
#include "services/com-brevlinks/control/worker_events.h"
#include "services/device-family/core/com_brev_service_object.h"
#include "services/device-family/device/device_service_context.h"

namespace tuvo {

class ComBrevServiceObjectUdpCameraCtrl final : public ComBrevServiceObjectOf<ComBrevServiceObjectUdpCameraCtrl> {
 public:
  static constexpr const char* kClass = "ComBrevServiceObjectUdpCameraCtrl";
  static constexpr const char* kInterface = "control.camera";
  static constexpr int64_t kReplyWaitMs = 4000;
  static constexpr int64_t kTickMs = 2000;
  static constexpr int64_t kInitialBaseMs = 1000;
  static constexpr int64_t kFreshMs = 5000;
  static constexpr size_t kQueueBound = 20;

  enum Event : int32_t { kEventStart = 1, kEventTick = 2, kEventDatagram = 4, kEventTimeout = 5, kEventPosition = 6 };
  enum State : int32_t {
    kIdle = 1, kDetect = 3, kFunction = 4, kLensQuery = 5, kTrigger = 6, kSetPanTilt = 7, kSetZoom = 8,
    kGetPanTilt = 9, kGetZoom = 10, kPreset = 11, kPositionQuery = 12,
  };
  // Steps of the idle state.
  enum IdleStep : int32_t { kNoStep = 0, kStepPanTilt = 1, kStepZoom = 2, kStepSerialPan = 3, kStepSerialTilt = 4,
                            kStepAlarm = 5 };

  explicit ComBrevServiceObjectUdpCameraCtrl(int32_t nodeId = 0, ObjectEnv env = DefaultObjectEnv());
  ~ComBrevServiceObjectUdpCameraCtrl() override;

  // argument 0: a client's request (answered when its job has answered, at
  // most 4000 ms later); otherwise a datagram from the camera.
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool end() override;  // NOLINT(readability-identifier-naming)

  // What tests read.
  struct Snapshot {
    int32_t model = 0;
    int32_t state = kIdle;
    int32_t step = kNoStep;
    int64_t timeoutBase = kInitialBaseMs;
    int32_t requestedPan = -1, requestedTilt = -1, requestedZoom = -1;
    int32_t reachedPan = -1, reachedTilt = -1, reachedZoom = -1;
    bool alarmWanted = false, alarmDone = false;
    int32_t alarmFailures = 0;
    int32_t alarmPort = 0;
    size_t presets = 0;
    uint64_t lateReplies = 0;  // job replies whose request had given up
    uint64_t staleDatagrams = 0;  // replies to an earlier exchange, dropped
  };
  Snapshot GetSnapshot();
  std::string GetCameraNode();

 protected:
  bool OnStart() override;
  bool OnSetValue(const std::string& name, const UtilTypedValue& value) override TUVO_REQUIRES(lock_);

 private:
  using Scales = brevlinks::CameraScales;
  // What a handler leaves for the worker to do after the object lock is
  // released: pauses and datagrams in order, then the reply time-out.
  struct Outgoing {
    struct Item {
      int64_t pauseMs = 0;
      BaseMemoryBlock datagram;
      const char* name = "";  // in the record of a refused send
    };
    std::vector<Item> items;
    int64_t timeoutMs = -1;   // arm the time-out event after the sends
    int64_t positionMs = -1;  // arm the positioning event
    bool startEvent = false;  // post the start event
  };

  // --- requests (com_brev_service_object_udp_camera_ctrl.cpp) ---------------
  int32_t HandleRequest(TuvoMessage& message);
  int32_t Refuse(TuvoMessage& message, const std::string& command, const char* logText, const char* cause);
  void ReadEvent(TuvoMessage& message);
  bool TakeDatagram(BaseMemoryBlock& block);
  void ReadConfiguration();
  void LoadPresets();
  void StartWorker();
  void OnWorkerEvent(int32_t event);
  void Perform(Outgoing& out);

  // --- the reply slot ---------------------------------------------------------
  // Under lock_: the job's reply for the request it serves; the worker goes
  // back to idle (a waiting request's job starts next).
  void Reply(Outgoing& out, const std::string& command, UtilValues values);
  void ReplyError(Outgoing& out, const char* command, const std::string& cause, const char* nameKey = "command");
  UtilValues NewReply(const std::string& command);

  // --- idle state, positioning and alarm registration (camera_worker_idle.cpp)
  void Idle(int32_t event, Outgoing& out);
  void IdleDatagram(BaseMemoryBlock& datagram, Outgoing& out);
  void PositioningCheck(Outgoing& out);
  void SendStep(Outgoing& out);
  void StepEnded(Outgoing& out);
  void BackToIdle(Outgoing& out);
  void StartPendingJob(Outgoing& out);
  void AlarmResult(int32_t status, Outgoing& out);
  void NoteReplyTime();
  void ReportPosition(const std::string& name);

  // --- model detection (camera_worker_detect.cpp) ----------------------------
  void Detect(int32_t event, Outgoing& out);
  void SendDetectQuery(Outgoing& out, int64_t pauseMs = 0);
  void SetModel(int32_t model);

  // --- jobs (camera_worker_jobs.cpp) -----------------------------------------
  void SetPanTilt(int32_t event, Outgoing& out);
  void SetZoom(int32_t event, Outgoing& out);
  void MoveToPreset(int32_t event, Outgoing& out);
  void GetPanTilt(int32_t event, Outgoing& out);
  void GetZoom(int32_t event, Outgoing& out);
  void Trigger(int32_t event, Outgoing& out);
  void Function(int32_t event, Outgoing& out);
  void FunctionSend(Outgoing& out, int64_t pauseMs = 0);
  void ReplyPanTilt(Outgoing& out);
  void ClearPositions();

  // --- camera commands (camera_commands.cpp) ---------------------------------
  BaseMemoryBlock Command(int32_t type);
  // Queues a request with the reply time-out; it is what Resend sends again.
  void Queue(Outgoing& out, BaseMemoryBlock datagram, const char* name, int64_t pauseMs = 0);
  void Resend(Outgoing& out, int64_t pauseMs = 0);
  void QueueSerial(Outgoing& out, const brevlinks::SerialBytes& bytes, const char* name, int64_t pauseMs = 0);
  void QueueSerialAck(Outgoing& out);
  void QueuePositionQuery(Outgoing& out, int32_t axis, int64_t pauseMs = 0);
  void QueuePositionSet(Outgoing& out, int32_t axisStep);
  void QueueZoomQuery(Outgoing& out, int64_t pauseMs = 0);
  void QueueZoomSet(Outgoing& out);
  void QueueAlarmRegistration(Outgoing& out);
  void ArmTimeout(Outgoing& out);
  // The serial bytes of a serial-data reply; nullopt when the reply failed.
  std::optional<brevlinks::SerialBytes> SerialReply(BaseMemoryBlock& datagram);
  // A datagram that answers the exchange in flight (its sequence).
  bool Answers(BaseMemoryBlock& datagram);
  void NextSequence() { ++sequence_; }
  bool Serial() const { return brevlinks::IsSerialModel(model_); }
  // Targets for the position set: a target not known yet takes the reached value.
  int32_t PanTarget() const;
  int32_t TiltTarget() const;

  // Configuration (under lock_).
  int32_t errorIntervalMin_ = 1;
  int32_t alarmPort_ = 0;
  int32_t speedGeneral_ = 7, speedPan_ = 7, speedTilt_ = 7, speedZoom_ = 7;
  std::string address_;
  int32_t cameraPort_ = 0;
  int32_t unitId_ = -1;
  int32_t serialChannel_ = -1;
  int32_t serialType_ = 0;
  std::string cameraNode_;
  std::map<int32_t, StoredPosition> presets_;

  // The camera (under lock_ unless said otherwise).
  TuvoTransportSocket socket_;
  bool socketReady_ = false;
  ComBrevBrevlinksCommand codec_;
  int32_t model_ = brevlinks::kModelUnknown;
  Scales scales_;

  // Worker state (under lock_).
  int32_t state_ = kIdle;
  int32_t step_ = kNoStep;
  int32_t retry_ = 0;
  uint16_t sequence_ = 0;
  int64_t timeoutBase_ = kInitialBaseMs;
  int64_t shortest_ = kInitialBaseMs;
  int64_t sendTime_ = 0;  // the first attempt of the exchange timedSequence_ (worker thread only)
  std::optional<uint16_t> timedSequence_;
  int32_t reqPan_ = -1, reqTilt_ = -1, reqZoom_ = -1;
  int64_t reqPanAt_ = 0, reqTiltAt_ = 0, reqZoomAt_ = 0;
  int32_t reachedPan_ = -1, reachedTilt_ = -1, reachedZoom_ = -1;
  int32_t presetPan_ = -1, presetTilt_ = -1, presetZoom_ = -1;
  std::string presetName_;
  int32_t detectedPan_ = -1, detectedTilt_ = -1, detectedZoom_ = -1;
  bool alarmWanted_ = false;
  bool alarmDone_ = false;
  int32_t alarmFailures_ = 0;
  // Trigger and automatic-mode parameters of the running job.
  brevlinks::SerialTrigger trigger_;
  int32_t triggerType_ = 0;  // the datagram type the trigger sent
  int32_t autoMode_ = 0;
  int32_t alarmOutValue_ = -1;
  int32_t runningMode_ = 0;
  bool jobStarted_ = false;
  uint64_t staleDatagrams_ = 0;
  int32_t detectAxis_ = 0;  // single-axis cameras: the axis asked for
  BaseMemoryBlock last_;     // the request in flight
  const char* lastName_ = "";

  // The job waiting for the worker and the one it runs (under lock_).
  brevlinks::CameraJob pendingJob_ = brevlinks::kJobNone;
  uint64_t pendingGeneration_ = 0;
  brevlinks::CameraRequest pendingRequest_;
  uint64_t activeGeneration_ = 0;
  brevlinks::CameraRequest active_;

  // The reply slot (replyMutex_, never held with lock_ wanted after it).
  Mutex replyMutex_;
  std::condition_variable replyReady_;
  uint64_t replyGeneration_ = 0;  // the generation whose reply is stored
  UtilValues replyValues_;
  uint64_t lateReplies_ = 0;
  // Requests take turns (replyMutex_).
  bool requestBusy_ = false;
  uint64_t generation_ = 0;

  // Received datagrams (queueMutex_, taken alone).
  Mutex queueMutex_;
  std::deque<BaseMemoryBlock> queue_;

  // The JPEG stream object of the node, told the preset name reached.
  TuvoServiceObject pictureObject_;

  // Last: ended first, its calls read everything above.
  WorkerEvents worker_;
};

}  // namespace tuvo
