/*
 * Gives the control objects their common session table, service name and lock reporting, along
 * with helpers to read, write and copy message values. The object methods take lock_ first and
 * report failure when they can't have it. FanOut sends one message to the sessions by way of
 * CopyMessage, and the control objects build their time-out reports with NewDeliveryMessage and
 * PutText.
 */
#include "services/com-kd109/control/control_object_base.h"

#include <cerrno>
#include <cstdlib>

namespace tuvo {
namespace {
enum Tag : int32_t { kTagAddSession = 25, kTagDeleteSession = 27, kTagGetValue = 28, kTagSetValue = 30 };
}  // namespace

ComBrevControlObject::ComBrevControlObject(const char* className, const char* interfaceName, bool named)
    : TuvoServiceObject(ImplementationRole{}), className_(className), interface_(interfaceName) {
  if (named) log_.SetName(BaseString(className));
}

std::string ComBrevControlObject::Subject(const char* operation) const {
  return std::string(className_) + "." + operation;
}

// Meant for use right after a failed Lock: the record carries the tag that lock_ reports at that
// moment.
void ComBrevControlObject::LockFailed(const char* operation) {
  log_.Debug(lock_.GetLockTag(), BaseString(Subject(operation)), BaseString("mutex timeout"));
}

bool ComBrevControlObject::AddSession(int32_t number, UtilLockedObject& session, const BaseString& /*name*/) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagAddSession)) {
    LockFailed("AddSession");
    return false;
  }
  // True also when the table's own lock failed: the session is then not entered.
  sessions_.Add(number, session);
  return true;
}

bool ComBrevControlObject::DeleteSession(int32_t number) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagDeleteSession)) {
    LockFailed("DeleteSession");
    return false;
  }
  return sessions_.Delete(number);
}

UtilTypedValue ComBrevControlObject::GetValue(const BaseString& /*name*/) {
  BaseMutexLock lock(lock_);
  return UtilTypedValue(lock.Lock(kTagGetValue), 0, kMakeOwning);
}

// Names other than "serviceName" change nothing and still give true; false means that the lock
// could not be had.
bool ComBrevControlObject::SetValue(const BaseString& name, const UtilTypedValue& value) {
  BaseMutexLock lock(lock_);
  if (!lock.Lock(kTagSetValue)) return false;
  if (name.Str() == "serviceName") serviceName_ = value.GetString().Str();
  return true;
}

int32_t ComBrevControlObject::FanOut(TuvoMessage& message) {
  // Push gets a function that makes a message, not a message, so the sessions don't share one set
  // of values.
  return sessions_.Push([&message] { return CopyMessage(message); });
}

// A missing value gives nullopt, which differs from an empty text. Typed values become text: a
// long 7 reads as "7" and a bool as "true" or "false".
std::optional<std::string> ReadText(const UtilValues& values, const char* path) {
  const UtilTypedValue v = values.GetValue(PathText(path));
  if (!v.IsValid()) return std::nullopt;
  switch (v.GetType()) {
    case kTypeLong: return std::to_string(v.GetLong());
    case kTypeBool: return std::string(v.GetBool() ? "true" : "false");
    default: return v.GetString().Str();
  }
}

// Leading digits are enough: "12abc" gives 12. "abc", an empty text and numbers outside 32 bits
// give 0, and the fallback serves only a missing value.
int32_t ReadInt(const UtilValues& values, const char* path, int32_t fallback) {
  const std::optional<std::string> text = ReadText(values, path);
  if (!text) return fallback;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would turn a
  // good number into 0.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text->c_str(), &end, 10);
  if (end == text->c_str() || errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return 0;
  return static_cast<int32_t>(v);
}

// A typed long 1 counts as true because ReadText makes it "1". Spellings not listed, such as "ON",
// are false; a missing value is nullopt, so callers can tell it from false.
std::optional<bool> ReadBool(const UtilValues& values, const char* path) {
  const std::optional<std::string> text = ReadText(values, path);
  if (!text) return std::nullopt;
  return *text == "true" || *text == "1" || *text == "on" || *text == "TRUE" || *text == "True";
}

void PutText(UtilValues& values, const char* path, const std::string& text) {
  values.PutValue(PathText(path), UtilTypedValue(text.c_str(), 0, kMakeOwning));
}

void ClearCommand(UtilValues& values) {
  if (values.GetId(PathText("/command")) < 0) return;
  // A message's values take no single removal: they are laid out again
  // without the command.
  const UtilValues kept(values, kCopyDeep);
  values.DeleteNode(0);
  // Only leaves are walked; putting each one back under its full path builds the nodes above it
  // again. A negative id ends the walk.
  for (int32_t id = kept.GetNextLeafId(0); id >= 0; id = kept.GetNextLeafId(id)) {
    const std::string path = kept.GetFullPathName(id).Str();
    if (path != "/command") values.PutValue(PathText(path.c_str()), kept.GetValue(id));
  }
}

// Values are copied deeply, so a change to one copy's values doesn't show in another. Payload
// items are added in their original order.
TuvoMessage CopyMessage(TuvoMessage& message) {
  TuvoMessage copy(0, 0, kMakeShared);
  copy.SetType(message.GetType());
  copy.SetValues(UtilValues(message.GetValues(), kCopyDeep));
  for (int32_t i = 0; i < message.GetDataCount(); ++i) copy.AddData(message.GetDataAt(i));
  return copy;
}

TuvoMessage NewDeliveryMessage() {
  TuvoMessage message(0, 0, kMakeShared);
  message.SetType(kDeliveryType);
  return message;
}

}  // namespace tuvo
