#pragma once
// The shape every service object of tuvo.com.kd-109 shares: the object lock,
// the logger, the table of client sessions that receive its pushes, the
// periodic thread, and where the object sits (service name, node, unit,
// channel and its entry in the active configuration).
//
// How an object comes to life: the root registers one prototype per class
// (made with the argument 0 and the process's environment); the manager
// makes every further object through the factory with the id of the
// object's list entry in the service's active configuration as argument
// (Create: constructor with the id and the prototype's environment, then
// init), gives it SetValue("serviceName", name) and SetValue("node", node),
// calls Start() (the class's OnStart) and enters it into its object table.
// From then on server sessions register with AddSession, pass requests to
// Recv and leave with DeleteSession; device session threads and other
// objects hand it messages through Message.
//
// A class derives from ComBrevServiceObjectOf<Class> (which supplies Create
// and Clone), constructs with its Identity, and overrides the hooks it needs:
// OnStart, OnRequest (client requests), OnMessage (messages for its clients),
// OnSetValue, ThreadCall (periodic work, on timers from MakeTimer, declared
// as the class's last members). Everything outside the object comes from its
// environment (Env()).
#include <cstdint>
#include <mutex>
#include <string>

#include "framework/base/lock/base_mutex_lock.h"
#include "framework/base/log/base_log.h"
#include "framework/service/service_session_list.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/values/message/tuvo_message.h"
#include "framework/values/tree/util_values.h"
#include "platform/sync/annotated_mutex.h"
#include "services/device-family/core/com_brev_object_env.h"

namespace tuvo {

class ComBrevServiceObject : public TuvoServiceObject {
 public:
  // Lock tags of the common operations; classes number their own from 20 on.
  enum CommonTag : int32_t {
    kTagMessage = 1,
    kTagRecv = 2,
    kTagAddSession = 3,
    kTagDeleteSession = 4,
    kTagGetValue = 5,
    kTagSetValue = 6,
    kTagSessionTable = 7,
  };

  // How a class names itself in its records and its thread.
  struct Identity {
    const char* className;      // e.g. "ComBrevServiceObjectAlarmCtrl"
    const char* interfaceName;  // "/interface" of every reply, e.g. "control.event"
    const char* joiner;         // between class and operation in records: "." or "::"
    bool namedLogger = true;    // the alarm and search objects keep an unnamed logger
    int32_t timeoutLevel = kLogError;  // level of the "mutex timeout" records
    // Each session is handed its own copy of a pushed message (the stream
    // objects); the copies share one encoded command line.
    bool copyPerSession = false;
    // Sessions are entered by their kind (AddSession with a kind) and the
    // form with an interface name answers false; otherwise the other way
    // round.
    bool sessionsByKind = false;
    // The lock tags of AddSession, DeleteSession and SetValue, which their
    // records name.
    int32_t tagAddSession = kTagAddSession;
    int32_t tagDeleteSession = kTagDeleteSession;
    int32_t tagSetValue = kTagSetValue;
  };

  // The object of configuration entry `nodeId` (0: the prototype and Clone).
  ComBrevServiceObject(const Identity& identity, int32_t nodeId, ObjectEnv env);
  ~ComBrevServiceObject() override;
  ComBrevServiceObject(const ComBrevServiceObject&) = delete;
  ComBrevServiceObject& operator=(const ComBrevServiceObject&) = delete;

  // --- the common operations -----------------------------------------------
  // Under the object lock: OnMessage (by default a message of type 2 goes to
  // every session of the table). 1; 0 when the lock was not had.
  int32_t Message(TuvoMessage& message, int32_t argument) override;
  // Under the object lock: reads "/header/session" and "/command", asks
  // OnRequest and writes the reply into the message: "/interface" always,
  // "/command" "OK."/"ERROR." + the command unless unhandled, and what
  // OnRequest put into the reply. 1 (2 for a request answered later); 0
  // when the lock was not had (nothing set).
  int32_t Recv(TuvoMessage& message, int32_t argument) override;
  bool Send(TuvoMessage& /*message*/) override { return false; }
  // The class's OnStart.
  bool Start() override { return OnStart(); }
  bool Stop() override { return true; }
  // Enters the session under its number; an entry already there stays.
  // false when the object lock was not had, or for the form the identity
  // does not take.
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override;
  bool AddSession(int32_t number, UtilLockedObject& session, int32_t kind) override;
  // true when the number was there.
  bool DeleteSession(int32_t number) override;
  // A boolean: true when the object lock could be had (the name is not
  // looked at), unless a class answers otherwise.
  UtilTypedValue GetValue(const BaseString& name) override;
  // "serviceName" and "node" place the object; other names go to OnSetValue.
  bool SetValue(const BaseString& name, const UtilTypedValue& value) override;

  // Init takes the argument as the object's configuration entry id; end
  // undoes what a class set up; reinit runs both.
  virtual bool init(int32_t argument);  // NOLINT(readability-identifier-naming)
  virtual bool end();                   // NOLINT(readability-identifier-naming)
  bool reinit(int32_t argument);        // NOLINT(readability-identifier-naming)

  // --- where the object sits -----------------------------------------------
  std::string GetServiceName() const;
  // The node it serves, e.g. "tuvo.com.kd-109[0]/unit[1]/ch[4]" or "search[0]".
  std::string GetNode() const;
  // From the node: the number in "unit[N]" and in "ch[M]"; -1 when absent.
  int32_t GetUnitId() const;
  int32_t GetChannel() const;
  // The argument of Create: the id of the object's list entry in the active
  // configuration of its service name (0 for the unit probe).
  int32_t GetNodeId() const;
  const Identity& GetIdentity() const { return identity_; }
  int32_t CountSessions();

