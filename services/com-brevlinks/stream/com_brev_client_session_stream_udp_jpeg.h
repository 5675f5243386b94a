#pragma once
// Fetches the JPEG pictures of one camera channel over the cameras' datagram
// protocol and hands each complete picture, and each failure text, to its
// client (the channel's stream object) as a DATA message.
//
// Frame mode: one frame request per picture, paced to the rate; every
// picture is confirmed with a frame-done request. Stream mode: one start
// command, then the camera sends by itself until stopped; refreshed every
// 20 s. A worker thread runs the state machine (Idle, Ready, WaitReply,
// Receive, FrameDone) on posted events; received datagrams wait in a
// bounded queue for it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/log/base_log.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/base/object/util_object.h"
#include "framework/base/thread/owned_worker_thread.h"
#include "framework/transport/tuvo_transport_socket.h"
#include "framework/values/tree/util_values.h"
#include "platform/sync/annotated_mutex.h"
#include "services/com-brevlinks/codec/com_brev_brevlinks_command.h"
#include "services/com-brevlinks/stream/picture_pages.h"

namespace tuvo {

class ComBrevClientSessionStreamUdpJpeg final : public UtilLockedObject {
 public:
  static constexpr const char* kClass = "ComBrevClientSessionStreamUdpJpeg";
  static constexpr int32_t kTickMs = 5000;
  static constexpr int32_t kReplyTimeoutMs = 1000;
  static constexpr int32_t kBusyRetryMs = 10;
  static constexpr int32_t kBusyRetries = 1000;
  static constexpr int32_t kLostAfter = 10;
  static constexpr int64_t kKeepAliveMs = 20000;
  // More than this many datagrams waiting: the receiving thread waits up to
  // kQueueWaitMs for the worker to make room (the socket's own buffer holds
  // what arrives meanwhile), then the oldest goes.
  static constexpr size_t kQueueBound = 40;
  static constexpr int64_t kQueueWaitMs = 20;
  static constexpr int32_t kFrameModeBuffer = 2048;
  static constexpr int32_t kStreamModeBuffer = 65536;

  enum Event : int32_t {
    kEventTick = 0,
    kEventDue = 1,
    kEventRetry = 2,
    kEventTarget = 3,
    kEventStart = 4,
    kEventStop = 5,
    kEventTimeout = 6,
    kEventReceived = 10,
  };
  // The worker's states, each step under lock_ on the worker thread:
  //
  //   Idle ─▶ Ready ─▶ WaitReply ─▶ Receive ─▶ FrameDone ─▶ Ready
  //             ▲         │            │  (frame mode)
  //             └─────────┴────────────┘
  //
  //   Idle      → Ready      a target is set and its socket made
  //   Ready     → WaitReply  a picture (frame mode) or the stream (stream mode) asked for
  //   WaitReply → Receive    the request acknowledged, or a picture header of it came
  //   WaitReply → Ready      the camera busy (retry soon) or refusing (Fail: retry later)
  //   Receive   → Ready      a stop, a failure, or in stream mode the next round
  //   Receive   → FrameDone  frame mode: the picture is whole (or given up), frame-done sent
  //   FrameDone → Ready      paced to the next picture's time
  //   any       → Ready      a failure (Fail) schedules the retry from Ready
  //
  // Nothing goes back to Idle. SetState checks each change against this list
  // in debug builds.
  enum class State { kIdle, kReady, kWaitReply, kReceive, kFrameDone };
  static constexpr bool IsTransition(State from, State to) {
    switch (to) {
      case State::kReady: return true;
      case State::kWaitReply: return from == State::kReady;
      case State::kReceive: return from == State::kWaitReply;
      case State::kFrameDone: return from == State::kReceive;
      case State::kIdle: return false;
    }
    return false;
  }

  // What a test or benchmark reads of a session.
  struct Counters {
    uint64_t pictures = 0;
    uint64_t garbage = 0;         // datagrams that were no datagram of the protocol
    uint64_t queueDropped = 0;    // the oldest datagram dropped from a full queue
    uint64_t requests = 0;
  };

  ComBrevClientSessionStreamUdpJpeg();
  ~ComBrevClientSessionStreamUdpJpeg() override;
  ComBrevClientSessionStreamUdpJpeg(const ComBrevClientSessionStreamUdpJpeg&) = delete;
  ComBrevClientSessionStreamUdpJpeg& operator=(const ComBrevClientSessionStreamUdpJpeg&) = delete;

