#pragma once
// The client session manager: one per process. It resolves a service name
// and group to an address and port from the service list file, and owns the
// twelve shared worker threads on which transports run their receive and
// send steps. Reached through this singleton handle (slot 0).
#include <cstdint>

#include "framework/base/text/base_string.h"
#include "framework/base/object/util_singleton_handle.h"
#include "framework/transport/transport_links.h"  // ShareThreadKind

namespace tuvo {

class TuvoClientSessionManager : public UtilSingletonHandle<TuvoClientSessionManager> {
 public:
  explicit TuvoClientSessionManager(int32_t slot = 0) : UtilSingletonHandle(slot) {}

  // ThreadCall (inherited) reloads the service list.

  // The address of the service instance; the port goes to `port`. An empty
  // text when the list has no entry (the list is then reloaded in the
  // background). `node` only appears in the trace.
  virtual BaseString getIpAndPort(const BaseString& name, int32_t group, const BaseString& node,
                                  int32_t& port) {  // NOLINT(readability-identifier-naming)
    return Bound() ? impl_->getIpAndPort(name, group, node, port) : BaseString();
  }
  // Queues one call of target->ThreadCall(code) on share thread 0..11; a
  // pending call of the same target is replaced.
  virtual bool AddThreadTarget(int32_t code, UtilObject* target, int32_t thread) {
    return Bound() && impl_->AddThreadTarget(code, target, thread);
  }
  // Removes the target's pending call; waits for a call of it that runs now.
  virtual bool DeleteThreadTarget(UtilObject* target, int32_t thread) {
    return Bound() && impl_->DeleteThreadTarget(target, thread);
  }
  // The share thread a new connection of that kind uses.
  virtual int32_t GetThreadNum(int32_t kind) { return Bound() ? impl_->GetThreadNum(kind) : kind; }

 protected:
  explicit TuvoClientSessionManager(ImplementationRole role) : UtilSingletonHandle(role) {}

 private:
  bool Bound() {
    if (impl_ == nullptr) {
      if (auto* factory = UtilObjectFactory<TuvoClientSessionManager>::Instance()) impl_ = factory->Get(slot_);
    }
    return impl_ != nullptr;
  }
};

}  // namespace tuvo
