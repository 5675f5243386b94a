/*
 * Serves one I/O module to its sessions: it loads the module's settings, answers START, STOP, SET
 * and GET, and polls the module for alarms while a session uses the "control.event" interface.
 * Start ends the earlier run and then fills the link, the alarm table and the check interval from
 * the settings. A request finds its session's channel under the object lock, which is released
 * before the link talks to the module. The poll counts the levels per alarm channel and pushes a
 * REPORT to the sessions listening there. Where the poll lock and the object lock are both held,
 * the poll lock comes first.
 */
#include "services/com-adam/service/com_adam_unit_service_object.h"

#include <cstdlib>
#include <vector>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/time/base_time.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/server/request_values.h"
#include "framework/values/message/tuvo_message.h"
#include "services/com-adam/service/adam_values.h"

namespace tuvo::adam {
namespace {

enum UnitObjectTag : int32_t {
  kTagRecv = 1,
  kTagAdd = 2,
  kTagDelete = 3,
  kTagSetValue = 4,
  kTagRaise = 5,
  kTagStartStop = 6,
  kTagPoll = 7,
  kTagLook = 8,
  kTagSettings = 9,
};

UtilTypedValue Text(const std::string& text) { return UtilTypedValue(text.c_str(), 0, kMakeOwning); }

// The number between the third "[" of a node text and the "]" after it
// ("tuvo.com.adam-6050[0]/unit[1]/ch[5]" gives 5); -1 without one.
int32_t ChannelOf(const std::string& node) {
  size_t at = std::string::npos;
  for (int32_t i = 0, from = 0; i < 3; ++i, from = static_cast<int32_t>(at) + 1) {
    // Each turn searches just behind the bracket found before, so the third turn stops at the
    // channel's. A bare unit node such as "a[0]/unit[1]" has only two and gives -1.
    at = node.find('[', static_cast<size_t>(from));
    if (at == std::string::npos) return -1;
  }
  const size_t close = node.find(']', at);
  if (close == std::string::npos || close == at + 1) return -1;
  const std::string digits = node.substr(at + 1, close - at - 1);
  char* end = nullptr;
  const long channel = std::strtol(digits.c_str(), &end, 10);
  // The whole text between the brackets has to be a number: "5x" gives -1, and so does a number
  // above 0x7FFF. Whether the module has such a channel is checked later, in Set and Get.
  return (end != nullptr && *end == '\0' && channel >= -1 && channel <= 0x7FFF) ? static_cast<int32_t>(channel) : -1;
}

// A client's "/param/value": a number, or a numeric text.
std::optional<int32_t> NumberParam(const UtilValues& values, const char* path) {
  if (const auto number = LongValue(values, path)) return number;
  const auto text = TextValue(values, path);
  // An empty text has to be turned away here: strtol would make it 0 with nothing left over, and
  // it would pass as a number.
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text->c_str(), &end, 10);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return static_cast<int32_t>(value);
}

// Writes the outcome into the values it is given: the command "GET" becomes "OK.GET" or
// "ERROR.GET", and a failure adds its cause when there is one. The number returned is the kind of
// reply for the caller of Recv.
int32_t Reply(UtilValues& values, const std::string& command, bool ok, const std::string& cause = "") {
  values.PutValue(PathText("/command"), Text((ok ? "OK." : "ERROR.") + command));
  if (!ok && !cause.empty()) values.PutValue(PathText("/param/cause"), Text(cause));
  return ok ? kMessageReply : kMessageReplyError;
}

}  // namespace

ComAdamUnitServiceObject::ComAdamUnitServiceObject(int32_t node) : TuvoServiceObject(ImplementationRole{}) {
  log_.SetName(BaseString(kClassName));
  // A node of 0 or below is kept as 0, for which init succeeds without reading any settings.
  node_ = node > 0 ? node : 0;
  thread_.SetTarget(this, kClassName);
}

ComAdamUnitServiceObject::~ComAdamUnitServiceObject() {
  // The thread calls into this object and its link, so it has to exit before the link is closed
  // and the members go.
  thread_.Exit();
  link_.SetPolling(false);
  link_.Disconnect(true);
}

// --- settings ---------------------------------------------------------------------

