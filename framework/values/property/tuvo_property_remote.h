#pragma once
// The remote half of the property client: the property protocol to a
// running service. The network layer registers its implementation in slot 0
// of this factory; the property client makes one when it is first pointed at
// a remote node. A program without the network layer has none, and every
// remote operation then fails as it would without an answer.
//
// One request is carried at a time: a caller queues its request, the
// protocol's own thread sends it, and the caller waits for the reply to
// that request only. Callers of one client are served one after the other.
#include <cstdint>
#include <string>

#include "framework/base/text/base_string.h"
#include "framework/base/object/util_handle.h"
#include "framework/base/object/util_typed_value.h"

namespace tuvo {

// The requests of the tree operations; the numbers are the request kinds
// of the protocol (0 = none).
enum PropertyRequestKind : int32_t {
  kRequestNone = 0,
  kRequestIdByPath = 1,
  kRequestIdByParent = 2,
  kRequestParentId = 3,
  kRequestChildId = 4,
  kRequestNextChildId = 5,
  kRequestSizeOfChildlen = 6,
  kRequestFind = 7,
  kRequestNodeName = 8,
  kRequestFullPathName = 9,
  kRequestValueById = 10,
  kRequestValueByPath = 11,
  kRequestSetById = 12,
  kRequestSetByPath = 13,
  kRequestAddList = 14,
  kRequestDeleteNode = 15,
  kRequestChangeChild = 16,
  kRequestSave = 17,
  kRequestGetAll = 18,
  kRequestGetTree = 19,
  kRequestLastTime = 20,
  // The server compares a candidate password with the one it stores; the
  // stored value never leaves the service.
  kRequestCheckPassword = 21,
};

struct PropertyRequest {
  int32_t kind = kRequestNone;
  std::string path;  // path, or relative path of FIND and GET id by parent
  int32_t id = -1;   // id, parent id, start id
  int32_t index = -1;
  int32_t secondIndex = -1;
  UtilTypedValue value;  // SET and FIND; the candidate text of a password check
  std::string typeName;  // SET: "long", "string", "bool" or "float"
};

// What the reply to one request carried; each request gets its own.
struct PropertyReply {
  int32_t id = -1;
  int32_t size = -1;
  BaseString text{0, 0, kMakeEmpty};  // no text until a reply gives one
  UtilTypedValue value;               // empty unless "/param/type" named a type
  std::string payload;                // the XML of GETALL and GETTREE
};

// Where the protocol connects: a service instance resolved through the
// client session manager, or a fixed address and port.
struct PropertyTarget {
  std::string service;
  int32_t instance = -1;
  std::string address;  // empty: resolve `service` and `instance`
  int32_t port = -1;
  std::string node;  // sent in START
  std::string firstText;
  std::string secondText;
  int32_t number = 300;
  int32_t session = -1;
};

class TuvoPropertyRemote : public UtilActiveHandle<TuvoPropertyRemote> {
 public:
  TuvoPropertyRemote() : UtilActiveHandle(0, 0, kMakeEmpty) {}
  // The argument is the property client's creation argument (the transport
  // type unless the setting names one).
  TuvoPropertyRemote(int32_t argument, int32_t slot, int32_t mode) : UtilActiveHandle(argument, slot, mode) {}
  TuvoPropertyRemote(const TuvoPropertyRemote&) = default;
  TuvoPropertyRemote(const TuvoPropertyRemote& other, int32_t copyMode) : UtilActiveHandle(other, copyMode) {}
  TuvoPropertyRemote& operator=(const TuvoPropertyRemote&) = default;

  // Replies nobody waits for go to the client's Message (not owned).
  virtual bool SetClient(UtilLockedObject* client, int32_t argument) {
    TUVO_FORWARD(SetClient(client, argument), false);
  }
  // A new target: the session connects (or moves) to it in the background.
  virtual bool SetTarget(const PropertyTarget& target) { TUVO_FORWARD(SetTarget(target), false); }
  virtual int32_t GetSessionNum() { TUVO_FORWARD(GetSessionNum(), -1); }
  virtual bool SetTimeout(int32_t ms) { TUVO_FORWARD(SetTimeout(ms), false); }
  virtual int32_t GetTimeout() { TUVO_FORWARD(GetTimeout(), 0); }
  virtual bool ExitTarget(int32_t waitMs) { TUVO_FORWARD(ExitTarget(waitMs), false); }
  virtual bool StartProperty(bool active, bool readOnly, int32_t waitMs) {
    TUVO_FORWARD(StartProperty(active, readOnly, waitMs), false);
  }
  virtual bool StopProperty(int32_t waitMs) { TUVO_FORWARD(StopProperty(waitMs), false); }
  // Queues the request and waits up to the command time-out for its reply.
  // true for "OK."; false for "ERROR.", no reply in time (an ERROR record
  // with `tag`, the subject `name` and "timeout Error"), a command time-out
  // of 0 (the request is still sent) or a request that could not be sent.
  virtual bool Call(const PropertyRequest& request, int32_t tag, const char* name, PropertyReply& reply) {
    TUVO_FORWARD(Call(request, tag, name, reply), false);
  }

 protected:
  explicit TuvoPropertyRemote(ImplementationRole) {}
};

}  // namespace tuvo
