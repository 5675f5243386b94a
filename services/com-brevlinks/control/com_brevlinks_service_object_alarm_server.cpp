/*
 * Turns camera alarm datagrams into REPORT messages for subscribed sessions. The first session
 * opens the UDP socket; a START ties its session to one camera input and has that unit's camera
 * control object register the bound port. Recv takes both client requests and datagrams: a
 * datagram is only queued there, and the worker drains the queue in ReadEvents, which checks,
 * matches and sends. lock_ covers subscriptions, configured addresses and last event values, while
 * the queue and the counters have their own mutexes, which are not held together.
 */
#include "services/com-brevlinks/control/com_brevlinks_service_object_alarm_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>
#include <vector>

#include "framework/base/time/base_time.h"
#include "framework/session/server/request_values.h"
#include "framework/transport/udp/tuvo_transport_socket_udp_win.h"
#include "services/com-brevlinks/codec/com_brev_brevlinks_command.h"
#include "services/com-brevlinks/control/alarm_notification.h"
#include "services/com-brevlinks/service/com_brev_service_object_manager_brevlinks.h"
#include "services/device-family/control/control_values.h"

namespace tuvo {
namespace {

// Each lock attempt carries one of these numbers, and ReportTimeout is given the same one, so a
// report tells which place failed to get the lock.
enum Tag : int32_t { kTagAdd = 12, kTagRead = 14, kTagConfig = 15, kTagCounters = 16 };
// The worker's handler acts on kEventRead only; a tick passes through it without work.
enum Event : int32_t { kEventTick = 1, kEventRead = 2 };

const ComBrevServiceObject::Identity kIdentity{ComBrevlinksServiceObjectAlarmServer::kClass,
                                              ComBrevlinksServiceObjectAlarmServer::kInterface, "::", true,
                                              kLogError};

std::optional<uint32_t> ParseAddress(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}

// The whole text has to be a number: "12" gives 12, while "12x", an empty text or a value beyond
// 32 bits gives nullopt.
std::optional<int32_t> Whole(const std::string& text) {
  int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

ComBrevlinksServiceObjectAlarmServer::ComBrevlinksServiceObjectAlarmServer(int32_t argument, ObjectEnv env)
    : ComBrevServiceObjectOf(kIdentity, argument, std::move(env)), worker_([this](int32_t event) {
        if (event == kEventRead) ReadEvents();
      }) {}

ComBrevlinksServiceObjectAlarmServer::~ComBrevlinksServiceObjectAlarmServer() { end(); }

// The socket goes first because Recv posts to the worker. The destructor calls this too, so it may
// run a second time after an explicit end().
bool ComBrevlinksServiceObjectAlarmServer::end() {
  EndDetached(socket_);
  worker_.End();
  return true;
}

// Reads the configuration once per object: portRead_ is set before the first read, so neither a
// failed read nor a later change of the configuration leads to another one.
void ComBrevlinksServiceObjectAlarmServer::ReadConfiguredPort() {
  if (portRead_ || !Env().activeConfig) return;
  portRead_ = true;
  UtilValues config = Env().activeConfig(ComBrevServiceObjectManagerBrevlinks::kPrimaryName);
  if (!config.IsValid()) {
    log_.Error(0, BaseString(kClass), BaseString("GetActivePropertyInstance"));
    return;
  }
  if (!config.Lock(kTagConfig)) return;
  bool ok = true;  // a read only says when it failed
  alarmPort_ = config.GetLong(PathText("/comServiceInfo/alarmUdpPort"), ok);
  config.Unlock(kTagConfig);
  // Port 0 is a valid value here and also the fallback for an unreadable or out-of-range one;
  // StartServer asks the socket afterwards which port it really has.
  if (!ok || alarmPort_ < 0 || alarmPort_ > 65535) {
    alarmPort_ = 0;
    log_.Error(0, BaseString(kClass), BaseString("get port setting error"));
  }
  // The cameras whose notifications are taken: every configured unit.
  for (const char* name : ComBrevServiceObjectManagerBrevlinks::kServiceNames) {
    UtilValues units = Env().activeConfig(name);
    if (!units.IsValid() || !units.Lock(kTagConfig)) continue;
    // The list ends at the first index without a positive id, so entries behind a gap are not
    // reached. A unit whose ip does not parse is passed over, and its alarms then count as
    // unknown.
    for (int32_t i = 0;; ++i) {
      const std::string entry = "/unitList/unit[" + std::to_string(i) + "]";
      if (units.GetId(PathText(entry.c_str())) <= 0) break;
      if (const auto address = ParseAddress(EntryText(units, -1, (entry + "/ip").c_str()))) cameras_.insert(*address);
    }
    units.Unlock(kTagConfig);
  }
}

// Called by AddSession with lock_ held until it succeeds once. A retry keeps the socket made by
// the failed attempt.
bool ComBrevlinksServiceObjectAlarmServer::StartServer() {
  ReadConfiguredPort();
  if (!socket_.HasImplementation()) {
    // The 1 given to SetClient marks datagrams: Recv treats argument 0 as a client's request.
    socket_.Share(TuvoTransportSocket(0, kTransportUdp, kMakeShared));
    socket_.SetClient(this, 1);
  }
  // The worker starts before the port opens, so that the first datagram already finds it running.
  worker_.Start(kEventTick, kTickMs);
  if (!socket_.InitServer(alarmPort_)) {
    log_.Error(alarmPort_, BaseString(kClass), BaseString("Alarm server start error"));
    return false;
  }
  auto* udp = dynamic_cast<TuvoTransportSocketUdpWin*>(socket_.GetImplementation());
  // Cameras are told this port, so it has to be the one really bound, which can differ from
  // alarmPort_ when that is 0.
  boundPort_ = udp != nullptr ? udp->GetLocalPort() : alarmPort_;
  return true;
}

bool ComBrevlinksServiceObjectAlarmServer::AddSession(int32_t number, UtilLockedObject& session,
                                                      const BaseString& interfaceName) {
  if (!ComBrevServiceObject::AddSession(number, session, interfaceName)) return false;
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagAdd)) {
    ReportTimeout("AddSession", kTagAdd);
    return false;
  }
  log_.Debug(number, BaseString(kClass), BaseString("AddSession"));
  if (!started_) started_ = StartServer();
  return started_;
}

bool ComBrevlinksServiceObjectAlarmServer::OnDeleteSession(int32_t number, bool wasThere) {
  log_.Debug(number, BaseString(kClass), BaseString("DeleteSession"));
  // The number may be given to another connection later: the subscription
  // goes with the session that made it.
  subscriptions_.erase(number);
  return wasThere;
}

ComBrevServiceObject::Outcome ComBrevlinksServiceObjectAlarmServer::OnRequest(Request& request) {
  if (request.command == "START") {
    log_.Debug(request.session, BaseString(kClass), BaseString("START"));
    return Subscribe(request);
  }
  if (request.command == "STOP") {
    log_.Debug(request.session, BaseString(kClass), BaseString("STOP"));
    // STOP only removes the subscription; the camera is not told, and its registration stays as it
    // is. Without a subscription there is no reply at all.
    return subscriptions_.erase(request.session) > 0 ? Outcome::kOk : Outcome::kNoReply;
  }
  return Outcome::kNoReply;
}

ComBrevServiceObject::Outcome ComBrevlinksServiceObjectAlarmServer::Subscribe(Request& request) {
  auto fail = [&](const char* cause) {
    PutText(request.reply, "/param/cause", cause);
    return Outcome::kError;
  };
  const std::string node = TextValue(request.values, "/param/node").value_or("");
  // "<service>[0]/unit[u]/ch[c]": the service, the unit and the channel part.
  const size_t lastOpen = node.rfind('[');
  // The bracket before the last one belongs to the unit. A last bracket at position 0 is excluded
  // because lastOpen - 1 would wrap around and search the whole text.
  const size_t unitOpen = lastOpen == std::string::npos || lastOpen == 0 ? std::string::npos
                                                                         : node.rfind('[', lastOpen - 1);
  const size_t unitClose = unitOpen == std::string::npos ? std::string::npos : node.find(']', unitOpen);
  const size_t slash = node.rfind('/');
  const size_t firstOpen = node.find('[');
  if (unitClose == std::string::npos || slash == std::string::npos || firstOpen == 0) return fail("no setting");
  const std::optional<int32_t> unit = Whole(node.substr(unitOpen + 1, unitClose - unitOpen - 1));
  const std::string channelPart = node.substr(slash + 1);
  const std::string service = node.substr(0, firstOpen);
  UtilValues config = Env().activeConfig ? Env().activeConfig(service) : UtilValues();
  // Checked before the unit number, so an unknown service answers "no setting" even when its unit
  // is unreadable too.
  if (!config.IsValid() || config.GetId(PathText("/unitList/unit[0]")) <= 0) return fail("no setting");
  if (!unit) return fail("get unit id error");
  std::string ip;
  bool found = false;
  if (!config.Lock(kTagConfig)) return fail("no setting");
  // The number in the node is the unit's id, not its place in the list: unit[4] matches the entry
  // with id 4 even if that is entry 0. The loop has no return inside, so Unlock is always reached.
  for (int32_t i = 0; !found; ++i) {
    const std::string entry = "/unitList/unit[" + std::to_string(i) + "]";
    if (config.GetId(PathText(entry.c_str())) <= 0) break;
    if (EntryLong(config, -1, (entry + "/id").c_str(), -1) != *unit) continue;
    ip = EntryText(config, -1, (entry + "/ip").c_str());
    found = true;
  }
  config.Unlock(kTagConfig);
  if (!found) return fail("get unit id error");
  // A START from a session replaces what it subscribed before.
  subscriptions_[request.session] = ip + channelPart;
  // Whatever channel was asked for, the object of channel 0 does the registering: ".../ch[1]" is
  // looked up as ".../ch[0]".
  TuvoServiceObject camera = FindObject(node.substr(0, lastOpen) + "[0]", "control.camera");
  if (!camera.HasImplementation()) return fail("get unit id error");
  UtilTypedValue port(0, 0, kMakeOwning);
  port.SetLong(boundPort_);
  // The port is set before AlarmRegist, so the registration has it when it is asked for.
  camera.SetValue(BaseString("alarmUdpPort"), port);
  camera.SetValue(BaseString("AlarmRegist"), UtilTypedValue(true, 0, kMakeOwning));
  return Outcome::kOk;
}

// The datagram path takes no lock_, so receiving does not wait for a request or a report in
// progress.
int32_t ComBrevlinksServiceObjectAlarmServer::Recv(TuvoMessage& message, int32_t argument) {
  if (argument == 0) return ComBrevServiceObject::Recv(message, argument);
  Received r;
  r.datagram.Share(message.GetData());
  if (!r.datagram.HasImplementation() || r.datagram.GetDataSize() <= 0) return kMessageNoReply;
  BaseMemoryBlock header = message.GetHeader();
  // Without a full sockaddr_in the sender stays unknown, and ReadEvents refuses the notification
  // as if it came from a wrong address.
  if (header.GetData() != nullptr && header.GetDataSize() >= static_cast<int32_t>(sizeof(sockaddr_in))) {
    sockaddr_in from{};
    std::memcpy(&from, header.GetData(), sizeof from);
    r.source = ntohl(from.sin_addr.s_addr);
    r.hasSource = true;
  }
  uint64_t dropped = 0;
  {
    MutexLock guard(queueMutex_);
    // When the queue is over its bound the oldest datagram gives way, so the newest alarm is kept.
    if (queue_.size() > kQueueBound) {
      log_.Warn(0, BaseString(kClass), BaseString("m_recvBuffer full"), static_cast<int32_t>(queue_.size()));
      queue_.pop_front();
      dropped = 1;
    }
    queue_.push_back(std::move(r));
  }
  if (dropped != 0) {
    MutexLock guard(countersMutex_);
    counters_.queueDropped += dropped;
  }
  worker_.Post(kEventRead);
  return kMessageNoReply;
}

// Drains the queue, so one run can serve several posts and a later run may find nothing to do.
void ComBrevlinksServiceObjectAlarmServer::ReadEvents() {
  while (true) {
    Received r;
    {
      MutexLock guard(queueMutex_);
      if (queue_.empty()) return;
      r = std::move(queue_.front());
      queue_.pop_front();
    }
    // Collected locally and added after sending, so whoever sees datagrams rise knows that the
    // reports of that datagram have gone out.
    Counters seen;
    std::vector<int32_t> targets;
    {
      BaseMutexLock lock(lock_);
      if (!lock.Lock(kTagRead)) {
        ReportTimeout("ReadEvent", kTagRead);
        return;
      }
      const std::optional<brevlinks::AlarmNotification> n = brevlinks::ReadAlarmNotification(BytesOf(r.datagram));
      if (!n) {
        seen.ignored = 1;
      } else if (!r.hasSource || r.source != n->address) {
        seen.spoofed = 1;
        log_.Warn(0, BaseString(kClass), BaseString("alarm from another address dropped: " +
                                                    brevlinks::DottedAddress(r.source)));
      } else if (cameras_.count(n->address) == 0) {
        seen.unknown = 1;
        log_.Warn(0, BaseString(kClass), BaseString("alarm of an unknown camera dropped: " +
                                                    brevlinks::DottedAddress(n->address)));
      } else {
        const auto key = std::make_pair(n->address, n->channel);
        const auto last = repeats_.find(key);
        // Only the last value counts: events 5, 5, 6, 5 on one input make three reports. The value
        // is remembered even when nobody is subscribed, so a session that joins later hears
        // nothing until it changes.
        if (last != repeats_.end() && last->second == n->event) {
          seen.repeats = 1;
        } else {
          repeats_[key] = n->event;
          const std::string text = brevlinks::AlarmKey(n->address, n->channel);
          for (const auto& [session, subscribed] : subscriptions_) {
            if (subscribed == text) targets.push_back(session);
          }
        }
      }
    }
    if (!targets.empty()) {
      // One message serves all targets; it carries the time but not the camera or channel, which a
      // session knows from its own START.
      TuvoMessage report = NewClientMessage(kInterface, "REPORT", "event");
      UtilValues values = report.GetValues();
      BaseTime now(0, 0, kMakeOwning);
      PutText(values, "/param/time", now.GetString(kTimeLocalStandard).Str());
      // Outside the object lock: a session may call back.
      for (int32_t session : targets) {
        if (SendToSession(session, report)) ++seen.reports;
      }
    }
    MutexLock guard(countersMutex_);
    ++counters_.datagrams;
    counters_.reports += seen.reports;
    counters_.repeats += seen.repeats;
    counters_.ignored += seen.ignored;
    counters_.spoofed += seen.spoofed;
    counters_.unknown += seen.unknown;
  }
}

ComBrevlinksServiceObjectAlarmServer::Counters ComBrevlinksServiceObjectAlarmServer::GetCounters() {
  MutexLock guard(countersMutex_);
  return counters_;
}

// Also 0 when the lock cannot be had in time.
int32_t ComBrevlinksServiceObjectAlarmServer::GetPort() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagCounters)) return 0;
  return boundPort_;
}

// Returns a copy, usable without the lock; it is empty too when the lock times out.
std::map<int32_t, std::string> ComBrevlinksServiceObjectAlarmServer::GetSubscriptions() {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagCounters)) return std::map<int32_t, std::string>{};
  return subscriptions_;
}

}  // namespace tuvo
