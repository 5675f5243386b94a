#pragma once
// The event-sink map of a window that hosts controls: which events it takes,
// by (control id, event dispatch id). An event that no entry names is not
// handled. Handlers run on the user-interface thread only.
#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/desktop/disp_value.h"

namespace tuvo::desk {

using EventHandler = std::function<void(const std::vector<DispValue>&)>;

class EventSinks {
 public:
  void On(int controlId, int32_t dispid, EventHandler handler) { handlers_[{controlId, dispid}] = std::move(handler); }

  // A handler with typed parameters (int32_t, bool, std::string): an event
  // whose values differ in number or type does not reach it.
  template <class... A, class F>
  void OnTyped(int controlId, int32_t dispid, F handler) {
    On(controlId, dispid, [handler = std::move(handler)](const std::vector<DispValue>& values) {
      Call<A...>(handler, values, std::index_sequence_for<A...>{});
    });
  }

  void Remove(int controlId) {
    std::erase_if(handlers_, [controlId](const auto& entry) { return entry.first.first == controlId; });
  }

  // False when no entry takes the event.
  bool Deliver(int controlId, int32_t dispid, const std::vector<DispValue>& values) const {
    const auto it = handlers_.find({controlId, dispid});
    if (it == handlers_.end()) return false;
    it->second(values);
    return true;
  }

 private:
  template <class... A, class F, size_t... I>
  static void Call(const F& handler, const std::vector<DispValue>& values, std::index_sequence<I...>) {
    if (values.size() != sizeof...(A)) return;
    if (!(std::holds_alternative<A>(values[I]) && ...)) return;
    handler(std::get<A>(values[I])...);
  }

  std::map<std::pair<int, int32_t>, EventHandler> handlers_;
};

}  // namespace tuvo::desk
