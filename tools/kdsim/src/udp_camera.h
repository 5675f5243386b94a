// The UDP camera family (KD-101, KD-102, KD-104, KD-105, KD-107, KD-108):
// one datagram socket per unit that answers version queries, frame requests
// (each answered with an acknowledgement, a picture header and the picture's
// data pages) and stream commands (after which pictures follow at the unit's
// stream rate until stopped). See docs/device-api.md.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "media.h"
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

 private:
  void Loop();
  void Handle(std::span<const std::uint8_t> request, const sockaddr_in& from);
  void SendPicture(const sockaddr_in& to, std::uint16_t sequence);
  void SendTo(const sockaddr_in& to, std::span<const std::uint8_t> datagram, int fd = -1);
  bool PasswordMatches(std::span<const std::uint8_t> request) const;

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
};

}  // namespace kdsim
