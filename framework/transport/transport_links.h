#pragma once
// What a transport needs from the layer above it. The network setup hands
// these in through each transport's factory prototype, and every transport
// made from it keeps them, so no transport calls up into a session manager:
// its owner takes accepted connections, takes back ended ones and finds the
// session a request goes to; the pool runs steps on shared worker threads.
// A transport made without them (tests) has no owner and no pool.
#include <cstdint>
#include <memory>
#include <string>

#include "framework/base/object/util_object.h"
#include "framework/values/message/tuvo_message.h"

namespace tuvo {

class TuvoTransportSocket;

// Kinds of shared worker threads (ShareThreadPool::GetThreadNum).
enum ShareThreadKind : int32_t {
  kShareClientRecv = 0,
  kShareClientSend = 1,
  kShareServerRecv = 2,
  kShareServerSend = 3,
};
inline constexpr int32_t kShareThreadCount = 12;

// The server session the requests of one connection go to.
class TransportSession {
 public:
  virtual ~TransportSession() = default;
  // Handles a request; the answer code of the session (kMessageReply …).
  virtual int32_t Recv(TuvoMessage& message) = 0;
};

class TransportOwner {
 public:
  virtual ~TransportOwner() = default;
  // Whether a connection a server socket has just accepted from `peer` (a
  // numeric address) may be kept; asked before any transport is made for
  // it, so that a refused one is closed at once.
  virtual bool Admits(const std::string& /*peer*/) { return true; }
  // A connection a server socket accepted; false when the owner refuses it.
  virtual bool AddTransport(TuvoTransportSocket& transport) = 0;
  // A server-side connection that ended gives itself back, with the number
  // of the session it served (-1: none). The owner may drop the last
  // reference on it before this returns.
  virtual void GiveBack(TuvoTransportSocket& transport, int32_t session) = 0;
  // The session numbered `number` when this connection may go on with it;
  // nullptr otherwise.
  virtual std::shared_ptr<TransportSession> FindSession(TuvoTransportSocket& transport, int32_t number) = 0;
  // A new session for the connection and its number; nullptr when none
  // can be made.
  virtual std::shared_ptr<TransportSession> NewSession(TuvoTransportSocket& transport, int32_t& number) = 0;
};

class ShareThreadPool {
 public:
  virtual ~ShareThreadPool() = default;
  // The shared thread (0..11) a transport of this kind uses.
  virtual int32_t GetThreadNum(int32_t kind) = 0;
  // Queues one call of target->ThreadCall(step) on the thread; a pending
  // call of the same target is replaced.
  virtual bool AddThreadTarget(int32_t step, UtilObject* target, int32_t thread) = 0;
  // Removes the target's pending call; waits for a call of it that runs now.
  virtual bool DeleteThreadTarget(UtilObject* target, int32_t thread) = 0;
};

struct TransportLinks {
  TransportOwner* owner = nullptr;  // not owned; outlives every transport
  ShareThreadPool* pool = nullptr;  // not owned; outlives every transport
};

// The links of a transport implementation: set on the factory prototype,
// copied into every transport it makes.
class TransportLinked {
 public:
  void SetLinks(const TransportLinks& links) { links_ = links; }
  const TransportLinks& Links() const { return links_; }

 protected:
  // Gives `made` this one's links; for NewInstance.
  template <class T>
  T* Linked(T* made) const {
    made->SetLinks(links_);
    return made;
  }

  TransportLinks links_;  // written before the transport is used
};

}  // namespace tuvo