  // The receiver of pictures and failures (not owned: it outlives the
  // session) and the number passed with every delivery.
  bool SetClient(UtilLockedObject* client, int32_t number);
  // The camera's address and picture port, the node named in found/lost
  // events, and the camera password. The first call starts the worker.
  bool SetTargetAddress(const std::string& address, int32_t port, const std::string& node,
                        const std::string& password);
  // "modelCode" (integer) and "streamMode" (boolean); false for other names.
  bool SetValue(const std::string& name, const UtilTypedValue& value);
  bool StartVideoStream(int32_t rate, int32_t offsetMs);
  bool StopStream();
  // "/rate" and "/offset".
  bool SetParameters(const UtilValues& parameters);

  // The transport's deliveries.
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  bool ThreadCall(int32_t event) override;

  // Ends the worker thread and closes the socket; the client receives
  // nothing afterwards. The destructor calls it.
  void End();

  State GetState();
  // The rate, period and offset the session paces by.
  int32_t GetRate();
  uint32_t GetPeriod();
  uint32_t GetOffset();
  Counters GetCounters();
  // The period of a rate in ms: 1000 / r, -1000 * r for slow rates, 100000
  // for none; never 0 (a rate above 1000 gives 1 ms).
  static uint32_t PeriodOf(int32_t rate);

 private:
  struct Outgoing;
  void Idle(int32_t event, Outgoing& out);
  void Ready(int32_t event, Outgoing& out);
  void WaitReply(int32_t event, Outgoing& out);
  void Receive(int32_t event, Outgoing& out);
  void FrameDone(int32_t event, Outgoing& out);
  void CompletePicture(Outgoing& out);
  void Fail(int32_t delayMs, const char* text, int32_t status, Outgoing& out);
  void FollowUp();
  void Pace();
  // state_ = `to`, asserting in debug builds that the list at State has the change.
  void SetState(State to);
  void SendStream(uint16_t value);
  void SendFrameDone();
  bool TakeDatagram(BaseMemoryBlock& block);
  void Schedule(int32_t event, int32_t delayMs);
  void PostNow(int32_t event);
  void ClearPages();
  uint32_t Now() const;

  BaseLog log_{0, 0, kMakeOwning};
  // The session lock: every member below but the queue, the thread and the counters.
  BaseMutexHolder lock_;
  TuvoTransportSocket socket_;
  ComBrevBrevlinksCommand codec_;
  UtilLockedObject* client_ = nullptr;
  int32_t clientNumber_ = 0;
  std::string pendingAddress_;
  int32_t pendingPort_ = 0;
  std::string activeAddress_;
  int32_t activePort_ = 0;
  std::string node_;
  int32_t modelCode_ = 11;
  bool streamMode_ = false;
  int32_t rate_ = 0;
  uint32_t period_ = 100000;
  uint32_t offset_ = 0;
  uint32_t next_ = 0;
  bool streaming_ = false;
  bool stopPending_ = false;
  uint16_t sequence_ = 0;
  uint16_t frame_ = 0;
  int32_t retry_ = 0;
  bool found_ = false;
  bool lostReported_ = true;
  int64_t keepAlive_ = 0;
  // The one event scheduled for later (-1: none) and when it is due. The
  // worker arms it again after every other call: a posting at once (each
  // received datagram makes one) would otherwise replace it.
  int32_t scheduledEvent_ = -1;
  int64_t scheduledDue_ = 0;
  brevlinks::PicturePages<BaseMemoryBlock> pages_;
  uint16_t pictureSequence_ = 0;  // word 0 of the stored header
  State state_ = State::kIdle;

  Mutex queueMutex_;
  std::condition_variable queueRoom_;  // the worker took a datagram
  std::deque<BaseMemoryBlock> queue_ TUVO_GUARDED_BY(queueMutex_);  // taken inside lock_ or alone

  Mutex threadMutex_;
  bool threadStarted_ TUVO_GUARDED_BY(threadMutex_) = false;
  bool ended_ TUVO_GUARDED_BY(threadMutex_) = false;

  Mutex countersMutex_;
  Counters counters_ TUVO_GUARDED_BY(countersMutex_);
  // Last, so that it ends first: its calls read every member above.
  OwnedWorkerThread thread_{this, "UdpJpegThread"};
};

}  // namespace tuvo
