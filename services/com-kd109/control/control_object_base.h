#pragma once
// What the device service's control objects share: the object lock, the
// table of client sessions that receive the device's answers and reports,
// the service name, and the reading of request values.
#include <cstdint>
#include <optional>
#include <string>

#include "framework/base/base_log.h"
#include "framework/base/base_mutex_lock.h"
#include "framework/service/service_session_list.h"
#include "framework/service/tuvo_service_object.h"
#include "framework/session/tuvo_message.h"
#include "framework/values/util_values.h"

namespace tuvo {

// The message type of answers and reports that go out to the clients.
constexpr int32_t kDeliveryType = 2;

class ComBrevControlObject : public TuvoServiceObject {
 public:
  // A session enters once; a number already in the table keeps its entry.
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool DeleteSession(int32_t number) override;
  // True when the object lock could be had.
  UtilTypedValue GetValue(const BaseString& name) override;
  // "serviceName" stores the service name.
  bool SetValue(const BaseString& name, const UtilTypedValue& value) override;
  bool Stop() override { return true; }

  int32_t GetSessionCount() { return sessions_.Count(); }

 protected:
  // `named` gives the logger the class name (the alarm and search objects
  // keep theirs unnamed: their records carry the class name as subject).
  ComBrevControlObject(const char* className, const char* interfaceName, bool named);

  // Hands a copy of `message` to every session, in ascending session number.
  int32_t FanOut(TuvoMessage& message);
  // The DEBUG record of a lock that could not be had: "<class>.<operation>".
  void LockFailed(const char* operation);
  std::string Subject(const char* operation) const;

  const char* className_;
  const char* interface_;
  BaseLog log_{0, 0, kMakeOwning};
  BaseMutexHolder lock_;
  ServiceSessionList sessions_;  // its own lock, taken inside lock_
  std::string serviceName_;      // guarded by lock_
};

// Request values as the clients send them: texts, or typed values.
std::optional<std::string> ReadText(const UtilValues& values, const char* path);
// A decimal integer; `fallback` when missing, 0 when not a number.
int32_t ReadInt(const UtilValues& values, const char* path, int32_t fallback);
// Booleans as "true"/"1"/"on" or a typed bool.
std::optional<bool> ReadBool(const UtilValues& values, const char* path);
void PutText(UtilValues& values, const char* path, const std::string& text);
// A reply without a command (the transport then sends "NOP").
void ClearCommand(UtilValues& values);
// A message of its own with the same type, values and payload (every
// session keeps the message it is given).
TuvoMessage CopyMessage(TuvoMessage& message);
// The values of an outgoing message of the delivery type.
TuvoMessage NewDeliveryMessage();

}  // namespace tuvo
