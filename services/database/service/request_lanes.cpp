/*
 * Queues requests by session and hands them out in turn, keeping lanes_ and turns_ in step: a
 * session stands in turns_ exactly once while its lane holds requests. With a1, a2, a3 and b1
 * queued in that order, Pop gives a1, b1, a2, a3.
 */
#include "services/database/service/request_lanes.h"

#include <algorithm>

namespace tuvo::database {

std::optional<TuvoMessage> RequestLanes::Push(int32_t session, const TuvoMessage& request) {
  std::optional<TuvoMessage> pushedOut;
  if (size_ >= most_ && !lanes_.empty()) {
    // Among equally long lanes the lowest session number loses its oldest request, as max_element
    // keeps the first.
    auto longest = std::max_element(lanes_.begin(), lanes_.end(),
                                    [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    pushedOut.emplace();
    pushedOut->Share(longest->second.front());
    longest->second.pop_front();
    --size_;
    if (longest->second.empty()) {
      // Pop uses the lane of the front session unchecked, so an emptied lane must leave turns_ as
      // well.
      turns_.erase(std::find(turns_.begin(), turns_.end(), longest->first));
      lanes_.erase(longest);
    }
  }
  auto [lane, added] = lanes_.try_emplace(session);
  if (added) turns_.push_back(session);
  lane->second.emplace_back();
  lane->second.back().Share(request);
  ++size_;
  return pushedOut;
}

std::optional<TuvoMessage> RequestLanes::Pop() {
  if (turns_.empty()) return std::nullopt;
  const int32_t session = turns_.front();
  turns_.pop_front();
  auto lane = lanes_.find(session);
  std::optional<TuvoMessage> next;
  next.emplace();
  next->Share(lane->second.front());
  lane->second.pop_front();
  --size_;
  if (lane->second.empty()) {
    lanes_.erase(lane);
  } else {
    turns_.push_back(session);  // its next request waits for the other lanes' turns
  }
  return next;
}

}  // namespace tuvo::database
