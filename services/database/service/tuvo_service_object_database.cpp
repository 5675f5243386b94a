/*
 * Takes database requests from sessions, refuses at once those it cannot or may not serve, and
 * queues the rest for thread A, which runs them one at a time and sends the answers out through
 * the session list. A request message is turned into its own answer in place, so the session
 * number has to be carried over for the reply to find its way. Thread B watches for the daily
 * maintenance and puts it into the same queue as a request without a session. The database
 * connection has no lock of its own: it relies on thread A being its only user until end() has
 * ended both threads.
 */
#include "services/database/service/tuvo_service_object_database.h"

#include <filesystem>
#include <vector>

#include "framework/base/system/util_system_info.h"
#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/object/program_identity.h"
#include "framework/base/time/base_time.h"
#include "platform/clock/clock.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/server/installation_peer.h"
#include "framework/session/server/tuvo_server_session_base.h"
#include "framework/values/config/config_file_io.h"
#include "framework/values/tree/util_values_io.h"
#include "framework/values/tree/values_limits.h"
#include "platform/folders/folders.h"
#include "platform/registry/registry.h"
#include "services/database/service/database_values.h"
#include "services/database/store/alarm_search_result.h"

namespace tuvo::database {
namespace {

// Handed to LockOrReport to tell who wanted the object lock. kTagCheck serves both the periodic
// check and the loading of the last maintenance date at init.
enum Tag : int32_t { kTagRecv = 0, kTagMessage = 1, kTagAdd = 2, kTagDelete = 3, kTagCheck = 4, kTagMaintain = 5 };

constexpr int32_t kEventKind = 4;  // records the logger also hands to the event log

// A long parameter; a client that quoted the number sends it as text, which
// counts when it is a whole decimal number. -1 when missing.
int64_t LongParam(const UtilValues& values, const char* path) {
  bool ok = true;
  const int32_t value = values.GetLong(PathText(path), ok);
  if (ok) return value;
  const std::string text = Text(values, path);
  const size_t digits = text.starts_with("-") ? 1 : 0;
  // Eleven characters are enough for "-2147483648", the longest 32-bit number. An empty text, a
  // lone "-", "+5" and "4.5" all give -1, so a caller cannot tell them from a missing parameter or
  // from a real -1.
  if (text.size() <= digits || text.size() > 11 || text.find_first_not_of("0123456789", digits) != std::string::npos) {
    return -1;
  }
  return values::ParseDecimal(text);
}

UtilTypedValue TextValue(const std::string& text) { return UtilTypedValue(text.c_str(), 0, kMakeOwning); }
UtilTypedValue LongValue(int32_t value) { return UtilTypedValue(value, 0, kMakeOwning); }

// "EXECUTE.insert" and the like for the three commands, else the command.
std::string CommandKey(const UtilValues& values) {
  const std::string command = Text(values, "/command");
  if (command != "EXECUTE") return command;
  const std::string word = Text(values, "/param/command");
  if (word == "insert" || word == "select" || word == "maintenance") return command + "." + word;
  // An EXECUTE with another word keeps the bare key. It still begins with EXECUTE, so Recv queues
  // it, but no branch of ExecuteMessage runs for it.
  return command;
}

// The answer's values: interface, session of the request, command word.
UtilValues Answer(const UtilValues& request, const char* word, bool ok) {
  UtilValues answer(0, 0, kMakeShared);
  answer.PutValue(PathText("/command"), TextValue(ok ? "OK.EXECUTE" : "ERROR.EXECUTE"));
  answer.PutValue(PathText("/interface"), TextValue(TuvoServiceObjectDatabase::kInterface));
  // Kept as it came: the transport writes it as text.
  const UtilTypedValue session = request.GetValue(PathText("/header/session"));
  // ReplyMessage looks for the session in the answer, not in the request: without this value the
  // answer would be sent to nobody.
  if (session.IsValid()) answer.PutValue(PathText("/header/session"), session);
  answer.PutValue(PathText("/param/command"), TextValue(word));
  return answer;
}

// The answer to START or STOP (`key` begins with the word).
UtilValues StartStopAnswer(const std::string& key, bool ok) {
  const std::string word = key.starts_with("START") ? "START" : "STOP";
  // Carries no session, unlike Answer: Recv hands this message straight back to its caller, and it
  // never passes through ReplyMessage.
  UtilValues answer(0, 0, kMakeShared);
  answer.PutValue(PathText("/command"), TextValue((ok ? "OK." : "ERROR.") + word));
  answer.PutValue(PathText("/interface"), TextValue(TuvoServiceObjectDatabase::kInterface));
  return answer;
}

// The session number of a request; -1 when it carries none (the service's
// own requests).
int32_t SessionOf(const UtilValues& values) {
  bool ok = true;
  const int32_t number = values.GetLong(PathText("/header/session"), ok);
  if (ok) return number;
  const std::string text = Text(values, "/header/session");
  // Ten characters at most keep std::stoll within 64 bits, and the clamp below brings the rest
  // into range: "4294967295" becomes 2147483647. A text such as "-5" is not all digits and gives
  // -1.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10) return -1;
  return static_cast<int32_t>(std::min<int64_t>(std::stoll(text), INT32_MAX));
}

LocalDateTime LocalStandardNow() {
  BaseTime now(0, 0, kMakeOwning);
  return LocalDateTime{now.GetYear(), now.GetMonth(), now.GetDay(), now.GetHour(), now.GetMinute(), now.GetSecond()};
}

}  // namespace

TuvoServiceObjectDatabase::TuvoServiceObjectDatabase(int32_t number) : TuvoServiceObject(ImplementationRole{}) {
  log_.SetName(BaseString(kClassName));
  // Number 0 makes the prototype, which has neither settings nor running threads. Its destructor
  // calls end() all the same, so end() also runs on objects that init never set up.
  if (number != 0) init(number);
}

TuvoServiceObjectDatabase::~TuvoServiceObjectDatabase() { end(); }

bool TuvoServiceObjectDatabase::init(int32_t number) {
  if (number == 0) return false;
  number_ = number;
  // Must be cleared before thread A starts, for ProcessQueue leaves its loop as soon as it sees
  // the flag.
  ending_ = false;
  UtilValues active = TuvoServiceObjectManager(0).GetActivePropertyInstance();
  if (!active.IsValid()) log_.Fatal(0, BaseString(kClassName), BaseString("GetActivePropertyInstance"));
  // Both threads read the settings without a lock, so they have to be complete before the first
  // Start below.
  settings_ = ReadDatabaseSettings(active, UtilSystemInfo(0).GetDataPath().Str());
  // Comes before the start of thread B, whose check compares the present time with this date.
  LoadLastMaintenance();
  threadA_->Start(kCodeOpen, false, 0, 0);
  {
    UniqueMutexLock guard(stateLock_);
    // OpenDB sets openAttempted_ on failure as well as on success, so a database that cannot be
    // opened does not cost the whole wait. The condition also covers an attempt that ended before
    // the wait began. When the time runs out, init goes on with the state still kOpening.
    Clock::WaitFor(opened_, guard.Native(), kOpenWaitMs,
                   [this]() TUVO_REQUIRES(stateLock_) { return openAttempted_; });
  }
  threadB_->Start(kCodeMaintenanceCheck, true, kCheckIntervalMs, 0);
  threadA_->Start(kCodeProcess, true, kProcessIntervalMs, kProcessIntervalMs);
  return true;
}

bool TuvoServiceObjectDatabase::end() {
  {
    MutexLock guard(pauseLock_);
    // Set under pauseLock_ although it is atomic: otherwise thread A could find it false, miss the
    // notify that comes before it sleeps, and sit out the whole pause.
    ending_ = true;
  }
  pauseWake_.notify_all();
  // Thread B ends first, so that it cannot queue a maintenance request after thread A has gone.
  threadB_.End();
  threadA_.End();
  size_t left = 0;
  {
    MutexLock guard(queueLock_);
    left = queue_.Size();
  }
  if (left > 0) {
    log_.Warn(0, BaseString("TuvoServiceObjectDatabase::end"), BaseString("requests not processed at stop"),
              static_cast<int32_t>(left));
  }
  // Only now may this thread touch the connection, as thread A has ended. When end() runs again
  // from the destructor, a database already closed is passed over.
  if (db_.IsOpen()) {
    if (db_.Close()) {
      log_.Info(0, BaseString("TuvoServiceObjectDatabase::end"), BaseString("dbFileClose"));
    } else {
      log_.Warn(0, BaseString("/string/service/database/dbCloseError"), BaseString("dbFileCloseError"), 0,
                BaseString(""), kEventKind);
    }
  }
  return true;
}

// --- requests ----------------------------------------------------------------

int32_t TuvoServiceObjectDatabase::Recv(TuvoMessage& message, int32_t /*argument*/) {
  UtilValues values = message.GetValues();
  const std::string key = CommandKey(values);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagRecv)) {
    // Refused, never left unanswered: a client pairs answers with its
    // requests by their order.
    if (key.starts_with("EXECUTE")) {
      Refuse(message, key);
    } else if (key.starts_with("START") || key.starts_with("STOP")) {
      message.SetValues(StartStopAnswer(key, false));
    }
    return kMessageReplyError;
  }
  if (key.starts_with("EXECUTE")) {
    if (RefuseWhileClosed(message, key)) return kMessageReplyError;
    // Only the two words that change the database depend on the peer; a select is queued whoever
    // sent it. PeerOf takes sessionLock_ while lock_ is held, the same order as in AddSession and
    // DeleteSession, and the reverse order elsewhere could deadlock.
    if ((key == "EXECUTE.insert" || key == "EXECUTE.maintenance") &&
        !IsInstallationPeer(PeerOf(values.GetValue(PathText("/header/session")).GetLong()))) {
      // Alarms come from the installation's own services: forged ones from
      // elsewhere, and floods that held real alarms back, are refused.
      RefuseForeign(message, key);
      return kMessageReplyError;
    }
    Enqueue(message);
    // Comes after Enqueue, so that the run it asks for finds the request in the queue.
    threadA_->Restart(true, kCodeProcess, -1);
    // The answer comes later from thread A, through ReplyMessage.
    return kMessageNoReply;
  }
  if (key.starts_with("START") || key.starts_with("STOP")) {
    message.SetValues(StartStopAnswer(key, true));
    return kMessageReply;
  }
  return kMessageReplyError;
}

