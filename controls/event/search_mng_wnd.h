#pragma once
// The event control's search manager: one "select" on the alarm table of an
// alarm database over "control.database", whose result document is kept as
// numbered alarm entries the container reads one by one as text.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/object/util_object.h"
#include "framework/session/client/tuvo_client_session_control.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::controls {

constexpr int32_t kSearchBadArgument = -6004;
constexpr int32_t kSearchTargetSet = -6101;
constexpr int32_t kSearchNotStarted = -6111;
constexpr int32_t kSearchAlreadyOpen = -6112;
constexpr int32_t kSearchStartFailed = -6201;
constexpr int32_t kSearchMutex = -6251;
constexpr int32_t kSearchNotSent = -6601;
constexpr int32_t kSearchErrorRefused = -6602;
constexpr int32_t kSearchUnreadable = -6611;
constexpr int32_t kSearchTimedOut = -6616;
constexpr int32_t kSearchIndexOutOfRange = -6621;

// What the manager raises on its control.
struct SearchSink {
  std::function<void(int32_t count)> alarmResult;      // EvSearchAlarmResult
  std::function<void(int32_t type, int32_t code)> error;  // EvError
};

struct SearchRequest {
  std::string address;
  int32_t port = 0;
  std::string node, liveNode, alarmNode, startTime, endTime;
  int32_t count = 0, countSide = 0, sort = 0;
};

// True for an empty text or one that begins with a valid date and time of
// 14 digits (yyyymmddhhmmss).
bool ValidSearchTime(const std::string& text);

class CMSearchMngWnd : public UtilLockedObject {
 public:
  CMSearchMngWnd();
  ~CMSearchMngWnd() override;

  int32_t Bind(SearchSink sink);
  // Sends the select without waiting for its answer (arguments already
  // checked by the control).
  int32_t StartSearchAlarm(const SearchRequest& request);
  int32_t StartSearchError();
  int32_t StopSearch();
  int32_t GetSearchCount(int32_t type);
  // The search text of entry `index`, or the status in `status`.
  std::string GetSearchAlarmData(int32_t index, int32_t& status);
  // 0 none, 1 alarm search sent.
  int32_t Kind();
  // Ends the session for good.
  void Stop();

  int32_t Message(TuvoMessage& message, int32_t tag) override;

 private:
  struct Entry {
    int32_t number = 0;
    std::string alarmNode, liveNode, cameraName, positionName, alarmString;
    int32_t pan = 0, tilt = 0, zoom = 0, postRecTime = 0, preRecTime = 0;
    std::string localTime;
  };
  static std::string EntryText(const Entry& entry);
  // 0 when the tree holds exactly the rows it announces, else -6611.
  int32_t ParseResult(const UtilValues& tree) TUVO_REQUIRES(lock_);
  // Forgets the search (the callback may do this: it touches no session).
  void EndSearchLocked() TUVO_REQUIRES(lock_);
  // Forgets the search and leaves the database (container's thread only).
  void LeaveLocked() TUVO_REQUIRES(lock_);

  BaseLog log_;  // the result tree at trace level
  std::optional<TuvoClientSessionControl> session_;
  BaseMutexHolder lock_;  // the framework's mutex: its wait ends a stuck callback
  // The callback writes them; the container reads them after the result event.
  bool started_ TUVO_GUARDED_BY(lock_) = false;
  bool connected_ TUVO_GUARDED_BY(lock_) = false;  // control started on the database
  int32_t kind_ TUVO_GUARDED_BY(lock_) = 0;
  std::string queryId_ TUVO_GUARDED_BY(lock_);
  std::vector<Entry> alarms_ TUVO_GUARDED_BY(lock_);  // slot 0 stays empty
  SearchSink sink_ TUVO_GUARDED_BY(lock_);
  // EvError when lock_ cannot be had; never held for long.
  Mutex errorLock_;
  std::function<void(int32_t type, int32_t code)> errorOut_ TUVO_GUARDED_BY(errorLock_);
};

}  // namespace tuvo::controls
