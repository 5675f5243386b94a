#pragma once
// The one object through which the device service reaches its devices: the
// table of 64 unit records (and the probe's record) and the session threads
// of every unit. Requests are never carried out on the caller's thread: the
// dispatcher stores what a session needs in the unit record and posts a
// message to the session's queue.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "framework/base/log/base_log.h"
#include "platform/sync/annotated_mutex.h"
#include "platform/sync/annotated_shared_mutex.h"
#include "services/device-family/device/com_brev_client_session_win.h"
#include "services/device-family/device/com_brev_unit_info.h"
#include "services/device-family/device/device_service_context.h"

namespace tuvo {

class ComBrevClientSessionHttpCtrlWin;
class ComBrevClientSessionJpegStreamWin;

class ComBrevClientWndWin {
 public:
  static constexpr int kUnits = 64;
  // All session threads are ended within this overall time, below the
  // service's stop time-out.
  static constexpr int64_t kDefaultTeardownMs = 8000;
  static constexpr int64_t kLockWaitMs = 2000;

  explicit ComBrevClientWndWin(DeviceServiceContext* context);
  // Ends every session thread: all are told to quit first, then waited for
  // against one deadline.
  virtual ~ComBrevClientWndWin();
  ComBrevClientWndWin(const ComBrevClientWndWin&) = delete;
  ComBrevClientWndWin& operator=(const ComBrevClientWndWin&) = delete;

  void SetTeardownMs(int64_t ms) { teardownMs_ = ms; }

  // --- start-up ------------------------------------------------------------------
  int32_t FindUnit(int32_t unitId) const;
  // Credentials longer than kMaxCredentialBytes are refused: the record
  // stays unconfigured and false is returned.
  static constexpr std::size_t kMaxCredentialBytes = 1024;
  bool SetUnitInfo(int32_t slot, int32_t unitId, const std::string& ip, int32_t httpPort, int32_t alarmPort,
                   int32_t jpegPort, int32_t g711Port, int32_t g711InPort, int32_t com1Port, int32_t com2Port,
                   const std::string& userName, const std::string& password);
  void SetSearchHttpPort(int32_t port) { searchRecord_->SetHttpPort(port); }
  int32_t StartHttpCtrl(int32_t slot, int32_t unitId, const std::string& serviceName);
  int32_t StartSearchCtrl();
  int32_t StartSerialCtrl(int32_t slot, int32_t unitId, int32_t port, int32_t stayConnected,
                          const std::string& serviceName);
  // Audio from the device (channel 10): 10, or -1.
  int32_t StartG711Stream(int32_t slot, int32_t unitId, int32_t channel, int32_t assured, int32_t lowdelay,
                          const std::string& serviceName);
  // Audio to the device (channel 11): 11, or -1; the unit's audio-to-device
  // state becomes 15 (free).
  int32_t StartG711InStream(int32_t slot, int32_t unitId, int32_t channel, const std::string& serviceName);

  // --- requests: 0 posted, 1 busy, -1 no such unit or session ------------------
  int32_t SendHttpRequest(int32_t unitId, const std::string& path, int32_t code, const std::string& text);
  int32_t SendCameraRequest(int32_t unitId, int64_t lParam, const std::string& path, int32_t code, int32_t first,
                            int32_t second);
  int32_t SendSearchRequest(const std::string& path, const std::string& ip, const std::string& user,
                            const std::string& password, int32_t code, int64_t lParam);
  int32_t ReserveG711In(int32_t unitId, int64_t lParam);
  int32_t ReserveSerial(int32_t unitId, int64_t lParam);
  int32_t ReleaseSerial(int32_t unitId, int64_t lParam);
  int32_t ConnectSerial(int32_t unitId, int32_t port);
  int32_t DisconnectSerial(int32_t unitId, int32_t port);
  int32_t SendSerial(int32_t unitId, int32_t port, int32_t code, int64_t wParam, int64_t lParam);
  int32_t ConnectG711In(int32_t unitId, int32_t index);
  int32_t DisconnectG711In(int32_t unitId, int32_t index);
  int32_t SendG711In(int32_t unitId, int32_t channel, uint32_t stamp, const uint8_t* audio512);
  int32_t SendAlarmRequest(int32_t unitId);
  int32_t ResetJpegStream(int32_t unitId, int32_t channel, int64_t lParam, int64_t wParam);
  int32_t ResetG711Stream(int32_t unitId, int32_t index, int64_t lParam, int64_t wParam);

