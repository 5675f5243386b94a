/*
 * Runs one alarm search at a time as a "select" on a "control.database" session. StartSearchAlarm
 * sends the request with a query id; the answer reaches Message, which matches the id, fills
 * alarms_ and raises the count, after which the records can be read until StopSearch. Three flags
 * under lock_ carry the state: started_ means a search is open and may be read, kind_ that its
 * answer is still awaited, connected_ that the session has a target to leave. An answer clears
 * kind_ but, if good, leaves started_ set.
 */
#include "controls/event/search_mng_wnd.h"

#include "controls/common/record_text.h"
#include "controls/event/event_texts.h"
#include "framework/base/time/base_time.h"
#include "platform/clock/clock.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/values/tree/util_values_io.h"

namespace tuvo::controls {
namespace {

constexpr int32_t kSearchTargetWaitMs = 2000;
constexpr int32_t kSearchTag = 1;
constexpr int32_t kSearchTagCall = 1;
constexpr int32_t kSearchTagMessage = 2;

// std::stoi throws on text that is not a number, so the caller has to check the characters first.
int32_t Digits(const std::string& text, size_t at, size_t n) {
  return std::stoi(text.substr(at, n));
}

}  // namespace

// Checks the first 14 characters as year, month, day, hour, minute and second. An empty text
// passes and stays an open value in the request.
bool ValidSearchTime(const std::string& text) {
  if (text.empty()) return true;
  if (text.size() < 14) return false;
  for (size_t i = 0; i < 14; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int32_t year = Digits(text, 0, 4), month = Digits(text, 4, 2), day = Digits(text, 6, 2);
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 20240229 passes and 20230229 does not; among full centuries, 2000 is a leap year and 1900 is
  // not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  return Digits(text, 8, 2) < 24 && Digits(text, 10, 2) < 60 && Digits(text, 12, 2) < 60;
}

CMSearchMngWnd::CMSearchMngWnd() : log_(0, 0, kMakeOwning) {
  log_.SetName(BaseString("CMSearchMngWnd"));
  session_.emplace(0, 0, kMakeShared);
  session_->SetClient(this, kSearchTag);
}

CMSearchMngWnd::~CMSearchMngWnd() { Stop(); }

int32_t CMSearchMngWnd::Bind(SearchSink sink) {
  if (!sink.alarmResult || !sink.error) return -6003;
  {
    // The error callback is also kept under its own lock, so that Message can report that lock_
    // was not to be had. It is copied before the sink is moved from below.
    MutexLock errorGuard(errorLock_);
    errorOut_ = sink.error;
  }
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kSearchTagCall)) return kSearchMutex;
  sink_ = std::move(sink);
  return 0;
}

int32_t CMSearchMngWnd::StartSearchAlarm(const SearchRequest& request) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kSearchTagCall)) return kSearchMutex;
  // A good answer leaves started_ set so that its records can be read, so StopSearch must come
  // before the next search.
  if (started_) return kSearchAlreadyOpen;
  if (!session_) return kSearchTargetSet;
  LeaveLocked();  // a search the answer ended left its session open
  alarms_.clear();
  // The answer carries this id back as QueryID, by which Message tells it from the answer to an
  // earlier search.
  queryId_ = std::to_string(Clock::TickMs());
  const BaseString none("");
  const bool set =
      request.address.empty()
          ? session_->SetTarget(BaseString(request.node), none, none, kSearchTargetWaitMs, -1)
          : session_->SetTargetAddress(BaseString(request.address), request.port, BaseString(request.node),
                                       none, none, kSearchTargetWaitMs, -1);
  if (!set) {
    queryId_.clear();
    return kSearchTargetSet;
  }
  started_ = true;
  connected_ = true;
  if (!session_->StartControl(BaseString("control.database"), false, -1)) {
    EndSearchLocked();
    // The control never started, so only the target is left here. Clearing connected_ keeps a
    // later LeaveLocked from closing the session again.
    connected_ = false;
    session_->ExitTarget(0);
    return kSearchStartFailed;
  }
  UtilValues values(0, kValuesTree, kMakeShared);
  const auto text = [&values](const char* name, const std::string& value) {
    values.PutValue(std::string("/") + name, UtilTypedValue(value.c_str(), 0, kMakeOwning));
  };
  const auto time = [](const std::string& value) {
    // An empty time must stay empty; ConvertTimeText, called with emptyMeansNow, would turn it
    // into the current time.
    return value.empty() ? value : ConvertTimeText(value, kTimeLocal, kTimeLocalStandard, true);
  };
  text("strQueryID", queryId_);
  text("strStartTime", time(request.startTime));
  text("strEndTime", time(request.endTime));
  text("strSearchOrigin", request.countSide != 0 ? "FromEndTime" : "FromStartTime");
  text("strLiveNode", request.liveNode);
  text("strAlarmNode", request.alarmNode);
  text("strSortDirectionOfResult", request.sort != 0 ? "Descending" : "Ascending");
  values.PutValue("/longResponseLimit", UtilTypedValue(request.count, 0, kMakeOwning));
  // Set before the request goes out, because Message drops an answer that finds kind_ at 0.
  kind_ = 1;
  return session_->ExecuteControl(BaseString("select"), values, 0) ? 0 : kSearchNotSent;
}

