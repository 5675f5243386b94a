#pragma once
// Puts the items of the writing pass back into the order of their
// recording times. Each stream (the pictures, every sound channel) comes on
// a connection of its own, in order, but the connections are read by
// threads of their own: on a busy machine one of them may lag any number of
// moments behind the others. An item is therefore written only once every
// stream taking part has delivered something at or after its moment (after
// that none can bring an earlier item), and items of one moment go picture
// first, then the sound channels in order. So the file, the sound's padding
// included, does not depend on which connection was read first.
//
// A stream that has nothing recorded for a while holds the others back; so
// that a long stretch without sound does not keep every picture in memory,
// items are written all the same once kMostHeldMoments later moments wait.
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace tuvo::exportavi {

// Item: move-only, with `client` (1: pictures, 2..: sound channels) and `time`.
template <class Item, int kClients>
class RecordingOrder {
 public:
  static constexpr int kMostHeldMoments = 64;

  // The streams taking part (client ids 1..kClients), each seen up to `start`.
  void Reset(const std::vector<int32_t>& clients, int64_t start) {
    held_.clear();
    for (Latest& stream : latest_) stream = {false, start};
    for (int32_t client : clients) latest_[Index(client)].present = true;
  }

  // False for an item not later than its stream's last one (a repeated seek's).
  bool Hold(Item&& item) {
    Latest& stream = latest_[Index(item.client)];
    if (item.time <= stream.time) return false;
    stream.time = item.time;
    const auto at = std::upper_bound(held_.begin(), held_.end(), item, [](const Item& a, const Item& b) {
      return a.time != b.time ? a.time < b.time : a.client < b.client;
    });
    held_.insert(at, std::move(item));
    return true;
  }

  // A stream seen up to `time` already (before the first item it may bring).
  void Passed(int32_t client, int64_t time) {
    Latest& stream = latest_[Index(client)];
    stream.time = std::max(stream.time, time);
  }

  // Hands the items that are due (all: every one) to `write` in order,
  // until it answers false.
  template <class Write>
  void Release(bool all, Write&& write) {
    while (!held_.empty() && (all || Due())) {
      Item item = std::move(held_.front());
      held_.pop_front();
      if (!write(item)) return;
    }
  }

  bool Empty() const { return held_.empty(); }

 private:
  struct Latest {
    bool present = false;
    int64_t time = -1;
  };
  static int Index(int32_t client) { return std::clamp<int32_t>(client, 1, kClients) - 1; }

  bool Due() const {
    const int64_t moment = held_.front().time;
    bool complete = true;
    for (const Latest& stream : latest_) complete = complete && (!stream.present || stream.time >= moment);
    if (complete) return true;
    int later = 0;
    for (size_t i = 1; i < held_.size() && later < kMostHeldMoments; ++i) {
      later += held_[i].time != held_[i - 1].time ? 1 : 0;
    }
    return later >= kMostHeldMoments;
  }

  std::array<Latest, kClients> latest_{};
  // Written from the front: a worker that fell behind takes a long batch at once.
  std::deque<Item> held_;
};

}  // namespace tuvo::exportavi
