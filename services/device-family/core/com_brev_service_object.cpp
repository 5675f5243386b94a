/*
 * Implements the shared behaviour of the service objects: requests arrive through Recv, messages
 * for clients through Message, and both run a virtual hook under lock_. FanOut then hands a
 * message to the sessions in sessions_, either the same one for all or a copy for each. The place
 * of the object (service name, node, unit, channel, entry id) has its own mutex, placeMutex_, so
 * the getters do not wait for a running operation. Where both are needed, lock_ is taken first and
 * placeMutex_ inside it.
 */
#include "services/device-family/core/com_brev_service_object.h"

#include <charconv>

#include "framework/base/lock/base_lock_convention.h"
#include "framework/base/memory/base_memory_block.h"
#include "framework/transport/ssp/ssp_writer.h"

namespace tuvo {
namespace {

UtilTypedValue Text(const std::string& text) { return UtilTypedValue(text.c_str(), 0, kMakeOwning); }

// A missing path and a null string both come back as "", so callers cannot tell an absent text
// from an empty one.
std::string TextAt(UtilValues& values, const char* path) {
  bool ok = true;
  const char* text = values.GetStringPtr(PathText(path), ok);
  return ok && text != nullptr ? text : "";
}

// The number after `key` + "[" up to "]"; -1 when absent or not a number.
int32_t IndexAfter(const std::string& node, const std::string& key) {
  size_t at = 0;
  while ((at = node.find(key + "[", at)) != std::string::npos) {
    // The key must begin a path step (after "/" or at the start).
    if (at == 0 || node[at - 1] == '/') break;
    // Steps over a match inside a longer word and searches on. For key "ch", the node "search[0]"
    // matches at 4, but 'r' stands before it; the search resumes at 6, finds nothing and the
    // result is -1.
    at += key.size();
  }
  if (at == std::string::npos) return -1;
  const char* first = node.data() + at + key.size() + 1;
  const char* last = node.data() + node.size();
  int32_t value = -1;
  const auto [end, error] = std::from_chars(first, last, value);
  // `end == last` must be tested before `*end` is read, as the text may stop after the digits.
  // "ch[4]" gives 4; "ch[4", "ch[]", "ch[4x]" and a number too large for int32_t give -1.
  if (error != std::errc() || end == last || *end != ']') return -1;
  return value;
}

}  // namespace

void EncodeCommandLine(TuvoMessage& message) {
  BaseMemoryBlock header;
  message.GetHeader(header);
  // An existing header is kept, so a second call on the same message changes nothing.
  if (header.HasImplementation()) return;
  // The transports write the same command line; without state, one writer
  // serves every thread.
  static const SspWriter writer(SspFramingDialect());
  UtilValues values = message.GetValues();
  std::string text;
  if (!values.HasImplementation() || !writer.WriteCommandLine(values, SspWriter::PayloadSize(message), text))
    return;
  message.SetHeader(SharedBlockOf(text));
}

TuvoMessage CopyForSession(TuvoMessage& source) {
  TuvoMessage copy(0, 0, kMakeShared);
  copy.SetType(source.GetType());
  UtilValues values = source.GetValues();
  // Deep, so that a change to one session's values does not show in the source or in another
  // session's copy.
  copy.SetValues(UtilValues(values, kCopyDeep));
  BaseMemoryBlock header;
  source.GetHeader(header);
  if (header.HasImplementation()) copy.SetHeader(header);
  BaseMemoryBlock data;
  source.GetData(data);
  if (data.HasImplementation()) copy.SetData(data);
  for (int32_t i = 0; i < source.GetDataCount(); ++i) {
    BaseMemoryBlock part;
    copy.AddData(source.GetDataAt(part, i));
  }
  return copy;
}

// Both outputs are written on every call, so no number of an earlier node survives:
// "tuvo.com.kd-109[0]/unit[1]/ch[4]" gives 1 and 4, "search[0]" gives -1 and -1.
void ParseNodePlace(const std::string& node, int32_t& unitId, int32_t& channel) {
  unitId = IndexAfter(node, "unit");
  channel = IndexAfter(node, "ch");
}

ComBrevServiceObject::ComBrevServiceObject(const Identity& identity, int32_t nodeId, ObjectEnv env)
    : TuvoServiceObject(ImplementationRole{}), identity_(identity), env_(std::move(env)), nodeId_(nodeId) {
  // Done here as well as in init because Clone runs the constructor alone.
  if (identity_.namedLogger) log_.SetName(BaseString(identity_.className));
}

ComBrevServiceObject::~ComBrevServiceObject() = default;

bool ComBrevServiceObject::init(int32_t argument) {
  {
    MutexLock guard(placeMutex_);
    nodeId_ = argument;
  }
  if (identity_.namedLogger) log_.SetName(BaseString(identity_.className));
  return true;
}

bool ComBrevServiceObject::end() { return true; }

// Both calls are virtual, so a class's own overrides run; the result of end() does not stop init.
bool ComBrevServiceObject::reinit(int32_t argument) {
  end();
  return init(argument);
}

// --- the common operations -------------------------------------------------

int32_t ComBrevServiceObject::Message(TuvoMessage& message, int32_t argument) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagMessage)) {
    ReportTimeout("Message", kTagMessage);
    return 0;
  }
  OnMessage(message, argument);
  // 1 means the lock was had and OnMessage ran, not that a session took the message.
  return 1;
}

