#pragma once
// The client a thread is serving, for the log. While a scope names a peer
// (a client's address), every record the thread writes at INFO or above is
// a record of that peer: repeats of one record (same level, tag, subject and
// message) are counted by FailureBursts and written once per burst with
// their number, whichever object writes them. So one client that sends
// twenty thousand bad requests, or opens and drops two thousand
// connections, costs a few lines, not a line per request, in every service.
//
// The transports open a scope around the work they do for an accepted
// connection (reading, parsing, delivering to its session); code that works
// for a peer on a thread of its own opens one too. Scopes nest; an empty
// peer writes every record as it comes.
#include <string>
#include <string_view>

namespace tuvo {

class LogPeerScope {
 public:
  explicit LogPeerScope(std::string_view peer);
  ~LogPeerScope();
  LogPeerScope(const LogPeerScope&) = delete;
  LogPeerScope& operator=(const LogPeerScope&) = delete;

  // The peer of this thread's innermost scope; empty outside every scope.
  static const std::string& Current();

 private:
  std::string previous_;
};

}  // namespace tuvo
