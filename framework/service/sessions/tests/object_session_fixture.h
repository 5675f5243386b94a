/*
 * Lets session tests send requests to a real session while the connection and the services behind
 * it are logging doubles. A test puts fake objects into the fake manager, calls Bind to create the
 * session of one slot on the fake transport, and passes it messages made by Request. Answers are
 * read from the message itself, which is rewritten in place, and side effects from the logs of the
 * doubles. Those logs sit behind a mutex in each double and are handed out as copies.
 */
#pragma once
// Test doubles for the sessions that reach service objects: a transport
// that keeps what it is given, service objects that log what they are
// asked, and an object manager that hands them out. Each is registered in
// a factory slot of its own, so handles count and free them as in a service.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/service/sessions/tuvo_object_sessions_setup.h"
#include "framework/service/sessions/tuvo_server_session_stream.h"
#include "framework/service/tuvo_service_object_manager.h"
#include "framework/session/server/request_values.h"
#include "framework/testing/network_fixture.h"
#include "framework/testing/service_test_support.h"
#include "platform/sync/annotated_mutex.h"

namespace tuvo::test::objects {

// The same numbers register the fakes in the factory and create the handles, so both uses have to
// change together.
inline constexpr int32_t kFakeTransportSlot = 7;
inline constexpr int32_t kFakeObjectSlot = 15;

// The static object is set up on the first call, after the network and service layers it follows
// here, and lives until the program ends. Later calls repeat only the two Ensure calls.
inline void EnsureObjectSessionSetup() {
  test::EnsureNetworkSetup();
  test::EnsureServiceLayer();
  static TuvoObjectSessionsSetup sessions;
}

struct SentMessage {
  std::string command;
  int32_t type;
  // Empty when the message has no "/param/rate".
  std::string rate;
};

class FakeTransport final : public TuvoTransportSocket {
 public:
  explicit FakeTransport(int32_t = 0) : TuvoTransportSocket(ImplementationRole{}) {}
  TuvoTransportSocket* NewInstance(int32_t argument) override { return new FakeTransport(argument); }
  bool Send(TuvoMessage& message) override {
    MutexLock lock(mutex_);
    UtilValues values = message.GetValues();
    // Recorded before the result is returned, so Sent also lists the messages whose sending was
    // reported as failed.
    sent_.push_back({CommandOf(values), message.GetType(), TextValue(values, "/param/rate").value_or("")});
    return sendOk_;
  }
  int32_t Message(TuvoMessage& message, int32_t /*argument*/) override {
    MutexLock lock(mutex_);
    closeRequests_ += message.GetType() == kMessageConnection ? 1 : 0;
    return 1;
  }
  std::vector<SentMessage> Sent() {
    MutexLock lock(mutex_);
    return sent_;
  }
  // Holds for every Send from now on, until it is set again.
  void SetSendOk(bool ok) {
    MutexLock lock(mutex_);
    sendOk_ = ok;
  }
  std::string GetPeerAddress() override {
    MutexLock lock(mutex_);
    return peer_;
  }
  void SetPeer(std::string peer) {
    MutexLock lock(mutex_);
    peer_ = std::move(peer);
  }

 private:
  Mutex mutex_;
  std::vector<SentMessage> sent_ TUVO_GUARDED_BY(mutex_);
  bool sendOk_ TUVO_GUARDED_BY(mutex_) = true;
  // A loopback address by default, so a test that sets no peer acts as a client on the same
  // machine.
  std::string peer_ TUVO_GUARDED_BY(mutex_) = "127.0.0.1";
  int closeRequests_ TUVO_GUARDED_BY(mutex_) = 0;
};

// Logs every call as one line: "Add <number> <interface>", "AddKind <n> <k>",
// "Delete <n>", "Recv <command>", "Message <command> <rate>".
class FakeObject final : public TuvoServiceObject {
 public:
  explicit FakeObject(int32_t = 0) : TuvoServiceObject(ImplementationRole{}) {}
  TuvoServiceObject* NewInstance(int32_t argument) override { return new FakeObject(argument); }

