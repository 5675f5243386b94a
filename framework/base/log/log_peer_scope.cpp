/*
 * Holds the current peer in a thread-local string, which each scope saves, replaces and restores
 * on destruction.
 */
#include "framework/base/log/log_peer_scope.h"

namespace tuvo {
namespace {

thread_local std::string t_peer;

}  // namespace

LogPeerScope::LogPeerScope(std::string_view peer) : previous_(std::move(t_peer)) { t_peer.assign(peer); }

LogPeerScope::~LogPeerScope() { t_peer = std::move(previous_); }

const std::string& LogPeerScope::Current() { return t_peer; }

}  // namespace tuvo
