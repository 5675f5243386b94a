#pragma once
// The connection to one I/O module and its exchanges, one at a time. One
// lock (the exchange lock) covers connecting, each request with its reply,
// and disconnecting, whether a client's request or the poll asks, so no two
// exchanges ever share the socket or the reply bytes.
//
// Outside polling every request connects, exchanges and disconnects; while
// polling the connection stays open. After four failed connects in a row
// further attempts wait 5000 ms after the last failure; "Not found" is
// recorded at the eighth failure of a module never reached, "Disconnect"
// at the third of a module reached before, "Found" at each connect.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framework/base/log/base_log.h"
#include "framework/base/lock/base_mutex_lock.h"
#include "platform/net/net_waiter.h"
#include "services/com-adam/modbus/modbus_frames.h"

namespace tuvo::adam {

struct ModuleAddress {
  std::string name;  // point name of the connection records
  std::string ip;
  int32_t port = 502;
  int32_t timeoutMs = 500;  // for the connection and for each reply
};

// What an exchange came to; the number goes into the "ADAM Read error" and
// "ADAM Write error" records.
enum ExchangeResult : int32_t {
  kExchangeOk = 0,
  kExchangeSendError = 1,
  kExchangeTimeout = 2,
  kExchangeException = 3,
  kExchangeBadReply = 4,
  kExchangeClosed = 5,
  kExchangeNotConnected = 6,
};

class AdamModuleLink {
 public:
  // Connection states.
  enum State : int32_t { kNeverConnected = 0, kDisconnected = 1, kConnected = 2 };
  static constexpr int32_t kFastAttempts = 3;    // failures before the back-off
  static constexpr int64_t kBackOffMs = 5000;
  static constexpr int32_t kNotFoundAfter = 7;   // failures before the eighth
  static constexpr int32_t kDisconnectAfter = 2; // failures before the third
  // Long enough for a connect and an exchange at any sane time-out; a wait
  // beyond it is a hang and is recorded as "mutex timeout".
  static constexpr int32_t kExchangeLockWaitMs = 10000;

  // Records go to `log` (the unit object's logger).
  explicit AdamModuleLink(BaseLog& log);
  ~AdamModuleLink();
  AdamModuleLink(const AdamModuleLink&) = delete;
  AdamModuleLink& operator=(const AdamModuleLink&) = delete;

  // A new address starts over: the connection is closed, the state and
  // the levels go back to their beginning.
  void Configure(const ModuleAddress& address);
  // While polling, exchanges leave the connection open.
  void SetPolling(bool on) { polling_ = on; }

  // Reads all coils. True with the 18 levels read now; false with the
  // cause, and `levels` the last ones read (unknown before the first).
  bool ReadAll(Levels& levels, std::string& cause);
  // Switches the coil of an output channel; false with the cause.
  bool WriteCoil(int32_t channel, int64_t value, std::string& cause);
  // Closes the connection when polling is off or when forced.
  void Disconnect(bool forced);

  // For tests and the benchmark.
  int32_t GetState();
  int32_t GetFailureCount();

 private:
  bool ConnectLocked(std::string& cause) TUVO_REQUIRES(lock_);
  void DisconnectLocked(bool forced) TUVO_REQUIRES(lock_);
  // True when the open connection has been closed by the module (or holds
  // bytes nobody asked for, which are dropped).
  bool PeerClosedLocked() TUVO_REQUIRES(lock_);
  // Connects when needed, then one exchange; an ExchangeResult.
  int32_t RequestLocked(std::span<const uint8_t> request, std::string& cause) TUVO_REQUIRES(lock_);
  int32_t ExchangeLocked(std::span<const uint8_t> request, std::string& cause) TUVO_REQUIRES(lock_);
  bool SendLocked(std::span<const uint8_t> request) TUVO_REQUIRES(lock_);
  void CloseSocketLocked() TUVO_REQUIRES(lock_);
  void PointRecord(int32_t level, const char* path, const char* text) TUVO_REQUIRES(lock_);

  BaseLog& log_;
  BaseMutexHolder lock_{kExchangeLockWaitMs};  // the exchange lock
  net::NetWaiter waiter_;
  ModuleAddress address_ TUVO_GUARDED_BY(lock_);
  int fd_ TUVO_GUARDED_BY(lock_) = -1;
  int32_t state_ TUVO_GUARDED_BY(lock_) = kNeverConnected;
  int32_t failures_ TUVO_GUARDED_BY(lock_) = 0;
  int64_t lastFailureMs_ TUVO_GUARDED_BY(lock_) = 0;
  Levels levels_ TUVO_GUARDED_BY(lock_){};
  std::vector<uint8_t> reply_ TUVO_GUARDED_BY(lock_);  // the reply being received
  std::atomic<bool> polling_{false};
};

}  // namespace tuvo::adam
