/*
 * Starts the sessions of each configured unit and the search session, keeps them in one table and
 * passes requests to them. A Start method checks the slot, binds a new session to the unit's
 * shared record, and Launch runs its thread and enters it in the table. Requests then travel in
 * two parts: the data is written into the unit record, and a message posted to the session's queue
 * tells it to act. tableMutex_ guards the table, while a separate request turn keeps HTTP callers
 * from overwriting each other's record. Units have to be set with SetUnitInfo before their
 * sessions can start.
 */
#include "services/device-family/device/com_brev_client_wnd_win.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <type_traits>

#include "framework/base/lock/base_lock_convention.h"
#include "platform/clock/clock.h"
#include "services/device-family/device/com_brev_client_session_alarm_ctrl_win.h"
#include "services/device-family/device/com_brev_client_session_g711_in_stream_win.h"
#include "services/device-family/device/com_brev_client_session_g711_stream_win.h"
#include "services/device-family/device/com_brev_client_session_http_ctrl_win.h"
#include "services/device-family/device/com_brev_client_session_jpeg_stream_win.h"
#include "services/device-family/device/com_brev_client_session_search_ctrl_win.h"
#include "services/device-family/device/com_brev_client_session_serial_ctrl_win.h"
#include "services/device-family/device/unit_channel_state.h"

