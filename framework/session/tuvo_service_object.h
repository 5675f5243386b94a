#pragma once
// The object behind one node and interface of a service (one per unit,
// channel or list entry). Server sessions pass it their requests (Recv),
// register for its pushes (AddSession) and leave again (DeleteSession);
// device sessions and other objects hand it notifications (Message).
//
// The class is the handle and the implementation base at once: a handle
// without an implementation answers each operation's fixed default.
#include <cstdint>

#include "framework/base/text/base_string.h"
#include "framework/base/object/util_handle.h"
#include "framework/base/object/util_typed_value.h"

namespace tuvo {

// What a session registers as: the second AddSession form.
enum ServiceSessionKind : int32_t { kSessionKindControl = 3, kSessionKindStream = 4 };

class TuvoServiceObject : public UtilHandle<TuvoServiceObject, UtilLockedObject> {
 public:
  // An empty handle.
  TuvoServiceObject() : UtilHandle(0, 0, kMakeEmpty) {}
  TuvoServiceObject(int32_t argument, int32_t slot, int32_t mode) : UtilHandle(argument, slot, mode) {}
  TuvoServiceObject(const TuvoServiceObject&) = default;
  TuvoServiceObject(const TuvoServiceObject& other, int32_t copyMode) : UtilHandle(other, copyMode) {}
  TuvoServiceObject(TuvoServiceObject&&) noexcept = default;
  TuvoServiceObject& operator=(const TuvoServiceObject&) = default;

  int32_t Message(TuvoMessage& message, int32_t argument) override { TUVO_FORWARD(Message(message, argument), -1); }
  // Answers a request in place ("OK." or "ERROR." before the command) and
  // returns 1 or -1 to have it sent, 2 for no answer; 0 without an object.
  int32_t Recv(TuvoMessage& message, int32_t argument) override { TUVO_FORWARD(Recv(message, argument), 0); }
  bool Send(TuvoMessage& /*message*/) override { return false; }

  virtual bool Start() { TUVO_FORWARD(Start(), false); }
  virtual bool Stop() { TUVO_FORWARD(Stop(), false); }
  // `session` receives the object's pushes through its Send until
  // DeleteSession(number); it must call DeleteSession before it goes.
  virtual bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) {
    TUVO_FORWARD(AddSession(number, session, interfaceName), false);
  }
  virtual bool AddSession(int32_t number, UtilLockedObject& session, int32_t kind) {
    TUVO_FORWARD(AddSession(number, session, kind), false);
  }
  // After it returns, no push reaches the session any more.
  virtual bool DeleteSession(int32_t number) { TUVO_FORWARD(DeleteSession(number), false); }
  virtual UtilTypedValue GetValue(const BaseString& name) { TUVO_FORWARD(GetValue(name), UtilTypedValue()); }
  virtual bool SetValue(const BaseString& name, const UtilTypedValue& value) {
    TUVO_FORWARD(SetValue(name, value), false);
  }

 protected:
  explicit TuvoServiceObject(ImplementationRole) {}
};

}  // namespace tuvo
