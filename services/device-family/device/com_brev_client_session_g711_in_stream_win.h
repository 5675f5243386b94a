#pragma once
// The session that carries audio to a unit: one TCP connection to the unit's
// audio input port, on which it writes the 524-byte packets waiting in the
// unit record's ring. It sends no request: the HTTP control session reserves
// the input first (state 6); the audio-to-device service object then drives
// it through the dispatcher: ConnectG711In (6 -> 7 -> 9, or 8 on failure),
// SendG711In (queues a packet; posts a send while the state is 9),
// DisconnectG711In (only in state 13 -> 15). A close by the device moves 9
// to 8 (else 15). Whatever the device sends on the connection gives the
// service object of "[0]/unit[N]/ch[11]" on "stream.audio.g711.in" one
// empty type-2 message per read of up to 100 bytes.
//
// The device reads a packet stream, so the packets must stay aligned: a
// packet the socket takes only in part keeps its remainder, which is
// written first when the socket has room again; nothing is lost to a short
// write.
#include <atomic>
#include <cstdint>
#include <string>

#include "services/device-family/device/com_brev_client_session_win.h"
#include "services/device-family/device/g711_packet.h"
#include "services/device-family/device/g711_packet_writer.h"

namespace tuvo {

class ComBrevClientSessionG711InStreamWin : public ComBrevClientSessionWin {
 public:
  static constexpr int kPacketsPerMessage = 10;
  // The kernel's send buffer is kept small so that a device that stops
  // reading shows as a full ring (whose bound the producer sees) instead of
  // seconds of stale sound queued below it.
  static constexpr int kSendBufferBytes = 8 * kG711PacketBytes;

  explicit ComBrevClientSessionG711InStreamWin(DeviceServiceContext* context);
  ~ComBrevClientSessionG711InStreamWin() override;

  // Set-up before the thread runs; false when the base refuses a value.
  bool SetSessionInfo(const std::string& ip, int32_t port, int32_t unitId, int32_t channel,
                      const std::string& serviceName, std::shared_ptr<ComBrevUnitInfo> unit);

  // Session thread: the dispatcher's requests.
  int OnConnectG711In();
  int OnDisconnectG711In();
  int OnSendG711In();

  // Writes the socket did not take whole (in part or not at all); any thread.
  uint64_t GetShortWrites() const { return shortWrites_.load(); }
  // Packets written whole so far; any thread.
  uint64_t GetPacketsWritten() const { return packetsWritten_.load(); }

 protected:
  void ExitInstance() override;
  void OnRecvComplete() override;
  void OnClientSocketConnect(int64_t wParam, int64_t error) override;
  void OnClientSocketClose(int64_t wParam, int64_t error) override;
  void ProcessRecvData() override;
  void OnClientSocketWriteReady() override;
  void OnSessionMessage(const platform::WorkerMessage& message) override;

 private:
  // Writes the remainder in hand, then up to `limit` packets of the ring.
  // false when the socket is full (write events are then on).
  bool WritePackets(int limit);
  void DisconnectOnExit();
  void Disconnect() override;

  // Session thread only:
  G711PacketWriter writer_;
  // Written on the session thread, read by any thread:
  std::atomic<uint64_t> shortWrites_{0};
  std::atomic<uint64_t> packetsWritten_{0};
  int spentSends_ = 0;  // sends that found a remainder waiting for room (worker thread only)
};

}  // namespace tuvo