namespace tuvo {
namespace {

constexpr char kClientWndLogName[] = "ComBrevClientWndWin";

}  // namespace

ComBrevClientWndWin::ComBrevClientWndWin(DeviceServiceContext* context) : context_(context) {
  log_.SetName(BaseString(kClientWndLogName));
  // The records exist from the start, with or without a configured unit. Sessions share ownership,
  // so a record lives on as long as a session still uses it.
  for (auto& unit : units_) unit = std::make_shared<ComBrevUnitInfo>();
}

// Visits the holders, empty ones included, so the visitor has to test for null. It takes no lock
// itself; CountSessions holds the table lock around it.
template <class Self, class Visit>
void ComBrevClientWndWin::ForEachSession(Self& self, Visit&& visit) {
  for (auto& slot : self.sessions_) {
    for (auto& s : slot.serial) visit(s);
    visit(slot.g711In);
    visit(slot.g711);
    for (auto& s : slot.jpeg) visit(s);
    visit(slot.http);
    visit(slot.alarm);
  }
  visit(self.searchSession_);
}

// Gives the address of the place where a session is kept, not the session, so Launch can fill it
// and lookups can read it. Slots or indices out of range give null: pictures have indices 0 to 3,
// serial ports 0 and 1, the audio kinds 0. The search kind ignores both numbers, HTTP and alarm
// ignore the index. The doubled parentheses in decltype carry the constness of `self` into the
// holder type, so one body serves const and non-const callers.
template <class Self>
auto* ComBrevClientWndWin::HolderAt(Self& self, int32_t slot, SessionKind kind, int32_t index) {
  using Holder = std::remove_reference_t<decltype((self.searchSession_))>;
  if (kind == SessionKind::kSearch) return &self.searchSession_;
  if (slot < 0 || slot >= kUnits) return static_cast<Holder*>(nullptr);
  auto& s = self.sessions_[slot];
  switch (kind) {
    case SessionKind::kHttp:
      return &s.http;
    case SessionKind::kAlarm:
      return &s.alarm;
    case SessionKind::kJpeg:
      return index >= 0 && index < 4 ? &s.jpeg[index] : nullptr;
    case SessionKind::kG711:
      return index == 0 ? &s.g711 : nullptr;
    case SessionKind::kG711In:
      return index == 0 ? &s.g711In : nullptr;
    case SessionKind::kSerial:
      return index >= 0 && index < 2 ? &s.serial[index] : nullptr;
    case SessionKind::kSearch:
      break;
  }
  return static_cast<Holder*>(nullptr);
}

ComBrevClientWndWin::~ComBrevClientWndWin() {
  // Every thread is told to quit first, so that all of them wind down at
  // once; then all are waited for against one deadline.
  ForEachSession(*this, [](std::unique_ptr<ComBrevClientSessionWin>& s) {
    if (s) s->PostQuit();
  });
  // The time is shared: what one slow session uses up is no longer there for the next, so teardown
  // does not grow with the number of sessions.
  const int64_t deadline = Clock::TickMs() + teardownMs_;
  int abandoned = 0;
  ForEachSession(*this, [&](std::unique_ptr<ComBrevClientSessionWin>& s) {
    // Sessions that ended in time stay in the table and are freed with it. The others are moved
    // out first, because freeing them here would pull the object from under a running thread.
    if (!s || s->WaitEnded(deadline)) return;
    Abandon(std::move(s));
    ++abandoned;
  });
  if (abandoned > 0) {
    log_.Error(0, BaseString(kClientWndLogName), BaseString("session threads did not end in time"), abandoned);
  }
}

void ComBrevClientWndWin::Abandon(std::unique_ptr<ComBrevClientSessionWin> session) {
  // The session keeps its unit record alive; it is freed once its thread
  // has ended, whenever that is.
  std::thread([late = std::move(session)] { late->WaitEnded(INT64_MAX); }).detach();
}

std::unique_ptr<ComBrevClientSessionHttpCtrlWin> ComBrevClientWndWin::NewHttpSession() {
  return std::make_unique<ComBrevClientSessionHttpCtrlWin>(context_);
}

std::unique_ptr<ComBrevClientSessionJpegStreamWin> ComBrevClientWndWin::NewJpegSession() {
  return std::make_unique<ComBrevClientSessionJpegStreamWin>(context_);
}

// Turns a unit id into a table slot, or -1. If two slots carry the same id, the lower one is
// found.
int32_t ComBrevClientWndWin::FindUnit(int32_t unitId) const {
  for (int32_t slot = 0; slot < kUnits; ++slot) {
    if (units_[slot] && units_[slot]->GetId() == unitId) return slot;
  }
  return -1;
}

// The pointer is borrowed from units_; callers here use it within the call and do not keep it.
ComBrevUnitInfo* ComBrevClientWndWin::Unit(int32_t unitId) const {
  const int32_t slot = FindUnit(unitId);
  return slot >= 0 ? units_[slot].get() : nullptr;
}

bool ComBrevClientWndWin::SetUnitInfo(int32_t slot, int32_t unitId, const std::string& ip, int32_t httpPort,
                                      int32_t alarmPort, int32_t jpegPort, int32_t g711Port, int32_t g711InPort,
                                      int32_t com1Port, int32_t com2Port, const std::string& userName,
                                      const std::string& password) {
  if (slot < 0 || slot >= kUnits || !units_[slot]) return false;
  // Checked before the first setter, so a refused configuration leaves the record as it was.
  if (userName.size() > kMaxCredentialBytes || password.size() > kMaxCredentialBytes) {
    log_.Error(unitId, BaseString(kClientWndLogName), BaseString("unit credentials too long, unit not configured"));
    return false;
  }
  ComBrevUnitInfo& u = *units_[slot];
  u.SetId(unitId);
  u.SetIp(ip);
  u.SetHttpPort(httpPort);
  u.SetAlarmPort(alarmPort);
  u.SetJpegPort(jpegPort);
  u.SetG711Port(g711Port);
  u.SetG711InPort(g711InPort);
  // The record counts serial ports from 0: com1 is port 0, com2 is port 1, the same numbers
  // StartSerialCtrl and SendSerial take.
  u.SetComPort(com1Port, 0);
  u.SetComPort(com2Port, 1);
  u.SetUserName(userName);
  u.SetPassword(password);
  return true;
}

bool ComBrevClientWndWin::CanStart(int32_t slot, int32_t unitId) const {
  if (slot < 0 || slot >= kUnits || !units_[slot]) return false;
  const ComBrevUnitInfo& u = *units_[slot];
  const std::string ip = u.GetIp();
  return !ip.empty() && ip != "0.0.0.0" && u.GetId() == unitId;
}

bool ComBrevClientWndWin::Launch(int32_t slot, SessionKind kind, int32_t index,
                                 std::unique_ptr<ComBrevClientSessionWin> session) {
  // The thread is started before the table lock is taken. A session whose thread did not start
  // therefore does not enter the table or block its place, and posts find only sessions that were
  // started.
  if (!session->Start()) return false;
  WriterMutexLock table(tableMutex_);
  std::unique_ptr<ComBrevClientSessionWin>* holder = HolderAt(*this, slot, kind, index);
  if (holder == nullptr) return false;
  *holder = std::move(session);
  return true;
}

// A session whose thread has ended still fills its place, so a second start there is refused,
// although CountSessions no longer counts it.
bool ComBrevClientWndWin::Occupied(int32_t slot, SessionKind kind, int32_t index) const {
  return GetSession(slot, kind, index) != nullptr;
}

int32_t ComBrevClientWndWin::StartHttpCtrl(int32_t slot, int32_t unitId, const std::string& serviceName) {
  if (!CanStart(slot, unitId) || Occupied(slot, SessionKind::kHttp)) return -1;
  const std::shared_ptr<ComBrevUnitInfo>& u = units_[slot];
  std::unique_ptr<ComBrevClientSessionHttpCtrlWin> session = NewHttpSession();
  // Binding has to come before Launch: the session's thread reads these fields, and they are set
  // without a lock.
  if (!session->SetSessionInfo(u->GetIp(), u->GetHttpPort(), unitId, serviceName, u)) return -1;
  if (!Launch(slot, SessionKind::kHttp, 0, std::move(session))) return -1;
  return slot;
}

// The search session belongs to no unit. It gets unit id -1 and its own record, and the slot 0
// passed along is ignored by HolderAt.
int32_t ComBrevClientWndWin::StartSearchCtrl() {
  if (Occupied(0, SessionKind::kSearch)) return -1;
  auto session = std::make_unique<ComBrevClientSessionSearchCtrlWin>(context_);
  if (!session->SetSessionInfo(searchRecord_->GetIp(), searchRecord_->GetHttpPort(), -1, searchRecord_)) return -1;
  if (!Launch(0, SessionKind::kSearch, 0, std::move(session))) return -1;
  return 0;
}

int32_t ComBrevClientWndWin::StartSerialCtrl(int32_t slot, int32_t unitId, int32_t port, int32_t stayConnected,
                                             const std::string& serviceName) {
  if (!CanStart(slot, unitId) || port < 0 || port > 1 || Occupied(slot, SessionKind::kSerial, port))
    return -1;
  const std::shared_ptr<ComBrevUnitInfo>& u = units_[slot];
  auto session = std::make_unique<ComBrevClientSessionSerialCtrlWin>(context_);
  if (!session->SetSessionInfo(u->GetIp(), u->GetComPort(port), unitId, port, serviceName, u)) return -1;
  if (!Launch(slot, SessionKind::kSerial, port, std::move(session))) return -1;
  // Set only after the launch, so a failed start leaves the port's state alone. Either value gives
  // way to later SetSerialState calls, and SendSerial refuses requests until the state is
  // unit_channel::kConnected.
  u->SetSerialState(port, stayConnected == 1 ? 2 : 15);
  return port;
}

// One outgoing audio session per unit: the channel has to be kG711OutChannel, while its place in
// the table has index 0. The result is that channel number, not the slot.
int32_t ComBrevClientWndWin::StartG711Stream(int32_t slot, int32_t unitId, int32_t channel, int32_t assured,
                                             int32_t lowdelay, const std::string& serviceName) {
  if (!CanStart(slot, unitId) || channel != kG711OutChannel || Occupied(slot, SessionKind::kG711)) return -1;
  const std::shared_ptr<ComBrevUnitInfo>& u = units_[slot];
  auto session = std::make_unique<ComBrevClientSessionG711StreamWin>(context_);
  if (!session->SetSessionInfo(u->GetIp(), u->GetG711Port(), unitId, channel, assured, lowdelay, serviceName, u)) {
    return -1;
  }
  if (!Launch(slot, SessionKind::kG711, 0, std::move(session))) return -1;
  return kG711OutChannel;
}

int32_t ComBrevClientWndWin::StartG711InStream(int32_t slot, int32_t unitId, int32_t channel,
                                               const std::string& serviceName) {
  if (!CanStart(slot, unitId) || channel != kG711InChannel || Occupied(slot, SessionKind::kG711In)) return -1;
  const std::shared_ptr<ComBrevUnitInfo>& u = units_[slot];
  auto session = std::make_unique<ComBrevClientSessionG711InStreamWin>(context_);
  if (!session->SetSessionInfo(u->GetIp(), u->GetG711InPort(), unitId, channel, serviceName, u)) return -1;
  if (!Launch(slot, SessionKind::kG711In, 0, std::move(session))) return -1;
  // SendG711In posts audio only once this state has become g711in::kConnected.
  u->SetG711InState(0, g711in::kFree);
  return kG711InChannel;
}

// For callers that already hold tableMutex_; a read lock is enough.
ComBrevClientSessionWin* ComBrevClientWndWin::SessionAtLocked(int32_t slot, SessionKind kind, int32_t index) const {
  const auto* holder = HolderAt(*this, slot, kind, index);
  return holder != nullptr ? holder->get() : nullptr;
}

// The lock covers the lookup only. The request methods use the result as a test for presence and
// then post through PostToSession, which looks the session up again under its own lock.
ComBrevClientSessionWin* ComBrevClientWndWin::GetSession(int32_t slot, SessionKind kind, int32_t index) const {
  ReaderMutexLock table(tableMutex_);
  return SessionAtLocked(slot, kind, index);
}

// Common way into a session's queue. 0 means the message was queued, not that it was carried out;
// -1 means an unknown unit, an empty place or a refused post. For the search kind the unit id is
// ignored.
int32_t ComBrevClientWndWin::PostToSession(int32_t unitId, SessionKind kind, int32_t index, int32_t id,
                                           int64_t wParam, int64_t lParam) const {
  const int32_t slot = kind == SessionKind::kSearch ? 0 : FindUnit(unitId);
  if (slot < 0) return -1;
  // Held while posting: a session is never freed under a post.
  ReaderMutexLock table(tableMutex_);
  return PostTo(SessionAtLocked(slot, kind, index), id, wParam, lParam);
}

int32_t ComBrevClientWndWin::PostTo(ComBrevClientSessionWin* session, int32_t id, int64_t wParam, int64_t lParam) {
  if (session == nullptr) return -1;
  return session->Post(id, wParam, lParam) ? 0 : -1;
}

// The turn is a flag rather than a held mutex, so requestMutex_ is locked only for moments and a
// waiter can give up after kLockWaitMs. The predicate also covers wake-ups without cause: false
// comes back only if the flag is still set when time runs out.
bool ComBrevClientWndWin::EnterRequest() {
  UniqueMutexLock lock(requestMutex_);
  if (!requestFree_.wait_for(lock.Native(), std::chrono::milliseconds(kLockWaitMs),
                             [this]() TUVO_REQUIRES(requestMutex_) { return !requestBusy_; })) {
    return false;
  }
  requestBusy_ = true;
  return true;
}

void ComBrevClientWndWin::LeaveRequest() {
  {
    MutexLock lock(requestMutex_);
    requestBusy_ = false;
  }
  // Notified after the lock is released, so the woken thread does not run straight into it. Waking
  // one is enough, since only one can take the turn.
  requestFree_.notify_one();
}

// Returns 0 when posted, 1 when busy (no turn in time, or an unanswered request in the record) and
// -1 without unit or session. Check, fill and post happen in one turn, so two callers cannot both
// find the record free.
int32_t ComBrevClientWndWin::HandOverHttpRequest(int32_t unitId, int32_t code, int64_t lParam,
                                                 const std::function<void(ComBrevUnitInfo&)>& fill) {
  RequestTurn turn(*this);
  if (!turn.Held()) {
    log_.Error(0, BaseString(kMutexTimeout), BaseString(kClientWndLogName), 0);
    return 1;
  }
  ComBrevUnitInfo* u = Unit(unitId);
  if (u == nullptr) return -1;
  // While code 3 stands in the record, a request with code 5 gets 1 and has to be repeated. Code 0
  // passes, because it is the way to clear the record.
  if (u->GetRequestCode() != 0 && code != 0) return 1;
  // Tested before the record is filled; otherwise a code would stay in it with no session to work
  // on it, and later requests would be told busy.
  if (GetSession(FindUnit(unitId), SessionKind::kHttp) == nullptr) return -1;
  fill(*u);
  return PostToSession(unitId, SessionKind::kHttp, 0, kWmNbrevSendHttp, 0, lParam);
}

int32_t ComBrevClientWndWin::SendHttpRequest(int32_t unitId, const std::string& path, int32_t code,
                                             const std::string& text) {
  // The lambda captures by reference, which is sound because `fill` runs before
  // HandOverHttpRequest returns.
  return HandOverHttpRequest(unitId, code, 0, [&](ComBrevUnitInfo& u) {
    u.SetRequest(path, code);
    u.SetRequestText(text);
  });
}

int32_t ComBrevClientWndWin::SendCameraRequest(int32_t unitId, int64_t lParam, const std::string& path, int32_t code,
                                               int32_t first, int32_t second) {
  return HandOverHttpRequest(unitId, code, lParam, [&](ComBrevUnitInfo& u) {
    // The two values go in ahead of the code, so they are in place when the record shows a pending
    // request.
    u.SetCameraRequestValues(first, second);
    u.SetRequest(path, code);
  });
}

int32_t ComBrevClientWndWin::SendSearchRequest(const std::string& path, const std::string& ip,
                                               const std::string& user, const std::string& password, int32_t code,
                                               int64_t lParam) {
  // Same answers as for HTTP requests: 1 while a probe is pending, and code 0 gets through to
  // clear it. A clear also replaces the address and credentials in the record with the ones passed
  // in.
  if (searchRecord_->GetRequestCode() != 0 && code != 0) return 1;
  if (GetSession(0, SessionKind::kSearch) == nullptr) return -1;
  searchRecord_->SetIp(ip);
  searchRecord_->SetUserName(user);
  searchRecord_->SetPassword(password);
  searchRecord_->SetRequest(path, code);
  // A clear says so itself: by the time the session reads the record a new
  // probe may stand in it, which must not take the clear's post as its own.
  return PostToSession(-1, SessionKind::kSearch, 0, kWmNbrevSendHttp,
                       code == 0 ? ComBrevClientSessionSearchCtrlWin::kClearProbe : 0, lParam);
}

// Reservations, and the release of a serial port below, are worked by the unit's HTTP session, not
// by the audio or serial session, so they give -1 for a unit without an HTTP session.
int32_t ComBrevClientWndWin::ReserveG711In(int32_t unitId, int64_t lParam) {
  return PostToSession(unitId, SessionKind::kHttp, 0, kWmNbrevReserveG711In, 0, lParam);
}

int32_t ComBrevClientWndWin::ReserveSerial(int32_t unitId, int64_t lParam) {
  return PostToSession(unitId, SessionKind::kHttp, 0, kWmNbrevReserveSerial, 0, lParam);
}

int32_t ComBrevClientWndWin::ReleaseSerial(int32_t unitId, int64_t lParam) {
  return PostToSession(unitId, SessionKind::kHttp, 0, kWmNbrevReleaseSerial, 0, lParam);
}

int32_t ComBrevClientWndWin::ConnectSerial(int32_t unitId, int32_t port) {
  return PostToSession(unitId, SessionKind::kSerial, port, kWmNbrevConnectSerial, 0, 0);
}

int32_t ComBrevClientWndWin::DisconnectSerial(int32_t unitId, int32_t port) {
  return PostToSession(unitId, SessionKind::kSerial, port, kWmNbrevDisconnectSerial, 0, 0);
}

// A port takes one request at a time. The result is 0 when posted, 1 while an earlier code is
// pending, and -1 when the unit, its session or the connected state is missing. Code 0 frees the
// port without posting; it returns -1 too, so that value is no sign of failure there.
int32_t ComBrevClientWndWin::SendSerial(int32_t unitId, int32_t port, int32_t code, int64_t wParam, int64_t lParam) {
  ComBrevUnitInfo* u = Unit(unitId);
  if (u == nullptr) return -1;
  if (code == 0) {
    u->SetSerialPending(0, port);
    return -1;
  }
  if (u->GetSerialState(port) != unit_channel::kConnected) return -1;
  if (u->GetSerialPending(port) != 0) return 1;
  if (GetSession(FindUnit(unitId), SessionKind::kSerial, port) == nullptr) return -1;
  // Marked before the post, because the session may take up the message at once and has to find
  // the code already set.
  u->SetSerialPending(code, port);
  return PostToSession(unitId, SessionKind::kSerial, port, kWmNbrevSendSerial, wParam, lParam);
}

int32_t ComBrevClientWndWin::ConnectG711In(int32_t unitId, int32_t index) {
  return PostToSession(unitId, SessionKind::kG711In, index, kWmNbrevConnectG711In, 0, 0);
}

// The index is sent along as lParam as well, unlike in ConnectG711In.
int32_t ComBrevClientWndWin::DisconnectG711In(int32_t unitId, int32_t index) {
  return PostToSession(unitId, SessionKind::kG711In, index, kWmNbrevDisconnectG711In, 0, index);
}

int32_t ComBrevClientWndWin::SendG711In(int32_t unitId, int32_t channel, uint32_t stamp, const uint8_t* audio512) {
  ComBrevUnitInfo* u = Unit(unitId);
  if (u == nullptr) return -1;
  // Audio-in channels count from 11, so channel 11 is index 0. That is the only index with a place
  // in the table; for channel 12 the post would return -1.
  const int32_t index = channel - 11;
  // The audio goes into the unit record even while the session is not connected. The message
  // carries no data and only tells the session to look there.
  u->PutG711In(stamp, audio512, index);
  if (u->GetG711InState(index) != g711in::kConnected) return -1;
  return PostToSession(unitId, SessionKind::kG711In, index, kWmNbrevSendG711In, 0, 0);
}

// Uses the same message id as an HTTP request; the session kind alone decides who receives it.
int32_t ComBrevClientWndWin::SendAlarmRequest(int32_t unitId) {
  return PostToSession(unitId, SessionKind::kAlarm, 0, kWmNbrevSendHttp, 0, 0);
}

// Success returns the channel, so 0 is a good result for channel 0 and only -1 means failure. Mind
// the parameter order: lParam comes before wParam here, the reverse of PostToSession.
int32_t ComBrevClientWndWin::ResetJpegStream(int32_t unitId, int32_t channel, int64_t lParam, int64_t wParam) {
  return PostToSession(unitId, SessionKind::kJpeg, channel, kWmNbrevResetStream, wParam, lParam) == 0 ? channel : -1;
}

int32_t ComBrevClientWndWin::ResetG711Stream(int32_t unitId, int32_t index, int64_t lParam, int64_t wParam) {
  return PostToSession(unitId, SessionKind::kG711, index, kWmNbrevResetStream, wParam, lParam) == 0 ? index : -1;
}

// Like the other setters below, this does nothing for an unknown unit id and gives the caller no
// sign of it.
void ComBrevClientWndWin::SetAlarmTrigger(int32_t unitId, int32_t index, const std::string& trigger,
                                          int32_t minIntervalMs) {
  if (ComBrevUnitInfo* u = Unit(unitId)) u->SetAlarmTrigger(index, trigger, minIntervalMs);
}
void ComBrevClientWndWin::SetG711InState(int32_t unitId, int32_t index, int32_t state) {
  if (ComBrevUnitInfo* u = Unit(unitId)) u->SetG711InState(index, state);
}
// An unknown unit reads as state 0 here, whereas GetSerialState answers -1 for it.
int32_t ComBrevClientWndWin::GetG711InState(int32_t unitId, int32_t index) const {
  const ComBrevUnitInfo* u = Unit(unitId);
  return u != nullptr ? u->GetG711InState(index) : 0;
}
void ComBrevClientWndWin::SetSerialState(int32_t unitId, int32_t port, int32_t state) {
  if (ComBrevUnitInfo* u = Unit(unitId)) u->SetSerialState(port, state);
}
int32_t ComBrevClientWndWin::GetSerialState(int32_t unitId, int32_t port) const {
  const ComBrevUnitInfo* u = Unit(unitId);
  return u != nullptr ? u->GetSerialState(port) : -1;
}
void ComBrevClientWndWin::SetNotFound(int32_t unitId, uint8_t mark) {
  if (ComBrevUnitInfo* u = Unit(unitId)) u->SetNotFound(mark);
}
uint8_t ComBrevClientWndWin::GetNotFound(int32_t unitId) const {
  const ComBrevUnitInfo* u = Unit(unitId);
  return u != nullptr ? u->GetNotFound() : 0;
}
void ComBrevClientWndWin::SetStreamHold(int32_t unitId, uint8_t value) {
  if (ComBrevUnitInfo* u = Unit(unitId)) u->SetStreamHold(value);
}
uint8_t ComBrevClientWndWin::GetStreamHold(int32_t unitId) {
  ComBrevUnitInfo* u = Unit(unitId);
  return u != nullptr ? u->GetStreamHold() : 0;
}

int32_t ComBrevClientWndWin::StartJpegStream(int32_t slot, int32_t unitId, int32_t channel, int32_t frameRate,
                                             const std::string& frameSize, const std::string& serviceName) {
  // The table has four picture places per unit. A channel count of 16 is cut to channels 0 to 3, a
  // count of 1 leaves only channel 0.
  const int32_t channels = std::min<int32_t>(JpegChannelCount(), 4);
  if (!CanStart(slot, unitId) || channel < 0 || channel >= channels ||
      Occupied(slot, SessionKind::kJpeg, channel))
    return -1;
  const std::shared_ptr<ComBrevUnitInfo>& u = units_[slot];
  std::unique_ptr<ComBrevClientSessionJpegStreamWin> session = NewJpegSession();
  if (!session->SetSessionInfo(u->GetIp(), u->GetJpegPort(), unitId, channel, frameRate, frameSize, serviceName, u)) {
    return -1;
  }
  if (!Launch(slot, SessionKind::kJpeg, channel, std::move(session))) return -1;
  return channel;
}

int32_t ComBrevClientWndWin::StartAlarmCtrl(int32_t slot, int32_t unitId, const std::string& serviceName) {
  if (!CanStart(slot, unitId) || Occupied(slot, SessionKind::kAlarm)) return -1;
  const std::shared_ptr<ComBrevUnitInfo>& u = units_[slot];
  auto session = std::make_unique<ComBrevClientSessionAlarmCtrlWin>(context_);
  if (!session->SetSessionInfo(u->GetIp(), u->GetAlarmPort(), unitId, serviceName, u)) return -1;
  if (!Launch(slot, SessionKind::kAlarm, 0, std::move(session))) return -1;
  return slot;
}

// The picture sessions are addressed by the dispatcher's own table (slot and
// channel), which holds only picture sessions there.
ComBrevClientSessionJpegStreamWin* ComBrevClientWndWin::JpegSessionOf(int32_t unitId, int32_t channel,
                                                                       int32_t* slot) {
  // An unknown unit needs no test of its own: slot -1 makes HolderAt return null. `slot` is
  // written only when a session is found, so callers must check the result before using it.
  const int32_t found = FindUnit(unitId);
  ComBrevClientSessionWin* session = GetSession(found, SessionKind::kJpeg, channel);
  if (session == nullptr) return nullptr;
  if (slot != nullptr) *slot = found;
  return static_cast<ComBrevClientSessionJpegStreamWin*>(session);
}

// This and SetJpegAlarm call the session directly on the caller's thread instead of posting, so
// the value does not wait behind queued messages.
void ComBrevClientWndWin::SetJpegRec(int32_t unitId, int32_t channel, int32_t rec) {
  if (auto* session = JpegSessionOf(unitId, channel)) session->SetRec(rec);
}

void ComBrevClientWndWin::SetJpegAlarm(int32_t unitId, int32_t channel, const std::string& alarm) {
  if (auto* session = JpegSessionOf(unitId, channel)) session->SetAlarm(alarm);
}

void ComBrevClientWndWin::SetJpegPosition(int32_t unitId, int32_t channel, const std::string& name) {
  int32_t slot = -1;
  // The name is kept in the unit record, not in the session, but is stored only if that channel
  // has a picture session. The lookup also supplies the slot, which is valid once it has
  // succeeded.
  if (JpegSessionOf(unitId, channel, &slot) != nullptr) units_[slot]->SetPositionName(name, channel);
}

// Counts sessions whose threads still run; those that have ended but remain in the table are left
// out. The read lock keeps Launch from changing the table during the walk.
int32_t ComBrevClientWndWin::CountSessions() const {
  ReaderMutexLock table(tableMutex_);
  int32_t count = 0;
  ForEachSession(*this, [&](const std::unique_ptr<ComBrevClientSessionWin>& s) { count += s && !s->HasEnded() ? 1 : 0; });
  return count;
}

}  // namespace tuvo