bool ComAdamUnitServiceObject::Start() {
  int32_t node = 0;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagStartStop)) return false;
    // The node is copied out because end and init take the object lock themselves, and end waits
    // for a running poll, which needs that lock too.
    node = node_;
  }
  end();  // a Start after a Stop (or a second Start) begins anew
  return init(node);
}

bool ComAdamUnitServiceObject::Stop() {
  end();
  return true;
}

bool ComAdamUnitServiceObject::init(int32_t node) {
  if (node <= 0) return true;
  std::string serviceName;
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagStartStop)) return false;
    serviceName = serviceName_;
  }
  // The name comes in through SetValue before Start; without it the start fails here, before the
  // settings are looked at.
  if (serviceName.empty()) return false;
  UtilValues active = TuvoServiceObjectManager(0).GetActivePropertyInstance();
  if (!active.IsValid()) {
    log_.Fatal(0, BaseString(kClassName), BaseString("GetActivePropertyInstance"));
    return false;
  }
  // The tree stays locked for the whole read, since ReadSettings works with node ids and text
  // pointers taken from it.
  if (!active.Lock(kTagSettings)) return false;
  ReadSettings(active, node);
  active.Unlock(kTagSettings);
  return true;
}

// Replaces a setting that is missing or unreadable by a fallback and logs it, so a module with
// incomplete settings still starts. The object lock is taken only at the end, for the two values
// that belong to it; the link and the alarm table have locks of their own.
void ComAdamUnitServiceObject::ReadSettings(const UtilValues& active, int32_t node) {
  const BaseString subject(kClassName);
  auto readLong = [&](const char* key, int32_t fallback) {
    const int32_t id = active.GetId(node, PathText(key));
    bool ok = id >= 0;
    const int32_t value = ok ? active.GetLong(id, ok) : fallback;
    if (!ok) log_.Error(0, subject, BaseString(std::string("property read error (") + key + ")"));
    return ok ? value : fallback;
  };
  auto readText = [&](const char* key) {
    const int32_t id = active.GetId(node, PathText(key));
    bool ok = id >= 0;
    const char* text = ok ? active.GetStringPtr(id, ok) : nullptr;
    if (!ok || text == nullptr) {
      log_.Error(0, subject, BaseString(std::string("property read error (") + key + ")"));
      return std::string();
    }
    // The text is copied, so it can be used after the tree is unlocked.
    return std::string(text);
  };
  const int32_t unitId = readLong("id", -1);
  ModuleAddress address;
  address.name = readText("name");
  address.ip = readText("ip");
  readText("password");  // kept by the settings only: Modbus/TCP has no password
  address.port = readLong("port", 502);
  address.timeoutMs = readLong("timeout", kDefaultTimeoutMs);
  if (address.timeoutMs <= 0) {
    // A wait of no length or of a negative one (which waits for ever) could
    // never see a reply, or never end.
    log_.Error(0, subject, BaseString("timeout error"), address.timeoutMs);
    address.timeoutMs = kDefaultTimeoutMs;
  }
  int32_t checkInterval = readLong("checkInterval", kDefaultCheckIntervalMs);
  // The interval is raised to its lower limit before ReadAlarmChannels uses it, so the poll counts
  // are worked out for the interval the thread will really run on.
  if (checkInterval < kShortestCheckIntervalMs) checkInterval = kShortestCheckIntervalMs;
  log_.Debug(0, subject, BaseString("m_unitNum="), unitId);
  log_.Debug(0, subject, BaseString("m_name=" + address.name));
  log_.Debug(0, subject, BaseString("m_ip=" + address.ip));
  log_.Debug(0, subject, BaseString("m_port="), address.port);
  log_.Debug(0, subject, BaseString("m_timeout="), address.timeoutMs);
  log_.Debug(0, subject, BaseString("m_checkInterval="), checkInterval);
  link_.Configure(address);
  ReadAlarmChannels(active, node, checkInterval);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagStartStop)) return;
  unitId_ = unitId;
  checkInterval_ = checkInterval;
}

