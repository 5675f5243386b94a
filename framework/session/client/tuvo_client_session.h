#pragma once
// The common part of the client-session handles: a program reaches a client
// control or stream session only through its handle, which forwards to a
// reference-counted implementation made by the session kind's factory
// (slot 0). The common part names the client that receives deliveries, the
// target (service and node) and the session's exit; the kind's handle adds
// its own operations. Every operation on a handle without implementation
// answers a fixed default and does nothing else.
#include <cstdint>

#include "framework/base/text/base_string.h"
#include "framework/base/object/util_handle.h"
#include "framework/session/tuvo_service_object.h"

namespace tuvo {

// Client-session factories hold four slots; slot 0 is the implementation.
inline constexpr int32_t kClientSessionSlotCount = 4;

template <class I>
class TuvoClientSession : public UtilActiveHandle<I> {
 public:
  using UtilActiveHandle<I>::UtilActiveHandle;
  TuvoClientSession() = default;
  TuvoClientSession(const TuvoClientSession&) = default;
  TuvoClientSession& operator=(const TuvoClientSession&) = default;

  int32_t Message(TuvoMessage& message, int32_t argument) override {
    if (this->impl_ != nullptr) return this->impl_->Message(message, argument);
    return this->mode_ == kModeImplementation ? UtilLockedObject::Message(message, argument) : -1;
  }
  int32_t Recv(TuvoMessage& message, int32_t argument) override {
    if (this->impl_ != nullptr) return this->impl_->Recv(message, argument);
    return this->mode_ == kModeImplementation ? UtilLockedObject::Recv(message, argument) : -1;
  }
  bool Send(TuvoMessage& message) override { TUVO_FORWARD(Send(message), false); }

  // The receiver of what arrives unasked (REPORT, DATA, answers nobody waits
  // for): a framework object, or a service object's handle (shared). The
  // value comes back with every delivery.
  virtual bool SetClient(UtilLockedObject* client, int32_t value) { TUVO_FORWARD(SetClient(client, value), false); }
  virtual bool SetClient(const TuvoServiceObject& client, int32_t value) {
    TUVO_FORWARD(SetClient(client, value), false);
  }
  // "service[group]/node…": the service name before the first "[", the
  // group inside it, the whole text as node. The handle passes session
  // number -1 whatever the caller gives.
  virtual bool SetTarget(const BaseString& target, const BaseString& text1, const BaseString& text2,
                         int32_t timeout, int32_t /*session*/) {
    TUVO_FORWARD(SetTarget(target, text1, text2, timeout, -1), false);
  }
  // The kind's handle decides which session number reaches the session.
  virtual bool SetTargetNode(const BaseString& service, int32_t group, const BaseString& node, const BaseString& text1,
                             const BaseString& text2, int32_t timeout, int32_t session) {
    TUVO_FORWARD(SetTargetNode(service, group, node, text1, text2, timeout, session), false);
  }
  virtual bool SetTargetAddress(const BaseString& address, int32_t port, const BaseString& node,
                                const BaseString& text1, const BaseString& text2, int32_t timeout, int32_t session) {
    TUVO_FORWARD(SetTargetAddress(address, port, node, text1, text2, timeout, session), false);
  }
  // The client vouches that its Message never takes a lock that any thread
  // holds while it calls this session's ExitTarget, Exit, StopStream, Send
  // or a command, or while it drops the session: what comes unasked is then
  // handed to it on the connection's reading thread, as it is read (one
  // thread hand-off less per message). Otherwise on the parse worker.
  virtual bool SetClientOnReadingThread(bool on) { TUVO_FORWARD(SetClientOnReadingThread(on), false); }
  virtual int32_t GetSessionNum() { TUVO_FORWARD(GetSessionNum(), -1); }
  // The command time-out in ms: the wait of an operation given a negative time-out.
  virtual bool SetTimeout(int32_t ms) { TUVO_FORWARD(SetTimeout(ms), false); }
  // Stops, logs out and disconnects; waits for the disconnection (negative:
  // the command time-out, 0: not at all). The session stays usable: a new
  // target operation connects again and restarts what was started.
  virtual bool ExitTarget(int32_t timeout) { TUVO_FORWARD(ExitTarget(timeout), false); }

 protected:
  explicit TuvoClientSession(ImplementationRole) {}
};

// Splits "service[group]/node": false when there is no "[" … "]" group.
bool SplitClientTarget(const std::string& target, std::string& service, int32_t& group);

}  // namespace tuvo