bool TuvoServiceObjectDatabase::RefuseWhileClosed(TuvoMessage& message, const std::string& key) {
  {
    MutexLock guard(stateLock_);
    // kOpening is let through as well: requests that arrive during the first attempt wait in the
    // queue for its outcome. InsertDB and SelectDB therefore check the connection again.
    if (state_ != OpenState::kClosed) return false;
  }
  // Other EXECUTE words change nothing and keep their place in the queue.
  if (key != "EXECUTE.insert" && key != "EXECUTE.select" && key != "EXECUTE.maintenance") return false;
  Refuse(message, key);
  return true;
}

void TuvoServiceObjectDatabase::Refuse(TuvoMessage& message, const std::string& key) {
  UtilValues values = message.GetValues();
  const std::string word = Text(values, "/param/command");
  UtilValues answer = Answer(values, word.c_str(), false);
  // The request names its query strQueryID and the answer QueryID. Both are read from `values`,
  // before SetValues replaces what the message holds.
  if (key == "EXECUTE.select") answer.PutValue(PathText("/param/QueryID"), TextValue(Text(values, "/param/strQueryID")));
  message.SetValues(answer);
}

void TuvoServiceObjectDatabase::Enqueue(TuvoMessage& message) {
  // The session reuses its message once Recv returns: the queue keeps a
  // copy of the request's values.
  TuvoMessage copy(0, 0, kMakeShared);
  copy.SetValues(UtilValues(message.GetValues(), kCopyDeep));
  Queue(copy);
}