// Builds the whole alarm table aside and puts it in place under the poll lock, so a poll counts on
// the old table or on the new one but never on a mixture. Counting starts afresh for the listed
// channels, and a channel no longer listed gets a default entry.
void ComAdamUnitServiceObject::ReadAlarmChannels(const UtilValues& active, int32_t node, int32_t checkInterval) {
  const BaseString subject(kClassName);
  std::array<AlarmEntry, kAlarmEntries> alarms{};
  const int32_t list = active.GetId(node, PathText("alarmChList"));
  for (int32_t child = list >= 0 ? active.GetChildId(list, 0) : -1; child >= 0; child = active.GetNextChildId(child)) {
    auto childLong = [&](const char* key, bool& ok) {
      const int32_t id = active.GetId(child, PathText(key));
      ok = id >= 0;
      return ok ? active.GetLong(id, ok) : 0;
    };
    bool ok = false;
    const int32_t channel = childLong("id", ok);
    if (!ok) {
      log_.Error(0, subject, BaseString("property read error (alarmCh/id)"));
      continue;
    }
    // The module has levels for channels 0 to 17 only: a higher id would
    // be counted on a level that does not exist.
    if (channel < 0 || channel >= kChannelCount) {
      log_.Error(0, subject, BaseString("alarmId error"), channel);
      continue;
    }
    const int32_t triggerId = active.GetId(child, PathText("trigger"));
    bool textOk = triggerId >= 0;
    const char* trigger = textOk ? active.GetStringPtr(triggerId, textOk) : nullptr;
    if (!textOk || trigger == nullptr) {
      log_.Error(0, subject, BaseString("property read error (alarmCh/trigger)"));
      trigger = "";
    }
    int32_t minInterval = childLong("minInterval", ok);
    if (!ok) {
      log_.Error(0, subject, BaseString("property read error (alarmCh/minInterval)"));
      minInterval = 0;
    }
    // A channel listed twice takes the values of its last entry, as each one overwrites all three
    // fields.
    AlarmEntry& entry = alarms[static_cast<size_t>(channel)];
    entry.kind = TriggerKind(trigger);
    // The minimum interval is stored as a number of polls, so it holds only for this check
    // interval; a new interval needs the table built again.
    entry.required = RequiredPolls(minInterval, checkInterval);
    entry.counter = AlarmEntry::kStartCounter;
  }
  MutexLock poll(pollLock_);
  alarms_ = alarms;
}

// Ends the polling and closes the connection, for Stop as well as at the beginning of each Start.
// The sessions with their channels and interfaces stay in the maps; the next START, STOP or
// leaving session works the polling out from them again.
void ComAdamUnitServiceObject::end() {
  {
    BaseMutexLock lock(lock_);
    if (LockOrReport(lock, lock_, log_, kTagStartStop)) {
      // A poll still reading the module sees this when it comes back for the object lock, and then
      // gives up before counting.
      polling_ = false;
      enabled_.fill(false);
    }
  }
  // The object lock has to be free from here on: a running poll holds the poll lock while it asks
  // for the object lock, so waiting for the poll lock with the object lock held could block both.
  thread_.Suspend();
  link_.SetPolling(false);
  { MutexLock poll(pollLock_); }  // a poll under way has finished
  // Closed last, when the poll that may have used the connection is over.
  link_.Disconnect(true);
}

// Only stores the value; it takes effect at the next Start, which reads the settings again. A node
// of 0 or below leaves the old one in place, and an unknown name changes nothing but still gives
// true.
bool ComAdamUnitServiceObject::SetValue(const BaseString& name, const UtilTypedValue& value) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagSetValue)) return false;
  const std::string key = name.Str();
  if (key == "serviceName") {
    const char* text = value.GetStringPtr();
    serviceName_ = text != nullptr ? text : "";
  } else if (key == "node") {
    // The manager's restart hands over the module's node in the new settings.
    const int32_t node = value.GetLong();
    if (node > 0) node_ = node;
  }
  return true;
}

UtilTypedValue ComAdamUnitServiceObject::GetValue(const BaseString& name) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagLook)) return UtilTypedValue();
  if (name.Str() == "serviceName") return Text(serviceName_);
  return UtilTypedValue();
}

int32_t ComAdamUnitServiceObject::GetUnitId() {
  BaseMutexLock lock(lock_);
  // The -1 for a lock not obtained is also what ReadSettings stores for a module without a
  // readable id.
  if (!LockOrReport(lock, lock_, log_, kTagLook)) return -1;
  return unitId_;
}

int32_t ComAdamUnitServiceObject::GetCheckInterval() {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagLook)) return -1;
  return checkInterval_;
}

