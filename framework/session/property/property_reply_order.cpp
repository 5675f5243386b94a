/*
 * Matches replies to sent commands by searching a queue from its oldest entry, and splits a
 * reply's command word into outcome and command. Nothing here locks, so callers must serialize
 * access themselves, as the protocol's handlers do by holding lock_.
 */
#include "framework/session/property/property_reply_order.h"

#include <algorithm>

namespace tuvo {

void PropertyReplyOrder::Sent(std::string command, int32_t kind, uint64_t sequence) {
  if (entries_.size() >= kMaxUnanswered) entries_.pop_front();
  entries_.push_back(Entry{std::move(command), kind, sequence});
}

std::optional<PropertyReplyOrder::Entry> PropertyReplyOrder::Answer(const std::string& command, size_t* skipped) {
  const auto match =
      std::find_if(entries_.begin(), entries_.end(), [&command](const Entry& e) { return e.command == command; });
  if (match == entries_.end()) {
    if (skipped != nullptr) *skipped = 0;
    return std::nullopt;
  }
  // With START, GET and SET queued, a reply to GET gives 1 skipped and leaves SET alone in the
  // queue.
  if (skipped != nullptr) *skipped = static_cast<size_t>(match - entries_.begin());
  Entry answered = std::move(*match);
  entries_.erase(entries_.begin(), match + 1);
  return answered;
}

void PropertyReplyOrder::Withdraw(uint64_t sequence) {
  // Session commands share the number 0, so erasing by it would remove them all.
  if (sequence == 0) return;
  std::erase_if(entries_, [sequence](const Entry& e) { return e.sequence == sequence; });
}

bool PropertyReplyOrder::IsWaiting(uint64_t sequence) const {
  return sequence != 0 &&
         std::any_of(entries_.begin(), entries_.end(), [sequence](const Entry& e) { return e.sequence == sequence; });
}

std::optional<ReplyCommand> SplitReplyCommand(const std::string& text) {
  for (const auto& [prefix, ok] : {std::pair<std::string_view, bool>{"OK.", true}, {"ERROR.", false}}) {
    if (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0) {
      return ReplyCommand{ok, text.substr(prefix.size())};
    }
  }
  return std::nullopt;
}

}  // namespace tuvo
