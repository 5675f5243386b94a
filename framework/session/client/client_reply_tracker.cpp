/*
 * Keeps a queue of tickets for each command word: Sent adds at the back, Answer takes from the
 * front. BeginWait comes before Sent, which needs its ticket, and a second BeginWait replaces the
 * first waiter.
 */
#include "framework/session/client/client_reply_tracker.h"

namespace tuvo {

uint64_t ClientReplyTracker::BeginWait(const std::string& word) {
  waiterTicket_ = NewTicket();
  waiterWord_ = word;
  return waiterTicket_;
}

bool ClientReplyTracker::WaiterInFlight() const {
  const auto found = inFlight_.find(waiterWord_);
  if (waiterTicket_ == 0 || found == inFlight_.end()) return false;
  for (const uint64_t ticket : found->second) {
    if (ticket == waiterTicket_) return true;
  }
  return false;
}

void ClientReplyTracker::Sent(const std::string& word, uint64_t ticket) { inFlight_[word].push_back(ticket); }

void ClientReplyTracker::Unsent(const std::string& word) {
  auto found = inFlight_.find(word);
  // Takes the newest ticket, so it must run before another command of this word is recorded.
  if (found != inFlight_.end() && !found->second.empty()) found->second.pop_back();
}

ClientReplyTracker::Owner ClientReplyTracker::Answer(const std::string& word) {
  auto found = inFlight_.find(word);
  if (found == inFlight_.end() || found->second.empty()) {
    // Nothing of this word in flight: an answer nobody asked for here. It
    // can never be a waiter's, whose command is always in flight.
    return Owner::kNobody;
  }
  // The ticket is used up whoever owns it, which keeps the count right. With 3 and 5 queued and 5
  // waiting, the first answer is stale and the second wakes the waiter.
  const uint64_t ticket = found->second.front();
  found->second.pop_front();
  if (ticket == 0) return Owner::kNobody;
  if (ticket == waiterTicket_ && word == waiterWord_) return Owner::kWaiter;
  return Owner::kStale;
}

bool ClientReplyTracker::SplitAnswer(const std::string& command, bool& ok, std::string& word) {
  if (command.rfind("OK.", 0) == 0) {
    ok = true;
    word = command.substr(3);
    return !word.empty();
  }
  if (command.rfind("ERROR.", 0) == 0) {
    ok = false;
    word = command.substr(6);
    return !word.empty();
  }
  return false;
}

}  // namespace tuvo
