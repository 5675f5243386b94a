/*
 * Sorts peer addresses into kinds and keeps the counts that decide whether one more connection
 * fits. Judge only reads those counts, so a taken connection must still be passed to Add. Add and
 * Remove change the connection map, the per-address counts and the outside count together, which
 * keeps them in step.
 */
#include "framework/session/server/connection_share.h"

#include "framework/session/server/installation_peer.h"

namespace tuvo {

PeerKind PeerKindOf(const std::string& peer) {
  if (IsLoopbackAddress(peer)) return PeerKind::kLoopback;
  return IsInstallationPeer(peer) ? PeerKind::kInstallation : PeerKind::kOutside;
}

ConnectionShare::Verdict ConnectionShare::Judge(const std::string& peer, PeerKind kind) const {
  if (Count() >= limits_.total) return Verdict::kOverTotal;
  if (kind == PeerKind::kLoopback) return Verdict::kTaken;
  const auto it = ofPeer_.find(peer);
  if (it != ofPeer_.end() && it->second >= limits_.perPeer) return Verdict::kOverPeerShare;
  // With a total of 100 and 10 reserved, an outside peer is refused once 90 outside connections
  // are counted, while an installation peer can still be taken up to 100.
  if (kind == PeerKind::kOutside && outside_ >= limits_.total - limits_.reserved) return Verdict::kOverOutsideShare;
  return Verdict::kTaken;
}

int32_t ConnectionShare::LimitOf(Verdict verdict) const {
  switch (verdict) {
    case Verdict::kOverPeerShare:
      return limits_.perPeer;
    case Verdict::kOverOutsideShare:
      return limits_.total - limits_.reserved;
    default:
      return limits_.total;
  }
}

void ConnectionShare::Add(const void* id, const std::string& peer, PeerKind kind) {
  // A repeated id keeps its first peer and kind, so Remove takes off exactly what was counted.
  if (!connections_.emplace(id, Connection{peer, kind}).second) return;
  ++ofPeer_[peer];
  if (kind == PeerKind::kOutside) ++outside_;
}

void ConnectionShare::Remove(const void* id) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  const auto peer = ofPeer_.find(it->second.peer);
  if (peer != ofPeer_.end() && --peer->second <= 0) ofPeer_.erase(peer);
  if (it->second.kind == PeerKind::kOutside) --outside_;
  connections_.erase(it);
}

void ConnectionShare::Clear() {
  connections_.clear();
  ofPeer_.clear();
  outside_ = 0;
}

PeerKind ConnectionShare::KindOf(const void* id) const {
  const auto it = connections_.find(id);
  return it == connections_.end() ? PeerKind::kOutside : it->second.kind;
}

}  // namespace tuvo