  // --- unit access ---------------------------------------------------------------
  void SetAlarmTrigger(int32_t unitId, int32_t index, const std::string& trigger, int32_t minIntervalMs);
  void SetG711InState(int32_t unitId, int32_t index, int32_t state);
  int32_t GetG711InState(int32_t unitId, int32_t index) const;
  void SetSerialState(int32_t unitId, int32_t port, int32_t state);
  int32_t GetSerialState(int32_t unitId, int32_t port) const;
  void SetNotFound(int32_t unitId, uint8_t mark);
  uint8_t GetNotFound(int32_t unitId) const;
  void SetStreamHold(int32_t unitId, uint8_t value);
  uint8_t GetStreamHold(int32_t unitId);

  // --- pictures and alarms ---------------------------------------------------------
  // The picture session of a channel (0-3) at the unit's JPEG port: the
  // channel, or -1. It connects only once ResetJpegStream asks for a rate.
  int32_t StartJpegStream(int32_t slot, int32_t unitId, int32_t channel, int32_t frameRate,
                          const std::string& frameSize, const std::string& serviceName);
  // The alarm session of a unit at its alarm port (it connects at once):
  // the slot, or -1. The unit's triggers must be set before.
  int32_t StartAlarmCtrl(int32_t slot, int32_t unitId, const std::string& serviceName);
  // What the following pictures of a channel carry: the recording flag
  // (/param/rec), the alarm text (/param/alarm), the position name
  // (/param/position, kept in the unit record). Nothing without a session.
  void SetJpegRec(int32_t unitId, int32_t channel, int32_t rec);
  void SetJpegAlarm(int32_t unitId, int32_t channel, const std::string& alarm);
  void SetJpegPosition(int32_t unitId, int32_t channel, const std::string& name);
  ComBrevUnitInfo* GetUnit(int32_t slot) { return slot >= 0 && slot < kUnits ? units_[slot].get() : nullptr; }
  ComBrevUnitInfo& GetSearchRecord() { return *searchRecord_; }

  // The dispatcher's table is the one registry of the device sessions.
  enum class SessionKind { kHttp, kAlarm, kJpeg, kG711, kG711In, kSerial, kSearch };
  // The session of a unit's slot: the picture session of channel `index`
  // (0-3), the serial session of port `index` (0-1); nullptr when none was
  // started there (the probe's session ignores the slot).
  ComBrevClientSessionWin* GetSession(int32_t slot, SessionKind kind, int32_t index = 0) const;

  // Number of session threads started and not yet ended (for tests and figures).
  int32_t CountSessions() const;

 protected:
  // The session kinds a build of the service makes (it may make variants).
  virtual std::unique_ptr<ComBrevClientSessionHttpCtrlWin> NewHttpSession();
  virtual std::unique_ptr<ComBrevClientSessionJpegStreamWin> NewJpegSession();
  // Picture channels 0 .. count-1 of a unit may have a session.
  virtual int32_t JpegChannelCount() const { return 4; }

