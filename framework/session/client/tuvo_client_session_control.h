#pragma once
// The handle of a client control session: START of a control interface on
// one node of a service, then GET, SET and EXECUTE with their answers;
// REPORT and DATA go to the client. Made through the client-control factory:
//   TuvoClientSessionControl session(0, 0, kMakeShared);
// Time-out arguments: negative waits the command time-out, 0 does not wait
// for the answer, a positive value is the longest wait in ms.
#include <cstdint>

#include "framework/base/object/util_typed_value.h"
#include "framework/session/client/tuvo_client_session.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

// What a client of a control session may implement beside its Message: a
// client that holds requests a service keeps only for the connection they
// came on (a recording request) learns here when they must be made again.
// The session finds it on the client it was given (either form of
// SetClient).
class TuvoClientSessionControlClient {
 public:
  // The session has started its control again on a new connection after
  // the old one was lost (the service went away and came back): whatever
  // the service held for the old connection is gone. Once per such
  // connection, never on the first, nor after a reconnection the client
  // asked for (ExitTarget, StopControl). Called like Message: on the
  // connection's threads, the session's lock not held, with the client
  // value; it comes after the OK.START it follows.
  virtual void ControlRestarted(int32_t value) = 0;

 protected:
  ~TuvoClientSessionControlClient() = default;
};

class TuvoClientSessionControl : public TuvoClientSession<TuvoClientSessionControl> {
 public:
  TuvoClientSessionControl() : TuvoClientSession(0, 0, kMakeEmpty) {}
  // The argument is the transport type (0: the setting's, else 1..3).
  TuvoClientSessionControl(int32_t argument, int32_t slot, int32_t mode) : TuvoClientSession(argument, slot, mode) {}
  TuvoClientSessionControl(const TuvoClientSessionControl&) = default;
  TuvoClientSessionControl& operator=(const TuvoClientSessionControl&) = default;

  // A control session is reached with session number -1 here: only
  // SetTargetAddress hands it another.
  bool SetTargetNode(const BaseString& service, int32_t group, const BaseString& node, const BaseString& text1,
                     const BaseString& text2, int32_t timeout, int32_t /*session*/) override {
    TUVO_FORWARD(SetTargetNode(service, group, node, text1, text2, timeout, -1), false);
  }

  // START with these parameters (kept and sent with every START, also after
  // a reconnection), or with "/param/static".
  virtual bool StartControl(const BaseString& interfaceName, const UtilValues& parameters, int32_t timeout) {
    TUVO_FORWARD(StartControl(interfaceName, parameters, timeout), false);
  }
  virtual bool StartControl(const BaseString& interfaceName, bool isStatic, int32_t timeout) {
    TUVO_FORWARD(StartControl(interfaceName, isStatic, timeout), false);
  }
  virtual bool StopControl(int32_t timeout) { TUVO_FORWARD(StopControl(timeout), false); }
  virtual int32_t getState() { TUVO_FORWARD(getState(), -1); }  // NOLINT(readability-identifier-naming)
  // "/param/id" of the last OK.START (-1 none); a non-zero time-out waits
  // that long for the control to be started.
  virtual int32_t GetId(int32_t timeout) { TUVO_FORWARD(GetId(timeout), -1); }
  // GET with these parameters: whether the answer was OK.
  virtual bool GetControl(const UtilValues& parameters, bool observe, int32_t timeout) {
    TUVO_FORWARD(GetControl(parameters, observe, timeout), false);
  }
  // GET "/param/name": the answer's "/param/value" (empty on failure).
  virtual UtilTypedValue GetControl(const BaseString& name, bool observe, int32_t timeout) {
    TUVO_FORWARD(GetControl(name, observe, timeout), UtilTypedValue());
  }
  virtual bool SetControl(const UtilValues& parameters, int32_t timeout) {
    TUVO_FORWARD(SetControl(parameters, timeout), false);
  }
  // The caller's GET, SET and EXECUTE that do not wait (wait 0) go out from
  // the caller's own thread when the session's thread would send them at
  // once, and the call returns as soon as they went out, instead of
  // looking for the thread's taking in 50 ms rounds. Off by default: the
  // caller vouches that its service takes such requests back to back.
  virtual bool SetCallerSendsUnwaited(bool on) { TUVO_FORWARD(SetCallerSendsUnwaited(on), false); }
  virtual bool SetControl(const BaseString& name, const UtilTypedValue& value, int32_t timeout) {
    TUVO_FORWARD(SetControl(name, value, timeout), false);
  }
  virtual bool ExecuteControl(const UtilValues& parameters, int32_t timeout) {
    TUVO_FORWARD(ExecuteControl(parameters, timeout), false);
  }
  // EXECUTE with "/param/command" = name and the parameters.
  virtual bool ExecuteControl(const BaseString& name, const UtilValues& parameters, int32_t timeout) {
    TUVO_FORWARD(ExecuteControl(name, parameters, timeout), false);
  }

 protected:
  explicit TuvoClientSessionControl(ImplementationRole role) : TuvoClientSession(role) {}
};

}  // namespace tuvo