void TuvoServiceObjectDatabase::Queue(TuvoMessage& request) {
  int64_t droppedCount = 0;
  // Made, never assigned: a message handle's assignment copies the values.
  std::optional<TuvoMessage> dropped = [&] {
    // The lock covers only the push and the count. The record and the reply to the pushed-out
    // request follow without it, so a slow send holds up neither thread A nor other users of the
    // queue.
    MutexLock guard(queueLock_);
    std::optional<TuvoMessage> out = queue_.Push(SessionOf(request.GetValues()), request);
    // Counts over the whole life of the object, so the record below shows a running total and not
    // the losses since the last one.
    if (out) droppedCount = ++dropped_;
    return out;
  }();
  if (!dropped) return;
  log_.Warn(0, BaseString(kClassName), BaseString("request queue full, oldest request refused"),
            static_cast<int32_t>(std::min<int64_t>(droppedCount, INT32_MAX)));
  UtilValues values = dropped->GetValues();
  // Only the command changes; the session header stays in place, and ReplyMessage needs it. No
  // SetValues follows, so this relies on GetValues giving a handle to the message's own values.
  values.PutValue(PathText("/command"), TextValue("ERROR.EXECUTE"));
  ReplyMessage(*dropped);
}

int32_t TuvoServiceObjectDatabase::Message(TuvoMessage& /*message*/, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagMessage)) return 0;
  // Does no work with the message: 1 tells only that the object lock could be had, 0 that it could
  // not.
  return 1;
}