void ComBrevServiceObject::OnMessage(TuvoMessage& message, int32_t /*argument*/) {
  if (message.GetType() == kMessageDevice) FanOut(message);
}

int32_t ComBrevServiceObject::Recv(TuvoMessage& message, int32_t /*argument*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagRecv)) {
    ReportTimeout("Recv", kTagRecv);
    return 0;
  }
  UtilValues values = message.GetValues();
  // The reply starts as separate, empty values, so OnRequest can still read the request while it
  // fills the reply.
  Request request{message, values, UtilValues(0, kValuesFlat, kMakeShared), -1, ""};
  bool ok = true;
  const int32_t session = values.GetLong(PathText("/header/session"), ok);
  request.session = ok ? session : -1;
  request.command = TextAt(values, "/command");
  const Outcome outcome = OnRequest(request);
  // Leaves before SetValues: the message keeps the request's values, and whatever OnRequest put
  // into the reply is dropped.
  if (outcome == Outcome::kNoReply) return kMessageNoReply;
  request.reply.PutValue(PathText("/interface"), Text(identity_.interfaceName));
  // The command is echoed behind the prefix: "start" with kOk becomes "OK.start", with kError
  // "ERROR.start".
  if (outcome != Outcome::kUnhandled) {
    const char* prefix = outcome == Outcome::kOk ? "OK." : "ERROR.";
    request.reply.PutValue(PathText("/command"), Text(prefix + request.command));
  }
  message.SetValues(request.reply);
  return kMessageReply;
}

ComBrevServiceObject::Outcome ComBrevServiceObject::OnRequest(Request& /*request*/) { return Outcome::kUnhandled; }

bool ComBrevServiceObject::OnSetValue(const std::string& /*name*/, const UtilTypedValue& /*value*/) { return false; }

bool ComBrevServiceObject::AddSession(int32_t number, UtilLockedObject& session, const BaseString& /*interfaceName*/) {
  return !identity_.sessionsByKind && EnterSession(number, session);
}

bool ComBrevServiceObject::AddSession(int32_t number, UtilLockedObject& session, int32_t /*kind*/) {
  return identity_.sessionsByKind && EnterSession(number, session);
}

bool ComBrevServiceObject::EnterSession(int32_t number, UtilLockedObject& session) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(identity_.tagAddSession)) {
    ReportLockTimeout("AddSession", identity_.tagAddSession, number);
    return false;
  }
  sessions_.Add(number, session);  // an entry already there stays
  // Runs for a duplicate number too, so a class that counts here can count one table entry twice.
  OnAddSession(number);
  return true;
}

