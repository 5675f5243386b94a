// Small socket helpers: listening, whole writes, split writes for the fault
// that spreads a message over many small writes, and bounded waits.
#pragma once
#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kdsim {

// Binds and listens; port 0 picks one. Returns the socket or -1 with `error`.
int ListenTcp(const std::string& addr, int port, int& bound_port, std::string& error);

bool SendAll(int fd, const void* data, std::size_t size);
bool SendAll(int fd, std::span<const std::uint8_t> data);
bool SendAll(int fd, const std::string& text);
bool SendVec(int fd, std::vector<iovec> parts);  // all parts, in order

// Writes in growing pieces (1, 2, 3, 5, 8 ... bytes) with a short pause
// between them, so that the receiver sees the message in many reads.
bool SendSplit(int fd, std::span<const std::uint8_t> data);

enum class WaitResult { kTimeout, kReadable, kClosed };
WaitResult WaitReadable(int fd, int timeout_ms);

// Waits until `until`, discarding whatever the peer sends (counted into
// `received`). False when the peer closed or `stop` was raised.
bool IdleUntil(int fd, std::chrono::steady_clock::time_point until, const std::atomic<bool>& stop,
               std::uint64_t* received = nullptr);

std::string PeerAddress(int fd);

bool IsLoopbackAddress(const std::string& addr);

// True when this process runs in a network namespace of its own whose every
// interface is a loopback one, so nothing sent can leave the machine.
bool InIsolatedNetns();

}  // namespace kdsim
