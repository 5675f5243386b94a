#pragma once
// Root of every framework class, and the base of the active objects.
#include <cstdint>

namespace tuvo {

class TuvoMessage;

class UtilObject {
 public:
  UtilObject() = default;
  UtilObject(const UtilObject&) = default;
  UtilObject& operator=(const UtilObject&) = default;
  virtual ~UtilObject() = default;
  virtual bool Lock(int32_t /*tag*/) { return false; }
  virtual bool Unlock(int32_t /*tag*/) { return false; }
  // The background work of a worker thread. Its result matters only to a
  // periodic worker with interval 0: true says the call handled work, so the
  // next call follows at once; false (nothing to do) lets the worker pause
  // 1 ms so that an idle loop does not spin.
  virtual bool ThreadCall(int32_t /*argument*/) { return false; }
  virtual bool Exit() { return false; }
};

// Message result codes: 1 or -1 mean the message now holds a reply that the
// transport sends back; 2 means nothing is to be sent.
enum MessageResult : int32_t { kMessageReply = 1, kMessageReplyError = -1, kMessageNoReply = 2 };

// Base of the framework's active objects: everything that receives messages.
class UtilLockedObject : public UtilObject {
 public:
  virtual int32_t Message(TuvoMessage& /*message*/, int32_t /*argument*/) { return kMessageNoReply; }
  virtual int32_t Recv(TuvoMessage& /*message*/, int32_t /*argument*/) { return kMessageNoReply; }
  virtual bool Send(TuvoMessage& /*message*/) { return false; }
};

}  // namespace tuvo