bool ComBrevServiceObject::DeleteSession(int32_t number) {
  BaseMutexLock lock(lock_);
  const int32_t tag = identity_.tagDeleteSession;
  // On false the session stays in the table and OnDeleteSession is not called.
  if (!LockToLeave(lock, lock_, tag, [&] { ReportLockTimeout("DeleteSession", tag, number); })) return false;
  // Delete is evaluated first, as an argument, so the hook already sees the table without this
  // number.
  return OnDeleteSession(number, sessions_.Delete(number));
}

UtilTypedValue ComBrevServiceObject::GetValue(const BaseString& /*name*/) {
  BaseMutexLock lock(lock_);
  return UtilTypedValue(lock.Lock(kTagGetValue), 0, kMakeOwning);
}

bool ComBrevServiceObject::SetValue(const BaseString& name, const UtilTypedValue& value) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(identity_.tagSetValue)) {
    ReportLockTimeout("SetValue", identity_.tagSetValue, -1);
    return false;
  }
  const std::string key = name.Str();
  if (key == "serviceName" || key == "node") {
    const char* text = value.GetStringPtr();
    // A value without text clears the field instead of being refused.
    const std::string given = text != nullptr ? text : "";
    MutexLock guard(placeMutex_);
    if (key == "serviceName") {
      serviceName_ = given;
    } else {
      node_ = given;
      // Parsed in the same hold of the mutex, so a caller that has read the new node gets the unit
      // and channel that belong to it.
      ParseNodePlace(node_, unitId_, channel_);
    }
    return true;
  }
  return OnSetValue(key, value);
}

int32_t ComBrevServiceObject::FanOut(TuvoMessage& message) {
  if (!identity_.copyPerSession) return sessions_.PushSame(message);
  if (sessions_.Count() == 0) return 0;
  // Must come before the copying: CopyForSession passes on the header block, and a copy made
  // earlier would lack the encoded line.
  EncodeCommandLine(message);  // once for all the copies
  return sessions_.Push([&message] { return CopyForSession(message); });
}

bool ComBrevServiceObject::HasSession(int32_t number) { return sessions_.Contains(number); }

int32_t ComBrevServiceObject::CountSessions() { return sessions_.Count(); }

std::unique_ptr<ObjectTimer> ComBrevServiceObject::MakeTimer(int32_t priority) {
  return env_.makeTimer(this, identity_.className, priority);
}

// --- place and configuration -----------------------------------------------

std::string ComBrevServiceObject::GetServiceName() const {
  MutexLock guard(placeMutex_);
  return serviceName_;
}

std::string ComBrevServiceObject::GetNode() const {
  MutexLock guard(placeMutex_);
  return node_;
}

int32_t ComBrevServiceObject::GetUnitId() const {
  MutexLock guard(placeMutex_);
  return unitId_;
}

int32_t ComBrevServiceObject::GetChannel() const {
  MutexLock guard(placeMutex_);
  return channel_;
}

int32_t ComBrevServiceObject::GetNodeId() const {
  MutexLock guard(placeMutex_);
  return nodeId_;
}

// GetServiceName returns a copy and has released placeMutex_ by the time the environment is
// called, so the lookup does not run under that mutex.
UtilValues ComBrevServiceObject::GetActiveConfig() const { return env_.activeConfig(GetServiceName()); }

TuvoServiceObject ComBrevServiceObject::FindObject(const std::string& node, const std::string& interfaceName) const {
  return env_.findObject(node, interfaceName);
}

std::string ComBrevServiceObject::Where(const char* operation) const {
  return std::string(identity_.className) + identity_.joiner + operation;
}

void ComBrevServiceObject::ReportTimeout(const char* operation, int32_t tag) {
  const int32_t wanted = identity_.timeoutLevel;
  // Only debug and warn are accepted from the identity; any other level is recorded as an error.
  const int32_t level = wanted == kLogDebug || wanted == kLogWarn ? wanted : kLogError;
  WriteMutexTimeout(log_, level, tag, BaseString(Where(operation)), lock_.GetLockTag());
}

}  // namespace tuvo