int32_t CMSearchMngWnd::StartSearchError() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kSearchTagCall)) return kSearchMutex;
  // Both results are refusals; they differ only in whether an alarm search is still awaiting its
  // answer.
  return started_ && kind_ != 0 ? kSearchErrorRefused : kSearchNotStarted;
}

// Needs lock_ held. It leaves connected_ alone, because the session is still open and the next
// LeaveLocked has to close it.
void CMSearchMngWnd::EndSearchLocked() {
  alarms_.clear();
  queryId_.clear();
  started_ = false;
  kind_ = 0;
}

void CMSearchMngWnd::LeaveLocked() {
  EndSearchLocked();
  // Without this test a second stop would close a session that has already been left.
  if (connected_ && session_) {
    session_->StopControl(-1);
    session_->ExitTarget(0);
  }
  connected_ = false;
}

int32_t CMSearchMngWnd::StopSearch() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kSearchTagCall)) return 0;
  LeaveLocked();
  return 0;
}

int32_t CMSearchMngWnd::GetSearchCount(int32_t type) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kSearchTagCall)) return kSearchMutex;
  if (!started_) return kSearchNotStarted;
  if (type != 0) return 0;  // error searches never run
  // Slot 0 is a filler, so three alarms make a vector of four. Before the answer the vector is
  // empty and the count is 0, not -1.
  return alarms_.empty() ? 0 : static_cast<int32_t>(alarms_.size()) - 1;
}

std::string CMSearchMngWnd::GetSearchAlarmData(int32_t index, int32_t& status) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kSearchTagCall)) {
    status = kSearchMutex;
    return "";
  }
  if (!started_) {
    status = kSearchNotStarted;
    return "";
  }
  // Indexes start at 1 because of the filler: with three alarms 1 to 3 are valid and 4 is not.
  // Before the answer every index is refused.
  if (index < 1 || static_cast<size_t>(index) >= alarms_.size()) {
    status = kSearchIndexOutOfRange;
    return "";
  }
  status = 0;
  return EntryText(alarms_[static_cast<size_t>(index)]);
}

int32_t CMSearchMngWnd::Kind() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kSearchTagCall)) return 0;
  return kind_;
}

void CMSearchMngWnd::Stop() {
  {
    BaseMutexLock lock(lock_);
    if (lock.Lock(kSearchTagCall)) LeaveLocked();
  }
  // Exit runs with lock_ released, so that a Message call under way can still get the lock and
  // finish. The session is made only in the constructor, so later searches return
  // kSearchTargetSet.
  if (session_) session_->Exit();
  session_.reset();
  BaseMutexLock lock(lock_);
  if (lock.Lock(kSearchTagCall)) alarms_.clear();
}

// Gives twelve fields: the number, five texts, five numbers and the local time.
std::string CMSearchMngWnd::EntryText(const Entry& entry) {
  std::string text;
  AppendField(text, std::to_string(entry.number));
  for (const std::string* field : {&entry.alarmNode, &entry.liveNode, &entry.cameraName, &entry.positionName,
                                   &entry.alarmString}) {
    AppendField(text, *field);
  }
  for (int32_t number : {entry.pan, entry.tilt, entry.zoom, entry.postRecTime, entry.preRecTime}) {
    AppendField(text, std::to_string(number));
  }
  AppendField(text, entry.localTime);
  return text;
}