bool TuvoServiceObjectDatabase::AddSession(int32_t number, UtilLockedObject& session, const BaseString& /*name*/) {
  return AddSession(number, session, kSessionKindControl);
}

bool TuvoServiceObjectDatabase::AddSession(int32_t number, UtilLockedObject& session, int32_t /*kind*/) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagAdd)) return false;
  auto* server = dynamic_cast<TuvoServerSessionBase*>(&session);
  TuvoTransportSocket socket = server != nullptr ? server->GetSocket() : TuvoTransportSocket();
  // When the list does not take the session, the address on record for this number stays as it
  // was.
  if (!sessions_.Add(number, session)) return false;
  MutexLock guard(sessionLock_);
  // A session of this process without a connection (none of the network's)
  // counts as a local one.
  peers_[number] = server == nullptr ? std::string("127.0.0.1")
                                     : (socket.HasImplementation() ? socket.GetPeerAddress() : std::string());
  return true;
}

std::string TuvoServiceObjectDatabase::PeerOf(int64_t number) {
  MutexLock guard(sessionLock_);
  const auto found = peers_.find(static_cast<int32_t>(number));
  // Returned as a copy, since DeleteSession may erase the entry once the lock is released. A
  // session that is not on record gives an empty address.
  return found != peers_.end() ? found->second : std::string();
}

void TuvoServiceObjectDatabase::RefuseForeign(TuvoMessage& message, const std::string& key) {
  Refuse(message, key);
  MutexLock guard(queueLock_);
  ++foreignRefused_;
  const int64_t now = Clock::TickMs();
  // At most one record per kForeignReportMs. The first refusal is logged with count 1, since the
  // last report starts far in the past; three more within 10 s are only counted, and the next one
  // after that logs 4.
  if (now - foreignLoggedMs_ < kForeignReportMs) return;
  log_.Warn(kTagRecv, BaseString(kClassName), BaseString("insert or maintenance from outside the installation refused"),
            static_cast<int32_t>(std::min<int64_t>(foreignRefused_, INT32_MAX)));
  foreignRefused_ = 0;
  foreignLoggedMs_ = now;
}

bool TuvoServiceObjectDatabase::DeleteSession(int32_t number) {
  BaseMutexLock lock(lock_);
  if (!LockToLeaveOrReport(lock, lock_, log_, kTagDelete)) return false;
  const bool known = sessions_.Delete(number);
  MutexLock guard(sessionLock_);
  // Erased even when the list did not know the number, so PeerOf gives an empty address until
  // AddSession records a new one.
  peers_.erase(number);
  return known;
}

// --- thread A ------------------------------------------------------------------

bool TuvoServiceObjectDatabase::ThreadCall(int32_t code) {
  // Both threads call in here and the code alone decides the work. kCodeOpen and kCodeProcess must
  // be given to thread A only, because they use the connection.
  switch (code) {
    case kCodeOpen: OpenDB(true); return true;
    case kCodeProcess: ProcessQueue(); return true;
    case kCodeMaintenanceCheck: CheckMaintenance(); return true;
    case kCodeNothing: return true;
    default: return false;
  }
}