bool ComAdamUnitServiceObject::IsPolling() {
  BaseMutexLock lock(lock_);
  return LockOrReport(lock, lock_, log_, kTagLook) && polling_;
}

AlarmEntry ComAdamUnitServiceObject::GetAlarmEntry(int32_t channel) {
  MutexLock poll(pollLock_);
  return channel >= 0 && channel < kAlarmEntries ? alarms_[static_cast<size_t>(channel)] : AlarmEntry{};
}

// --- sessions ---------------------------------------------------------------------

bool ComAdamUnitServiceObject::AddSession(int32_t number, UtilLockedObject& session,
                                          const BaseString& /*interfaceName*/) {
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagAdd)) return false;
  // The channel and the interface are entered only after the session was accepted, so a refused
  // number changes neither map. Until its START a session has no channel and no interface.
  if (!sessions_.Add(number, session)) return false;
  channels_.emplace(number, -1);
  interfaces_.emplace(number, kNoInterface);
  return true;
}

bool ComAdamUnitServiceObject::DeleteSession(int32_t number) {
  bool ended = false;
  {
    BaseMutexLock lock(lock_);
    if (!LockToLeaveOrReport(lock, lock_, log_, kTagDelete)) return false;
    sessions_.Delete(number);
    channels_.erase(number);
    interfaces_.erase(number);
    // The session's interface has to be erased before this call, or an event session that is
    // leaving would still count and keep the polling on.
    ended = UpdatePollingLocked();
  }
  // Disconnecting waits for the exchange lock, which a running exchange may hold for a while; with
  // the object lock released, other sessions do not wait along with it.
  if (ended) link_.Disconnect(false);
  return true;
}

// Works out which alarm channels are watched and whether polling is needed; it has to be called
// after a change to a session's channel or interface. An event session without a valid channel
// enables no alarm but still keeps the polling going. True means that polling has just ended, and
// the caller then disconnects once it has released the object lock.
bool ComAdamUnitServiceObject::UpdatePollingLocked() {
  enabled_.fill(false);
  bool anyEvent = false;
  for (const auto& [number, type] : interfaces_) {
    if (type != kControlEvent) continue;
    anyEvent = true;
    const auto channel = channels_.find(number);
    if (channel != channels_.end() && channel->second >= 0 && channel->second < kAlarmEntries) {
      enabled_[static_cast<size_t>(channel->second)] = true;
    }
  }
  // Only the step from no event session to the first one starts the thread. A second event session
  // just adds its channel, and the thread ends when the last one is gone.
  if (anyEvent && !polling_) {
    polling_ = true;
    link_.SetPolling(true);
    thread_.Start(0, true, checkInterval_, -1);
    return false;
  }
  if (!anyEvent && polling_) {
    polling_ = false;
    link_.SetPolling(false);
    thread_.Suspend();
    return true;
  }
  return false;
}

// --- requests -----------------------------------------------------------------------

int32_t ComAdamUnitServiceObject::Message(TuvoMessage& /*message*/, int32_t /*argument*/) { return kMessageNoReply; }

int32_t ComAdamUnitServiceObject::Recv(TuvoMessage& message, int32_t /*argument*/) {
  UtilValues values = message.GetValues();
  if (!values.IsValid() || !HasValue(values, "/command")) {
    log_.Error(0, BaseString(kClassName), BaseString("header is blank"));
    // Without a command there is nothing to name in an answer, so none is sent.
    return kMessageNoReply;
  }
  const std::string command = CommandOf(values);
  // A request without a session number goes on as -1, so that its node can be logged, and is then
  // refused as "no session" unless that number is registered.
  const int32_t session = LongValue(values, "/header/session").value_or(-1);
  if (session == -1) {
    log_.Error(0, BaseString(kClassName), BaseString("sessionNum is -1"));
    if (const auto node = TextValue(values, "/param/node")) log_.Error(0, BaseString(kClassName), BaseString("id is " + *node));
  }
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagRecv)) return Reply(values, command, false, "busy");
  if (channels_.count(session) == 0) {
    log_.Error(0, BaseString(kClassName), BaseString("no sessionNum in m_channelMap"), session);
    return Reply(values, command, false, "no session");
  }
  return HandleLocked(command, session, values, lock);
}