  // The sessions of one slot, in the order they are ended.
  struct SlotSessions {
    std::array<std::unique_ptr<ComBrevClientSessionWin>, 2> serial;
    std::unique_ptr<ComBrevClientSessionWin> g711In;
    std::unique_ptr<ComBrevClientSessionWin> g711;
    std::array<std::unique_ptr<ComBrevClientSessionWin>, 4> jpeg;
    std::unique_ptr<ComBrevClientSessionWin> http;
    std::unique_ptr<ComBrevClientSessionWin> alarm;
  };
  // The common start conditions of a per-unit session.
  bool CanStart(int32_t slot, int32_t unitId) const;
  // The picture session of a unit's channel, or nullptr; `slot` is set to
  // the unit's slot when there is one.
  ComBrevClientSessionJpegStreamWin* JpegSessionOf(int32_t unitId, int32_t channel, int32_t* slot = nullptr);
  // Starts a configured session; false (and the session is dropped) when its thread cannot be made.
  bool Launch(int32_t slot, SessionKind kind, int32_t index,
              std::unique_ptr<ComBrevClientSessionWin> session);
  // A session of that kind is in the table (its thread may have ended).
  bool Occupied(int32_t slot, SessionKind kind, int32_t index = 0) const;
  ComBrevUnitInfo* Unit(int32_t unitId) const;
  // The session of GetSession.
  ComBrevClientSessionWin* SessionAtLocked(int32_t slot, SessionKind kind, int32_t index) const
      TUVO_REQUIRES_SHARED(tableMutex_);
  // The table's holder of that session (nullptr for a slot or index out of
  // range); const or not as `self` is.
  template <class Self>
  static auto* HolderAt(Self& self, int32_t slot, SessionKind kind, int32_t index)
      TUVO_REQUIRES_SHARED(self.tableMutex_);
  // Posts to the session of the unit with this id: 0 posted, -1 no such
  // unit, session or queue.
  int32_t PostToSession(int32_t unitId, SessionKind kind, int32_t index, int32_t id, int64_t wParam,
                        int64_t lParam) const;
  static int32_t PostTo(ComBrevClientSessionWin* session, int32_t id, int64_t wParam, int64_t lParam);
  // Every session holder of `self`'s table, in the order they are ended.
  template <class Self, class Visit>
  static void ForEachSession(Self& self, Visit&& visit) TUVO_REQUIRES_SHARED(self.tableMutex_);
  // Hands a session whose thread outlived the teardown deadline to a thread
  // of its own that frees it (and its share of the unit record) once it ends.
  static void Abandon(std::unique_ptr<ComBrevClientSessionWin> session);

  DeviceServiceContext* context_;
  BaseLog log_{0, 0, kMakeOwning};
  // The hand-over of HTTP requests (SendHttpRequest, SendCameraRequest) is
  // one caller at a time, each waiting at most kLockWaitMs: a busy flag under
  // a plain mutex and a condition, a lock every thread checker can follow
  // (the timed acquire of a timed mutex is invisible to some).
  bool EnterRequest();
  void LeaveRequest();
  // Both HTTP requests: in its turn, to a unit whose HTTP session is there
  // and whose last request has been answered when this one has a code;
  // `fill` writes it into the unit record. 1 busy, -1 no unit or session.
  int32_t HandOverHttpRequest(int32_t unitId, int32_t code, int64_t lParam,
                              const std::function<void(ComBrevUnitInfo&)>& fill);
  class RequestTurn {
   public:
    explicit RequestTurn(ComBrevClientWndWin& owner) : owner_(owner), held_(owner.EnterRequest()) {}
    ~RequestTurn() {
      if (held_) owner_.LeaveRequest();
    }
    RequestTurn(const RequestTurn&) = delete;
    RequestTurn& operator=(const RequestTurn&) = delete;
    bool Held() const { return held_; }

   private:
    ComBrevClientWndWin& owner_;
    const bool held_;
  };
  Mutex requestMutex_;
  std::condition_variable requestFree_;
  bool requestBusy_ TUVO_GUARDED_BY(requestMutex_) = false;
  // The records are shared with the sessions that point into them.
  const std::shared_ptr<ComBrevUnitInfo> searchRecord_ = std::make_shared<ComBrevUnitInfo>();
  std::array<std::shared_ptr<ComBrevUnitInfo>, kUnits> units_;
  // Filled by the start operations, read by the request operations, emptied
  // only by the destructor.
  mutable SharedMutex tableMutex_;
  std::array<SlotSessions, kUnits> sessions_ TUVO_GUARDED_BY(tableMutex_);
  std::unique_ptr<ComBrevClientSessionWin> searchSession_ TUVO_GUARDED_BY(tableMutex_);
  int64_t teardownMs_ = kDefaultTeardownMs;
};

}  // namespace tuvo
