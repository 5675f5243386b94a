// The UDP camera family (KD-101, KD-102, KD-104, KD-105, KD-107, KD-108):
// one datagram socket per unit that answers version queries, frame requests
// (each answered with an acknowledgement, a picture header and the picture's
// data pages) and stream commands (after which pictures follow at the unit's
// stream rate until stopped), the control commands of the motors, lens,
// automatic modes, alarm output and alarm registration, serial data for the
// camera on the KD-101's serial port, and alarm notifications to the
// registered ports. See docs/device-api.md.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "media.h"
#include "platform/sync/annotated_mutex.h"
#include "unit.h"

namespace kdsim {

// The model code a UDP camera reports in its version answer; 0 for others.
int UdpModelCode(std::string_view model);
// Whether the model sends pictures by itself after a stream command.
bool UdpCanStream(std::string_view model);

// The datagrams of one picture: the header (the picture's first bytes) and
// the data pages of `page_bytes`, each tagged with `sequence`.
std::vector<std::vector<std::uint8_t>> UdpPictureDatagrams(std::span<const std::uint8_t> picture,
                                                           std::uint16_t sequence, std::size_t page_bytes);

// What the control commands have done to a UDP camera.
struct UdpControlState {
  int pan = 0, tilt = 0;  // motor pulses (signed)
  int zoom = 0;           // zoom word
  int mode = 0;           // running automatic mode: 0 none, 1 pan, 2 patrol, 3 trace
  int alarm_out = 0;
  int auto_focus = 0;     // one-push auto focus requests
  std::vector<std::string> alarm_to;  // registered "addr:port"
};

class UdpCamera {
 public:
  // With a `record_dir`, the first 5000 pictures sent are also written
  // there as udp_unit<ID>_<N>.jpg (tests compare what arrived with them).
  UdpCamera(Unit& unit, MediaLibrary& media, const std::atomic<bool>& stop, std::string record_dir);
  ~UdpCamera();
  UdpCamera(const UdpCamera&) = delete;
  UdpCamera& operator=(const UdpCamera&) = delete;

  // Binds the unit's address and port (0 picks one).
  bool Open(std::string& error);
  void Start();
  void Join();
  int port() const { return port_; }
  int unit_id() const { return unit_.id(); }

  // Sends an alarm notification (input code, event value) to every
  // registered port; `spoof`: from another loopback address. How many went.
  int SendAlarm(int input, int event, bool spoof);
  // Answers leave `ms` after their request (0: at once).
  void SetDelay(int ms) { delay_ms_.store(ms); }
  // The next `count` control commands are answered busy (result 100).
  void SetBusy(int count);
  // The next `count` alarm registrations are answered with `result`.
  void SetRegistrationResult(int result, int count);
  UdpControlState ControlState();

 private:
  void Loop();
  void Handle(std::span<const std::uint8_t> request, const sockaddr_in& from);
  void SendPicture(const sockaddr_in& to, std::uint16_t sequence);
  void SendTo(const sockaddr_in& to, std::span<const std::uint8_t> datagram, int fd = -1);
  // An answer: after the unit's delay, from the loop.
  void Answer(const sockaddr_in& to, std::vector<std::uint8_t> datagram);
  void FlushDue();
  bool PasswordMatches(std::span<const std::uint8_t> request) const;
  // The control commands; false when the code is none of them.
  bool HandleControl(std::span<const std::uint8_t> request, const sockaddr_in& from);
  std::vector<std::uint8_t> SerialAnswer(std::span<const std::uint8_t> request);

  Unit& unit_;
  MediaLibrary& media_;
  const std::atomic<bool>& stop_;
  const std::string record_dir_;
  int recorded_ = 0;
  int fd_ = -1;
  int foreign_fd_ = -1;  // another address on the same port (the foreign-sender fault)
  int port_ = 0;
  std::thread thread_;
  // Touched by the loop's thread only.
  std::shared_ptr<const FrameSet> frames_;
  std::size_t next_frame_ = 0;
  bool streaming_ = false;
  sockaddr_in stream_to_{};
  std::uint16_t stream_sequence_ = 0;
  std::chrono::steady_clock::time_point next_picture_{};
  std::chrono::steady_clock::time_point stream_until_{};
  struct Delayed {
    std::chrono::steady_clock::time_point due;
    sockaddr_in to;
    std::vector<std::uint8_t> datagram;
  };
  std::deque<Delayed> delayed_;  // the loop's own
  std::atomic<int> delay_ms_{0};

  tuvo::Mutex control_mutex_;  // the loop and the control channel
  UdpControlState control_;   // guarded by control_mutex_
  std::vector<sockaddr_in> alarm_targets_;  // guarded by control_mutex_
  int busy_ = 0;               // guarded by control_mutex_
  int registration_result_ = 0, registration_results_ = 0;  // guarded by control_mutex_
  std::uint16_t alarm_sequence_ = 0;  // guarded by control_mutex_
};

}  // namespace kdsim