  int32_t Recv(TuvoMessage& message, int32_t /*argument*/) override {
    UtilValues values = message.GetValues();
    const std::string command = CommandOf(values);
    // The blank before the rate is always written: a GET without a rate is logged as "Recv GET "
    // with a trailing blank, and expected logs have to contain it.
    Log("Recv " + command + " " + TextValue(values, "/param/rate").value_or(""));
    // The request becomes its own answer: "GET" turns into "OK.GET" and the other fields stay as
    // they came.
    values.PutValue(PathText("/command"), UtilTypedValue(("OK." + command).c_str(), 0, kMakeOwning));
    return kMessageReply;
  }
  int32_t Message(TuvoMessage& message, int32_t /*argument*/) override {
    UtilValues values = message.GetValues();
    Log("Message " + CommandOf(values) + " " + TextValue(values, "/param/rate").value_or(""));
    return 1;
  }
  bool AddSession(int32_t number, UtilLockedObject& session, const BaseString& interfaceName) override {
    // Logged before the decision, so a refused registration shows in Calls as well.
    Log("Add " + std::to_string(number) + " " + interfaceName.Str());
    if (!acceptByName_) return false;
    return Keep(number, session);
  }
  bool AddSession(int32_t number, UtilLockedObject& session, int32_t kind) override {
    Log("AddKind " + std::to_string(number) + " " + std::to_string(kind));
    if (!acceptByKind_) return false;
    return Keep(number, session);
  }
  bool DeleteSession(int32_t number) override {
    // Log takes mutex_ itself, so it has to run before this method takes the lock. Deleting an
    // unknown number is logged too, but returns false.
    Log("Delete " + std::to_string(number));
    MutexLock lock(mutex_);
    return sessions_.erase(number) == 1;
  }
  // Pushes a message of `type` with `command` to every added session; the
  // number of sessions that took it.
  int Push(const char* command, int32_t type) {
    // Held across all sends, so a DeleteSession from another thread waits until the loop has
    // finished with the session pointers.
    MutexLock lock(mutex_);
    int taken = 0;
    for (auto& [number, session] : sessions_) {
      // Each session gets a new message, so what one session writes into it cannot show up at the
      // next.
      TuvoMessage message(0, 0, kMakeShared);
      message.SetType(type);
      message.GetValues().PutValue(PathText("/command"), UtilTypedValue(command, 0, kMakeOwning));
      taken += session->Send(message) ? 1 : 0;
    }
    return taken;
  }
  // Whether a stream session added here left the last push out.
  bool LastLeftOut() {
    MutexLock lock(mutex_);
    for (auto& [number, session] : sessions_) {
      // Sessions of another kind give a null pointer in the cast and are passed over.
      if (auto* stream = dynamic_cast<TuvoServerSessionStream*>(session); stream && stream->LastPictureLeftOut()) {
        return true;
      }
    }
    return false;
  }
  std::vector<std::string> Calls() {
    MutexLock lock(mutex_);
    return calls_;
  }
  // Accept(false, true) refuses the registration by name and takes the one by kind, which
  // exercises a session's second attempt.
  void Accept(bool byName, bool byKind) {
    acceptByName_ = byName;
    acceptByKind_ = byKind;
  }

 private:
  void Log(const std::string& line) {
    MutexLock lock(mutex_);
    calls_.push_back(line);
  }
  bool Keep(int32_t number, UtilLockedObject& session) {
    MutexLock lock(mutex_);
    // Stores the bare address without owning the session, so DeleteSession has to be called before
    // the session goes away. Adding the same number again replaces the earlier entry.
    sessions_[number] = &session;
    return true;
  }

  Mutex mutex_;
  std::vector<std::string> calls_ TUVO_GUARDED_BY(mutex_);
  std::map<int32_t, UtilLockedObject*> sessions_ TUVO_GUARDED_BY(mutex_);
  bool acceptByName_ = true;
  bool acceptByKind_ = true;
};

// Hands out the objects it was given by node and interface or by id, and
// the common service object it was given.
class FakeManager final : public TuvoServiceObjectManager {
 public:
  explicit FakeManager(int32_t = 0) : TuvoServiceObjectManager(ImplementationRole{}) {}

  TuvoServiceObject GetServiceObject(int32_t id) override {
    MutexLock lock(mutex_);
    // Counted before the search, so Lookups includes requests that found nothing.
    ++lookups_;
    const auto found = byId_.find(id);
    return found == byId_.end() ? TuvoServiceObject() : TuvoServiceObject(found->second, kCopyShare);
  }
  TuvoServiceObject GetServiceObject(const BaseString& node, const BaseString& interfaceName, int32_t* index) override {
    MutexLock lock(mutex_);
    ++lookups_;
    const auto found = byNode_.find({node.Str(), interfaceName.Str()});
    if (found == byNode_.end()) return TuvoServiceObject();
    // Written only on a hit and only when the caller wants it; on a miss the caller's variable
    // keeps its value.
    if (index != nullptr) *index = found->second.second;
    return TuvoServiceObject(found->second.first, kCopyShare);
  }
  bool ReleaseServiceObject(int32_t index) override {
    MutexLock lock(mutex_);
    // Only notes the index. The object stays in the map, so a START after a STOP finds it again.
    released_.push_back(index);
    return true;
  }
  TuvoServiceObjectCommon GetServiceObjectCommon() override {
    MutexLock lock(mutex_);
    return TuvoServiceObjectCommon(common_, kCopyShare);
  }

