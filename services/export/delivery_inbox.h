#pragma once
// The items the stream sessions deliver, waiting for the export's worker.
// Each delivery may send the sequencer its next step at once, so that the
// sequencer reads and sends while the worker writes; but a worker that
// falls behind (a slow disk) would then let the sequencer fill memory with
// pictures. So the inbox has a bound: once it holds that many bytes or
// items, a delivery keeps its step back and the inbox owes it; the worker
// sends the owed step when it takes the items. Nothing is dropped: the
// sequencer only moves on when a step reaches it, so a held-back step
// holds back the pictures too.
//
// Not thread-safe: its owner guards it with its own lock.
#include <cstddef>
#include <deque>
#include <utility>

namespace tuvo::exportavi {

// Item: move-only, with `Size()` (its payload's bytes).
template <class Item>
class DeliveryInbox {
 public:
  DeliveryInbox(size_t mostBytes, size_t mostItems) : mostBytes_(mostBytes), mostItems_(mostItems) {}

  // Adds `item`. With `wantsStep` (its delivery would send the next step):
  // true when the step may go now, false when the inbox is at its bound
  // and owes the step instead.
  bool Put(Item&& item, bool wantsStep) {
    bytes_ += item.Size();
    items_.push_back(std::move(item));
    if (!wantsStep) return false;
    if (Full()) {
      owedStep_ = true;
      return false;
    }
    return true;
  }

  bool Full() const { return bytes_ >= mostBytes_ || items_.size() >= mostItems_; }
  bool Empty() const { return items_.empty(); }
  size_t Count() const { return items_.size(); }
  size_t Bytes() const { return bytes_; }
  bool OwesStep() const { return owedStep_; }

  // Everything held, in the order it came; `owedStep` tells that a step
  // was kept back for it (the taker sends it now).
  std::deque<Item> Take(bool& owedStep) {
    owedStep = std::exchange(owedStep_, false);
    bytes_ = 0;
    std::deque<Item> items;
    items.swap(items_);
    return items;
  }

  // A step owed to steps that are no longer sent (a pass ended).
  void ForgetStep() { owedStep_ = false; }

  void Clear() {
    items_.clear();
    bytes_ = 0;
    owedStep_ = false;
  }

 private:
  const size_t mostBytes_;
  const size_t mostItems_;
  std::deque<Item> items_;
  size_t bytes_ = 0;
  bool owedStep_ = false;
};

}  // namespace tuvo::exportavi