// Entered with the object lock held. The lock is passed along so that each path using the link can
// release it first; the refusals inside START return with it held and leave it to the caller's
// guard.
int32_t ComAdamUnitServiceObject::HandleLocked(const std::string& command, int32_t session, UtilValues& values,
                                               BaseMutexLock& lock) {
  const BaseString subject(kClassName);
  if (command == "START") {
    log_.Debug(session, subject, BaseString("START"));
    if (const auto node = TextValue(values, "/param/node")) nodeText_ = *node;
    channels_[session] = ChannelOf(nodeText_);
    const auto type = interfaces_.find(session);
    if (type == interfaces_.end()) {
      log_.Error(0, subject, BaseString("no sessionNum in m_interfaceTypeMap"), session);
      return Reply(values, command, false, "no session");
    }
    const std::string interfaceName = TextValue(values, "/interface").value_or("");
    // The names have to match exactly. A "control" session sends requests only, while
    // "control.event" also gets the alarm reports and makes the module polled.
    type->second = interfaceName == "control" ? kControl : interfaceName == "control.event" ? kControlEvent : kNoInterface;
    if (type->second == kNoInterface) {
      log_.Error(0, subject, BaseString("interface error"));
      return Reply(values, command, false, "interface");
    }
    const bool ended = UpdatePollingLocked();
    lock.Unlock();
    if (ended) link_.Disconnect(false);
    return Reply(values, command, true);
  }
  if (command == "STOP") {
    log_.Debug(session, subject, BaseString("STOP"));
    channels_[session] = -1;  // the interface stays: polling goes on until the session goes
    // With its channel at -1 the session no longer enables an alarm; the alarm stays on only if
    // another event session has the same channel.
    const bool ended = UpdatePollingLocked();
    lock.Unlock();
    if (ended) link_.Disconnect(false);
    return Reply(values, command, true);
  }
  // Copied while the lock is held, as another request may change the map once it is released. Recv
  // has checked that the session is in the map, so this lookup adds no entry.
  const int32_t channel = channels_[session];
  lock.Unlock();  // the module is never talked to under the object lock
  if (command == "SET") return Set(channel, values);
  if (command == "GET") return Get(channel, values);
  log_.Error(session, subject, BaseString("no command"), session);
  return Reply(values, command, false, "no command");
}

int32_t ComAdamUnitServiceObject::Set(int32_t channel, UtilValues& values) {
  const BaseString subject(kClassName);
  log_.Debug(channel, subject, BaseString("SET"));
  // The value and the channel are both checked before the link is used, so a request that cannot
  // be carried out costs no connection.
  const auto value = NumberParam(values, "/param/value");
  if (!value) {
    log_.Error(0, subject, BaseString("no value"));
    return Reply(values, "SET", false, "no value");
  }
  // Only the six outputs have coils to switch; an input's or a session
  // without a channel would write whatever coil its number + 4 names.
  if (!IsOutputChannel(channel)) {
    log_.Error(channel, subject, BaseString("setLevel ch error"), channel);
    return Reply(values, "SET", false, "not an output channel");
  }
  std::string cause;
  if (!link_.WriteCoil(channel, *value, cause)) return Reply(values, "SET", false, cause);
  return Reply(values, "SET", true);
}

// Both names read all levels from the module afresh; "level" then picks the channel of the
// session, and "levelAll" packs the channels into one number.
int32_t ComAdamUnitServiceObject::Get(int32_t channel, UtilValues& values) {
  const BaseString subject(kClassName);
  const std::string name = TextValue(values, "/param/name").value_or("");
  log_.Debug(0, subject, BaseString(name));
  if (name != "level" && name != "levelAll") {
    log_.Error(0, subject, BaseString("no name"));
    return Reply(values, "GET", false, "no name");
  }
  Levels levels{};
  std::string cause;
  const bool read = link_.ReadAll(levels, cause);
  int32_t answer = 0;
  if (read && name == "level") {
    if (channel < 0 || channel >= kChannelCount) {
      log_.Error(channel, subject, BaseString("getLevel ch error"), channel);
      cause = "no such channel";
      answer = -1;
    } else {
      // An unknown level becomes -1, which the check below answers with an error instead of a
      // value.
      answer = levels[static_cast<size_t>(channel)] == kUnknownLevel ? -1 : levels[static_cast<size_t>(channel)];
    }
  } else if (read) {
    for (int32_t ch = 0; ch < kChannelCount; ++ch) {
      // Channel n sets bit n: with channels 0, 2 and 17 on, the answer is 1 + 4 + 131072 = 131077.
      // An unknown level counts as off here. With 18 channels the number never turns negative, so
      // the check below cannot take it for an error.
      if (levels[static_cast<size_t>(ch)] == 1) answer |= 1 << ch;
    }
  }
  if (!read || answer < 0) {
    log_.Error(0, subject, BaseString("getLevel error"));
    return Reply(values, "GET", false, cause);
  }
  values.PutValue(PathText("/param/name"), Text(name));
  values.PutValue(PathText("/param/value"), Long(answer));
  return Reply(values, "GET", true);
}