int32_t CMSearchMngWnd::ParseResult(const UtilValues& tree) {
  const int32_t n = tree.GetLong("/param/NumOfResult");
  alarms_.assign(1, Entry{});
  const int32_t param = tree.GetId("/param");
  int32_t child = param < 0 ? -1 : tree.GetChildId(param, 0);
  for (int32_t i = 0; i < n && child >= 0; ++i) {
    const std::string row = "/param/row[" + std::to_string(i) + "]/";
    // The path is tested without its closing slash, as "/param/row[0]". Rows count from 0, while
    // the entry numbers count from 1.
    if (tree.GetId(row.substr(0, row.size() - 1)) < 0) break;
    Entry entry;
    entry.number = i + 1;
    entry.alarmNode = TreeText(tree, row + "AlarmNode");
    entry.liveNode = TreeText(tree, row + "LiveNode");
    entry.cameraName = TreeText(tree, row + "CameraName");
    entry.positionName = TreeText(tree, row + "PositionName");
    entry.alarmString = TreeText(tree, row + "AlarmString");
    entry.pan = tree.GetLong(row + "Pan");
    entry.tilt = tree.GetLong(row + "Tilt");
    entry.zoom = tree.GetLong(row + "Zoom");
    entry.postRecTime = tree.GetLong(row + "PostAlarmRecTime");
    entry.preRecTime = tree.GetLong(row + "PreAlarmRecTime");
    entry.localTime = ConvertTimeText(TreeText(tree, row + "LocalTime"), kTimeLocalStandard, kTimeLocal, false);
    alarms_.push_back(std::move(entry));
    child = tree.GetNextChildId(child);
  }
  // Fewer rows than announced make the whole result unreadable: with 3 announced and 2 found the
  // vector holds 3 entries instead of 4. The sign is tested before the cast to an unsigned size.
  return n >= 0 && alarms_.size() == static_cast<size_t>(n) + 1 ? 0 : kSearchUnreadable;
}

int32_t CMSearchMngWnd::Message(TuvoMessage& message, int32_t tag) {
  if (tag != kSearchTag) return kMessageNoReply;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kSearchTagMessage)) {
    MutexLock errorGuard(errorLock_);
    // sink_ may only be used under lock_, so the failure goes out through the separately locked
    // copy.
    if (errorOut_) errorOut_(0, kSearchMutex);
    return kMessageNoReply;
  }
  UtilValues values(0, kValuesTree, kMakeShared);
  message.GetValues(values);
  if (TreeText(values, "/interface") != "control.database" || TreeText(values, "/param/command") != "select") {
    return kMessageNoReply;
  }
  const std::string command = TreeText(values, "/command");
  if (command != "OK.EXECUTE" && command != "ERROR.EXECUTE") return kMessageNoReply;
  // False once the search was stopped, timed out or already answered, so a late answer is dropped.
  const bool open = started_ && kind_ != 0;
  // An answer to an earlier search is not ours: it must not end this one.
  if (!open || TreeText(values, "/param/QueryID") != queryId_) return kMessageNoReply;
  // Whatever the answer, the watch ends here: the result event says how.
  kind_ = 0;
  // The callback runs with lock_ held, so it must not wait for another thread that needs this
  // manager.
  const auto raise = [this](int32_t count) TUVO_REQUIRES(lock_) {
    if (sink_.alarmResult) sink_.alarmResult(count);
  };
  if (command == "ERROR.EXECUTE") {
    EndSearchLocked();
    raise(kSearchUnreadable);
    return kMessageNoReply;
  }
  const int32_t n = values.GetLong("/param/NumOfResult");
  if (n <= 0) {
    // The filler alone marks an answered search without hits; started_ stays set, so the count can
    // still be asked for and is 0.
    alarms_.assign(1, Entry{});
    raise(0);
    return kMessageNoReply;
  }
  BaseMemoryBlock block = message.GetData();
  UtilValues tree(0, kValuesTree, kMakeShared);
  UtilValuesIOXML io;
  const bool loaded = io.LoadMemory(tree, block);
  if (loaded && log_.GetLevel() == kLogTrace) tree.TraceMember(log_, BaseString("comment"));
  if (!loaded || ParseResult(tree) != 0) {
    // A failed parse may have stored some rows, so they are cleared before the status is raised.
    EndSearchLocked();
    raise(kSearchUnreadable);
    return kMessageNoReply;
  }
  raise(static_cast<int32_t>(alarms_.size()) - 1);
  return kMessageNoReply;
}

}  // namespace tuvo::controls