void TuvoServiceObjectDatabase::OpenDB(bool first) {
  std::string error;
  bool opened = platform::EnsureFolder(std::filesystem::path(settings_.Path()).parent_path());
  if (!opened) error = "folder cannot be made";
  opened = opened && db_.Open(settings_.Path(), error);
  OpenState before = OpenState::kOpening;
  {
    MutexLock guard(stateLock_);
    // The earlier state is kept to tell a fresh failure from a repeated one when the record is
    // written below.
    before = state_;
    state_ = opened ? OpenState::kOpen : OpenState::kClosed;
    openAttempted_ = true;
  }
  opened_.notify_all();
  if (opened) {
    log_.Info(0, BaseString("TuvoServiceObjectDatabase::OpenDB"), BaseString("dbFileOpen"));
  } else if (first || before != OpenState::kClosed) {
    // Retries repeat the record only at DEBUG: one failure, one event.
    log_.Warn(0, BaseString("/string/service/database/dbOpenError"), BaseString("dbFileOpenError"), 0,
              BaseString(settings_.Path() + ": " + error), kEventKind);
  } else {
    log_.Debug(0, BaseString("TuvoServiceObjectDatabase::OpenDB"), BaseString("dbFileOpenError " + error));
  }
}

void TuvoServiceObjectDatabase::ProcessQueue() {
  // Runs even with nothing queued. While the state is kClosed, Recv refuses insert, select and
  // maintenance, so no request of these would lead to a new attempt; the periodic call does.
  if (!db_.IsOpen()) OpenDB(false);
  while (!ending_) {
    TuvoMessage message;
    {
      MutexLock guard(queueLock_);
      std::optional<TuvoMessage> next = queue_.Pop();
      if (!next) return;
      // Share and not assignment, which would copy the values.
      message.Share(*next);
    }
    // Runs without queueLock_, so that Recv can go on queueing during a long select or
    // maintenance.
    ExecuteMessage(message);
    ReplyMessage(message);
    {
      MutexLock guard(queueLock_);
      // No pause after the last request, so a lone one costs none. Twenty waiting requests with no
      // newcomers take 19 pauses, 950 ms beside the work itself.
      if (queue_.Empty()) return;
    }
    // A fixed pause after every answered request, not an event to wait
    // for: the pace at which the alarm database has always worked off its
    // queue. Only a stop cuts it short.
    UniqueMutexLock guard(pauseLock_);
    Clock::WaitFor(pauseWake_, guard.Native(), kPauseBetweenRequestsMs, [this] { return ending_.load(); });
  }
}

void TuvoServiceObjectDatabase::ExecuteMessage(TuvoMessage& message) {
  const std::string key = CommandKey(message.GetValues());
  if (key == "EXECUTE.insert") {
    InsertDB(message);
  } else if (key == "EXECUTE.select") {
    SelectDB(message);
  } else if (key == "EXECUTE.maintenance") {
    LocalDateTime last;
    {
      // The date is copied so that the lock is free again while MaintenanceDB deletes and
      // compacts: Recv needs the same lock for every request.
      BaseMutexLock lock(lock_);
      if (!LockOrReport(lock, lock_, log_, kTagMaintain)) return;
      last = lastMaintenance_;
    }
    MaintenanceDB(last);
  }
}

void TuvoServiceObjectDatabase::ReplyMessage(TuvoMessage& message) {
  const int32_t session = SessionOf(message.GetValues());
  if (session < 0) return;  // the service's own requests get no answer
  sessions_.SendTo(session, message);
}

void TuvoServiceObjectDatabase::InsertDB(TuvoMessage& message) {
  UtilValues values = message.GetValues();
  AlarmRecord record;
  record.alarmNode = Text(values, "/param/AlarmNode");
  record.liveNode = Text(values, "/param/LiveNode");
  record.utcTime = Text(values, "/param/UTCTime");
  record.localTime = Text(values, "/param/LocalTime");
  record.cameraName = Text(values, "/param/CameraName");
  record.positionName = Text(values, "/param/PositionName");
  record.alarmString = Text(values, "/param/AlarmString");
  record.pan = LongParam(values, "/param/Pan");
  record.tilt = LongParam(values, "/param/Tilt");
  record.zoom = LongParam(values, "/param/Zoom");
  record.preAlarmRecTime = LongParam(values, "/param/PreAlarmRecTime");
  record.postAlarmRecTime = LongParam(values, "/param/PostAlarmRecTime");
  std::string error;
  // The open may have failed after Recv queued the request. Then `error` stays empty, and the
  // client still gets ERROR.EXECUTE.
  const bool ok = db_.IsOpen() && db_.Insert(record, error);
  if (!ok) log_.Warn(0, BaseString("TuvoServiceObjectDatabase::InsertDB"), BaseString("insert error " + error));
  message.SetValues(Answer(values, "insert", ok));
}

