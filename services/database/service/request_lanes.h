#pragma once
// The alarm database's waiting requests, one lane per session. Lanes take
// turns, one request each, so a client that queues a thousand inserts holds
// another client's alarm back by at most one request, not by the whole
// flood (worked off at the database's pace, that was most of a minute).
// When the bound is reached the oldest request of the longest lane goes: a
// flood pushes out its own requests, never the others'.
//
// Not locked itself: its owner keeps it under its queue lock.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

#include "framework/values/message/tuvo_message.h"

namespace tuvo::database {

class RequestLanes {
 public:
  explicit RequestLanes(size_t most) : most_(most) {}

  // Queues `request` in the lane of `session` (-1: the service's own). The
  // request pushed out to make room, if one had to go.
  std::optional<TuvoMessage> Push(int32_t session, const TuvoMessage& request);
  // The next request, or none.
  std::optional<TuvoMessage> Pop();
  bool Empty() const { return size_ == 0; }
  size_t Size() const { return size_; }

 private:
  const size_t most_;
  std::map<int32_t, std::deque<TuvoMessage>> lanes_;  // only lanes that hold requests
  std::deque<int32_t> turns_;                         // those lanes, whose turn is next first
  size_t size_ = 0;
};

}  // namespace tuvo::database
