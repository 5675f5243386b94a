#pragma once
// The one object per service that loads the configuration, creates the
// service objects, runs the server socket and finds the objects again. It
// lives in slot 0 of its factory; a handle binds to it there and neither
// owns nor counts it, so callers make a short-lived handle for each use.
#include <cstdint>
#include <string>

#include "framework/base/text/base_string.h"
#include "framework/base/object/util_singleton_handle.h"
#include "framework/session/tuvo_service_object.h"
#include "framework/service/tuvo_service_object_common.h"
#include "framework/values/tree/util_values.h"

namespace tuvo {

class TuvoServiceObjectManager : public UtilSingletonHandle<TuvoServiceObjectManager> {
 public:
  explicit TuvoServiceObjectManager(int32_t slot = 0) : UtilSingletonHandle(slot) {}

  virtual int32_t Message(TuvoMessage& /*message*/, int32_t /*argument*/) { return kMessageNoReply; }
  virtual int32_t Recv(TuvoMessage& /*message*/, int32_t /*argument*/) { return kMessageNoReply; }
  virtual bool Send(TuvoMessage& /*message*/) { return false; }

  virtual bool Start(const char* serviceName, int32_t argument) { TUVO_FORWARD(Start(serviceName, argument), false); }
  // Accepted again when already stopped.
  virtual bool Stop() { TUVO_FORWARD(Stop(), false); }
  virtual TuvoServiceObject GetServiceObject(int32_t id) { TUVO_FORWARD(GetServiceObject(id), TuvoServiceObject()); }
  // The object registered for `node` ("tuvo.demo[0]/…") and the interface;
  // an empty handle when there is none. `index` may report a number that
  // ReleaseServiceObject takes back (managers that keep none leave it).
  virtual TuvoServiceObject GetServiceObject(const BaseString& node, const BaseString& interfaceName,
                                             int32_t* index) {
    TUVO_FORWARD(GetServiceObject(node, interfaceName, index), TuvoServiceObject());
  }
  // The same for a control session's START from `peer` (a numeric
  // address): a manager that makes objects for each client may refuse one
  // beyond that client's share, with the cause of the ERROR in `refusal`.
  // Without such a share it is the lookup above.
  virtual TuvoServiceObject GetServiceObjectFor(const BaseString& node, const BaseString& interfaceName,
                                                const std::string& peer, int32_t* index, std::string& refusal) {
    TUVO_FORWARD(GetServiceObjectFor(node, interfaceName, peer, index, refusal),
                 GetServiceObject(node, interfaceName, index));
  }
  virtual bool ReleaseServiceObject(int32_t index) { TUVO_FORWARD(ReleaseServiceObject(index), false); }
  virtual UtilValues GetPropertyInstance() { TUVO_FORWARD(GetPropertyInstance(), UtilValues()); }
  virtual UtilValues GetActivePropertyInstance() { TUVO_FORWARD(GetActivePropertyInstance(), UtilValues()); }
  virtual TuvoServiceObjectCommon GetServiceObjectCommon() {
    TUVO_FORWARD(GetServiceObjectCommon(), TuvoServiceObjectCommon());
  }

 protected:
  explicit TuvoServiceObjectManager(ImplementationRole role) : UtilSingletonHandle(role) {}
};

}  // namespace tuvo