void TuvoServiceObjectDatabase::SelectDB(TuvoMessage& message) {
  UtilValues values = message.GetValues();
  AlarmSearch search;
  search.queryId = Text(values, "/param/strQueryID");
  search.startTime = Text(values, "/param/strStartTime");
  search.endTime = Text(values, "/param/strEndTime");
  search.searchOrigin = Text(values, "/param/strSearchOrigin");
  search.liveNode = Text(values, "/param/strLiveNode");
  search.alarmNode = Text(values, "/param/strAlarmNode");
  search.alarmString = Text(values, "/param/strAlarmString");
  search.sortDirection = Text(values, "/param/strSortDirectionOfResult");
  // A missing, unreadable or negative limit becomes 0. kMaxResultRows is passed to Select
  // separately and does not depend on what the client asked for.
  search.responseLimit = std::max<int64_t>(LongParam(values, "/param/longResponseLimit"), 0);

  // Prepared before the search because three exits below send it. Those reached after the rows
  // were found add their number and a data length of 0.
  UtilValues failed = Answer(values, "select", false);
  failed.PutValue(PathText("/param/QueryID"), TextValue(search.queryId));
  std::vector<AlarmRow> rows;
  std::string error;
  const SearchStatus status =
      db_.IsOpen() ? db_.Select(search, kMaxResultRows, rows, error) : SearchStatus::kFailed;
  if (status != SearchStatus::kOk) {
    log_.Warn(0, BaseString("TuvoServiceObjectDatabase::SelectDB"),
              BaseString(status == SearchStatus::kTooManyRows ? "select result beyond the row limit"
                                                              : "select error " + error),
              static_cast<int32_t>(kMaxResultRows));
    message.SetValues(failed);
    return;
  }
  UtilValues document = MakeResultDocument(search.queryId, rows);
  std::string bytes;
  UtilValuesIO io(0, 0, kMakeOwning);
  // The order matters: a result over the limit stops the chain before the file is written. Exactly
  // 4194304 bytes still pass, one more does not.
  const bool written = io.SaveMemory(document, bytes, true) && bytes.size() <= kMaxResultBytes &&
                       WriteFileAtomically(settings_.ResultPath(), bytes);
  if (!written) {
    // An older result must never pass for this one.
    std::error_code ec;
    std::filesystem::remove(settings_.ResultPath(), ec);
    log_.Warn(0, BaseString("TuvoServiceObjectDatabase::SelectDB"),
              BaseString(bytes.size() > kMaxResultBytes ? "select result beyond the byte limit"
                                                        : "select result not written"),
              static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX)));
    failed.PutValue(PathText("/param/NumOfResult"), LongValue(static_cast<int32_t>(rows.size())));
    failed.PutValue(PathText("/data/length"), LongValue(0));
    message.SetValues(failed);
    return;
  }
  BaseMemoryBlock payload = SharedBlockOf(bytes);
  // The result file is already written here, but without a block there is nothing to send, so the
  // client gets the failed answer.
  if (!payload.HasImplementation()) {
    failed.PutValue(PathText("/param/NumOfResult"), LongValue(static_cast<int32_t>(rows.size())));
    failed.PutValue(PathText("/data/length"), LongValue(0));
    message.SetValues(failed);
    return;
  }
  UtilValues answer = Answer(values, "select", true);
  answer.PutValue(PathText("/param/NumOfResult"), LongValue(static_cast<int32_t>(rows.size())));
  answer.PutValue(PathText("/param/QueryID"), TextValue(search.queryId));
  // Must agree with the payload set below; both come from `bytes`. The cast cannot overflow, as
  // the size was checked against kMaxResultBytes.
  answer.PutValue(PathText("/data/length"), LongValue(static_cast<int32_t>(bytes.size())));
  message.SetValues(answer);
  message.SetData(payload);
}

