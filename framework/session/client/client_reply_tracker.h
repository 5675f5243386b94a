#pragma once
// Which waiting caller an answer of a control session belongs to.
//
// SSP answers carry no request number, but a control session's server
// answers the commands of one connection in order. So the n-th answer of a
// command word ("GET", "SET", "EXECUTE") belongs to the n-th command of
// that word sent on the connection. Each sent command is remembered with
// the ticket of the caller that waits for it (0: nobody waits); an answer
// is the waiter's only when it answers the waiter's own command. An answer
// to a command whose caller gave up is stale and never completes a later
// call. A new connection forgets what the old one had in flight.
//
// No lock of its own: the session's lock guards it.
#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace tuvo {

class ClientReplyTracker {
 public:
  enum class Owner {
    kWaiter,  // the caller that waits now: wake it
    kStale,   // its caller gave up, or it belongs to no command in flight of a waiter: drop it
    kNobody,  // nobody waited for it: it goes to the client
  };

  // A caller begins waiting for an answer of `word`; its ticket (never 0).
  uint64_t BeginWait(const std::string& word);
  // A ticket for a command whose caller does not wait (never 0, never a
  // waiter's): its answer is stale.
  uint64_t NewTicket() { return nextTicket_++; }
  // The waiting caller ends its wait (answered or not).
  void EndWait() {
    waiterTicket_ = 0;
    waiterWord_.clear();
  }
  uint64_t WaiterTicket() const { return waiterTicket_; }
  const std::string& WaiterWord() const { return waiterWord_; }
  bool Waiting() const { return waiterTicket_ != 0; }
  // Whether the waiter's command went out and is not yet answered.
  bool WaiterInFlight() const;

  // A command of `word` went out for the caller with `ticket` (0: none).
  void Sent(const std::string& word, uint64_t ticket);
  // The command of `word` last recorded as sent did not go out after all.
  void Unsent(const std::string& word);
  // An answer ("OK." or "ERROR." and the word) arrived: whose it is.
  Owner Answer(const std::string& word);
  // The connection changed: nothing sent before is answered any more.
  void Reset() { inFlight_.clear(); }

  // "OK.GET" gives "GET" and true; other commands give false.
  static bool SplitAnswer(const std::string& command, bool& ok, std::string& word);

 private:
  std::map<std::string, std::deque<uint64_t>> inFlight_;
  uint64_t nextTicket_ = 1;
  uint64_t waiterTicket_ = 0;
  std::string waiterWord_;
};

}  // namespace tuvo