// --- polling ----------------------------------------------------------------------------

bool ComAdamUnitServiceObject::ThreadCall(int32_t /*argument*/) {
  // Held for the whole poll, reports included, so the alarm table cannot change during it and end
  // can wait for it to finish.
  MutexLock poll(pollLock_);
  ++polls_;
  Levels levels{};
  std::string cause;
  // The result is not looked at: while the module does not answer, the alarms go on counting on
  // its last levels. The object lock is not held yet, so a slow module does not hold up the
  // sessions.
  link_.ReadAll(levels, cause);  // a failed read leaves the last levels
  std::array<bool, kAlarmEntries> enabled{};
  {
    BaseMutexLock lock(lock_);
    if (!LockOrReport(lock, lock_, log_, kTagPoll)) return false;
    // Polling may have ended while the module was being read; then nothing is counted and no
    // report goes out.
    if (!polling_) return false;
    // A copy lets the counting run without the object lock, which RaiseAlarm takes again for each
    // report.
    enabled = enabled_;
  }
  std::vector<int32_t> raised;
  for (int32_t ch = 0; ch < kAlarmEntries; ++ch) {
    AlarmEntry& entry = alarms_[static_cast<size_t>(ch)];
    // A channel nobody listens to is passed over, so its counter stays where it was until a
    // session enables it again.
    if (!enabled[static_cast<size_t>(ch)] || entry.kind == AlarmEntry::kNone) continue;
    const uint8_t level = ch < kChannelCount ? levels[static_cast<size_t>(ch)] : kUnknownLevel;
    // Channels that trip are only noted here and reported after the loop, so pushing messages does
    // not delay the counting of the others.
    if (CountPoll(entry, level)) raised.push_back(ch);
    log_.Debug(entry.counter, BaseString(kClassName),
               BaseString(entry.kind == AlarmEntry::kMake ? "make count" : "break count"), entry.counter);
  }
  for (const int32_t ch : raised) RaiseAlarm(ch);
  return true;
}

// Sends a REPORT to the event sessions set to this channel. If sessions 3 and 4 listen on channel
// 5 as "control.event" and session 6 has channel 5 as "control", only 3 and 4 get one.
void ComAdamUnitServiceObject::RaiseAlarm(int32_t channel) {
  BaseTime now(0, 0, kMakeOwning);
  // The time is taken once, before waiting for the lock, so all listeners get the same time and
  // the wait does not shift it.
  const BaseString time = now.GetString(kTimeLocalStandard);
  BaseMutexLock lock(lock_);
  if (!LockOrReport(lock, lock_, log_, kTagRaise)) return;
  std::vector<int32_t> listeners;
  for (const auto& [number, ch] : channels_) {
    const auto type = interfaces_.find(number);
    if (ch == channel && type != interfaces_.end() && type->second == kControlEvent) listeners.push_back(number);
  }
  // One message per session: transports keep what they are given.
  sessions_.PushTo(listeners, [&time](int32_t /*number*/) {
    TuvoMessage report(0, 0, kMakeShared);
    UtilValues values = report.GetValues();
    values.PutValue(PathText("/interface"), Text("control.event"));
    values.PutValue(PathText("/command"), Text("REPORT"));
    values.PutValue(PathText("/param/name"), Text("event"));
    // The report names no channel: a session has one channel at a time, so the report is about the
    // one it listens to.
    values.PutValue(PathText("/param/time"), UtilTypedValue(time, 0, kMakeOwning));
    return report;
  });
}

}  // namespace tuvo::adam