// --- maintenance -------------------------------------------------------------

void TuvoServiceObjectDatabase::CheckMaintenance() {
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagCheck)) return;
    const LocalDateTime now = LocalStandardNow();
    if (!MaintenanceDue(now, lastMaintenance_, settings_.maintenanceHour, settings_.maintenanceMinute)) return;
    // Records the planned time, not the present one: a check at 03:07 for a plan of 02:30 stores
    // 02:30:00 of that day. It is stored before the run, so the checks that follow while the
    // request waits already compare with the new date.
    lastMaintenance_ = LocalDateTime{now.year, now.month, now.day, settings_.maintenanceHour,
                                     settings_.maintenanceMinute, 0};
    SaveLastMaintenance();
  }
  // Queued only once the lock is free: the run takes the lock for the day
  // just recorded, and a run that waited behind this check (saving to the
  // settings store can be slow) could give up on the lock and be lost.
  TuvoMessage request(0, 0, kMakeShared);
  // Without a session header SessionOf gives -1: the request waits in a lane of its own and is not
  // answered. It also goes past the checks in Recv, as Queue is called directly.
  UtilValues values(0, 0, kMakeShared);
  values.PutValue(PathText("/interface"), TextValue(kInterface));
  values.PutValue(PathText("/command"), TextValue("EXECUTE"));
  values.PutValue(PathText("/param/command"), TextValue("maintenance"));
  request.SetValues(values);
  // Thread A takes it at its next period.
  Queue(request);
}

void TuvoServiceObjectDatabase::MaintenanceDB(const LocalDateTime& last) {
  log_.Info(0, BaseString("TuvoServiceObjectDatabase.MaintenanceDB"), BaseString("dbMaintnance Start"));
  std::string error;
  // The cut-off counts back from the recorded time, not from the moment of the run, so a long wait
  // in the queue does not change which rows go. With the database closed, `error` is empty in the
  // record.
  if (!db_.IsOpen() || !db_.DeleteUpTo(CutOffText(last, settings_.savePeriodDays), error)) {
    log_.Warn(0, BaseString("/string/service/database/dbMainteError"), BaseString("dbMaintnanceError(Delete)"), 0,
              BaseString(error), kEventKind);
    return;
  }
  // Comes after the delete, since VACUUM in SQLite rewrites the file without the pages that the
  // deletion freed. If it fails, the rows are deleted all the same.
  if (!db_.Compact(error)) {
    log_.Warn(0, BaseString("/string/service/database/dbMainteError"), BaseString("dbMaintnanceError(Vacuum)"), 0,
              BaseString(error), kEventKind);
    return;
  }
  log_.Info(0, BaseString("TuvoServiceObjectDatabase.MaintenanceDB"), BaseString("dbMaintnance End"));
}

void TuvoServiceObjectDatabase::LoadLastMaintenance() {
  std::vector<uint8_t> bytes;
  // Stays 0 when nothing is stored. As an OLE date that is 30 December 1899, so the last
  // maintenance then lies far in the past.
  double days = 0.0;
  if (platform::GetBinary(ProgramSettingsKey(), kLastMaintenanceValue, bytes).ok()) {
    days = OleDateFromBytes(bytes.data(), bytes.size());
  }
  // Taken only after the settings store was read, which can be slow. If the lock cannot be had,
  // lastMaintenance_ keeps its initial value.
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagCheck)) return;
  lastMaintenance_ = FromOleDate(days);
}

void TuvoServiceObjectDatabase::SaveLastMaintenance() {
  const auto bytes = OleDateBytes(ToOleDate(lastMaintenance_));
  const platform::RegistryStatus status = platform::SetBinary(ProgramSettingsKey(), kLastMaintenanceValue, bytes);
  // A failed save does not undo the date in memory, which goes on serving the checks of this run;
  // only the next init would read the older one.
  if (!status.ok()) log_.Debug(0, BaseString(kClassName), BaseString("last maintenance not saved " + status.message));
}

}  // namespace tuvo::database
