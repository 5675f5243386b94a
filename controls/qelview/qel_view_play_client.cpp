/*
 * Plays recorded video in several view cells in step. Opening starts one control session on a
 * sequencer node, waits for that session's number and hands the number to the picture stream of
 * each selected cell, then sends the first play command. Later commands travel over the same
 * session as small value trees and are refused until the control has been started. Closing takes
 * the cells down before the session they depend on. Status reports come back on the session's own
 * thread and are passed to the owner as cell states, so the cell number they use is atomic, while
 * the other fields belong to the container's thread.
 */
#include "controls/qelview/qel_view_play_client.h"

#include "controls/common/record_text.h"
#include "controls/qelview/play_time_text.h"
#include "controls/qelview/qel_view_ctrl.h"
#include "platform/clock/clock.h"
#include "framework/values/message/tuvo_message.h"

namespace tuvo::controls {
namespace {

constexpr int32_t kTagMessage = 1;
constexpr int kRecordedVideo = 5;

const char* DirectionText(int32_t direction) { return direction == -1 ? "backward" : "forward"; }

// Each name becomes a path below the root: {"command", "skip"} is stored as "/command" with the
// text "skip". Numbers are passed as decimal text.
UtilValues CommandValues(std::initializer_list<std::pair<const char*, std::string>> parameters) {
  UtilValues values(0, kValuesTree, kMakeShared);
  for (const auto& [name, value] : parameters) {
    values.PutValue("/" + std::string(name), UtilTypedValue(value.c_str(), 0, kMakeOwning));
  }
  return values;
}

}  // namespace

QelViewPlayClient::QelViewPlayClient(CQelViewCtrl& owner) : owner_(owner), session_(0, 0, kMakeShared) {
  session_.SetClient(this, 0);
}

QelViewPlayClient::~QelViewPlayClient() {
  // No delivery may reach this object once it is gone.
  session_.Exit();
}

void QelViewPlayClient::Prepare(int32_t count) {
  selected_.assign(static_cast<size_t>(count) + 1, false);
  eventCell_ = 0;
  prepared_ = true;
}

// Close comes first because it walks the selection to stop the cells and does nothing once
// prepared_ is false.
void QelViewPlayClient::Reset() {
  Close();
  selected_.clear();
  eventCell_ = 0;
  prepared_ = false;
}

int32_t QelViewPlayClient::Select(int32_t n, bool on) {
  // Before Prepare the vector is empty, so count is -1 and every n is refused, 0 included.
  const int32_t count = static_cast<int32_t>(selected_.size()) - 1;
  if (n < 0 || n > count) return kQvBadArgument;
  for (int32_t i = n == 0 ? 1 : n; i <= (n == 0 ? count : n); ++i) selected_[i] = on;
  // The event cell is worked out again after each change: with 2 and 5 selected, clearing 2 moves
  // the state events to cell 5.
  const std::vector<int32_t> cells = Selected();
  eventCell_ = cells.empty() ? 0 : cells.front();
  return kQvOk;
}

std::vector<int32_t> QelViewPlayClient::Selected() const {
  std::vector<int32_t> cells;
  for (size_t i = 1; i < selected_.size(); ++i) {
    if (selected_[i]) cells.push_back(static_cast<int32_t>(i));
  }
  return cells;
}

// Keeps the part before the first slash: "tuvo.play[2]/video" gives "tuvo.play[2]/sequencer". A
// node without a slash, or starting with one, falls back to "tuvo.play[1]/sequencer".
std::string QelViewPlayClient::SequencerNode(const std::string& videoNode) {
  const size_t slash = videoNode.find('/');
  const std::string instance =
      slash != std::string::npos && slash >= 1 ? videoNode.substr(0, slash) : std::string("tuvo.play[1]");
  return instance + "/sequencer";
}

// Undoes a half-finished open. The result of Close is dropped so that the caller sees the failure
// that came first.
int32_t QelViewPlayClient::Fail(int32_t status) {
  Close();
  return status;
}

int32_t QelViewPlayClient::Open(int32_t frameRate, const std::string& startTime, int32_t timeoutMs) {
  Close();
  const std::vector<int32_t> cells = Selected();
  // Without a selected cell there is no node to find the sequencer by; a
  // cell without a recorded-video address or node has nothing to play.
  if (cells.empty()) return kQvBadArgument;
  for (int32_t n : cells) {
    const QelViewSessionParam& p = owner_.SessionParam(n);
    if (p.address.empty() && p.node[kRecordedVideo].empty()) return kQvBadArgument;
  }
  // The lowest selected cell alone decides which sequencer is controlled; the other cells'
  // parameters only aim their own streams.
  const QelViewSessionParam& first = owner_.SessionParam(cells.front());
  const std::string sequencer = SequencerNode(first.node[kRecordedVideo]);
  const BaseString none("");
  const bool targeted =
      first.address.empty()
          ? session_.SetTarget(BaseString(sequencer.c_str()), none, none, -1, -1)
          : session_.SetTargetAddress(BaseString(first.address.c_str()), first.port[kRecordedVideo],
                                      BaseString(sequencer.c_str()), none, none, -1, -1);
  if (!targeted) return Fail(kQvPlayTarget);
  targetSet_ = true;

  // The new session is recognised by its number changing, so the old number must be read before
  // the control starts. The wait ends after 40 polls of 100 ms, about 4 seconds.
  const int32_t before = session_.GetId(0);
  session_.StartControl(BaseString("control.play"), false, 0);
  controlStarted_ = true;
  int32_t id = before;
  for (int32_t poll = 0; poll < kIdPolls && id == before; ++poll) {
    Clock::SleepMs(kIdPollMs);
    id = session_.GetId(0);
  }
  if (id == before || id <= 0) return Fail(kQvPlayCommand);
  sessionNumber_ = id;

  // This blocks the calling thread for at least a second per cell: with four cells selected, play
  // is sent no sooner than four seconds after the first stream starts.
  for (int32_t n : cells) {
    const QelViewSessionParam& p = owner_.SessionParam(n);
    const std::string& address = p.address;
    const std::string& node = p.node[kRecordedVideo];
    CQelViewCell* cell = owner_.ShownCell(n);
    if (cell == nullptr) return Fail(kQvNoCell);
    const int32_t aimed =
        address.empty() ? cell->SetVideoTarget(node) : cell->SetVideoTarget(address, p.port[kRecordedVideo], node);
    if (aimed != kQvOk || cell->StartPictureStream(frameRate, sessionNumber_) != kQvOk) return Fail(kQvViewFailed);
    // The stream attaches to the sequencer before the next one starts.
    Clock::SleepMs(kCellSettleMs);
  }
  const int32_t status = Command(
      {{"command", "play"}, {"time", OpenTimeParam(startTime)}, {"speed", "1"}, {"direction", "forward"}}, timeoutMs);
  return status == kQvOk ? kQvOk : Fail(status);
}

// Before Prepare there is nothing to close and the call succeeds.
int32_t QelViewPlayClient::Close() {
  if (!prepared_) return kQvOk;
  for (int32_t n : Selected()) {
    CQelViewCell* cell = owner_.ShownCell(n);
    if (cell == nullptr) return kQvNoCell;
    if (const int32_t status = cell->StopPictureStream()) return status;
    if (const int32_t status = cell->EndVideoTarget()) return status;
  }
  int32_t status = kQvOk;
  // A failed stop does not keep the target from being exited; the first error is the one returned.
  if (controlStarted_ && !session_.StopControl(-1)) status = kQvPlayCommand;
  if (targetSet_ && !session_.ExitTarget(0) && status == kQvOk) status = kQvPlayExit;
  targetSet_ = controlStarted_ = false;
  return status;
}

int32_t QelViewPlayClient::Command(std::initializer_list<std::pair<const char*, std::string>> parameters,
                                   int32_t timeoutMs) {
  // Nothing to send to before an open: refused at once.
  if (!controlStarted_) return kQvPlayCommand;
  return session_.SetControl(CommandValues(parameters), timeoutMs) ? kQvOk : kQvPlayCommand;
}

int32_t QelViewPlayClient::Play(int32_t direction, int32_t speed, int32_t timeoutMs) {
  const int32_t status = Command(
      {{"command", "play"}, {"speed", std::to_string(speed)}, {"direction", DirectionText(direction)}}, timeoutMs);
  // Remembered only when the command succeeded, so Direction and Speed keep their former values
  // after a refusal.
  if (status == kQvOk) {
    direction_ = direction;
    speed_ = speed;
  }
  return status;
}

int32_t QelViewPlayClient::Pause(int32_t timeoutMs) { return Command({{"command", "pause"}}, timeoutMs); }

int32_t QelViewPlayClient::Skip(int32_t direction, int32_t interval, int32_t timeoutMs) {
  // The sequencer jumps by "period" seconds in the direction given with it.
  const int32_t status = Command(
      {{"command", "skip"}, {"period", std::to_string(interval)}, {"direction", DirectionText(direction)}}, timeoutMs);
  if (status == kQvOk) direction_ = direction;
  return status;
}

int32_t QelViewPlayClient::Step(int32_t direction, int32_t timeoutMs) {
  const int32_t status = Command({{"command", "step"}, {"direction", DirectionText(direction)}}, timeoutMs);
  if (status == kQvOk) direction_ = direction;
  return status;
}

// The last time text GetTime received is handed over with the requested one; it is empty until
// GetTime has had an answer.
int32_t QelViewPlayClient::Seek(const std::string& time, int32_t timeoutMs) {
  // A seek is always waited for: with no time-out given, the session's own.
  return Command({{"command", "seek"}, {"time", SeekTimeParam(time, lastReportedTime_)}},
                 timeoutMs > 0 ? timeoutMs : -1);
}

int32_t QelViewPlayClient::GetState() {
  const std::string text = session_.GetControl(BaseString("status"), true, kQueryWaitMs).GetString().Str();
  // An empty answer, as when the query brings nothing back, leaves the last known state, which is
  // 0 at first.
  if (!text.empty()) lastState_ = PlayStateCode(text);
  return lastState_;
}

std::string QelViewPlayClient::GetTime() {
  const std::string text = session_.GetControl(BaseString("time"), false, kQueryWaitMs).GetString().Str();
  if (!text.empty()) {
    // Two forms are kept: the service's own text for a later Seek, and the converted one for the
    // caller, repeated when an answer is empty.
    lastReportedTime_ = text;
    lastTimeText_ = LocalClockText(text);
  }
  return lastTimeText_;
}

int32_t QelViewPlayClient::Message(TuvoMessage& message, int32_t argument) {
  if (argument != 0) return kMessageNoReply;
  // Reports are handled one at a time; if the lock cannot be taken, the report is dropped and the
  // owner gets an error instead.
  BaseMutexLock lock(reportLock_);
  if (!lock.Lock(kTagMessage)) {
    owner_.PlayError(kQvPlayReport);
    return kMessageNoReply;
  }
  UtilValues values(0, kValuesTree, kMakeShared);
  message.GetValues(values);
  if (TreeText(values, "/interface") != "control.play" || TreeText(values, "/command") != "REPORT" ||
      TreeText(values, "/param/name") != "status") {
    return kMessageNoReply;
  }
  // Read once into a local, since the container's thread may change the selection between the test
  // and the call.
  if (const int32_t cell = eventCell_; cell > 0) {
    owner_.CellState(cell, 5, PlayStateCode(TreeText(values, "/param/value")));
  }
  return kMessageNoReply;
}

}  // namespace tuvo::controls
