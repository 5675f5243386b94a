#pragma once
// The playback client of the multi-view control: one control session on the
// "sequencer" node of a playback service, whose number the selected cells'
// views start their streams with, so that they play in step; the playback
// commands; and the service's status reports as the control's state events.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/object/util_object.h"
#include "controls/qelview/view_cell.h"
#include "framework/session/client/tuvo_client_session_control.h"

namespace tuvo::controls {

class CQelViewCtrl;

class QelViewPlayClient : public UtilLockedObject {
 public:
  // Waits for the session number: polls every 100 ms, 40 times.
  static constexpr int32_t kIdPollMs = 100;
  static constexpr int32_t kIdPolls = 40;
  static constexpr int32_t kCellSettleMs = 1000;
  static constexpr int32_t kQueryWaitMs = 1000;

  explicit QelViewPlayClient(CQelViewCtrl& owner);
  ~QelViewPlayClient() override;

  // Cells 1..count, none selected.
  void Prepare(int32_t count);
  // Closed, no cell selected, no cells.
  void Reset();
  int32_t Select(int32_t n, bool on);
  bool IsSelected(int32_t n) const { return n > 0 && n < static_cast<int32_t>(selected_.size()) && selected_[n]; }

  // The arguments are checked by the dispatch methods; the time-out is the
  // longest wait for the service's answer in ms (0: none).
  int32_t Open(int32_t frameRate, const std::string& startTime, int32_t timeoutMs);
  int32_t Close();
  int32_t Play(int32_t direction, int32_t speed, int32_t timeoutMs);
  int32_t Pause(int32_t timeoutMs);
  int32_t Skip(int32_t direction, int32_t interval, int32_t timeoutMs);
  int32_t Step(int32_t direction, int32_t timeoutMs);
  int32_t Seek(const std::string& time, int32_t timeoutMs);
  int32_t GetState();
  std::string GetTime();
  int32_t Direction() const { return direction_; }
  int32_t Speed() const { return speed_; }
  int32_t SessionNumber() const { return sessionNumber_; }
  // The sequencer node the cell's recorded-video node leads to.
  static std::string SequencerNode(const std::string& videoNode);

  // Reports of the service, on the session's thread.
  int32_t Message(TuvoMessage& message, int32_t argument) override;

 private:
  int32_t Command(std::initializer_list<std::pair<const char*, std::string>> parameters, int32_t timeoutMs);
  int32_t Fail(int32_t status);
  std::vector<int32_t> Selected() const;

  CQelViewCtrl& owner_;
  TuvoClientSessionControl session_;
  BaseMutexHolder reportLock_;  // taken for each delivered message
  // The lowest selected cell, named in the state events; 0 when none.
  // Written on the container's thread, read on the session's.
  std::atomic<int32_t> eventCell_{0};
  // The rest: the container's thread only.
  std::vector<bool> selected_;  // by cell number, entry 0 unused
  bool prepared_ = false;
  int32_t sessionNumber_ = -1;
  bool targetSet_ = false, controlStarted_ = false;
  int32_t lastState_ = 0;
  std::string lastTimeText_, lastReportedTime_;
  int32_t speed_ = 0, direction_ = 0;
};

}  // namespace tuvo::controls
