#pragma once
// Which accepted connections a process keeps: every peer address gets a
// share far below the total, so one host (or a handful) cannot take every
// connection, and the last `reserved` connections are kept for loopback and
// the installation's own hosts, whatever the outside does. Loopback has no
// share of its own: the machine's programs (recorder, viewer, setup) all
// come from one address and are bounded by the total only.
//
// Not locked itself: its owner (the server session manager) guards it.
#include <cstdint>
#include <map>
#include <string>

namespace tuvo {

enum class PeerKind { kLoopback, kInstallation, kOutside };

// The kind of a numeric peer address (reads "installationNetworks").
PeerKind PeerKindOf(const std::string& peer);

class ConnectionShare {
 public:
  struct Limits {
    int32_t total;     // connections at once
    int32_t perPeer;   // connections of one address that is not loopback
    int32_t reserved;  // of the total, never taken by peers outside the installation
  };
  enum class Verdict { kTaken, kOverTotal, kOverPeerShare, kOverOutsideShare };

  explicit ConnectionShare(Limits limits) : limits_(limits) {}
  void SetLimits(Limits limits) { limits_ = limits; }

  // What a new connection of `peer` would get; counts nothing.
  Verdict Judge(const std::string& peer, PeerKind kind) const;
  // The limit a verdict names in its record.
  int32_t LimitOf(Verdict verdict) const;

  // Counts the connection `id` (any identity) of `peer`.
  void Add(const void* id, const std::string& peer, PeerKind kind);
  // Stops counting `id`; an unknown one is passed over.
  void Remove(const void* id);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(connections_.size()); }
  // The kind `id` was counted with (kOutside when unknown).
  PeerKind KindOf(const void* id) const;

 private:
  struct Connection {
    std::string peer;
    PeerKind kind;
  };
  Limits limits_;
  std::map<const void*, Connection> connections_;
  std::map<std::string, int32_t> ofPeer_;
  int32_t outside_ = 0;
};

}  // namespace tuvo
