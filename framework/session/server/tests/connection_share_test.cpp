/*
 * Tests how ConnectionShare judges a new connection against those already counted, and how its
 * counts follow Add, Remove and Clear. Connections are identified by pointer, so the tests pass
 * the addresses of plain ints.
 */
#include "framework/session/server/connection_share.h"

#include <gtest/gtest.h>

#include <vector>

namespace tuvo {
namespace {

using Verdict = ConnectionShare::Verdict;

struct Held {
  const char* peer;
  PeerKind kind;
  int count;
};

// The connections in held are added first; then peer and kind are judged as the next one to
// arrive.
struct Case {
  const char* what;
  std::vector<Held> held;
  const char* peer;
  PeerKind kind;
  Verdict verdict;
};

// Total 10, 3 per address, 4 kept for the installation (the outside holds
// at most 6).
TEST(ConnectionShareTest, JudgesEachPeerByItsShareAndTheReserve) {
  constexpr PeerKind kLo = PeerKind::kLoopback;
  constexpr PeerKind kIn = PeerKind::kInstallation;
  constexpr PeerKind kOut = PeerKind::kOutside;
  // Six outside connections fill the outside's part (10 - 4 = 6), so a new outside address is
  // refused with four places still free, while an installation peer may take the seventh.
  const std::vector<Case> cases = {
      {"a first connection", {}, "198.18.0.2", kOut, Verdict::kTaken},
      {"an address at its share", {{"198.18.0.2", kOut, 3}}, "198.18.0.2", kOut, Verdict::kOverPeerShare},
      {"another address beside it", {{"198.18.0.2", kOut, 3}}, "198.18.0.3", kOut, Verdict::kTaken},
      {"the outside at its part",
       {{"198.18.0.2", kOut, 3}, {"198.18.0.3", kOut, 3}},
       "198.18.0.4",
       kOut,
       Verdict::kOverOutsideShare},
      {"the installation in the reserve",
       {{"198.18.0.2", kOut, 3}, {"198.18.0.3", kOut, 3}},
       "198.18.1.5",
       kIn,
       Verdict::kTaken},
      {"an installation host at its share", {{"198.18.1.5", kIn, 3}}, "198.18.1.5", kIn, Verdict::kOverPeerShare},
      {"loopback beyond a share", {{"127.0.0.1", kLo, 8}}, "127.0.0.1", kLo, Verdict::kTaken},
      {"loopback at the total", {{"127.0.0.1", kLo, 10}}, "127.0.0.1", kLo, Verdict::kOverTotal},
  };
  for (const Case& c : cases) {
    ConnectionShare share({10, 3, 4});
    // Sized once, so the addresses stay distinct and valid; the largest case needs ten, and at()
    // throws if a new case needs more than 16.
    std::vector<int> ids(16);
    size_t next = 0;
    for (const Held& held : c.held) {
      for (int i = 0; i < held.count; ++i) share.Add(&ids.at(next++), held.peer, held.kind);
    }
    EXPECT_EQ(share.Judge(c.peer, c.kind), c.verdict) << c.what;
  }
}

// Connections that end give their place back, also to the outside's part;
// one counted twice or removed twice changes nothing.
TEST(ConnectionShareTest, EndedConnectionsGiveTheirPlaceBack) {
  ConnectionShare share({10, 3, 4});
  int ids[3] = {};
  for (int& id : ids) share.Add(&id, "198.18.0.2", PeerKind::kOutside);
  // The same pointer again: the count must stay at 3, not become 4.
  share.Add(&ids[0], "198.18.0.2", PeerKind::kOutside);
  EXPECT_EQ(share.Count(), 3);
  EXPECT_EQ(share.Judge("198.18.0.2", PeerKind::kOutside), Verdict::kOverPeerShare);
  share.Remove(&ids[1]);
  // Were the second removal counted, 1 would be left instead of 2.
  share.Remove(&ids[1]);
  EXPECT_EQ(share.Count(), 2);
  EXPECT_EQ(share.Judge("198.18.0.2", PeerKind::kOutside), Verdict::kTaken);
  EXPECT_EQ(share.KindOf(&ids[0]), PeerKind::kOutside);
  share.Clear();
  EXPECT_EQ(share.Count(), 0);
}

}  // namespace
}  // namespace tuvo