 protected:
  enum class Outcome { kOk, kError, kUnhandled, kNoReply };
  // What Start does once the object is placed (service name and node set).
  virtual bool OnStart() { return true; }
  struct Request {
    TuvoMessage& message;
    UtilValues values;    // the request's values
    UtilValues reply;     // the reply parameters go here; it replaces the request's values
    int32_t session;      // "/header/session", -1 when missing
    std::string command;  // "/command", empty when missing
  };
  // A client's request, under the object lock. kOk / kError make the reply
  // "OK." / "ERROR." + command; kUnhandled leaves "/command" out (the
  // transport writes "NOP"); kNoReply sends nothing now. Reply parameters
  // go into request.reply. Default: kUnhandled.
  virtual Outcome OnRequest(Request& request) TUVO_REQUIRES(lock_);
  // A message for the clients, under the object lock. Default: one of type
  // 2 goes to every session; others are ignored.
  virtual void OnMessage(TuvoMessage& message, int32_t argument) TUVO_REQUIRES(lock_);
  // Further SetValue names, under the object lock; false: not taken.
  virtual bool OnSetValue(const std::string& name, const UtilTypedValue& value) TUVO_REQUIRES(lock_);
  // A session has been entered (or was there already), under the object lock.
  virtual void OnAddSession(int32_t /*number*/) TUVO_REQUIRES(lock_) {}
  // A session has left the table (`wasThere`: it had been in it), under the
  // object lock; the answer is DeleteSession's.
  virtual bool OnDeleteSession(int32_t /*number*/, bool wasThere) TUVO_REQUIRES(lock_) { return wasThere; }
  // The record of AddSession, DeleteSession (`session`: the number given)
  // and SetValue (`session` -1) when the object lock was not had; `tag` is
  // the identity's. Default: ReportTimeout.
  virtual void ReportLockTimeout(const char* operation, int32_t tag, int32_t /*session*/) {
    ReportTimeout(operation, tag);
  }

  // Passes `message` (or a copy each, see Identity) to every session of the
  // table in ascending number under the table lock (tag kTagSessionTable);
  // the number that took it.
  int32_t FanOut(TuvoMessage& message);
  // Passes `message` to the one session `number`; false when it is not there.
  bool SendToSession(int32_t number, TuvoMessage& message) { return sessions_.SendTo(number, message); }
  bool HasSession(int32_t number);

  // What the object reaches outside itself.
  const ObjectEnv& Env() const { return env_; }
  // A timer calling this object's ThreadCall, named after the class
  // (priority -2..2). Declare it as the class's last member, so that it ends
  // before the members its calls read.
  std::unique_ptr<ObjectTimer> MakeTimer(int32_t priority = -1);
  // The device window; empty while there is none.
  std::shared_ptr<ComBrevDevice> Device() const { return env_.device(); }

  // The active configuration of the object's service name (shared; take
  // its Lock while reading), empty without a manager.
  UtilValues GetActiveConfig() const;
  // The object serving `node` on `interfaceName` in this service; an empty
  // handle when none does.
  TuvoServiceObject FindObject(const std::string& node, const std::string& interfaceName) const;

  // "Class.Operation" or "Class::Operation", as the class's records name it.
  std::string Where(const char* operation) const;
  // The "mutex timeout" record of an operation whose lock wait ran out.
  void ReportTimeout(const char* operation, int32_t tag);

  BaseLog log_{0, 0, kMakeOwning};
  // The object lock: serialises Message, Recv, the session operations and
  // the class's own operations (re-entrant for its holder).
  BaseMutexHolder lock_;

 private:
  bool EnterSession(int32_t number, UtilLockedObject& session);

  const Identity identity_;
  const ObjectEnv env_;
  ServiceSessionList sessions_{kTagSessionTable};  // its own lock, taken after lock_
  mutable Mutex placeMutex_;
  std::string serviceName_ TUVO_GUARDED_BY(placeMutex_);
  std::string node_ TUVO_GUARDED_BY(placeMutex_);
  int32_t unitId_ TUVO_GUARDED_BY(placeMutex_) = -1;
  int32_t channel_ TUVO_GUARDED_BY(placeMutex_) = -1;
  int32_t nodeId_ TUVO_GUARDED_BY(placeMutex_) = 0;
};

// Supplies the factory's two ways of making an object of Class: Create
// (constructor with the argument and this object's environment, then init)
// and Clone (constructor with 0). Class has a constructor
// Class(int32_t argument, ObjectEnv env); Base is ComBrevServiceObject or a
// family base derived from it.
template <class Class, class Base = ComBrevServiceObject>
class ComBrevServiceObjectOf : public Base {
 public:
  using Base::Base;
  TuvoServiceObject* NewInstance(int32_t argument) override {
    auto* made = new Class(argument, this->Env());
    made->init(argument);
    return made;
  }
  TuvoServiceObject* Clone() override { return new Class(0, this->Env()); }
};

// A new message with the type, values (copied), header and payload blocks
// (shared) of `source`.
TuvoMessage CopyForSession(TuvoMessage& source);
// Encodes the SSP command line of `message` into its header block, unless
// it has a header already: every transport that sends it, or a copy of it,
// then writes those bytes instead of encoding its own. Values the writer
// refuses leave it as it is.
void EncodeCommandLine(TuvoMessage& message);

// Parses "…unit[N]…" and "…ch[M]…" of a node; -1 for a part that is absent
// or not a number.
void ParseNodePlace(const std::string& node, int32_t& unitId, int32_t& channel);

}  // namespace tuvo