  // `index` is what a lookup reports for this object. With 5 the control session releases 5 at
  // STOP; with the default -1 it releases nothing.
  void Put(const std::string& node, const std::string& interfaceName, TuvoServiceObject& object, int32_t index = -1) {
    MutexLock lock(mutex_);
    // Handles assign by deep copy: erase and emplace to share.
    byNode_.erase({node, interfaceName});
    byNode_.emplace(std::make_pair(node, interfaceName), std::make_pair(TuvoServiceObject(object, kCopyShare), index));
  }
  void PutId(int32_t id, TuvoServiceObject& object) {
    MutexLock lock(mutex_);
    byId_.erase(id);
    byId_.emplace(id, TuvoServiceObject(object, kCopyShare));
  }
  void SetCommon(TuvoServiceObjectCommon& common) {
    MutexLock lock(mutex_);
    common_.Share(common);
  }
  // Drops the manager's shares of the objects, but keeps the lookup count and the list of released
  // indexes.
  void Clear() {
    MutexLock lock(mutex_);
    byNode_.clear();
    byId_.clear();
    common_.Reset();
  }
  int Lookups() {
    MutexLock lock(mutex_);
    return lookups_;
  }
  std::vector<int32_t> Released() {
    MutexLock lock(mutex_);
    return released_;
  }

 private:
  Mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::pair<TuvoServiceObject, int32_t>> byNode_
      TUVO_GUARDED_BY(mutex_);
  std::map<int32_t, TuvoServiceObject> byId_ TUVO_GUARDED_BY(mutex_);
  TuvoServiceObjectCommon common_ TUVO_GUARDED_BY(mutex_);
  int lookups_ TUVO_GUARDED_BY(mutex_) = 0;
  std::vector<int32_t> released_ TUVO_GUARDED_BY(mutex_);
};

// A session of `slot` bound to a fake transport as session `number`, a
// fake manager in the manager slot, and helpers to build requests.
class ObjectSessionTest : public ::testing::Test {
 protected:
  ObjectSessionTest() = default;
  // Runs after the members of a derived test are gone but before those of this class, so the
  // factory entries still exist while the manager drops its objects and the session exits.
  ~ObjectSessionTest() override {
    Manager().Clear();
    session_.Exit();
  }

  // `slot` chooses the kind of session. The default number is the one Request writes into the
  // header. A failed ASSERT leaves only this method, not the calling test.
  void Bind(int32_t slot, int32_t number = 4242) {
    session_.Share(TuvoServerSession(0, slot, kMakeShared));
    ASSERT_TRUE(session_.HasImplementation());
    ASSERT_TRUE(session_.SetSocket(number, transport_));
    number_ = number;
  }
  FakeManager& Manager() {
    // The cast relies on managerEntry_, which puts a FakeManager into the slot 0 read here.
    return static_cast<FakeManager&>(*UtilObjectFactory<TuvoServiceObjectManager>::Instance()->Get(0));
  }
  FakeTransport& Transport() { return static_cast<FakeTransport&>(*transport_.GetImplementation()); }
  // Meant for handles from NewObject only: static_cast does not check that the implementation
  // really is a FakeObject.
  static FakeObject& Fake(TuvoServiceObject& object) { return static_cast<FakeObject&>(*object.GetImplementation()); }
  TuvoServiceObject NewObject() { return TuvoServiceObject(0, kFakeObjectSlot, kMakeShared); }

  // A request with "/command", "/interface" and further "/param/…" texts.
  static TuvoMessage Request(const char* command, const char* interfaceName,
                             std::initializer_list<std::pair<const char*, const char*>> params = {}) {
    TuvoMessage message(0, 0, kMakeShared);
    UtilValues values = message.GetValues();
    // Fixed to the default number of Bind; a test that binds another number has to replace this
    // field.
    values.PutValue(PathText("/header/session"), UtilTypedValue(4242, 0, kMakeOwning));
    values.PutValue(PathText("/command"), UtilTypedValue(command, 0, kMakeOwning));
    values.PutValue(PathText("/interface"), UtilTypedValue(interfaceName, 0, kMakeOwning));
    for (const auto& [path, text] : params) values.PutValue(PathText(path), UtilTypedValue(text, 0, kMakeOwning));
    return message;
  }
  // Takes a temporary, so a test can write Command(Ask(...)) in one expression; the overload below
  // cannot bind to one.
  static std::string Command(TuvoMessage&& message) { return CommandOf(message.GetValues()); }
  static std::string Command(TuvoMessage& message) { return CommandOf(message.GetValues()); }
  static std::string Param(TuvoMessage& message, const char* path) {
    // Tells a missing text from one that is present but empty.
    return TextValue(message.GetValues(), path).value_or("<absent>");
  }

  // Members are initialised in the order they are declared. The setup has to come first, then the
  // factory entries, and only then transport_, which is created from a slot that one of them
  // fills.
  bool setUp_ = (EnsureObjectSessionSetup(), true);
  UtilFactoryEntry<FakeTransport> transportEntry_{false, 0, kFakeTransportSlot, 0};
  UtilFactoryEntry<FakeObject> objectEntry_{false, 0, kFakeObjectSlot, 0};
  UtilFactoryEntry<FakeManager> managerEntry_{false, 0, 0, 0};
  TuvoTransportSocket transport_{0, kFakeTransportSlot, kMakeShared};
  TuvoServerSession session_;
  int32_t number_ = 0;
};

}  // namespace tuvo::test::objects
