#pragma once
// Which reply answers which request. A service answers the requests of one
// connection in the order they came, one reply each (KEEP gets none), so the
// commands sent and not yet answered form a queue: a reply "OK.X" or
// "ERROR.X" answers the oldest entry with the command X. Entries before it
// got no answer and are dropped; a reply that matches no entry answers
// nothing this client sent on this connection.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace tuvo {

class PropertyReplyOrder {
 public:
  // More unanswered commands than this mean the service stopped answering:
  // the oldest is forgotten.
  static constexpr size_t kMaxUnanswered = 64;

  struct Entry {
    std::string command;
    int32_t kind = 0;   // request kind; 0 for the session commands
    uint64_t sequence = 0;  // the request's number; 0 for the session commands
  };

  void Sent(std::string command, int32_t kind, uint64_t sequence);
  // The entry the reply with this command word answers, taken out of the
  // queue with every older entry; none when nothing sent has that command.
  // `skipped` counts the older entries dropped.
  std::optional<Entry> Answer(const std::string& command, size_t* skipped = nullptr);
  // A request whose sending failed is not waited for.
  void Withdraw(uint64_t sequence);
  // Whether the request is sent and not yet answered.
  bool IsWaiting(uint64_t sequence) const;
  // A new connection: nothing sent on the old one will be answered.
  void Clear() { entries_.clear(); }
  size_t Size() const { return entries_.size(); }

 private:
  std::deque<Entry> entries_;
};

// The reply's command split into its outcome and the command it answers:
// "OK.GET" → (true, "GET"). None for anything that is neither "OK." nor
// "ERROR." followed by a command.
struct ReplyCommand {
  bool ok = false;
  std::string command;
};
std::optional<ReplyCommand> SplitReplyCommand(const std::string& text);

}  // namespace tuvo
